// The program's service side on a fresh folder: setting a robot user up with
// --add-user, the robot's start, its refusals and its stop on a signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "DeskProgram.h"
#include "support/TestEnv.h"

namespace {

QByteArray Twice(const QByteArray& APassword) {
  return APassword + '\n' + APassword + '\n';
}

void WriteFile(const QString& AName, const QByteArray& ABytes, int AMode) {
  QFile file(AName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(ABytes);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(AName).constData(), static_cast<mode_t>(AMode)), 0);
}

// What the terminal shows until the text appears (or the program ends).
QByteArray ReadTerminalUntil(int AMaster, const QByteArray& AText, QByteArray* AScreen, int ATimeoutMs = 60000) {
  const QDeadlineTimer deadline(ATimeoutMs);
  while (!AScreen->contains(AText) && !deadline.hasExpired()) {
    pollfd wait{AMaster, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(AMaster, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the program closed its terminal
    AScreen->append(buffer, got);
  }
  return *AScreen;
}

}  // namespace

// On a terminal the passwords are asked for and typed without echo.
TEST(RobotService, AddUserOnATerminalTypesThePasswordWithoutEcho) {
  TDeskProgram desk;
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    const std::string text = *variable;
    if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        text.rfind("XDG_DATA_HOME=", 0) != 0)
      environment.push_back(text);
  }
  environment.push_back("XDG_DATA_HOME=" + desk.File("data").toStdString());
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string exe = desk.Exe().toStdString();
  std::vector<std::string> arguments = {exe, "--add-user", "typist", "--role", "Services"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  QByteArray screen;
  ReadTerminalUntil(master, "Password for typist: ", &screen);
  ASSERT_TRUE(::write(master, "Typed-S3cret\n", 13) == 13);
  ReadTerminalUntil(master, "again: ", &screen);
  ASSERT_TRUE(::write(master, "Typed-S3cret\n", 13) == 13);
  ReadTerminalUntil(master, "added", &screen);
  int status = 0;
  const QDeadlineTimer deadline(60000);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (deadline.hasExpired()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    ReadTerminalUntil(master, "never shown", &screen, 100);
  }
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen.constData();
  EXPECT_TRUE(screen.contains("User \"typist\" added with the role Services")) << screen.constData();
  EXPECT_FALSE(screen.contains("Typed-S3cret")) << screen.constData();
  EXPECT_EQ(desk.Sql("select count(*) from sys_users where login = 'typist'"), QStringList{"1"});
}

// The user goes through the logged change path (a change-log record, so that
// other workstations take it in), with its role, and its clear password is
// stored nowhere; every refusal is one line and adds nothing.
TEST(RobotService, AddUserReadsThePasswordTwiceAndRefusesWhatItCannotAdd) {
  TDeskProgram desk;
  const TProgramResult added = desk.Run({"--add-user", "robot", "--role", "Services"}, Twice("Tr0ub4dor&3"));
  ASSERT_EQ(added.ExitCode, 0) << added.Err.constData();
  EXPECT_EQ(added.Out, "User \"robot\" added with the role Services\n");
  EXPECT_EQ(desk.Sql("select u.login, r.code from sys_users u join sys_users_roles ur on ur.user_id = u.id "
                     "join sys_roles r on r.id = ur.role_id where u.login = 'robot'"),
            QStringList{"robot|Services"});
  EXPECT_EQ(desk.Sql("select count(*) from sys_log"), QStringList{"1"});
  QFile database(desk.Database());
  ASSERT_TRUE(database.open(QIODevice::ReadOnly));
  EXPECT_FALSE(database.readAll().contains("Tr0ub4dor&3"));

  struct TCase {
    const char* Name;
    QStringList Arguments;
    QByteArray Input;
    const char* Reason;
  };
  const TCase refusals[] = {
      {"existing login, other case", {"--add-user", "ROBOT", "--role", "Services"}, Twice("x"), "exists already"},
      {"passwords differ", {"--add-user", "second", "--role", "Services"}, "one\ntwo\n", "differ"},
      {"one password only", {"--add-user", "second"}, "one\n", "no password on standard input"},
      {"empty password", {"--add-user", "second"}, Twice(""), "empty password"},
      {"unknown role", {"--add-user", "second", "--role", "Robots"}, Twice("x"), "no role \"Robots\""},
  };
  for (const TCase& refusal : refusals) {
    SCOPED_TRACE(refusal.Name);
    const TProgramResult result = desk.Run(refusal.Arguments, refusal.Input);
    EXPECT_EQ(result.ExitCode, 1);
    ASSERT_EQ(result.ErrLines().size(), 1) << result.Err.constData();
    EXPECT_TRUE(result.ErrLines()[0].contains(QLatin1String(refusal.Reason))) << result.Err.constData();
  }
  EXPECT_EQ(desk.Sql("select count(*) from sys_users"), QStringList{"2"});
  EXPECT_EQ(desk.Sql("select count(*) from sys_log"), QStringList{"1"});

  // The password never travels on the command line; mistakes there are
  // refused before anything starts.
  for (const QStringList& wrong :
       {QStringList{"--add-user"}, QStringList{"--role", "Services"}, QStringList{"--add-user", "x", "report.xtdd"},
        QStringList{"--robot", "--add-user", "x"}}) {
    SCOPED_TRACE(wrong.join(' ').toStdString());
    const TProgramResult result = desk.Run(wrong);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_TRUE(result.Err.contains("Try 'CorvalisDemo --help'")) << result.Err.constData();
  }
  const TProgramResult help = desk.Run({"--help"});
  for (const char* listed :
       {"--robot", "--add-user LOGIN", "--role ROLE", "[Robot] Login", "PasswordFile", "CORVALIS_ROBOT_PASSWORD"})
    EXPECT_TRUE(help.Out.contains(listed)) << listed;
}

