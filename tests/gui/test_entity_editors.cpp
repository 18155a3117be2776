// The object-field editors on real widgets: the drop-down with its pop-up
// list of candidates, the add button and its child window, the link and the
// permanent list; and what happens when the editor, its window, the
// referenced record or the session goes first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "PresenterDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclEntityEditors.h"
#include "src/Platform/Presenter/VCL/Editors/vclPopupWindow.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

namespace {

// Any other field: a plain line edit.
class TPlainEditor : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;

 protected:
  // Every field type other than the entity edit gets this bare line edit, so a form can build any
  // field while only the object-field editors are the real ones.
  void DoCreateControl() override { FControl = new QLineEdit(); }
};

// A main window and modal child windows over real widgets: a child window is
// a QDialog run with exec() and answered from the event loop.
class TEntityDeskPresenter : public TWinVCLPresenter {
 public:
  TEntityDeskPresenter() {
    // The loop runs over the enum values from uiTextEdit to uiColorEdit and skips uiEntityEdit, so
    // the object-field styles are registered only by RegisterEntityEditors below.
    for (int type = uiTextEdit; type <= uiColorEdit; ++type)
      if (type != uiEntityEdit)
        RegisterUIClass(static_cast<TUIItemType>(type), QString(), CreateFieldEditor<TPlainEditor>);
    RegisterEntityEditors(this);
  }

  // An empty area name gives the main window over a plain QWidget and "child" gives a QDialog; any
  // other name gives nullptr. Both areas are created without a parent area.
  TUIArea* CreateUIArea(TAbstractInteractor*, TUIArea*, TView* AView, const QString& AAreaName,
                        const TNavigateCallback&) override {
    if (AAreaName.isEmpty()) return new TVCLArea(nullptr, new QWidget(), QStringLiteral("main"), AView);
    if (AAreaName == QLatin1String("child"))
      return new TVCLArea(nullptr, new QDialog(), QStringLiteral("child"), AView);
    return nullptr;
  }

  // Only a "child" area with an area object is run; anything else answers drNone. Before the
  // window runs, the view's entity and the area's holder are recorded and OnChild is called, so a
  // test can inspect or change the window while it is set up.
  TDialogResult ShowUIArea(TAbstractInteractor*, const QString& AAreaName, TUIArea* AArea) override {
    if (AAreaName != QLatin1String("child") || !AArea) return drNone;
    auto* dialog = static_cast<QDialog*>(static_cast<TVCLArea*>(AArea)->Control());
    TEntity* shown = AArea->View() ? AArea->View()->DomainEntity() : nullptr;
    Shown.push_back(shown);
    ShownHolders.push_back(AArea->Holder());
    if (OnChild) OnChild(AArea);
    // Answer is copied after OnChild has run, so the timer answers with the value as it stood
    // then, whatever happens to Answer later.
    const TDialogResult answer = Answer;
    // A zero timer fires only once exec() has started its own event loop. It accepts or rejects
    // whichever modal widget is active at that moment. The dialog is the timer's context object,
    // so the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [answer] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!modal) return;
      if (answer == drOk)
        modal->accept();
      else
        modal->reject();
    });
    // exec() blocks until the timer answers; Accepted maps to drOk and any other result maps to
    // drCancel.
    const TDialogResult result = dialog->exec() == QDialog::Accepted ? drOk : drCancel;
    // The window goes; its edit is ended by whoever opened it.
    AArea->SetHolder(nullptr);
    AArea->Release();
    // A window belongs to its presenter, not to its area.
    delete dialog;
    return result;
  }

  // The answer given to every child window that is shown; it stays drCancel until a test sets it.
  TDialogResult Answer = drCancel;
  std::function<void(TUIArea*)> OnChild;
  // One entry for each child window shown, in order: the view's entity, or nullptr when the area
  // has no view.
  std::vector<TEntity*> Shown;
  // The holder of each shown window; a nullptr entry means the window was opened without an edit,
  // which the link test reads as read-only.
  std::vector<TChangeHolder*> ShownHolders;
};

