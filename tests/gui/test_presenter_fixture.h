#pragma once

// The windowed presenter's tests: a logged-in PresenterDesk domain, the
// presenter with probe editors (a line edit that writes what was typed
// when it is left, as a real editor may), and a driver for modal windows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "PresenterDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

// Made inside the parent area's control: a parentless widget would be a
// window of its own.
QWidget* ParentControl(TUIArea* AArea);

// Text fields: a line edit writing its text when editing finishes.
class TProbeTextEditor : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;

 protected:
  void DoCreateControl() override { FControl = new QLineEdit(ParentControl()); }
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;

 private:
  QLineEdit* Edit() const { return qobject_cast<QLineEdit*>(Control()); }
  QWidget* ParentControl() const { return ::ParentControl(Parent()); }
  QMetaObject::Connection FConnection;
};

// Every other field kind: an inert frame.
class TProbeFrameEditor : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;

 protected:
  void DoCreateControl() override;
};

void RegisterProbeEditors(TWinVCLPresenter& APresenter);

// Runs an action on the next modal window that opens above the current one.
class TModalDriver {
 public:
  ~TModalDriver() { Stop(); }
  // Forgets every action still waiting.
  void Stop();
  void Next(std::function<void(QWidget*)> AAction);
  // Every modal window opened meanwhile is answered: presses the button.
  void AnswerBoxes(int AButton, QStringList* ATexts = nullptr);

 private:
  std::vector<QPointer<QTimer>> FTimers;
};

class TWindowTest : public TPresenterTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  TUIBuilder* Builder() const { return FInteractor->UIBuilder(); }
  TView* RootView() const { return Builder()->RootView(); }
  void OpenMainForm();
  // The editor of a field in a window.
  static QLineEdit* EditOf(QWidget* AWindow, const QString& AFieldName);
  // Presses a button of a message box.
  static void Press(QWidget* ABox, int AButton);
  // Edits a new fund in a child window; AInWindow runs while it is open.
  bool EditNewFund(const std::function<void(QDialog*)>& AInWindow, TEntity** ACreated = nullptr);
  // The same for a stored record.
  bool EditEntity(TEntity* AEntity, const std::function<void(QDialog*)>& AInWindow);

  TWinVCLPresenter FPresenter;
  TModalDriver FDriver;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
};
