// What the desk computes for its reports: the cover text with its
// parameters, the fields read from the report's file, and the display and
// full texts.
#include "CorvalisDesk.h"
#include "src/Platform/Domain/uChangeManager.h"

namespace {

class DeskTexts : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    Start();
    SetConstant("ReporterName", "УК «Ромашка»");
    FFund = AddFund("Альфа", "0001-00000001", "ОПИФ «Альфа»");
  }
  void SetConstant(const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), AName, AValue); }));
  }
  void Set(TEntity* AEntity, const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(AEntity, AName, AValue); }));
  }
  static QString Text(TEntity* AEntity, const char* AField) {
    return VarToStr(AEntity->GetFieldValue(QLatin1String(AField)));
  }

  TEntity* FFund = nullptr;
};

}  // namespace

TEST_F(DeskTexts, TheCoverTextFillsItsTemplate) {
  TEntity* report = AddReport(WriteReport("r.xtdd", "N-7", "2020-03-05", "04.03.2020"), FFund);
  SetNow(At(2020, 3, 6, 9, 15));
  struct TCase {
    const char* Name;
    const char* ConstantTemplate;
    const char* FundTemplate;
    const char* Expected;
  };
  const char* const standard = "{REPORTER} направляет отчёт по форме {FORM_NUMBER} за {FILE_DATE} {FUND}";
  const TCase cases[] = {
      {"the default template", standard, "",
       "УК «Ромашка» направляет отчёт по форме 0420872 за 05.03.2020 ОПИФ «Альфа»"},
      {"the fund's own template first", standard, "{FUND}: {FILE_DATE}", "ОПИФ «Альфа»: 05.03.2020"},
      {"blanks inside braces", "[{  REPORTER }]", "", "[УК «Ромашка»]"},
      {"no closing brace", "Отчёт {FUND} от {DATE", "", "Отчёт ОПИФ «Альфа» от "},
      {"an unknown name", "a{NOPE}b{}c", "", "abc"},
      {"names are exact", "{fund}{Fund}.", "", "."},
      {"the clock", "{DATE} {DATETIME}", "", "06.03.2020 06.03.2020 09:15:00"},
      {"no parameters", "Просто текст", "", "Просто текст"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetConstant("CoverTextTemplate", QString::fromUtf8(c.ConstantTemplate));
    Set(FFund, "CoverTextTemplate", QString::fromUtf8(c.FundTemplate));
    EXPECT_EQ(BuildCoverText(FDomain.get(), report), QString::fromUtf8(c.Expected));
  }
}

TEST_F(DeskTexts, TheFundParameterFallsBackToTheFundsName) {
  TEntity* report = AddReport(WriteReport("r.xtdd", "N-7", "2020-03-05", "04.03.2020"), FFund);
  SetConstant("CoverTextTemplate", "[{FUND}] [{FILE_DATE}]");
  Set(FFund, "CoverTextTemplate", "");
  Set(FFund, "FullName", "   ");
  EXPECT_EQ(BuildCoverText(FDomain.get(), report), "[Альфа] [05.03.2020]");
  // Without a fund: the settings' template, and no fund to name.
  TEntity* orphan = AddReport(WriteReport("o.xtdd", "N-8", "", "04.03.2020"), nullptr);
  EXPECT_EQ(BuildCoverText(FDomain.get(), orphan), "[] []");
  // Only reports have a file date and a fund.
  EXPECT_EQ(Script()->GetParamValue(FFund, "FUND"), "");
  EXPECT_EQ(Script()->GetParamValue(FFund, "REPORTER"), "УК «Ромашка»");
}

// Choosing the file reads it; the fund brings its manager and the cover text.
TEST_F(DeskTexts, AReportTakesWhatItsFileAndFundSay) {
  TEntity* manager = AddEmployee("manager", "pw");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldEntity(FFund, "Manager", manager); }));
  TEntity* report = AddReport(WriteReport("r.xtdd", "200312/143005", "2020-03-05", "04.03.20", "0042-1"), FFund);
  EXPECT_EQ(Text(report, "OutgoingNumber"), "200312/143005");
  EXPECT_EQ(Text(report, "FundID"), "0042-1");
  EXPECT_EQ(VarAsDateTime(report->GetFieldValue("ReportDate")).Value, EncodeDate(2020, 3, 4).Value);
  EXPECT_EQ(VarAsDateTime(report->GetFieldValue("FileDate")).Value, EncodeDate(2020, 3, 5).Value);
  EXPECT_EQ(VarAsDateTime(report->GetFieldValue("OutgoingDate")).Value, At(2020, 3, 5, 10).Value);
  EXPECT_EQ(report->GetFieldEntity("Manager"), manager);
  EXPECT_EQ(Text(report, "CoverText"), "УК «Ромашка» направляет отчёт по форме 0420872 за 05.03.2020 ОПИФ «Альфа»");
  EXPECT_EQ(GetReportState(report), 1);

  // A fund without manager leaves the report to whoever set the fund.
  TUserSession* admin = LoginAs("admin", "vyrt");
  TEntity* other = AddFund("Бета");
  TEntity* second = AddReport(WriteReport("s.xtdd", "N-2", "2020-03-05", "04.03.2020"), other, admin);
  EXPECT_EQ(second->GetFieldEntity("Manager"), admin->CurrentUser());
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldEntity(second, "Fund", NullEntity()); }, admin));
  EXPECT_EQ(Text(second, "CoverText"), "");
}