// Every test here gets a logged-in session, an interactor over the desk presenter with its main
// window built, and one stored report to edit.
class EntityEditors : public TPresenterTest {
 protected:
  void SetUp() override {
    TPresenterTest::SetUp();
    // Stops here if the base fixture has already failed fatally, since FDomain may then be
    // unusable.
    if (HasFatalFailure()) return;
    FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(FSession, nullptr);
    FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
    // Navigating with an empty area name makes CreateUIArea build the main window, which becomes
    // the root area.
    FInteractor->UIBuilder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QString());
    ASSERT_NE(Main(), nullptr);
    // Gives the main window room for an editor placed at x 10, y 30 and 200 pixels wide.
    MainWidget()->resize(400, 300);
    FReport = AddStored(QStringLiteral("Reports"), QStringLiteral("Q1"));
  }
  // The interactor is reset before the base TearDown, so the areas and views built over the
  // session go while the session still exists.
  void TearDown() override {
    FInteractor.reset();
    TPresenterTest::TearDown();
  }

  // The cast holds because CreateUIArea builds the main area as a TVCLArea.
  TVCLArea* Main() const { return static_cast<TVCLArea*>(FInteractor->UIBuilder()->RootArea()); }
  QWidget* MainWidget() const { return Main()->Control(); }
  TDefinition* Def(const QString& AName) const { return FConfiguration->DefinitionByName(AName); }
  TObjectFieldDef* FundFieldDef() const {
    return static_cast<TObjectFieldDef*>(Def(QStringLiteral("Reports"))->FieldByName(QStringLiteral("Fund")));
  }
  // Each call builds a new view of the report's Fund field; an editor is given this view.
  TView* FundView(TEntity* AReport) { return FInteractor->GetViewOfEntity(AReport)->BuildView(QStringLiteral("Fund")); }
  TEntity* Fund(TEntity* AReport) const { return AReport->ExtractEntity(QStringLiteral("Fund")); }
  // Writes the reference in the domain session's own atomic modification, with the lambda
  // returning true. Tests use it to make a change outside the editor.
  void SetFund(TEntity* AReport, TEntity* AFund) {
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldEntity(AReport, QStringLiteral("Fund"), AFund);
      return true;
    }));
  }
  // Creates the editor for a style and casts it to T. On a wrong class it records a failure and
  // returns nullptr, so callers follow with ASSERT_NE.
  template <class T = TVCLEntityFieldEditor>
  T* Editor(const QString& AStyle, TEntity* AReport) {
    auto* editor = dynamic_cast<T*>(FPresenter.CreateFieldArea(Main(), AStyle, FundView(AReport)));
    EXPECT_NE(editor, nullptr);
    if (!editor) return nullptr;
    // Registers the editor as a child area of the main window.
    Main()->AddArea(editor);
    // In the main window, as a form would place it.
    if (!editor->Control()->parentWidget()) {
      editor->Control()->setParent(MainWidget());
      editor->Control()->show();
    }
    // The width of 200 set here is what the select and add buttons share in the fill test.
    editor->SetBounds(10, 30, 200, 24);
    // Fills the controls from the view, so the text, the visible controls and the add button are
    // checked without a further change.
    editor->RefreshContent();
    return editor;
  }
  // The main window shown and active, so that focus moves as it would.
  void ShowMain() {
    MainWidget()->show();
    // Key clicks and focus moves only behave as for a user when the window is active;
    // processEvents then lets the show and the activation take effect.
    QApplication::setActiveWindow(MainWidget());
    MainWidget()->activateWindow();
    QCoreApplication::processEvents();
  }
  // Counts visible top-level pop-up forms, so a test can check that a pop-up closes together with
  // its owner. Closed or hidden forms are not counted.
  static int OpenPopupForms() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (dynamic_cast<TPopupForm*>(widget) && widget->isVisible()) ++count;
    return count;
  }

  // Members are destroyed in reverse order, so FInteractor always goes before the presenter it was
  // built on.
  TEntityDeskPresenter FPresenter;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
  TEntity* FReport = nullptr;
};

// Releases an area when its view changes (a form rebuilt by a reaction).
class TReleaseOnChange : public TDomainListener {
 public:
  explicit TReleaseOnChange(TUIArea* AArea) : FArea(AArea) {}
  void DomainChanged(const TDomainChangeMessage&) override {
    // std::exchange clears the pointer first, so the area is released once even if further changes
    // arrive afterwards.
    if (TUIArea* area = std::exchange(FArea, nullptr)) area->Release();
  }

 private:
  TUIArea* FArea;
};

}  // namespace

TEST_F(EntityEditors, RegisteredStylesGiveTheirClasses) {
  // Each row gives a style and the editor classes it must produce. An unknown style falls back to
  // the plain entity editor, and the "link" editor is also an entity editor.
  const struct {
    const char* Style;
    bool Entity, Linked, List;
  } cases[] = {{"", true, false, false},
               {"link", true, true, false},
               {"list", false, false, true},
               {"nosuch", true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Style);
    // The view goes with its last listener.
    TVCLFieldArea* area = FPresenter.CreateFieldArea(Main(), QString::fromUtf8(c.Style), FundView(FReport));
    EXPECT_EQ(dynamic_cast<TVCLEntityFieldEditor*>(area) != nullptr, c.Entity);
    EXPECT_EQ(dynamic_cast<TVCLLinkedEntityFieldEditor*>(area) != nullptr, c.Linked);
    EXPECT_EQ(dynamic_cast<TListEntityFieldEditor*>(area) != nullptr, c.List);
    area->Release();
  }
}

