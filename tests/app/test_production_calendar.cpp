// Production calendars: the ones the desk ships read completely, only days
// that break the Monday-to-Friday rule become work-calendar dates, a second
// import adds nothing, and a broken or hostile file says what is wrong.
#include <gtest/gtest.h>

#include <QSet>
#include <functional>

#include "app/WorkCalendarSamples.h"
#include "application/uProductionCalendar.h"
#include "src/Platform/uException.h"
#include "support/TestEnv.h"

namespace {

// Has no time of day, so its Value matches a whole-day date from UnusualDates exactly.
TDateTime Day(int AYear, int AMonth, int ADay) {
  return EncodeDate(AYear, AMonth, ADay);
}

// Keys each date by its raw Value: equal days collapse into one entry, while the same day with a
// time of day stays a separate entry.
QSet<double> AsSet(const QList<TDateTime>& ADates) {
  QSet<double> result;
  for (const TDateTime date : ADates) result.insert(date.Value);
  return result;
}

// For each shipped year, reading must not throw and the year must match. The number of unusual
// dates must equal the count made by hand, and each date must fall in that year.
TEST(ProductionCalendar, ShippedCalendarsReadCompletely) {
  // Counted apart from this code: weekdays with t="1" plus weekend days with
  // t="2" or t="3".
  const QPair<int, int> expected[] = {{2013, 14}, {2014, 14}, {2015, 14}, {2016, 16}, {2017, 13},
                                      {2018, 20}, {2019, 14}, {2020, 43}, {2021, 23}, {2022, 15},
                                      {2023, 13}, {2024, 20}, {2025, 16}, {2026, 14}, {2027, 16}};
  for (const auto& [year, count] : expected) {
    SCOPED_TRACE(year);
    TProductionCalendar calendar;
    // An ASSERT inside the loop ends the whole test, so a year that cannot be read leaves the
    // later years unchecked.
    ASSERT_NO_THROW(calendar = ReadProductionCalendar(ShippedCalendar(year)));
    EXPECT_EQ(calendar.Year, year);
    const QList<TDateTime> dates = UnusualDates(calendar);
    EXPECT_EQ(dates.size(), count);
    for (qsizetype i = 0; i < dates.size(); ++i) {
      EXPECT_EQ(YearOf(dates[i]), year);
      if (i > 0) {
        // Strictly less rather than less-or-equal, so the list is both sorted and free of a day
        // listed twice.
        EXPECT_LT(dates[i - 1].Value, dates[i].Value);
      }
    }
  }
}

// April 2020 is a whole month off, so each weekday in it breaks the Monday-to-Friday rule.
TEST(ProductionCalendar, Year2020SwapsWeekdaysOffOnly) {
  const QSet<double> dates = AsSet(UnusualDates(ReadProductionCalendar(ShippedCalendar(2020))));
  for (int day = 1; day <= 30; ++day) {
    SCOPED_TRACE(day);
    const TDateTime april = Day(2020, 4, day);
    // With DayOfWeek 1 and 7 taken as the weekend, a day must be among the dates exactly when it
    // is a weekday.
    const bool weekend = DayOfWeek(april) == 1 || DayOfWeek(april) == 7;
    // Every weekday of April 2020 is off; its weekends are off anyway.
    EXPECT_EQ(dates.contains(april.Value), !weekend);
  }
  // Each default calendar date must be among the 2020 dates; the count expected in
  // SecondImportAddsNothing relies on this.
  for (const TDateTime date : DefaultCalendarDates()) EXPECT_TRUE(dates.contains(date.Value));
  EXPECT_FALSE(dates.contains(Day(2020, 6, 11).Value));  // a shortened Thursday is still worked
  EXPECT_FALSE(dates.contains(Day(2020, 5, 9).Value));   // Victory Day falls on a Saturday
  EXPECT_TRUE(dates.contains(Day(2020, 7, 1).Value));    // voting day, a Wednesday
}

// A Saturday becomes a date only when it is worked. A shortened weekday or a Saturday off keeps
// the rule and is left out.
TEST(ProductionCalendar, Year2024HasWorkedSaturdays) {
  const QSet<double> dates = AsSet(UnusualDates(ReadProductionCalendar(ShippedCalendar(2024))));
  EXPECT_TRUE(dates.contains(Day(2024, 4, 27).Value));   // t="3"
  EXPECT_TRUE(dates.contains(Day(2024, 11, 2).Value));   // t="2" on a Saturday
  EXPECT_TRUE(dates.contains(Day(2024, 12, 28).Value));  // t="3"
  EXPECT_TRUE(dates.contains(Day(2024, 4, 29).Value));   // the Monday off it pays for
  EXPECT_FALSE(dates.contains(Day(2024, 1, 6).Value));   // a Saturday off
  EXPECT_FALSE(dates.contains(Day(2024, 2, 22).Value));  // a shortened Thursday
}

TEST(ProductionCalendar, SecondImportAddsNothing) {
  const QList<TDateTime> unusual = UnusualDates(ReadProductionCalendar(ShippedCalendar(2020)));
  QList<TDateTime> present = DefaultCalendarDates();
  // A stored date may carry a time of day; its day is what counts.
  present[0] = TDateTime(present[0].Value + 0.75);
  // The first present date is moved to 18:00 of its day. It must still count as present, because
  // DatesToAdd compares days, not moments.
  const QList<TDateTime> added = DatesToAdd(unusual, present);
  // 43 is the 2020 count from the shipped table. Taking 19 away expects that many of them to be
  // among the defaults already.
  EXPECT_EQ(added.size(), 43 - 19);
  const QSet<double> defaults = AsSet(DefaultCalendarDates());
  for (const TDateTime date : added) EXPECT_FALSE(defaults.contains(date.Value)) << date.Value;
  EXPECT_TRUE(AsSet(added).contains(Day(2020, 4, 6).Value));
  // Equal sizes of the set and the list mean no day is added twice.
  EXPECT_EQ(AsSet(added).size(), added.size());

  // Once everything added is present, a second import of the same calendar yields nothing.
  present += added;
  EXPECT_TRUE(DatesToAdd(unusual, present).isEmpty());
  // Twice the same day in what is imported adds it once.
  EXPECT_EQ(DatesToAdd({Day(2021, 1, 4), TDateTime(Day(2021, 1, 4).Value + 0.5)}, {}).size(), 1);
}

// Each test gets its own temporary folder. Write overwrites the same calendar.xml each time and
// returns the same path, so only the latest content is on disk.
class CalendarFile : public ::testing::Test {
 protected:
  QString Write(const QByteArray& AContent) {
    FFolder.Write(QStringLiteral("calendar.xml"), AContent);
    return FFolder.File(QStringLiteral("calendar.xml"));
  }
  // The year and the day elements go in as raw bytes, so a test can place a malformed value
  // exactly where the reader looks.
  static QByteArray Calendar(const QByteArray& AYear, const QByteArray& ADays) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<calendar year=\"" + AYear +
           "\" lang=\"ru\">\n<holidays><holiday id=\"1\" title=\"x\"/></holidays>\n<days>\n" + ADays +
           "\n</days>\n</calendar>\n";
  }
  static QByteArray WithDay(const QByteArray& ADay) {
    // The day under test sits between two valid 2021 days, so a failure can only come from it. The
    // leading "01.01" is what the "day listed twice" case collides with.
    return Calendar("2021", "<day d=\"01.01\" t=\"1\" h=\"1\"/>\n" + ADay + "\n<day d=\"01.04\" t=\"1\"/>");
  }
  TTempFolder FFolder;
};

