#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "src/Platform/uRegistry.h"

class TPlatformContext;
class TAbstractInteractor;

// A user interface kind (windowed, web, a test driver).
class TPresenter {
 public:
  virtual ~TPresenter() = default;
  // Returns when this user interface has ended.
  virtual void Run(const QString& AParameter) = 0;
  virtual void Stop() {}
  // A fixed window of the interactor: "about", "options", "rtf_reports",
  // "debug"; other page types do nothing.
  virtual void ShowPage(TAbstractInteractor* AInteractor, const QString& APageType) {
    (void)AInteractor;
    (void)APageType;
  }
  // Closes every page of the interactor's tabbed work area.
  virtual void CloseAllPages(TAbstractInteractor* AInteractor) { (void)AInteractor; }
};

using TPresenterFactory = std::function<std::unique_ptr<TPresenter>()>;

// Presenter kinds are registered by the program before the platform runs.
void RegisterPresenterKind(const QString& AName, TPresenterFactory AFactory);
void ClearPresenterKinds();

class TPresenters : public TRegistry<TPresenter> {
 public:
  explicit TPresenters(TPlatformContext* APlatform) : FPlatform(APlatform) {}
  // One presenter per registered kind, in registration order: "Web" is
  // appended, every other kind goes to the front.
  void Init();
  TPresenter* GetByName(const QString& AName) const { return ObjectByName(AName); }

 private:
  TPlatformContext* FPlatform;
};
