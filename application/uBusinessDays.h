#pragma once

// Business days: Monday to Friday are worked, Saturday and Sunday are not, and
// a date listed in the work calendar swaps between the two. Only presence in
// the calendar counts, not the kind of day stored with it.

#include <QList>
#include <functional>

#include "src/Platform/uVariant.h"

// Whether a whole-day number is a work-calendar date.
using TWorkCalendarTest = std::function<bool(int ADay)>;

// The day a moment falls on, as a whole-day number (its midnight's value);
// false for a value outside the calendar (years 1 to 9999) or not a number.
bool TryWholeDay(TDateTime AValue, int& ADay);

// Whether one of ADates falls on ADay; dates outside the calendar never do.
bool IsWorkCalendarDate(const QList<TDateTime>& ADates, int ADay);

// Midnight of the day ACount business days before AStart's day (AStart's day
// itself when ACount is 0 or less). The count never runs past 1 January of
// year 1; a start outside the calendar is returned unchanged.
TDateTime SubtractBusinessDays(const TWorkCalendarTest& AIsWorkCalendarDate, int ACount, TDateTime AStart);

// Whether a report dated AReportDate is not older than AValidPeriod business
// days before ANow's day: with 0, only reports of that day or later are.
bool IsWithinValidPeriod(const TWorkCalendarTest& AIsWorkCalendarDate, int AValidPeriod, TDateTime AReportDate,
                         TDateTime ANow);