// A start that cannot run prints one clear line and exits non-zero; nothing
// of the log reaches stderr before the robot runs.
TEST(RobotService, FailedStartsSayWhyInOneLine) {
  TDeskProgram desk;
  desk.AddRobotUser("robot", "s3cret");
  ASSERT_EQ(desk.Run({"--add-user", "clerk"}, Twice("s3cret")).ExitCode, 0);
  const QString looseFile = desk.File("loose.password");
  WriteFile(looseFile, "s3cret\n", 0644);

  struct TCase {
    const char* Name;
    QString Login;
    QString PasswordFile;
    QString EnvPassword;
    QString ClockSpeed;
    const char* Reason;
  };
  const TCase cases[] = {
      {"no login set", "", "", "s3cret", "", "[Robot] Login is not set"},
      {"no such user", "ghost", "", "s3cret", "", "\"ghost\" cannot log in"},
      {"wrong password", "robot", "", "wrong", "", "\"robot\" cannot log in"},
      {"no password at all", "robot", "", "", "", "no password for the robot user"},
      {"password file open to others", "robot", looseFile, "s3cret", "", "must be owner-only"},
      {"password file missing", "robot", desk.File("none"), "s3cret", "", "cannot be read"},
      {"user without the role", "clerk", "", "s3cret", "", "does not have the role \"Services\""},
      {"clock speed not a number", "robot", "", "s3cret", "fast", "CORVALIS_CLOCK_SPEED"},
  };
  for (const TCase& start : cases) {
    SCOPED_TRACE(start.Name);
    desk.SetSetting("Robot", "Login", start.Login);
    desk.SetSetting("Robot", "PasswordFile", start.PasswordFile);
    desk.SetEnv("CORVALIS_ROBOT_PASSWORD", start.EnvPassword);
    desk.SetEnv("CORVALIS_CLOCK_SPEED", start.ClockSpeed);
    const TProgramResult result = desk.Run({"--robot"});
    EXPECT_EQ(result.ExitCode, 1);
    ASSERT_EQ(result.ErrLines().size(), 1) << result.Err.constData();
    EXPECT_TRUE(result.ErrLines()[0].startsWith(QStringLiteral("Ошибка старта приложения: ")))
        << result.Err.constData();
    EXPECT_TRUE(result.ErrLines()[0].contains(QLatin1String(start.Reason))) << result.Err.constData();
    // Neither password is ever shown.
    EXPECT_FALSE(result.Err.contains("s3cret"));
  }
}

// A storage that cannot be reached is a failed start too, in one line even
// where the driver's message has several.
TEST(RobotService, UnreachableStorageIsAFailedStart) {
  TDeskProgram desk;
  desk.SetSetting("Connection", "StorageType", "PostgreSQL");
  desk.SetSetting("PostgreSQL", "Host", desk.File("no-server"));
  desk.SetSetting("PostgreSQL", "Port", "1");
  desk.SetSetting("Robot", "Login", "robot");
  desk.SetEnv("CORVALIS_ROBOT_PASSWORD", "s3cret");
  const TProgramResult result = desk.Run({"--robot"});
  EXPECT_EQ(result.ExitCode, 1);
  ASSERT_EQ(result.ErrLines().size(), 1) << result.Err.constData();
  EXPECT_TRUE(result.ErrLines()[0].contains(QStringLiteral("Ошибка подключения к хранилищу данных")))
      << result.Err.constData();
}

