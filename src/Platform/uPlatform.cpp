/*
 * Runs one start of the program. Run fixes paths, locale and settings, starts the task engine and
 * settles the single-instance hand-over. It then builds a TPlatform, initialises it and runs its
 * domains and presenters. The platform owns the configurations, users, domains, styles, presenters
 * and translation objects and exposes them through TPlatformContext. ThePlatform points at it only
 * while it exists. Teardown runs in reverse: callbacks off, platform stopped and destroyed, then
 * the mediator, the settings and the task engine.
 */
#include "src/Platform/uPlatform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "src/Common/uTask.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uStyle.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uProcessMediator.h"
#include "src/Platform/uSettings.h"

TPlatform* ThePlatform = nullptr;

namespace {

// A function-local static, so reporting works before and after any platform exists.
TErrorReporter& Reporter() {
  static TErrorReporter reporter;
  return reporter;
}

// The platform owns the task engine's life: it stops it however Run is left,
// after the mediator (declared later) whose waiting task runs on it.
struct TTaskEngineGuard {
  ~TTaskEngineGuard() { StopTaskEngine(); }
};

}  // namespace

QString StartupErrorText(const QString& AMessage) {
  return QStringLiteral("Ошибка старта приложения: ") + AMessage;
}

QString RunErrorText(const QString& AMessage) {
  return QStringLiteral("Ошибка приложения: ") + AMessage + QStringLiteral("\r\nДальнейшая работа невозможна");
}

TErrorReporter TPlatform::SetErrorReporter(TErrorReporter AReporter) {
  return std::exchange(Reporter(), std::move(AReporter));
}

void TPlatform::ReportError(const QString& AText) {
  QString line = AText;
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  // The pair "\r\n" is folded first so it yields one space, not two; "a\r\nb" becomes "a b".
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  if (Reporter()) Reporter()(AText);
}

bool TPlatform::IsSingletonMode(const TSettings& ASettings) {
  return ASettings.GetValue(QStringLiteral("Core"), QStringLiteral("RunMode"), QString())
             .compare(QLatin1String("singleton"), Qt::CaseInsensitive) == 0;
}

QString TPlatform::ChannelName(const QString& AAppDir) {
  // Takes the first 12 hex digits of the SHA-256 of the folder path, so the same folder always
  // gives the same name.
  const QByteArray digest = QCryptographicHash::hash(AAppDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
  return QStringLiteral("Tervana.Platform.") + QString::fromLatin1(digest);
}

int TPlatform::Run(const QStringList& AArguments, const TRunOptions& AOptions) {
  const QString parameter = AArguments.isEmpty() ? QString() : AArguments.first();
  InitPaths(ExecutableDir());
  // Sorting and case-insensitive matching follow the default locale; a bare C
  // locale would order texts by code point, so the desk falls back to Russian.
  if (QLocale::system().language() == QLocale::C) QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto settings = std::make_unique<TIniSettings>(AppDir + QStringLiteral("settings.ini"));
  const bool singleton = IsSingletonMode(*settings);

  TTaskEngineGuard engineGuard;
  StartTaskEngine();
  std::unique_ptr<TProcessMediator> mediator;
  if (AOptions.Channel != TRunOptions::chNone) mediator = std::make_unique<TProcessMediator>(ChannelName(AppDir), 255);
  // A service may not start as a second instance; a desk hands its parameter to the running one
  // and ends.
  if (singleton && mediator && mediator->AlreadyExists()) {
    if (AOptions.Channel == TRunOptions::chService)
      throw Exception(QStringLiteral("another instance of the program is running for this user"));
    // A parameter the running instance did not take is a failed start, not a
    // silent one.
    if (mediator->SendData(parameter)) return 0;
    ReportError(StartupErrorText(mediator->LastError()));
    return 1;
  }

  int status = 0;
  {
    auto platform = std::make_unique<TPlatform>(settings.get());
    // Set before Init so code run during initialisation can reach the platform. On failure it is
    // cleared before the platform is destroyed, and the exception goes on to Run's caller.
    ThePlatform = platform.get();
    try {
      platform->Init();
      if (AOptions.OnInitialized) AOptions.OnInitialized(platform.get());
    } catch (...) {
      ThePlatform = nullptr;
      platform.reset();
      throw;
    }
    if (mediator) {
      // The callbacks hold a raw platform pointer, so they are installed only after Init succeeded
      // and cleared before the platform is reset.
      mediator->SetOnDataReceived([p = platform.get()](const QString& AData) { p->ExecuteDefaultActions(AData); });
      mediator->SetOnError([p = platform.get()](const QString& AText) { p->LogError(AText); });
    }
    try {
      platform->DoRun(parameter);
    } catch (const EStartFailure& e) {
      ReportError(StartupErrorText(ExceptionMessage(e)));
      status = 1;
    } catch (const std::exception& e) {
      ReportError(RunErrorText(ExceptionMessage(e)));
      status = 1;
    }
    if (mediator) {
      mediator->SetOnDataReceived(nullptr);
      mediator->SetOnError(nullptr);
    }
    // Destroyed while ThePlatform still points at it, so code reached from DoStop in the
    // destructor can still use it.
    platform.reset();
    ThePlatform = nullptr;
  }
  // The mediator goes after the platform it calls back into. The settings go last, since the
  // platform holds them without owning them.
  mediator.reset();
  settings.reset();
  return status;
}

TPlatform::TPlatform(TSettings* ASettings) {
  std::srand(static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch()));
  FLocalizator =
      std::make_unique<TLocalizator>(AppDir + QStringLiteral("translations"), AppDir + QStringLiteral("settings.ini"));
  // Reads the language from ASettings directly, since FSettings is assigned only afterwards.
  FTranslator = std::make_unique<TTranslator>(
      FLocalizator.get(), ASettings->GetValue(QStringLiteral("Core"), QStringLiteral("Language"), QString()));
  FSettings = ASettings;
  FConfigurations = std::make_unique<TConfigurations>(this);
  FUsers = std::make_unique<TUsers>(this);
  FDomains = std::make_unique<TDomains>(this);
  FStyles = std::make_unique<TStyles>(this);
  FStyles->AddStyle(QStringLiteral("default"), QStringLiteral("basestyle.css"));
  FStyles->AddStyle(QStringLiteral("black"), QStringLiteral("basestyle.css"));
  FStyles->AddStyle(QStringLiteral("red"), QStringLiteral("red.css"));
  FPresenters = std::make_unique<TPresenters>(this);
  SetPlatformContext(this);
}

