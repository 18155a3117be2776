#pragma once

// The presentation tests' desk: a configuration with the system part every
// configuration has and a few collections, a real domain on an SQLite file
// in a temp folder, and users made by the test.
//
// "PresenterDesk" definitions (ID: name):
// 110 Funds      library: Name, Code, Manager -> Persons, Reports (list of
//                Reports by Fund); action "Audit"
// 120 Reports    document: Name, Fund -> Funds, Amount, Data (blob), Secret
//                (hidden in editors, flag 0x4000), Trace (never a column,
//                flag 0x1000), Stage (state machine ReportStages); action "Send"
// 121 Letters    document: Name (counted), DocDate, Fund -> Funds,
//                TotalAmount (float, summed)
// 130 Persons    mixin: Name; 131 Employees and 132 Contractors
// 140 Counters   library, not stored (flag 1024): Name
// 150 Archive    library, read-only (flag 1): Name, grouped by Name
// Configuration actions: "Recalc" with the parameter Level (integer),
// "Ping" without parameters.
// The shipped layouts are copied into the configuration's folder, and the
// script records the actions it executes in DeskActions().

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uPaths.h"
#include "support/DeskFixture.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

class TCollection;

void RegisterPresenterDesk();
// "<action name>" for every action the desk's script was asked to run
// itself (Audit, Send, Recalc, Ping).
QStringList& DeskActions();
// When not empty, "Ping" fails with this text (an Exception; after a
// leading "std:" a std::runtime_error).
QString& DeskActionFailure();

// Records what a view tells its listeners: "kind" texts and the messages.
class TRecordingListener : public TDomainListener {
 public:
  void DomainChanged(const TDomainChangeMessage& AMessage) override;
  void SenderFreeing(TObject* ASender) override { Freed.push_back(ASender); }
  int Count(int AKind) const;
  void Clear() { Messages.clear(); }
  std::vector<TDomainChangeMessage> Messages;
  std::vector<TObject*> Freed;
};

// A fresh PresenterDesk domain on SQLite per test, with the users "admin"
// (role Administrators, password "secret") and "user" (no roles).
class TPresenterTest : public TDeskFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  TCollection* Coll(const QString& AName) const { return FDomain->CollectionByName(AName); }
  // A stored record with a name, made in one modification of the domain's session.
  TEntity* AddStored(const QString& ACollection, const QString& AName);
  // A user record; with AAdmin granted the administrators' role.
  TEntity* AddUser(const QString& ALogin, const QString& APassword, bool AAdmin);
  // Sets a field in one modification of the domain's own session.
  void SetStored(TEntity* AEntity, const QString& AFieldName, const Variant& AValue);
  // Frees the domain (and with it its sessions) now.
  void StopDomain();
  QString LayoutsDir() const { return DomainsDir + QStringLiteral("presenterdesk/layouts"); }

  // "[Core] Deployment" of the configuration's settings, when set before SetUp.
  QString FDeployment;
  std::unique_ptr<TDomain> FDomain;
  TEntity* FAdmin = nullptr;
  TEntity* FUser = nullptr;
};
