#pragma once

// A headless area kind and presenter for the builder's tests: areas record
// what they were made for, refreshes and states; the presenter makes
// windows of that kind, answers dialogs from a queue and runs a test's
// function while a child window is "modal".

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "PresenterDesk.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uUIBuilder.h"

class TTestArea : public TUIArea {
 public:
  // AKind: "main", "child", "area", "action", "list", "editor", "empty", "service", "item".
  TTestArea(TUIArea* AParent, const QString& AId, TView* AView, const QString& AKind, const QString& AClassName,
            const QString& AControlName);

  const QString& Kind() const { return FKind; }
  const QString& ClassName() const { return FClassName; }
  const QString& ControlName() const { return FControlName; }
  TDialogResult ModalResult() const { return FModalResult; }
  bool Closed() const { return FClosed; }
  TViewState AppliedState() const { return FAppliedState; }
  const std::vector<std::pair<int, TObject*>>& Refreshes() const { return FRefreshes; }
  int RefreshCount(int AKind) const;
  const QStringList& Executed() const { return FExecuted; }
  int Activations() const { return FActivations; }
  const std::vector<TMenuItemDesc>& MenuItems() const { return FMenuItems; }
  QString CaptionOf() const { return FCaption; }
  int Left() const { return FLeft; }
  int Width() const { return FWidth; }

  // Depth first, this area included.
  TTestArea* Find(const std::function<bool(TTestArea*)>& APredicate);
  TTestArea* FindByKindAndId(const QString& AKind, const QString& AId);
  // "<kind> <id>" of every area below, depth first, indented by depth.
  QStringList Tree(int ADepth = 0) const;

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void DoClose(TDialogResult AModalResult) override;
  TUIArea* DoCreateChildArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) override;
  TUIArea* DoCreateChildAction(TUILayout* ALayout, TView* AView, const QStringList& AParams) override;
  TUIArea* DoCreateChildList(TUILayout* ALayout, TView* AView) override;
  TUIArea* DoCreateChildEditor(TUILayout* ALayout, TView* AView, const QStringList& AParams) override;
  TUIArea* DoCreateChildEmptyArea(TView* AView) override;
  void AppendServiceArea(const QString& ALayoutName) override;
  QString GetName() const override;
  void AssignFromLayout(TUILayout* ALayout) override;
  void Refresh(int AKind, TObject* AParameter) override;
  void DoActivate() override { ++FActivations; }
  void DoExecuteUIAction(TView* AView) override;
  void ApplyViewState(TViewState AState) override { FAppliedState = AState; }
  void CreateCaption(TFieldDef* AFieldDef) override;
  bool DescribeControl(TAreaControl& AControl) const override;

 private:
  QString FKind;
  QString FClassName;
  QString FControlName;
  QString FCaption;
  TDialogResult FModalResult = drNone;
  bool FClosed = false;
  TViewState FAppliedState = vsHidden;
  std::vector<std::pair<int, TObject*>> FRefreshes;
  QStringList FExecuted;
  int FActivations = 0;
  std::vector<TMenuItemDesc> FMenuItems;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
};

class TTestPresenter : public TPresenter {
 public:
  void Run(const QString&) override {}
  TUIArea* CreateUIArea(TAbstractInteractor* AInteractor, TUIArea* AParent, TView* AView, const QString& AAreaName,
                        const TNavigateCallback& ACallback) override;
  TDialogResult ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) override;
  void ShowPage(TAbstractInteractor*, const QString& APageType) override { Pages << APageType; }

  // Runs while a child window is "modal"; its area may be closed meanwhile.
  std::function<void(TTestArea*)> OnModal;
  // Answers of dialogs, first first; drYes when empty.
  std::deque<TDialogResult> Answers;
  QStringList Messages;  // "<caption>|<text>|<type>"
  QStringList Dialogs;   // "<caption>|<text>"
  QStringList Pages;
  QStringList Windows;  // "<area name>" for every window made
  std::vector<int> ImageSizes;

 protected:
  void DoShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) override;
  TDialogResult DoShowDialog(const QString& ACaption, const QString& AText, TDialogActions AActions) override;
  std::unique_ptr<TImageList> DoCreateImages(TAbstractInteractor* AInteractor, int ASize) override;
};

// A PresenterDesk domain with "admin" logged in and an interactor on the
// test presenter.
class TUITest : public TPresenterTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  TUIBuilder* Builder() const { return FInteractor->UIBuilder(); }
  TView* RootView() const { return Builder()->RootView(); }
  TTestArea* Main() const { return static_cast<TTestArea*>(Builder()->RootArea()); }
  // The main window from the desk's "MainForm".
  void OpenMainForm();
  // A layout file of the desk's configuration.
  void WriteLayout(const QString& AFileName, const QString& AText) const;

  TTestPresenter FPresenter;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
};
