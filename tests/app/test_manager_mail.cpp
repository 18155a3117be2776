// The fund manager's mail: a report accepted by the emulated bank, or given
// up with an error, is mailed to the manager of its fund through a real SMTP
// server on loopback — only while the settings ask for it.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CorvalisDesk.h"
#include "application/uBankServiceDemo.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uFileRobot.h"
#include "application/uManagerMail.h"
#include "src/Common/uDomainTask.h"
#include "src/Common/uMainThread.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uLogger.h"
#include "src/Platform/uSettings.h"
#include "support/LoopbackServers.h"

namespace {

constexpr std::chrono::milliseconds cLongEnough{20000};

class ManagerMail : public TCorvalisDeskTest {
 protected:
  static void SetUpTestSuite() { FSmtp = new TTestSmtpServer(); }
  static void TearDownTestSuite() { delete FSmtp; }
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    ASSERT_TRUE(FSmtp->Started()) << FSmtp->Error();
    FSmtp->ClearReceived();
    StartTaskEngine();
    Start();
    FSession = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FSession);
    FBank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension("BankService"));
    ASSERT_TRUE(FBank);
    FBank->SetPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    FFund = AddFund("Альфа");
    TEntity* manager = AddEmployee("petrov", "pw");
    TEntity* service = Add("MailServices", {{"Name", "test"}, {"SmtpHost", "127.0.0.1"}, {"SmtpPort", FSmtp->Port()}});
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(manager, "Email", "petrov@example.test");
      AHolder->SetFieldEntity(FFund, "Manager", manager);
      TEntity* constants = Coll("SysConstants")->First();
      AHolder->SetFieldEntity(constants, "MailService", service);
      AHolder->SetFieldValue(constants, "MailLogin", "desk@example.test");
      AHolder->SetFieldValue(constants, "MailPassword", "secret");
    }));
    FDomain->Settings()->SetValue("Mail", "CAFile", FSmtp->CAFile());
  }
  void TearDown() override {
    Stop();
    StopTaskEngine();
    TCorvalisDeskTest::TearDown();
  }
  void SetNotify(bool AOn) {
    ASSERT_TRUE(Modify(
        [&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), "NotifyManagers", AOn); }));
  }
  // A report sent to the bank and asked for its status twice: accepted.
  TEntity* AcceptedReport() {
    const QString source = WriteReport("r1.xtdd", "N-17", "2020-03-05", "04.03.2020");
    TEntity* report = AddReport(source, FFund);
    const QString package = source.chopped(5) + ".zip.enc";
    QFile file(package);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("package");
    file.close();
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", 2);
      AHolder->SetFieldValue(report, "ReportFile", package);
    }));
    FBank->SendPreparedReport(FSession, report);
    for (int i = 0; i < 2; ++i) {
      auto promise = RunAwaitedDomainTask(
          FDomain.get(), [this, report](TDomainTask* ATask) { FBank->CheckReportStatus(ATask, FSession, report); });
      EXPECT_TRUE(promise->Await(cLongEnough));
    }
    EXPECT_EQ(GetReportState(report), 9);
    return report;
  }
  // Until the log has ACount lines about notices ending so: a mail task
  // writes its line when it has ended.
  void WaitForLog(const QString& AEnding, int ACount) {
    EXPECT_TRUE(MainThread().WaitUntil([&] { return LogLines(AEnding).size() >= ACount; },
                                       std::chrono::milliseconds(10), cLongEnough))
        << LogLines("Уведомление").join("\n");
  }
  static QStringList Received() { return FSmtp->Received(); }
  QStringList LogLines(const QString& AContaining) const {
    QStringList lines;
    TLogger* logger = FDomain->DomainLogger();
    for (int i = 0; i < logger->Count(); ++i)
      if (logger->Items(i).contains(AContaining)) lines << logger->Items(i).mid(13);
    return lines;
  }

  TUserSession* FSession = nullptr;
  TBankServiceDemo* FBank = nullptr;
  TEntity* FFund = nullptr;
  static inline TTestSmtpServer* FSmtp = nullptr;
};

}  // namespace

