// The robot end to end, as the real program on a fresh folder: two funds with
// their folders, report files dropped while it runs and one handed over on the
// command line, the emulated bank on the other side. The desk's clock runs 60
// times faster (one-minute slots pass in a second). The journal is read with
// the sqlite3 shell, an independent reader.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include "DeskProgram.h"
#include "application/uCryptoProfiles.h"
#include "support/TestEnv.h"

namespace {

const char* const cAlphaID = "0001-00000001";
const char* const cBetaID = "0002-00000002";

class RobotEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither the key generation here nor the robot may depend on the
    // machine's OpenSSL configuration.
    const QString opensslConf = FDesk.File("openssl.cnf");
    QFile(opensslConf).open(QIODevice::WriteOnly);
    FOpenSSL = std::make_unique<TEnvironmentGuard>("OPENSSL_CONF", QFile::encodeName(opensslConf));
    FDesk.SetEnv("OPENSSL_CONF", opensslConf);

    FDesk.AddRobotUser("robot", "s3cret");
    FDesk.SetSetting("Robot", "Login", "robot");
    FDesk.SetEnv("CORVALIS_ROBOT_PASSWORD", "s3cret");
    FDesk.SetEnv("CORVALIS_CLOCK_SPEED", "60");
    TCryptoProfileOptions rsa;
    rsa.KeyAlgorithm = QStringLiteral("rsa");
    CreateCryptoProfile(FDesk.WorkDir() + "/Profiles", QStringLiteral("Main"), rsa);

    QDir().mkpath(Alpha());
    QDir().mkpath(Beta() + "/manual");
    // Slots and status requests every (fast) minute; beta's subfolders are
    // not scanned, so its "manual" folder is reached only by a hand-over.
    SqlExec(QStringLiteral("update sys_constants set crypto_arm_profile = 'Main', activation_interval = 1, "
                           "request_interval = 1, valid_period = 3 where id = 1; "
                           "insert into mutual_funds (id, name, reg_id, full_name, is_disabled, root_folder, "
                           "need_scan_subfolders) values (1, 'Alpha', '%1', 'Alpha fund', 0, '%3', 1), "
                           "(2, 'Beta', '%2', 'Beta fund', 0, '%4', 0);")
                .arg(QLatin1String(cAlphaID), QLatin1String(cBetaID), Alpha(), Beta()));
  }

  QString Alpha() const { return FDesk.File("funds/alpha"); }
  QString Beta() const { return FDesk.File("funds/beta"); }

  void SqlExec(const QString& AStatements) const {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {FDesk.Database(), AStatements});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().constData();
  }

  static void Drop(const QString& AFileName, const QByteArray& AXml) { ASSERT_TRUE(DropReportFile(AFileName, AXml)); }

  // source file -> state, for every journal record.
  QMap<QString, int> States() const {
    QMap<QString, int> states;
    for (const QString& row : FDesk.Sql("select source_file, doc_state_id from bank_reports"))
      states.insert(row.section('|', 0, 0), row.section('|', 1).toInt());
    return states;
  }

  // Waits until every file has its state; false on time-out.
  bool WaitForStates(const QMap<QString, int>& AExpected, QProcess* ARobot, int ATimeoutMs) const {
    const QDeadlineTimer deadline(ATimeoutMs);
    while (!deadline.hasExpired()) {
      const QMap<QString, int> states = States();
      bool done = true;
      for (auto it = AExpected.begin(); done && it != AExpected.end(); ++it)
        done = states.value(it.key(), -1) == it.value();
      if (done) return true;
      if (ARobot && ARobot->state() != QProcess::Running) return false;
      QThread::msleep(500);
    }
    return false;
  }

  // Files under the funds' folders that are none of the report's own: a
  // temporary name left by a write cut short.
  QStringList StrayFiles() const {
    static const QStringList owned = {".xtdd", ".log", ".xtdd.sig", ".zip", ".zip.enc"};
    QStringList stray;
    QDirIterator it(FDesk.File("funds"), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString name = it.fileName();
      const bool ours = !name.startsWith('.') && std::any_of(owned.begin(), owned.end(), [&](const QString& ASuffix) {
        return name.endsWith(ASuffix);
      });
      if (!ours) stray << path;
    }
    return stray;
  }

  TDeskProgram FDesk;
  std::unique_ptr<TEnvironmentGuard> FOpenSSL;
};

}  // namespace

