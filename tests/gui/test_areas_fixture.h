#pragma once

// The window tests of the areas: a windowed presenter whose windows are made
// by the test (a main window, dialogs that are never run modally), probe
// editors in its registry, and a logged-in interactor on the presentation
// desk.

#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "PresenterDesk.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

// An editor over a plain frame: its units in the arrangement, what it was
// filled with, and a value it writes back on OnChange.
class TAreaProbe : public TVCLFieldArea {
 public:
  TAreaProbe(TUIArea* AParent, const QString& AParams, TView* AView) : TVCLFieldArea(AParent, AParams, AView) {}
  int Units = 1;
  int Fills = 0;
  int Deinits = 0;
  Variant Shown;
  Variant ToWrite;
  int LayoutPositionCount() const override { return Units; }

 protected:
  void DoCreateControl() override { FControl = new QFrame(); }
  void FillEditor() override {
    ++Fills;
    // Object and list fields have no simple value to show.
    Shown = View()->DefinitionKind() == dkSimpleField ? View()->FieldValue() : Variant();
  }
  void DoDeinit() override { ++Deinits; }
  void FillModel() override { View()->SetFieldValue(Holder(), ToWrite); }
};

class TAreasPresenter : public TWinVCLPresenter {
 public:
  TUIArea* CreateUIArea(TAbstractInteractor* AInteractor, TUIArea* AParent, TView* AView, const QString& AAreaName,
                        const TNavigateCallback& ACallback) override;
  TDialogResult ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) override;
  // Runs while a child window is "modal"; it may close the window.
  std::function<void(TVCLArea*)> OnModal;
  std::vector<QPointer<QWidget>> Windows;
};

class AreasTest : public TPresenterTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  TUIBuilder* Builder() const { return FInteractor->UIBuilder(); }
  TView* RootView() const { return Builder()->RootView(); }
  TVCLArea* Main() const { return static_cast<TVCLArea*>(Builder()->RootArea()); }
  QMainWindow* MainWindow() const { return Main() ? qobject_cast<QMainWindow*>(Main()->Control()) : nullptr; }
  // The main window from a layout of the desk ("MainForm" by default).
  void OpenMain(const QString& ALayout = QStringLiteral("MainForm"));
  void WriteLayout(const QString& AName, const QString& AText) const;
  // The area whose control has that object name, depth first.
  static TVCLArea* FindByControl(TUIArea* AFrom, const QString& AObjectName);
  static TVCLArea* FindById(TUIArea* AFrom, const QString& AId);
  // A bare panel area (not in the builder's tree), released by the test.
  TVCLArea* NewPanel();

  TAreasPresenter FPresenter;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
};
