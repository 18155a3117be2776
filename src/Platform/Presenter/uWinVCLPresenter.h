#pragma once

// The windowed desktop presenter ("WinVCL"): the message loop, the login,
// windows for the UI builder, message boxes and dialogs, image lists and the
// registry of field editor classes.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/uVariant.h"

class QDialog;
class QSystemTrayIcon;
class QWidget;
class TDomain;
class TFieldDef;
class TInteractor;
class TVCLFieldArea;
class TStartFm;
class TLoginFm;
class TDebugFm;
class TInteractorForm;
class QTranslator;
class TdmGUI;

enum TUIItemType {
  uiTextEdit,
  uiBoolEdit,
  uiEntityEdit,
  uiIntegerEdit,
  uiEnumEdit,
  uiFlagEdit,
  uiFloatEdit,
  uiDateEdit,
  uiCurrencyEdit,
  uiListEdit,
  uiBLOBEdit,
  uiColorEdit,
};
QString UIItemTypeName(TUIItemType AType);

// An editor class: makes a complete editor for (parent area, parameters, view).
using TEditorFactory = std::function<TVCLFieldArea*(TUIArea* AParent, const QString& AParams, TView* AView)>;

struct TUIClassInfo {
  QString FName;  // the editor style; may be empty
  TUIItemType FType = uiTextEdit;
  TEditorFactory FClass;
};

// The timer a progress window's callback gets: started by the callback, it
// drives the window while it is shown.
class TVCLTimer : public TObject {
 public:
  explicit TVCLTimer(QTimer* ATimer) : FTimer(ATimer) {}
  QTimer* Timer() const { return FTimer.data(); }

 private:
  QPointer<QTimer> FTimer;
};

// A modal child window closes through QDialog::done with a TDialogResult
// (QDialog::Rejected counts as drCancel); the presenter's close handler may
// keep it open.
class TWinVCLPresenter : public TPresenter {
 public:
  TWinVCLPresenter();
  ~TWinVCLPresenter() override;

  // The registry kind name.
  static QString KindName() { return QStringLiteral("WinVCL"); }

  void Run(const QString& AParameter) override;
  void Stop() override;
  // The login dialog until a user logs in or the dialog is cancelled; the
  // new interactor (owned by the presenter until Logout), or none.
  TInteractor* Login(TDomain* ADomain);
  // Frees the interactor; while one of its child windows runs modally the
  // windows are closed and the interactor goes once the stack has unwound
  // to the event loop.
  void Logout(TInteractor* AInteractor);
  int InteractorCount() const { return static_cast<int>(FInteractors.size()); }

  TUIArea* CreateUIArea(TAbstractInteractor* AInteractor, TUIArea* AParent, TView* AView, const QString& AAreaName,
                        const TNavigateCallback& ACallback) override;
  TDialogResult ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) override;
  void ShowPage(TAbstractInteractor* AInteractor, const QString& APageType) override;
  void ToggleUI(bool AVisible);
  // A fixed window of one user, modal, centred on the main window; while it
  // runs a log-out of the user closes it first. QDialog::Rejected when the
  // user went meanwhile.
  int RunInteractorForm(TInteractorForm* AForm);
  // The debug window once a "dev" domain asked for it.
  TDebugFm* DebugForm() const;

  // Qt's own texts (standard buttons, context menus) in the desk's
  // language; Russian for the empty language or one Qt has no texts for.
  void ApplyLanguage(const QString& ALanguage);
  // The Qt locale code of a desk language ("english" -> "en").
  static QString QtLanguageCode(const QString& ALanguage);

  // Editors.
  // Every editor class of the desk, once (Run does it first).
  void RegisterEditorClasses();
  void RegisterUIClass(TUIItemType AType, const QString& AStyleName, TEditorFactory AClass);
  TVCLFieldArea* CreateFieldArea(TUIArea* AParentArea, const QString& AStyleName, TView* AView);

  // The hourglass while work runs; calls nest and must balance.
  void LongOperationStarted();
  void LongOperationEnded();
  int LongOperationCount() const { return FLongOperationCount; }
  int GetWidthByType(int AWidth, const TFieldDef* AFieldDef) const;
  void SetAsMainForm(QWidget* AForm);
  QWidget* MainForm() const { return FMainForm.data(); }
  TdmGUI* GUIData() const { return FGUIData.get(); }

  // What the login dialog is given while it is open: a card code read.
  void RFIDRead(const QString& ACode);
  TLoginFm* LoginForm() const;
  TStartFm* StartForm() const;

  // The child window's close handler: true lets it close with AResult
  // (which the question may turn into drOk or drCancel).
  bool ChildCloseQuery(QDialog* AForm, TDialogResult& AResult);
  // The main window's: true when it may close (its user then logged out).
  bool MainCloseQuery(QWidget* AForm);

 protected:
  void DoShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) override;
  TDialogResult DoShowDialog(const QString& ACaption, const QString& AText, TDialogActions AActions) override;
  void DoOpenFile(const QString& AFileName, const QString& ADefaultApp) override;
  void DoSetClipboardText(const QString& AText) override;
  std::unique_ptr<TImageList> DoCreateImages(TAbstractInteractor* AInteractor, int ASize) override;

 private:
  // Required fields left empty, then a duplicate: false (and told) when
  // the window's entity cannot be accepted.
  bool ValidateChildArea(TUIArea* AArea);
  QString ChildCaption(TInteractor* AInteractor, TView* AView) const;

  std::map<QString, TUIClassInfo> FUIClasses;
  int FLongOperationCount = 0;
  std::function<void(const QString&)> FOnRFIDRead;
  QPointer<QSystemTrayIcon> FTrayIcon;
  QPointer<TStartFm> FStartForm;
  QPointer<TLoginFm> FLoginForm;
  QPointer<TDebugFm> FDebugForm;
  std::unique_ptr<QTranslator> FQtTranslator;
  QStringList FEditedEntityNames;
  QPointer<QWidget> FMainForm;
  std::unique_ptr<TdmGUI> FGUIData;
  std::vector<std::unique_ptr<TInteractor>> FInteractors;
  // Child windows running modally, innermost last, with their interactor.
  std::vector<std::pair<QPointer<QDialog>, TInteractor*>> FModalForms;
  bool FEditorsRegistered = false;
};