// What the box shows and whether a record can be added from it, by the
// reference, the field's state and the referenced collection's flags.
TEST_F(EntityEditors, FillShowsTheReferenceOrTheEmptyValueAndOffersAddOnlyWhereItCanAdd) {
  // Sets the text shown for the Funds empty value, so the "no reference" case can be told apart
  // from an empty string.
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  Def(QStringLiteral("Funds"))->SetEmptyValue(QStringLiteral("(нет фонда)"));
  const struct {
    const char* Name;
    bool Referenced;
    TViewState FieldState;
    bool ReadOnlyCollection;
    bool Box;  // else the text edit
    bool Add;
  } cases[] = {
      {"empty, full access", false, vsFullAccess, false, true, true},
      {"referenced", true, vsFullAccess, false, true, false},
      {"empty, select only", false, vsSelectOnly, false, true, false},
      {"empty, read-only field", false, vsReadOnly, false, false, false},
      {"empty, read-only collection", false, vsFullAccess, true, true, false},
  };
  // The field's UI state and the collection flags are set anew in each round, so no case inherits
  // the previous one's setup.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetFund(FReport, c.Referenced ? alpha : NullEntity());
    FReport->FindField(QStringLiteral("Fund"))->SetUIState(c.FieldState);
    Def(QStringLiteral("Funds"))->SetFlags(c.ReadOnlyCollection ? ccReadOnly : 0);
    auto* editor = Editor(QString(), FReport);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->View()->State(), c.FieldState) << "the collection's flag alone decides";
    const QString text = c.Referenced ? QStringLiteral("Alpha") : QStringLiteral("(нет фонда)");
    EXPECT_EQ(editor->SelectButton()->Text(), text);
    EXPECT_EQ(editor->SelectButton()->toolTip(), text);
    // The box is hidden only in the read-only field case, where the text edit shows the same text
    // instead.
    EXPECT_EQ(!editor->SelectButton()->isHidden(), c.Box);
    EXPECT_EQ(!editor->TextEdit()->isHidden(), !c.Box);
    if (!c.Box) {
      EXPECT_EQ(editor->TextEdit()->text(), text);
    }
    EXPECT_EQ(!editor->AddButton()->isHidden(), c.Add);
    EXPECT_EQ(editor->AddButton()->toolTip(), QStringLiteral("Добавить"));
    EXPECT_EQ(editor->AddButton()->focusPolicy(), Qt::NoFocus);
    // The add button is square. When it is shown, its width and the select box's width add up to
    // exactly the 200-pixel bounds.
    EXPECT_EQ(editor->AddButton()->width(), editor->AddButton()->height());
    if (c.Add) {
      EXPECT_EQ(editor->SelectButton()->width() + editor->AddButton()->width(), 200);
    }
    editor->Release();
  }
  // Clears the read-only flag left by the last case so later tests start with a writable
  // collection.
  Def(QStringLiteral("Funds"))->SetFlags(0);
}

// The pop-up is as wide as the editor, one pixel below it, and as high as
// ten rows at most; the empty choice counts as a row.
TEST_F(EntityEditors, ThePopupShowsTenRowsAtMostWithTheCountBelow) {
  // With 2 funds the list has 3 rows because the empty choice is a row, and all of them fit. With
  // 11 funds the list has 12 rows, only 10 show and a scroll bar appears.
  const struct {
    int Funds;
    int Rows;
    bool ScrollBar;
  } cases[] = {{2, 3, false}, {11, 12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Funds);
    TEntity* report = AddStored(QStringLiteral("Reports"), QStringLiteral("R") + QString::number(c.Funds));
    // Funds stay from one round to the next, so only the missing ones are added, named by the
    // count so far with two digits. The first round adds F00 and F01; the second adds F02 to F10.
    while (Coll(QStringLiteral("Funds"))->Count() < c.Funds)
      AddStored(QStringLiteral("Funds"),
                QStringLiteral("F%1").arg(Coll(QStringLiteral("Funds"))->Count(), 2, 10, QLatin1Char('0')));
    auto* editor = Editor(QString(), report);
    ASSERT_NE(editor, nullptr);
    ShowMain();
    // Down on the box opens the pop-up, as the keyboard test checks case by case.
    QTest::keyClick(editor->SelectButton(), Qt::Key_Down);
    TSelectEntityPopup* popup = editor->SelectPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Visible());
    QTreeWidget* list = popup->List();
    EXPECT_EQ(list->topLevelItemCount(), c.Rows);
    EXPECT_EQ(popup->TopLabel()->text(), QStringLiteral("Выбор: Фонды"));
    EXPECT_EQ(popup->BottomLabel()->text(), QStringLiteral("Количество записей: ") + QString::number(c.Rows));
    const int rowHeight = list->visualItemRect(list->topLevelItem(0)).height();
    ASSERT_GT(rowHeight, 0);
    EXPECT_EQ(list->viewport()->height(), rowHeight * std::min(c.Rows, 10));
    EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.ScrollBar);
    // The height expected is the visible rows plus a fixed 48. In the 11-fund case that is 10
    // times rowHeight plus 48.
    EXPECT_EQ(popup->Form()->contentsRect().height(), rowHeight * std::min(c.Rows, 10) + 2 * 23 + 2);
    // The expected position is the base panel's bottom-left corner plus one pixel, in global
    // coordinates.
    const QPoint below = editor->BasePanel()->mapToGlobal(QPoint(0, editor->BasePanel()->height() + 1));
    EXPECT_EQ(popup->Form()->pos(), below);
    EXPECT_EQ(popup->Form()->width(), editor->BasePanel()->width());
    // The current reference (none) is the focused row.
    EXPECT_EQ(popup->RowEntity(list->currentItem()), NullEntity());
    popup->Close();
    editor->Release();
  }
}