// A file that cannot be read empties what was read before; a file without
// its file date still reads.
TEST_F(DeskTexts, AFileThatCannotBeReadEmptiesTheReportsFileFields) {
  TEntity* report = AddReport(WriteReport("r.xtdd", "N-7", "2020-03-05", "04.03.2020"), FFund);
  Set(report, "ReportFile", "/tmp/r.zip.enc");
  ASSERT_EQ(Text(report, "OutgoingNumber"), "N-7");
  const QString noNumber = WriteReport("n.xtdd", "", "2020-03-05", "04.03.2020");
  Set(report, "SourceFile", noNumber);
  EXPECT_EQ(Text(report, "OutgoingNumber"), "");
  EXPECT_EQ(Text(report, "FundID"), "");
  EXPECT_EQ(Text(report, "ReportFile"), "");
  for (const char* field : {"ReportDate", "FileDate", "OutgoingDate"})
    EXPECT_EQ(VarAsDateTime(report->GetFieldValue(QLatin1String(field))).Value, 0) << field;
  EXPECT_EQ(Text(report, "SourceFile"), noNumber);

  Set(report, "SourceFile", WriteReport("f.xtdd", "N-9", "", "04.03.2020"));
  EXPECT_EQ(Text(report, "OutgoingNumber"), "N-9");
  EXPECT_EQ(VarAsDateTime(report->GetFieldValue("FileDate")).Value, 0);
  EXPECT_EQ(VarAsDateTime(report->GetFieldValue("ReportDate")).Value, EncodeDate(2020, 3, 4).Value);
  // The cover text does not say "30.12.1899" for the missing date.
  EXPECT_EQ(Text(report, "CoverText"), "УК «Ромашка» направляет отчёт по форме 0420872 за  ОПИФ «Альфа»");
}

// A change received from another workstation carries what its sender read
// from the file; this workstation may not see that file at all.
TEST_F(DeskTexts, AReceivedFileChangeIsNotReadAgain) {
  TEntity* report = AddReport(WriteReport("r.xtdd", "N-7", "2020-03-05", "04.03.2020"), FFund);
  report->_SetFieldValue(nullptr, "SourceFile", "//other-workstation/share/r.xtdd");
  EXPECT_EQ(Text(report, "OutgoingNumber"), "N-7");
  EXPECT_EQ(VarAsDateTime(report->GetFieldValue("ReportDate")).Value, EncodeDate(2020, 3, 4).Value);
}

TEST_F(DeskTexts, DisplayAndFullTexts) {
  TEntity* report = AddReport(WriteReport("r.xtdd", "N-7", "2020-03-05", "04.03.2020"), FFund);
  EXPECT_EQ(report->DisplayName(), "N-7 от 05.03.2020");
  EXPECT_EQ(FFund->DisplayName(), "Альфа");
  EXPECT_EQ(Coll("BankStatuses")->EntityByID(5)->DisplayName(), "Принято в обработку");
  EXPECT_EQ(AddEmployee("clerk", "pw")->DisplayName(), "clerk");
  // The manager is the domain's own session's user: none.
  EXPECT_EQ(Script()->FullText(report), "Новое|Альфа|04.03.2020|N-7");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldEntity(report, "Status", Coll("BankStatuses")->EntityByID(6));
    AHolder->SetFieldValue(report, "IncomingNumber", "  ВХ-1 ");
    AHolder->SetFieldState(report, "State", 9);
  }));
  EXPECT_EQ(Script()->FullText(report), "Принято банком|Зарегистрировано|Альфа|04.03.2020|N-7|ВХ-1");
  EXPECT_EQ(Script()->FullText(FFund), "Альфа");

  TEntity* unread = AddReport(FilesDir() + "/missing.xtdd", FFund);
  EXPECT_EQ(unread->DisplayName(), "");
}
