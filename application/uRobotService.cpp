/*
 * Runs the application unattended as a robot, and adds users from the command line. TFastClock can
 * make the application clock and every scheduler run faster than real time. TStopSignals turns
 * SIGTERM and SIGINT into a byte on a pipe, which the event loop reads to quit. TRobotPresenter
 * logs a configured user into each domain, checks that it holds the services role, and runs the
 * event loop until it is stopped; Stop logs those users out. TAddUserPresenter checks the login
 * and roles first, then reads the password twice, and stores the user in one atomic modification.
 */
#include "uRobotService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/uAppClock.h"
#include "src/Common/uScheduler.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uLogger.h"
#include "src/Platform/uPlatform.h"
#include "src/Platform/uSettings.h"

namespace {

// The role id checked by IsUserGrantedForRole; the start error calls this role "Services".
constexpr int cRoleServices = 2;
// Turns monotonic milliseconds into TDateTime day fractions.
constexpr double cMsPerDay = 86400000.0;

// Started on the first call and never affected by wall-clock changes, so the fast clock moves
// forward steadily.
qint64 MonotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return timer.elapsed();
}

QString SystemError(int AErrno) {
  return QString::fromLocal8Bit(std::strerror(AErrno));
}

// --- signals ---

int gStopPipe[2] = {-1, -1};

// Only async-signal-safe work is done here: the signal number goes onto the pipe as one byte.
// errno is restored for the interrupted code. A failed write on the full non-blocking pipe is
// ignored, because a byte is already waiting.
extern "C" void OnStopSignal(int ASignal) {
  const int saved = errno;
  const unsigned char code = static_cast<unsigned char>(ASignal);
  [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &code, 1);
  errno = saved;
}

// --- terminal echo ---

struct termios gSavedTerminal {};
// Set only while the prompt has echo off, so the signal handler restores the terminal only when it
// was changed.
volatile sig_atomic_t gEchoOff = 0;

// Ctrl-C at the prompt must not leave the terminal without echo.
extern "C" void RestoreTerminalAndDie(int ASignal) {
  // The terminal is restored, then the signal is raised again with its default action, so the
  // process ends as that signal would end it.
  if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  ::signal(ASignal, SIG_DFL);
  ::raise(ASignal);
}

// Reads one byte at a time so that nothing after the newline is taken from stdin; the second
// password line stays for the next call. It returns false only at end of input or on error with
// nothing read, and a last line without a newline still counts.
bool ReadLine(std::string& ALine) {
  ALine.clear();
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !ALine.empty();
    if (c == '\n') return true;
    ALine.push_back(c);
  }
}

// --- users ---

TDefinition* UsersDefinition(TDomain* ADomain) {
  // Without a configuration the definition is null.
  return ADomain->Configuration() ? ADomain->Configuration()->DefinitionByName(QStringLiteral("SysUsers")) : nullptr;
}

// Logins match without regard to case and deleted users are skipped, so "Robot" counts as the
// existing "robot".
TEntity* FindUserByLogin(TDomain* ADomain, const QString& ALogin) {
  for (TCollection* collection : ADomain->CollectionsByDefinition(UsersDefinition(ADomain)))
    for (int i = 0; i < collection->Count(); ++i) {
      TEntity* user = collection->GetEntity(i);
      if (!user->Deleted() &&
          VarToStr(user->GetFieldValue(QStringLiteral("Login"))).compare(ALogin, Qt::CaseInsensitive) == 0)
        return user;
    }
  return nullptr;
}

// By code or by name, in any case.
TEntity* FindRole(TDomain* ADomain, const QString& ARole, QStringList* AKnown) {
  // Each role that does not match adds its code, or its name when the code is empty, to AKnown for
  // the error message. A missing roles collection matches nothing.
  TCollection* roles = ADomain->CollectionByName(QStringLiteral("SysRoles"));
  for (int i = 0; roles && i < roles->Count(); ++i) {
    TEntity* role = roles->GetEntity(i);
    if (role->Deleted()) continue;
    const QString code = VarToStr(role->GetFieldValue(QStringLiteral("Code")));
    const QString name = VarToStr(role->GetFieldValue(QStringLiteral("Name")));
    if (code.compare(ARole, Qt::CaseInsensitive) == 0 || name.compare(ARole, Qt::CaseInsensitive) == 0) return role;
    AKnown->append(code.isEmpty() ? name : code);
  }
  return nullptr;
}

