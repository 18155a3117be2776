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
// Reads the kind's own section of the settings (a first start gets its
// defaults written) and answers the parameter text of its storage: a file in
// the work folder, a connection string.
using TStorageParamsReader =
    std::function<QString(TSettings* ASettings, const QString& ASection, const QString& AWorkDir)>;

// Kinds are matched without regard to case; the name as registered is also
// the kind's settings section. A second registration replaces the first;
// one without a reader keeps the reader the kind had (a test's stand-in for
// a back end), a new kind without one reads no parameters.
void RegisterStorageKind(const QString& AStorageType, TStorageCreator ACreator, TStorageParamsReader AReader);
void RegisterStorageKind(const QString& AStorageType, TStorageCreator ACreator);
void UnregisterStorageKind(const QString& AStorageType);
bool StorageKindRegistered(const QString& AStorageType);

// A reader for kinds kept in one file: the section's key AKey (ADefault on
// a first start), relative to the work folder unless absolute.
TStorageParamsReader StorageFileInWorkDir(const QString& AKey, const QString& ADefault);

// What the settings choose: the kind as registered ("SQLite", "PostgreSQL",
// "INI"), the parameter text of its storage and the recorded version. The
// kind is written on a first start ("SQLite"); "Storage type is not
// supported" for a kind no back end registered.
struct TStorageChoice {
  QString StorageType;
  QString Params;
  QString Version;
};
TStorageChoice ChooseStorage(TSettings* ASettings, const QString& AWorkDir);

// The storage the settings choose, not yet connected, with its version set.
// The parameter text of a database goes to the domain's working log, its
// password masked.
std::unique_ptr<TStorage> CreateStorage(TDomain* ADomain, TSettings* ASettings, const QString& AWorkDir);

// Dotted versions compared part by part as numbers ("1.10" > "1.9"); a part
// that is no number compares as text. <0, 0 or >0.
int CompareVersions(const QString& A, const QString& B);
