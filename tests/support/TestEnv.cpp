/*
 * Holds environment helpers for tests: per-test temporary folders, trimming of assertion messages,
 * the PostgreSQL settings from CORVALIS_PG, running external programs, and guards.
 * TEnvironmentGuard and TPathsGuard save process-wide values when built and put them back when
 * destroyed. That makes them safe to nest in a fixture for the length of one test.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "src/Platform/uException.h"
#include "src/Platform/uPaths.h"

// QTemporaryDir replaces the XXXXXX with unique characters and removes the folder when it is
// destroyed.
TTempFolder::TTempFolder() : FDir(QDir::tempPath() + QStringLiteral("/corvalis-test-XXXXXX")) {}

void TTempFolder::Write(const QString& AName, const QByteArray& ABytes) const {
  QFile file(File(AName));
  // A file that cannot be opened is silently left unwritten.
  if (file.open(QIODevice::WriteOnly)) file.write(ABytes);
}

QByteArray TTempFolder::Read(const QString& AName) const {
  QFile file(File(AName));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString MessageUpToLine(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EAssertionFailed& e) {
    const QString message = e.Message();
    const qsizetype at = message.lastIndexOf(QStringLiteral(", line"));
    return at < 0 ? QStringLiteral("<no line: ") + message + QLatin1Char('>') : message.left(at);
  } catch (const std::exception& e) {
    return QStringLiteral("<other exception: ") + ExceptionMessage(e) + QLatin1Char('>');
  }
  return QStringLiteral("<no exception>");
}

QString TestPostgresConnection() {
  return qEnvironmentVariable("CORVALIS_PG");
}

QHash<QString, QString> TestPostgresKeys() {
  QHash<QString, QString> keys;
  for (const QString& pair : TestPostgresConnection().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // Pairs with no '=', or with '=' first, are skipped. "host=db port=5432" gives host→db and
    // port→5432.
    if (eq > 0) keys.insert(pair.left(eq), pair.mid(eq + 1));
  }
  return keys;
}

int RunProgram(const QString& AProgram, const QStringList& AArguments, QByteArray* AOutput, int ATimeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(AProgram, AArguments);
  // A program that does not finish, or never starts, is killed and gives -1 with AOutput left
  // untouched.
  if (!process.waitForFinished(ATimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (AOutput) *AOutput = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEnvironmentGuard::TEnvironmentGuard(const char* AName, const std::optional<QByteArray>& AValue) : FName(AName) {
  // The guard remembers whether the variable existed, so the destructor can restore absence as
  // well as a value.
  if (qEnvironmentVariableIsSet(AName)) FSaved = qgetenv(AName);
  if (AValue)
    qputenv(AName, *AValue);
  else
    qunsetenv(AName);
}

TEnvironmentGuard::~TEnvironmentGuard() {
  if (FSaved)
    qputenv(FName.constData(), *FSaved);
  else
    qunsetenv(FName.constData());
}

namespace {
// The destructor restores by position, so this order must stay the same as the order FSaved was
// filled.
QString* const cPathGlobals[] = {&AppDir,   &ConfigurationsDir, &DomainsDir,      &StylesDir,
                                 &TilesDir, &DocumentsDir,      &LocalAppDataDir, &DesktopDir};
}  // namespace

TPathsGuard::TPathsGuard() : FCurrentDir(QDir::currentPath()) {
  for (QString* global : cPathGlobals) FSaved << *global;
}

TPathsGuard::~TPathsGuard() {
  for (qsizetype i = 0; i < FSaved.size(); ++i) *cPathGlobals[i] = FSaved[i];
  QDir::setCurrent(FCurrentDir);
}
