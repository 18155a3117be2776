#pragma once

// "RunDesk": a small configuration that real domains of the tests open on a
// real storage (two starts, two workstations). Definitions (ID: name), after
// the system part every configuration has:
// 110 Cards    Name, Qty: the records the workstations share
// 120 Extras   Name: declared only when RunDeskWithExtras() is set
// The script's hooks are written to RunDeskEvents().

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TConfiguration;
class TConfigurations;
class TDomain;
class TUserSession;

void RegisterRunDesk();
bool& RunDeskWithExtras();
QStringList& RunDeskEvents();
// The sessions the default actions were given.
std::vector<TUserSession*>& RunDeskDefaultSessions();
// The configurations with RunDesk in them (scripts registered beforehand).
std::unique_ptr<TConfigurations> CreateRunDeskConfigurations();
// Created, storage opened and run, as the platform starts a domain.
std::unique_ptr<TDomain> StartDomain(TConfiguration* AConfiguration);
// Every card's JSON, one line each, sorted.
QStringList CardsText(TDomain* ADomain);
