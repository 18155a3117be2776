// The list-field editors without a grid on real widgets: the one-column
// list of a fund's reports and the two check lists for choosing them; what
// they show, what they write and through which holder, and what happens when
// a record, the fund or the session goes while they are open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "PresenterDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclListEditors.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

namespace {

// Stands in for every field type other than the list edit. It is a bare QLineEdit, so views whose
// fields include other types can still be built while only the list editors do real work.
class TPlainEditor : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;

 protected:
  void DoCreateControl() override { FControl = new QLineEdit(); }
};

// A main window, and child windows that are only recorded and cancelled.
class TListDeskPresenter : public TWinVCLPresenter {
 public:
  TListDeskPresenter() {
    // Every type in the range gets the plain editor except uiListEdit, which is left for
    // RegisterListEditors to fill with the editors under test.
    for (int type = uiTextEdit; type <= uiColorEdit; ++type)
      if (type != uiListEdit)
        RegisterUIClass(static_cast<TUIItemType>(type), QString(), CreateFieldEditor<TPlainEditor>);
    RegisterListEditors(this);
  }

  TUIArea* CreateUIArea(TAbstractInteractor*, TUIArea*, TView* AView, const QString& AAreaName,
                        const TNavigateCallback&) override {
    // An empty name is the main window that the navigation in SetUp asks for, and "child" gives a
    // dialog for opening a record; any other name gets no area.
    if (AAreaName.isEmpty()) return new TVCLArea(nullptr, new QWidget(), QStringLiteral("main"), AView);
    if (AAreaName == QLatin1String("child"))
      return new TVCLArea(nullptr, new QDialog(), QStringLiteral("child"), AView);
    return nullptr;
  }

  // Never runs the dialog. It records the record shown and whether an edit was open, then detaches
  // the holder, releases the area, deletes its dialog and reports a cancel, so nothing the child
  // could change is kept.
  TDialogResult ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) override {
    if (AAreaName != QLatin1String("child") || !AArea) return drNone;
    // A null entry is recorded when the area has no view. Right after this, a non-empty holder
    // list on the session tells an edit from a plain view.
    Shown.push_back(AArea->View() ? AArea->View()->DomainEntity() : nullptr);
    // An edit runs in a holder of its own; viewing needs none.
    ShownInEdit.push_back(!AInteractor->Session()->Holders().empty());
    // The dialog is taken from the area before Release, because the area is not touched after it.
    auto* dialog = static_cast<QDialog*>(static_cast<TVCLArea*>(AArea)->Control());
    AArea->SetHolder(nullptr);
    AArea->Release();
    delete dialog;
    return drCancel;
  }

  std::vector<TEntity*> Shown;
  std::vector<bool> ShownInEdit;
};