// Raises when there is no platform or no domain; otherwise the domain with index 0.
TDomain* FirstDomain() {
  if (!ThePlatform || ThePlatform->Domains()->Count() == 0)
    throw EStartFailure(QStringLiteral("there is no configuration to run"));
  return ThePlatform->DomainById(0);
}

}  // namespace

// --- TFastClock ---

double TFastClock::SpeedFromEnvironment() {
  // When the variable is unset, the clock runs at real time.
  if (!qEnvironmentVariableIsSet(cVariable)) return 1.0;
  const QString text = qEnvironmentVariable(cVariable).trimmed();
  bool ok = false;
  const double speed = text.toDouble(&ok);
  // "0.5", "inf" and "abc" are refused; "60" makes one real second pass as a minute.
  if (!ok || !std::isfinite(speed) || speed < 1.0)
    throw Exception(
        QStringLiteral("%1 must be a number of at least 1, not \"%2\"").arg(QLatin1String(cVariable), text));
  return speed;
}

// The wall time and the monotonic time are taken together; Now extrapolates from this pair.
TFastClock::TFastClock(double ASpeed) : FSpeed(ASpeed), FStart(::Now()), FStartMs(MonotonicMs()) {}

TDateTime TFastClock::Now() const {
  // At speed 60, 1000 ms later: 1000 × 60 / 86400000 ≈ 0.000694 day, one minute past FStart.
  return TDateTime(FStart.Value + static_cast<double>(MonotonicMs() - FStartMs) * FSpeed / cMsPerDay);
}

void TFastClock::Install(TPlatform* APlatform) const {
  // The lambda holds this, so the clock object must outlive the application clock and the
  // schedulers that call it.
  const auto clock = [this] { return Now(); };
  SetAppClock(clock);
  for (TConfiguration* configuration : *APlatform->Configurations()) {
    TScheduler* scheduler = configuration->Scheduler();
    if (!scheduler) continue;
    scheduler->SetClock(clock);
    // The interval is multiplied by 1000 into milliseconds and divided by the speed: 1 at speed 60
    // gives 16.67, rounded to 17 ms. At speed 1000 it would be 1 ms, so it is raised to the 10 ms
    // floor.
    const double interval = scheduler->TimerInterval() * 1000.0 / FSpeed;
    scheduler->Timer()->SetInterval(static_cast<uint32_t>(std::max(10.0, std::round(interval))));
  }
}

// --- TStopSignals ---

TStopSignals::TStopSignals() {
  // The pipe is non-blocking so that the handler never waits and Read stops once the pipe is
  // empty. Close-on-exec keeps it out of child processes.
  if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw EOutOfResources(QStringLiteral("Stop signals cannot be watched: ") + SystemError(errno));
  FNotifier = std::make_unique<QSocketNotifier>(gStopPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { Read(); });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Default handlers go back first, so no handler writes to a pipe while it is being closed. The
// notifier is dropped before its descriptor is closed.
TStopSignals::~TStopSignals() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  FNotifier.reset();
  ::close(gStopPipe[0]);
  ::close(gStopPipe[1]);
  gStopPipe[0] = gStopPipe[1] = -1;
}

// The pipe is drained completely, but only the first signal's name is kept; any other code is
// reported as SIGTERM.
void TStopSignals::Read() {
  unsigned char code = 0;
  while (::read(gStopPipe[0], &code, 1) == 1)
    if (FReceived.isEmpty()) FReceived = code == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
  // Quit only takes effect in a running loop; the robot runs one until then.
  if (!FReceived.isEmpty()) QCoreApplication::quit();
}

// --- passwords ---

