// The windowed areas: layouts built into widgets, buttons, captions, view
// states, the paged area, the arrangement of generated editors, and the
// lifetimes of areas and controls when either side goes first.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <iostream>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Presenter/VCL/vclAlign.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "test_areas_fixture.h"

namespace {

// Wraps ABody in a 600 x 400 TFrame named Design; each object in ABody must carry its own "end"
// lines and be indented under the frame, since the frame only adds its header and final "end".
QString Frame(const QString& ABody) {
  return QStringLiteral("object Design: TFrame\n  Left = 0\n  Top = 0\n  Width = 600\n  Height = 400\n") + ABody +
         QStringLiteral("end\n");
}

// Like the navigation lookup, but it searches under any widget: the first QToolButton with exactly
// AText, or nullptr.
QToolButton* ToolButton(QWidget* AFrom, const QString& AText) {
  for (QToolButton* button : AFrom->findChildren<QToolButton*>())
    if (button->text() == AText) return button;
  return nullptr;
}

// Returns the tab's close button from whichever side the style put it on, or nullptr; the tests
// use nullptr to mean the tab has no close button.
QWidget* CloseButton(QTabWidget* ATabs, int AIndex) {
  QTabBar* bar = ATabs->tabBar();
  QWidget* right = bar->tabButton(AIndex, QTabBar::RightSide);
  return right ? right : bar->tabButton(AIndex, QTabBar::LeftSide);
}

}  // namespace

TEST_F(AreasTest, TheDesksMainFormBuildsIntoAMainWindow) {
  OpenMain();
  QMainWindow* window = MainWindow();
  ASSERT_NE(window, nullptr);
  // Menus, the navigation bar, the paged work area and the status panel.
  ASSERT_NE(window->menuWidget(), nullptr);
  QStringList titles;
  // The menu widget's actions are the top-level menu titles, in their order.
  for (QAction* action : window->menuWidget()->actions()) titles << action->text();
  EXPECT_EQ(titles,
            (QStringList{QStringLiteral("Документы"), QStringLiteral("Справочники"), QStringLiteral("Система")}));
  // The navigation bar and the status panel are found by object name, so renaming either breaks
  // these lookups.
  QToolBar* navigation = window->findChild<QToolBar*>(QStringLiteral("NavigationBar"));
  ASSERT_NE(navigation, nullptr);
  EXPECT_NE(ToolButton(navigation, QStringLiteral("Фонды")), nullptr);
  EXPECT_NE(ToolButton(navigation, QStringLiteral("Отчёты")), nullptr);
  auto* paged = dynamic_cast<TVCLArea*>(Builder()->PagedArea());
  ASSERT_NE(paged, nullptr);
  auto* tabs = qobject_cast<QTabWidget*>(paged->Control());
  ASSERT_NE(tabs, nullptr);
  // The paged work area puts its tabs at the bottom.
  EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);

  window->resize(1000, 700);
  QWidget* client = window->centralWidget();
  QWidget* status = window->findChild<QWidget*>(QStringLiteral("StatusPanel"));
  ASSERT_NE(status, nullptr);
  // After resizing to 1000 x 700 the status panel is a 28-pixel strip across the full client width
  // at its bottom; for a 700-high client it would start at y = client height - 28.
  EXPECT_EQ(status->geometry(), QRect(0, client->height() - 28, client->width(), 28));
  // QRect::bottom() is top + height - 1, hence the + 1: the tabs start on the row right below the
  // navigation bar and end on the row right above the status panel, filling the space between
  // them.
  EXPECT_EQ(tabs->geometry().top(), navigation->geometry().bottom() + 1);
  EXPECT_EQ(tabs->geometry().bottom() + 1, status->y());
  EXPECT_EQ(tabs->width(), client->width());
  EXPECT_FALSE(Builder()->TextHierarchy().isEmpty());
}