// Comments, loose text and unknown elements among the days are skipped. The f attribute does not
// stop the read.
TEST_F(CalendarFile, WhatAFileMayHoldBesidesDays) {
  const QByteArray content =
      "<?xml version=\"1.0\"?><!-- made by hand --><calendar year=\"2020\">"
      "<days><!-- leap day --><day d=\"02.29\" t=\"3\" f=\"03.02\"/>text<other/>"
      "<day d=\"03.02\" t=\"1\"/></days></calendar>";
  TProductionCalendar calendar;
  ASSERT_NO_THROW(calendar = ReadProductionCalendar(Write(content)));
  EXPECT_EQ(calendar.Year, 2020);
  ASSERT_EQ(calendar.Days.size(), 2);
  EXPECT_EQ(calendar.Days[0].Date.Value, Day(2020, 2, 29).Value);
  EXPECT_EQ(calendar.Days[0].Type, cdtWorkedWeekend);
  // d is month then day. 29 February 2020 was a worked Saturday (t="3") and 2 March 2020 a Monday
  // off (t="1"), so both break the rule and come out in date order.
  EXPECT_EQ(UnusualDates(calendar), QList<TDateTime>({Day(2020, 2, 29), Day(2020, 3, 2)}));
  // A calendar without days is a calendar.
  EXPECT_EQ(ReadProductionCalendar(Write(Calendar("2030", ""))).Days.size(), 0);
}

