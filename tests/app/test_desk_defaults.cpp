// The records every start of the desk makes sure of, what a later start
// keeps of the users' edits, the repair of report dates, the roles' access
// rights, and the secret settings that no log may show.
#include <QDir>
#include <QFile>

#include "CorvalisDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uFormat.h"

namespace {

// Reads a field as text through VarToStr, so the expectations below compare plain strings whatever
// the field's stored type.
QString Text(TEntity* AEntity, const char* AField) {
  return VarToStr(AEntity->GetFieldValue(QLatin1String(AField)));
}

// Formats a date field as yyyy-mm-dd, which drops the time of day; a stored 2020-03-05 10:30
// compares equal to "2020-03-05".
QString Date(TEntity* AEntity, const char* AField) {
  return FormatDateTime(QStringLiteral("yyyy-mm-dd"), VarAsDateTime(AEntity->GetFieldValue(QLatin1String(AField))));
}

// Adds a lookup of start records by their fixed IDs and a reader for the desk's log files to the
// shared desk fixture.
class DeskDefaults : public TCorvalisDeskTest {
 protected:
  // Returns whatever EntityByID gives for a missing ID, so callers that go on to use the record
  // assert on it first.
  TEntity* Record(const char* ACollection, int AID) { return Coll(QLatin1String(ACollection))->EntityByID(AID); }
  // Concatenates the two log files found in the desk's folder under LocalAppDataDir; a file that
  // cannot be opened is skipped, so the result holds only the logs that exist.
  QByteArray ReadLogs() const {
    QByteArray all;
    for (const char* name : {"log.txt", "domain_log.txt"}) {
      QFile file(LocalAppDataDir + QStringLiteral("/Tervana/corvalisdemo/") + QLatin1String(name));
      if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
  }
};

}  // namespace

TEST_F(DeskDefaults, ANewInstallationHasEveryDefaultRecord) {
  Start();
  // The administrator is always record 1 of SysUsers, a service user with role 1, whose starting
  // password is "vyrt".
  TEntity* admin = Record("SysUsers", 1);
  ASSERT_TRUE(admin);
  EXPECT_EQ(Text(admin, "Login"), "admin");
  EXPECT_EQ(Text(admin, "Name"), "Администратор");
  EXPECT_TRUE(admin->IsService());
  EXPECT_TRUE(TUserSession::IsUserGrantedForRole(admin, 1));
  EXPECT_TRUE(LoginAs("admin", "vyrt"));
  EXPECT_EQ(Text(Record("SysRoles", cRoleServices), "Code"), "Services");
  EXPECT_EQ(Text(Record("SysRoles", cRoleManagers), "Code"), "Managers");

  // The settings live in a single record with ID 1, whose intervals and valid period start at 600,
  // 60 and 3.
  TEntity* constants = Record("SysConstants", 1);
  EXPECT_EQ(Text(constants, "Code"), "debug");
  EXPECT_EQ(VarAsInteger(constants->GetFieldValue("BankAPIRequestInterval")), 600);
  EXPECT_EQ(VarAsInteger(constants->GetFieldValue("ActivationInterval")), 60);
  EXPECT_EQ(VarAsInteger(constants->GetFieldValue("ValidPeriod")), 3);
  EXPECT_EQ(Text(constants, "ReportFormNumber"), "0420872");
  EXPECT_EQ(Text(constants, "CoverTextTemplate"),
            "{REPORTER} направляет отчёт по форме {FORM_NUMBER} за {FILE_DATE} {FUND}");

  // IDs run from 1 for Sunday to 7 for Saturday, the numbering DayOfWeek returns, so the calendar
  // loop can compare a date's weekday with its DayOfWeek record's ID.
  EXPECT_EQ(Coll("DaysOfWeek")->Count(), 7);
  EXPECT_EQ(Text(Record("DaysOfWeek", 1), "Name"), "Воскресенье");
  EXPECT_EQ(Text(Record("DaysOfWeek", 7), "Name"), "Суббота");
  EXPECT_EQ(Text(Record("DateKinds", 2), "Name"), "Рабочий день");

  // Nineteen weekdays off, each with its day of the week.
  TCollection* calendar = Coll("WorkCalendar");
  // Asserted rather than expected, so the loop below runs over exactly nineteen entries.
  ASSERT_EQ(calendar->Count(), 19);
  for (int i = 0; i < calendar->Count(); ++i) {
    TEntity* entry = calendar->GetEntity(i);
    SCOPED_TRACE(Date(entry, "UnusualDate").toStdString());
    const int weekday = DayOfWeek(VarAsDateTime(entry->GetFieldValue("UnusualDate")));
    // Weekdays 2 to 6 are Monday to Friday, so every default entry is a weekday made a day off,
    // which is kind 1; kind 2 is the working day.
    EXPECT_TRUE(weekday >= 2 && weekday <= 6);
    EXPECT_EQ(entry->GetFieldEntity("DayOfWeek")->ID(), weekday);
    EXPECT_EQ(entry->GetFieldEntity("DateKind")->ID(), 1);
  }
  // The first and last IDs hold the earliest and latest default dates.
  EXPECT_EQ(Date(Record("WorkCalendar", 1), "UnusualDate"), "2020-01-01");
  EXPECT_EQ(Date(Record("WorkCalendar", 19), "UnusualDate"), "2020-11-04");

  EXPECT_EQ(Coll("VisualState")->Count(), 1);
  // Asserted because the lines below read statuses up to ID 11.
  ASSERT_EQ(Coll("BankStatuses")->Count(), 11);
  EXPECT_EQ(Text(Record("BankStatuses", 5), "Code"), "Processing");
  EXPECT_EQ(Text(Record("BankStatuses", 11), "Name"), "Доставлено");
  EXPECT_EQ(VarAsInteger(Record("BankStatuses", 9)->GetFieldValue("Color")), 0xFFFFFF);

  // Ten objects for two roles, one for the administrators.
  EXPECT_EQ(Coll("SysSecuredObjects")->Count(), 21);
}

// A later start refreshes only what is marked to be: the role code of the
// robot and the names of days and kinds of day. The administrator's password
// is set when the record is made and never again.
TEST_F(DeskDefaults, ALaterStartKeepsWhatTheUsersChanged) {
  Start();
  TUserSession* admin = LoginAs("admin", "vyrt");
  ASSERT_TRUE(admin);
  // The second argument makes the edits as the logged-in administrator, not as the domain's own
  // session.
  ASSERT_TRUE(Modify(
      [&](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(Record("SysUsers", 1), "PasswordText", "Kx7#new");
        // The role code is one of the values a start rewrites, so "Robots" turns back into
        // "Services" after the next start.
        AHolder->SetFieldValue(Record("SysRoles", cRoleServices), "Code", "Robots");
        AHolder->SetFieldValue(Record("DaysOfWeek", 2), "Name", "Пн");
        AHolder->SetFieldValue(Record("BankStatuses", 3), "Name", "Доставлено в банк");
        // A settings value a start leaves alone: 5 must survive the restart.
        AHolder->SetFieldValue(Record("SysConstants", 1), "ValidPeriod", 5);
      },
      admin));
  // A second start reloads from storage, so every check below sees what the first start and the
  // edits stored.
  Start();
  EXPECT_TRUE(LoginAs("admin", "Kx7#new"));
  EXPECT_FALSE(LoginAs("admin", "vyrt"));
  EXPECT_EQ(Text(Record("SysRoles", cRoleServices), "Code"), "Services");
  EXPECT_EQ(Text(Record("DaysOfWeek", 2), "Name"), "Понедельник");
  EXPECT_EQ(Text(Record("BankStatuses", 3), "Name"), "Доставлено в банк");
  EXPECT_EQ(VarAsInteger(Record("SysConstants", 1)->GetFieldValue("ValidPeriod")), 5);
  // Still 19: a later start does not add the default calendar dates again.
  EXPECT_EQ(Coll("WorkCalendar")->Count(), 19);
  // Made anew in memory at every start, never doubled.
  EXPECT_EQ(Coll("SysSecuredObjects")->Count(), 21);
}

// A report read before its report date was known takes its file date.
TEST_F(DeskDefaults, AStartGivesReportsWithoutReportDateTheirFileDate) {
  Start();
  TEntity* fund = AddFund("Альфа");
  // The file's empty report date leaves ReportDate at 0 when the report is added, as the next
  // check shows.
  TEntity* repaired = AddReport(WriteReport("a.xtdd", "N-1", "2020-03-05", ""), fund);
  TEntity* dated = AddReport(WriteReport("b.xtdd", "N-2", "2020-03-05", "04.03.2020"), fund);
  // No file exists at this path, so the report has no dates to read, and its ReportDate stays 0
  // through the start.
  TEntity* unread = AddReport(FilesDir() + "/missing.xtdd", fund);
  EXPECT_EQ(VarAsDateTime(repaired->GetFieldValue("ReportDate")).Value, 0);
  // The reports are looked up again by ID after each start instead of through the pointers taken
  // before it.
  const int repairedID = repaired->ID(), datedID = dated->ID(), unreadID = unread->ID();
  Start();
  EXPECT_EQ(Date(Coll("BankReports")->EntityByID(repairedID), "ReportDate"), "2020-03-05");
  // A report date the file already gave, 04.03.2020, is kept and not replaced by the file date.
  EXPECT_EQ(Date(Coll("BankReports")->EntityByID(datedID), "ReportDate"), "2020-03-04");
  EXPECT_EQ(VarAsDateTime(Coll("BankReports")->EntityByID(unreadID)->GetFieldValue("ReportDate")).Value, 0);
  // Stored, not only made in memory.
  Start();
  EXPECT_EQ(Date(Coll("BankReports")->EntityByID(repairedID), "ReportDate"), "2020-03-05");
}

TEST_F(DeskDefaults, TheRolesGetTheirAccessRights) {
  Start();
  struct TCase {
    const char* Login;
    const char* Object;
    TViewState State;
  };
  AddEmployee("clerk", "pw1");
  TUserSession* clerk = LoginAs("clerk", "pw1");
  TUserSession* admin = LoginAs("admin", "vyrt");
  ASSERT_TRUE(clerk && admin);
  // Objects are collections, actions or fields, the latter two written as "Collection.Name"; clerk
  // is a new employee, which the desk makes a manager.
  const TCase cases[] = {
      {"clerk", "Employees", vsHidden},
      {"clerk", "MutualFunds", vsHidden},
      {"clerk", "ShowSettings", vsHidden},
      {"clerk", "MailServices", vsHidden},
      {"clerk", "BankReports.ReportFile", vsDisabled},
      {"clerk", "BankReports.SignAndCrypt", vsHidden},
      {"clerk", "BankReports.SendToBank", vsHidden},
      {"clerk", "BankReports.RegisterLocally", vsHidden},
      {"clerk", "BankReports.SignCryptSend", vsFullAccess},
      {"clerk", "WorkCalendar", vsReadOnly},
      {"clerk", "MutualFunds.ExternalDBID", vsHidden},
      {"clerk", "BankReports", vsFullAccess},
      {"admin", "BankReports.SignCryptSend", vsHidden},
      {"admin", "MutualFunds", vsFullAccess},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Login) + " " + c.Object);
    // Only the two logins used above occur, so anything but "clerk" means the administrator.
    TUserSession* session = QLatin1String(c.Login) == QLatin1String("clerk") ? clerk : admin;
    EXPECT_EQ(session->GetAccessFlags(QLatin1String(c.Object)), c.State);
  }
}