TEST_F(EntityEditors, WithoutCandidatesThePopupOnlySaysSo) {
  // A required reference offers no empty choice either.
  FundFieldDef()->SetFlags(FundFieldDef()->Flags() | cfRequired);
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  ShowMain();
  // With no Funds stored, the candidate list is empty, and the required flag removes the empty
  // choice as well.
  QTest::keyClick(editor->SelectButton(), Qt::Key_Space);
  TSelectEntityPopup* popup = editor->SelectPopup();
  ASSERT_TRUE(popup && popup->Visible());
  EXPECT_EQ(popup->TopLabel()->text(), QStringLiteral("Фонды отсутствуют "));
  EXPECT_TRUE(popup->List()->isHidden());
  EXPECT_TRUE(popup->BottomLabel()->isHidden());
  EXPECT_FALSE(popup->Sizeable());
  EXPECT_EQ(popup->Color(), QApplication::palette().color(QPalette::ToolTipBase));
  // Only the top label's height plus 2 is left, since the list and the bottom label are hidden.
  EXPECT_EQ(popup->Form()->contentsRect().height(), 23 + 2);
  // Once there is a candidate the list is back.
  popup->Close();
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  // The same pop-up object is opened again, so the earlier pointer is still used for the checks.
  QTest::keyClick(editor->SelectButton(), Qt::Key_Space);
  EXPECT_FALSE(popup->List()->isHidden());
  // One row, not two, because the required flag still leaves out the empty choice.
  EXPECT_EQ(popup->List()->topLevelItemCount(), 1);
  EXPECT_TRUE(popup->Sizeable());
  popup->Close();
  editor->Release();
  // Restores the field definition for the tests that follow.
  FundFieldDef()->SetFlags(FundFieldDef()->Flags() & ~cfRequired);
}

