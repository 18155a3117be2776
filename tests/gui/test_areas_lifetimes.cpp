// Who goes first: the window closed by the desktop, a page closed while the
// click of one of its buttons still runs, the session freed while windows
// are open, the record deleted while a panel shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uSession.h"
#include "test_areas_fixture.h"

namespace {

// Returns the first QToolButton anywhere under the window whose text equals AText exactly, or
// nullptr when none matches; callers hand the result straight to QTest::mouseClick, so a renamed
// button shows up as a failed click rather than a failed lookup.
QToolButton* NavButton(QMainWindow* AWindow, const QString& AText) {
  for (QToolButton* button : AWindow->findChildren<QToolButton*>())
    if (button->text() == AText) return button;
  return nullptr;
}

// Reaches the tab widget behind the builder's paged area: the area is cast to TVCLArea and its
// control to QTabWidget, giving nullptr when there is no paged area or its control is some other
// widget.
QTabWidget* PagedTabs(TUIBuilder* ABuilder) {
  auto* paged = static_cast<TVCLArea*>(ABuilder->PagedArea());
  return paged ? qobject_cast<QTabWidget*>(paged->Control()) : nullptr;
}

// The tab bar may place the close button on either side depending on the style, so the right side
// is tried first and then the left. ASSERT_NE in a void helper only returns from the helper, so
// the calling test goes on running after a missing button.
void CloseCurrentTab(QTabWidget* ATabs) {
  QTabBar* bar = ATabs->tabBar();
  QWidget* button = bar->tabButton(ATabs->currentIndex(), QTabBar::RightSide);
  if (!button) button = bar->tabButton(ATabs->currentIndex(), QTabBar::LeftSide);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

// Builds a 600 x 400 frame holding one client-aligned panel whose Caption is APath, the record
// path the panel shows. APath is placed between single quotes as it is, so it must not itself hold
// a quote.
QString PanelLayout(const QString& APath) {
  return QStringLiteral(
             "object Design: TFrame\n  Width = 600\n  Height = 400\n  object Record: TPanel\n    Left = 0\n    Top = "
             "0\n    Width = 600\n    Height = 400\n    Align = alClient\n    Caption = '") +
         APath + QStringLiteral("'\n  end\nend\n");
}

}  // namespace

TEST_F(AreasTest, TheDesktopClosingTheMainWindowLeavesAreasThatNoLongerTouchIt) {
  OpenMain();
  QTest::mouseClick(NavButton(MainWindow(), QStringLiteral("Фонды")), Qt::LeftButton);
  TUIArea* paged = Builder()->PagedArea();
  ASSERT_EQ(paged->Count(), 1);
  QMainWindow* window = MainWindow();
  // With WA_DeleteOnClose, close() schedules the window's deletion instead of only hiding it,
  // standing in for the desktop closing it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->close();
  // Deferred deletions run only when the event loop reaches them; sending them now destroys the
  // window before the checks, so every check below runs against areas whose widgets are already
  // gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(Main()->Control(), nullptr);
  // Once its control is gone the main area names itself "NULL", which shows it has noticed the
  // destruction rather than keeping a dangling widget pointer.
  EXPECT_EQ(Main()->GetName(), QStringLiteral("NULL"));
  // The areas still answer, refresh and make pages without their controls.
  EXPECT_FALSE(Builder()->TextHierarchy().isEmpty());
  // A refresh from the root, a view state on the open page, and the navigation below all run with
  // no widgets left under them and must not touch any.
  Builder()->RootArea()->Refresh(dckViewStateChanged, nullptr);
  paged->Area(0)->ApplyViewState(vsDisabled);
  Builder()->Navigate(RootView()->BuildView(QStringLiteral("Reports")), QStringLiteral("WorkArea"), TNavigateCallback(),
                      nullptr, QString(), QStringLiteral("Collection"));
  // The navigation adds a page even without a window, so the paged area's count goes from 1 to 2.
  EXPECT_EQ(paged->Count(), 2);
  // Removing the first page checks that an area can still be torn down after its control was
  // destroyed from outside.
  paged->RemoveArea(paged->Area(0));
}

TEST_F(AreasTest, APageClosedWhileItsButtonsClickRunsKeepsTheButtonUntilTheClickIsDone) {
  OpenMain();
  QTest::mouseClick(NavButton(MainWindow(), QStringLiteral("Фонды")), Qt::LeftButton);
  QTabWidget* tabs = PagedTabs(Builder());
  ASSERT_EQ(tabs->count(), 1);
  TVCLArea* add = FindById(Builder()->PagedArea()->Area(0), QStringLiteral("Add"));
  ASSERT_NE(add, nullptr);
  // QPointer clears itself when the widget is deleted, so the later isNull checks tell whether the
  // button outlived its page.
  QPointer<QWidget> button = add->Control();
  ASSERT_NE(qobject_cast<QPushButton*>(button), nullptr);
  // "Add" opens the new record's window; meanwhile the user closes the page.
  bool modal = false;
  // OnModal runs while the Add click is still being handled, inside the modal the action opens, so
  // the tab is closed in the middle of the button's own click handler.
  FPresenter.OnModal = [&](TVCLArea*) {
    modal = true;
    CloseCurrentTab(tabs);
  };
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(modal);
  EXPECT_EQ(tabs->count(), 0);
  // The page is gone but the clicked button survives, taken out of its parent so it no longer
  // hangs under the deleted page.
  ASSERT_FALSE(button.isNull());
  EXPECT_EQ(button->parentWidget(), nullptr);
  // The button stays the builder's last area and is marked detached; holding it as the last area
  // is what keeps it alive.
  EXPECT_EQ(Builder()->LastArea(), add);
  EXPECT_TRUE(add->IsDetached());
  // The next click lets it go.
  FPresenter.OnModal = nullptr;
  // A click on another navigation button replaces the last area, which lets the detached button be
  // freed; that click also opens a new page, bringing the tab count back to 1.
  QTest::mouseClick(NavButton(MainWindow(), QStringLiteral("Отчёты")), Qt::LeftButton);
  EXPECT_TRUE(button.isNull());
  EXPECT_EQ(tabs->count(), 1);
}

TEST_F(AreasTest, FreeingTheSessionWhileWindowsAreOpenReleasesTheAreasButNotTheForms) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  OpenMain();
  QTest::mouseClick(NavButton(MainWindow(), QStringLiteral("Фонды")), Qt::LeftButton);
  QPointer<QMainWindow> window = MainWindow();
  QPointer<QWidget> page = PagedTabs(Builder())->widget(0);
  bool modal = false;
  // The callback runs inside the modal window for the record, which must already hold children,
  // and frees the domain from there while both that window and the main window are open.
  FPresenter.OnModal = [&](TVCLArea* AArea) {
    modal = true;
    EXPECT_GT(AArea->Count(), 0);
    StopDomain();
  };
  Builder()->Navigate(RootView()->BuildView(QStringLiteral("Funds/") + QString::number(fund->ID())),
                      QStringLiteral("child"), TNavigateCallback(), nullptr, QString(), QString());
  ASSERT_TRUE(modal);
  // Freeing the domain releases the whole area tree and the page widget it owned, but the main
  // window itself is kept.
  EXPECT_EQ(Builder()->RootArea(), nullptr);
  EXPECT_TRUE(page.isNull());
  ASSERT_FALSE(window.isNull());
  // Resizing and processing events after the release checks that no widget left standing still
  // calls into a released area.
  window->resize(900, 500);
  QApplication::processEvents();
}

