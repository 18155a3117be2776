// The cover text sent with a report: which template, how its parameters
// expand, and what each parameter is worth.
#include <gtest/gtest.h>

#include "application/uCoverText.h"
#include "src/Platform/uDateUtils.h"
#include "support/TestEnv.h"

namespace {

const QString cDefaultTemplate =
    QStringLiteral("{REPORTER} направляет отчёт по форме {FORM_NUMBER} за {FILE_DATE} {FUND}");

TCoverTextValues ReportValues() {
  TCoverTextValues values;
  values.ReporterName = QStringLiteral("ООО «УК Пример»");
  values.FormNumber = QStringLiteral("0420872");
  values.Now = EncodeDateTime(2020, 3, 6, 14, 5, 9, 0);
  values.IsReport = true;
  values.FileDate = EncodeDate(2020, 3, 5);
  values.HasFund = true;
  values.FundFullName = QStringLiteral("ОПИФ «Первый»");
  values.FundDisplayName = QStringLiteral("Первый");
  return values;
}

// As the script expands it: our parameters, and nothing for unknown names.
QString Expand(const QString& ATemplate, const TCoverTextValues& AValues = ReportValues()) {
  return ExpandCoverText(ATemplate, [&AValues](const QString& AName) {
    QString value;
    return CoverTextParamValue(AValues, AName, value) ? value : QString();
  });
}

class CoverText : public ::testing::Test {
 protected:
  TRestoreOnExit<TFormatSettings> FSettings{FormatSettings(), TFormatSettings::Russian()};
};

TEST_F(CoverText, DefaultTemplate) {
  EXPECT_EQ(Expand(cDefaultTemplate),
            QStringLiteral("ООО «УК Пример» направляет отчёт по форме 0420872 за 05.03.2020 ОПИФ «Первый»"));
}

TEST_F(CoverText, TemplateExpansion) {
  const struct {
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"no parameters", "no parameters"},
      {"", ""},
      {"{ FORM_NUMBER\t} and {  REPORTER }", "0420872 and ООО «УК Пример»"},
      {"form {FORM_NUMBER", "form "},
      {"form {FORM_NUMBER} of {FUND", "form 0420872 of "},
      {"a{UNKNOWN}b", "ab"},
      {"a{form_number}b", "ab"},
      {"{}x", "x"},
      {"}{FORM_NUMBER}}", "}0420872}"},
      {"{{FORM_NUMBER}}", "}"},
      {"{FORM_NUMBER}{FORM_NUMBER}", "04208720420872"},
      {"{DATE} {DATETIME}", "06.03.2020 06.03.2020 14:05:09"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Template);
    EXPECT_EQ(Expand(QString::fromUtf8(row.Template)), QString::fromUtf8(row.Expected));
  }
  // A value with braces is not expanded again.
  TCoverTextValues values = ReportValues();
  values.ReporterName = QStringLiteral("{FORM_NUMBER}");
  EXPECT_EQ(Expand(QStringLiteral("{REPORTER}"), values), QStringLiteral("{FORM_NUMBER}"));
}

TEST_F(CoverText, TemplateOfFundOrConstants) {
  const QString fund = QStringLiteral("fund {FUND}");
  const QString constant = QStringLiteral("constant");
  EXPECT_EQ(CoverTextTemplate(true, fund, constant), fund);
  EXPECT_EQ(CoverTextTemplate(true, QString(), constant), constant);
  EXPECT_EQ(CoverTextTemplate(false, fund, constant), constant);
  // Blanks are a template of their own.
  EXPECT_EQ(CoverTextTemplate(true, QStringLiteral(" "), constant), QStringLiteral(" "));
}

TEST_F(CoverText, ParameterValues) {
  struct TCase {
    const char* Name;
    std::function<void(TCoverTextValues&)> Change;
    const char* Parameter;
    bool Known;
    const char* Expected;
  };
  const auto none = [](TCoverTextValues&) {};
  const auto notReport = [](TCoverTextValues& A) { A.IsReport = false; };
  const TCase cases[] = {
      {"reporter", none, "REPORTER", true, "ООО «УК Пример»"},
      {"form", none, "FORM_NUMBER", true, "0420872"},
      {"date", none, "DATE", true, "06.03.2020"},
      {"date and time", none, "DATETIME", true, "06.03.2020 14:05:09"},
      {"file date", none, "FILE_DATE", true, "05.03.2020"},
      {"file date with a time", [](TCoverTextValues& A) { A.FileDate = EncodeDateTime(2020, 3, 5, 23, 0, 0, 0); },
       "FILE_DATE", true, "05.03.2020"},
      // Not "30.12.1899": a report without a file date says nothing.
      {"no file date", [](TCoverTextValues& A) { A.FileDate = TDateTime(); }, "FILE_DATE", true, ""},
      {"fund's full name", none, "FUND", true, "ОПИФ «Первый»"},
      {"blank full name", [](TCoverTextValues& A) { A.FundFullName = QStringLiteral("  "); }, "FUND", true, "Первый"},
      {"no fund", [](TCoverTextValues& A) { A.HasFund = false; }, "FUND", true, ""},
      {"file date of another record", notReport, "FILE_DATE", false, ""},
      {"fund of another record", notReport, "FUND", false, ""},
      {"reporter of another record", notReport, "REPORTER", true, "ООО «УК Пример»"},
      {"names are exact", none, "Reporter", false, ""},
      {"unknown", none, "SENDER", false, ""},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TCoverTextValues values = ReportValues();
    row.Change(values);
    QString value;
    EXPECT_EQ(CoverTextParamValue(values, QString::fromUtf8(row.Parameter), value), row.Known);
    if (row.Known) {
      EXPECT_EQ(value, QString::fromUtf8(row.Expected));
    }
  }
}

}  // namespace