// The keys of the box open and close the pop-up; Enter in the list writes
// the field and moves the focus on.
TEST_F(EntityEditors, TheKeyboardOpensChoosesAndMovesOn) {
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* beta = AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  // A second control below the editor, so that Enter in the list has somewhere to move the focus.
  auto* next = new QLineEdit(MainWidget());
  next->setGeometry(10, 80, 200, 24);
  ShowMain();
  editor->SetFocused(true);
  TEntityComboBox* box = editor->SelectButton();
  // Each row gives a key, whether the pop-up is open before and after it, and the filter expected
  // when the key opens it. A letter opens the pop-up with the lower-case letter as the filter.
  const struct {
    const char* Name;
    bool OpenBefore;
    int Key;
    bool OpenAfter;
    const char* Filter;
  } cases[] = {
      {"Space opens", false, Qt::Key_Space, true, ""},         {"Down opens", false, Qt::Key_Down, true, ""},
      {"a letter opens", false, Qt::Key_B, true, "b"},         {"F2 does nothing", false, Qt::Key_F2, false, ""},
      {"F3 does nothing", false, Qt::Key_F3, false, ""},       {"Escape closes", true, Qt::Key_Escape, false, ""},
      {"Page Down closes", true, Qt::Key_PageDown, false, ""}, {"Page Up closes", true, Qt::Key_PageUp, false, ""},
      {"Space keeps it open", true, Qt::Key_Space, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Puts the pop-up in the state the case expects before its key is pressed.
    if (c.OpenBefore && !editor->PopupOpen()) editor->ShowSelectPopup();
    if (!c.OpenBefore && editor->PopupOpen()) editor->SelectPopup()->Close();
    ASSERT_EQ(editor->PopupOpen(), c.OpenBefore);
    QTest::keyClick(box, static_cast<Qt::Key>(c.Key));
    EXPECT_EQ(editor->PopupOpen(), c.OpenAfter);
    if (c.OpenAfter && !c.OpenBefore) {
      EXPECT_EQ(editor->SelectPopup()->Filter(), QString::fromUtf8(c.Filter));
      // The filter is kept, not applied: every candidate is listed.
      EXPECT_EQ(editor->SelectPopup()->List()->topLevelItemCount(), 3);
    }
  }
  ASSERT_TRUE(editor->PopupOpen());
  QTreeWidget* list = editor->SelectPopup()->List();
  // End goes to the last row, which is Beta, after the empty choice and Alpha.
  QTest::keyClick(list, Qt::Key_End);
  ASSERT_EQ(editor->SelectPopup()->RowEntity(list->currentItem()), beta);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(Fund(FReport), beta);
  EXPECT_FALSE(editor->PopupOpen());
  EXPECT_EQ(box->Text(), QStringLiteral("Beta"));
  EXPECT_TRUE(next->hasFocus());
  // The choice is written without leaving an open edit in the session.
  EXPECT_TRUE(FSession->Holders().empty());
  // Escape in the list closes without a choice; the box has the focus again.
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(editor->SelectPopup()->List(), Qt::Key_Home);
  QTest::keyClick(editor->SelectPopup()->List(), Qt::Key_Escape);
  EXPECT_FALSE(editor->PopupOpen());
  EXPECT_EQ(Fund(FReport), beta);
  // After Escape, the field keeps Beta.
  EXPECT_TRUE(box->hasFocus());
  editor->Release();
}

TEST_F(EntityEditors, APressOnTheBoxTogglesThePopupAndADoubleClickChooses) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  ShowMain();
  QTest::mouseClick(editor->SelectButton(), Qt::LeftButton);
  ASSERT_TRUE(editor->PopupOpen());
  // The pop-up records the base panel as the element that opened it.
  EXPECT_EQ(editor->SelectPopup()->InvokedBy(), editor->BasePanel());
  QTest::mouseClick(editor->SelectButton(), Qt::LeftButton);
  EXPECT_FALSE(editor->PopupOpen());
  QTest::mouseClick(editor->SelectButton(), Qt::LeftButton);
  QTreeWidget* list = editor->SelectPopup()->List();
  // Row 0 is the empty choice, so Alpha is row 1.
  QTreeWidgetItem* row = list->topLevelItem(1);
  ASSERT_EQ(editor->SelectPopup()->RowEntity(row), alpha);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(row).center());
  EXPECT_EQ(Fund(FReport), alpha);
  EXPECT_FALSE(editor->PopupOpen());
  editor->Release();
}

// The pop-up closes by itself when deactivated, unless its close query says no.
// (No desk needed: the window alone.)
TEST(EntityPopups, DeactivationClosesThePopupUnlessTheCloseQueryVetoes) {
  QWidget window;
  window.resize(300, 100);
  auto* element = new QWidget(&window);
  element->setGeometry(10, 10, 150, 20);
  window.show();
  // A pop-up with no owner, opened for a plain widget. OnCloseQuery decides whether a close goes
  // through, and OnClose counts the closes that do.
  TSelectEntityPopup popup(nullptr);
  int closed = 0;
  bool allow = false;
  popup.OnClose = [&] { ++closed; };
  popup.OnCloseQuery = [&] { return allow; };
  popup.ShowFor(element, QString());
  ASSERT_TRUE(popup.Visible());
  // Closing the form while the query returns false leaves the pop-up open, and OnClose is not
  // called.
  popup.Form()->close();
  EXPECT_TRUE(popup.Visible());
  EXPECT_EQ(closed, 0);
  allow = true;
  popup.Form()->close();
  EXPECT_FALSE(popup.Visible());
  EXPECT_EQ(closed, 1);
  // Closing again fires nothing.
  popup.Close();
  EXPECT_EQ(closed, 1);
}