TPlatform::~TPlatform() {
  try {
    // Stop failures are reported, not thrown, since an exception leaving a destructor would end
    // the program.
    DoStop();
  } catch (const std::exception& e) {
    ReportError(RunErrorText(ExceptionMessage(e)));
  }
  // Owned parts are released in the exact reverse order of their construction, presenters first
  // and the localizator last.
  FPresenters.reset();
  FStyles.reset();
  FDomains.reset();
  FUsers.reset();
  FConfigurations.reset();
  FTranslator.reset();
  FLocalizator.reset();
  // Cleared only if no other platform has claimed the context meanwhile.
  if (PlatformContext() == this) SetPlatformContext(nullptr);
}

void TPlatform::Init() {
  FUsers->Init();
  FConfigurations->Init();
  FDomains->Init();
  FPresenters->Init();
  FStyles->Init();
}

void TPlatform::DoRun(const QString& AParameter) {
  // Domains start before presenters, and DoStop stops presenters before domains, so a presenter
  // never runs against a stopped domain.
  for (TDomain* domain : *FDomains) domain->Run();
  for (TPresenter* presenter : *FPresenters) presenter->Run(AParameter);
}

void TPlatform::DoStop() {
  for (TPresenter* presenter : *FPresenters) presenter->Stop();
  for (TDomain* domain : *FDomains) domain->Stop();
}

void TPlatform::ExecuteDefaultActions(const QString& AData) {
  // A hand-over with no parameter does nothing.
  if (AData.isEmpty()) return;
  for (TDomain* domain : *FDomains) domain->ExecuteDefaultAction(nullptr, AData);
}

void TPlatform::LogError(const QString& AText) {
  for (TDomain* domain : *FDomains)
    if (TLogger* logger = domain->Logger()) logger->AddMessage(AText, mkError);
}

QString TPlatform::Language() const {
  return FTranslator->Language();
}
void TPlatform::SetLanguage(const QString& ALanguage) {
  FTranslator->SetLanguage(ALanguage);
}

TConfiguration* TPlatform::ConfigurationByName(const QString& AName) const {
  return FConfigurations->ObjectByName(AName);
}
TUser* TPlatform::UserByName(const QString& AUserName) const {
  return FUsers->GetByName(AUserName);
}
TStyle* TPlatform::StyleByName(const QString& AName) const {
  return FStyles->GetByName(AName);
}
TPresenter* TPlatform::PresenterByName(const QString& APresenterName) const {
  return FPresenters->GetByName(APresenterName);
}
TDomain* TPlatform::DomainById(int AId) const {
  // Out-of-range ids, negative ones included, give nullptr instead of failing.
  return AId >= 0 && AId < FDomains->Count() ? (*FDomains)[AId] : nullptr;
}
TDomain* TPlatform::DomainByUid(const QString& AUid) const {
  return FDomains->GetByUid(AUid);
}
QString TPlatform::Translate(const QString& AKey, const QString& ADefault) const {
  return FTranslator->Translate(AKey, ADefault);
}
