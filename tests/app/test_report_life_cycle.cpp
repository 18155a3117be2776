// A report file's way through the desk: the journal record and its first
// state, the fund its folder belongs to, the refusals of a second record or
// of a file outside every fund.
#include <QDir>
#include <QFile>

#include "CorvalisDesk.h"
#include "application/uReportLifeCycle.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uException.h"
#include "support/UIFakes.h"

namespace {

class ReportLifeCycle : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    SetNow(At(2020, 3, 5));  // a Thursday
    Start();
    FSession = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FSession);
  }
  // Parameters go before their domain.
  void TearDown() override {
    FParams.clear();
    TCorvalisDeskTest::TearDown();
  }

  void SetConstant(const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), AName, AValue); }));
  }
  void Set(TEntity* AEntity, const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(AEntity, AName, AValue); }));
  }
  TEntity* Fund(const QString& AName, const QString& ARoot, bool ADisabled = false) {
    TEntity* fund = AddFund(AName);
    Set(fund, "RootFolder", ARoot);
    Set(fund, "Disabled", ADisabled);
    return fund;
  }
  QString Write(const QString& AName, const QString& AFundID, const QString& AReportDate = "05.03.2020") {
    return WriteReport(AName, "200305/100000", "2020-03-05", AReportDate, AFundID);
  }
  int ReportCount() const {
    int count = 0;
    for (int i = 0; i < Coll("BankReports")->Count(); ++i)
      count += Coll("BankReports")->GetEntity(i)->Deleted() ? 0 : 1;
    return count;
  }
  // Runs an action of the configuration with its parameters, as its button does.
  bool RunWithParams(TFakeInteractor& AUI, const QString& AName, const QList<QPair<QString, Variant>>& AParams) {
    TSysAction* action = Configuration()->ActionByName(AName);
    EXPECT_TRUE(action) << AName;
    auto params = std::make_unique<TEntity>(FDomain.get(), action);
    params->SubscribeFields();
    params->ProcessFields();
    for (const auto& [name, value] : AParams) params->FieldInternalSetValue(name, value);
    TFakeView* view = AUI.Root()->Add(AName, dkAction, action, params.get());
    const bool done = Script()->InternalExecuteAction(view, AName, nullptr, params.get(), nullptr);
    FParams.push_back(std::move(params));
    return done;
  }
  static QString Failure(const std::function<void()>& AAction) {
    try {
      AAction();
    } catch (const Exception& e) {
      return e.Message();
    }
    return QStringLiteral("<no exception>");
  }

  TUserSession* FSession = nullptr;
  std::vector<std::unique_ptr<TEntity>> FParams;
};

}  // namespace

// 11 needs both numbers and a difference beyond the letters' case; 10 a
// report date before the valid period; 11 wins over 10.
TEST_F(ReportLifeCycle, TheFirstStateOfANewReport) {
  struct TCase {
    const char* FileFund;
    const char* RegID;
    const char* ReportDate;
    int ValidPeriod;
    int State;
  };
  const TCase cases[] = {
      {"0001-00000001", "0001-00000001", "05.03.2020", 3, 1},
      {"ab-0001", "AB-0001", "05.03.2020", 3, 1},
      {"0001-00000001", "0002-00000002", "05.03.2020", 3, 11},
      {"", "0002-00000002", "05.03.2020", 3, 1},
      {"0001-00000001", "", "05.03.2020", 3, 1},
      {"0001-00000001", "  ", "05.03.2020", 3, 1},
      {"0001-00000001", "0001-00000001", "04.03.2020", 0, 10},
      {"", "", "04.03.2020", 0, 10},
      {"0001-00000001", "0001-00000001", "02.03.2020", 3, 1},
      {"0001-00000001", "0001-00000001", "28.02.2020", 3, 10},
      {"0001-00000001", "0002-00000002", "04.03.2020", 0, 11},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("file %1, fund %2, date %3, period %4")
                     .arg(c.FileFund, c.RegID, c.ReportDate)
                     .arg(c.ValidPeriod)
                     .toStdString());
    SetConstant("ValidPeriod", c.ValidPeriod);
    TEntity* fund = AddFund(QStringLiteral("Фонд %1").arg(++n), QString::fromLatin1(c.RegID));
    const QString path = Write(QStringLiteral("r%1.xtdd").arg(n), QString::fromLatin1(c.FileFund), c.ReportDate);
    TEntity* report = CreateNewReport(FSession, fund, path);
    ASSERT_TRUE(report);
    EXPECT_EQ(GetReportState(report), c.State);
    EXPECT_EQ(report->GetFieldEntity("Fund"), fund);
    EXPECT_EQ(VarToStr(report->GetFieldValue("SourceFile")), path);
    EXPECT_GT(report->ID(), 0);  // stored
  }
}

