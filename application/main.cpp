// The desk's entry: registers what the program brings, then runs the platform.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "application/uCorvalisDemoScript.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uPlatform.h"

namespace {

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The user sees a failure in a message box where a display exists; stderr
// always gets it (ReportError writes it there).
void ShowError(const QString& AText) {
  if (!HasDisplay()) return;
  // A headless start made a core application: no box can be shown there.
  if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  std::unique_ptr<QApplication> app;
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "CorvalisDemo";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  QMessageBox::critical(nullptr, QStringLiteral("CorvalisDemo"), AText);
}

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
             "       CorvalisDemo --help | --version\n"
             "\n"
             "Starts the CorvalisDemo reporting desk. REPORT-FILE, a fund report (.xtdd),\n"
             "is handed to the desk to be taken in and sent. With \"RunMode=singleton\" in\n"
             "the [Core] section of the program settings, a desk that is already running\n"
             "takes the file over and no second desk starts.\n"
             "\n"
             "Settings files:\n"
             "  %1/settings.ini\n"
             "      program settings ([Core] RunMode, Language)\n"
             "  %2/settings.ini\n"
             "      configuration settings; the storage is [Connection] StorageType\n"
             "      (default SQLite, the database [SQLite] Database, default\n"
             "      database.sqlite in the same folder; or PostgreSQL)\n"
             "  %3/settings.ini\n"
             "      your own settings\n"
             "\n"
             "Logs:\n"
             "  %3/log.txt         working log (storage, changes, synchronisation)\n"
             "  %3/domain_log.txt  application log\n"
             "\n"
             "Options:\n"
             "  -h, --help     print this text and exit\n"
             "  -V, --version  print the version and exit\n")
      .arg(exeDir, workDir, userDir);
}

enum class TCommand { Run, Help, Version, Unknown };

// Options come before the report file; "--" ends them, so that a file whose
// name starts with "-" can still be given.
TCommand ParseCommand(const QStringList& AArguments, QString& AUnknown) {
  for (const QString& argument : AArguments) {
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) return TCommand::Help;
    if (argument == QLatin1String("--version") || argument == QLatin1String("-V")) return TCommand::Version;
    if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      AUnknown = argument;
      return TCommand::Unknown;
    }
  }
  return TCommand::Run;
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QString unknown;
  switch (ParseCommand(arguments, unknown)) {
    case TCommand::Help:
      Print(stdout, UsageText());
      return 0;
    case TCommand::Version:
      Print(stdout, QStringLiteral("CorvalisDemo %1\n").arg(QLatin1String(cCorvalisDemoVersion)));
      return 0;
    case TCommand::Unknown:
      Print(stderr, QStringLiteral("CorvalisDemo: unknown option '%1'\nTry 'CorvalisDemo --help'.\n").arg(unknown));
      return 2;
    case TCommand::Run:
      break;
  }
  if (!arguments.isEmpty() && arguments.first() == QLatin1String("--")) arguments.removeFirst();

  // The desk's planned jobs run on timers, which need the event dispatcher of
  // an application object: the widgets' one where a display exists.
  std::unique_ptr<QCoreApplication> application;
  if (HasDisplay())
    application = std::make_unique<QApplication>(argc, argv);
  else
    application = std::make_unique<QCoreApplication>(argc, argv);
  TPlatform::SetErrorReporter(ShowError);
  RegisterSQLiteStorage();
  RegisterPostgreSQLStorage();
  RegisterCorvalisDemoScript();
  try {
    return TPlatform::Run(arguments);
  } catch (const std::exception& e) {
    TPlatform::ReportError(StartupErrorText(ExceptionMessage(e)));
  } catch (...) {
    TPlatform::ReportError(StartupErrorText(QStringLiteral("unknown error")));
  }
  return 1;
}