// Running, the robot's log lines also reach stderr; SIGTERM and SIGINT stop
// it cleanly: exit 0, its user logged out, the logs written to the end.
TEST(RobotService, RunsUntilASignalAndStopsCleanly) {
  TDeskProgram desk;
  desk.AddRobotUser("robot", "s3cret");
  WriteFile(desk.WorkDir() + "/robot.password", "s3cret\n", 0600);
  desk.SetSetting("Robot", "Login", "robot");
  struct TCase {
    const char* Name;
    QString PasswordFile;
    QString EnvPassword;
    int Signal;
  };
  // A relative file name is taken from the work folder; a file wins over the
  // environment.
  const TCase cases[] = {{"password file, SIGTERM", "robot.password", "wrong", SIGTERM},
                         {"environment, SIGINT", "", "s3cret", SIGINT}};
  for (const TCase& run : cases) {
    SCOPED_TRACE(run.Name);
    desk.SetSetting("Robot", "PasswordFile", run.PasswordFile);
    desk.SetEnv("CORVALIS_ROBOT_PASSWORD", run.EnvPassword);
    QByteArray err;
    std::unique_ptr<QProcess> robot = desk.StartRobot(&err);
    ASSERT_TRUE(robot) << err.constData();
    EXPECT_TRUE(err.contains("domain_log.txt: ")) << err.constData();
    EXPECT_EQ(desk.Sql("select online from sys_users where login = 'robot'"), QStringList{"1"});
    EXPECT_EQ(TDeskProgram::Stop(robot.get(), run.Signal), 0) << robot->readAllStandardError().constData();
    const QString log = ReadText(desk.UserDir() + "/domain_log.txt");
    EXPECT_TRUE(log.contains(QStringLiteral("Robot started as \"robot\""))) << log;
    const char* name = run.Signal == SIGTERM ? "SIGTERM" : "SIGINT";
    EXPECT_TRUE(log.contains(QStringLiteral("Robot stopping on ") + QLatin1String(name))) << log;
    EXPECT_EQ(desk.Sql("select online from sys_users where login = 'robot'"), QStringList{"0"});
  }
}

// Single-instance mode: the running robot is the one instance; a second
// robot is refused, and a later start with a report file hands the file
// (a relative name made absolute where it was given) to the robot.
TEST(RobotService, SingletonHandsAReportFileToTheRunningRobot) {
  TDeskProgram desk;
  desk.AddRobotUser("robot", "s3cret");
  desk.SetSetting("Robot", "Login", "robot");
  desk.SetEnv("CORVALIS_ROBOT_PASSWORD", "s3cret");
  desk.SetProgramSetting("Core", "RunMode", "Singleton");
  QByteArray err;
  std::unique_ptr<QProcess> robot = desk.StartRobot(&err);
  ASSERT_TRUE(robot) << err.constData();

  const TProgramResult second = desk.Run({"--robot"});
  EXPECT_EQ(second.ExitCode, 1);
  ASSERT_EQ(second.ErrLines().size(), 1) << second.Err.constData();
  EXPECT_TRUE(second.ErrLines()[0].contains("another instance")) << second.Err.constData();

  // Another installation has its own work folder and database: its robot is
  // an instance of its own, not a second one of this.
  TDeskProgram other;
  other.AddRobotUser("robot", "s3cret");
  other.SetSetting("Robot", "Login", "robot");
  other.SetEnv("CORVALIS_ROBOT_PASSWORD", "s3cret");
  other.SetProgramSetting("Core", "RunMode", "Singleton");
  QByteArray otherErr;
  std::unique_ptr<QProcess> otherRobot = other.StartRobot(&otherErr);
  ASSERT_TRUE(otherRobot) << otherErr.constData();
  EXPECT_EQ(TDeskProgram::Stop(otherRobot.get(), SIGTERM), 0);

  QDir().mkpath(desk.File("inbox"));
  const TProgramResult handed = desk.Run({"report.xtdd"}, QByteArray(), desk.File("inbox"));
  EXPECT_EQ(handed.ExitCode, 0) << handed.Err.constData();
  const QString expected = "Execute external action: " + desk.File("inbox/report.xtdd");
  EXPECT_TRUE(TDeskProgram::WaitForErr(robot.get(), expected, &err, 60000)) << err.constData();
  EXPECT_EQ(TDeskProgram::Stop(robot.get(), SIGTERM), 0);
}
