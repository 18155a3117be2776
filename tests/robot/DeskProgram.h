#pragma once

// The real program in a folder of its own: the executable linked into a fresh
// temp folder (its work folder, database and settings are made beside it),
// its user data folder there too, no display. Runs it to the end, or starts
// it in the background (the robot) and watches its stderr.

#include <QByteArray>
#include <QDate>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

struct TProgramResult {
  int ExitCode = -1;  // -1: crashed or timed out
  QByteArray Out;
  QByteArray Err;
  // Lines of stderr, without the empty end.
  QStringList ErrLines() const;
};

class TDeskProgram {
 public:
  TDeskProgram();
  ~TDeskProgram();
  TDeskProgram(const TDeskProgram&) = delete;
  TDeskProgram& operator=(const TDeskProgram&) = delete;

  QString Path() const { return FDir.path(); }
  QString File(const QString& AName) const { return FDir.filePath(AName); }
  QString Exe() const { return File(QStringLiteral("CorvalisDemo")); }
  QString WorkDir() const { return File(QStringLiteral("solutions/corvalisdemo")); }
  QString UserDir() const { return File(QStringLiteral("data/Tervana/corvalisdemo")); }
  QString Database() const { return WorkDir() + QStringLiteral("/database.sqlite"); }

  // Set for every later start (an empty value unsets).
  void SetEnv(const QString& AName, const QString& AValue);
  // A key of the configuration's settings file (the work folder is made).
  void SetSetting(const QString& ASection, const QString& AKey, const QString& AValue);
  // The program's own settings file, beside it.
  void SetProgramSetting(const QString& ASection, const QString& AKey, const QString& AValue);

  TProgramResult Run(const QStringList& AArguments, const QByteArray& AInput = QByteArray(),
                     const QString& AWorkingDir = QString(), int ATimeoutMs = 120000) const;
  // The program in the background, with stdin closed.
  std::unique_ptr<QProcess> Start(const QStringList& AArguments, const QString& AStderrFile = QString()) const;
  // The robot, until its stderr (or AStderrFile, appended to) says it runs;
  // none (with what it wrote in AErr) when it ended instead.
  std::unique_ptr<QProcess> StartRobot(QByteArray* AErr = nullptr, const QString& AStderrFile = QString()) const;
  // Reads the process's stderr until the text shows (true) or it ends.
  static bool WaitForErr(QProcess* AProcess, const QString& AText, QByteArray* AErr, int ATimeoutMs = 120000);
  // SIGTERM (or another signal) and the exit code (-1: crashed, killed or timed out).
  static int Stop(QProcess* AProcess, int ASignal, int ATimeoutMs = 120000);

  // Rows of a query on the database through the sqlite3 shell, an
  // independent reader; columns joined by "|".
  QStringList Sql(const QString& AQuery) const;
  // A user with the role Services and this password, through --add-user.
  void AddRobotUser(const QString& ALogin, const QString& APassword) const;

 private:
  QTemporaryDir FDir;
  QProcessEnvironment FEnv;
};

// A text file's content.
QString ReadText(const QString& AFileName);

// A report file as the fund's software writes it.
QByteArray ReportXml(const QString& AFundID, const QDate& AReportDate, const QString& AOutgoingNumber);

// Written whole under another name, then renamed in: the robot never sees
// half a file (as the fund's software is asked to deliver them).
bool DropReportFile(const QString& AFileName, const QByteArray& AXml);
