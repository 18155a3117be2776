#pragma once

// The storage factory: a domain's storage kind and connection come from the
// configuration's settings; the back ends register their kinds here at
// start-up, so the model never links a database engine.

#include <QString>
#include <functional>
#include <memory>

class TDomain;
class TSettings;
class TStorage;

using TStorageCreator = std::function<std::unique_ptr<TStorage>(TDomain* ADomain, const QString& AParams)>;

// Kinds are matched without regard to case; a second registration replaces
// the first.
void RegisterStorageKind(const QString& AStorageType, TStorageCreator ACreator);
void UnregisterStorageKind(const QString& AStorageType);
bool StorageKindRegistered(const QString& AStorageType);

// What the settings choose: the kind as registered ("SQLite", "PostgreSQL",
// "INI"), the parameter text of its storage and the recorded version. Missing
// sections get their defaults written; "Storage type is not supported" for
// any other kind.
struct TStorageChoice {
  QString StorageType;
  QString Params;
  QString Version;
};
TStorageChoice ChooseStorage(TSettings* ASettings, const QString& AWorkDir);

// The storage the settings choose, not yet connected, with its version set.
// The connection text of a database goes to the domain's working log, its
// password masked.
std::unique_ptr<TStorage> CreateStorage(TDomain* ADomain, TSettings* ASettings, const QString& AWorkDir);

// libpq keyword form; without user and password when trusted.
QString PostgreSQLConnectionString(const QString& AHost, const QString& APort, const QString& ADatabase,
                                   bool AIsTrusted, const QString& AUser, const QString& APassword);

// Dotted versions compared part by part as numbers ("1.10" > "1.9"); a part
// that is no number compares as text. <0, 0 or >0.
int CompareVersions(const QString& A, const QString& B);