// Past the bottom of the desktop the pop-up opens above its element.
TEST(EntityPopups, NearTheBottomOfTheDesktopThePopupOpensAbove) {
  // The window is only 20 pixels high and the element sits at its top. In the second case the
  // element's bottom is therefore 10 pixels above the screen's bottom, too little room for the
  // pop-up.
  TSelectEntityPopup popup(nullptr);
  QWidget window;
  const QRect desktop = window.screen()->geometry();
  auto* element = new QWidget(&window);
  element->setGeometry(0, 0, 150, 20);
  const struct {
    const char* Name;
    int Top;
    bool Above;
  } cases[] = {{"room below", desktop.y() + 10, false}, {"no room below", desktop.bottom() - 30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    window.setGeometry(desktop.x() + 10, c.Top, 200, 20);
    window.show();
    QCoreApplication::processEvents();
    popup.ShowFor(element, QString());
    const QPoint top = element->mapToGlobal(QPoint(0, 0));
    // Above means the pop-up's bottom meets the element's top. Below means it starts one pixel
    // under the element, as in the desk test.
    const int expected = c.Above ? top.y() - popup.Form()->height() : top.y() + element->height() + 1;
    EXPECT_EQ(popup.Form()->y(), expected);
    popup.Close();
  }
}

// A cancelled add takes the new record and the assignment back; a confirmed
// one keeps both. The child window edits the new record in the edit's holder.
TEST_F(EntityEditors, AddEditsANewRecordInAChildWindowAndACancelLeavesNothing) {
  const struct {
    const char* Name;
    TDialogResult Answer;
  } cases[] = {{"cancel", drCancel}, {"ok", drOk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* editor = Editor(QString(), FReport);
    ASSERT_NE(editor, nullptr);
    ShowMain();
    ASSERT_FALSE(editor->AddButton()->isHidden());
    // The count is taken before the click, so a cancel must bring the collection back to it and an
    // OK must raise it by one.
    const int before = Coll(QStringLiteral("Funds"))->Count();
    FPresenter.Shown.clear();
    FPresenter.Answer = c.Answer;
    // This runs while the child window is being set up. It checks that the field already refers to
    // the new record and names that record through the window's holder.
    FPresenter.OnChild = [&](TUIArea* AWindow) {
      EXPECT_EQ(Fund(FReport), AWindow->View()->DomainEntity()) << "the field already points at it";
      AWindow->View()->BuildView(QStringLiteral("Name"))->SetFieldValue(AWindow->Holder(), QStringLiteral("New"));
    };
    QTest::mouseClick(editor->AddButton(), Qt::LeftButton);
    ASSERT_EQ(FPresenter.Shown.size(), 1u);
    TEntity* shown = FPresenter.Shown.front();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(FPresenter.ShownHolders.front(), nullptr);
    // Either way, no edit is left open in the session once the window has gone.
    EXPECT_TRUE(FSession->Holders().empty());
    if (c.Answer == drOk) {
      EXPECT_EQ(Coll(QStringLiteral("Funds"))->Count(), before + 1);
      ASSERT_EQ(Fund(FReport), shown);
      EXPECT_FALSE(shown->IsNew());
      EXPECT_EQ(editor->SelectButton()->Text(), QStringLiteral("New"));
      // Once the field is referenced, the add button hides, as in the fill test's referenced case.
      EXPECT_TRUE(editor->AddButton()->isHidden());
    } else {
      EXPECT_EQ(Coll(QStringLiteral("Funds"))->Count(), before);
      EXPECT_EQ(Fund(FReport), NullEntity());
      EXPECT_FALSE(editor->AddButton()->isHidden());
    }
    FPresenter.OnChild = nullptr;
    editor->Release();
  }
}

// "link": a saved reference at exactly select-only state is a link that
// opens it read-only; otherwise the box or the text edit as usual.
TEST_F(EntityEditors, TheLinkShowsASavedReferenceAtSelectOnlyAndOpensIt) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  const struct {
    const char* Name;
    // "unsaved" means the reference is a new record created in an open edit; "none" means no
    // reference at all.
    const char* Reference;  // "saved", "unsaved", "none"
    TViewState State;
    bool Link;
  } cases[] = {
      {"saved, select only", "saved", vsSelectOnly, true}, {"unsaved, select only", "unsaved", vsSelectOnly, false},
      {"none, select only", "none", vsSelectOnly, false},  {"saved, full access", "saved", vsFullAccess, false},
      {"saved, read-only", "saved", vsReadOnly, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString reference = QString::fromUtf8(c.Reference);
    SetFund(FReport, reference == QLatin1String("saved") ? alpha : NullEntity());
    FReport->FindField(QStringLiteral("Fund"))->SetUIState(c.State);
    // An unsaved reference: a new record in an open edit.
    TChangeHolder* edit = nullptr;
    if (reference == QLatin1String("unsaved")) {
      // The edit stays open while the editor is built and is cancelled at the end of the round,
      // which discards the new record.
      edit = FSession->Edit(nullptr);
      FSession->AtomicWrite([&] {
        TEntity* fresh = Coll(QStringLiteral("Funds"))->CreateNewEntity(edit);
        edit->SetFieldValue(fresh, QStringLiteral("Name"), QStringLiteral("Fresh"));
        edit->SetFieldEntity(FReport, QStringLiteral("Fund"), fresh);
      });
      ASSERT_TRUE(Fund(FReport)->IsNew());
    }
    auto* editor = Editor<TVCLLinkedEntityFieldEditor>(QStringLiteral("link"), FReport);
    ASSERT_NE(editor, nullptr);
    // Label() may be null when no link was made, so a null label counts as no link.
    const bool link = editor->Label() && !editor->Label()->isHidden();
    ASSERT_EQ(link, c.Link);
    if (c.Link) {
      EXPECT_EQ(editor->Label()->text(), QStringLiteral("Alpha"));
      EXPECT_TRUE(editor->Label()->font().underline());
      EXPECT_EQ(editor->Label()->cursor().shape(), Qt::PointingHandCursor);
      EXPECT_TRUE(editor->SelectButton()->isHidden());
      EXPECT_TRUE(editor->TextEdit()->isHidden());
      FPresenter.Shown.clear();
      FPresenter.ShownHolders.clear();
      ShowMain();
      // Clicking the link goes through ShowUIArea, so the recorded entity and holder show what was
      // opened and how.
      QTest::mouseClick(editor->Label(), Qt::LeftButton);
      ASSERT_EQ(FPresenter.Shown.size(), 1u);
      EXPECT_EQ(FPresenter.Shown.front(), alpha);
      EXPECT_EQ(FPresenter.ShownHolders.front(), nullptr) << "opened read-only";
    } else {
      // When there is no link, the select box is hidden only when the field's state is below
      // select-only; then the text edit shows the value.
      EXPECT_EQ(editor->SelectButton()->isHidden(), c.State < vsSelectOnly);
    }
    editor->Release();
    if (edit) FSession->Cancel(edit);
  }
}

// "list": the candidates stay listed; moving the focus writes the field.
TEST_F(EntityEditors, TheListWritesTheFocusedCandidate) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* beta = AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
  Def(QStringLiteral("Funds"))->SetEmptyValue(QStringLiteral("(нет)"));
  SetFund(FReport, beta);
  auto* editor = Editor<TListEntityFieldEditor>(QStringLiteral("list"), FReport);
  ASSERT_NE(editor, nullptr);
  QTreeWidget* grid = editor->Grid();
  // The three rows are the empty choice, Alpha and Beta, and the row of the current reference,
  // Beta, has the focus.
  ASSERT_EQ(grid->topLevelItemCount(), 3);
  EXPECT_EQ(grid->topLevelItem(0)->text(0), QStringLiteral("(нет)"));
  EXPECT_TRUE(grid->isHeaderHidden());
  EXPECT_EQ(editor->RowEntity(grid->currentItem()), beta);
  ShowMain();
  grid->setFocus();
  // Each move of the focus writes the field at once: Up from Beta gives Alpha, and Up again
  // reaches the empty choice, which gives no reference.
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(Fund(FReport), alpha);
  EXPECT_EQ(editor->RowEntity(grid->currentItem()), alpha);
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(Fund(FReport), NullEntity());
  // A change made elsewhere moves the focus along without writing back.
  SetFund(FReport, beta);
  EXPECT_EQ(editor->RowEntity(grid->currentItem()), beta);
  EXPECT_EQ(grid->topLevelItemCount(), 3);
  // A candidate deleted elsewhere leaves the rows; the focus stays.
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    alpha->Delete(AHolder);
    return true;
  }));
  // Deleting Alpha leaves two rows, the empty choice and Beta, so Beta is now row 1.
  ASSERT_EQ(grid->topLevelItemCount(), 2);
  EXPECT_EQ(grid->topLevelItem(1)->text(0), QStringLiteral("Beta"));
  EXPECT_EQ(editor->RowEntity(grid->currentItem()), beta);
  EXPECT_EQ(Fund(FReport), beta);
  editor->Release();
}