class ListEditors : public TPresenterTest {
 protected:
  // Logs in, builds the main window, and stores Alpha holding Q1 and Q2, Beta holding Q3, and Q4
  // with no fund; the tests count rows against this layout.
  void SetUp() override {
    TPresenterTest::SetUp();
    if (HasFatalFailure()) return;
    FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(FSession, nullptr);
    FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
    // Navigating with an empty area name makes CreateUIArea build the main window that Main()
    // returns.
    FInteractor->UIBuilder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QString());
    ASSERT_NE(Main(), nullptr);
    // Gives the editors room to be laid out and clicked; they are placed at 300 × 200 inside it.
    MainWidget()->resize(400, 300);
    FAlpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
    FBeta = AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
    FQ1 = Report("Q1", FAlpha);
    FQ2 = Report("Q2", FAlpha);
    FQ3 = Report("Q3", FBeta);
    FQ4 = Report("Q4", nullptr);
  }
  void TearDown() override {
    FInteractor.reset();
    TPresenterTest::TearDown();
  }

  TVCLArea* Main() const { return static_cast<TVCLArea*>(FInteractor->UIBuilder()->RootArea()); }
  QWidget* MainWidget() const { return Main()->Control(); }
  TView* RootView() const { return FInteractor->UIBuilder()->RootView(); }
  TEntity* Report(const char* AName, TEntity* AFund) {
    TEntity* report = AddStored(QStringLiteral("Reports"), QString::fromUtf8(AName));
    if (AFund) SetFund(report, AFund);
    return report;
  }
  // Runs the change in one atomic modification of the domain's session. The lambda returns true to
  // keep it, and the outer EXPECT records any modification that did not succeed.
  void Modify(const std::function<void(TChangeHolder*)>& AChange) {
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      AChange(AHolder);
      return true;
    }));
  }
  void SetFund(TEntity* AReport, TEntity* AFund) {
    Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldEntity(AReport, QStringLiteral("Fund"), AFund); });
  }
  // Reads a report's fund back through its Fund field; a report without one gives NullEntity(), as
  // the multiselect test checks.
  TEntity* Fund(TEntity* AReport) const { return AReport->ExtractEntity(QStringLiteral("Fund")); }
  static TListField* Reports(TEntity* AFund) {
    return dynamic_cast<TListField*>(AFund->FindField(QStringLiteral("Reports")));
  }
  // The view of the fund's Reports field, reached through the interactor's view of the fund; every
  // editor here is created over it.
  TView* ReportsView(TEntity* AFund) {
    return FInteractor->GetViewOfEntity(AFund)->BuildView(QStringLiteral("Reports"));
  }
  // An editor in the main window, or in AHost.
  template <class T>
  T* Editor(const QString& AStyle, TEntity* AFund, TVCLArea* AHost = nullptr) {
    // Creates the editor for the style through the presenter and adds it to the host. If its
    // control has no parent yet, it goes into the host's widget and is shown so clicks can reach
    // it. SetBounds and a first RefreshContent fill the rows. A style that gives another class
    // yields nullptr and a failure.
    TVCLArea* host = AHost ? AHost : Main();
    auto* editor = dynamic_cast<T*>(FPresenter.CreateFieldArea(host, AStyle, ReportsView(AFund)));
    EXPECT_NE(editor, nullptr);
    if (!editor) return nullptr;
    host->AddArea(editor);
    if (!editor->Control()->parentWidget()) {
      editor->Control()->setParent(host->Control());
      editor->Control()->show();
    }
    editor->SetBounds(10, 30, 300, 200);
    editor->RefreshContent();
    return editor;
  }
  void ShowMain() {
    // The window must be visible and active for QTest's mouse and key events to land;
    // processEvents lets the show and activation take effect first.
    MainWidget()->show();
    QApplication::setActiveWindow(MainWidget());
    QCoreApplication::processEvents();
  }
  static QStringList Texts(QTreeWidget* AList) {
    QStringList texts;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) texts << AList->topLevelItem(i)->text(0);
    return texts;
  }
  // "name" or "name+" for a checked row, sorted.
  static QStringList Rows(QListWidget* ABox) {
    // Only text and check state are compared, not order. A checked row gets "+", so "Q1+" marks a
    // checked Q1.
    QStringList rows;
    for (int i = 0; i < ABox->count(); ++i)
      rows << ABox->item(i)->text() + (ABox->item(i)->checkState() == Qt::Checked ? QStringLiteral("+") : QString());
    rows.sort();
    return rows;
  }
  static QListWidgetItem* Row(QListWidget* ABox, const QString& AText) {
    for (int i = 0; i < ABox->count(); ++i)
      if (ABox->item(i)->text() == AText) return ABox->item(i);
    return nullptr;
  }
  // A click on the check box of a row, as the user makes it.
  static void ClickCheck(QListWidget* ABox, const QString& AText) {
    // After the row is scrolled into view, the click lands 10 pixels in from the row's left edge
    // at its vertical middle, where the check box sits.
    QListWidgetItem* item = Row(ABox, AText);
    ASSERT_NE(item, nullptr) << AText.toStdString();
    const QRect rect = ABox->visualItemRect(item);
    ABox->scrollToItem(item);
    QTest::mouseClick(ABox->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
  }
  // The names of the reports in a fund's list, sorted.
  static QStringList Members(TEntity* AFund) {
    QStringList names;
    // Reads the fund's Reports list itself, not the editor, so the result shows what was actually
    // written.
    for (TEntity* item : Reports(AFund)->Items()) names << item->DisplayName();
    names.sort();
    return names;
  }

  TListDeskPresenter FPresenter;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
  TEntity* FAlpha = nullptr;
  TEntity* FBeta = nullptr;
  TEntity* FQ1 = nullptr;
  TEntity* FQ2 = nullptr;
  TEntity* FQ3 = nullptr;
  TEntity* FQ4 = nullptr;
};

}  // namespace

