#pragma once

// The windowed desktop presenter ("WinVCL"): the message loop, the login,
// windows for the UI builder, message boxes and dialogs, image lists and the
// registry of field editor classes.

#include <QCursor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "src/Platform/Presenter/uPresenter.h"

class QSystemTrayIcon;
class QWidget;
class TDomain;
class TFieldDef;
class TInteractor;
class TVCLFieldArea;
class TStartFm;
class TLoginFm;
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
  void Logout(TInteractor* AInteractor);

  TUIArea* CreateUIArea(TAbstractInteractor* AInteractor, TUIArea* AParent, TView* AView, const QString& AAreaName,
                        const TNavigateCallback& ACallback) override;
  TDialogResult ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) override;
  void ShowPage(TAbstractInteractor* AInteractor, const QString& APageType) override;
  void ToggleUI(bool AVisible);

  // Editors.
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

 protected:
  void DoShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) override;
  TDialogResult DoShowDialog(const QString& ACaption, const QString& AText, TDialogActions AActions) override;
  void DoOpenFile(const QString& AFileName, const QString& ADefaultApp) override;
  void DoSetClipboardText(const QString& AText) override;
  std::unique_ptr<TImageList> DoCreateImages(TAbstractInteractor* AInteractor, int ASize) override;

 private:
  std::map<QString, TUIClassInfo> FUIClasses;
  int FLongOperationCount = 0;
  QCursor FPrevCursor;
  bool FHadOverrideCursor = false;
  std::function<void(const QString&)> FOnRFIDRead;
  QPointer<QSystemTrayIcon> FTrayIcon;
  QPointer<TStartFm> FStartForm;
  QPointer<TLoginFm> FLoginForm;
  QStringList FEditedEntityNames;
  QPointer<QWidget> FMainForm;
  std::unique_ptr<TdmGUI> FGUIData;
  std::vector<std::unique_ptr<TInteractor>> FInteractors;
};
