// The desk's entry: registers what the program brings, then runs the platform.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "application/uAppClock.h"
#include "application/uCorvalisDemoScript.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uLogger.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uPlatform.h"
#include "uRobotService.h"

namespace {

// A display counts as present when DISPLAY or WAYLAND_DISPLAY is set and non-empty; ShowError and
// main both choose the windowed path by this alone.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The user sees a failure in a message box where a display exists; stderr
// always gets it (ReportError writes it there).
void ShowError(const QString& AText) {
  if (!HasDisplay()) return;
  // A headless start made a core application: no box can be shown there.
  if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Where no application object exists yet, a temporary QApplication is made just for the box and
  // destroyed when this function returns.
  std::unique_ptr<QApplication> app;
  if (QApplication::instance() == nullptr) {
    // The argument count and vector are static because QApplication keeps references to them for
    // its whole lifetime.
    static int argc = 1;
    static char name[] = "CorvalisDemo";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  QMessageBox::critical(nullptr, QStringLiteral("CorvalisDemo"), AText);
}

// Writes the text in the local 8-bit encoding and adds no newline, so callers end their own texts
// with one.
void Print(FILE* AStream, const QString& AText) {
  std::fputs(AText.toLocal8Bit().constData(), AStream);
}

// Where the files are, as this start would find them; nothing is created.
QString UsageText() {
  const QString exeDir = QDir::cleanPath(ExecutableDir());
  QString dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataDir.isEmpty()) dataDir = QDir::homePath() + QStringLiteral("/.local/share");
  const QString userDir = QDir::cleanPath(dataDir) + QStringLiteral("/Tervana/corvalisdemo");
  const QString workDir = exeDir + QStringLiteral("/solutions/corvalisdemo");
  return QStringLiteral(
             "Usage: CorvalisDemo [REPORT-FILE]\n"
             "       CorvalisDemo --robot\n"
             "       CorvalisDemo --add-user LOGIN [--role ROLE]...\n"
             "       CorvalisDemo --help | --version\n"
             "\n"
             "Starts the CorvalisDemo reporting desk. REPORT-FILE, a fund report (.xtdd),\n"
             "is handed to the desk to be taken in and sent. With \"RunMode=singleton\" in\n"
             "the [Core] section of the program settings, a desk that is already running\n"
             "(the robot too) takes the file over and no second desk starts.\n"
             "\n"
             "--robot runs the desk without any window, as a service: it logs in as the\n"
             "user [Robot] Login of the configuration settings (a user with the role\n"
             "Services), whose password is the first line of the owner-only file\n"
             "[Robot] PasswordFile or, without one, CORVALIS_ROBOT_PASSWORD; it runs the\n"
             "planned jobs until SIGTERM or SIGINT and writes its log lines to stderr too.\n"
             "\n"
             "--add-user creates a user with the given roles (a code or a name, such as\n"
             "Services) and a password read twice from standard input; a login that\n"
             "exists already is refused.\n"
             "\n"
             "Settings files:\n"
             "  %1/settings.ini\n"
             "      program settings ([Core] RunMode, Language)\n"
             "  %2/settings.ini\n"
             "      configuration settings; the storage is [Connection] StorageType\n"
             "      (default SQLite, the database [SQLite] Database, default\n"
             "      database.sqlite in the same folder; or PostgreSQL); the robot's\n"
             "      [Robot] Login and PasswordFile\n"
             "  %3/settings.ini\n"
             "      your own settings\n"
             "\n"
             "Logs:\n"
             "  %3/log.txt         working log (storage, changes, synchronisation)\n"
             "  %3/domain_log.txt  application log\n"
             "\n"
             "Options:\n"
             "  --robot              run as the robot service (see above)\n"
             "  --add-user LOGIN     add a user (see above)\n"
             "  --role ROLE          a role of the user --add-user adds; may be repeated\n"
             "  -h, --help           print this text and exit\n"
             "  -V, --version        print the version and exit\n")
      .arg(exeDir, workDir, userDir);
}

// Invalid marks a refused line; main then prints the Error text and exits with status 2.
enum class TCommand { Run, Robot, AddUser, Help, Version, Invalid };

// The result of ParseCommandLine: the command chosen, its values and the first error found.
struct TCommandLine {
  TCommand Command = TCommand::Run;
  QStringList Files;  // what follows the options
  QString Login;      // --add-user
  QStringList Roles;  // --role, in order
  QString Error;      // why the line is refused
};

// Options come before the report file; "--" ends them, so that a file whose
// name starts with "-" can still be given. --help and --version win over
// anything else on the line.
TCommandLine ParseCommandLine(const QStringList& AArguments) {
  TCommandLine line;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < AArguments.size(); ++i) {
    const QString& argument = AArguments[i];
    // A lone "-" is taken as a file name, as is any argument after "--" and any argument without a
    // leading dash.
    if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
      line.Files << argument;
      continue;
    }
    if (argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      line.Command = TCommand::Help;
      return line;
    } else if (argument == QLatin1String("--version") || argument == QLatin1String("-V")) {
      line.Command = TCommand::Version;
      return line;
    } else if (argument == QLatin1String("--robot") && line.Command == TCommand::Run) {
      line.Command = TCommand::Robot;
    } else if ((argument == QLatin1String("--add-user") || argument == QLatin1String("--role")) &&
               i + 1 < AArguments.size() && !AArguments[i + 1].startsWith(QLatin1Char('-'))) {
      if (argument == QLatin1String("--role")) {
        line.Roles << AArguments[++i];
      } else if (line.Command == TCommand::Run) {
        line.Command = TCommand::AddUser;
        line.Login = AArguments[++i];
      } else if (line.Error.isEmpty()) {
        line.Error = QStringLiteral("'%1' cannot be combined with what comes before it").arg(argument);
      }
    } else if (line.Error.isEmpty()) {
      const bool known = argument == QLatin1String("--robot") || argument == QLatin1String("--add-user") ||
                         argument == QLatin1String("--role");
      line.Error = !known ? QStringLiteral("unknown option '%1'").arg(argument)
                   : argument == QLatin1String("--robot")
                       ? QStringLiteral("'--robot' cannot be combined with what comes before it")
                       : QStringLiteral("option '%1' needs a value").arg(argument);
    }
  }
  // Roles are checked only after the whole scan, so "--role Services --add-user bob" is valid and
  // gives AddUser with login bob and roles {Services}.
  if (line.Error.isEmpty() && !line.Roles.isEmpty() && line.Command != TCommand::AddUser)
    line.Error = QStringLiteral("'--role' belongs to '--add-user'");
  // For example "--robot a.xtdd" yields Robot with one file, is refused as "'--robot' takes no
  // file", and turns Invalid.
  if (line.Error.isEmpty() && line.Command != TCommand::Run && !line.Files.isEmpty())
    line.Error = QStringLiteral("'%1' takes no file").arg(line.Command == TCommand::Robot ? "--robot" : "--add-user");
  if (!line.Error.isEmpty()) line.Command = TCommand::Invalid;
  return line;
}

