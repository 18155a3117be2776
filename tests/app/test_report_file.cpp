// Report files as the form software writes them, and what the desk must do
// with files that are broken or hostile: read what is there, and refuse the
// rest without raising, without leaving half-read values and without
// touching anything outside the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <optional>

#include "application/uReportFile.h"
#include "application/uXmlFile.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uTextCodec.h"
#include "support/TestEnv.h"

namespace {

// The parts of a report; an element whose text is nullopt is left out.
struct TReportSpec {
  std::optional<QString> Number = QStringLiteral("Исх-123/4");
  // With its +03:00 offset this time reads as 09:30, twelve-thirty less three hours, which is what
  // Full() expects; the case that drops the offset expects 12:30 as written.
  std::optional<QString> OutgoingDate = QStringLiteral("2020-03-05T12:30:00+03:00");
  std::optional<QString> FileDate = QStringLiteral("2020-03-05");
  std::optional<QString> Fund = QStringLiteral("0123-45678901");
  // Day.month.year form: the cases read "04.03.20" and "4.3.2020" as this same day, and read ISO
  // form, a missing year, an added time or an empty text as date zero.
  std::optional<QString> ReportDate = QStringLiteral("04.03.2020");
};

// A nullopt text gives an empty string, so the element is left out entirely, while an empty
// QString in the optional still writes an empty element; the "no outgoing date" and "outgoing date
// empty" cases rely on that difference. The two-argument arg() fills %1 and %2 in one pass, so a
// '%' inside the text is not substituted again.
QString Element(const QString& AName, const std::optional<QString>& AText) {
  return AText ? QStringLiteral("<%1>%2</%1>").arg(AName, *AText) : QString();
}

QString ReportXml(const TReportSpec& ASpec, const QString& AEncoding = QStringLiteral("UTF-8"),
                  const QString& ADocType = QString()) {
  // AEncoding only names the encoding in the declaration; the caller picks the bytes, so a test
  // can declare one encoding and write another. ADocType goes between the declaration and the root
  // element, the one place a DOCTYPE may stand.
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(AEncoding) + ADocType +
         QStringLiteral(
             "<av:Отчетность xmlns:av=\"urn:corvalis:test:report\">\n"
             " <av:Лист_Отчетность>\n"
             "  <av:СопроводительноеПисьмо>") +
         Element(QStringLiteral("av:НомерРегистрации"), ASpec.Number) +
         Element(QStringLiteral("av:ДатаРегистрации"), ASpec.OutgoingDate) +
         QStringLiteral("</av:СопроводительноеПисьмо>\n  ") +
         Element(QStringLiteral("av:ДатаПредставления"), ASpec.FileDate) +
         QStringLiteral("\n  <av:Раздел1РеквизитыПИФ><av:ИННУК>7700000000</av:ИННУК>") +
         Element(QStringLiteral("av:РегистрНомерПИФ"), ASpec.Fund) +
         QStringLiteral(
             "</av:Раздел1РеквизитыПИФ>\n"
             "  <av:Раздел2ПараметрыОтчета><av:Таблица_Раздел2ПараметрыОтчета>"
             "<av:Таблица_ПараметрыОтчетаСтроки_1>") +
         Element(QStringLiteral("av:Раздел2Кол1_ТекущаяДата"), ASpec.ReportDate) +
         QStringLiteral(
             "</av:Таблица_ПараметрыОтчетаСтроки_1></av:Таблица_Раздел2ПараметрыОтчета>"
             "</av:Раздел2ПараметрыОтчета>\n"
             " </av:Лист_Отчетность>\n"
             "</av:Отчетность>\n");
}

// Everything a read returns, flattened so one EXPECT_EQ covers it all; dates are kept as doubles.
// A default value is all false, empty and zero, the shape every failed read must take.
struct TReadResult {
  bool Ok = false;
  QString Number;
  double OutgoingDate = 0;
  double FileDate = 0;
  QString Fund;
  double ReportDate = 0;
};

// gtest prints mismatched values with this function, found by argument-dependent lookup, instead
// of dumping raw bytes.
void PrintTo(const TReadResult& A, std::ostream* AStream) {
  *AStream << (A.Ok ? "ok" : "failed") << " [" << A.Number.toStdString() << "] " << A.OutgoingDate << " " << A.FileDate
           << " [" << A.Fund.toStdString() << "] " << A.ReportDate;
}

// Dates compare exactly as doubles; the expected values come from the same EncodeDate and
// EncodeDateTime calls, so no tolerance is used.
bool operator==(const TReadResult& A, const TReadResult& B) {
  return A.Ok == B.Ok && A.Number == B.Number && A.OutgoingDate == B.OutgoingDate && A.FileDate == B.FileDate &&
         A.Fund == B.Fund && A.ReportDate == B.ReportDate;
}

TReadResult Read(const QString& AFileName) {
  // Stale values from an earlier report must not survive a failed read.
  TReadResult result{false, QStringLiteral("stale"), 1, 2, QStringLiteral("stale"), 3};
  // The outputs start from the stale 1, 2 and 3, so a reader that returns false without resetting
  // them shows a mismatch against cFailed.
  TDateTime outgoing(result.OutgoingDate), file(result.FileDate), report(result.ReportDate);
  // If ReadReportFile throws, EXPECT_NO_THROW records a failure and Ok keeps its false.
  EXPECT_NO_THROW(result.Ok = ReadReportFile(AFileName, result.Number, outgoing, file, result.Fund, report));
  // Whatever the reader left in the TDateTime outputs is copied back into the doubles, stale
  // values included.
  result.OutgoingDate = outgoing;
  result.FileDate = file;
  result.ReportDate = report;
  return result;
}

// A date with no time part, for the date-only fields.
double Day(int AYear, int AMonth, int ADay) {
  return EncodeDate(AYear, AMonth, ADay);
}

// What the default spec reads as; the outgoing date is 12:30 at +03:00.
TReadResult Full() {
  return {true,
          QStringLiteral("Исх-123/4"),
          EncodeDateTime(2020, 3, 5, 9, 30, 0, 0),
          Day(2020, 3, 5),
          QStringLiteral("0123-45678901"),
          Day(2020, 3, 4)};
}

// The result of every refused read: Ok false, empty number and fund, all three dates zero.
const TReadResult cFailed;

class ReportFile : public ::testing::Test {
 protected:
  // Every case writes to the same name, report.xtdd, and the file's path is what gets read.
  QString WriteReport(const QByteArray& ABytes) {
    FFolder.Write(QStringLiteral("report.xtdd"), ABytes);
    return FFolder.File(QStringLiteral("report.xtdd"));
  }
  // gtest builds a new fixture for each test, so each test gets its own folder.
  TTempFolder FFolder;
};

// Change edits the spec before it is rendered, Replace edits the rendered text for things the spec
// cannot express, and Expect adjusts Full() to match.
struct TReportCase {
  const char* Name;
  std::function<void(TReportSpec&)> Change;
  // Replacements in the written text, each of every occurrence.
  QList<QPair<QString, QString>> Replace;
  std::function<void(TReadResult&)> Expect;  // changes Full() into what is read
};

TEST_F(ReportFile, WellFormedReportsReadWhatTheyCarry) {
  const auto none = [](TReportSpec&) {};
  // The inner lambda keeps the literal's pointer by value; literals live for the whole program, so
  // it is still valid when the case runs.
  const auto reportDate = [](const char* AText) {
    return [=](TReportSpec& A) { A.ReportDate = QString::fromUtf8(AText); };
  };
  const auto noReportDate = [](TReadResult& A) { A.ReportDate = 0; };
  const TReportCase cases[] = {
      {"every part", none, {}, [](TReadResult&) {}},
      {"no file date", [](TReportSpec& A) { A.FileDate.reset(); }, {}, [](TReadResult& A) { A.FileDate = 0; }},
      {"no fund number", [](TReportSpec& A) { A.Fund.reset(); }, {}, [](TReadResult& A) { A.Fund.clear(); }},
      {"no report date", [](TReportSpec& A) { A.ReportDate.reset(); }, {}, noReportDate},
      {"short report date", reportDate("04.03.20"), {}, [](TReadResult&) {}},
      {"report date without leading zeros", reportDate("4.3.2020"), {}, [](TReadResult&) {}},
      {"report date in ISO form", reportDate("2020-03-04"), {}, noReportDate},
      {"report date not in the calendar", reportDate("31.02.2020"), {}, noReportDate},
      {"report date without a year", reportDate("04.03"), {}, noReportDate},
      {"report date with a time", reportDate("04.03.2020 10:00"), {}, noReportDate},
      {"empty report date", reportDate(""), {}, noReportDate},
      {"outgoing date without offset is taken as it stands",
       [](TReportSpec& A) { A.OutgoingDate = QStringLiteral("2020-03-05T12:30:00"); },
       {},
       [](TReadResult& A) { A.OutgoingDate = EncodeDateTime(2020, 3, 5, 12, 30, 0, 0); }},
      {"outgoing date alone",
       [](TReportSpec& A) { A.OutgoingDate = QStringLiteral("2020-03-05"); },
       {},
       [](TReadResult& A) { A.OutgoingDate = Day(2020, 3, 5); }},
      {"texts with blanks around, CDATA and character references",
       [](TReportSpec& A) {
         // Blanks on both sides are trimmed, the CDATA text comes through as written, and the two
         // references resolve, giving "12&3Ж&".
         A.Number = QStringLiteral("\n   <![CDATA[12&3]]>&#1046;&amp;  \n");
         // After trimming, the fund equals the default, so this case's Expect leaves Fund as it
         // is.
         A.Fund = QStringLiteral("  0123-45678901\t");
       },
       {},
       [](TReadResult& A) { A.Number = QStringLiteral("12&3Ж&"); }},
      {"the first of two equal elements counts",
       none,
       {{QStringLiteral("<av:НомерРегистрации>Исх-123/4</av:НомерРегистрации>"),
         QStringLiteral("<av:НомерРегистрации>first</av:НомерРегистрации>"
                        "<av:НомерРегистрации>second</av:НомерРегистрации>")}},
       [](TReadResult& A) { A.Number = QStringLiteral("first"); }},
      {"ASCII letters of a name in another case",
       none,
       {{QStringLiteral("av:РегистрНомерПИФ"), QStringLiteral("AV:РегистрНомерПИФ")},
        {QStringLiteral("av:ДатаРегистрации"), QStringLiteral("aV:ДатаРегистрации")}},
       [](TReadResult&) {}},
      {"Cyrillic letters of a name in another case are another name",
       none,
       {{QStringLiteral("av:РегистрНомерПИФ"), QStringLiteral("av:регистрНомерПИФ")}},
       [](TReadResult& A) { A.Fund.clear(); }},
      {"the prefix as written counts, not its namespace",
       none,
       {{QStringLiteral(" xmlns:av=\"urn:corvalis:test:report\""), QString()}},
       [](TReadResult&) {}},
      {"another prefix for the same namespace is another name",
       none,
       {{QStringLiteral("av:ДатаПредставления"), QStringLiteral("ns:ДатаПредставления")},
        {QStringLiteral("xmlns:av="), QStringLiteral("xmlns:ns=\"urn:corvalis:test:report\" xmlns:av=")}},
       [](TReadResult& A) { A.FileDate = 0; }},
  };
  for (const TReportCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TReportSpec spec;
    row.Change(spec);
    QString text = ReportXml(spec);
    for (const auto& [from, to] : row.Replace) {
      // A replacement that finds nothing would quietly test the unchanged document; ASSERT ends
      // the whole test at the first such case.
      ASSERT_TRUE(text.contains(from)) << from;
      // Every occurrence is replaced, so an element name changes in both its opening and closing
      // tag and the document stays well-formed.
      text.replace(from, to);
    }
    TReadResult expected = Full();
    row.Expect(expected);
    // The text is written as UTF-8, matching the encoding that ReportXml declares by default.
    EXPECT_EQ(Read(WriteReport(text.toUtf8())), expected);
  }
}

TEST_F(ReportFile, Windows1251ReportReadsAsItsUtf8Twin) {
  TReportSpec spec;
  spec.Fund = QStringLiteral("ПИФ-0123/Ж");
  // The declaration and the bytes agree on windows-1251 here.
  const QByteArray bytes = EncodeWin1251(ReportXml(spec, QStringLiteral("windows-1251")));
  // This proves the bytes cannot pass as UTF-8 by chance, so a correct read has to honour the
  // declared encoding.
  ASSERT_FALSE(IsValidUtf8(bytes));
  TReadResult expected = Full();
  expected.Fund = QStringLiteral("ПИФ-0123/Ж");
  EXPECT_EQ(Read(WriteReport(bytes)), expected);
  // The same report in UTF-8 must give the same result, Cyrillic fund included.
  EXPECT_EQ(Read(WriteReport(ReportXml(spec).toUtf8())), expected);
  // The same bytes declared as UTF-8 are not a document.
  EXPECT_EQ(Read(WriteReport(EncodeWin1251(ReportXml(spec)))), cFailed);
}

TEST_F(ReportFile, BrokenReportsFailWithEveryValueEmpty) {
  const QByteArray full = ReportXml(TReportSpec()).toUtf8();
  struct TCase {
    const char* Name;
    std::function<void(TReportSpec&)> Change;
    QByteArray Bytes;  // used when Change is empty
  };
  const TCase cases[] = {
      {"no outgoing number", [](TReportSpec& A) { A.Number.reset(); }, {}},
      {"no outgoing date", [](TReportSpec& A) { A.OutgoingDate.reset(); }, {}},
      {"outgoing date not ISO", [](TReportSpec& A) { A.OutgoingDate = QStringLiteral("05.03.2020"); }, {}},
      {"outgoing date empty", [](TReportSpec& A) { A.OutgoingDate = QString(); }, {}},
      {"file date not ISO", [](TReportSpec& A) { A.FileDate = QStringLiteral("5 March 2020"); }, {}},
      {"undefined entity", [](TReportSpec& A) { A.Number = QStringLiteral("&number;"); }, {}},
      {"empty file", {}, QByteArray()},
      {"blanks only", {}, QByteArray("  \n\t")},
      {"not XML", {}, QByteArray("Исх-123/4;2020-03-05")},
      {"truncated", {}, full.left(full.size() / 2)},
      {"element not closed", {}, full.left(full.lastIndexOf("</av:Отчетность>"))},
      {"binary",
       {},
       [] {
         // 31 is odd, so i*31 % 256 meets every byte value once in each run of 256: 0, 31, 62, …
         // with i=9 giving 279-256=23. The 512 bytes hold each value twice, NUL and bytes that are
         // invalid UTF-8 among them.
         QByteArray bytes;
         for (int i = 0; i < 512; ++i) bytes.append(static_cast<char>(i * 31 % 256));
         return bytes;
       }()},
      {"two document elements", {}, full + full.mid(full.indexOf("<av:Отчетность"))},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // Bytes is used as given unless Change is set, in which case the edited spec is rendered
    // instead.
    QByteArray bytes = row.Bytes;
    if (row.Change) {
      TReportSpec spec;
      row.Change(spec);
      bytes = ReportXml(spec).toUtf8();
    }
    EXPECT_EQ(Read(WriteReport(bytes)), cFailed);
  }
  // The letter's own number is required, not any number elsewhere.
  QString moved = ReportXml(TReportSpec());
  // The pattern ends in '>', so it renames both the opening and the closing tag; the number
  // element survives, but under av:Письмо, and the read must still fail.
  moved.replace(QStringLiteral("av:СопроводительноеПисьмо>"), QStringLiteral("av:Письмо>"));
  EXPECT_EQ(Read(WriteReport(moved.toUtf8())), cFailed);
}

TEST_F(ReportFile, WhatIsNotAFileFails) {
  EXPECT_EQ(Read(FFolder.File(QStringLiteral("absent.xtdd"))), cFailed);
  // A directory path.
  EXPECT_EQ(Read(FFolder.Path()), cFailed);
  // An empty file name.
  EXPECT_EQ(Read(QString()), cFailed);
  // A named pipe would block a reader that opened it.
  const QString pipe = FFolder.File(QStringLiteral("pipe.xtdd"));
  // Mode 0600 keeps the pipe to the test's own user; if it cannot be made, the test stops here.
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  EXPECT_EQ(Read(pipe), cFailed);
}

// Declarations inside the file must never be acted on: no expansion, nothing
// loaded from elsewhere. A report never declares a document type, so one that
// does is refused as unreadable.
TEST_F(ReportFile, EntityDeclarationsAreRefused) {
  FFolder.Write(QStringLiteral("secret.txt"), "SECRET-MARKER");
  const QString secret = QStringLiteral("file://") + FFolder.File(QStringLiteral("secret.txt"));
  FFolder.Write(QStringLiteral("report.dtd"),
                (QStringLiteral("<!ENTITY number SYSTEM \"") + secret + QStringLiteral("\">")).toUtf8());
  // l0 is "lol" and each further l_i is ten references to the one before, so l1 expands to 30
  // characters and l9 to 10^9 copies of "lol".
  QString bomb = QStringLiteral("<!DOCTYPE av:Отчетность [\n <!ENTITY l0 \"lol\">\n");
  for (int i = 1; i <= 9; ++i)
    bomb += QStringLiteral(" <!ENTITY l%1 \"%2\">\n").arg(i).arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10));
  bomb += QStringLiteral("]>\n");
  struct TCase {
    const char* Name;
    QString DocType;
    QString Number;
  };
  const TCase cases[] = {
      {"billion laughs", bomb, QStringLiteral("&l9;")},
      {"billion laughs never referenced", bomb, QStringLiteral("Исх-123/4")},
      {"external entity", QStringLiteral("<!DOCTYPE av:Отчетность [<!ENTITY number SYSTEM \"%1\">]>\n").arg(secret),
       QStringLiteral("&number;")},
      {"external entity of a system file",
       QStringLiteral("<!DOCTYPE av:Отчетность [<!ENTITY number SYSTEM \"file:///etc/passwd\">]>\n"),
       QStringLiteral("&number;")},
      {"parameter entity",
       QStringLiteral("<!DOCTYPE av:Отчетность [<!ENTITY % p SYSTEM \"%1\"> %p;]>\n")
           .arg(QStringLiteral("file://") + FFolder.File(QStringLiteral("report.dtd"))),
       QStringLiteral("&number;")},
      {"external DTD",
       QStringLiteral("<!DOCTYPE av:Отчетность SYSTEM \"%1\">\n")
           .arg(QStringLiteral("file://") + FFolder.File(QStringLiteral("report.dtd"))),
       QStringLiteral("&number;")},
      {"harmless internal entity", QStringLiteral("<!DOCTYPE av:Отчетность [<!ENTITY number \"Исх-123/4\">]>\n"),
       QStringLiteral("&number;")},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TReportSpec spec;
    spec.Number = row.Number;
    // The DOCTYPE of each case goes in as the third argument, right after the XML declaration.
    const QString file = WriteReport(ReportXml(spec, QStringLiteral("UTF-8"), row.DocType).toUtf8());
    const TReadResult result = Read(file);
    EXPECT_EQ(result, cFailed);
    // Even a refused read must not carry the marker text out in the number.
    EXPECT_FALSE(result.Number.contains(QStringLiteral("SECRET")));
    TXmlFile document;
    // The refusal belongs to the XML layer itself, with its own result code for a document type,
    // and leaves no tree behind.
    EXPECT_EQ(document.Load(file, cMaxReportFileSize), xlrDocumentType);
    EXPECT_TRUE(document.Root() == nullptr);
  }
}

