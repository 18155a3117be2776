// The robot against the regulator's exchange (the deployment "live"), as the
// real program on a fresh folder: the exchange is a mock on loopback over
// HTTPS with a certificate of its own (tests/support/exchange_mock.py). The
// desk's clock runs 60 times faster; the journal is read with the sqlite3
// shell, the exchange's side through the mock's control address.
#include <gtest/gtest.h>
#include <signal.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "DeskProgram.h"
#include "application/uCryptoProfiles.h"
#include "src/Common/uHTTPTask.h"
#include "support/LoopbackServers.h"
#include "support/TestEnv.h"

namespace {

const char* const cFundID = "0001-00000001";
const char* const cRejectMessage = "Ожидается не более одного файла с типом Document, найдено 2";

// The mock exchange and its control address.
class TExchangeMock {
 public:
  TExchangeMock() {
    FError = MakeTestCertificate(FFolder.Path());
    if (FError.isEmpty())
      FServer = std::make_unique<TLoopbackServer>(
          QStringLiteral("exchange_mock.py"),
          QStringList{"--cert", CAFile(), "--key", FFolder.File("key.pem"), "--login", "desk", "--password", "s3cr:et"},
          FFolder.File("exchange.log"));
  }
  bool Started() const { return FServer && FServer->Started(); }
  QString Error() const { return FServer ? FServer->Error() : FError; }
  QString CAFile() const { return FFolder.File(QStringLiteral("cert.pem")); }
  QString BaseUrl() const { return QStringLiteral("https://127.0.0.1:%1/back/rapi2/").arg(FServer->Port()); }
  QString Log() const { return ReadText(FFolder.File("exchange.log")); }

  QJsonObject Control(const QJsonObject& ASettings = QJsonObject()) const {
    const bool read = ASettings.isEmpty();
    THTTPTask task(QStringLiteral("https://127.0.0.1:%1/_control%2").arg(FServer->Port()).arg(read ? "/state" : ""),
                   read ? hhmGet : hhmPost);
    task.SetCAFile(CAFile());
    if (!read) task.SetPostParams(QString::fromUtf8(QJsonDocument(ASettings).toJson()));
    task.Execute();
    return QJsonDocument::fromJson(task.ResponseBody()).object();
  }
  QJsonObject State() const { return Control(); }

  // Waits until an answer is held back (the request reached the mock and
  // was carried out).
  bool WaitForHold(int ATimeoutMs) const {
    const QDeadlineTimer deadline(ATimeoutMs);
    while (!deadline.hasExpired()) {
      if (State().value("held").toBool()) return true;
      QThread::msleep(100);
    }
    return false;
  }
  // Lets the held answer go, and waits until it went.
  bool Release(int ATimeoutMs) const {
    Control({{"release", true}});
    const QDeadlineTimer deadline(ATimeoutMs);
    while (!deadline.hasExpired()) {
      if (!State().value("held").toBool()) return true;
      QThread::msleep(50);
    }
    return false;
  }