// Each style name maps to exactly one of the three classes. The simple list offers 3 layout
// positions and the check lists 5. The areas are released directly because none was added to a
// host.
TEST_F(ListEditors, RegisteredStylesGiveTheirClasses) {
  const struct {
    const char* Style;
    bool Simple, Selector, Selector2;
  } cases[] = {{"simple", true, false, false}, {"selector", false, true, false}, {"multiselect", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Style);
    TVCLFieldArea* area = FPresenter.CreateFieldArea(Main(), QString::fromUtf8(c.Style), ReportsView(FAlpha));
    EXPECT_EQ(dynamic_cast<TListEditor*>(area) != nullptr, c.Simple);
    EXPECT_EQ(dynamic_cast<TEntityListSelector*>(area) != nullptr, c.Selector);
    EXPECT_EQ(dynamic_cast<TEntityListSelector2*>(area) != nullptr, c.Selector2);
    EXPECT_EQ(area->LayoutPositionCount(), c.Simple ? 3 : 5);
    area->Release();
  }
}

// --- the simple list ---

TEST_F(ListEditors, TheSimpleListFollowsEveryKindOfChangeWithoutRebuildingForSingleRecords) {
  // Alpha holds Q1 and Q2. The texts are sorted before the check because the order in which rows
  // first appear is not asserted.
  auto* editor = Editor<TListEditor>(QStringLiteral("simple"), FAlpha);
  ASSERT_NE(editor, nullptr);
  QTreeWidget* list = editor->List();
  EXPECT_FALSE(list->isHeaderHidden());
  EXPECT_FALSE(list->rootIsDecorated());
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  QStringList texts = Texts(list);
  texts.sort();
  EXPECT_EQ(texts, QStringList({"Q1", "Q2"}));

  // Kept to prove that the later steps update this same node instead of rebuilding the list.
  QTreeWidgetItem* q1Node = editor->NodeOf(FQ1);
  ASSERT_NE(q1Node, nullptr);
  // A changed record: its node's text, the same node.
  SetStored(FQ1, QStringLiteral("Name"), QStringLiteral("Q1 исправлен"));
  EXPECT_EQ(editor->NodeOf(FQ1), q1Node);
  EXPECT_EQ(q1Node->text(0), QStringLiteral("Q1 исправлен"));
  // A record that joins: a node appended, the others kept.
  SetFund(FQ3, FAlpha);
  EXPECT_EQ(editor->NodeOf(FQ1), q1Node);
  // The joining Q3 is appended as the third node, after the two existing ones.
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("Q3"));
  // A record that leaves, and one marked deleted: their nodes go.
  SetFund(FQ2, FBeta);
  // Q2 leaving for Beta removes its node, Q3 marked deleted does the same, and Q1's renamed node
  // survives both.
  EXPECT_EQ(editor->NodeOf(FQ2), nullptr);
  Modify([&](TChangeHolder* AHolder) { FQ3->Delete(AHolder); });
  EXPECT_EQ(editor->NodeOf(FQ3), nullptr);
  EXPECT_EQ(Texts(list), QStringList({"Q1 исправлен"}));
  EXPECT_EQ(editor->NodeOf(FQ1), q1Node);

  // Selecting a node selects its record in the list; a refill keeps the
  // focus on it.
  SetFund(FQ4, FAlpha);
  ShowMain();
  // Q4 joined Alpha above; making its node current also makes Q4 the selected record of the view's
  // domain list.
  list->setCurrentItem(editor->NodeOf(FQ4));
  TEntityList* entities = editor->View()->DomainList();
  ASSERT_NE(entities, nullptr);
  EXPECT_EQ(entities->Selected(), FQ4);
  // A field change refills the list. Alpha now holds Q1 and Q4, and the current node is again
  // Q4's, so the selection is not lost.
  editor->Refresh(dckFieldChanged, nullptr);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(editor->NodeEntity(list->currentItem()), FQ4);
  EXPECT_EQ(entities->Selected(), FQ4);
  // Selection and state notices leave the nodes alone.
  QTreeWidgetItem* q4Node = editor->NodeOf(FQ4);
  // Neither a selection notice (even one naming Q1) nor a view-state notice rebuilds the list;
  // Q4's node is the same object afterwards.
  editor->Refresh(dckSelectionChanged, FQ1);
  editor->Refresh(dckViewStateChanged, nullptr);
  EXPECT_EQ(editor->NodeOf(FQ4), q4Node);
  editor->Release();
}