// A run that stopped after the record was stored and comes again with the
// same file gets that record, not a second one.
TEST_F(ReportLifeCycle, OneRecordPerFile) {
  TEntity* fund = AddFund("Альфа");
  const QString path = Write("r.xtdd", "0001-00000001");
  TEntity* first = CreateNewReport(FSession, fund, path);
  ASSERT_TRUE(first);
  const int id = first->ID();
  const int fundID = fund->ID();
  Start();
  FSession = LoginAs("admin", "vyrt");
  TEntity* again = CreateNewReport(FSession, Coll("MutualFunds")->EntityByID(fundID), path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ID(), id);
  EXPECT_EQ(ReportCount(), 1);
}

// Folders compare without regard to case and as whole folders; a disabled
// fund still owns its folder; a fund without a folder owns nothing.
TEST_F(ReportLifeCycle, TheFundOfAPath) {
  Fund("Без папки", "");
  Fund("А", "/data/funds/a");
  Fund("АБ", "/data/funds/ab/", true);
  Fund("Вложенный", "/data/funds/a/inner");
  const struct {
    const char* Path;
    const char* Fund;
  } cases[] = {
      {"/data/funds/a/r.xtdd", "А"},
      {"/DATA/Funds/A/sub/r.xtdd", "А"},
      {"/data/funds/a/inner/r.xtdd", "А"},  // the first in order
      {"/data/funds/ab/r.xtdd", "АБ"},
      {"/data/funds/abc/r.xtdd", ""},
      {"/data/funds/a", ""},
      {"/data/other/r.xtdd", ""},
      {"r.xtdd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TEntity* fund = FindFundByPath(FDomain.get(), QString::fromUtf8(c.Path));
    EXPECT_EQ(fund ? VarToStr(fund->GetFieldValue("Name")) : QString(), QString::fromUtf8(c.Fund));
  }
}

// "CreateReport" takes a file of a fund's folder into the journal and
// refuses a file already there (naming its record) and a file outside every
// fund's folder.
TEST_F(ReportLifeCycle, TheCreateReportAction) {
  TEntity* disabled = Fund("Ликвидированный", FilesDir(), true);
  TFakeInteractor ui(FSession);
  const QString path = Write("r.xtdd", "0001-00000001");
  EXPECT_TRUE(RunWithParams(ui, "CreateReport", {{"ReportFile", path}}));
  ASSERT_EQ(ReportCount(), 1);
  TEntity* report = Coll("BankReports")->FindOne(FSession, "SourceFile=:P", {path});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->GetFieldEntity("Fund"), disabled);

  EXPECT_EQ(Failure([&] {
              RunWithParams(ui, "CreateReport", {{"ReportFile", path}});
            }),
            QStringLiteral("Файл [%1] уже есть в системе, идентификатор %2").arg(path).arg(report->ID()));
  const QString outside = FTemp.Path() + "/elsewhere/r%d.xtdd";
  EXPECT_EQ(Failure([&] {
              RunWithParams(ui, "CreateReport", {{"ReportFile", outside}});
            }),
            QStringLiteral("Путь к файлу [%1] не привязан ни к одному ПИФу").arg(outside));
  EXPECT_EQ(ReportCount(), 1);
  EXPECT_TRUE(ui.Calls.isEmpty()) << ui.Calls.join(" | ").toStdString();
}
