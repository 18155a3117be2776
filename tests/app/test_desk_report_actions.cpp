// The desk's own actions as their buttons run them: the check of the day's
// loading with its question and clipboard, the T-3 check, the state switch,
// opening a report, a status request, and what an action on a report does
// without one.
#include <QFile>

#include "CorvalisDesk.h"
#include "application/uBankServiceDemo.h"
#include "src/Common/uDomainTask.h"
#include "src/Common/uMainThread.h"
#include "src/Common/uTask.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "support/UIFakes.h"

namespace {

class DeskReportActions : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    StartTaskEngine();
    Start();
    FSession = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FSession);
    FUI = std::make_unique<TFakeInteractor>(FSession);
  }
  void TearDown() override {
    FUI.reset();
    FParams.clear();
    Stop();
    StopTaskEngine();
    TCorvalisDeskTest::TearDown();
  }

  // An action of the configuration run with its parameters.
  bool RunWithParams(const QString& AName, const QList<QPair<QString, Variant>>& AParams) {
    TSysAction* action = Configuration()->ActionByName(AName);
    EXPECT_TRUE(action) << AName;
    auto params = std::make_unique<TEntity>(FDomain.get(), action);
    params->SubscribeFields();
    params->ProcessFields();
    for (const auto& [name, value] : AParams) params->FieldInternalSetValue(name, value);
    TFakeView* view = FUI->Root()->Add(AName, dkAction, action, params.get());
    const bool done = Script()->InternalExecuteAction(view, AName, nullptr, params.get(), nullptr);
    FParams.push_back(std::move(params));
    return done;
  }
  // A report action run on AContext.
  bool RunOn(TObject* AContext, const QString& AName) {
    TDefinition* reports = Configuration()->DefinitionByName("BankReports");
    TFakeView* view = FUI->Root()->Add(AName, dkAction, reports->ActionByName(AName));
    return Script()->InternalExecuteAction(view, AName, AContext, nullptr, nullptr);
  }
  TEntity* ReportIn(int AState) {
    TEntity* report = AddReport(FilesDir() + QStringLiteral("/r%1.xtdd").arg(++FCount), nullptr);
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldState(report, "State", AState); }));
    return report;
  }
  TEntity* Visual() const { return Coll("VisualState")->First(); }

  TUserSession* FSession = nullptr;
  std::unique_ptr<TFakeInteractor> FUI;
  std::vector<std::unique_ptr<TEntity>> FParams;
  int FCount = 0;
};

QString Names(int AFrom, int ATo) {
  QString text;
  for (int i = AFrom; i <= ATo; ++i) text += QStringLiteral("Фонд %1\n").arg(i, 2, 10, QLatin1Char('0'));
  return text;
}

}  // namespace

// Up to 14 funds without a report are listed whole; beyond that ten and the
// rest counted, the word chosen by the last digit of the whole count. On
// "yes" every name goes to the clipboard.
TEST_F(DeskReportActions, CheckSendingStatusListsTheFundsWithoutAReport) {
  const QString intro =
      "ask Необработанные фонды: По одному или нескольким фондам не обнаружено подготовленных к отправке "
      "сообшений:\n\n";
  const QString outro = "\nСкопировать их в буфер обмена?";
  EXPECT_TRUE(RunWithParams("CheckSendingStatus", {{"Date", At(2020, 3, 5)}}));
  EXPECT_TRUE(FUI->Calls.isEmpty()) << FUI->Calls.join(" | ").toStdString();

  const struct {
    int Count;
    QString List;
  } cases[] = {
      {1, Names(1, 1)},
      {14, Names(1, 14)},
      {15, Names(1, 10) + "... и ещё 5 фондов\n"},
      {21, Names(1, 10) + "... и ещё 11 фонд\n"},
      {22, Names(1, 10) + "... и ещё 12 фонда\n"},
      {24, Names(1, 10) + "... и ещё 14 фонда\n"},
      {30, Names(1, 10) + "... и ещё 20 фондов\n"},
  };
  int funds = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    while (funds < c.Count) {
      ++funds;
      AddFund(QStringLiteral("Фонд %1").arg(funds, 2, 10, QLatin1Char('0')));
    }
    FUI->Calls.clear();
    FUI->Answer = drYes;
    EXPECT_TRUE(RunWithParams("CheckSendingStatus", {{"Date", At(2020, 3, 5)}}));
    EXPECT_EQ(FUI->Calls, QStringList({intro + c.List + outro, "clipboard " + Names(1, c.Count)}));
  }
  // A fund with a report of that day is not missing; "no" copies nothing.
  AddReport(FilesDir() + "/a.xtdd", Coll("MutualFunds")->FindOne(FSession, "Name=:N", {"Фонд 01"}));
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(Coll("BankReports")->First(), "ReportDate", At(2020, 3, 5, 0));
  }));
  FUI->Calls.clear();
  FUI->Answer = drNo;
  EXPECT_TRUE(RunWithParams("CheckSendingStatus", {{"Date", At(2020, 3, 5)}}));
  EXPECT_EQ(FUI->Calls, QStringList({intro + Names(2, 11) + "... и ещё 19 фондов\n" + outro}));
  EXPECT_EQ(static_cast<TFakePresenter*>(FUI->Presenter())->ClipboardText(), Names(1, 30));
}

