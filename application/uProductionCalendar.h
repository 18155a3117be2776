#pragma once

// Production calendars in the public XML form, one file per year:
//   <calendar year="YYYY"> ... <days><day d="MM.DD" t="T" .../> ...</days></calendar>
// t="1" a day off, t="2" a shortened working day, t="3" a worked Saturday or
// Sunday; a weekend day not listed as worked is a day off, a weekday not
// listed as off is worked.

#include <QList>
#include <QString>
#include <functional>

#include "src/Platform/uVariant.h"

// Files larger than this are not calendars.
inline constexpr qint64 cMaxCalendarFileSize = 1024 * 1024;

enum TCalendarDayType { cdtDayOff = 1, cdtShortened = 2, cdtWorkedWeekend = 3 };

struct TCalendarDay {
  TDateTime Date;
  TCalendarDayType Type = cdtDayOff;
};

struct TProductionCalendar {
  int Year = 0;
  QList<TCalendarDay> Days;  // in file order
};

// Looks up a user text by key, with the Russian text as default.
using TCalendarTextFunc = std::function<QString(const QString& AKey, const QString& ADefault)>;

// Reads a calendar file. A file that cannot be read raises EInOutError; one
// that is not a calendar (no calendar element or days, a year that is not
// four digits from 1900 to 2999, a day that is no date of that year, an
// unknown day type, a day listed twice) raises EConvertError. The messages
// name the file and what is wrong, through AText when given.
TProductionCalendar ReadProductionCalendar(const QString& AFileName, const TCalendarTextFunc& AText = {});

// The days that break the Monday-to-Friday rule, in date order: weekdays off
// and worked Saturdays and Sundays. A day off that falls on a weekend is
// ordinary and not among them.
QList<TDateTime> UnusualDates(const TProductionCalendar& ACalendar);

// The days of AUnusual not yet among the days of APresent, each once as its
// midnight, in the order of AUnusual: what an import adds to the work
// calendar, so that importing a year twice adds nothing.
QList<TDateTime> DatesToAdd(const QList<TDateTime>& AUnusual, const QList<TDateTime>& APresent);