TEST_F(AreasTest, NavigationOpensPagesWhoseCloseButtonReleasesOnlyThePage) {
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  OpenMain();
  QToolBar* navigation = MainWindow()->findChild<QToolBar*>(QStringLiteral("NavigationBar"));
  QToolButton* funds = ToolButton(navigation, QStringLiteral("Фонды"));
  ASSERT_NE(funds, nullptr);
  QTest::mouseClick(funds, Qt::LeftButton);
  TUIArea* paged = Builder()->PagedArea();
  auto* tabs = qobject_cast<QTabWidget*>(static_cast<TVCLArea*>(paged)->Control());
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Фонды"));
  // A navigation click makes the clicked button's area the builder's last area; AreaOf maps the
  // widget back to the area that owns it.
  EXPECT_EQ(Builder()->LastArea(), TVCLArea::AreaOf(funds));
  // A second collection: only the active page has a close button.
  QTest::mouseClick(ToolButton(navigation, QStringLiteral("Отчёты")), Qt::LeftButton);
  // The newly opened collection becomes the current page, at index 1.
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->currentIndex(), 1);
  // Only the current tab carries a close button, so the first tab has none while the second is
  // current.
  EXPECT_EQ(CloseButton(tabs, 0), nullptr);
  QWidget* close = CloseButton(tabs, 1);
  ASSERT_NE(close, nullptr);
  // The page widget is watched through a QPointer to see whether the close button really destroys
  // it.
  QPointer<QWidget> page = tabs->widget(1);
  QTest::mouseClick(close, Qt::LeftButton);
  // The page's deletion is deferred, so events are processed before it is checked.
  QApplication::processEvents();
  EXPECT_TRUE(page.isNull());
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(paged->Count(), 1);
  EXPECT_EQ(Builder()->PagedArea(), paged);
  // The remaining page becomes current and gets the close button; the paged area itself is the
  // same object as before.
  EXPECT_NE(CloseButton(tabs, 0), nullptr);
  // The same collection again is the page that is there.
  QTest::mouseClick(funds, Qt::LeftButton);
  // Navigating to a collection whose page is already open reuses that page instead of adding a
  // second one.
  EXPECT_EQ(tabs->count(), 1);
}

TEST_F(AreasTest, ATabSheetWithoutFullAccessHasNoCloseButton) {
  OpenMain();
  QTest::mouseClick(
      ToolButton(MainWindow()->findChild<QToolBar*>(QStringLiteral("NavigationBar")), QStringLiteral("Фонды")),
      Qt::LeftButton);
  TUIArea* paged = Builder()->PagedArea();
  ASSERT_EQ(paged->Count(), 1);
  auto* page = static_cast<TVCLArea*>(paged->Area(0));
  auto* tabs = qobject_cast<QTabWidget*>(static_cast<TVCLArea*>(paged)->Control());
  // Each case pairs a view state with whether the close button should be shown. The list starts
  // and ends with full access, so it also checks that the button comes back after the restricted
  // states.
  const struct {
    TViewState State;
    bool Close;
  } cases[] = {
      {vsFullAccess, true}, {vsSelectOnly, false}, {vsReadOnly, false}, {vsDisabled, false}, {vsFullAccess, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ViewStateCode(c.State).toStdString());
    // Every state short of full access takes the close button away but leaves the tab visible;
    // only vsHidden, applied after the loop, hides the tab.
    page->ApplyViewState(c.State);
    EXPECT_EQ(CloseButton(tabs, 0) != nullptr, c.Close);
    EXPECT_TRUE(tabs->isTabVisible(0));
  }
  page->ApplyViewState(vsHidden);
  EXPECT_FALSE(tabs->isTabVisible(0));
}