// --- what goes first ---

TEST_F(EntityEditors, AnEditorReleasedWithItsPopupOpenTakesThePopupAlong) {
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  ShowMain();
  QTest::keyClick(editor->SelectButton(), Qt::Key_Down);
  ASSERT_EQ(OpenPopupForms(), 1);
  editor->Release();
  // Releasing the editor hides its open pop-up immediately, before any events are processed.
  EXPECT_EQ(OpenPopupForms(), 0);
  // Runs any deferred deletions while the fixture still exists.
  QCoreApplication::processEvents();
}

// The choice itself takes the editor away: nothing of it is touched after.
TEST_F(EntityEditors, AnEditorReleasedByItsOwnChoiceIsLeftAlone) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  TView* view = editor->View();
  // The releaser listens on the editor's view, so the write made by the choice releases the editor
  // while the choice is still being handled.
  TReleaseOnChange releaser(editor);
  view->AddListener(&releaser);
  ShowMain();
  QTest::keyClick(editor->SelectButton(), Qt::Key_Down);
  QTreeWidget* list = editor->SelectPopup()->List();
  QTest::keyClick(list, Qt::Key_End);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(Fund(FReport), alpha);
  EXPECT_EQ(OpenPopupForms(), 0);
  // Runs the deferred deletions now, while the view and the releaser are still alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The releaser is still a listener here, so the view still exists. Removing the releaser stops
  // the view from calling it after it leaves scope.
  view->RemoveListener(&releaser);
}

