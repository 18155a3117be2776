// The emulated bank: a prepared report taken through the four sending
// steps, resumed where it stopped, and two status requests that bring the
// bank's statuses, receipts and the report's final state.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <atomic>

#include "CorvalisDesk.h"
#include "application/uBankServiceDemo.h"
#include "src/Common/uDomainTask.h"
#include "src/Common/uMainThread.h"
#include "src/Common/uTask.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uException.h"

namespace {

// An upper bound on waits: a promise that settles earlier ends the wait at once.
constexpr std::chrono::milliseconds cLongEnough{20000};

class BankService : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    // The task engine starts before the domain and stops after it in TearDown, so domain tasks
    // never outlive the engine.
    StartTaskEngine();
    Start();
    // The admin account comes from the records a new domain starts with.
    FSession = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FSession);
    // ResolveExtension gives the extension by name, and the dynamic_cast checks it is the emulated
    // bank. Otherwise the ASSERT stops the set-up.
    FBank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension("BankService"));
    ASSERT_TRUE(FBank);
    // Zero pauses make the emulated bank answer at once. Tests that need a request to wait set a
    // longer first pause.
    FBank->SetPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    FFund = AddFund("Альфа");
  }
  void TearDown() override {
    Stop();
    StopTaskEngine();
    TCorvalisDeskTest::TearDown();
  }
  // A report in AState whose encrypted package is APackage (written when
  // AWritePackage).
  TEntity* Report(int AState, bool AWritePackage = true) {
    // The counter keeps files and numbers distinct: the first call writes r1.xtdd with N-1, the
    // second r2.xtdd with N-2.
    ++FCount;
    const QString source = WriteReport(QStringLiteral("r%1.xtdd").arg(FCount), QStringLiteral("N-%1").arg(FCount),
                                       "2020-03-05", "04.03.2020");
    TEntity* report = AddReport(source, FFund);
    // chopped(5) drops ".xtdd", so r1.xtdd gives r1.zip.enc in the same folder.
    const QString package = source.chopped(5) + ".zip.enc";
    if (AWritePackage) WriteFile(package);
    // State and ReportFile are set in a second modification, after AddReport has made the record.
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", AState);
      AHolder->SetFieldValue(report, "ReportFile", package);
    }));
    return report;
  }
  // Only the file's existence matters to the bank, not its bytes.
  static void WriteFile(const QString& APath) {
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("package");
  }
  // One status request in a domain task, waited for.
  std::unique_ptr<TPromise> CheckStatus(TEntity* AReport) {
    // The status request runs as a domain task. A timed-out Await is recorded, but the promise is
    // still returned so callers can read its reason and message.
    auto promise = RunAwaitedDomainTask(
        FDomain.get(), [this, AReport](TDomainTask* ATask) { FBank->CheckReportStatus(ATask, FSession, AReport); });
    EXPECT_TRUE(promise->Await(cLongEnough));
    return promise;
  }
  static QString Text(TEntity* AEntity, const char* AField) {
    return VarToStr(AEntity->GetFieldValue(QLatin1String(AField)));
  }
  static double Time(TEntity* AEntity, const char* AField) {
    return VarAsDateTime(AEntity->GetFieldValue(QLatin1String(AField))).Value;
  }
  static int StatusOf(TEntity* AEntity) {
    TEntity* status = AEntity->GetFieldEntity("Status");
    // A null status gives 0, any other its record ID; the tests compare these IDs with the known
    // status records.
    return status->IsNull() ? 0 : status->ID();
  }
  TEntity* Visual() const { return Coll("VisualState")->First(); }
  QStringList ReceiptFolders() const {
    // Hidden folders are listed too, so a name starting with a dot would still show. Sorting by
    // name makes the comparison independent of creation order.
    return QDir(FilesDir() + "/Квитанции").entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  QString DomainLog() const {
    // The log is read from LocalAppDataDir, not the temp folder; a missing file gives an empty
    // string.
    QFile file(LocalAppDataDir + "/Tervana/corvalisdemo/domain_log.txt");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  TUserSession* FSession = nullptr;
  TBankServiceDemo* FBank = nullptr;
  TEntity* FFund = nullptr;
  int FCount = 0;
};

// Identifiers are 32 lowercase hex digits.
const QRegularExpression cIdentifier(QStringLiteral("^[0-9a-f]{32}$"));

}  // namespace