TEST_F(ListEditors, ADoubleClickEditsTheSelectedRecordOrViewsItWhenItCannotBeEdited) {
  auto* editor = Editor<TListEditor>(QStringLiteral("simple"), FAlpha);
  ASSERT_NE(editor, nullptr);
  ShowMain();
  QTreeWidget* list = editor->List();
  // Makes the node current, then clicks and double-clicks its centre, since a real double click
  // follows the press and release of a first click.
  const auto doubleClick = [&](TEntity* AEntity) {
    QTreeWidgetItem* node = editor->NodeOf(AEntity);
    ASSERT_NE(node, nullptr);
    list->setCurrentItem(node);
    const QPoint at = list->visualItemRect(node).center();
    // A double click comes after the press of its first click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  };
  doubleClick(FQ2);
  // Q2 can be edited, so exactly one child window opened, and it ran with a holder open.
  ASSERT_EQ(FPresenter.Shown.size(), 1u);
  EXPECT_EQ(FPresenter.Shown[0], FQ2);
  EXPECT_TRUE(FPresenter.ShownInEdit[0]);
  // A record that cannot be edited here is only viewed.
  FQ1->SetViewState(vsReadOnly);
  // A read-only record is opened without a holder, and no holder is left on the session
  // afterwards.
  doubleClick(FQ1);
  ASSERT_EQ(FPresenter.Shown.size(), 2u);
  EXPECT_EQ(FPresenter.Shown[1], FQ1);
  EXPECT_FALSE(FPresenter.ShownInEdit[1]);
  EXPECT_TRUE(FSession->Holders().empty());
  editor->Release();
}

// --- the check lists ---

TEST_F(ListEditors, TheSelectorOffersNonMembersAndEachCheckAddsOrTakesOut) {
  // Alpha's members Q1 and Q2 are left out, so only Q3 and Q4 are offered, both unchecked.
  auto* editor = Editor<TEntityListSelector>(QStringLiteral("selector"), FAlpha);
  ASSERT_NE(editor, nullptr);
  QListWidget* box = editor->ListBox();
  EXPECT_EQ(Rows(box), QStringList({"Q3", "Q4"}));
  ShowMain();
  // Checking Q3 adds it to Alpha's list at once, without any holder set on the window.
  ClickCheck(box, QStringLiteral("Q3"));
  EXPECT_EQ(Rows(box), QStringList({"Q3+", "Q4"}));
  EXPECT_TRUE(Reports(FAlpha)->Contains(FQ3));
  ClickCheck(box, QStringLiteral("Q4"));
  EXPECT_EQ(Members(FAlpha), QStringList({"Q1", "Q2", "Q3", "Q4"}));
  // Unchecking takes that one out.
  ClickCheck(box, QStringLiteral("Q4"));
  EXPECT_EQ(Members(FAlpha), QStringList({"Q1", "Q2", "Q3"}));
  // With nothing checked, the next change takes every candidate out.
  {
    // The check states change while the box's signals are blocked, so the editor sees nothing. The
    // click then unchecks Q4, leaving no row checked, and the editor takes both candidates, Q3 and
    // Q4, out of Alpha.
    QSignalBlocker quiet(box);
    Row(box, QStringLiteral("Q3"))->setCheckState(Qt::Unchecked);
    Row(box, QStringLiteral("Q4"))->setCheckState(Qt::Checked);
  }
  ClickCheck(box, QStringLiteral("Q4"));
  EXPECT_EQ(Members(FAlpha), QStringList({"Q1", "Q2"}));
  EXPECT_EQ(Rows(box), QStringList({"Q3", "Q4"}));
  editor->Release();
}

TEST_F(ListEditors, TheMultiselectChecksMembersAndLinksOrUnlinksThroughTheAreasHolder) {
  // The multiselect lists every report, with Alpha's members checked.
  auto* editor = Editor<TEntityListSelector2>(QStringLiteral("multiselect"), FAlpha);
  ASSERT_NE(editor, nullptr);
  QListWidget* box = editor->ListBox();
  EXPECT_EQ(Rows(box), QStringList({"Q1+", "Q2+", "Q3", "Q4"}));
  // In an edit of the window's own: a cancel takes every check back.
  TChangeHolder* edit = FSession->Edit(nullptr);
  Main()->SetHolder(edit);
  ShowMain();
  // Checking Q3 moved it from Beta to Alpha, leaving Beta empty, and unchecking Q1 cleared its
  // fund to NullEntity().
  ClickCheck(box, QStringLiteral("Q3"));
  ClickCheck(box, QStringLiteral("Q1"));
  EXPECT_EQ(Fund(FQ3), FAlpha);
  EXPECT_EQ(Fund(FQ1), NullEntity());
  EXPECT_EQ(Members(FAlpha), QStringList({"Q2", "Q3"}));
  EXPECT_EQ(Members(FBeta), QStringList());
  EXPECT_EQ(Rows(box), QStringList({"Q1", "Q2+", "Q3+", "Q4"}));
  // The holder is detached before the cancel. Afterwards both records are back in their funds and
  // the rows show the old checks again.
  Main()->SetHolder(nullptr);
  FSession->Cancel(edit);
  EXPECT_EQ(Fund(FQ3), FBeta);
  EXPECT_EQ(Fund(FQ1), FAlpha);
  EXPECT_EQ(Members(FAlpha), QStringList({"Q1", "Q2"}));
  EXPECT_EQ(Rows(box), QStringList({"Q1+", "Q2+", "Q3", "Q4"}));
  // A list that cannot be edited here keeps its members.
  Reports(FAlpha)->SetUIState(vsReadOnly);
  // With Alpha's Reports list read-only, neither a click nor Ctrl+A changes a row or a member.
  ClickCheck(box, QStringLiteral("Q3"));
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Rows(box), QStringList({"Q1+", "Q2+", "Q3", "Q4"}));
  EXPECT_EQ(Members(FAlpha), QStringList({"Q1", "Q2"}));
  editor->Release();
}

