/*
 * Sets up and tears down the windowed desk for GUI tests, with helpers that act as a user would.
 * SetUp copies the installation's layouts into the work folder, runs the subclass's BeforeStart,
 * then starts the domain and registers the editor classes. TearDown stops the modal driver and the
 * presenter, flushes deferred deletes, and only then stops the domain and the task engine. LogIn
 * queues a login handler on FDriver that also has it answer message boxes with No. OpenJournal
 * clicks the journal's navigation button and returns the visible grid's editor.
 */
#include "test_desk_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include "src/Common/uTask.h"
#include "src/GUI/LoginForm.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/Presenter/VCL/Editors/vclEntityGrid.h"

void TDeskWindowsTest::SetUp() {
  TCorvalisDeskTest::SetUp();
  // The configuration's folder gets the desk's layouts, as an installation has them.
  QDir().mkpath(WorkDir() + QStringLiteral("/layouts"));
  const QDir layouts(QStringLiteral(DESK_LAYOUTS_DIR));
  for (const QString& name : layouts.entryList({QStringLiteral("*.dfm")}, QDir::Files))
    QFile::copy(layouts.filePath(name), WorkDir() + QStringLiteral("/layouts/") + name);
  // Settings written here are already on disk when Start reads them.
  BeforeStart();
  Start();
  FPresenter.RegisterEditorClasses();
}

void TDeskWindowsTest::TearDown() {
  FDriver.Stop();
  FPresenter.Stop();
  // Deferred deletions of closed windows run now, before Stop takes the domain away.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The domain waits for its tasks before the engine goes.
  Stop();
  if (TaskEngineStarted()) StopTaskEngine();
  TCorvalisDeskTest::TearDown();
}

void TDeskWindowsTest::Type(QWidget* AWidget, const QString& AText) {
  AWidget->setFocus();
  // Ctrl+A then Delete empties the editor, so the typed text replaces its content rather than
  // adding to it.
  QTest::keyClick(AWidget, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(AWidget, Qt::Key_Delete);
  QTest::keyClicks(AWidget, AText);
}

void TDeskWindowsTest::AnswerLogin(QWidget* AWindow, const QString& APassword) {
  auto* login = dynamic_cast<TLoginFm*>(AWindow);
  ASSERT_NE(login, nullptr);
  login->edLogin->setFocus();
  Type(login->edLogin, QStringLiteral("admin"));
  Type(login->edPass, APassword);
  QTest::keyClick(login->edPass, Qt::Key_Return);
}

QWidget* TDeskWindowsTest::LogIn(QStringList* AAsked) {
  FDriver.Next([this, AAsked](QWidget* AWindow) {
    FDriver.AnswerBoxes(QMessageBox::No, AAsked);
    AnswerLogin(AWindow, QStringLiteral("vyrt"));
  });
  const bool in = FPresenter.Login(FDomain.get()) != nullptr;
  QCoreApplication::processEvents();
  // Later windows are the test's own.
  FDriver.Stop();
  // A failed login and a hidden main window both give nullptr.
  if (!in) return nullptr;
  QWidget* main = FPresenter.MainForm();
  return main && main->isVisible() ? main : nullptr;
}

QToolButton* TDeskWindowsTest::Button(QWidget* AWindow, const QString& AText) {
  for (QToolButton* button : AWindow->findChildren<QToolButton*>())
    if (button->text() == AText) return button;
  return nullptr;
}

TCollectionEditor* TDeskWindowsTest::JournalGrid(QWidget* AMain) {
  // The grid has no meta-object of its own: found by its C++ type.
  TCollectionEditor* found = nullptr;
  // The loop does not stop early: with several visible grids the last one wins, and it gives
  // nullptr if that grid's area is no collection editor.
  for (QWidget* widget : AMain->findChildren<QWidget*>())
    if (auto* grid = dynamic_cast<TEntityGrid*>(widget); grid && grid->isVisible())
      found = dynamic_cast<TCollectionEditor*>(TVCLArea::AreaOf(grid));
  return found;
}

TCollectionEditor* TDeskWindowsTest::OpenJournal(QWidget* AMain) {
  // The caption must match exactly, so with another language chosen no button is found and the
  // expectation fails.
  QToolButton* journal = Button(AMain, QStringLiteral("Журнал обмена с ЦБ"));
  EXPECT_NE(journal, nullptr);
  if (!journal) return nullptr;
  QTest::mouseClick(journal, Qt::LeftButton);
  QCoreApplication::processEvents();
  return JournalGrid(AMain);
}