// Good reports reach "registered" (9) with their receipts, a report of
// another fund stays at 11 and an overdue one at 10; the report handed over
// on the command line goes the same way as the ones found in the folders.
TEST_F(RobotEndToEnd, ReportsDroppedAndHandedOverGoThroughToTheBank) {
  FDesk.SetProgramSetting("Core", "RunMode", "singleton");
  QByteArray err;
  std::unique_ptr<QProcess> robot = FDesk.StartRobot(&err);
  ASSERT_TRUE(robot) << err.constData();

  const QDate today = QDate::currentDate();
  const QString good = Alpha() + "/good.xtdd";
  const QString otherFund = Alpha() + "/other.xtdd";
  const QString overdue = Beta() + "/late.xtdd";
  const QString handed = Beta() + "/manual/handed.xtdd";
  Drop(good, ReportXml(cAlphaID, today, "000001/000001"));
  Drop(otherFund, ReportXml(cBetaID, today, "000002/000002"));
  Drop(overdue, ReportXml(cBetaID, QDate(2020, 1, 31), "000003/000003"));
  Drop(handed, ReportXml(cBetaID, today, "000004/000004"));
  const TProgramResult handOver = FDesk.Run({handed});
  EXPECT_EQ(handOver.ExitCode, 0) << handOver.Err.constData();

  const QMap<QString, int> expected = {{good, 9}, {otherFund, 11}, {overdue, 10}, {handed, 9}};
  const bool reached = WaitForStates(expected, robot.get(), 240000);
  robot->readAllStandardError();
  EXPECT_TRUE(reached) << "states: " << QStringList(States().keys()).join(' ').toStdString();
  EXPECT_EQ(States(), expected);

  // Three receipts each (delivered, processing, registered) and their
  // folders beside the report; the others have none.
  EXPECT_EQ(FDesk.Sql("select r.source_file, count(*) from bank_receipts c join bank_reports r on r.id = c.report_id "
                      "group by r.source_file order by r.source_file"),
            QStringList({good + "|3", handed + "|3"}));
  for (const QString& file : {good, handed}) {
    SCOPED_TRACE(file.toStdString());
    const QDir receipts(QFileInfo(file).absolutePath() + QStringLiteral("/Квитанции"));
    EXPECT_EQ(receipts.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    EXPECT_TRUE(QFile::exists(QString(file).replace(".xtdd", ".zip.enc")));
  }
  EXPECT_EQ(FDesk.Sql("select count(*) from bank_reports where message_id <> ''"), QStringList{"2"});
  EXPECT_TRUE(ReadText(FDesk.UserDir() + "/domain_log.txt").contains("Execute external action: " + handed));

  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0) << robot->readAllStandardError().constData();
  EXPECT_TRUE(ReadText(FDesk.UserDir() + "/domain_log.txt").contains("Robot stopping on SIGTERM"));
  EXPECT_EQ(StrayFiles(), QStringList());
}

// Killed (SIGKILL) at random moments again and again while twenty reports go
// through, the robot still brings each of them to the bank once: one journal
// record per file, one message per report (the change log never shows a
// second one), all registered, and nothing half-written left behind.
TEST_F(RobotEndToEnd, KillsAtRandomMomentsLoseNothingAndDoubleNothing) {
  const QDate today = QDate::currentDate();
  QMap<QString, int> expected;
  const auto drop = [&](int ANumber) {
    const bool alpha = ANumber % 2 == 1;
    const QString file = (alpha ? Alpha() : Beta()) + QStringLiteral("/r%1.xtdd").arg(ANumber, 2, 10, QLatin1Char('0'));
    Drop(file, ReportXml(alpha ? cAlphaID : cBetaID, today,
                         QStringLiteral("0000%1/000000").arg(ANumber, 2, 10, QLatin1Char('0'))));
    expected.insert(file, 9);
  };
  const QString errFile = FDesk.File("robot.err");
  const quint32 seed = QRandomGenerator::global()->generate();
  QRandomGenerator random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  // The reports come one by one while the robot is killed, so that kills
  // meet every step: journaling, markers, signing, sending, status requests.
  std::unique_ptr<QProcess> robot;
  for (int kill = 0; kill < 30; ++kill) {
    if (kill < 20) drop(kill + 1);
    robot = FDesk.StartRobot(nullptr, errFile);
    ASSERT_TRUE(robot) << "start " << kill << ": " << ReadText(errFile).right(2000).toStdString();
    QThread::msleep(200 + random.bounded(2800));
    ASSERT_EQ(robot->state(), QProcess::Running) << ReadText(errFile).right(2000).toStdString();
    EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGKILL), -1);
  }
  robot = FDesk.StartRobot(nullptr, errFile);
  ASSERT_TRUE(robot) << ReadText(errFile).right(2000).toStdString();
  const bool reached = WaitForStates(expected, robot.get(), 300000);
  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0);
  EXPECT_TRUE(reached);

  EXPECT_EQ(States(), expected);
  EXPECT_EQ(FDesk.Sql("select count(*), count(distinct source_file) from bank_reports"), QStringList{"20|20"});
  EXPECT_EQ(FDesk.Sql("select count(distinct message_id) from bank_reports where message_id <> ''"), QStringList{"20"});
  // Every message the bank was asked for is in the change log: never a
  // second one for a report.
  EXPECT_EQ(FDesk.Sql("select count(distinct entity_id), count(distinct json_extract(json, '$.MessageId')) "
                      "from sys_log_actions where collection = 'BankReports' "
                      "and json_extract(json, '$.MessageId') <> ''"),
            QStringList{"20|20"});
  EXPECT_EQ(StrayFiles(), QStringList());
}
