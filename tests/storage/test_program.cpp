// The desk's program on a fresh folder: the first start makes the SQLite
// database with the system tables and default records; a second start keeps
// the database, the settings and the user's edits of the default records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>

#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
#include "src/Platform/uSettings.h"
#include "support/TestEnv.h"

namespace {

// Removes DISPLAY and WAYLAND_DISPLAY so the program sees no display server, and sets
// XDG_DATA_HOME to ADataDir so per-user files land in the test folder. The exit code is returned
// only on a normal exit; a crash or a run longer than 60000 ms (60 s) gives -1, so ASSERT_EQ(...,
// 0) fails in both cases.
int RunDesk(const QString& AExe, const QString& ADataDir) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("XDG_DATA_HOME", ADataDir);
  process.setProcessEnvironment(env);
  process.start(AExe, {});
  if (!process.waitForFinished(60000)) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Each row becomes its fields read as strings and joined with '|', so a row (1, admin) gives
// "1|admin", the form of the expected lists below. Rows come in the order the SQL returns them,
// which is why queries that compare several rows use order by.
QStringList Rows(TDBConnector* AConnector, const QString& ASQL) {
  QStringList rows;
  auto data = AConnector->SQLOpen(ASQL);
  while (data->Next()) {
    QStringList values;
    for (int i = 0; i < data->FieldCount(); ++i) values << VarToStr(data->Value(i, fkString));
    rows << values.join(QLatin1Char('|'));
  }
  return rows;
}

// The permission bits, or -1 when there is nothing of that name.
int ModeOf(const QString& AName) {
  // lstat does not follow a symbolic link, so a link reports its own mode. The 07777 mask keeps
  // the permission, setuid, setgid and sticky bits and drops the file-type bits, so a regular file
  // with mode 0600 compares equal to 0600.
  struct stat info {};
  return ::lstat(QFile::encodeName(AName).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

}  // namespace

// Both starts run a copy of the program placed in a temporary folder; the test expects the working
// folder solutions/corvalisdemo beside that copy and per-user files under
// data/Tervana/corvalisdemo inside the folder given as XDG_DATA_HOME.
TEST(Program, AFreshFolderGetsItsDatabaseAndASecondStartKeepsIt) {
  TTempFolder folder;
  const QString exe = folder.File("CorvalisDemo");
  // Copying the executable lets the program make its working folder inside the temporary folder
  // and leaves the build folder untouched.
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVALIS_EXE), exe));
  const QString workDir = folder.File("solutions/corvalisdemo");
  const QString database = workDir + "/database.sqlite";

  // The first start must both exit with 0 and leave the database file behind before any of its
  // contents are checked.
  ASSERT_EQ(RunDesk(exe, folder.File("data")), 0);
  ASSERT_TRUE(QFile::exists(database));
  // What the first start made holds passwords and the user's work: owner-only.
  const QString userDir = folder.File("data/Tervana/corvalisdemo");
  // Folders must be exactly 0700 and the files below exactly 0600: no group or other bits, and no
  // extra bits such as setgid.
  for (const QString& made : {folder.File("solutions"), workDir, folder.File("data"), userDir, userDir + "/layouts"})
    EXPECT_EQ(ModeOf(made), 0700) << made.toStdString();
  for (const QString& made : {database, workDir + "/settings.ini", userDir + "/log.txt", userDir + "/domain_log.txt"})
    EXPECT_EQ(ModeOf(made), 0600) << made.toStdString();
  // The identifier is kept outside the braces so the second start can be checked to keep it rather
  // than make a new one.
  QString environmentID;
  {
    // The braces end this settings object before the database is opened and before the program
    // runs again.
    TIniSettings settings(workDir + "/settings.ini");
    EXPECT_EQ(settings.GetValue("Connection", "StorageType"), "SQLite");
    EXPECT_EQ(settings.GetValue("SQLite", "Database"), "database.sqlite");
    EXPECT_EQ(settings.GetValue("SQLite", "Version"), "0.28");
    environmentID = settings.GetValue("Core", "EnvironmentID");
    EXPECT_FALSE(environmentID.isEmpty());
  }
  {
    // The database is opened directly, after the program has exited, to read what the first start
    // wrote.
    TSQLiteConnector db(database);
    db.Connect();
    // The list is compared whole and in id order, so any definition added to or dropped from the
    // program's system tables must be added here too.
    EXPECT_EQ(Rows(&db, "select id, name, storage_name from sys_definitions order by id"),
              QStringList({"10|SysUsers|sys_users",
                           "11|SysRoles|sys_roles",
                           "12|SysUsersRoles|sys_users_roles",
                           "13|SysSecuredObjects|sys_secured_objects",
                           "20|SysLogActionKinds|sys_log_action_kinds",
                           "21|SysLog|sys_log",
                           "22|SysLogActions|sys_log_actions",
                           "30|SysNotificationSeverities|sys_notification_severities",
                           "31|SysNotificationStates|sys_notification_states",
                           "32|SysNotifications|sys_notifications",
                           "33|SysUsersNotifications|sys_users_notifications",
                           "40|MailServices|mail_services",
                           "41|SysConstants|sys_constants",
                           "50|CryptoARMProfiles|crypto_arm_profiles",
                           "51|BankTasks|bank_tasks",
                           "117|DaysOfWeek|days_of_week",
                           "118|DateKinds|date_kinds",
                           "119|WorkCalendar|work_calendar",
                           "120|Employees|employees",
                           "121|MutualFunds|mutual_funds",
                           "123|BankStatuses|bank_statuses",
                           "200|BankReports|bank_reports",
                           "210|BankReceipts|bank_receipts",
                           "220|ReceiptFiles|receipt_files",
                           "1000|VisualState|visual_state"}));
    EXPECT_EQ(
        Rows(&db, "select id, name, smtp_host, smtp_port from mail_services order by id"),
        QStringList({"1|@mail.ru|smtp.mail.ru|2525", "2|Яндекс|smtp.yandex.ru|587", "3|GMail|smtp.gmail.com|587"}));
    EXPECT_EQ(Rows(&db, "select id, code, name, access_flags from sys_roles order by id"),
              QStringList({"1|Administrators|Администраторы|15", "2|Services|Сервисы|15", "3|Managers|Менеджеры|15"}));
    // The desk's own records.
    EXPECT_EQ(Rows(&db, "select id, login from sys_users"), QStringList{"1|admin"});
    // Only the number of rows is checked for these default tables, not their values.
    EXPECT_EQ(Rows(&db, "select count(*) from bank_statuses"), QStringList{"11"});
    EXPECT_EQ(Rows(&db, "select count(*) from work_calendar"), QStringList{"19"});
    EXPECT_EQ(Rows(&db, "select id, code from sys_notification_severities order by id"),
              QStringList({"1|INFO", "2|WARN", "3|ALARM"}));
    EXPECT_EQ(Rows(&db, "select count(*) from sys_notification_states"), QStringList{"4"});
    // The write-ahead files take the database's mode.
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_EQ(ModeOf(database + suffix), 0600) << suffix;
    EXPECT_EQ(Rows(&db, "select id, code from sys_log_action_kinds order by id"),
              QStringList({"1|add", "2|update", "3|delete"}));
    // Made without a change-log record; in-memory collections have no table.
    EXPECT_EQ(Rows(&db, "select count(*) from sys_log"), QStringList{"0"});
    // SysSecuredObjects is listed in sys_definitions with storage name sys_secured_objects, yet
    // sqlite_master must have no entry of that name.
    EXPECT_EQ(Rows(&db, "select count(*) from sqlite_master where name = 'sys_secured_objects'"), QStringList{"0"});
    // The user edits a default record.
    db.SQLExec("update mail_services set smtp_port = 2600, smtp_host = 'smtp.example.ru' where id = 1");
    // Edits are written straight into the database while the program is not running; the second
    // start must leave them as they are rather than restoring the default values.
    db.SQLExec("update sys_roles set name = 'Админы' where id = 1");
    // An arbitrary value in the administrator's password column; the second start must not reset
    // it.
    db.SQLExec("update sys_users set user_password = '0123456789ABCDEF0123456789ABCDEF' where id = 1");
  }
  {
    TIniSettings settings(workDir + "/settings.ini");
    // A setting the program did not write; the second start must keep it rather than rewrite
    // settings.ini from its defaults.
    settings.SetValue("Core", "SharedFolder", "/srv/shared");
  }

  // The second start uses the same data folder and the same working folder, so it finds everything
  // the first start made.
  ASSERT_EQ(RunDesk(exe, folder.File("data")), 0);
  TIniSettings settings(workDir + "/settings.ini");
  EXPECT_EQ(settings.GetValue("Core", "EnvironmentID"), environmentID);
  EXPECT_EQ(settings.GetValue("Core", "SharedFolder"), "/srv/shared");
  TSQLiteConnector db(database);
  db.Connect();
  // Row 1 keeps the host and port set above; rows 2 and 3 are unchanged.
  EXPECT_EQ(Rows(&db, "select id, smtp_host, smtp_port from mail_services order by id"),
            QStringList({"1|smtp.example.ru|2600", "2|smtp.yandex.ru|587", "3|smtp.gmail.com|587"}));
  EXPECT_EQ(Rows(&db, "select id, name from sys_roles order by id"),
            QStringList({"1|Админы", "2|Сервисы", "3|Менеджеры"}));
  // The administrator's own password stays.
  EXPECT_EQ(Rows(&db, "select user_password from sys_users where id = 1"),
            QStringList{"0123456789ABCDEF0123456789ABCDEF"});
  // Still three action kinds after the second start, the same as after the first, so the defaults
  // were not inserted a second time.
  EXPECT_EQ(Rows(&db, "select count(*) from sys_log_action_kinds"), QStringList{"3"});
}