TEST_F(AreasTest, DesignControlsBecomeWidgets) {
  // The text after "@" in a label caption is dropped from the shown text, and a
  // "Caption=...@Hint=..." caption is split into the button's text and its tooltip; the checks
  // below confirm both.
  WriteLayout(QStringLiteral("Design"), Frame(QStringLiteral(R"(  object TitleLabel: TLabel
    Left = 8
    Top = 8
    Width = 100
    Height = 16
    Caption = 'Заголовок@ignored'
    Font.Style = [fsBold]
    Transparent = True
  end
  object Logo: TImage
    Left = 300
    Top = 8
    Width = 32
    Height = 32
    Stretch = True
  end
  object Line: TBevel
    Left = 8
    Top = 30
    Width = 200
    Height = 2
    Shape = bsTopLine
  end
  object Side: TSplitter
    Left = 596
    Top = 0
    Width = 4
    Height = 400
    Align = alRight
  end
  object Pages: TPageControl
    Left = 8
    Top = 40
    Width = 300
    Height = 200
    TabOrder = 0
    object FirstSheet: TTabSheet
      Caption = 'Первая'
    end
  end
  object Tools: TToolBar
    Left = 0
    Top = 0
    Width = 600
    Height = 30
    Caption = 'Tools'
    ShowCaptions = True
    TabOrder = 1
    object PingButton: TToolButton
      Caption = 'Ping'
    end
  end
  object DoneButton: TBitBtn
    Left = 400
    Top = 300
    Width = 90
    Height = 25
    Anchors = [akRight, akBottom]
    Caption = 'Caption=Готово@Hint=Закрыть'
    TabOrder = 2
  end
  object Box: TScrollBox
    Left = 320
    Top = 40
    Width = 200
    Height = 100
    BorderStyle = bsNone
    TabOrder = 3
  end
  object Filler: TPanel
    Left = 0
    Top = 360
    Width = 600
    Height = 40
    Align = alBottom
    BevelOuter = bvLowered
    Caption = ''
    Color = clRed
    ParentBackground = False
    TabOrder = 4
  end
)")));
  // The layout written above under the name Design is opened as the main form instead of the
  // desk's own main form.
  OpenMain(QStringLiteral("Design"));
  ASSERT_NE(MainWindow(), nullptr);
  // For each design control, the Qt class its component gets and the area's Id: empty for most,
  // fixed marker ids for the bevel and the splitter, the sheet's name, the tool button's caption,
  // and the bit button's whole raw caption.
  const struct {
    const char* Name;
    const char* QtClass;
    QString Id;
  } cases[] = {
      {"TitleLabel", "QLabel", QString()},
      {"Logo", "QLabel", QString()},
      {"Line", "QFrame", QStringLiteral("-bevel-")},
      {"Side", "QFrame", QStringLiteral("-splitter-")},
      {"Pages", "QTabWidget", QString()},
      {"FirstSheet", "QWidget", QStringLiteral("FirstSheet")},
      {"Tools", "QToolBar", QString()},
      {"PingButton", "QToolButton", QStringLiteral("Ping")},
      {"DoneButton", "QPushButton", QStringLiteral("Caption=Готово@Hint=Закрыть")},
      {"Box", "QScrollArea", QString()},
      {"Filler", "QFrame", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVCLArea* area = FindByControl(Main(), QString::fromLatin1(c.Name));
    ASSERT_NE(area, nullptr);
    // The class is read from Component() rather than Control(), because an area's component need
    // not be a widget, as the navigation menu items further down show.
    EXPECT_STREQ(area->Component()->metaObject()->className(), c.QtClass);
    EXPECT_EQ(area->Id(), c.Id);
  }
  auto* title = qobject_cast<QLabel*>(FindByControl(Main(), QStringLiteral("TitleLabel"))->Control());
  // Only the part of the caption before "@" is shown.
  EXPECT_EQ(title->text(), QStringLiteral("Заголовок"));
  EXPECT_TRUE(title->font().bold());
  EXPECT_EQ(title->geometry(), QRect(8, 8, 100, 16));
  EXPECT_TRUE(qobject_cast<QLabel*>(FindByControl(Main(), QStringLiteral("Logo"))->Control())->hasScaledContents());
  auto* pages = qobject_cast<QTabWidget*>(FindByControl(Main(), QStringLiteral("Pages"))->Control());
  ASSERT_EQ(pages->count(), 1);
  EXPECT_EQ(pages->tabText(0), QStringLiteral("Первая"));
  auto* ping = qobject_cast<QToolButton*>(FindByControl(Main(), QStringLiteral("PingButton"))->Control());
  // The button's caption names the Ping action, and the button shows that action's title rather
  // than the caption text, as the view-state check of the Ping button further down also shows.
  EXPECT_EQ(ping->text(), QStringLiteral("Пинг"));
  // The tool button is a child of the toolbar widget, which keeps its design name as its object
  // name.
  EXPECT_EQ(ping->parentWidget()->objectName(), QStringLiteral("Tools"));
  auto* done = qobject_cast<QPushButton*>(FindByControl(Main(), QStringLiteral("DoneButton"))->Control());
  EXPECT_EQ(done->text(), QStringLiteral("Готово"));
  // The Hint part of the caption became the tooltip.
  EXPECT_EQ(done->toolTip(), QStringLiteral("Закрыть"));
  auto* box = qobject_cast<QScrollArea*>(FindByControl(Main(), QStringLiteral("Box"))->Control());
  EXPECT_EQ(box->frameShape(), QFrame::NoFrame);
  QWidget* filler = FindByControl(Main(), QStringLiteral("Filler"))->Control();
  EXPECT_EQ(filler->palette().color(QPalette::Window), QColor(Qt::red));
  EXPECT_EQ(qobject_cast<QFrame*>(filler)->frameShadow(), QFrame::Sunken);

  // The client grows by 100 x 50: the bottom-right anchored button follows,
  // the bottom panel stays at the bottom, the right splitter at the right.
  MainWindow()->show();
  // The window is shown first so that resizing the client reaches the layout code.
  QWidget* client = MainWindow()->centralWidget();
  // The client is first set to the design size, so "before" is the layout at 600 x 400 and the
  // next resize grows it by exactly 100 x 50.
  client->resize(600, 400);
  const QRect before = done->geometry();
  client->resize(700, 450);
  // Anchored right and bottom, the button keeps its distance to both edges, so it moves by the
  // whole growth.
  EXPECT_EQ(done->geometry(), before.translated(100, 50));
  // An alBottom panel keeps its 40-pixel height and the full width: at 700 x 450 it sits at y =
  // 450 - 40 = 410.
  EXPECT_EQ(filler->geometry(), QRect(0, 410, 700, 40));
  // The alRight splitter stays flush right; right() of a 700-wide client is 699.
  EXPECT_EQ(FindByControl(Main(), QStringLiteral("Side"))->Control()->geometry().right(), 699);

  // A click activates the button's descriptor.
  QTest::mouseClick(ping, Qt::LeftButton);
  // The click goes through the button's descriptor, which makes the button's area the last area.
  EXPECT_EQ(Builder()->LastArea(), TVCLArea::AreaOf(ping));
}

TEST_F(AreasTest, DesignsTheWindowsCannotShowAreRefusedByName) {
  // Each case is a design body and the start of the error it must raise: a class the windows do
  // not build, and a tool button whose caption points at a field.
  const struct {
    QString Body, Text;
  } cases[] = {
      {QStringLiteral("  object Item1: TMenuItem\n    Caption = 'x'\n  end\n"),
       QStringLiteral("Класс [TMenuItem] не поддерживается для создания лэйаутов")},
      // A tool button opens collections and runs actions, nothing else.
      {QStringLiteral("  object Bar: TToolBar\n    object B: TToolButton\n      Caption = 'View=Funds/Selected/Name'\n"
                      "    end\n  end\n"),
       QStringLiteral("Ситуация пока не обрабатывается")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    WriteLayout(QStringLiteral("Design"), Frame(c.Body));
    try {
      // Opening has to throw; if it builds instead, FAIL records the failure and leaves the test.
      OpenMain(QStringLiteral("Design"));
      FAIL() << "built it";
    } catch (const std::exception& e) {
      // The message starts with the expected text and is followed by the source location of the
      // check that raised it.
      EXPECT_TRUE(
          QString::fromUtf8(e.what()).startsWith(c.Text + QStringLiteral(" (src/Platform/Presenter/VCL/vclArea, line")))
          << e.what();
    }
    // A refused design leaves no root area behind, so nothing half-built stays around.
    EXPECT_EQ(Builder()->RootArea(), nullptr);
  }
}

TEST_F(AreasTest, ClosingAWindowGivesItsModalResult) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  OpenMain();
  for (TDialogResult result : {drOk, drCancel, drYes, drNo}) {
    SCOPED_TRACE(int(result));
    // The modal window closes at once with the given result, and Navigate returns that same
    // result, so the loop checks each value comes back unchanged.
    FPresenter.OnModal = [result](TVCLArea* AArea) { AArea->Close(result); };
    EXPECT_EQ(Builder()->Navigate(RootView()->BuildView(QStringLiteral("Funds/") + QString::number(fund->ID())),
                                  QStringLiteral("child"), TNavigateCallback(), nullptr, QString(), QString()),
              result);
  }
  // No result: the window is asked to close once the current event is done.
  bool asked = false;
  FPresenter.OnModal = [&asked](TVCLArea* AArea) {
    QPointer<QWidget> form = AArea->Control();
    ASSERT_NE(form, nullptr);
    form->show();
    // With drNone the window is not closed on the spot: it is still visible right after Close and
    // only hides once pending events are processed.
    AArea->Close(drNone);
    EXPECT_TRUE(form->isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    asked = true;
  };
  Builder()->Navigate(RootView()->BuildView(QStringLiteral("Funds")), QStringLiteral("child"), TNavigateCallback(),
                      nullptr, QString(), QString());
  EXPECT_TRUE(asked);
}

TEST_F(AreasTest, AddOverSeveralKindsOfRecordsOffersThemInADropDown) {
  // A bare panel to build the buttons on; it is released at the end.
  TVCLArea* panel = NewPanel();
  // The design asks for an 80 x 32 panel; DoCreateChildAction receives it by pointer and may
  // change it.
  TUILayout design;
  design.SetName(QStringLiteral("AddButton"));
  design.SetType(QStringLiteral("TPanel"));
  design.AddParam(QStringLiteral("Width"), TLayoutValue::Integer(80));
  design.AddParam(QStringLiteral("Height"), TLayoutValue::Integer(32));
  // One kind: a plain square button.
  TUIArea* funds = panel->DoCreateChildAction(&design, RootView()->BuildView(QStringLiteral("Funds/Add")), {});
  panel->AddArea(funds);
  auto* plain = qobject_cast<QPushButton*>(static_cast<TVCLArea*>(funds)->Control());
  // The action with one kind of record gets a plain button with no menu.
  EXPECT_EQ(plain->menu(), nullptr);
  // Creating the button rewrote the design's Width to its Height, 80 becoming 32, which makes the
  // button square.
  EXPECT_EQ(design.ParamInteger(QStringLiteral("Width")), 32);
  // Two kinds: a menu of them; a choice runs "Add" with its position.
  TUIArea* persons = panel->DoCreateChildAction(&design, RootView()->BuildView(QStringLiteral("Persons/Add")), {});
  // The second button's action covers two kinds of record, so it gets a drop-down menu listing
  // them.
  panel->AddArea(persons);
  auto* dropDown = qobject_cast<QPushButton*>(static_cast<TVCLArea*>(persons)->Control());
  ASSERT_NE(dropDown->menu(), nullptr);
  QStringList kinds;
  for (QAction* action : dropDown->menu()->actions()) kinds << action->text();
  EXPECT_EQ(kinds, (QStringList{QStringLiteral("Сотрудники"), QStringLiteral("Подрядчики")}));
  // Choosing the second kind runs the action with its zero-based position, so the action's
  // SelectedIndex field reads "1".
  dropDown->menu()->actions().at(1)->trigger();
  EXPECT_EQ(Builder()->LastArea(), persons);
  EXPECT_EQ(VarToStr(persons->View()->DomainEntity()->GetFieldValue(QStringLiteral("SelectedIndex"))),
            QStringLiteral("1"));
  // Releasing the panel leaves the last-clicked button detached; clearing the builder's last area
  // afterwards lets it go.
  panel->Release();
  Builder()->SetLastArea(nullptr);
}

TEST_F(AreasTest, FieldCaptionsMarkRequiredAndRecommendedFields) {
  TFieldDef* code = Coll(QStringLiteral("Funds"))->ContentDefinition()->FieldByName(QStringLiteral("Code"));
  ASSERT_NE(code, nullptr);
  // The flags belong to the shared definition, so they are saved here and restored after the loop
  // for the tests that follow.
  const int flags = code->Flags();
  TVCLArea* panel = NewPanel();
  // The panel gets a 12-point font so that the caption's fixed 9 points checked below cannot come
  // from the parent.
  panel->Control()->setFont([] {
    QFont font;
    font.setPointSize(12);
    return font;
  }());
  // Each case gives the field flags and the caption text and tooltip they must produce; with both
  // flags set, "required" wins.
  const struct {
    int Flags;
    QString Text, Hint;
  } cases[] = {
      {0, QStringLiteral("Код"), QString()},
      {cfRequired, QStringLiteral("Код**"), QStringLiteral("Обязательное")},
      {cfRecommended, QStringLiteral("Код*"), QStringLiteral("Рекомендуется заполнить")},
      {cfRequired | cfRecommended, QStringLiteral("Код**"), QStringLiteral("Обязательное")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Flags);
    // The flags are changed before the editor is created, because the caption is made when the
    // editor is.
    code->SetFlags(c.Flags);
    TVCLFieldArea* editor =
        FPresenter.CreateFieldArea(panel, QString(), RootView()->BuildView(QStringLiteral("Funds/Selected/Code")));
    panel->AddArea(editor);
    // The editor sits at 20, 60, 200 x 24, and the caption is placed from those bounds.
    editor->SetBounds(20, 60, 200, 24);
    // The editor and its caption are both direct children of the panel's widget, so the caption is
    // placed in the panel's coordinates.
    EXPECT_EQ(editor->Control()->parentWidget(), panel->Control());
    QLabel* caption = editor->CaptionLabel();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), c.Text);
    EXPECT_EQ(caption->toolTip(), c.Hint);
    EXPECT_EQ(caption->parentWidget(), panel->Control());
    // The caption is drawn grey.
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_EQ(caption->font().pointSize(), 9);
    // Above the control, 4 pixels apart; to its left when asked.
    EXPECT_EQ(caption->geometry().bottom() + 1 + 4, 60);
    // The caption ends 4 pixels above the control: its bottom is 60 - 1 - 4 = 55, and it starts at
    // the control's left edge.
    EXPECT_EQ(caption->x(), 20);
    editor->SetLabelPosition(lpLeft);
    // To the left, the caption ends 8 pixels before the control: its right edge is 20 - 1 - 8 =
    // 11.
    EXPECT_EQ(caption->geometry().right() + 1 + 8, 20);
    // When the caption is on the left it sits 3 pixels below the control's top of 60.
    EXPECT_EQ(caption->y(), 63);
    // The editor is removed on each pass so the next case creates a fresh one with a new caption.
    panel->RemoveArea(editor);
  }
  code->SetFlags(flags);
  panel->Release();
}

TEST_F(AreasTest, ViewStatesShowHideEnableAndDisableButtons) {
  TVCLArea* panel = NewPanel();
  // Without a design, the action gets a default push button, captioned and hinted with the
  // action's title.
  TUIArea* button = panel->DoCreateChildAction(nullptr, RootView()->BuildView(QStringLiteral("Ping")), {});
  panel->AddArea(button);
  QWidget* control = static_cast<TVCLArea*>(button)->Control();
  ASSERT_NE(qobject_cast<QPushButton*>(control), nullptr);
  EXPECT_EQ(qobject_cast<QPushButton*>(control)->text(), QStringLiteral("Пинг"));
  EXPECT_EQ(control->toolTip(), QStringLiteral("Пинг"));
  // Each case sets the style's visibility and a view state and gives the resulting hidden and
  // enabled flags and debug text.
  const struct {
    TViewState State;
    bool StyleVisible;
    bool Hidden, Enabled;
    const char* Debug;
  } cases[] = {
      {vsHidden, true, true, false, " HID DIS"}, {vsDisabled, true, false, false, " DIS"},
      {vsReadOnly, true, false, true, ""},       {vsSelectOnly, true, false, true, ""},
      {vsFullAccess, true, false, true, ""},     {vsFullAccess, false, true, true, " HID"},
  };
  // vsHidden both hides and disables; read-only and select-only keep the button usable. A hidden
  // style hides the button even with full access, without disabling it, so its debug text is "
  // HID" alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(ViewStateCode(c.State).toStdString() + (c.StyleVisible ? "" : " style hidden"));
    button->Style()->SetVisible(c.StyleVisible);
    button->ApplyViewState(c.State);
    EXPECT_EQ(control->isHidden(), c.Hidden);
    EXPECT_EQ(control->isEnabled(), c.Enabled);
    EXPECT_EQ(button->GetDebugState(), QString::fromLatin1(c.Debug));
  }
  EXPECT_EQ(button->GetName(), QStringLiteral("QPushButton: Ping (Пинг)"));
  // Clicking runs the action and makes the button the last area.
  button->Style()->SetVisible(true);
  button->ApplyViewState(vsFullAccess);
  // DeskActions records the actions run; it is cleared so that only the click's action is left in
  // it.
  DeskActions().clear();
  QTest::mouseClick(control, Qt::LeftButton);
  EXPECT_EQ(DeskActions(), QStringList{QStringLiteral("Ping")});
  EXPECT_EQ(Builder()->LastArea(), button);
  // The panel going leaves the last area detached until the builder lets it go.
  QPointer<QWidget> kept = control;
  // Releasing the panel leaves the last clicked button alive and detached while the builder still
  // holds it.
  panel->Release();
  EXPECT_EQ(Builder()->LastArea(), button);
  EXPECT_TRUE(button->IsDetached());
  EXPECT_FALSE(kept.isNull());
  // Clearing the builder's last area is what frees the detached button and its widget.
  Builder()->SetLastArea(nullptr);
  EXPECT_TRUE(kept.isNull());
}

TEST_F(AreasTest, GeneratedEditorsAreArrangedInColumnsCloseToTheGoldenShape) {
  // Each case gives how many editors to add, which one is a memo, and the lefts, tops and panel
  // size the arrangement must produce.
  const struct {
    const char* Name;
    int Count;
    int Memo;  // index of a two-unit editor, or -1
    QList<int> Lefts;
    QList<int> Tops;
    QSize Client;
  } cases[] = {
      {"five in one column", 5, -1, {12, 12, 12, 12, 12}, {39, 85, 131, 177, 223}, {274, 262}},
      {"twelve in two columns",
       12,
       -1,
       {12, 12, 12, 12, 12, 12, 287, 287, 287, 287, 287, 287},
       {39, 85, 131, 177, 223, 269, 39, 85, 131, 177, 223, 269},
       {549, 308}},
      {"a memo takes two rows", 5, 2, {12, 12, 12, 12, 12}, {39, 85, 131, 223, 269}, {274, 308}},
  };
  // Rows are 46 pixels apart, 11 + 8 + 27: tops 39, 85, 131 and so on. A memo takes two rows, so
  // the editor after it starts at 131 + 92 = 223. With twelve editors the arranger makes two
  // columns of six, the second at 12 + 250 + 25 = 287. The panel's size adds margins: 12 + 250 +
  // 12 = 274 wide, and the last bottom 223 + 19 plus 20 gives 262 high.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new panel for each case, so editors from the earlier case do not take part in the
    // arrangement.
    TVCLArea* panel = NewPanel();
    QFont font = panel->Control()->font();
    font.setPixelSize(11);  // rows of 11 + 8 + 27 pixels
    panel->Control()->setFont(font);
    for (int i = 0; i < c.Count; ++i)
      panel->AddArea(FPresenter.CreateFieldArea(panel, i == c.Memo ? QStringLiteral("memo") : QString(),
                                                RootView()->BuildView(QStringLiteral("Funds/Selected/Name"))));
    // Arranging is done once after all editors are added; it sets each editor's geometry and the
    // panel's size.
    panel->ArrangeChildAreas();
    QList<int> lefts, tops;
    for (int i = 0; i < panel->Count(); ++i) {
      QWidget* control = static_cast<TVCLArea*>(panel->Area(i))->Control();
      lefts << control->x();
      tops << control->y();
      EXPECT_EQ(control->width(), 250);
      // Every editor is 250 wide; a plain one is 19 high, and a memo is 65 = 19 + 46, one extra
      // row.
      EXPECT_EQ(control->height(), i == c.Memo ? 65 : 19);
    }
    EXPECT_EQ(lefts, c.Lefts);
    EXPECT_EQ(tops, c.Tops);
    EXPECT_EQ(panel->Control()->size(), c.Client);
    panel->Release();
  }
}

