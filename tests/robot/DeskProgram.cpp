/*
 * Runs the program under test from a temporary folder of its own. The constructor puts the
 * executable there and builds one environment, FEnv, that every later Run or Start uses; SetEnv
 * changes it between starts. Run feeds stdin, waits, and returns the exit code with both outputs.
 * Start and StartRobot leave the process running and watch its stderr, either in the pipe or in a
 * file that is appended to, and Stop ends it. Free helpers read files and build report XML, and
 * drop it whole with a rename.
 */
#include "DeskProgram.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "src/Platform/uSettings.h"

QStringList TProgramResult::ErrLines() const {
  QStringList lines = QString::fromLocal8Bit(Err).split(QLatin1Char('\n'));
  // A trailing newline splits into an empty last entry, and dropping it makes "a\n" one line. An
  // empty Err gives no lines at all.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

TDeskProgram::TDeskProgram() : FEnv(QProcessEnvironment::systemEnvironment()) {
  // A link costs nothing where a copy of the sanitized program would not;
  // the program finds its folder through the link's own path.
  const QByteArray source = QFile::encodeName(QStringLiteral(CORVALIS_EXE));
  // When the hard link fails, a copy is made instead; if the copy fails too, the test is marked
  // failed but the constructor still returns.
  if (::link(source.constData(), QFile::encodeName(Exe()).constData()) != 0) {
    EXPECT_TRUE(QFile::copy(QStringLiteral(CORVALIS_EXE), Exe()));
  }
  // These are cleared so that values from the machine's own shell never reach the program; tests
  // put back the ones they need through SetEnv.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "CORVALIS_ROBOT_PASSWORD", "CORVALIS_CLOCK_SPEED"})
    FEnv.remove(QLatin1String(name));
  // This points the user data root inside the temp folder, the "data" prefix that UserDir also
  // starts with.
  FEnv.insert(QStringLiteral("XDG_DATA_HOME"), File(QStringLiteral("data")));
}

TDeskProgram::~TDeskProgram() = default;

void TDeskProgram::SetEnv(const QString& AName, const QString& AValue) {
  if (AValue.isEmpty())
    FEnv.remove(AName);
  else
    FEnv.insert(AName, AValue);
}

void TDeskProgram::SetSetting(const QString& ASection, const QString& AKey, const QString& AValue) {
  // The ini lives in the work folder, so the folder must exist before the write. SetProgramSetting
  // needs no mkpath because the temp folder already exists.
  QDir().mkpath(WorkDir());
  TIniSettings(WorkDir() + QStringLiteral("/settings.ini")).SetValue(ASection, AKey, AValue);
}

void TDeskProgram::SetProgramSetting(const QString& ASection, const QString& AKey, const QString& AValue) {
  TIniSettings(File(QStringLiteral("settings.ini"))).SetValue(ASection, AKey, AValue);
}

TProgramResult TDeskProgram::Run(const QStringList& AArguments, const QByteArray& AInput, const QString& AWorkingDir,
                                 int ATimeoutMs) const {
  QProcess process;
  process.setProcessEnvironment(FEnv);
  if (!AWorkingDir.isEmpty()) process.setWorkingDirectory(AWorkingDir);
  process.start(Exe(), AArguments);
  TProgramResult result;
  // If the program never starts, the result keeps ExitCode -1 with empty Out and Err.
  if (!process.waitForStarted()) return result;
  process.write(AInput);
  // Closing stdin gives the program end of input, so it does not wait for more than AInput.
  process.closeWriteChannel();
  // A timeout or a crash leaves ExitCode at -1.
  if (!process.waitForFinished(ATimeoutMs)) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::NormalExit) {
    result.ExitCode = process.exitCode();
  }
  result.Out = process.readAllStandardOutput();
  result.Err = process.readAllStandardError();
  return result;
}

std::unique_ptr<QProcess> TDeskProgram::Start(const QStringList& AArguments, const QString& AStderrFile) const {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(FEnv);
  // Stdin reads end of input at once.
  process->setStandardInputFile(QProcess::nullDevice());
  // Append keeps the output of earlier robots in the same file, which StartRobot relies on when it
  // counts start lines.
  if (!AStderrFile.isEmpty()) process->setStandardErrorFile(AStderrFile, QIODevice::Append);
  process->start(Exe(), AArguments);
  process->waitForStarted();
  return process;
}

std::unique_ptr<QProcess> TDeskProgram::StartRobot(QByteArray* AErr, const QString& AStderrFile) const {
  const QString started = QStringLiteral("Robot started as");
  // With a shared file, earlier starts already left lines there. For example, after three starts
  // the count is 3, and the new robot counts as running only once a fourth line appears.
  const qsizetype before = AStderrFile.isEmpty() ? 0 : ReadText(AStderrFile).count(started);
  std::unique_ptr<QProcess> robot = Start({QStringLiteral("--robot")}, AStderrFile);
  QByteArray err;
  bool running = false;
  if (AStderrFile.isEmpty()) {
    running = WaitForErr(robot.get(), started, &err);
  } else {
    // Its stderr goes on in the file: one more start line there.
    const QDeadlineTimer deadline(120000);
    while (!running && robot->state() == QProcess::Running && !deadline.hasExpired()) {
      running = ReadText(AStderrFile).count(started) > before;
      if (!running) robot->waitForFinished(50);
    }
  }
  if (AErr) *AErr = err;
  if (!running) {
    // A robot that never confirmed its start is killed, so none outlives the nullptr returned
    // here.
    if (robot->state() == QProcess::Running) Stop(robot.get(), SIGKILL);
    return nullptr;
  }
  return robot;
}