QString ReadRobotPassword(const QString& APasswordFile, const QString& AWorkDir, const QString& ALogin) {
  // A blank PasswordFile falls back to the environment variable. A variable that is set but empty
  // is returned as an empty password.
  if (APasswordFile.trimmed().isEmpty()) {
    if (!qEnvironmentVariableIsSet("CORVALIS_ROBOT_PASSWORD"))
      throw EStartFailure(QStringLiteral("no password for the robot user \"%1\": set [Robot] PasswordFile in %2 "
                                         "or CORVALIS_ROBOT_PASSWORD")
                              .arg(ALogin, AWorkDir + QStringLiteral("/settings.ini")));
    return qEnvironmentVariable("CORVALIS_ROBOT_PASSWORD");
  }
  // A relative path is resolved against the domain's work folder.
  const QString path = QDir(AWorkDir).absoluteFilePath(APasswordFile.trimmed());
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw EStartFailure(QStringLiteral("password file %1 cannot be read: %2").arg(path, SystemError(errno)));
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } closer{fd};
  // Checked on what was opened, so that the file cannot be swapped between.
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    throw EStartFailure(QStringLiteral("password file %1 cannot be read: %2").arg(path, SystemError(errno)));
  if (!S_ISREG(info.st_mode)) throw EStartFailure(QStringLiteral("password file %1 is not a regular file").arg(path));
  // The file must be owned by the effective user, with no group or other bits set; the message
  // shows the mode as four octal digits, such as 0644.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    throw EStartFailure(QStringLiteral("password file %1 must be owner-only and owned by this user (it has mode %2, "
                                       "owner %3): chmod 600 it")
                            .arg(path)
                            .arg(info.st_mode & 0777, 4, 8, QLatin1Char('0'))
                            .arg(info.st_uid));
  QByteArray bytes;
  char buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw EStartFailure(QStringLiteral("password file %1 cannot be read: %2").arg(path, SystemError(errno)));
    // Reading stops once more than 4096 bytes are held, so at most 4096 + 512 bytes are kept; only
    // the first line is used anyway.
    if (got == 0 || bytes.size() > 4096) break;
    bytes.append(buffer, got);
  }
  // The first line is the password; an editor's final line break is not part of it.
  const qsizetype end = bytes.indexOf('\n');
  if (end >= 0) bytes.truncate(end);
  // For CRLF files, "secret\r\n" becomes "secret".
  if (bytes.endsWith('\r')) bytes.chop(1);
  // An empty first line is refused even when later lines have text.
  if (bytes.isEmpty()) throw EStartFailure(QStringLiteral("password file %1 is empty").arg(path));
  return QString::fromUtf8(bytes);
}

QString ReadPasswordLine(const QString& APrompt) {
  // When stdin is not a terminal (piped input), the line is read without a prompt and without
  // touching echo.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  std::string line;
  bool got = false;
  if (terminal) {
    ::tcgetattr(STDIN_FILENO, &gSavedTerminal);
    struct termios quiet = gSavedTerminal;
    // Echo goes off, but ECHONL keeps the newline echoed, so the cursor moves on after Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    struct sigaction restore {};
    struct sigaction savedInt {};
    struct sigaction savedTerm {};
    // While echo is off, Ctrl-C or SIGTERM restores the terminal before dying. The previous
    // handlers are saved and put back after the line is read.
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    ::sigaction(SIGINT, &restore, &savedInt);
    ::sigaction(SIGTERM, &restore, &savedTerm);
    gEchoOff = 1;
    // Echo goes off before the prompt shows: what is typed after it is
    // neither echoed nor flushed away.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "%s", APrompt.toLocal8Bit().constData());
    std::fflush(stderr);
    // The terminal is restored and the flag cleared right after the read, whether or not a line
    // came.
    got = ReadLine(line);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    gEchoOff = 0;
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
  } else {
    got = ReadLine(line);
  }
  if (!got) throw EStartFailure(QStringLiteral("no password on standard input"));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Decoded as local 8-bit, unlike the password file, which is read as UTF-8.
  return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
}

// --- TRobotPresenter ---

void TRobotPresenter::Run(const QString& AParameter) {
  (void)AParameter;
  // Called only for its check: it raises when there is no domain.
  FirstDomain();  // raises when there is none
  // Each domain needs its own robot login, and any failure aborts the whole start. Sessions
  // already opened stay in FLogins, where Stop logs them out.
  for (TDomain* domain : *ThePlatform->Domains()) {
    TSettings* settings = domain->Settings();
    const QString settingsFile = domain->DomainWorkDir() + QStringLiteral("/settings.ini");
    const QString login =
        settings ? settings->GetValue(QStringLiteral("Robot"), QStringLiteral("Login")).trimmed() : QString();
    if (login.isEmpty()) throw EStartFailure(QStringLiteral("[Robot] Login is not set in %1").arg(settingsFile));
    // settings is not null here: an empty login has already raised.
    const QString password = ReadRobotPassword(
        settings->GetValue(QStringLiteral("Robot"), QStringLiteral("PasswordFile")), domain->DomainWorkDir(), login);
    TUserSession* session = domain->Login(login, password);
    if (!session)
      throw EStartFailure(
          QStringLiteral("the robot user \"%1\" cannot log in: no such user or a wrong password").arg(login));
    // The refused session is logged out before raising, so it is not left open.
    if (!TUserSession::IsUserGrantedForRole(session->CurrentUser(), cRoleServices)) {
      domain->Logout(session);
      throw EStartFailure(QStringLiteral("the robot user \"%1\" does not have the role \"Services\"").arg(login));
    }
    FLogins.push_back({domain, session});
  }
  // From here on: a start that fails says so in one line of its own.
  EchoLogsToStderr();
  for (const TLogin& login : FLogins) {
    TDomain* domain = login.Domain;
    domain->Log(QStringLiteral("Robot started as \"%1\", process %2")
                    .arg(login.Session->CurrentUserName())
                    .arg(QCoreApplication::applicationPid()));
  }
  // Blocks until QCoreApplication::quit, for example from TStopSignals::Read. Without a received
  // signal the reason is logged as "quit".
  QCoreApplication::exec();
  const QString reason = FSignals && !FSignals->Received().isEmpty() ? FSignals->Received() : QStringLiteral("quit");
  for (const TLogin& login : FLogins) login.Domain->Log(QStringLiteral("Robot stopping on %1").arg(reason));
}

