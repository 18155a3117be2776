// The filing window: how many business days back a report may be dated,
// with the work calendar swapping days between worked and free.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "app/WorkCalendarSamples.h"
#include "application/uBusinessDays.h"
#include "application/uProductionCalendar.h"
#include "support/TestEnv.h"

namespace {

TDateTime Day(int AYear, int AMonth, int ADay) {
  return EncodeDate(AYear, AMonth, ADay);
}

TDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute = 0) {
  return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0, 0);
}

TWorkCalendarTest Calendar(const QList<TDateTime>& ADates) {
  return [ADates](int ADay) { return IsWorkCalendarDate(ADates, ADay); };
}

// The defaults with the 2020 production calendar imported on top.
QList<TDateTime> Imported(int AYear, QList<TDateTime> APresent = DefaultCalendarDates()) {
  return APresent + DatesToAdd(UnusualDates(ReadProductionCalendar(ShippedCalendar(AYear))), APresent);
}

QString Text(TDateTime AValue) {
  return DateToISO8601(AValue);
}

TEST(BusinessDays, WindowOfValidPeriod) {
  struct TCase {
    const char* Name;
    QList<TDateTime> Calendar;
    int ValidPeriod;
    TDateTime Now;
    TDateTime Limit;
  };
  const TDateTime monday = At(2020, 3, 2, 10, 15);
  const TCase cases[] = {
      {"no calendar: Monday back over a weekend", {}, 3, monday, Day(2020, 2, 26)},
      {"Friday listed is free", {Day(2020, 2, 28)}, 3, monday, Day(2020, 2, 25)},
      {"Saturday listed is worked", {Day(2020, 2, 29)}, 3, monday, Day(2020, 2, 27)},
      {"both listed", {Day(2020, 2, 28), Day(2020, 2, 29)}, 3, monday, Day(2020, 2, 26)},
      {"a listed moment in the evening is still its own day", {At(2020, 2, 28, 18)}, 3, monday, Day(2020, 2, 25)},
      {"period 0 is today", {}, 0, monday, Day(2020, 3, 2)},
      {"negative period is today", {}, -5, monday, Day(2020, 3, 2)},
      {"from a Sunday", {}, 1, At(2020, 3, 1, 23, 59), Day(2020, 2, 28)},
      {"no calendar in March", {}, 3, At(2020, 3, 10, 9), Day(2020, 3, 5)},
      {"defaults: 9 March is off", DefaultCalendarDates(), 3, At(2020, 3, 10, 9), Day(2020, 3, 4)},
      {"defaults: back over the new year", DefaultCalendarDates(), 3, At(2020, 1, 9, 9), Day(2019, 12, 27)},
      {"defaults: into May", DefaultCalendarDates(), 3, At(2020, 5, 12, 9), Day(2020, 5, 6)},
      {"2020 imported: back over April", Imported(2020), 3, At(2020, 5, 12, 9), Day(2020, 3, 25)},
      {"2020 imported: the Monday case still holds", Imported(2020), 3, monday, Day(2020, 2, 26)},
      {"2024 imported: a worked Saturday counts", Imported(2024, {}), 1, At(2024, 4, 29, 9), Day(2024, 4, 27)},
      {"2024 without it", {}, 1, At(2024, 4, 29, 9), Day(2024, 4, 26)},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const TWorkCalendarTest calendar = Calendar(row.Calendar);
    EXPECT_EQ(Text(SubtractBusinessDays(calendar, row.ValidPeriod, row.Now)), Text(row.Limit));
    EXPECT_TRUE(IsWithinValidPeriod(calendar, row.ValidPeriod, row.Limit, row.Now));
    EXPECT_TRUE(IsWithinValidPeriod(calendar, row.ValidPeriod, TDateTime(row.Limit + 0.99), row.Now));
    EXPECT_TRUE(IsWithinValidPeriod(calendar, row.ValidPeriod, TDateTime(row.Now + 3), row.Now));
    EXPECT_FALSE(IsWithinValidPeriod(calendar, row.ValidPeriod, TDateTime(row.Limit - 1), row.Now));
    // A report dated the day before in the afternoon is still of that day.
    EXPECT_FALSE(IsWithinValidPeriod(calendar, row.ValidPeriod, TDateTime(row.Limit - 0.25), row.Now));
  }
}

TEST(BusinessDays, April2020IsFreeOnceTheCalendarIsImported) {
  const auto workedDays = [](const QList<TDateTime>& ADates) {
    const TWorkCalendarTest calendar = Calendar(ADates);
    int count = 0;
    // Business days between 1 April and 30 April: the days the window counts.
    for (int day = static_cast<int>(Day(2020, 4, 1)); day <= static_cast<int>(Day(2020, 4, 30)); ++day)
      if (SubtractBusinessDays(calendar, 1, TDateTime(day + 1)).Value == day) ++count;
    return count;
  };
  EXPECT_EQ(workedDays({}), 22);
  EXPECT_EQ(workedDays(DefaultCalendarDates()), 19);
  EXPECT_EQ(workedDays(Imported(2020)), 0);
  // The report of the last worked day before April is still in the window
  // on the first worked day after it.
  EXPECT_TRUE(IsWithinValidPeriod(Calendar(Imported(2020)), 3, Day(2020, 3, 25), At(2020, 5, 12, 18)));
  EXPECT_FALSE(IsWithinValidPeriod(Calendar(DefaultCalendarDates()), 3, Day(2020, 3, 25), At(2020, 5, 12, 18)));
}

TEST(BusinessDays, ValuesOutsideTheCalendar) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double value : {nan, inf, -inf, 1e300, -1e300, 2958466.0, -693594.0}) {
    SCOPED_TRACE(value);
    int day = 12345;
    EXPECT_FALSE(TryWholeDay(TDateTime(value), day));
    EXPECT_FALSE(IsWorkCalendarDate({TDateTime(value)}, 0));
    EXPECT_FALSE(IsWithinValidPeriod(Calendar({}), 3, TDateTime(value), At(2020, 3, 2, 10)));
  }
  int day = 0;
  EXPECT_TRUE(TryWholeDay(TDateTime(2958465.9), day));
  EXPECT_EQ(day, 2958465);
  EXPECT_TRUE(TryWholeDay(At(2020, 2, 28, 23, 59), day));
  EXPECT_EQ(day, static_cast<int>(Day(2020, 2, 28)));
  // The empty date is no report date worth sending.
  EXPECT_FALSE(IsWithinValidPeriod(Calendar({}), 3, TDateTime(), At(2020, 3, 2, 10)));
  // A count no constant should hold still ends, at the calendar's first day.
  EXPECT_EQ(SubtractBusinessDays(Calendar({}), INT_MAX, At(2020, 3, 2, 10)).Value, -693593.0);
}

}  // namespace