TEST_F(CalendarFile, BrokenFilesSayWhatIsWrong) {
  struct TCase {
    const char* Name;
    QByteArray Content;
    bool Unreadable;     // EInOutError rather than EConvertError
    const char* Reason;  // part of the message
  };
  // A 5000-digit value: the message may quote only its start and must stay within the length limit
  // checked below.
  const QByteArray longValue(5000, '7');
  // Each entity a1 to a8 repeats the previous one ten times, so &a8; would expand to 10^8 copies
  // of a, which is 10^9 characters. The reader must refuse the document type declaration instead
  // of expanding it.
  QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE calendar [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 9; ++i)
    bomb += "<!ENTITY a" + QByteArray::number(i) + " \"" +
            QByteArray("&a" + (i > 1 ? QByteArray::number(i - 1) : QByteArray()) + ";").repeated(10) + "\">";
  bomb += "]><calendar year=\"2021\"><days><day d=\"01.01\" t=\"&a8;\"/></days></calendar>";
  // Unreadable marks content that is not XML or is refused before parsing (EInOutError). The other
  // cases parse but break a calendar rule (EConvertError).
  const TCase cases[] = {
      {"empty", "", true, "не является документом XML"},
      {"not XML", "2021: 01.01 01.02", true, "не является документом XML"},
      {"truncated", WithDay("").left(60), true, "не является документом XML"},
      {"entity bomb", bomb, true, "объявление типа документа"},
      {"another document", "<kalender year=\"2021\"><days/></kalender>", false, "нет элемента calendar"},
      {"no year", "<calendar><days/></calendar>", false, "неверный год \"\""},
      {"year not a number", Calendar("20x1", ""), false, "неверный год \"20x1\""},
      {"year of five digits", Calendar("20210", ""), false, "неверный год"},
      {"negative year", Calendar("-202", ""), false, "неверный год"},
      {"year too early", Calendar("1899", ""), false, "неверный год"},
      {"year with blanks", Calendar(" 2021", ""), false, "неверный год"},
      {"no days", "<calendar year=\"2021\"><holidays/></calendar>", false, "нет элемента days"},
      {"month 13", WithDay("<day d=\"13.01\" t=\"1\"/>"), false, "неверная дата \"13.01\""},
      {"month 0", WithDay("<day d=\"00.10\" t=\"1\"/>"), false, "неверная дата \"00.10\""},
      {"30 February", WithDay("<day d=\"02.30\" t=\"1\"/>"), false, "неверная дата \"02.30\""},
      {"29 February of 2021", WithDay("<day d=\"02.29\" t=\"1\"/>"), false, "неверная дата \"02.29\""},
      {"day 0", WithDay("<day d=\"05.00\" t=\"1\"/>"), false, "неверная дата \"05.00\""},
      {"one digit", WithDay("<day d=\"1.01\" t=\"1\"/>"), false, "неверная дата \"1.01\""},
      {"day first", WithDay("<day d=\"31.12\" t=\"1\"/>"), false, "неверная дата \"31.12\""},
      {"full date", WithDay("<day d=\"01.01.2021\" t=\"1\"/>"), false, "неверная дата"},
      {"letters", WithDay("<day d=\"ab.cd\" t=\"1\"/>"), false, "неверная дата"},
      {"sign", WithDay("<day d=\"+1.01\" t=\"1\"/>"), false, "неверная дата"},
      {"no d", WithDay("<day t=\"1\"/>"), false, "неверная дата \"\""},
      {"type 4", WithDay("<day d=\"01.02\" t=\"4\"/>"), false, "неверный тип дня \"4\" у даты \"01.02\""},
      {"type 0", WithDay("<day d=\"01.02\" t=\"0\"/>"), false, "неверный тип дня \"0\""},
      {"type with blank", WithDay("<day d=\"01.02\" t=\" 1\"/>"), false, "неверный тип дня"},
      {"no type", WithDay("<day d=\"01.02\"/>"), false, "неверный тип дня \"\""},
      {"day listed twice", WithDay("<day d=\"01.01\" t=\"2\"/>"), false, "дата \"01.01\" указана дважды"},
      {"long value", WithDay("<day d=\"" + longValue + "\" t=\"1\"/>"), false, "неверная дата \"77777777"},
      {"line break in a value", WithDay("<day d=\"01.05&#10;[E] forged\" t=\"1\"/>"), false, "неверная дата"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const QString file = Write(row.Content);
    QString message;
    bool unreadable = false;
    try {
      // If nothing is thrown, the placeholder message fails both the reason check and the file
      // check.
      ReadProductionCalendar(file);
      message = QStringLiteral("<no exception>");
    } catch (const EInOutError& e) {
      unreadable = true;
      message = e.Message();
    } catch (const EConvertError& e) {
      message = e.Message();
    }
    EXPECT_EQ(unreadable, row.Unreadable);
    EXPECT_TRUE(message.contains(QString::fromUtf8(row.Reason))) << message;
    // Every message names the file it came from.
    EXPECT_TRUE(message.contains(file)) << message;
    // A value from the file cannot forge a line of a log, nor flood it.
    EXPECT_FALSE(message.contains(u'\n')) << message;
    // file.size() is the length of the path, so a message may exceed the path by fewer than 150
    // characters.
    EXPECT_LT(message.size(), file.size() + 150) << message;
  }
}

TEST_F(CalendarFile, WhatIsNotAFileIsUnreadable) {
  const QString missing = FFolder.File(QStringLiteral("2031.xml"));
  // A missing path and a path to a folder both fail with the same "file not found" message.
  for (const QString& file : {missing, FFolder.Path()}) {
    SCOPED_TRACE(file);
    try {
      ReadProductionCalendar(file);
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("файл не найден"))) << e.Message();
    }
  }
  // Larger than any calendar: refused before it is read.
  const QByteArray padded = WithDay("<!--" + QByteArray(cMaxCalendarFileSize, 'x') + "-->");
  // The comment alone is cMaxCalendarFileSize bytes, so the wrapper pushes the file past the
  // limit. It must be refused by its size before any XML is parsed.
  try {
    ReadProductionCalendar(Write(padded));
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("файл слишком велик"))) << e.Message();
  }
}

// The function puts its key in brackets before the default text. The message therefore shows that
// both the outer template and the day-type part go through it, with the file's bad value kept
// inside.
TEST_F(CalendarFile, MessagesGoThroughTheTranslation) {
  const TCalendarTextFunc text = [](const QString& AKey, const QString& ADefault) {
    return QLatin1Char('[') + AKey + QLatin1Char(']') + ADefault;
  };
  try {
    ReadProductionCalendar(Write(WithDay("<day d=\"01.02\" t=\"9\"/>")), text);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("[txtCalendarBadFile]"))) << e.Message();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("[txtCalendarBadDayType]неверный тип дня \"9\""))) << e.Message();
  }
}

}  // namespace
