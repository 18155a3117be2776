#pragma once

// The real desk in its windows: the "CorvalisDemo" configuration with the
// layouts an installation has, a started domain, the windowed presenter and
// a driver for its modal windows; helpers to log in, type and find the
// journal's grid as a person would.

#include <QString>
#include <QStringList>

#include "CorvalisDesk.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "test_presenter_fixture.h"

class QToolButton;
class QWidget;
class TCollectionEditor;

class TDeskWindowsTest : public TCorvalisDeskTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What a test's installation differs in, before the domain starts.
  virtual void BeforeStart() {}

  // Replaces what the focused editor holds (QTest types ASCII keys only).
  static void Type(QWidget* AWidget, const QString& AText);
  template <class T>
  static T* Control(QWidget* AWindow, const char* AFieldName) {
    T* control = AWindow->findChild<T*>(QLatin1String(AFieldName));
    EXPECT_NE(control, nullptr) << AFieldName;
    return control;
  }
  // Answers the login window as the administrator.
  static void AnswerLogin(QWidget* AWindow, const QString& APassword);
  // Logs in as the administrator and answers every question that follows
  // with No (the desk asks about funds without reports); the main window.
  QWidget* LogIn(QStringList* AAsked = nullptr);
  // A tool button of a window by its text.
  static QToolButton* Button(QWidget* AWindow, const QString& AText);
  // The visible grid of the main window's current page.
  static TCollectionEditor* JournalGrid(QWidget* AMain);
  // The journal opened from the navigation bar, as the user does.
  TCollectionEditor* OpenJournal(QWidget* AMain);

  TWinVCLPresenter FPresenter;
  TModalDriver FDriver;
};
