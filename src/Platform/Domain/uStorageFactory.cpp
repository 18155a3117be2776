/*
 * Keeps a process-wide registry of storage kinds, keyed by the upper-cased type name, each with a
 * creator and an optional parameter reader. The INI kind is built in: FindKind falls back to it
 * when no registration under that name exists. ChooseStorage reads the storage type from the
 * "Connection" section of the settings, finds the kind and lets the kind's reader produce the
 * parameter text from the kind's own section. CreateStorage repeats the lookup, calls the creator
 * and sets the recorded version, so kinds must be registered before either is called.
 * CompareVersions orders dotted version texts.
 */
#include "src/Platform/Domain/uStorageFactory.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include "src/Common/uDBConnector.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uIniStorage.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uDomain";

namespace {

// Name keeps the case given at registration; it names the settings section. The hash key is the
// upper-cased form.
struct TStorageKind {
  QString Name;
  TStorageCreator Creator;
  TStorageParamsReader Reader;
};

// A function-local static is built on first use, so a registration works whenever it is made.
QHash<QString, TStorageKind>& StorageKinds() {
  static QHash<QString, TStorageKind> kinds;
  return kinds;
}

// With work folder "/w": "db.ini" becomes "/w/db.ini". An absolute name, or an empty work folder,
// leaves the name as it is.
QString InWorkDir(const QString& AWorkDir, const QString& AFileName) {
  if (QDir::isAbsolutePath(AFileName) || AWorkDir.isEmpty()) return AFileName;
  return QDir(AWorkDir).filePath(AFileName);
}

// The INI storage is part of the model: the kind exists until a stand-in of
// the same name replaces it.
const TStorageKind& IniKind() {
  // Its reader uses the "FileName" key of the "INI" section, "database.ini" by default, relative
  // to the work folder.
  static const TStorageKind kind{QStringLiteral("INI"),
                                 [](TDomain* ADomain, const QString& AParams) {
                                   return std::unique_ptr<TStorage>(std::make_unique<TIniStorage>(ADomain, AParams));
                                 },
                                 StorageFileInWorkDir(QStringLiteral("FileName"), QStringLiteral("database.ini"))};
  return kind;
}

// The registry is checked first, so a registered "INI" hides the built-in kind, and unregistering
// it brings that kind back. For example "ini" becomes "INI", and without a registration the result
// is &IniKind().
const TStorageKind* FindKind(const QString& AStorageType) {
  const QString key = AStorageType.toUpper();
  auto it = StorageKinds().constFind(key);
  if (it != StorageKinds().constEnd()) return &*it;
  return key == QLatin1String("INI") ? &IniKind() : nullptr;
}

}  // namespace

void RegisterStorageKind(const QString& AStorageType, TStorageCreator ACreator, TStorageParamsReader AReader) {
  // insert replaces an entry with the same upper-cased key, so "sqlite" and "SQLite" are one kind
  // and the later name is the one kept.
  StorageKinds().insert(AStorageType.toUpper(), TStorageKind{AStorageType, std::move(ACreator), std::move(AReader)});
}

void RegisterStorageKind(const QString& AStorageType, TStorageCreator ACreator) {
  // The lookup happens before insertion, so the reader of the replaced kind, including the
  // built-in INI reader, carries over.
  const TStorageKind* known = FindKind(AStorageType);
  RegisterStorageKind(AStorageType, std::move(ACreator), known ? known->Reader : TStorageParamsReader());
}

void UnregisterStorageKind(const QString& AStorageType) {
  StorageKinds().remove(AStorageType.toUpper());
}

// Only the registry is consulted: "INI" answers false here unless it was registered, even though
// FindKind finds it.
bool StorageKindRegistered(const QString& AStorageType) {
  return StorageKinds().contains(AStorageType.toUpper());
}

TStorageParamsReader StorageFileInWorkDir(const QString& AKey, const QString& ADefault) {
  // Key and default are captured by value, and the settings read writes the default on a first
  // start.
  return [AKey, ADefault](TSettings* ASettings, const QString& ASection, const QString& AWorkDir) {
    return InWorkDir(AWorkDir, ASettings->GetValueEnsuringSection(ASection, AKey, ADefault));
  };
}

TStorageChoice ChooseStorage(TSettings* ASettings, const QString& AWorkDir) {
  // Trimmed so " SQLite " is found; the default "SQLite" is written to the settings when missing.
  const QString type = ASettings
                           ->GetValueEnsuringSection(QStringLiteral("Connection"), QStringLiteral("StorageType"),
                                                     QStringLiteral("SQLite"))
                           .trimmed();
  const TStorageKind* kind = FindKind(type);
  if (!kind) {
    // "XML" is read as ever, but no storage of the kind exists; neither do
    // the Windows databases ("MSAccess", "MSSQLServer").
    if (type.compare(QLatin1String("XML"), Qt::CaseInsensitive) == 0)
      ASettings->GetValueEnsuringSection(QStringLiteral("XML"), QStringLiteral("FileName"),
                                         QStringLiteral("database.xml"));
    TV_FAIL(QStringLiteral("Storage type is not supported"));
  }
  // The section is the registered name, not the text from the settings: with "sqlite" in the
  // settings and "SQLite" registered, the "SQLite" section is read.
  const QString& section = kind->Name;
  // The version is read with GetValue, so, unlike the parameters, a missing version is not written
  // back.
  return {section, kind->Reader ? kind->Reader(ASettings, section, AWorkDir) : QString(),
          ASettings->GetValue(section, QStringLiteral("Version"))};
}

std::unique_ptr<TStorage> CreateStorage(TDomain* ADomain, TSettings* ASettings, const QString& AWorkDir) {
  const TStorageChoice choice = ChooseStorage(ASettings, AWorkDir);
  // The kind is found again by its registered name, which FindKind matches regardless of case.
  const TStorageKind* kind = FindKind(choice.StorageType);
  TV_ASSERT(kind, QStringLiteral("Storage type is not supported"));
  // Parameters of every kind except INI are logged, with the password masked.
  if (choice.StorageType.compare(QLatin1String("INI"), Qt::CaseInsensitive) != 0)
    WorkingLog(ADomain, TDBConnector::MaskPassword(choice.Params));
  std::unique_ptr<TStorage> storage = kind->Creator(ADomain, choice.Params);
  TV_ASSERT(storage, QStringLiteral("Storage type is not supported"));
  storage->SetVersion(choice.Version);
  return storage;
}

// Missing parts count as "0": "1" equals "1.0.0", and "1.10" > "1.9" because 10 > 9. Only the
// whole text is trimmed, so " 2" inside a part makes that part text.
int CompareVersions(const QString& A, const QString& B) {
  const QStringList left = A.trimmed().split(QLatin1Char('.'));
  const QStringList right = B.trimmed().split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const QString a = left.value(i, QStringLiteral("0"));
    const QString b = right.value(i, QStringLiteral("0"));
    bool okA = false, okB = false;
    const qlonglong numberA = a.toLongLong(&okA);
    const qlonglong numberB = b.toLongLong(&okB);
    // Unless both parts are numbers, QString::compare decides. "1.a" against "1.b" gives < 0, and
    // "10" against "x" compares as text too.
    const int result = okA && okB ? (numberA < numberB ? -1 : numberA > numberB ? 1 : 0) : a.compare(b);
    if (result != 0) return result;
  }
  return 0;
}
