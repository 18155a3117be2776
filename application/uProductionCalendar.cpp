/*
 * Reads a production calendar from an XML file and derives from it the dates whose working status
 * differs from the usual weekday or weekend. TCalendarReader expects a root "calendar" with a
 * four-digit "year" and a "days" element whose "day" children carry "d" as "NN.NN" and "t" as "1",
 * "2" or "3". A load problem raises EInOutError, and any content problem raises EConvertError
 * through Fail. Messages go through the optional text function. UnusualDates keeps the unusual
 * days in date order, and DatesToAdd removes those already present.
 */
#include "application/uProductionCalendar.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "application/uBusinessDays.h"
#include "application/uXmlFile.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"

namespace {

class TCalendarReader {
 public:
  // The reader keeps references to both arguments, so it must not outlive them;
  // ReadProductionCalendar uses it only as a temporary.
  TCalendarReader(const QString& AFileName, const TCalendarTextFunc& AText) : FFileName(AFileName), FText(AText) {}

  TProductionCalendar Read() {
    TXmlFile document;
    if (const TXmlLoadResult result = document.Load(FFileName, cMaxCalendarFileSize); result != xlrOk)
      throw EInOutError(Text(QStringLiteral("txtCalendarUnreadable"),
                             QStringLiteral("Не удалось прочитать файл производственного календаря [%1]: %2"))
                            .arg(FFileName, LoadFailure(result)));
    const TXmlNode* root = document.Root();
    if (XmlQualifiedName(root) != QLatin1String("calendar"))
      Fail(Text(QStringLiteral("txtCalendarNoRoot"), QStringLiteral("нет элемента calendar")));

    TProductionCalendar calendar;
    bool found = false;
    const QString year = XmlAttribute(root, "year", &found);
    static const QRegularExpression yearPattern(QStringLiteral("^[0-9]{4}$"));
    // Only exactly four digits count. "20245", " 2024" and a missing attribute all give 0 and then
    // fail the 1900–2999 range check.
    calendar.Year = yearPattern.match(year).hasMatch() ? year.toInt() : 0;
    if (!found || calendar.Year < 1900 || calendar.Year > 2999)
      Fail(Text(QStringLiteral("txtCalendarBadYear"), QStringLiteral("неверный год \"%1\"")).arg(Shown(year)));

    const TXmlNode* days = XmlFindChild(root, QStringLiteral("days"));
    if (!days) Fail(Text(QStringLiteral("txtCalendarNoDays"), QStringLiteral("нет элемента days")));
    QSet<int> seen;
    for (const TXmlNode* node = XmlFirstElement(days); node; node = XmlNextElement(node)) {
      // Elements other than "day" inside "days" are passed over without error.
      if (XmlQualifiedName(node) != QLatin1String("day")) continue;
      const TCalendarDay day = ReadDay(node, calendar.Year);
      // Duplicates are compared by the date's whole-day number, so the same "d" written twice
      // fails.
      const int number = static_cast<int>(day.Date.Value);
      if (seen.contains(number))
        Fail(Text(QStringLiteral("txtCalendarDuplicateDay"), QStringLiteral("дата \"%1\" указана дважды"))
                 .arg(XmlAttribute(node, "d")));
      seen.insert(number);
      calendar.Days.append(day);
    }
    return calendar;
  }

 private:
  TCalendarDay ReadDay(const TXmlNode* ANode, int AYear) const {
    static const QRegularExpression datePattern(QStringLiteral("^([0-9]{2})\\.([0-9]{2})$"));
    const QString date = XmlAttribute(ANode, "d");
    const QRegularExpressionMatch match = datePattern.match(date);
    TCalendarDay day;
    // The two numbers follow the year into TryEncodeDate; a pair that gives no date in that year,
    // such as one containing 00, fails.
    if (!match.hasMatch() || !TryEncodeDate(AYear, match.captured(1).toInt(), match.captured(2).toInt(), day.Date))
      Fail(Text(QStringLiteral("txtCalendarBadDay"), QStringLiteral("неверная дата \"%1\"")).arg(Shown(date)));
    const QString type = XmlAttribute(ANode, "t");
    // The type must be exactly one of these strings; " 1" or "01" fails.
    if (type == QLatin1String("1"))
      day.Type = cdtDayOff;
    else if (type == QLatin1String("2"))
      day.Type = cdtShortened;
    else if (type == QLatin1String("3"))
      day.Type = cdtWorkedWeekend;
    else
      Fail(Text(QStringLiteral("txtCalendarBadDayType"), QStringLiteral("неверный тип дня \"%1\" у даты \"%2\""))
               .arg(Shown(type), date));
    return day;
  }