 private:
  TTempFolder FFolder;
  std::unique_ptr<TLoopbackServer> FServer;
  QString FError;
};

class RobotExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FMock.Started()) << FMock.Error().toStdString();
    const QString opensslConf = FDesk.File("openssl.cnf");
    QFile(opensslConf).open(QIODevice::WriteOnly);
    FOpenSSL = std::make_unique<TEnvironmentGuard>("OPENSSL_CONF", QFile::encodeName(opensslConf));
    FDesk.SetEnv("OPENSSL_CONF", opensslConf);
    FDesk.SetSetting("Core", "Deployment", "live");
    FDesk.AddRobotUser("robot", "s3cret");
    FDesk.SetSetting("Robot", "Login", "robot");
    FDesk.SetEnv("CORVALIS_ROBOT_PASSWORD", "s3cret");
    FDesk.SetEnv("CORVALIS_CLOCK_SPEED", "60");
    TCryptoProfileOptions rsa;
    rsa.KeyAlgorithm = QStringLiteral("rsa");
    CreateCryptoProfile(FDesk.WorkDir() + "/Profiles", QStringLiteral("Main"), rsa);
    QDir().mkpath(Funds());
    // Slots and status requests every (fast) minute; files go up in 1 KB
    // chunks; short pauses between attempts.
    SqlExec(QStringLiteral("update sys_constants set crypto_arm_profile = 'Main', activation_interval = 1, "
                           "request_interval = 1, valid_period = 3, bank_api_base_url = '%1', bank_api_login = 'desk', "
                           "bank_api_password = 's3cr:et', bank_api_task = 'Zadacha_29', bank_api_ca_file = '%2', "
                           "bank_api_timeout = 60, bank_api_retries = 3, bank_api_retry_delay = 50, "
                           "bank_api_chunk_size = 1 where id = 1; "
                           "insert into mutual_funds (id, name, reg_id, full_name, is_disabled, root_folder, "
                           "need_scan_subfolders) values (1, 'Alpha', '%3', 'Alpha fund', 0, '%4', 1);")
                .arg(FMock.BaseUrl(), FMock.CAFile(), QLatin1String(cFundID), Funds()));
  }

  QString Funds() const { return FDesk.File("funds"); }

  void SqlExec(const QString& AStatements) const {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {FDesk.Database(), AStatements});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().constData();
  }

  QString DropReport(const QString& AName, int ANumber) const {
    const QString file = Funds() + "/" + AName + ".xtdd";
    EXPECT_TRUE(DropReportFile(file, ReportXml(cFundID, QDate::currentDate(),
                                               QStringLiteral("0000%1/000000").arg(ANumber, 2, 10, QLatin1Char('0')))));
    return file;
  }

  QMap<QString, int> States() const {
    QMap<QString, int> states;
    for (const QString& row : FDesk.Sql("select source_file, doc_state_id from bank_reports"))
      states.insert(row.section('|', 0, 0), row.section('|', 1).toInt());
    return states;
  }

  bool WaitForStates(const QMap<QString, int>& AExpected, QProcess* ARobot, int ATimeoutMs) const {
    const QDeadlineTimer deadline(ATimeoutMs);
    while (!deadline.hasExpired()) {
      const QMap<QString, int> states = States();
      bool done = true;
      for (auto it = AExpected.begin(); done && it != AExpected.end(); ++it)
        done = states.value(it.key(), -1) == it.value();
      if (done) return true;
      if (ARobot && ARobot->state() != QProcess::Running) return false;
      QThread::msleep(300);
    }
    return false;
  }

  // File names of every message at the exchange, each list sorted: one
  // entry per message.
  QStringList MessagesAtTheExchange(const QString& AStatus = QString()) const {
    QStringList messages;
    for (const QJsonValue& value : FMock.State().value("list").toArray()) {
      const QJsonObject message = value.toObject();
      if (!AStatus.isEmpty() && message.value("Status").toString() != AStatus) continue;
      QStringList names;
      for (const QJsonValue& file : message.value("Files").toArray()) names << file.toObject().value("Name").toString();
      names.sort();
      messages << names.join(',');
    }
    messages.sort();
    return messages;
  }

  TExchangeMock FMock;
  TDeskProgram FDesk;
  std::unique_ptr<TEnvironmentGuard> FOpenSSL;
};

}  // namespace

