// The business-day window over the work calendar, and production calendars
// imported into it: only the days that break the Monday-to-Friday rule, each
// once.
#include "CorvalisDesk.h"
#include "WorkCalendarSamples.h"
#include "application/uProductionCalendar.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uException.h"
#include "support/UIFakes.h"

namespace {

class DeskCalendar : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    Start();
  }
  int Import(int AYear) {
    int added = -1;
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
      added = ImportProductionCalendar(FDomain.get(), AHolder, ShippedCalendar(AYear));
    }));
    return added;
  }
  TEntity* AddDate(TDateTime ADate) { return Add("WorkCalendar", {{"UnusualDate", ADate}}); }
  void Remove(TEntity* AEntry) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { Coll("WorkCalendar")->MarkEntityAsDeleted(AHolder, AEntry); }));
  }
  void SetValidPeriod(int ADays) {
    ASSERT_TRUE(Modify(
        [&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), "ValidPeriod", ADays); }));
  }
  // The limit of the window and the days on either side of it.
  void ExpectWindow(TDateTime ALimit) {
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", SubtractBusinessDays(FDomain.get(), ValidPeriod(), FNow)),
              FormatDateTime("yyyy-mm-dd", ALimit));
    EXPECT_TRUE(IsWithinValidPeriod(FDomain.get(), ALimit));
    EXPECT_TRUE(IsWithinValidPeriod(FDomain.get(), TDateTime(ALimit.Value + 0.75)));
    EXPECT_FALSE(IsWithinValidPeriod(FDomain.get(), TDateTime(ALimit.Value - 1)));
  }
  int ValidPeriod() const { return VarAsInteger(FDomain->GetConstant("ValidPeriod")); }
};

}  // namespace

// Three business days back from Monday, 2 March 2020.
TEST_F(DeskCalendar, TheBusinessDayWindow) {
  SetNow(At(2020, 3, 2, 10, 30));
  {
    SCOPED_TRACE("the default calendar");
    ExpectWindow(EncodeDate(2020, 2, 26));
  }
  std::vector<TEntity*> defaults;
  for (int i = 0; i < Coll("WorkCalendar")->Count(); ++i) defaults.push_back(Coll("WorkCalendar")->GetEntity(i));
  for (TEntity* entry : defaults) Remove(entry);
  {
    SCOPED_TRACE("no calendar entries");
    ExpectWindow(EncodeDate(2020, 2, 26));
  }
  TEntity* friday = AddDate(EncodeDate(2020, 2, 28));
  {
    SCOPED_TRACE("Friday 28 February off");
    ExpectWindow(EncodeDate(2020, 2, 25));
  }
  Remove(friday);
  AddDate(EncodeDate(2020, 2, 29));
  {
    SCOPED_TRACE("Saturday 29 February worked");
    ExpectWindow(EncodeDate(2020, 2, 27));
  }
  SetValidPeriod(0);
  {
    SCOPED_TRACE("no extra days: today only");
    ExpectWindow(EncodeDate(2020, 3, 2));
  }
}

// The 2020 calendar on top of the default records: the days the defaults
// already have are not added again, the rest of the weekdays off are, and a
// second import adds nothing.
TEST_F(DeskCalendar, The2020CalendarOnTopOfTheDefaults) {
  ASSERT_EQ(Coll("WorkCalendar")->Count(), 19);
  EXPECT_EQ(Import(2020), 24);
  EXPECT_EQ(Coll("WorkCalendar")->Count(), 43);
  EXPECT_EQ(Import(2020), 0);
  EXPECT_EQ(Coll("WorkCalendar")->Count(), 43);

  // Every weekday of April 2020 is a day off; its weekends stay ordinary.
  for (int day = 1; day <= 30; ++day) {
    const TDateTime date = EncodeDate(2020, 4, day);
    const int weekday = DayOfWeek(date);
    SCOPED_TRACE(day);
    EXPECT_EQ(IsWorkCalendarDate(FDomain.get(), static_cast<int>(date.Value)), weekday != 1 && weekday != 7);
  }
  // Three business days before 12 May 2020 lie in March.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", SubtractBusinessDays(FDomain.get(), 3, At(2020, 5, 12))), "2020-03-25");
  // The window of the edge cases still holds.
  SetNow(At(2020, 3, 2, 10, 30));
  ExpectWindow(EncodeDate(2020, 2, 26));

  // Stored, with their days and kinds.
  Start();
  EXPECT_EQ(Coll("WorkCalendar")->Count(), 43);
  TEntity* entry = Coll("WorkCalendar")->FindOne(FDomain->DomainSession(), "UnusualDate=:D", {EncodeDate(2020, 4, 15)});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetFieldEntity("DayOfWeek")->ID(), 4);
  EXPECT_EQ(entry->GetFieldEntity("DateKind")->ID(), 1);
}

// Without the 2020 import, April's weekdays are worked.
TEST_F(DeskCalendar, WithoutTheImportAprilIsWorked) {
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", SubtractBusinessDays(FDomain.get(), 3, At(2020, 5, 12))), "2020-05-06");
}

// A worked Saturday of a year becomes a working day of the calendar.
TEST_F(DeskCalendar, WorkedWeekendsAreImportedAsWorkingDays) {
  // 20 February 2021 was a worked Saturday.
  EXPECT_GT(Import(2021), 0);
  TEntity* saturday =
      Coll("WorkCalendar")->FindOne(FDomain->DomainSession(), "UnusualDate=:D", {EncodeDate(2021, 2, 20)});
  ASSERT_TRUE(saturday);
  EXPECT_EQ(saturday->GetFieldEntity("DateKind")->ID(), 2);
  EXPECT_FALSE(IsWorkCalendarDate(FDomain.get(), static_cast<int>(EncodeDate(2021, 1, 2).Value)));  // Saturday off
  EXPECT_TRUE(IsWorkCalendarDate(FDomain.get(), static_cast<int>(EncodeDate(2021, 1, 4).Value)));   // Monday off
}

// The work calendar's action asks for the file and reports what it added; a
// file that is no calendar reaches the user and changes nothing.
TEST_F(DeskCalendar, TheImportAction) {
  TUserSession* admin = LoginAs("admin", "vyrt");
  TFakeInteractor ui(admin);
  TDefinition* calendar = Configuration()->DefinitionByName("WorkCalendar");
  TSysAction* action = calendar->ActionByName("ImportProductionCalendar");
  ASSERT_TRUE(action && action->HasFlag(ccAskParams));
  auto params = std::make_unique<TEntity>(FDomain.get(), action);
  params->SubscribeFields();
  params->ProcessFields();
  TFakeView* list = ui.Root()->Add("WorkCalendar", dkCollection, calendar, nullptr);
  TFakeView* view = list->Add("ImportProductionCalendar", dkAction, action, params.get());
  QString file = ShippedCalendar(2020);
  ui.OnParams = [&](TAbstractView*) { params->FieldInternalSetValue("FileName", file); };

  EXPECT_TRUE(Script()->ExecuteAction(view, nullptr));
  EXPECT_EQ(ui.Calls,
            QStringList({"params ImportProductionCalendar", "message Добавлено дат в рабочий календарь: 24"}));
  EXPECT_EQ(Coll("WorkCalendar")->Count(), 43);

  ui.Calls.clear();
  file = FilesDir() + "/broken.xml";
  QFile broken(file);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("<calendar year=\"2020\"><days><day d=\"02.30\" t=\"1\"/></days></calendar>");
  broken.close();
  EXPECT_THROW(Script()->ExecuteAction(view, nullptr), Exception);
  EXPECT_EQ(Coll("WorkCalendar")->Count(), 43);
}
