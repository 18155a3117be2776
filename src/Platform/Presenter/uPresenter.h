#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uRegistry.h"

class TPlatformContext;
class TAbstractInteractor;
class TUIArea;
class TView;
class TObject;

// A set of dialog results: bit n for value n (drOk = 2, drCancel = 4, ...).
using TDialogActions = uint8_t;
constexpr TDialogActions DialogAction(TDialogResult AResult) {
  return static_cast<TDialogActions>(1u << AResult);
}

// What a window opened by the UI builder calls while it is shown (a
// progress window's timer handler); it gets the timer.
using TNavigateCallback = std::function<void(TObject* ATimer)>;

// The images of one resolution that an interactor's areas show: the style's
// first, then the configuration's. The windowed presenter fills one.
class TImageList {
 public:
  explicit TImageList(int ASize) : FSize(ASize) {}
  virtual ~TImageList() = default;
  int Size() const { return FSize; }

 private:
  int FSize;
};

// A user interface kind (windowed, web, a test driver).
class TPresenter : public TAbstractPresenter {
 public:
  // Returns when this user interface has ended.
  virtual void Run(const QString& AParameter) = 0;
  virtual void Stop() {}
  void ShowPage(TAbstractInteractor* AInteractor, const QString& APageType) override {
    (void)AInteractor;
    (void)APageType;
  }
  void CloseAllPages(TAbstractInteractor* AInteractor) override;
  void OpenFile(const QString& AFileName, const QString& ADefaultApp) override { DoOpenFile(AFileName, ADefaultApp); }
  // The text is kept, so a presenter without a desktop still has it.
  void SetClipboardText(const QString& AText) override {
    FClipboardText = AText;
    DoSetClipboardText(AText);
  }
  const QString& ClipboardText() const { return FClipboardText; }

  // Messages and dialogs, owned by the active window.
  void ShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) {
    DoShowMessage(ACaption, AText, AMessageType);
  }
  // An empty set shows nothing and answers drCancel.
  TDialogResult ShowDialog(const QString& ACaption, const QString& AText, TDialogActions AActions) {
    return AActions == 0 ? drCancel : DoShowDialog(ACaption, AText, AActions);
  }
  TDialogResult ShowYesNoDialog(const QString& ACaption, const QString& AText, bool AWithCancel) {
    return ShowDialog(ACaption, AText,
                      DialogAction(drYes) | DialogAction(drNo) | (AWithCancel ? DialogAction(drCancel) : 0));
  }
  TDialogResult ShowOkCancelDialog(const QString& ACaption, const QString& AText) {
    return ShowDialog(ACaption, AText, DialogAction(drOk) | DialogAction(drCancel));
  }
  std::unique_ptr<TImageList> CreateImages(TAbstractInteractor* AInteractor, int ASize) {
    return DoCreateImages(AInteractor, ASize);
  }

  // Windows of the UI builder: the main window for an empty area name, a
  // modal child window for "child", none for any other name (the builder
  // then navigates inside an area it has).
  virtual TUIArea* CreateUIArea(TAbstractInteractor* AInteractor, TUIArea* AParent, TView* AView,
                                const QString& AAreaName, const TNavigateCallback& ACallback) {
    (void)AInteractor, (void)AParent, (void)AView, (void)AAreaName, (void)ACallback;
    return nullptr;
  }
  // Shows the main window, or runs a child window modally and answers its
  // result; a child window's area is released afterwards (its holder
  // detached first: the one who gave it ends it).
  virtual TDialogResult ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) {
    (void)AInteractor, (void)AAreaName, (void)AArea;
    return drNone;
  }

 protected:
  virtual void DoShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) {
    (void)ACaption, (void)AText, (void)AMessageType;
  }
  virtual TDialogResult DoShowDialog(const QString& ACaption, const QString& AText, TDialogActions AActions) {
    (void)ACaption, (void)AText, (void)AActions;
    return drCancel;
  }
  // Nothing without a desktop.
  virtual void DoOpenFile(const QString& AFileName, const QString& ADefaultApp) { (void)AFileName, (void)ADefaultApp; }
  virtual void DoSetClipboardText(const QString& AText) { (void)AText; }
  // An empty list of the size; the windowed presenter draws the images.
  virtual std::unique_ptr<TImageList> DoCreateImages(TAbstractInteractor* AInteractor, int ASize) {
    (void)AInteractor;
    return std::make_unique<TImageList>(ASize);
  }

 private:
  QString FClipboardText;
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