// The desk changes its current folder to its own at start, and a running
// desk that takes the file over has its own: a relative name is made
// absolute here, where it was meant.
QStringList AbsoluteFiles(const QStringList& AFiles) {
  QStringList files;
  // An empty argument is passed on unchanged.
  for (const QString& file : AFiles) files << (file.isEmpty() ? file : QFileInfo(file).absoluteFilePath());
  return files;
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList arguments;
  // argv[0] is skipped; each argument is decoded from the local 8-bit encoding.
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const TCommandLine line = ParseCommandLine(arguments);
  switch (line.Command) {
    case TCommand::Help:
      Print(stdout, UsageText());
      return 0;
    case TCommand::Version:
      Print(stdout, QStringLiteral("CorvalisDemo %1\n").arg(QLatin1String(cCorvalisDemoVersion)));
      return 0;
    case TCommand::Invalid:
      Print(stderr, QStringLiteral("CorvalisDemo: %1\nTry 'CorvalisDemo --help'.\n").arg(line.Error));
      return 2;
    case TCommand::Run:
    case TCommand::Robot:
    case TCommand::AddUser:
      break;
  }
  // The robot and --add-user never open windows; the default desk runs headless only when no
  // display is present.
  const bool headless = line.Command != TCommand::Run || !HasDisplay();

  // The desk's planned jobs run on timers, which need the event dispatcher of
  // an application object: the widgets' one where a display exists.
  std::unique_ptr<QCoreApplication> application;
  if (!headless)
    application = std::make_unique<QApplication>(argc, argv);
  else
    application = std::make_unique<QCoreApplication>(argc, argv);
  // Only the default desk hands errors to ShowError as well.
  if (line.Command == TCommand::Run) TPlatform::SetErrorReporter(ShowError);
  // Storage kinds and the demo script are registered before TPlatform::Run and outside the try
  // block, so a throw here is not caught by the handlers below.
  RegisterSQLiteStorage();
  RegisterPostgreSQLStorage();
  RegisterCorvalisDemoScript();
  try {
    TRunOptions options;
    const TFastClock clock(TFastClock::SpeedFromEnvironment());
    // A clock speed other than 1.0 from the environment is installed once the platform is
    // initialised; the lambda holds clock by reference, which stays valid because clock lives
    // until Run returns.
    if (clock.Speed() != 1.0) options.OnInitialized = [&clock](TPlatform* APlatform) { clock.Install(APlatform); };
    std::unique_ptr<TStopSignals> signals;
    switch (line.Command) {
      case TCommand::Robot:
        options.Channel = TRunOptions::chService;
        // The stop signals are owned here and outlive the robot presenter's factory, which
        // captures only the raw pointer, for the whole of Run.
        signals = std::make_unique<TStopSignals>();
        RegisterPresenterKind(QStringLiteral("Robot"),
                              [s = signals.get()] { return std::make_unique<TRobotPresenter>(s); });
        break;
      case TCommand::AddUser:
        // --add-user runs on no channel; its presenter factory captures line by reference, valid
        // since line lives for all of main.
        options.Channel = TRunOptions::chNone;
        RegisterPresenterKind(QStringLiteral("AddUser"),
                              [&line] { return std::make_unique<TAddUserPresenter>(line.Login, line.Roles); });
        break;
      default:
        // The desk's windows, where there is a display to show them on.
        if (!headless) {
          QGuiApplication::setApplicationDisplayName(QStringLiteral("Платформа"));
          QGuiApplication::setDesktopFileName(QStringLiteral("corvalisdemo"));
          RegisterPresenterKind(TWinVCLPresenter::KindName(), [] { return std::make_unique<TWinVCLPresenter>(); });
        }
        break;
    }
    // The platform's own exit status is returned after the log echo and the application clock are
    // reset.
    const int status = TPlatform::Run(AbsoluteFiles(line.Files), options);
    TLogger::SetEcho(nullptr);
    SetAppClock(nullptr);
    return status;
  } catch (const std::exception& e) {
    // Any std::exception or other throw from setup or Run is reported as a start-up error, and the
    // process exits with status 1 after the same reset as the normal path.
    TPlatform::ReportError(StartupErrorText(ExceptionMessage(e)));
  } catch (...) {
    TPlatform::ReportError(StartupErrorText(QStringLiteral("unknown error")));
  }
  TLogger::SetEcho(nullptr);
  SetAppClock(nullptr);
  return 1;
}