TEST_F(BankService, APreparedReportGoesThroughEveryStep) {
  TEntity* report = Report(2);
  SetNow(At(2020, 3, 6, 11, 20));
  // State 2 is prepared; one call takes the report through every step to state 7.
  FBank->SendPreparedReport(FSession, report);
  EXPECT_EQ(GetReportState(report), 7);
  EXPECT_TRUE(cIdentifier.match(Text(report, "MessageId")).hasMatch()) << Text(report, "MessageId");
  EXPECT_TRUE(cIdentifier.match(Text(report, "FileId")).hasMatch());
  EXPECT_NE(Text(report, "MessageId"), Text(report, "FileId"));
  EXPECT_EQ(report->GetFieldEntity("Sender"), FSession->CurrentUser());
  EXPECT_EQ(StatusOf(report), 1);  // "Draft"
  EXPECT_EQ(Time(report, "SendDate"), At(2020, 3, 6, 11, 20).Value);
  EXPECT_EQ(Time(report, "LastRequestTime"), At(2020, 3, 6, 11, 20).Value);
  // The progress display is cleared.
  EXPECT_EQ(Text(Visual(), "Text"), "");
  EXPECT_EQ(VarAsInteger(Visual()->GetFieldValue("Spinner")), 0);
  // Each step is its own stored change.
  const int id = report->ID();
  // A fresh start reads the report back by ID, proving state 7 was stored, not only held in
  // memory.
  Start();
  EXPECT_EQ(GetReportState(Coll("BankReports")->EntityByID(id)), 7);
}

// The package is missing: the report stops after the upload session, the
// call raises, and once the file is there the next call resumes at the upload.
TEST_F(BankService, AMissingPackageStopsTheReportUntilItIsThere) {
  TEntity* report = Report(2, false);
  const QString package = Text(report, "ReportFile");
  try {
    FBank->SendPreparedReport(FSession, report);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Файла с именем [" + package + "] не существует");
  }
  // The report stops at state 4, and the MessageId it got there is kept, so the resumed call
  // reuses it rather than starting a new message.
  EXPECT_EQ(GetReportState(report), 4);
  EXPECT_EQ(Text(Visual(), "Text"), "");
  EXPECT_TRUE(DomainLog().contains("ERROR: Файла с именем [" + package + "] не существует")) << DomainLog();
  const QString messageID = Text(report, "MessageId");

  WriteFile(package);
  FBank->SendPreparedReport(FSession, report);
  EXPECT_EQ(GetReportState(report), 7);
  EXPECT_EQ(Text(report, "MessageId"), messageID);
}

TEST_F(BankService, ReportsInOtherStatesAreLeftAlone) {
  // These states are neither sent nor given a MessageId.
  for (const int state : {0, 6, 7, 9, 11}) {
    SCOPED_TRACE(state);
    TEntity* report = Report(state);
    FBank->SendPreparedReport(FSession, report);
    EXPECT_EQ(GetReportState(report), state);
    EXPECT_EQ(Text(report, "MessageId"), "");
  }
  // States 1, 8 and 10 start from the beginning, 3 and 5 where they stand.
  for (const int state : {1, 8, 10}) {
    SCOPED_TRACE(state);
    TEntity* report = Report(state);
    FBank->SendPreparedReport(FSession, report);
    EXPECT_EQ(GetReportState(report), 7);
  }
  // State 3 without a MessageId cannot resume, so the call raises and the state stays 3.
  TEntity* withoutIdentifier = Report(3);
  EXPECT_THROW(FBank->SendPreparedReport(FSession, withoutIdentifier), Exception);
  EXPECT_EQ(GetReportState(withoutIdentifier), 3);
}