// Role 3's code is not rewritten at start: renamed, it keeps its rights, and
// the start's other records are made as ever.
TEST_F(DeskDefaults, RenamingTheManagersRoleKeepsItsRightsAndTheStart) {
  Start();
  AddEmployee("clerk", "pw1");
  TUserSession* admin = LoginAs("admin", "vyrt");
  ASSERT_TRUE(admin);
  ASSERT_TRUE(Modify(
      [&](TChangeHolder* AHolder) {
        // The role is still found by its ID, cRoleManagers, and a start does not rewrite its code,
        // so "Clerks" stays while the day's name is restored.
        AHolder->SetFieldValue(Record("SysRoles", cRoleManagers), "Code", "Clerks");
        AHolder->SetFieldValue(Record("DaysOfWeek", 2), "Name", "Пн");
      },
      admin));
  Start();
  EXPECT_EQ(Text(Record("SysRoles", cRoleManagers), "Code"), "Clerks");
  EXPECT_EQ(Text(Record("DaysOfWeek", 2), "Name"), "Понедельник");
  // The secured objects are made anew at each start and not doubled, and the renamed role still
  // gets its rights below.
  EXPECT_EQ(Coll("SysSecuredObjects")->Count(), 21);
  TUserSession* clerk = LoginAs("clerk", "pw1");
  ASSERT_TRUE(clerk);
  EXPECT_EQ(clerk->GetAccessFlags("Employees"), vsHidden);
  EXPECT_EQ(clerk->GetAccessFlags("BankReports.ReportFile"), vsDisabled);
  EXPECT_EQ(clerk->GetAccessFlags("WorkCalendar"), vsReadOnly);
}

