// The desk's reactions and the day's loading status: one robot user at most,
// new employees as managers, the registration check that any change of its
// settings invalidates, a calendar date's kind, and the status the main
// window shows.
#include "CorvalisDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "support/UIFakes.h"

namespace {

class DeskReactions : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    Start();
  }
  bool HasRole(TEntity* AUser, int ARole) const { return TUserSession::IsUserGrantedForRole(AUser, ARole); }
  void GiveRole(TEntity* AUser, int ARole) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->Session()->AddUserRole(AHolder, AUser, ARole); }));
  }
  QString SendingStatus() const { return VarToStr(Coll("VisualState")->First()->GetFieldValue("SendingStatus")); }
};

}  // namespace

TEST_F(DeskReactions, ANewEmployeeIsAManager) {
  TEntity* clerk = AddEmployee("clerk", "pw");
  EXPECT_TRUE(HasRole(clerk, cRoleManagers));
  EXPECT_FALSE(HasRole(clerk, cRoleServices));
  // The role is stored with the employee.
  const int id = clerk->ID();
  Start();
  EXPECT_TRUE(HasRole(Coll("Employees")->EntityByID(id), cRoleManagers));
}

// Whoever is given the robot's role takes it from every other user, of
// every collection of users.
TEST_F(DeskReactions, OnlyOneUserIsTheRobot) {
  TEntity* admin = Coll("SysUsers")->EntityByID(1);
  TEntity* first = AddEmployee("first", "pw");
  TEntity* second = AddEmployee("second", "pw");
  GiveRole(admin, cRoleServices);
  GiveRole(first, cRoleServices);
  EXPECT_FALSE(HasRole(admin, cRoleServices));
  EXPECT_TRUE(HasRole(first, cRoleServices));
  GiveRole(second, cRoleServices);
  EXPECT_FALSE(HasRole(first, cRoleServices));
  EXPECT_TRUE(HasRole(second, cRoleServices));
  // Other roles stay.
  EXPECT_TRUE(HasRole(first, cRoleManagers));
  EXPECT_TRUE(HasRole(admin, 1));
  const int firstID = first->ID(), secondID = second->ID();
  Start();
  EXPECT_FALSE(HasRole(Coll("Employees")->EntityByID(firstID), cRoleServices));
  EXPECT_TRUE(HasRole(Coll("Employees")->EntityByID(secondID), cRoleServices));
}

TEST_F(DeskReactions, AChangeOfTheRegistrationSettingsAsksForANewCheck) {
  TEntity* constants = Coll("SysConstants")->First();
  const auto set = [&](const char* AField, const Variant& AValue) {
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(constants, QLatin1String(AField), AValue); }));
  };
  const auto uiState = [&](const char* AField) { return constants->FieldByName(QLatin1String(AField))->UIState(); };
  for (const char* field : {"RegServerName", "RegDatabase", "RegLogin", "RegPassword", "RegIsTrusted"}) {
    SCOPED_TRACE(field);
    set("RegIsVerified", true);
    set(field, QLatin1String(field) == QLatin1String("RegIsTrusted") ? Variant(true) : Variant(QStringLiteral("x")));
    EXPECT_FALSE(VarAsBoolean(constants->GetFieldValue("RegIsVerified")));
  }
  // Windows authentication needs no login or password.
  EXPECT_EQ(uiState("RegLogin"), vsDisabled);
  EXPECT_EQ(uiState("RegPassword"), vsDisabled);
  set("RegIsTrusted", false);
  EXPECT_EQ(uiState("RegLogin"), vsFullAccess);
  EXPECT_EQ(uiState("RegPassword"), vsFullAccess);
  // Other settings leave the check alone.
  set("RegIsVerified", true);
  set("RegSPName", "dbo.register");
  EXPECT_TRUE(VarAsBoolean(constants->GetFieldValue("RegIsVerified")));
}