TEST_F(AreasTest, TheNavigationBarHoldsTheSystemMenuAndTheCollections) {
  OpenMain();
  // Builds a navigation bar for the main area; its parts are found by their ids below.
  TVCLArea* bar = CreateNavigationBar(Main());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Id(), QStringLiteral("NavBar"));
  auto* menuBar = qobject_cast<QMenuBar*>(FindById(bar, QStringLiteral("NavMainMenu"))->Control());
  ASSERT_NE(menuBar, nullptr);
  QStringList top, system;
  for (QAction* action : menuBar->actions()) top << action->text();
  // The first top-level entry is the system menu; separators are recorded as "-" so the joined
  // text shows where they fall.
  for (QAction* action : menuBar->actions().at(0)->menu()->actions())
    system << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(top, (QStringList{QStringLiteral("Система"), QStringLiteral("О программе")}));
  EXPECT_EQ(system.join(QLatin1Char('|')),
            QStringLiteral("Сменить пароль|Выгрузить изменения в файл|Применить обновления|Актуализировать данные|"
                           "Системный журнал|Настройки RTF отчётов|Настройки|Опции|Загрузить изменения|-|Выход"));
  // A menu item follows its action's state.
  TVCLArea* quit = FindById(bar, QStringLiteral("Quit"));
  ASSERT_NE(quit, nullptr);
  // A menu item's component is a QAction rather than a widget, so view states act on the action's
  // visibility and enabled flag.
  auto* item = qobject_cast<QAction*>(quit->Component());
  ASSERT_NE(item, nullptr);
  // Disabled keeps the item visible but greyed out; hidden also disables it, as the debug text
  // shows; read-only brings it back usable.
  quit->ApplyViewState(vsDisabled);
  EXPECT_TRUE(item->isVisible());
  EXPECT_FALSE(item->isEnabled());
  quit->ApplyViewState(vsHidden);
  EXPECT_FALSE(item->isVisible());
  EXPECT_EQ(quit->GetDebugState(), QStringLiteral(" HID DIS"));
  quit->ApplyViewState(vsReadOnly);
  EXPECT_TRUE(item->isVisible() && item->isEnabled());
  // The same bar also carries the toolbar with the collection buttons.
  auto* tools = qobject_cast<QToolBar*>(FindById(bar, QStringLiteral("NavToolBar"))->Control());
  ASSERT_NE(tools, nullptr);
  EXPECT_NE(ToolButton(tools, QStringLiteral("Фонды")), nullptr);
}