// The first request after sending answers "Processing" with two receipts,
// the second "Registered" with the third and the final state.
TEST_F(BankService, TwoStatusRequestsBringTheReportToItsFinalState) {
  TEntity* report = Report(2);
  FBank->SendPreparedReport(FSession, report);
  ASSERT_EQ(GetReportState(report), 7);

  SetNow(At(2020, 3, 6, 14, 5));
  auto first = CheckStatus(report);
  EXPECT_EQ(first->CompletionReason(), crDone) << first->Message().toStdString();
  EXPECT_EQ(StatusOf(report), 5);
  EXPECT_EQ(GetReportState(report), 7);
  EXPECT_EQ(Text(report, "IncomingNumber"), "XXXXXX/XX-XX-XX");
  EXPECT_EQ(Time(report, "StatusDate"), At(2020, 3, 6, 14, 5).Value);
  EXPECT_EQ(Time(report, "LoadDate"), At(2020, 3, 6, 14, 5).Value);
  std::vector<TEntity*> receipts = report->GetFieldList("Receipts");
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(Text(receipts[0], "ReceiptId"), "1");
  EXPECT_EQ(StatusOf(receipts[0]), 3);  // "Delivered"
  EXPECT_EQ(Text(receipts[1], "ReceiptId"), "2");
  EXPECT_EQ(StatusOf(receipts[1]), 5);
  EXPECT_EQ(Text(receipts[1], "Message"), "Эмуляция квитанции от ЦБ РФ");
  // Folder names are the status name plus the clock as dd-MM-yyyy_hh-mm-ss, so 2020-03-06 14:05
  // gives "06-03-2020_14-05-00".
  EXPECT_EQ(ReceiptFolders(),
            QStringList({"Загружено 06-03-2020_14-05-00", "Принято в обработку 06-03-2020_14-05-00"}));
  EXPECT_EQ(Text(Visual(), "Text"), "");

  SetNow(At(2020, 3, 7, 9, 0));
  auto second = CheckStatus(report);
  EXPECT_EQ(second->CompletionReason(), crDone) << second->Message().toStdString();
  EXPECT_EQ(StatusOf(report), 6);
  EXPECT_EQ(GetReportState(report), 9);
  // Both dates come from the clock at the second request, 2020-03-07 09:00.
  EXPECT_EQ(Time(report, "IncomingDate"), Time(report, "StatusDate"));
  EXPECT_EQ(Time(report, "IncomingDate"), At(2020, 3, 7, 9).Value);
  // The load date and the receipts already there stay.
  EXPECT_EQ(Time(report, "LoadDate"), At(2020, 3, 6, 14, 5).Value);
  receipts = report->GetFieldList("Receipts");
  ASSERT_EQ(receipts.size(), 3u);
  EXPECT_EQ(Time(receipts[0], "ReceiveDate"), At(2020, 3, 6, 14, 5).Value);
  EXPECT_EQ(Text(receipts[2], "ReceiptId"), "3");
  EXPECT_EQ(StatusOf(receipts[2]), 6);
  EXPECT_EQ(ReceiptFolders().size(), 3);
  EXPECT_TRUE(ReceiptFolders().contains("Зарегистрировано 07-03-2020_09-00-00"));

  // Stored with their report.
  const int id = report->ID();
  // Restarting proves the three receipts were stored with the report.
  Start();
  EXPECT_EQ(Coll("BankReports")->EntityByID(id)->GetFieldList("Receipts").size(), 3u);
}

TEST_F(BankService, AReportWithoutMessageIdChangesNothing) {
  // State 7 was set directly, not by sending, so the report has no MessageId. The task ends in
  // crError, and nothing is written.
  TEntity* report = Report(7);
  auto promise = CheckStatus(report);
  EXPECT_EQ(promise->CompletionReason(), crError);
  EXPECT_EQ(promise->Message(), "Попытка получить статусы у сообщения без идентификатора");
  EXPECT_EQ(StatusOf(report), 0);
  EXPECT_EQ(Text(report, "IncomingNumber"), "");
  EXPECT_TRUE(report->GetFieldList("Receipts").empty());
  EXPECT_EQ(Text(Visual(), "Text"), "");
}

// A status name is a record's text: it names a folder and nothing else.
TEST_F(BankService, AStatusNameCannotLeadTheReceiptsElsewhere) {
  TEntity* report = Report(2);
  FBank->SendPreparedReport(FSession, report);
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(Coll("BankStatuses")->EntityByID(3), "Name", "../../escaped");
    AHolder->SetFieldValue(Coll("BankStatuses")->EntityByID(5), "Name", "..");
  }));
  SetNow(At(2020, 3, 6, 14, 5));
  CheckStatus(report);
  // Slashes in a name become underscores, and the timestamp suffix keeps ".." from naming a parent
  // folder. Both folders stay under Квитанции.
  EXPECT_EQ(ReceiptFolders(), QStringList({".. 06-03-2020_14-05-00", ".._.._escaped 06-03-2020_14-05-00"}));
  // FilesDir is two levels below the temp path, so this is where "../../escaped" would have
  // landed.
  EXPECT_FALSE(QDir(FTemp.Path() + "/escaped 06-03-2020_14-05-00").exists());
}