// Presence in the calendar swaps a day: a Saturday entered is a working day,
// a Wednesday a day off.
TEST_F(DeskReactions, ACalendarDateGetsItsDayAndKind) {
  struct TCase {
    const char* Name;
    TDateTime Date;
    int DayOfWeek;
    int Kind;
  };
  const TCase cases[] = {
      {"Saturday", EncodeDate(2021, 2, 20), 7, 2},
      {"Sunday", EncodeDate(2021, 2, 21), 1, 2},
      {"Wednesday", EncodeDate(2021, 2, 24), 4, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEntity* entry = Add("WorkCalendar", {{"UnusualDate", c.Date}});
    EXPECT_EQ(entry->GetFieldEntity("DayOfWeek")->ID(), c.DayOfWeek);
    EXPECT_EQ(entry->GetFieldEntity("DateKind")->ID(), c.Kind);
  }
  EXPECT_EQ(VarToStr(Add("WorkCalendar", {{"UnusualDate", EncodeDate(2021, 3, 6)}})->GetAnyFieldValue("DateKind")),
            "Рабочий день");
  // An empty date has neither.
  TEntity* entry = Add("WorkCalendar", {{"UnusualDate", EncodeDate(2021, 3, 10)}});
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(entry, "UnusualDate", TDateTime(0)); }));
  EXPECT_TRUE(entry->GetFieldEntity("DayOfWeek")->IsNull());
  EXPECT_TRUE(entry->GetFieldEntity("DateKind")->IsNull());
}

// Two reports of one active fund and one of a disabled fund, among three
// active funds: one of three loaded; the two others are the missing ones.
TEST_F(DeskReactions, TheDaysLoadingStatusCountsActiveFunds) {
  TEntity* alpha = AddFund("Альфа", "1");
  AddFund("Бета", "2");
  AddFund("Гамма", "3");
  TEntity* closed = AddFund("Дельта", "4");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(closed, "Disabled", true); }));
  AddReport(WriteReport("a1.xtdd", "1", "2020-03-05", "04.03.2020", "1"), alpha);
  AddReport(WriteReport("a2.xtdd", "2", "2020-03-05", "04.03.2020", "1"), alpha);
  AddReport(WriteReport("d.xtdd", "3", "2020-03-05", "04.03.2020", "4"), closed);
  AddReport(WriteReport("other.xtdd", "4", "2020-03-05", "03.03.2020", "2"), Coll("MutualFunds")->EntityByID(2));

  QStringList missing;
  UpdateSendingStatus(FDomain.get(), nullptr, &missing, At(2020, 3, 4, 17, 30));
  EXPECT_EQ(SendingStatus(), "Загружено 1 из 3 фондов");
  EXPECT_EQ(missing, QStringList({"Бета", "Гамма"}));
  UpdateSendingStatus(FDomain.get(), nullptr, nullptr, At(2020, 3, 1));
  EXPECT_EQ(SendingStatus(), "Загружено 0 из 3 фондов");
}

// The status follows the date of the main window's check when a fund's state
// or a report's fund changes, and today's at login.
TEST_F(DeskReactions, TheStatusFollowsTheMainWindowsDate) {
  TEntity* alpha = AddFund("Альфа", "1");
  AddReport(WriteReport("a.xtdd", "1", "2020-03-05", "04.03.2020", "1"), alpha);
  TUserSession* admin = LoginAs("admin", "vyrt");
  TFakeInteractor ui(admin);
  admin->SetInteractor(&ui);
  TSysAction* check = Configuration()->ActionByName("CheckSendingStatus");
  auto params = std::make_unique<TEntity>(FDomain.get(), check);
  params->SubscribeFields();
  params->ProcessFields();
  params->FieldInternalSetValue("Date", EncodeDate(2020, 3, 4));
  ui.Root()->Add("CheckSendingStatus", dkAction, check, params.get());

  SetNow(At(2020, 3, 4, 9));
  Script()->Logined(&ui);
  EXPECT_EQ(SendingStatus(), "Загружено 1 из 1 фондов");
  SetNow(At(2020, 3, 5, 9));
  Script()->Logined(&ui);
  EXPECT_EQ(SendingStatus(), "Загружено 0 из 1 фондов");

  TEntity* beta = AddFund("Бета", "2");  // made by the domain's session: no window
  EXPECT_EQ(SendingStatus(), "Загружено 0 из 1 фондов");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(beta, "Disabled", true); }, admin));
  EXPECT_EQ(SendingStatus(), "Загружено 1 из 1 фондов");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(beta, "Disabled", false); }, admin));
  EXPECT_EQ(SendingStatus(), "Загружено 1 из 2 фондов");
  AddReport(WriteReport("b.xtdd", "2", "2020-03-05", "04.03.2020", "2"), beta, admin);
  EXPECT_EQ(SendingStatus(), "Загружено 2 из 2 фондов");
  admin->SetInteractor(nullptr);
}