TEST(XmlFile, SizeLimitIsCheckedBeforeReading) {
  TTempFolder folder;
  const QByteArray document = "<r><a>text</a></r>";
  folder.Write(QStringLiteral("r.xml"), document);
  TXmlFile file;
  // The document is 18 bytes: a limit of 17 refuses it and leaves no root.
  EXPECT_EQ(file.Load(folder.File(QStringLiteral("r.xml")), document.size() - 1), xlrTooLarge);
  EXPECT_TRUE(file.Root() == nullptr);
  // A limit equal to the size is accepted, so a file exactly at the limit loads.
  EXPECT_EQ(file.Load(folder.File(QStringLiteral("r.xml")), document.size()), xlrOk);
  EXPECT_EQ(XmlNodeText(XmlFindPath(file.Root(), QStringLiteral("a"))), QStringLiteral("text"));
  // A report over the limit is refused however well-formed.
  QFile big(folder.File(QStringLiteral("big.xtdd")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write(ReportXml(TReportSpec()).toUtf8());
  // resize() pads the file with zero bytes to one past the limit. The answer is xlrTooLarge rather
  // than xlrMalformed, which shows the size is judged before any parsing.
  ASSERT_TRUE(big.resize(cMaxReportFileSize + 1));
  big.close();
  EXPECT_EQ(file.Load(big.fileName(), cMaxReportFileSize), xlrTooLarge);
  // The document loaded earlier is gone as well: a refused Load leaves no root, whatever was there
  // before.
  EXPECT_TRUE(file.Root() == nullptr);
}

TEST(XmlFile, DeepNestingIsRefusedByTheParser) {
  // libxml2 keeps its own depth limit (no XML_PARSE_HUGE); our walks never
  // recurse.
  const QByteArray deep = QByteArray("<a>").repeated(1000) + QByteArray("</a>").repeated(1000);
  TXmlFile file;
  // A thousand nested levels go past the parser's own depth limit.
  EXPECT_EQ(file.LoadFromMemory(deep), xlrMalformed);
  QByteArray nested = "<r>";
  for (int i = 0; i < 200; ++i) nested += "<a>x";
  for (int i = 0; i < 200; ++i) nested += "</a>";
  nested += "</r>";
  ASSERT_EQ(file.LoadFromMemory(nested), xlrOk);
  // The root holds no text of its own, yet the expected text is all 200 "x", one from each level
  // in document order, so XmlNodeText collects the text of every descendant; 200 levels load fine.
  EXPECT_EQ(XmlNodeText(file.Root()), QString(QStringLiteral("x").repeated(200)));
}

}  // namespace
