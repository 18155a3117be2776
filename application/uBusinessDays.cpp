#include "application/uBusinessDays.h"

#include <cmath>

#include "src/Platform/uDateUtils.h"

namespace {

// 0001-01-01 and the day after 9999-12-31.
constexpr double cFirstDay = -693593;
constexpr double cEndDay = 2958466;

bool IsWeekend(int ADay) {
  const int weekday = DayOfWeek(TDateTime(ADay));
  return weekday == 1 || weekday == 7;
}

}  // namespace

bool TryWholeDay(TDateTime AValue, int& ADay) {
  if (!std::isfinite(AValue.Value) || AValue.Value < cFirstDay || AValue.Value >= cEndDay) return false;
  // The day the moment falls on: a date-time in the afternoon still belongs
  // to its own day, not to the next one.
  const double day = DateOf(AValue).Value;
  if (day < cFirstDay || day >= cEndDay) return false;
  ADay = static_cast<int>(day);
  return true;
}

bool IsWorkCalendarDate(const QList<TDateTime>& ADates, int ADay) {
  for (const TDateTime date : ADates) {
    int day = 0;
    if (TryWholeDay(date, day) && day == ADay) return true;
  }
  return false;
}

TDateTime SubtractBusinessDays(const TWorkCalendarTest& AIsWorkCalendarDate, int ACount, TDateTime AStart) {
  int day = 0;
  if (!TryWholeDay(AStart, day)) return AStart;
  while (ACount > 0 && day > cFirstDay) {
    --day;
    // A listed weekend day is worked, a listed weekday is not.
    if (IsWeekend(day) == AIsWorkCalendarDate(day)) --ACount;
  }
  return TDateTime(day);
}

bool IsWithinValidPeriod(const TWorkCalendarTest& AIsWorkCalendarDate, int AValidPeriod, TDateTime AReportDate,
                         TDateTime ANow) {
  int reportDay = 0, limitDay = 0;
  if (!TryWholeDay(AReportDate, reportDay)) return false;
  if (!TryWholeDay(SubtractBusinessDays(AIsWorkCalendarDate, AValidPeriod, ANow), limitDay)) return false;
  return reportDay >= limitDay;
}