TEST_F(ManagerMail, AnAcceptedReportIsMailedToTheFundsManager) {
  SetNotify(true);
  AcceptedReport();
  WaitForLog("отправлено менеджеру", 1);
  ASSERT_EQ(Received().size(), 1);
  const QString file = FSmtp->Received(Received().first());
  QFile envelope(QString(file).replace(".eml", ".json"));
  ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(envelope.readAll())["to"].toArray(), QJsonArray{"petrov@example.test"});
  const QJsonObject mail = ReadMailFile(file);
  EXPECT_EQ(mail["subject"].toString(), "Отчёт N-17 фонда «Альфа»: Принято банком");
  EXPECT_EQ(mail["text"].toString(), "Фонд: Альфа\r\nИсходящий номер: N-17\r\nСостояние: Принято банком");
  EXPECT_EQ(LogLines("Уведомление"),
            QStringList{"[ ] Уведомление об отчёте [N-17] фонда [Альфа] отправлено менеджеру [petrov@example.test]"});
}

TEST_F(ManagerMail, NothingIsMailedWhileTheSettingIsOff) {
  TEntity* report = AcceptedReport();
  // Nothing is even started.
  EXPECT_FALSE(NotifyFundManager(FDomain.get(), report));
  EXPECT_EQ(FDomain->Tasks()->RunningCount(), 0);
  EXPECT_TRUE(Received().isEmpty());
  EXPECT_TRUE(LogLines("Уведомление").isEmpty());
}

// The error path: the cause is in the text; a notice that cannot go is a
// logged failure, never the caller's.
TEST_F(ManagerMail, AFailureNoticeCarriesItsCause) {
  SetNotify(true);
  TEntity* report = AddReport(WriteReport("r2.xtdd", "N-18", "2020-03-05", "04.03.2020"), FFund);
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldState(report, "State", 6); }));
  EXPECT_TRUE(NotifyFundManager(FDomain.get(), report, "Файл пакета не найден"));
  WaitForLog("отправлено менеджеру", 1);
  ASSERT_EQ(Received().size(), 1);
  const QJsonObject mail = ReadMailFile(FSmtp->Received(Received().first()));
  EXPECT_EQ(mail["subject"].toString(), "Отчёт N-18 фонда «Альфа»: Ошибка передачи сообщения");
  EXPECT_TRUE(mail["text"].toString().endsWith("\r\nПричина: Файл пакета не найден")) << mail["text"].toString();

  // A wrong password: the send fails in the task and the log says why.
  ASSERT_TRUE(Modify(
      [&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), "MailPassword", "x"); }));
  EXPECT_TRUE(NotifyFundManager(FDomain.get(), report, "cause"));
  WaitForLog("не отправлено", 1);
  EXPECT_EQ(Received().size(), 1);
  // A manager without an address: nothing is started.
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldEntity(FFund, "Manager", nullptr); }));
  EXPECT_FALSE(NotifyFundManager(FDomain.get(), report, "cause"));
  EXPECT_EQ(LogLines("не отправлено"),
            QStringList({"[E] Уведомление об отчёте [N-18] фонда [Альфа] менеджеру [petrov@example.test] не "
                         "отправлено: Can't login to SMTP-server. Account: [desk@example.test]",
                         "[E] Уведомление об отчёте [N-18] фонда [Альфа] менеджеру [] не отправлено: у менеджера "
                         "фонда не указан адрес почты"}));
}

// A report the robot cannot send: its manager hears of it once per cause,
// however many runs fail the same way, as the administrators do.
TEST_F(ManagerMail, TheRobotsFailureIsMailedOncePerCause) {
  SetNotify(true);
  TEntity* robot = AddEmployee("robot", "pw");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->Session()->AddUserRole(AHolder, robot, cRoleServices); }));
  ASSERT_TRUE(LoginAs("robot", "pw"));
  const QString source = WriteReport("r3.xtdd", "N-19", "2020-03-05", "04.03.2020");
  TEntity* report = AddReport(source, FFund);
  // Prepared, but its package is gone: the upload fails at every run.
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldState(report, "State", 2);
    AHolder->SetFieldValue(report, "ReportFile", source.chopped(5) + ".zip.enc");
  }));
  UpdateExistingReports(FDomain.get());
  WaitForLog("отправлено менеджеру", 1);
  UpdateExistingReports(FDomain.get());
  // A second notice would be logged within moments; none comes.
  EXPECT_FALSE(MainThread().WaitUntil([&] { return LogLines("Уведомление").size() > 1; }, std::chrono::milliseconds(10),
                                      std::chrono::milliseconds(2000)));
  EXPECT_EQ(GetReportState(report), 4);
  ASSERT_EQ(Received().size(), 1);
  const QJsonObject mail = ReadMailFile(FSmtp->Received(Received().first()));
  EXPECT_TRUE(mail["subject"].toString().startsWith("Отчёт N-19")) << mail["subject"].toString().toStdString();
  EXPECT_TRUE(mail["text"].toString().contains("Причина: ")) << mail["text"].toString().toStdString();
}
