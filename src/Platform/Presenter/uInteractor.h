#pragma once

#include <QString>
#include <map>
#include <memory>

#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uUIBuilder.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/Presenter/uView.h"

class TConfiguration;
class TDomain;
class TEntity;
class TEntityList;
class TFieldDef;
class TStyle;
class TUserSession;
class TView;

// The controller of one logged-in user's interface: it binds the session,
// its domain and configuration, the presenter that draws, the UI builder
// with the view tree, the style and the image lists. The script and the
// areas reach the rest of the system through it.
//
// Lifetimes: the session knows its interactor while it lives; a session
// that goes first (the domain going) tells it, and the interactor then
// lets go of every area and view that points into that domain.
class TInteractor : public TAbstractInteractor {
 public:
  TInteractor(TPresenter* APresenter, TStyle* AStyle, TUserSession* ASession);
  ~TInteractor() override;
  TInteractor(const TInteractor&) = delete;
  TInteractor& operator=(const TInteractor&) = delete;

  TUIBuilder* UIBuilder() const override { return FUIBuilder.get(); }
  TPresenter* Presenter() const override { return FPresenter; }
  // None once the session has gone.
  TUserSession* Session() const override { return FSession; }
  TDomain* Domain() const override { return FDomain; }
  TConfiguration* Configuration() const { return FConfiguration; }
  TStyle* Style() const { return FStyle; }
  const QString& AppTitle() const { return FAppTitle; }
  // An object field left out of forms opened in the current context.
  const QString& CurrentContext() const { return FCurrentContext; }
  void SetCurrentContext(const QString& AContext) { FCurrentContext = AContext; }
  int SysImagesResolution() const { return FSysImagesResolution; }
  void SetSysImagesResolution(int AResolution) { FSysImagesResolution = AResolution; }
  const QString& Layout() const { return FLayout; }
  void SetLayout(const QString& ALayout) { FLayout = ALayout; }
  // Configuration image n sits at position n - CfgImagesIndent.
  int CfgImagesIndent() const { return FCfgImagesIndent; }
  void SetCfgImagesIndent(int AIndent) { FCfgImagesIndent = AIndent; }
  // The image list of a resolution, made by the presenter once.
  TImageList* GetImages(int AResolution);

  QString Translate(const QString& AKey, const QString& ADefault) const override;
  // Refused while the session holds the domain lock: no window opens
  // inside a locked section.
  void ShowMessage(const QString& AText, TMessageType AMessageType = msInfo) override;
  TDialogResult ShowYesNoDialog(const QString& ACaption, const QString& AText, bool AWithCancel = false) override;
  // The change manager's question, asked while it holds the lock.
  bool AskYesNo(const QString& ACaption, const QString& AText) override;

  // Runs the script for the view; a failure comes back as one plain
  // exception "Ошибка при выполнении [<view name>]. Причина: <message>".
  bool ExecuteAction(TAbstractView* AView, TChangeHolder* AParentHolder) override;
  // The same for a view path from the root.
  bool ExecuteAction(const QString& AActionName, TChangeHolder* AParentHolder);
  // "<definition>/<ID>", or "<definition>/New<n>" for ID -n; none for ID 0.
  TView* GetViewOfEntity(TEntity* AEntity) override;

  using TAbstractInteractor::AtomicEditEntity;
  // The edit in a modal child window: a holder retained in one atomic
  // write, the window outside any, the holder released in a second one
  // (also when the window or the view function fails).
  bool AtomicEditEntity(const TGetViewFunc& AGetViewFunc, TChangeHolder* AParentHolder) override;
  bool AtomicEditParams(TAbstractView* AView) override;
  void ViewEntity(TAbstractView* AView) override;

  // Whether a field is left out of a generated form / a grid of ASource
  // (the entity list shown, or none).
  bool NeedSkipField(TEntityList* ASource, TFieldDef* AFieldDef) const;
  bool NeedSkipColumn(TEntityList* ASource, TFieldDef* AFieldDef) const;

  void SessionFreeing(TUserSession* ASession) override;

 private:
  // The common core of the child-window edits; true when confirmed.
  bool ShowInChildWindow(TAbstractView* AView, TChangeHolder* AHolder);
  void CheckUnlocked() const;

  std::unique_ptr<TUIBuilder> FUIBuilder;
  TPresenter* FPresenter;          // not owned
  TUserSession* FSession;          // not owned
  TDomain* FDomain;                // not owned
  TConfiguration* FConfiguration;  // not owned
  TStyle* FStyle;                  // not owned
  QString FCurrentContext;
  int FSysImagesResolution = 16;
  int FCfgImagesIndent = 0;
  QString FLayout;
  QString FAppTitle;
  std::map<int, std::unique_ptr<TImageList>> FImages;
};