// A good report reaches "registered" (9) with its four receipts and their
// files on disk; one the exchange rejects ends in the error state (6) with
// the exchange's message, told to the administrators; the first create
// times out after it made its draft, and a gateway's page answers once:
// still exactly one message per report, no draft left behind.
TEST_F(RobotExchange, ReportsReachTheExchangeOnceAndEndAsItSays) {
  SqlExec("update sys_constants set bank_api_timeout = 1 where id = 1");
  FMock.Control({{"reject", QJsonArray{"bad"}}, {"timeout_create", 1}, {"hang", 30}, {"fail_502", 1}});
  QByteArray err;
  std::unique_ptr<QProcess> robot = FDesk.StartRobot(&err);
  ASSERT_TRUE(robot) << err.constData();
  const QString good = DropReport("good", 1);
  const QString bad = DropReport("bad", 2);

  const QMap<QString, int> expected = {{good, 9}, {bad, 6}};
  const bool reached = WaitForStates(expected, robot.get(), 180000);
  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0) << robot->readAllStandardError().constData();
  ASSERT_TRUE(reached) << FMock.Log().right(3000).toStdString();
  EXPECT_EQ(States(), expected);

  // One message per report, whole, and the time-out left no second draft.
  EXPECT_EQ(MessagesAtTheExchange(), QStringList({"bad.zip.enc,bad.zip.sig", "good.zip.enc,good.zip.sig"}));
  EXPECT_EQ(FMock.State().value("drafts").toInt(), 0);
  // The archive went up in chunks (202 first, then 201).
  EXPECT_GT(FMock.State().value("requests").toObject().value("put").toInt(), 4);

  // Receipts: sent, delivered, processing, registered; their six files on
  // disk and recorded as loaded, in the folders the emulation names.
  EXPECT_EQ(FDesk.Sql("select s.code from bank_receipts c join bank_reports r on r.id = c.report_id "
                      "join bank_statuses s on s.id = c.status_id where r.source_file = '" +
                      good + "' order by c.status_date, s.id"),
            QStringList({"Sent", "Delivered", "Processing", "Registered"}));
  const QStringList files = FDesk.Sql(
      "select f.file_name, f.file_size, f.file_path from receipt_files f "
      "join bank_receipts c on c.id = f.receipt_id join bank_reports r on r.id = c.report_id "
      "where r.source_file = '" +
      good + "' and f.is_loaded = 1");
  EXPECT_EQ(files.size(), 6) << files.join('\n').toStdString();
  for (const QString& row : files) {
    const QString path = row.section('|', 2);
    EXPECT_TRUE(path.startsWith(Funds() + QStringLiteral("/Квитанции/"))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), row.section('|', 1, 1).toLongLong()) << path.toStdString();
    EXPECT_TRUE(ReadText(path).contains("receipt=")) << path.toStdString();
  }
  EXPECT_EQ(QDir(Funds() + QStringLiteral("/Квитанции")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);
  EXPECT_EQ(
      FDesk.Sql("select incoming_number like '17_001_001_%' from bank_reports where source_file = '" + good + "'"),
      QStringList{"1"});

  // The rejection: its receipt carries the exchange's text, and so do the
  // log and the administrators' notice.
  EXPECT_EQ(FDesk.Sql("select c.message from bank_receipts c join bank_reports r on r.id = c.report_id "
                      "join bank_statuses s on s.id = c.status_id where r.source_file = '" +
                      bad + "' and s.code = 'Error'"),
            QStringList{QString::fromUtf8(cRejectMessage)});
  const QString log = ReadText(FDesk.UserDir() + "/domain_log.txt");
  EXPECT_TRUE(log.contains(QString::fromUtf8(cRejectMessage))) << log.right(3000).toStdString();
  EXPECT_FALSE(log.contains("s3cr:et"));
  // The create did time out (a stalled answer is given up after the
  // setting's seconds and curl's few seconds of speed measurement).
  EXPECT_TRUE(log.contains(QStringLiteral("Создание сообщения не подтверждено"))) << log.right(3000).toStdString();
  EXPECT_EQ(FDesk.Sql("select count(*) > 0 from sys_notifications where message like '%" +
                      QString::fromUtf8(cRejectMessage) + "%'"),
            QStringList{"1"});
}

// Killed (SIGKILL) at each step of the sending, with the exchange having
// done the step but its answer not yet back: create, upload session, upload,
// send. After every restart the report goes on with the message it has (or
// takes over the draft it did not hear about): one message per report at
// the exchange, all whole, none left as a draft, every report registered.
TEST_F(RobotExchange, KillsAtEveryStepOfTheSendingMakeNoSecondMessage) {
  const QString errFile = FDesk.File("robot.err");
  QMap<QString, int> expected;
  const char* const steps[] = {"create", "session", "put", "send"};
  int number = 0;
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    const int done = FMock.State().value("requests").toObject().value(QLatin1String(step)).toInt();
    FMock.Control({{"hold", QJsonObject{{"kind", QLatin1String(step)}, {"count", done + 1}}}});
    ++number;
    expected.insert(DropReport(QStringLiteral("r%1").arg(number), number), 9);
    std::unique_ptr<QProcess> robot = FDesk.StartRobot(nullptr, errFile);
    ASSERT_TRUE(robot) << ReadText(errFile).right(2000).toStdString();
    ASSERT_TRUE(FMock.WaitForHold(120000)) << ReadText(errFile).right(2000).toStdString();
    EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGKILL), -1);
    ASSERT_TRUE(FMock.Release(30000));
  }
  std::unique_ptr<QProcess> robot = FDesk.StartRobot(nullptr, errFile);
  ASSERT_TRUE(robot) << ReadText(errFile).right(2000).toStdString();
  const bool reached = WaitForStates(expected, robot.get(), 180000);
  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0);
  EXPECT_TRUE(reached) << ReadText(errFile).right(3000).toStdString();
  EXPECT_EQ(States(), expected);

  EXPECT_EQ(MessagesAtTheExchange("registered"), QStringList({"r1.zip.enc,r1.zip.sig", "r2.zip.enc,r2.zip.sig",
                                                              "r3.zip.enc,r3.zip.sig", "r4.zip.enc,r4.zip.sig"}));
  EXPECT_EQ(FMock.State().value("drafts").toInt(), 0);
  EXPECT_EQ(FDesk.Sql("select count(distinct message_id) from bank_reports where message_id <> ''"), QStringList{"4"});
}