// The bank's and the registration database's passwords are shown masked,
// and no change description or log line carries them.
TEST_F(DeskDefaults, TheSecretSettingsReachNoLog) {
  Start();
  TUserSession* admin = LoginAs("admin", "vyrt");
  ASSERT_TRUE(Modify(
      [&](TChangeHolder* AHolder) {
        // RegLogin is no secret and is written in plain text; it checks below that descriptions
        // are written at all, so the absence of the passwords means something.
        AHolder->SetFieldValue(Record("SysConstants", 1), "BankAPIPassword", "bank-s3cret");
        AHolder->SetFieldValue(Record("SysConstants", 1), "RegPassword", "reg-s3cret");
        AHolder->SetFieldValue(Record("SysConstants", 1), "RegLogin", "clerk-login");
      },
      admin));
  // Both password fields carry the "mask" style.
  TDefinition* constants = Configuration()->DefinitionByName("SysConstants");
  for (const char* name : {"BankAPIPassword", "RegPassword"})
    EXPECT_EQ(constants->FieldByName(QLatin1String(name))->StyleName(), "mask") << name;

  // Each logged change has a Description naming the field by its caption in brackets; a masked
  // field's value appears there as ***.
  TCollection* actions = FDomain->LoadCollection("SysLogActions");
  ASSERT_TRUE(actions);
  QString descriptions;
  for (int i = 0; i < actions->Count(); ++i) descriptions += Text(actions->GetEntity(i), "Description");
  EXPECT_TRUE(descriptions.contains("[Пароль ЦБ РФ]: ***")) << descriptions.toStdString();
  EXPECT_TRUE(descriptions.contains("[Пароль]: ***")) << descriptions.toStdString();
  EXPECT_TRUE(descriptions.contains("clerk-login")) << "the descriptions are written at all";
  // Both secrets are checked against the change descriptions and against the text of both log
  // files.
  for (const QString& text : {descriptions, QString::fromUtf8(ReadLogs())}) {
    EXPECT_FALSE(text.contains("bank-s3cret"));
    EXPECT_FALSE(text.contains("reg-s3cret"));
  }
}