// The desktop closes the window round the editor while its pop-up is open.
TEST_F(EntityEditors, TheWindowClosedUnderAnOpenPopupClosesIt) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  auto* window = new QWidget();
  window->resize(300, 100);
  // The base panel becomes a child of a separate window, so deleting that window deletes the panel
  // with it.
  editor->BasePanel()->setParent(window);
  window->show();
  QTest::keyClick(editor->SelectButton(), Qt::Key_Down);
  ASSERT_EQ(OpenPopupForms(), 1);
  delete window;
  EXPECT_EQ(OpenPopupForms(), 0);
  // The editor's base panel reads null once the widget has been deleted.
  EXPECT_EQ(editor->BasePanel(), nullptr);
  // The editor still hears its view, with nothing left to draw on.
  SetFund(FReport, alpha);
  // With no panel left, asking for the pop-up opens nothing.
  editor->ShowSelectPopup();
  EXPECT_EQ(OpenPopupForms(), 0);
  editor->Release();
}

// Another session deletes the record the editor shows while it is listed in
// the open pop-up.
TEST_F(EntityEditors, TheShownRecordDeletedElsewhereLeavesTheEditorAndThePopup) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
  SetFund(FReport, alpha);
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  ShowMain();
  QTest::keyClick(editor->SelectButton(), Qt::Key_Down);
  TSelectEntityPopup* popup = editor->SelectPopup();
  ASSERT_EQ(popup->List()->topLevelItemCount(), 3);
  ASSERT_EQ(popup->RowEntity(popup->List()->currentItem()), alpha);
  // The deletion runs in the domain session, not in the editor's own session.
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    alpha->Delete(AHolder);
    return true;
  }));
  EXPECT_EQ(Fund(FReport), NullEntity());
  // The box is left with empty text once the field has lost its reference.
  EXPECT_EQ(editor->SelectButton()->Text(), QString());
  // The pop-up no longer reports a selected record once the focused row's record is gone.
  EXPECT_EQ(popup->SelectedEntity(), nullptr);
  ASSERT_EQ(popup->List()->topLevelItemCount(), 2);
  EXPECT_EQ(popup->BottomLabel()->text(), QStringLiteral("Количество записей: 2"));
  // None of the rows left still shows the deleted record's name.
  for (int i = 0; i < popup->List()->topLevelItemCount(); ++i)
    EXPECT_NE(popup->List()->topLevelItem(i)->text(0), QStringLiteral("Alpha"));
  // What is left can be chosen.
  QTest::keyClick(popup->List(), Qt::Key_End);
  QTest::keyClick(popup->List(), Qt::Key_Return);
  EXPECT_EQ(VarToStr(Fund(FReport)->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Beta"));
  editor->Release();
}

TEST_F(EntityEditors, TheSessionFreedWhileThePopupIsOpenTakesEditorAndPopup) {
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  // A default editor, which opens its pop-up, and a "list" editor, which has none. Neither is
  // released by the test; both are left for StopDomain.
  for (const char* style : {"", "list"}) {
    SCOPED_TRACE(style);
    auto* editor = FPresenter.CreateFieldArea(Main(), QString::fromUtf8(style), FundView(FReport));
    Main()->AddArea(editor);
    editor->RefreshContent();
    if (auto* entityEditor = dynamic_cast<TVCLEntityFieldEditor*>(editor)) {
      ShowMain();
      entityEditor->ShowSelectPopup();
      ASSERT_EQ(OpenPopupForms(), 1);
    }
  }
  StopDomain();
  // Stopping the domain closes the open pop-up with its editor.
  EXPECT_EQ(OpenPopupForms(), 0);
  // Runs the deletions posted while the domain stopped.
  QCoreApplication::processEvents();
}

// The form round the editor goes while the add window is open (a reaction,
// another window): confirming it touches nothing of the editor any more.
TEST_F(EntityEditors, AnEditorReleasedWhileItsAddWindowIsOpenIsLeftAlone) {
  auto* editor = Editor(QString(), FReport);
  ASSERT_NE(editor, nullptr);
  ShowMain();
  FPresenter.Answer = drOk;
  // The editor is released from inside the child window's setup, and the local pointer is cleared
  // so the test can see that it happened.
  FPresenter.OnChild = [&](TUIArea*) { std::exchange(editor, nullptr)->Release(); };
  QTest::mouseClick(editor->AddButton(), Qt::LeftButton);
  EXPECT_EQ(editor, nullptr);
  // With the window confirmed, the new record and its assignment stay, though the editor is gone.
  EXPECT_NE(Fund(FReport), NullEntity());
  EXPECT_TRUE(FSession->Holders().empty());
  FPresenter.OnChild = nullptr;
}