// A status that stops moving is told to the administrators once the set
// time has passed, and the report is still followed; two server failures
// on the upload (error bodies in camelCase) are tried again within the run,
// so the robot never reports the sending as failed.
TEST_F(RobotExchange, AStatusThatStopsMovingIsToldAndStillFollowed) {
  SqlExec("update sys_constants set bank_api_stall_time = 1 where id = 1");
  FMock.Control({{"receipt_step", 100000}, {"fail_500_put", 2}, {"camel_errors", true}});
  const QString errFile = FDesk.File("robot.err");
  std::unique_ptr<QProcess> robot = FDesk.StartRobot(nullptr, errFile);
  ASSERT_TRUE(robot) << ReadText(errFile).right(2000).toStdString();
  const QString slow = DropReport("slow", 1);
  ASSERT_TRUE(WaitForStates({{slow, 7}}, robot.get(), 120000)) << ReadText(errFile).right(2000).toStdString();

  const auto stallNotices = [&] {
    return FDesk.Sql(QStringLiteral("select message from sys_notifications where message like '%давно не меняется%'"));
  };
  const QDeadlineTimer deadline(60000);
  while (stallNotices().isEmpty() && !deadline.hasExpired()) QThread::msleep(300);
  const QString asked = FDesk.Sql("select last_request_time from bank_reports").value(0);
  QThread::msleep(3000);
  EXPECT_NE(FDesk.Sql("select last_request_time from bank_reports").value(0), asked);
  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0);

  EXPECT_EQ(stallNotices(), QStringList{QStringLiteral("Статус отчёта ID 1 в банке давно не меняется: sent")});
  EXPECT_EQ(States(), (QMap<QString, int>{{slow, 7}}));
  EXPECT_EQ(MessagesAtTheExchange("sent"), QStringList{"slow.zip.enc,slow.zip.sig"});
  EXPECT_EQ(FMock.State().value("drafts").toInt(), 0);
  const QString log = ReadText(FDesk.UserDir() + "/domain_log.txt");
  EXPECT_FALSE(log.contains(QStringLiteral("не отправлен"))) << log.right(3000).toStdString();
}

// An upload that cannot complete (every upload session has expired by the
// time the file arrives) leaves no draft behind: the draft is deleted and
// the report stops in the error state, told to the administrators.
TEST_F(RobotExchange, AnUploadThatCannotCompleteLeavesNoDraft) {
  FMock.Control({{"session_ttl", -1}});
  const QString errFile = FDesk.File("robot.err");
  std::unique_ptr<QProcess> robot = FDesk.StartRobot(nullptr, errFile);
  ASSERT_TRUE(robot) << ReadText(errFile).right(2000).toStdString();
  const QString lost = DropReport("lost", 1);
  const bool reached = WaitForStates({{lost, 6}}, robot.get(), 120000);
  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0);
  ASSERT_TRUE(reached) << ReadText(errFile).right(2000).toStdString();

  EXPECT_EQ(FMock.State().value("list").toArray().size(), 0);
  EXPECT_GT(FMock.State().value("requests").toObject().value("create").toInt(), 0);
  EXPECT_EQ(FDesk.Sql("select message_id from bank_reports"), QStringList{""});
  EXPECT_EQ(FDesk.Sql(QStringLiteral("select count(*) from sys_notifications where message like "
                                     "'%не отправлен роботом: Файл не найден на сервере (HTTP 404, FILE_NOT_FOUND)%'")),
            QStringList{"1"});
}