// Each session is logged out once; after clear, a second Stop does nothing.
void TRobotPresenter::Stop() {
  for (const TLogin& login : FLogins) login.Domain->Logout(login.Session);
  FLogins.clear();
}

// --- TAddUserPresenter ---

void TAddUserPresenter::Run(const QString& AParameter) {
  (void)AParameter;
  TDomain* domain = FirstDomain();
  // A login like " admin", with blanks around it, is refused rather than trimmed.
  if (FLogin.trimmed().isEmpty() || FLogin != FLogin.trimmed())
    throw EStartFailure(QStringLiteral("the login \"%1\" is empty or has blanks around it").arg(FLogin));
  if (FindUserByLogin(domain, FLogin))
    throw EStartFailure(QStringLiteral("a user with the login \"%1\" exists already").arg(FLogin));
  std::vector<TEntity*> roles;
  // Every role is resolved before any password is asked, so a misspelt role fails without a
  // prompt.
  for (const QString& name : FRoles) {
    QStringList known;
    TEntity* role = FindRole(domain, name, &known);
    if (!role)
      throw EStartFailure(
          QStringLiteral("there is no role \"%1\" (roles: %2)").arg(name, known.join(QStringLiteral(", "))));
    roles.push_back(role);
  }

  const QString password = ReadPasswordLine(QStringLiteral("Password for %1: ").arg(FLogin));
  const QString again = ReadPasswordLine(QStringLiteral("The same password again: "));
  // A mismatch is reported before an empty password.
  if (password != again) throw EStartFailure(QStringLiteral("the two passwords differ; no user was added"));
  if (password.isEmpty()) throw EStartFailure(QStringLiteral("an empty password is refused; no user was added"));

  // A logged change like an administrator's edit, so that other workstations
  // on the same database take the user in too.
  QString error;
  // The catch keeps the message for the error below and rethrows it, so the modification is not
  // taken as done.
  const bool added = domain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    try {
      TCollection* users = domain->CollectionByName(QStringLiteral("SysUsers"));
      TEntity* user = users->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(user, QStringLiteral("Login"), FLogin);
      AHolder->SetFieldValue(user, QStringLiteral("Name"), FLogin);
      // Its reaction stores the hash; the clear text is never stored.
      AHolder->SetFieldValue(user, QStringLiteral("PasswordText"), password);
      for (TEntity* role : roles) domain->DomainSession()->AddUserRole(AHolder, user, role->ID());
      return true;
    } catch (const std::exception& e) {
      error = ExceptionMessage(e);
      throw;
    }
  });
  if (!added)
    throw EStartFailure(QStringLiteral("the user \"%1\" could not be stored%2")
                            .arg(FLogin, error.isEmpty() ? QString() : QStringLiteral(": ") + error));
  QStringList names;
  // Roles are listed by code, even those found by name.
  for (TEntity* role : roles) names << VarToStr(role->GetFieldValue(QStringLiteral("Code")));
  std::printf("User \"%s\" added%s\n", FLogin.toLocal8Bit().constData(),
              names.isEmpty() ? "" : qPrintable(QStringLiteral(" with the role ") + names.join(QStringLiteral(", "))));
  std::fflush(stdout);
}

void EchoLogsToStderr() {
  // Each log line also goes to stderr, prefixed with the log file's name.
  TLogger::SetEcho([](const QString& AFileName, const QString& ALine, TMessageKind) {
    const QByteArray text = (QFileInfo(AFileName).fileName() + QStringLiteral(": ") + ALine).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
  });
}