  QString LoadFailure(TXmlLoadResult AResult) const {
    switch (AResult) {
      case xlrNotAFile:
        return Text(QStringLiteral("txtCalendarNotAFile"), QStringLiteral("файл не найден"));
      case xlrTooLarge:
        return Text(QStringLiteral("txtCalendarTooLarge"), QStringLiteral("файл слишком велик"));
      case xlrDocumentType:
        return Text(QStringLiteral("txtCalendarDocumentType"),
                    QStringLiteral("файл содержит объявление типа документа"));
      case xlrMalformed:
        return Text(QStringLiteral("txtCalendarMalformed"), QStringLiteral("файл не является документом XML"));
      case xlrOk:
      case xlrUnreadable:
        break;
    }
    // xlrUnreadable, and the xlrOk that never reaches here, both give the "no access" text.
    return Text(QStringLiteral("txtCalendarNoAccess"), QStringLiteral("нет доступа к файлу"));
  }

  [[noreturn]] void Fail(const QString& AReason) const {
    throw EConvertError(Text(QStringLiteral("txtCalendarBadFile"),
                             QStringLiteral("Ошибка в файле производственного календаря [%1]: %2"))
                            .arg(FFileName, AReason));
  }

  QString Text(const QString& AKey, const QString& ADefault) const { return FText ? FText(AKey, ADefault) : ADefault; }

  // A value from the file as a message shows it: short, on one line.
  static QString Shown(const QString& AValue) {
    // For example, a 25-character value shows as its first 20 characters plus "...", and any
    // control character or line or paragraph separator in it becomes '?'.
    QString result = AValue.left(20);
    for (QChar& ch : result)
      if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
        ch = u'?';
    return AValue.size() > result.size() ? result + QStringLiteral("...") : result;
  }

  const QString& FFileName;
  const TCalendarTextFunc& FText;
};

bool IsWeekend(TDateTime ADate) {
  const int weekday = DayOfWeek(ADate);
  // Weekend means days numbered 1 and 7 by DayOfWeek.
  return weekday == 1 || weekday == 7;
}

}  // namespace

TProductionCalendar ReadProductionCalendar(const QString& AFileName, const TCalendarTextFunc& AText) {
  return TCalendarReader(AFileName, AText).Read();
}

QList<TDateTime> UnusualDates(const TProductionCalendar& ACalendar) {
  QList<TDateTime> result;
  for (const TCalendarDay& day : ACalendar.Days) {
    // A day is unusual when weekend equals worked. A worked weekend or a shortened day on a
    // weekend is kept, and so is a day off on a weekday. A day off on a weekend or a shortened
    // weekday is not.
    const bool worked = day.Type == cdtShortened || day.Type == cdtWorkedWeekend;
    if (IsWeekend(day.Date) == worked) result.append(day.Date);
  }
  std::sort(result.begin(), result.end(), [](TDateTime A, TDateTime B) { return A.Value < B.Value; });
  return result;
}

QList<TDateTime> DatesToAdd(const QList<TDateTime>& AUnusual, const QList<TDateTime>& APresent) {
  QSet<int> present;
  for (const TDateTime date : APresent) {
    int day = 0;
    // Present dates that TryWholeDay rejects are ignored.
    if (TryWholeDay(date, day)) present.insert(day);
  }
  QList<TDateTime> result;
  for (const TDateTime date : AUnusual) {
    int day = 0;
    // Marking each added day as present means a date repeated in AUnusual is added once.
    if (!TryWholeDay(date, day) || present.contains(day)) continue;
    present.insert(day);
    // The result holds whole days built from the day number, not the original values.
    result.append(TDateTime(day));
  }
  return result;
}
