#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "src/Platform/uException.h"
#include "src/Platform/uPlatformContext.h"

class TSettings;
class TConfiguration;
class TConfigurations;
class TUser;
class TUsers;
class TStyle;
class TStyles;
class TDomain;
class TDomains;
class TPresenter;
class TPresenters;
class TLocalizator;
class TTranslator;

// Shows an error text to the user; the program installs one that opens a
// message box where a display exists. The default writes to stderr.
using TErrorReporter = std::function<void(const QString&)>;

class TPlatform;

// How one start of the program uses the platform.
struct TRunOptions {
  enum TChannel {
    // The desk: in single-instance mode a later start hands its parameter to
    // the running instance and ends.
    chDesk,
    // A service: in single-instance mode it starts only as the first
    // instance (it is the one that takes the hand-overs).
    chService,
    // A tool run beside anything: no single-instance channel at all.
    chNone
  };
  TChannel Channel = chDesk;
  // Once the platform is initialised, before its domains run (and schedule
  // their planned jobs).
  std::function<void(TPlatform*)> OnInitialized;
};

// Raised by a presenter whose run could not begin (a service that cannot log
// in): reported as a failed start rather than as a failed run.
class EStartFailure : public Exception {
 public:
  using Exception::Exception;
};

class TPlatform : public TPlatformContext {
 public:
  // The program's only entry into the platform; returns when the program is to
  // end: 0 after a clean run, 1 when the run failed (already reported).
  // Start-up failures leave as exceptions.
  static int Run(const QStringList& AArguments, const TRunOptions& AOptions = {});
  // Returns the reporter it replaces.
  static TErrorReporter SetErrorReporter(TErrorReporter AReporter);
  // stderr gets the text as one line (line breaks folded), so that a log
  // collector keeps it whole; the reporter gets it as it is.
  static void ReportError(const QString& AText);
  // The single-instance channel's name: one desk per user and installation
  // (an installation has its own work folder and database, so a file handed
  // to another installation's desk would land in the wrong journal).
  static QString ChannelName(const QString& AAppDir);

  // "singleton" in [Core] RunMode, in any case.
  static bool IsSingletonMode(const TSettings& ASettings);

  explicit TPlatform(TSettings* ASettings);
  ~TPlatform();
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  TConfigurations* Configurations() const override { return FConfigurations.get(); }
  TUsers* Users() const override { return FUsers.get(); }
  TPresenters* Presenters() const { return FPresenters.get(); }
  TDomains* Domains() const { return FDomains.get(); }
  TStyles* Styles() const { return FStyles.get(); }
  TSettings* Settings() const override { return FSettings; }
  TLocalizator* Localizator() const { return FLocalizator.get(); }
  QString Language() const override;
  void SetLanguage(const QString& ALanguage);

  TConfiguration* ConfigurationByName(const QString& AName) const override;
  TUser* UserByName(const QString& AUserName) const;
  TStyle* StyleByName(const QString& AName) const;
  TPresenter* PresenterByName(const QString& APresenterName) const;
  TDomain* DomainById(int AId) const;
  TDomain* DomainByUid(const QString& AUid) const;
  QString Translate(const QString& AKey, const QString& ADefault) const;

  // The single-instance hand-over: every domain runs its default action.
  void ExecuteDefaultActions(const QString& AData);
  // Into the working log of every domain.
  void LogError(const QString& AText);

 private:
  void Init();
  void DoRun(const QString& AParameter);
  void DoStop();

  TSettings* FSettings;  // not owned
  std::unique_ptr<TConfigurations> FConfigurations;
  std::unique_ptr<TUsers> FUsers;
  std::unique_ptr<TStyles> FStyles;
  std::unique_ptr<TDomains> FDomains;
  std::unique_ptr<TPresenters> FPresenters;
  std::unique_ptr<TLocalizator> FLocalizator;
  std::unique_ptr<TTranslator> FTranslator;
};

extern TPlatform* ThePlatform;

// The two fixed texts of failures that end the program.
QString StartupErrorText(const QString& AMessage);
QString RunErrorText(const QString& AMessage);