bool TDeskProgram::WaitForErr(QProcess* AProcess, const QString& AText, QByteArray* AErr, int ATimeoutMs) {
  const QDeadlineTimer deadline(ATimeoutMs);
  const QByteArray text = AText.toLocal8Bit();
  for (;;) {
    *AErr += AProcess->readAllStandardError();
    if (AErr->contains(text)) return true;
    // This check comes after the read, so text written just before the process exited is not
    // missed.
    if (AProcess->state() != QProcess::Running || deadline.hasExpired()) return false;
    AProcess->waitForReadyRead(100);
  }
}

int TDeskProgram::Stop(QProcess* AProcess, int ASignal, int ATimeoutMs) {
  // The signal goes only to a running process.
  if (AProcess->state() == QProcess::Running) ::kill(static_cast<pid_t>(AProcess->processId()), ASignal);
  if (!AProcess->waitForFinished(ATimeoutMs)) {
    AProcess->kill();
    AProcess->waitForFinished();
    return -1;
  }
  // Death by a signal is a CrashExit and gives -1. A robot that handles SIGTERM and exits with 0
  // gives 0.
  return AProcess->exitStatus() == QProcess::NormalExit ? AProcess->exitCode() : -1;
}

QStringList TDeskProgram::Sql(const QString& AQuery) const {
  QProcess sqlite;
  // With -readonly and a busy timeout, the shell waits up to 10 s for a lock held by the running
  // robot instead of failing.
  sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-cmd"),
                                           QStringLiteral(".timeout 10000"), Database(), AQuery});
  EXPECT_TRUE(sqlite.waitForFinished(30000)) << "sqlite3 did not answer";
  EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().constData();
  QStringList rows = QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'));
  if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
  return rows;
}

void TDeskProgram::AddRobotUser(const QString& ALogin, const QString& APassword) const {
  // The password is written twice, one line each, as stdin.
  const QByteArray input = (APassword + QLatin1Char('\n') + APassword + QLatin1Char('\n')).toUtf8();
  const TProgramResult added =
      Run({QStringLiteral("--add-user"), ALogin, QStringLiteral("--role"), QStringLiteral("Services")}, input);
  // ASSERT in a void function only returns from this function; the caller's test goes on.
  ASSERT_EQ(added.ExitCode, 0) << added.Err.constData();
}

QString ReadText(const QString& AFileName) {
  QFile file(AFileName);
  // A missing or unreadable file gives an empty string.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray ReportXml(const QString& AFundID, const QDate& AReportDate, const QString& AOutgoingNumber) {
  const QString xml = QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<av:Отчетность xmlns:av=\"urn:corvalis:test\">"
                          "<av:Лист_Отчетность><av:СопроводительноеПисьмо><av:НомерРегистрации>%1</av:НомерРегистрации>"
                          "<av:ДатаРегистрации>%2T10:00:00</av:ДатаРегистрации></av:СопроводительноеПисьмо>"
                          "<av:ДатаПредставления>%2</av:ДатаПредставления><av:Раздел1РеквизитыПИФ>"
                          "<av:РегистрНомерПИФ>%3</av:РегистрНомерПИФ></av:Раздел1РеквизитыПИФ>"
                          "<av:Раздел2ПараметрыОтчета><av:Таблица_Раздел2ПараметрыОтчета>"
                          "<av:Таблица_ПараметрыОтчетаСтроки_1><av:Раздел2Кол1_ТекущаяДата>%4"
                          "</av:Раздел2Кол1_ТекущаяДата></av:Таблица_ПараметрыОтчетаСтроки_1>"
                          "</av:Таблица_Раздел2ПараметрыОтчета></av:Раздел2ПараметрыОтчета></av:Лист_Отчетность>"
                          "</av:Отчетность>\n")
                          .arg(AOutgoingNumber, AReportDate.toString(QStringLiteral("yyyy-MM-dd")), AFundID,
                               AReportDate.toString(QStringLiteral("dd.MM.yyyy")));
  // %2 appears twice in the template. A date of 2020-01-31 fills in "2020-01-31" for %2 and
  // "31.01.2020" for %4.
  return xml.toUtf8();
}

bool DropReportFile(const QString& AFileName, const QByteArray& AXml) {
  // The temp file sits in the target's folder, so the rename stays within one file system. Its
  // fixed name allows only one drop at a time per folder.
  const QString temp = QFileInfo(AFileName).absolutePath() + "/incoming.part";
  QFile file(temp);
  if (!file.open(QIODevice::WriteOnly) || file.write(AXml) != AXml.size()) return false;
  file.close();
  // QFile::rename fails when AFileName already exists.
  return QFile::rename(temp, AFileName);
}
