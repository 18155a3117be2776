#pragma once

// Work-calendar dates the desk starts with and the production calendars it
// ships, for the calendar and business-day tests.

#include <QList>
#include <QString>

#include "src/Platform/uDateUtils.h"

// The nineteen weekdays off of 2020 every new installation has.
inline QList<TDateTime> DefaultCalendarDates() {
  const char* const dates[] = {"2020-01-01", "2020-01-02", "2020-01-03", "2020-01-06", "2020-01-07",
                               "2020-01-08", "2020-02-24", "2020-03-09", "2020-03-30", "2020-03-31",
                               "2020-04-01", "2020-04-02", "2020-04-03", "2020-05-01", "2020-05-04",
                               "2020-05-05", "2020-05-11", "2020-06-12", "2020-11-04"};
  QList<TDateTime> result;
  for (const char* date : dates) result.append(ISO8601ToDate(QString::fromLatin1(date)));
  return result;
}

inline QString ShippedCalendar(int AYear) {
  return QStringLiteral(CORVALIS_CALENDARS_DIR "/%1.xml").arg(AYear);
}