// The report goes while the request waits for the bank: the answer finds
// nothing to write to.
TEST_F(BankService, AReportDeletedWhileTheRequestWaits) {
  TEntity* report = Report(2);
  FBank->SendPreparedReport(FSession, report);
  // A two-second first pause keeps the request waiting long enough to delete the report. WaitUntil
  // polls every millisecond for the progress text that shows the request went out.
  FBank->SetPauses(std::chrono::milliseconds(2000), std::chrono::milliseconds(0));
  auto promise = RunAwaitedDomainTask(
      FDomain.get(), [this, report](TDomainTask* ATask) { FBank->CheckReportStatus(ATask, FSession, report); });
  ASSERT_TRUE(MainThread().WaitUntil([&] { return Text(Visual(), "Text") == "Отправляю запрос к REST API Банка"; },
                                     std::chrono::milliseconds(1), cLongEnough));
  const int id = report->ID();
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { Coll("BankReports")->MarkEntityAsDeleted(AHolder, report); }));
  // Once deleted, the report is no longer found by ID.
  ASSERT_EQ(Coll("BankReports")->EntityByID(id), nullptr);
  ASSERT_TRUE(promise->Await(cLongEnough));
  // The task still completes with crDone, but it writes no receipts and clears the progress text.
  EXPECT_EQ(promise->CompletionReason(), crDone) << promise->Message().toStdString();
  EXPECT_TRUE(ReceiptFolders().isEmpty());
  EXPECT_EQ(Text(Visual(), "Text"), "");
}

// The user logs out while the request waits: the answer is not stored
// through his freed session, and the progress display is still cleared.
TEST_F(BankService, TheUserLogsOutWhileTheRequestWaits) {
  TEntity* report = Report(2);
  FBank->SendPreparedReport(FSession, report);
  const int status = StatusOf(report);
  FBank->SetPauses(std::chrono::milliseconds(1000), std::chrono::milliseconds(0));
  // The session pointer is copied into the lambda, so the task keeps using it after FSession is
  // reset.
  TUserSession* session = FSession;
  auto promise = RunAwaitedDomainTask(
      FDomain.get(), [this, session, report](TDomainTask* ATask) { FBank->CheckReportStatus(ATask, session, report); });
  ASSERT_TRUE(MainThread().WaitUntil([&] { return Text(Visual(), "Text") == "Отправляю запрос к REST API Банка"; },
                                     std::chrono::milliseconds(1), cLongEnough));
  FDomain->Logout(FSession);
  // FSession is reset because the session no longer exists after Logout.
  FSession = nullptr;
  ASSERT_TRUE(promise->Await(cLongEnough));
  EXPECT_EQ(promise->CompletionReason(), crError);
  EXPECT_EQ(promise->Message(), "The session is gone");
  // The status stays the one sending set, and no receipts are added.
  EXPECT_EQ(StatusOf(report), status);
  EXPECT_TRUE(report->GetFieldList("Receipts").empty());
  EXPECT_EQ(Text(Visual(), "Text"), "");
}

// The domain stops while the request waits: the wait ends, and the task
// gives back what it held without touching the freed domain.
TEST_F(BankService, TheDomainStopsWhileTheRequestWaits) {
  TEntity* report = Report(2);
  FBank->SendPreparedReport(FSession, report);
  // A ten-minute pause is far beyond cLongEnough, so only stopping the domain can end the wait in
  // time.
  FBank->SetPauses(std::chrono::milliseconds(600000), std::chrono::milliseconds(0));
  auto promise = RunAwaitedDomainTask(
      FDomain.get(), [this, report](TDomainTask* ATask) { FBank->CheckReportStatus(ATask, FSession, report); });
  ASSERT_TRUE(MainThread().WaitUntil([&] { return Text(Visual(), "Text") == "Отправляю запрос к REST API Банка"; },
                                     std::chrono::milliseconds(1), cLongEnough));
  // Stop frees the domain while the task waits. TearDown's own Stop then finds no domain and does
  // nothing.
  Stop();
  ASSERT_TRUE(promise->Await(cLongEnough));
  // Only crDone is ruled out; which other reason the task ends with is left open.
  EXPECT_NE(promise->CompletionReason(), crDone);
}