TEST_F(AreasTest, APanelShowingARecordKeepsItsEditorsWhileTheyWriteAndHidesThemWhenItIsDeleted) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  WriteLayout(QStringLiteral("Design"), PanelLayout(QStringLiteral("Funds/") + QString::number(fund->ID())));
  OpenMain(QStringLiteral("Design"));
  TVCLArea* panel = FindByControl(Main(), QStringLiteral("Record"));
  ASSERT_NE(panel, nullptr);
  auto* name = dynamic_cast<TAreaProbe*>(FindById(panel, QStringLiteral("Name")));
  ASSERT_NE(name, nullptr);
  // The probe's Shown value is what the editor was given to display: the record's name.
  EXPECT_EQ(VarToStr(name->Shown), QStringLiteral("Alpha"));

  // A refresh of the same record keeps the content (and the editors' state).
  panel->Refresh(dckViewStateChanged, nullptr);
  // A view-state refresh of the same record must reuse the existing child areas; the pointer
  // comparison fails if the panel rebuilt them.
  EXPECT_EQ(FindById(panel, QStringLiteral("Name")), name);

  // An editor writing to the record keeps its panel's content (and itself).
  TChangeHolder* holder = FSession->Edit(nullptr);
  panel->SetHolder(holder);
  name->ToWrite = QStringLiteral("Beta");
  // OnChange pushes the probe's ToWrite value into the record; the record's Name must read "Beta"
  // while the same editor area is still in place.
  name->OnChange();
  EXPECT_EQ(FindById(panel, QStringLiteral("Name")), name);
  EXPECT_EQ(VarToStr(fund->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Beta"));
  panel->SetHolder(nullptr);
  FSession->Cancel(holder);

  // The deletion goes through an atomic modification whose lambda returns true, and the call
  // itself must report true.
  ASSERT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    fund->Delete(AHolder);
    return true;
  }));
  // The record's editors hide; nothing of the panel is left dangling.
  ASSERT_EQ(FindById(panel, QStringLiteral("Name")), name);
  EXPECT_TRUE(name->Control()->isHidden());
  // The debug state lists its flags after a leading blank: hidden and disabled.
  EXPECT_EQ(name->GetDebugState(), QStringLiteral(" HID DIS"));
  EXPECT_FALSE(Builder()->TextHierarchy().isEmpty());
}

TEST_F(AreasTest, ARefreshOfAWindowShowingARecordKeepsItsContent) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  bool modal = false;
  FPresenter.OnModal = [&](TVCLArea* AArea) {
    modal = true;
    // The child count is taken before the refresh so it can be compared afterwards; more than one
    // child makes sure there is real content to lose.
    const int count = AArea->Count();
    TUIArea* name = FindById(AArea, QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    ASSERT_GT(count, 1);
    // A refresh of the modal window while it shows the record must keep both the number of
    // children and the very same Name area.
    AArea->Refresh(dckViewStateChanged, nullptr);
    EXPECT_EQ(AArea->Count(), count);
    EXPECT_EQ(FindById(AArea, QStringLiteral("Name")), name);
  };
  OpenMain();
  Builder()->Navigate(RootView()->BuildView(QStringLiteral("Funds/") + QString::number(fund->ID())),
                      QStringLiteral("child"), TNavigateCallback(), nullptr, QString(), QString());
  EXPECT_TRUE(modal);
}
