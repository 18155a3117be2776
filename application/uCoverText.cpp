/*
 * Fills in a report's cover text. CoverTextTemplate chooses which template to use, and
 * ExpandCoverText walks it brace by brace, asking a callback for each name. CoverTextParamValue
 * can serve as that callback's first step: it answers the built-in names from a TCoverTextValues
 * and returns false for any other name, leaving the caller to supply that value.
 */
#include "application/uCoverText.h"

#include "src/Platform/uFormat.h"

QString CoverTextTemplate(bool AHasFund, const QString& AFundTemplate, const QString& AConstantTemplate) {
  return AHasFund && !AFundTemplate.isEmpty() ? AFundTemplate : AConstantTemplate;
}

// For example, "A{ X }B" finds the opening brace at 1 and the closing one at 5, looks up the
// trimmed name "X" and yields "A" + value + "B". Braces do not nest: in "{a{b}" the name is "a{b".
QString ExpandCoverText(const QString& ATemplate, const std::function<QString(const QString& AName)>& AParamValue) {
  QString result;
  qsizetype from = 0;
  while (true) {
    const qsizetype open = ATemplate.indexOf(u'{', from);
    if (open < 0) {
      result += QStringView(ATemplate).mid(from);
      break;
    }
    result += QStringView(ATemplate).mid(from, open - from);
    const qsizetype close = ATemplate.indexOf(u'}', open + 1);
    // Text before the unmatched brace has already been appended, so only the brace and what
    // follows it are lost.
    if (close < 0) break;
    result += AParamValue(ATemplate.mid(open + 1, close - open - 1).trimmed());
    from = close + 1;
  }
  return result;
}

bool CoverTextParamValue(const TCoverTextValues& AValues, const QString& AName, QString& AValue) {
  if (AName == QLatin1String("REPORTER")) {
    AValue = AValues.ReporterName;
  } else if (AName == QLatin1String("FORM_NUMBER")) {
    AValue = AValues.FormNumber;
  } else if (AName == QLatin1String("DATE")) {
    AValue = FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValues.Now);
  } else if (AName == QLatin1String("DATETIME")) {
    AValue = FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), AValues.Now);
  } else if (AValues.IsReport && AName == QLatin1String("FILE_DATE")) {
    // A report without a file date must not be sent out dated 30.12.1899.
    AValue = AValues.FileDate.Value == 0 ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValues.FileDate);
  } else if (AValues.IsReport && AName == QLatin1String("FUND")) {
    // A full name that is blank after trimming falls back to the display name; a non-blank full
    // name is returned untrimmed.
    if (!AValues.HasFund)
      AValue.clear();
    else
      AValue = AValues.FundFullName.trimmed().isEmpty() ? AValues.FundDisplayName : AValues.FundFullName;
  } else {
    return false;
  }
  return true;
}