TEST_F(AreasTest, AnEditorTakesItsPlaceAndCaptionFromItsDesignPanel) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  // The record's path, which each panel caption extends with its field name.
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID());
  // Builds one 200 x 24 panel at left 100 and top ATop, named after its field, whose caption is
  // the record path plus "/" plus the field name; AExtra adds property lines to the panel.
  const auto panel = [&path](const char* AName, int ATop, const char* AExtra) {
    return QStringLiteral(
               "  object %1: TPanel\n    Left = 100\n    Top = %2\n    Width = 200\n    Height = 24\n"
               "    Caption = '%3'\n%4  end\n")
        .arg(QLatin1String(AName))
        .arg(ATop)
        .arg(path + QStringLiteral("/") + QLatin1String(AName))
        .arg(QLatin1String(AExtra));
  };
  // Three editors: Name plain, Code with its caption turned off, and Manager with DoubleBuffered
  // set, which the test expects to place its caption on the left.
  WriteLayout(QStringLiteral("Design"), Frame(panel("Name", 40, "") + panel("Code", 100, "    ShowCaption = False\n") +
                                              panel("Manager", 160, "    DoubleBuffered = True\n")));
  OpenMain(QStringLiteral("Design"));
  // The window is shown so that isVisible reports what is actually on screen.
  MainWindow()->show();
  // Each case gives an editor's field, its top from the design, whether its caption is visible,
  // and where the caption sits.
  const struct {
    const char* Name;
    int Top;
    bool Shown;
    TLabelPosition Position;
  } cases[] = {{"Name", 40, true, lpTop}, {"Code", 100, false, lpTop}, {"Manager", 160, true, lpLeft}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The panel in the design became the editor area, found by its field name as its id.
    TVCLArea* editor = FindById(Main(), QString::fromLatin1(c.Name));
    ASSERT_NE(dynamic_cast<TAreaProbe*>(editor), nullptr);
    // The editor takes the design panel's geometry as it is.
    EXPECT_EQ(editor->Control()->geometry(), QRect(100, c.Top, 200, 24));
    ASSERT_NE(editor->CaptionLabel(), nullptr);
    // With ShowCaption = False the caption label still exists but is not visible.
    EXPECT_EQ(editor->CaptionLabel()->isVisible(), c.Shown);
    EXPECT_EQ(editor->LabelPosition(), c.Position);
    if (c.Position == lpLeft) {
      // A caption on the left ends 8 pixels before the control: at x = 100 its right edge is 91.
      EXPECT_EQ(editor->CaptionLabel()->geometry().right() + 1 + 8, 100);
    }
  }
}
