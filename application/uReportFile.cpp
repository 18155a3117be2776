/*
 * Reads one report XML document and pulls five values out of fixed paths below its document
 * element: the outgoing number and date from the covering letter, then the file date, the fund
 * number and the report date. The outgoing number and date are required, and a present file date
 * must parse. The outputs are cleared first and filled only once every check has passed. Any
 * exception is turned into false.
 */
#include "application/uReportFile.h"

#include <QRegularExpression>

#include "application/uXmlFile.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uFormat.h"

namespace {

// Below the document element; names with their prefixes as written.
const QString cLetterPath = QStringLiteral("av:Лист_Отчетность/av:СопроводительноеПисьмо");
const QString cOutgoingNumber = QStringLiteral("av:НомерРегистрации");
const QString cOutgoingDate = QStringLiteral("av:ДатаРегистрации");
const QString cFileDatePath = QStringLiteral("av:Лист_Отчетность/av:ДатаПредставления");
const QString cFundPath = QStringLiteral("av:Лист_Отчетность/av:Раздел1РеквизитыПИФ/av:РегистрНомерПИФ");
const QString cReportDatePath = QStringLiteral(
    "av:Лист_Отчетность/av:Раздел2ПараметрыОтчета/av:Таблица_Раздел2ПараметрыОтчета/"
    "av:Таблица_ПараметрыОтчетаСтроки_1/av:Раздел2Кол1_ТекущаяДата");

// "dd.mm.yy" or "dd.mm.yyyy"; anything else is no date at all.
TDateTime ReadDayMonthYear(const QString& AText) {
  // Compiled once and checked before parsing, so only day and month of one or two digits with a
  // year of two or four digits get through: "5.3.24" passes, "05.03.024" gives an empty date.
  static const QRegularExpression pattern(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.(\\d{2}|\\d{4})$"));
  const QString text = AText.trimmed();
  if (!pattern.match(text).hasMatch()) return TDateTime();
  // Both formats are set so that "05.03.24" and "05.03.2024" are each read day first.
  TFormatSettings settings;
  settings.DateSeparator = u'.';
  settings.DateOrder = doDMY;
  settings.ShortDateFormat = QStringLiteral("dd.mm.yy");
  settings.LongDateFormat = QStringLiteral("dd.mm.yyyy");
  TDateTime value;
  return TryStrToDateTime(text, value, settings) ? value : TDateTime();
}

bool ReadIsoDate(const QString& AText, TDateTime& AValue) {
  return TryISO8601ToDate(AText, AValue, true);
}

}  // namespace

bool ReadReportFile(const QString& AFileName, QString& AOutgoingNumber, TDateTime& AOutgoingDate, TDateTime& AFileDate,
                    QString& AFundID, TDateTime& AReportDate) {
  AOutgoingNumber.clear();
  AOutgoingDate = AFileDate = AReportDate = TDateTime();
  AFundID.clear();
  try {
    TXmlFile document;
    // Files above cMaxReportFileSize are refused by Load; any result other than xlrOk is a plain
    // false.
    if (document.Load(AFileName, cMaxReportFileSize) != xlrOk) return false;
    const TXmlNode* root = document.Root();

    const TXmlNode* letter = XmlFindPath(root, cLetterPath);
    const TXmlNode* number = XmlFindChild(letter, cOutgoingNumber);
    const TXmlNode* date = XmlFindChild(letter, cOutgoingDate);
    // Both children are required: if either lookup finds nothing, return before any output is
    // touched.
    if (!number || !date) return false;
    QString outgoingNumber = XmlNodeText(number);
    TDateTime outgoingDate;
    if (!ReadIsoDate(XmlNodeText(date), outgoingDate)) return false;

    TDateTime fileDate;
    // An absent file date leaves it empty, but one that is present and malformed fails the whole
    // read.
    if (const TXmlNode* node = XmlFindPath(root, cFileDatePath))
      if (!ReadIsoDate(XmlNodeText(node), fileDate)) return false;

    // No check here: a missing fund number stays empty and an unparsable report date becomes an
    // empty date.
    QString fundID = XmlNodeText(XmlFindPath(root, cFundPath));
    const TDateTime reportDate = ReadDayMonthYear(XmlNodeText(XmlFindPath(root, cReportDatePath)));

    // Outputs are assigned only after every check, so each false return above leaves them as
    // cleared at the top.
    AOutgoingNumber = std::move(outgoingNumber);
    AOutgoingDate = outgoingDate;
    AFileDate = fileDate;
    AFundID = std::move(fundID);
    AReportDate = reportDate;
    return true;
  } catch (...) {
    return false;
  }
}