TEST_F(ListEditors, CtrlAChecksAndWritesEveryRow) {
  // Built inside the test body, after SetUp has stored the funds. The selector runs on Beta and
  // offers Q1, Q2 and Q4; the multiselect runs on Alpha and lists all four reports.
  const struct {
    const char* Style;
    TEntity* Fund;
  } cases[] = {{"selector", FBeta}, {"multiselect", FAlpha}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Style);
    auto* editor = Editor<TCheckListEditor>(QString::fromUtf8(c.Style), c.Fund);
    ASSERT_NE(editor, nullptr);
    QListWidget* box = editor->ListBox();
    // At least two rows, so Ctrl+A is shown checking more than one.
    ASSERT_GT(box->count(), 1);
    ShowMain();
    box->setFocus();
    // Every row must end checked, and its record must be in the fund's list.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < box->count(); ++i) {
      SCOPED_TRACE(box->item(i)->text().toStdString());
      EXPECT_EQ(box->item(i)->checkState(), Qt::Checked);
      EXPECT_TRUE(Reports(c.Fund)->Contains(editor->ItemEntity(box->item(i))));
    }
    editor->Release();
  }
  // The selector only adds to the list; the multiselect moves the records.
  EXPECT_EQ(Fund(FQ1), FAlpha);
  // The selector added Q1 to Beta's list, yet Q1 still names Alpha as its fund; the multiselect
  // moved Q3 and Q4 into Alpha.
  EXPECT_EQ(Fund(FQ3), FAlpha);
  EXPECT_EQ(Fund(FQ4), FAlpha);
}

