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

struct TStorageKind {
  QString Name;
  TStorageCreator Creator;
};

QHash<QString, TStorageKind>& StorageKinds() {
  static QHash<QString, TStorageKind> kinds;
  return kinds;
}

QString InWorkDir(const QString& AWorkDir, const QString& AFileName) {
  if (QDir::isAbsolutePath(AFileName) || AWorkDir.isEmpty()) return AFileName;
  return QDir(AWorkDir).filePath(AFileName);
}

// A libpq value: quoted, with quotes and backslashes escaped.
QString ConnValue(const QString& AValue) {
  QString value = AValue;
  value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + value + QLatin1Char('\'');
}

}  // namespace

void RegisterStorageKind(const QString& AStorageType, TStorageCreator ACreator) {
  StorageKinds().insert(AStorageType.toUpper(), TStorageKind{AStorageType, std::move(ACreator)});
}

void UnregisterStorageKind(const QString& AStorageType) {
  StorageKinds().remove(AStorageType.toUpper());
}

bool StorageKindRegistered(const QString& AStorageType) {
  return StorageKinds().contains(AStorageType.toUpper());
}

QString PostgreSQLConnectionString(const QString& AHost, const QString& APort, const QString& ADatabase,
                                   bool AIsTrusted, const QString& AUser, const QString& APassword) {
  QStringList parts;
  if (!AHost.isEmpty()) parts << QStringLiteral("host=") + ConnValue(AHost);
  if (!APort.isEmpty()) parts << QStringLiteral("port=") + ConnValue(APort);
  parts << QStringLiteral("dbname=") + ConnValue(ADatabase);
  if (!AIsTrusted) {
    parts << QStringLiteral("user=") + ConnValue(AUser);
    parts << QStringLiteral("password=") + ConnValue(APassword);
  }
  return parts.join(QLatin1Char(' '));
}

TStorageChoice ChooseStorage(TSettings* ASettings, const QString& AWorkDir) {
  const QString connection = QStringLiteral("Connection");
  const QString type =
      ASettings->GetValueEnsuringSection(connection, QStringLiteral("StorageType"), QStringLiteral("SQLite"))
          .trimmed()
          .toUpper();
  TStorageChoice choice;
  auto value = [ASettings](const QString& ASection, const QString& AKey, const QString& ADefault = QString()) {
    return ASettings->GetValue(ASection, AKey, ADefault);
  };
  if (type == QLatin1String("SQLITE")) {
    const QString section = QStringLiteral("SQLite");
    const QString database =
        ASettings->GetValueEnsuringSection(section, QStringLiteral("Database"), QStringLiteral("database.sqlite"));
    choice = {section, InWorkDir(AWorkDir, database), value(section, QStringLiteral("Version"))};
  } else if (type == QLatin1String("POSTGRESQL")) {
    const QString section = QStringLiteral("PostgreSQL");
    const QString database =
        ASettings->GetValueEnsuringSection(section, QStringLiteral("Database"), QStringLiteral("empty"));
    const bool trusted = ASettings->GetBool(section, QStringLiteral("IsTrusted"), false);
    choice = {section,
              PostgreSQLConnectionString(value(section, QStringLiteral("Host"), QStringLiteral("localhost")),
                                         value(section, QStringLiteral("Port"), QStringLiteral("5432")), database,
                                         trusted, value(section, QStringLiteral("User"), QStringLiteral("postgres")),
                                         value(section, QStringLiteral("Password"))),
              value(section, QStringLiteral("Version"))};
  } else if (type == QLatin1String("INI")) {
    const QString section = QStringLiteral("INI");
    const QString fileName =
        ASettings->GetValueEnsuringSection(section, QStringLiteral("FileName"), QStringLiteral("database.ini"));
    choice = {section, InWorkDir(AWorkDir, fileName), value(section, QStringLiteral("Version"))};
  } else {
    // "XML" is read as ever, but no storage of the kind exists; neither do
    // the Windows databases ("MSAccess", "MSSQLServer").
    if (type == QLatin1String("XML"))
      ASettings->GetValueEnsuringSection(QStringLiteral("XML"), QStringLiteral("FileName"),
                                         QStringLiteral("database.xml"));
    TV_FAIL(QStringLiteral("Storage type is not supported"));
  }
  return choice;
}

std::unique_ptr<TStorage> CreateStorage(TDomain* ADomain, TSettings* ASettings, const QString& AWorkDir) {
  const TStorageChoice choice = ChooseStorage(ASettings, AWorkDir);
  // The INI storage is part of the model; a registered "INI" kind (a test's
  // stand-in) takes its place.
  if (choice.StorageType == QLatin1String("INI") && !StorageKindRegistered(choice.StorageType)) {
    auto storage = std::make_unique<TIniStorage>(ADomain, choice.Params);
    storage->SetVersion(choice.Version);
    return storage;
  }
  auto it = StorageKinds().constFind(choice.StorageType.toUpper());
  if (it == StorageKinds().constEnd()) TV_FAIL(QStringLiteral("Storage type is not supported"));
  if (choice.StorageType != QLatin1String("INI")) WorkingLog(ADomain, TDBConnector::MaskPassword(choice.Params));
  std::unique_ptr<TStorage> storage = it->Creator(ADomain, choice.Params);
  TV_ASSERT(storage, QStringLiteral("Storage type is not supported"));
  storage->SetVersion(choice.Version);
  return storage;
}

int CompareVersions(const QString& A, const QString& B) {
  const QStringList left = A.trimmed().split(QLatin1Char('.'));
  const QStringList right = B.trimmed().split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const QString a = left.value(i, QStringLiteral("0"));
    const QString b = right.value(i, QStringLiteral("0"));
    bool okA = false, okB = false;
    const qlonglong numberA = a.toLongLong(&okA);
    const qlonglong numberB = b.toLongLong(&okB);
    const int result = okA && okB ? (numberA < numberB ? -1 : numberA > numberB ? 1 : 0) : a.compare(b);
    if (result != 0) return result;
  }
  return 0;
}