// Three business days back over the work calendar: 9 March 2020 was a day off.
TEST_F(DeskReportActions, TheT3Check) {
  EXPECT_TRUE(RunWithParams("Test", {{"Date", At(2020, 3, 10)}}));
  EXPECT_EQ(FUI->Calls, QStringList({"message Последняя валидная дата отправки: 04.03.2020"}));
}

// A new report and a prepared one swap; the status panel's sample state
// goes round 1, 2, 3; any other report is left as it is.
TEST_F(DeskReportActions, ChangeStateSwapsNewAndPrepared) {
  TEntity* report = ReportIn(rssNew);
  const int steps[][2] = {{rssPrepared, gsFirst}, {rssNew, gsSecond}, {rssPrepared, gsThird}, {rssNew, gsFirst}};
  for (const auto& step : steps) {
    EXPECT_TRUE(RunOn(report, "ChangeState"));
    EXPECT_EQ(GetReportState(report), step[0]);
    EXPECT_EQ(VarAsInteger(Visual()->GetFieldValue("State")), step[1]);
  }
  const int id = report->ID();
  Start();
  EXPECT_EQ(GetReportState(Coll("BankReports")->EntityByID(id)), rssNew);  // stored
  FSession = LoginAs("admin", "vyrt");
  FUI = std::make_unique<TFakeInteractor>(FSession);
  TEntity* sent = ReportIn(rssProcessing);
  EXPECT_FALSE(RunOn(sent, "ChangeState"));
  EXPECT_EQ(GetReportState(sent), rssProcessing);
}

// An action on a report does nothing without one: no context, or a record
// of another kind.
TEST_F(DeskReportActions, ReportActionsNeedAReport) {
  TEntity* fund = AddFund("Альфа");
  for (const char* action :
       {"SignAndCrypt", "SendToBank", "SignCryptSend", "CheckStatus", "OpenReport", "ChangeState"}) {
    SCOPED_TRACE(action);
    EXPECT_FALSE(RunOn(nullptr, QLatin1String(action)));
    EXPECT_FALSE(RunOn(fund, QLatin1String(action)));
  }
  EXPECT_TRUE(FUI->Calls.isEmpty()) << FUI->Calls.join(" | ").toStdString();
}

// The desktop opens the report's own file with the program it has for it.
TEST_F(DeskReportActions, OpenReportOpensTheSourceFile) {
  TEntity* report = ReportIn(rssNew);
  EXPECT_TRUE(RunOn(report, "OpenReport"));
  EXPECT_EQ(FUI->Calls, QStringList({"open " + FilesDir() + "/r1.xtdd with []"}));
}

// The status request runs as a task; the bank's answer arrives in the report.
TEST_F(DeskReportActions, CheckStatusAsksTheBankInATask) {
  auto* bank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension("BankService"));
  ASSERT_TRUE(bank);
  bank->SetPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  TEntity* report = ReportIn(rssProcessing);
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(report, "MessageId", "m-1"); }));
  EXPECT_TRUE(RunOn(report, "CheckStatus"));
  const auto answered = [&] {
    TEntity* status = report->GetFieldEntity("Status");
    return !status->IsNull() && FDomain->Tasks()->RunningCount() == 0;
  };
  ASSERT_TRUE(MainThread().WaitUntil(answered, std::chrono::milliseconds(5), std::chrono::milliseconds(20000)));
  EXPECT_EQ(VarToStr(report->GetFieldEntity("Status")->GetFieldValue("Code")), "Processing");
}