// --- what goes first ---

// Records renamed, deleted and freed elsewhere while the lists are open.
TEST_F(ListEditors, RecordsChangedOrDeletedElsewhereLeaveTheRowsAndWritesAlone) {
  // Three editors on the same fund, so a single change reaches all of them at once.
  auto* simple = Editor<TListEditor>(QStringLiteral("simple"), FAlpha);
  auto* selector = Editor<TEntityListSelector>(QStringLiteral("selector"), FAlpha);
  auto* multi = Editor<TEntityListSelector2>(QStringLiteral("multiselect"), FAlpha);
  ASSERT_TRUE(simple && selector && multi);
  ShowMain();
  // Q2's node is current when Q2 is deleted below.
  simple->List()->setCurrentItem(simple->NodeOf(FQ2));
  // Renaming Q3, which is not a member, changes its row text in both check lists.
  SetStored(FQ3, QStringLiteral("Name"), QStringLiteral("Q3 новый"));
  EXPECT_EQ(Rows(selector->ListBox()), QStringList({"Q3 новый", "Q4"}));
  EXPECT_EQ(Rows(multi->ListBox()), QStringList({"Q1+", "Q2+", "Q3 новый", "Q4"}));
  // Two deletions in one modification: Q2 leaves the simple list and the multiselect, and Q4
  // leaves both check lists.
  Modify([&](TChangeHolder* AHolder) {
    FQ2->Delete(AHolder);
    FQ4->Delete(AHolder);
  });
  EXPECT_EQ(Texts(simple->List()), QStringList({"Q1"}));
  EXPECT_EQ(Rows(selector->ListBox()), QStringList({"Q3 новый"}));
  EXPECT_EQ(Rows(multi->ListBox()), QStringList({"Q1+", "Q3 новый"}));
  // What is left still writes.
  ClickCheck(multi->ListBox(), QStringLiteral("Q3 новый"));
  // Checking the renamed Q3 in the multiselect moves it into Alpha, and the simple list on the
  // same fund gains its node.
  EXPECT_EQ(Fund(FQ3), FAlpha);
  EXPECT_EQ(Texts(simple->List()), QStringList({"Q1", "Q3 новый"}));
  simple->Release();
  selector->Release();
  multi->Release();
}

// Another workstation on the same database renames, deletes and moves
// records; its change log reaches this one while the lists are open.
TEST_F(ListEditors, ChangesOfAnotherWorkstationReachTheOpenLists) {
  auto* simple = Editor<TListEditor>(QStringLiteral("simple"), FAlpha);
  auto* multi = Editor<TEntityListSelector2>(QStringLiteral("multiselect"), FAlpha);
  ASSERT_TRUE(simple && multi);
  ShowMain();
  simple->List()->setCurrentItem(simple->NodeOf(FQ2));
  {
    // A second domain over the same configuration, standing for the other workstation; it is
    // destroyed at the end of the block, before this domain reloads.
    TDomain other(nullptr, FConfiguration, nullptr, QStringLiteral("black"), QString());
    other.OpenStorage();
    other.Run();
    // Finds the other domain's copy of one of our records by collection name and ID.
    const auto find = [&](TEntity* AOurs) {
      return other.CollectionByName(AOurs->Definition()->Name())->EntityByID(AOurs->ID());
    };
    ASSERT_TRUE(other.DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(find(FQ1), QStringLiteral("Name"), QStringLiteral("Q1 от соседа"));
      find(FQ2)->Delete(AHolder);
      AHolder->SetFieldEntity(find(FQ4), QStringLiteral("Fund"), find(FAlpha));
      return true;
    }));
  }
  // Pulls the other domain's logged changes into this one; the fund check confirms they arrived
  // before the lists are read.
  FDomain->ReloadChanges(nullptr, nullptr);
  ASSERT_EQ(Fund(FQ4), FAlpha);
  QStringList texts = Texts(simple->List());
  texts.sort();
  // Q2 is gone, Q1 carries the new name and Q4 has joined. The multiselect checks the renamed Q1
  // and Q4 and leaves Q3 unchecked.
  EXPECT_EQ(texts, QStringList({"Q1 от соседа", "Q4"}));
  EXPECT_EQ(Rows(multi->ListBox()), QStringList({"Q1 от соседа+", "Q3", "Q4+"}));
  // What is left still writes.
  ClickCheck(multi->ListBox(), QStringLiteral("Q3"));
  // A write after the reload still goes through: Q3 moves into Alpha and the simple list grows to
  // three rows.
  EXPECT_EQ(Fund(FQ3), FAlpha);
  EXPECT_EQ(simple->List()->topLevelItemCount(), 3);
  simple->Release();
  multi->Release();
}

