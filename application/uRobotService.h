#pragma once

// The program without windows: the robot service ("--robot") that runs the
// desk's planned jobs in the name of a user with the role "Services", and the
// set-up of such a user from the command line ("--add-user").

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/uVariant.h"

class QSocketNotifier;
class TDomain;
class TPlatform;
class TUserSession;

// Test facility: CORVALIS_CLOCK_SPEED=N (a number, at least 1) makes the
// desk's clock and its schedulers run N times faster from the real start
// time, so that whole-minute slots pass in seconds. Unset, nothing changes.
class TFastClock {
 public:
  static constexpr const char* cVariable = "CORVALIS_CLOCK_SPEED";
  // The speed the environment asks for: 1 when unset; raises on a value that
  // is not a number of at least 1.
  static double SpeedFromEnvironment();
  explicit TFastClock(double ASpeed);
  double Speed() const { return FSpeed; }
  TDateTime Now() const;
  // The desk's clock (AppNow) and every configuration's scheduler: its clock,
  // and its tick interval shortened by the speed. Before the domains run.
  void Install(TPlatform* APlatform) const;

 private:
  double FSpeed;
  TDateTime FStart;
  qint64 FStartMs;  // monotonic
};

// SIGTERM and SIGINT end the event loop: the handler only writes to a pipe,
// whose reading end wakes the loop through a socket notifier.
class TStopSignals : public QObject {
 public:
  TStopSignals();
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;
  // The signal that ended the loop ("SIGTERM"), empty before.
  QString Received() const { return FReceived; }

 private:
  void Read();

  std::unique_ptr<QSocketNotifier> FNotifier;
  QString FReceived;
};

// Where the robot's password comes from: the file "[Robot] PasswordFile" of
// the configuration's settings names (a relative name is taken from the work
// folder; the file must be the user's own and owner-only), else the
// environment's CORVALIS_ROBOT_PASSWORD. Raises EStartFailure with the reason.
QString ReadRobotPassword(const QString& APasswordFile, const QString& AWorkDir, const QString& ALogin);

// The robot: logs every domain in as "[Robot] Login" (a user with the role
// "Services", whose session the planned jobs and hand-overs then use), runs
// the event loop until a stop signal, and logs out. A start that cannot log
// in raises EStartFailure.
class TRobotPresenter : public TPresenter {
 public:
  explicit TRobotPresenter(TStopSignals* ASignals) : FSignals(ASignals) {}
  void Run(const QString& AParameter) override;
  void Stop() override;

 private:
  struct TLogin {
    TDomain* Domain;
    TUserSession* Session;
  };
  TStopSignals* FSignals;  // not owned
  std::vector<TLogin> FLogins;
};

// Adds a user with roles to the first domain, through its logged change path,
// with a password read twice from standard input.
class TAddUserPresenter : public TPresenter {
 public:
  TAddUserPresenter(const QString& ALogin, const QStringList& ARoles) : FLogin(ALogin), FRoles(ARoles) {}
  void Run(const QString& AParameter) override;

 private:
  QString FLogin;
  QStringList FRoles;
};

// One line of a password from standard input, without echo on a terminal
// (prompted on stderr there). Raises EStartFailure at the end of input.
QString ReadPasswordLine(const QString& APrompt);

// Every line of the logs also on stderr, as "<log file name>: <line>"; the
// robot turns it on once it runs (a failed start says so in one line).
void EchoLogsToStderr();
