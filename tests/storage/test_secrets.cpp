// A typed password is never stored nor shown: after an administrator sets one
// on a real domain over SQLite, neither the database nor the change log nor
// either log file holds it. The mail password, which must be stored, is
// masked in every log and change description.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uPaths.h"
#include "support/RunDesk.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

namespace {

// The typed password; the scan below looks for it in every file, as raw UTF-8 and as uppercase
// hex.
const QString cTyped = QStringLiteral("Ty9ed#Secret");
// The mail password must be stored in sys_constants, but it must not appear in any .txt log or any
// change description.
const QString cMailPassword = QStringLiteral("Mail#Secret7");

// Every file of a folder tree, by path.
QMap<QString, QByteArray> Files(const QString& AFolder) {
  QMap<QString, QByteArray> files;
  QDir dir(AFolder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) files.insert(dir.filePath(name), file.readAll());
  }
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    files.insert(Files(dir.filePath(sub)));
  return files;
}

// Only the first field of each row is taken.
QStringList Column(TDBConnector* AConnector, const QString& ASQL) {
  QStringList values;
  auto rows = AConnector->SQLOpen(ASQL);
  while (rows->Next()) values << VarToStr(rows->Value(0, fkString));
  return values;
}

}  // namespace

TEST(Secrets, ATypedPasswordIsNeitherStoredNorLogged) {
  TPathsGuard paths;
  TTempFolder temp;
  // Both folders point at the temporary solutions folder, so the database is made there and the
  // file scan finds it. The trailing slash matters because the database path is later built by
  // plain concatenation.
  ConfigurationsDir = DomainsDir = temp.Path() + QStringLiteral("/solutions/");
  LocalAppDataDir = temp.Path() + QStringLiteral("/data");
  RegisterSQLiteStorage();
  // Scripts are cleared before registering and again after the domain is gone, so registrations
  // made here do not carry past this test.
  TScript::ClearScripts();
  RegisterRunDesk();
  {
    std::unique_ptr<TConfigurations> configurations = CreateRunDeskConfigurations();
    std::unique_ptr<TDomain> domain = StartDomain(configurations->GetByName(QStringLiteral("RunDesk")));
    TCollection* users = domain->CollectionByName(QStringLiteral("SysUsers"));
    TEntity* boss = nullptr;
    TEntity* clerk = nullptr;
    // Sets up two users through the domain session. boss gets role 1, which the IsAdmin check
    // below requires; clerk is the user whose password is then set.
    ASSERT_TRUE(domain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      boss = users->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(boss, QStringLiteral("Login"), QStringLiteral("boss"));
      domain->DomainSession()->AddUserRole(AHolder, boss, 1);
      clerk = users->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(clerk, QStringLiteral("Login"), QStringLiteral("clerk"));
      return true;
    }));
    // The later edits run in boss's own session, so they go through an administrator's session
    // rather than the domain's.
    auto admin = std::make_unique<TUserSession>(domain.get(), boss);
    ASSERT_TRUE(admin->IsAdmin());
    // Set, and once more in an edit that is taken back.
    ASSERT_TRUE(admin->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(clerk, QStringLiteral("PasswordText"), cTyped);
      TEntity* constants = domain->CollectionByName(QStringLiteral("SysConstants"))->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(constants, QStringLiteral("MailLogin"), QStringLiteral("desk@mail.ru"));
      AHolder->SetFieldValue(constants, QStringLiteral("MailPassword"), cMailPassword);
      return true;
    }));
    // A second value for the mail password gives the change log an old value and a new value, both
    // of which must appear masked.
    ASSERT_TRUE(admin->AtomicModification([&](TChangeHolder* AHolder) {
      TEntity* constants = domain->CollectionByName(QStringLiteral("SysConstants"))->First();
      AHolder->SetFieldValue(constants, QStringLiteral("MailPassword"), cMailPassword + QStringLiteral("2"));
      return true;
    }));
    // The lambda returns false, so the edit is taken back and AtomicModification returns false.
    // Its value cTyped + "X" contains cTyped, so the byte scan below would also catch it.
    EXPECT_FALSE(admin->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(clerk, QStringLiteral("PasswordText"), cTyped + QStringLiteral("X"));
      return false;
    }));
    // The administrator session ends before the login check.
    admin.reset();
    // The hash works.
    TUserSession* clerkSession = domain->Login(QStringLiteral("clerk"), cTyped);
    ASSERT_NE(clerkSession, nullptr);
    domain->Logout(clerkSession);
  }
  TScript::ClearScripts();

  // The change descriptions show the mail password masked.
  const QString database = ConfigurationsDir + QStringLiteral("rundesk/database.sqlite");
  // Reads the same database file directly, after the domain that wrote it has been destroyed.
  TSQLiteConnector reader(database);
  reader.Connect();
  const QString descriptions =
      Column(&reader, QStringLiteral("select description from sys_log_actions")).join(QLatin1Char('\n')) +
      Column(&reader, QStringLiteral("select description from sys_log")).join(QLatin1Char('\n'));
  EXPECT_TRUE(descriptions.contains(QStringLiteral("[Пароль служебной почты]: *** => ***"))) << descriptions;
  EXPECT_FALSE(descriptions.contains(cMailPassword)) << descriptions;
  // Only the latest value is kept, and it is kept as typed.
  EXPECT_EQ(Column(&reader, QStringLiteral("select mail_password from sys_constants")),
            QStringList{cMailPassword + QStringLiteral("2")});
  // The JSON of each change-log action must not even name the PasswordText field.
  for (const QString& json : Column(&reader, QStringLiteral("select json from sys_log_actions")))
    EXPECT_FALSE(json.contains(QStringLiteral("PasswordText"))) << json;
  reader.Disconnect();

  // Nowhere in the database files or the logs; the logs did record the changes.
  const QMap<QString, QByteArray> files = Files(temp.Path());
  bool logged = false;
  for (auto it = files.begin(); it != files.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    // Checked as raw UTF-8 and as the uppercase hex of those bytes, in which 'T' (0x54) becomes
    // "54".
    EXPECT_FALSE(it.value().contains(cTyped.toUtf8()));
    EXPECT_FALSE(it.value().contains(cTyped.toUtf8().toHex().toUpper()));
    // Only the .txt files are checked for the mail password, because the database must hold it.
    if (it.key().endsWith(QStringLiteral(".txt"))) {
      EXPECT_FALSE(it.value().contains(cMailPassword.toUtf8()));
      // Set when some log records the taken-back edit, by having both "KEPT OLD DATA" and
      // "PasswordText".
      logged |= it.value().contains("KEPT OLD DATA") && it.value().contains("PasswordText");
    }
  }
  // Confirms the scan actually covered the database file, so its negative checks prove something.
  EXPECT_TRUE(files.contains(database));
  EXPECT_TRUE(logged);
}