// The fund itself deleted elsewhere: the lists empty, a click writes nothing.
TEST_F(ListEditors, TheFundDeletedElsewhereEmptiesTheLists) {
  auto* simple = Editor<TListEditor>(QStringLiteral("simple"), FAlpha);
  auto* multi = Editor<TEntityListSelector2>(QStringLiteral("multiselect"), FAlpha);
  ASSERT_TRUE(simple && multi);
  ShowMain();
  // Deleting Alpha empties both editors. Ctrl+A on the empty box then writes nothing, so Q3 still
  // belongs to Beta.
  Modify([&](TChangeHolder* AHolder) { FAlpha->Delete(AHolder); });
  EXPECT_EQ(simple->List()->topLevelItemCount(), 0);
  EXPECT_EQ(multi->ListBox()->count(), 0);
  QTest::keyClick(multi->ListBox(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Fund(FQ3), FBeta);
  simple->Release();
  multi->Release();
}

// The session (and with it every record) freed while the editors live: in
// a panel of their own, which the session's windows do not take along.
TEST_F(ListEditors, TheSessionFreedFirstLeavesEditorsThatTouchNothing) {
  // A host area of its own, not built by the interactor, so stopping the domain frees the session
  // and its records while the editors stay alive.
  auto* host = new TVCLArea(nullptr, new QWidget(), QStringLiteral("host"), RootView());
  auto* simple = Editor<TListEditor>(QStringLiteral("simple"), FAlpha, host);
  auto* selector = Editor<TEntityListSelector>(QStringLiteral("selector"), FAlpha, host);
  auto* multi = Editor<TEntityListSelector2>(QStringLiteral("multiselect"), FAlpha, host);
  ASSERT_TRUE(simple && selector && multi);
  host->Control()->resize(400, 700);
  host->Control()->show();
  // Leaves a current node in place when the session goes.
  simple->List()->setCurrentItem(simple->List()->topLevelItem(0));
  // Frees the session; afterwards the simple list has no view.
  StopDomain();
  EXPECT_EQ(simple->View(), nullptr);
  // Whatever is still on the screen may be clicked.
  for (TCheckListEditor* editor : {static_cast<TCheckListEditor*>(selector), static_cast<TCheckListEditor*>(multi)}) {
    // Checking every remaining row, Ctrl+A and a refill must write nothing, and any row left maps
    // to no record.
    QListWidget* box = editor->ListBox();
    for (int i = 0; i < box->count(); ++i) box->item(i)->setCheckState(Qt::Checked);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->ItemEntity(box->item(0)), nullptr);
    editor->Refresh(dckFieldChanged, nullptr);
  }
  QTreeWidget* list = simple->List();
  // Only runs if a row is left: a click and a double click that must open no child window.
  if (list->topLevelItemCount() > 0) {
    const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Refresh notices after the session is gone change nothing, and the presenter recorded no child
  // window.
  simple->Refresh(dckEntityAdded, nullptr);
  simple->Refresh(dckFieldChanged, nullptr);
  EXPECT_TRUE(FPresenter.Shown.empty());
  // The editors were added to the host and are not released on their own. Events queued by the
  // release are processed while the fixture still exists.
  host->Release();
  QCoreApplication::processEvents();
}
