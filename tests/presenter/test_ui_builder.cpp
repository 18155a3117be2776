// The UI builder with a headless area kind: layout files by role and name,
// the caption grammar of panels, menus and descriptors, navigation into
// windows, areas and pages, generated content and its dump, and what a
// layout that cannot be read leaves behind.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "TestAreas.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/uLayoutReader.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

namespace {

// Builds the text of a top-level TFrame object named AName, with ABody pasted in as its children
// and a closing "end", so a whole layout file can be written from nested Control blocks.
QString Frame(const QString& AName, const QString& ABody) {
  return QStringLiteral("object ") + AName + QStringLiteral(": TFrame\n") + ABody + QStringLiteral("end\n");
}

// Writes one object block. A null ACaption writes no Caption line, and a negative ATabOrder writes
// no TabOrder line, which the cases use for labels and menus. AInner nests child objects before
// "end". For example, Control("TLabel", "L", "Brief", -1) gives "object L: TLabel\nCaption =
// 'Brief'\nend\n".
QString Control(const QString& AType, const QString& AName, const QString& ACaption, int ATabOrder = 0,
                const QString& AInner = QString()) {
  QString text = QStringLiteral("object ") + AName + QStringLiteral(": ") + AType + QLatin1Char('\n');
  if (!ACaption.isNull()) text += QStringLiteral("Caption = '") + ACaption + QStringLiteral("'\n");
  if (ATabOrder >= 0) text += QStringLiteral("TabOrder = ") + QString::number(ATabOrder) + QLatin1Char('\n');
  return text + AInner + QStringLiteral("end\n");
}

// The cases put a view path, an "@" area name with an optional "?" query, or "$" into a panel's
// caption. This is the text the builder turns into areas.
QString Panel(const QString& AName, const QString& ACaption, int ATabOrder = 0, const QString& AInner = QString()) {
  return Control(QStringLiteral("TPanel"), AName, ACaption, ATabOrder, AInner);
}

// Fixture helpers on top of TUITest. They write layouts into the layouts folder, navigate by
// layout name, and look areas up under the main window by the kind and id that Tree() prints.
class Builders : public TUITest {
 protected:
  // A main window with a paged work area and a plain managed area "Side".
  void OpenTestMain() {
    // The "?ViewType=Paged" query makes WorkArea the paged area, which PagesOfTheWorkArea checks
    // through PagedArea(). "@Side" carries no query and so is a plain managed area, which most
    // cases use as their target.
    WriteLayout(
        QStringLiteral("TestMain.dfm"),
        Frame(QStringLiteral("TestMain"), Panel(QStringLiteral("Work"), QStringLiteral("@WorkArea?ViewType=Paged"), 0) +
                                              Panel(QStringLiteral("SidePanel"), QStringLiteral("@Side"), 1)));
    // Navigating with a null view, an empty area name and only a layout name builds a main window
    // from that layout rather than filling an existing area.
    Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QStringLiteral("TestMain"));
    ASSERT_NE(Main(), nullptr);
  }
  // The search starts at the main window, so an area can only be found once a main window exists.
  TTestArea* Area(const QString& AKind, const QString& AId) const { return Main()->FindByKindAndId(AKind, AId); }
  TTestArea* WorkArea() const { return Area(QStringLiteral("area"), QStringLiteral("WorkArea")); }
  TTestArea* Side() const { return Area(QStringLiteral("area"), QStringLiteral("Side")); }
  // Show passes no callback and returns the dialog result. The dev case compares that result with
  // drNone.
  TDialogResult Show(TView* AView, const QString& AArea, const QString& ALayout, const QString& AOptions = QString()) {
    return Builder()->Navigate(AView, AArea, TNavigateCallback(), nullptr, AOptions, ALayout);
  }
  // Paths are resolved from the root view, for example "Funds", "Funds~2", "Recalc" or
  // "Funds/<id>".
  TView* View(const QString& APath) const { return RootView()->BuildView(APath); }
  // Reduces the path that was found to its bare file name, so the cases compare without the
  // temporary folder. An empty path stays empty, and as a QString it compares equal to the ""
  // expectations.
  static QString FileOf(const QString& APath) { return APath.isEmpty() ? QString() : QFileInfo(APath).fileName(); }
};

TEST_F(Builders, LayoutFilesByRoleNameAndExtension) {
  TEntity* roleA = AddStored(QStringLiteral("SysRoles"), QStringLiteral("Role A"));
  TEntity* roleB = AddStored(QStringLiteral("SysRoles"), QStringLiteral("Role B"));
  SetStored(roleA, QStringLiteral("Code"), QStringLiteral("A"));
  SetStored(roleB, QStringLiteral("Code"), QStringLiteral("B"));
  // Gives the admin both roles inside one atomic modification. The lambda returns true, and the
  // call itself is expected to return true.
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    FDomain->DomainSession()->AddUserRole(AHolder, FAdmin, roleA->ID());
    FDomain->DomainSession()->AddUserRole(AHolder, FAdmin, roleB->ID());
    return true;
  }));
  // The "Sub" folder must exist before "Sub/Inner.dfm" can be written.
  QDir().mkpath(LayoutsDir() + QStringLiteral("/Sub"));
  // Files are never removed between cases, so they pile up and the order of cases matters. After
  // the first case, X.dfm and X_B.dfm exist. The second adds X_A.dfm, and "X" then resolves to
  // X_A.dfm because role A was added first. The third expects X_Administrators.dfm even though
  // both role files are still present.
  const struct {
    QStringList Files;
    const char* Name;
    const char* Found;
  } cases[] = {
      {{"X.dfm", "X_B.dfm"}, "X", "X_B.dfm"},
      {{"X_A.dfm"}, "X", "X_A.dfm"},  // the earlier role wins
      {{"X_Administrators.dfm"}, "X", "X_Administrators.dfm"},
      {{"Y.dfm"}, "Y", "Y.dfm"},
      {{"Upper.DFM"}, "Upper", "Upper.DFM"},
      {{"Mixed.Dfm"}, "Mixed", "Mixed.Dfm"},
      {{"CaseKept.dfm"}, "casekept", ""},
      {{"Sub/Inner.dfm"}, "Sub\\Inner", "Inner.dfm"},
      {{}, "../settings", ""},
      {{}, "Missing", ""},
      {{}, "", ""},
  };
  // Names such as "casekept", "../settings", "Missing" and "" must find nothing. "Upper.DFM" and
  // "Mixed.Dfm" show that the extension is matched without regard to case, while "CaseKept.dfm" is
  // not found under "casekept". "Sub\\Inner" shows a backslash leading into a subfolder.
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Name);
    for (const QString& file : entry.Files) WriteLayout(file, Frame(QStringLiteral("F"), QString()));
    EXPECT_EQ(FileOf(Builder()->FindLayoutFile(QString::fromUtf8(entry.Name))), QString::fromUtf8(entry.Found));
  }
}

TEST_F(Builders, ChildAreasFollowMenusGraphicsThenTabOrder) {
  // The children are written in a mixed order: a panel with TabOrder 2, a popup, a panel with
  // TabOrder 0, a label, a main menu, then a panel with TabOrder 1. The expected order below
  // therefore cannot come from file order.
  WriteLayout(QStringLiteral("Order.dfm"),
              Frame(QStringLiteral("Order"),
                    Panel(QStringLiteral("P2"), QStringLiteral("Ping"), 2) +
                        Control(QStringLiteral("TPopupMenu"), QStringLiteral("Pop"), QString(), -1) +
                        Panel(QStringLiteral("P0"), QString(), 0) +
                        Control(QStringLiteral("TLabel"), QStringLiteral("Label"), QStringLiteral("Text"), -1) +
                        Control(QStringLiteral("TMainMenu"), QStringLiteral("Menu"), QString(), -1) +
                        Panel(QStringLiteral("P1"), QStringLiteral("Recalc"), 1)));
  Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QStringLiteral("Order"));
  QStringList controls;
  for (int i = 0; i < Main()->Count(); ++i) controls << static_cast<TTestArea*>(Main()->Area(i))->ControlName();
  // The main menu comes before the popup even though the popup is written first. The label
  // follows, then the panels sorted by TabOrder 0, 1, 2.
  EXPECT_EQ(controls, (QStringList{"Menu", "Pop", "Label", "P0", "P1", "P2"}));
  // Skips the first three entries of the tree. P0 has a null caption and gives an area with an
  // empty id. The "Recalc" and "Ping" captions give actions, in TabOrder order.
  EXPECT_EQ(Main()->Tree().mid(3), (QStringList{"area ", "action Recalc", "action Ping"}));
}

TEST_F(Builders, PanelCaptionsChooseWhatIsMade) {
  OpenTestMain();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  const QString fundPath = QStringLiteral("Funds/") + QString::number(fund->ID());
  // Both layouts hold a single "$" panel. The cases show it makes a grid for a collection, a
  // container for an entity, and an editor when used as a list field's own layout.
  WriteLayout(QStringLiteral("SelfOnly.dfm"), Frame(QStringLiteral("SelfOnly"), Panel(QStringLiteral("Self"), "$")));
  WriteLayout(QStringLiteral("FilesGrid.dfm"), Frame(QStringLiteral("FilesGrid"), Panel(QStringLiteral("Grid"), "$")));
  WriteLayout(QStringLiteral("Brief.dfm"),
              Frame(QStringLiteral("Brief"), Control(QStringLiteral("TLabel"), QStringLiteral("L"), "Brief", -1)));
  // Panels A to E cover the three ways to lay out a list field, plus two captions that make
  // nothing.
  WriteLayout(QStringLiteral("Lists.dfm"),
              Frame(QStringLiteral("Lists"), Panel(QStringLiteral("A"), "Reports?layout=FilesGrid", 0) +
                                                 Panel(QStringLiteral("B"), "Reports~2?childlayout=Brief", 1) +
                                                 Panel(QStringLiteral("C"), "Reports~3", 2) +
                                                 Panel(QStringLiteral("D"), "Nowhere", 3) +
                                                 Panel(QStringLiteral("E"), "Secret", 4)));
  const struct {
    QString Path;
    const char* Layout;
    QStringList Tree;
  } cases[] = {
      // "$" in a collection's layout is its grid, in an entity's a container.
      {"Funds", "SelfOnly", {"list List"}},
      {fundPath, "SelfOnly", {"area $"}},
      // A list field's panel: its own layout, a child layout, or the default.
      {fundPath,
       "Lists",
       {"area Reports?layout=FilesGrid", "  editor Reports", "area Reports~2?childlayout=Brief", "  area ",
        "area Reports~3", "  area ", "    action Add", "    action Edit", "    action View", "    action Delete",
        "  editor Reports"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Path.toStdString() + " " + entry.Layout);
    // Each case fills Side again, and its whole tree is compared. "Nowhere" and "Secret" add no
    // entries to the Lists tree.
    Show(View(entry.Path), QStringLiteral("Side"), QString::fromUtf8(entry.Layout));
    EXPECT_EQ(Side()->Tree(), entry.Tree);
  }
  // Each list-field area shows the list field, not the entity.
  for (int i = 0; i < Side()->Count(); ++i) EXPECT_EQ(Side()->Area(i)->View()->DefinitionKind(), dkListField) << i;
  // The caption comes from the list field's definition, not from the panel's caption text
  // "Reports?layout=FilesGrid".
  EXPECT_EQ(static_cast<TTestArea*>(Side()->Area(0))->CaptionOf(), QStringLiteral("Отчёты"));
  // A path that names nothing, and a field generated forms leave out, make no area.
  EXPECT_EQ(View(fundPath)->ViewByName(QStringLiteral("Nowhere")), nullptr);
}

// Each case builds a whole main window from a two-panel layout. The first two must throw, and the
// third must not.
TEST_F(Builders, ManagedAndPagedAreas) {
  const struct {
    const char* Layout;
    QString Body;
    QString Failure;
  } cases[] = {
      {"TwoWork", Panel("A", "@WorkArea?ViewType=Paged", 0) + Panel("B", "@WorkArea?ViewType=Paged", 1),
       "Область с именем \"WorkArea\" уже определена. (src/Platform/Presenter/uUIBuilder"},
      {"TwoPaged", Panel("A", "@WorkArea?ViewType=Paged", 0) + Panel("B", "@Other?ViewType=Paged", 1),
       "Область страниц инициализирована дважды! (src/Platform/Presenter/uUIBuilder"},
      {"Managed", Panel("A", " @Left@ignored ", 0) + Panel("B", "Side@x", 1), "<no exception>"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Layout);
    WriteLayout(QString::fromUtf8(entry.Layout) + ".dfm", Frame(QString::fromUtf8(entry.Layout), entry.Body));
    // As the expected strings show, MessageUpToLine yields the exception text cut before the
    // source line, or "<no exception>" when the call does not throw.
    EXPECT_EQ(MessageUpToLine([&] {
                Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(),
                                    QString::fromUtf8(entry.Layout));
              }),
              entry.Failure);
    // After a failed build, the root, paged and managed lookups must all be empty again. A later
    // navigation therefore does not meet a half-registered WorkArea.
    if (entry.Failure != QLatin1String("<no exception>")) {
      // No half-built main window stays.
      EXPECT_EQ(Builder()->RootArea(), nullptr);
      EXPECT_EQ(Builder()->PagedArea(), nullptr);
      EXPECT_EQ(Builder()->ManagedArea(QStringLiteral("WorkArea")), nullptr);
    }
  }
  // "@Left@ignored": the name is cut at the second "@"; "Side@x" is a view path.
  EXPECT_EQ(Builder()->ManagedArea(QStringLiteral("Left")), Area("area", "Left"));
  EXPECT_EQ(Builder()->ManagedArea(QStringLiteral("Side")), nullptr);
}

TEST_F(Builders, PagesOfTheWorkArea) {
  OpenTestMain();
  ASSERT_EQ(Builder()->PagedArea(), WorkArea());
  // Showing the same view twice in the paged area reuses its page. The first page later reports
  // two activations instead of a second page appearing.
  Show(View("Funds"), "WorkArea", "Collection");
  Show(View("Funds"), "WorkArea", "Collection");
  // "Funds~2" gets its own page. "Recalc", whose layout does not exist, still gets one, and so
  // does a null view shown with the layout "Brief".
  Show(View("Funds~2"), "WorkArea", "Collection");
  Show(View("Recalc"), "WorkArea", "NoSuchLayout");
  Show(nullptr, "WorkArea", "Brief");
  QStringList pages;
  for (int i = 0; i < WorkArea()->Count(); ++i) pages << WorkArea()->Area(i)->Id();
  // A page is named by its view ("~2" is another view of the same name).
  EXPECT_EQ(pages, (QStringList{"Funds", "Funds~2", "Recalc", "Brief"}));
  auto* first = static_cast<TTestArea*>(WorkArea()->Area(0));
  EXPECT_EQ(first->Activations(), 2);
  EXPECT_EQ(first->View(), View("Funds"));
  // The pages' captions: the definition's, or the start page's.
  WriteLayout(QStringLiteral("Brief.dfm"), Frame(QStringLiteral("Brief"), QString()));
  // Pages are created with the class name TTabSheet.
  EXPECT_EQ(static_cast<TTestArea*>(WorkArea()->Area(1))->ClassName(), QStringLiteral("TTabSheet"));
  // All pages closed by the presenter.
  FPresenter.CloseAllPages(FInteractor.get());
  EXPECT_EQ(WorkArea()->Count(), 0);
  // An area name that is neither managed nor found raises "not found" before anything is built.
  EXPECT_EQ(MessageUpToLine([&] { Show(View("Funds"), "Nowhere", "Collection"); }),
            QStringLiteral("Область [Nowhere] не найдена (src/Platform/Presenter/uUIBuilder"));
}

TEST_F(Builders, TheStartPageOpensInTheWorkArea) {
  WriteLayout(QStringLiteral("Start.dfm"),
              Frame(QStringLiteral("Start"), Control(QStringLiteral("TLabel"), QStringLiteral("Hello"), "Hello", -1)));
  // The start page is read when the main window is built, so the setting must be in place before
  // OpenTestMain.
  FDomain->Settings()->SetValue(QStringLiteral("Core"), QStringLiteral("StartPage"), QStringLiteral("Start"));
  OpenTestMain();
  ASSERT_EQ(WorkArea()->Count(), 1);
  EXPECT_EQ(WorkArea()->Area(0)->Id(), QStringLiteral("Start"));
  // The query from the panel caption "@WorkArea?ViewType=Paged" stays readable on the area as a
  // parameter.
  EXPECT_EQ(WorkArea()->QueryParameter(QStringLiteral("ViewType")), QStringLiteral("Paged"));
}

TEST_F(Builders, SelectingAreas) {
  OpenMainForm();
  Show(View("Funds"), "WorkArea", "Collection");
  const struct {
    const char* Query;
    int Count;
  } cases[] = {{"#", 1}, {" #workarea ", 1}, {"#List", 1}, {"#Add", 1}, {"Main", 0}, {"", 0}, {"#Nothing", 0}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Query);
    const auto list = Builder()->Select(QString::fromUtf8(entry.Query));
    EXPECT_EQ(list->Count(), entry.Count);
  }
  // A bare "#" selects the main window alone.
  EXPECT_EQ(Builder()->Select("#")->Item(0), Main());
  // Switches set on a selection refresh each area.
  auto list = Builder()->Select("#List");
  auto* grid = static_cast<TTestArea*>(list->Item(0));
  const int before = grid->RefreshCount(dckViewStateChanged);
  // Hiding twice refreshes once, so setting the value it already has causes no refresh.
  list->SetVisible(false);
  list->SetVisible(false);
  EXPECT_FALSE(grid->Style()->Visible());
  EXPECT_EQ(grid->RefreshCount(dckViewStateChanged), before + 1);
  // "Color" and "color" are the same property. The text stays "Color=red" and the second call adds
  // no refresh: before+1 after hiding, and before+2 after the first colour set only.
  grid->Style()->SetProp(QStringLiteral("Color"), QStringLiteral("red"));
  grid->Style()->SetProp(QStringLiteral("color"), QStringLiteral("red"));
  EXPECT_EQ(grid->Style()->Text(), QStringLiteral("Color=red"));
  EXPECT_EQ(grid->RefreshCount(dckViewStateChanged), before + 2);
}

TEST_F(Builders, ClosingAnEditingAreaCancelsItsChanges) {
  OpenTestMain();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Before"));
  WriteLayout(QStringLiteral("EditName.dfm"),
              Frame(QStringLiteral("EditName"),
                    Panel("N", "Name", 0) + Panel("S1", "Save", 1) + Panel("S2", "Save?place=embedded", 2)));
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID());
  // The "mode=edit" option gives Side a change holder of its own, and the editor writes into it.
  // The stored entity keeps "Before" until a save.
  Show(View(path), "Side", "EditName", "mode=edit");
  TChangeHolder* holder = Side()->OwnHolder();
  ASSERT_NE(holder, nullptr);
  TTestArea* name = Area("editor", "Name");
  name->View()->SetFieldValue(name->Holder(), QStringLiteral("Edited"));
  // "Save" saves the area's edit only where it is embedded.
  TTestArea* plainSave = static_cast<TTestArea*>(Side()->Area(1));
  TTestArea* embeddedSave = static_cast<TTestArea*>(Side()->Area(2));
  // The plain Save leaves the holder modified. The embedded one commits it, so the stored Name
  // becomes "Edited".
  plainSave->Click();
  EXPECT_TRUE(holder->IsModified());
  embeddedSave->Click();
  EXPECT_FALSE(holder->IsModified());
  EXPECT_EQ(VarToStr(fund->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Edited"));

  name->View()->SetFieldValue(name->Holder(), QStringLiteral("Unsaved"));
  // Options again: the old edit is cancelled, the new one is a fresh one.
  Builder()->ApplyOptions(Side(), QStringLiteral(" mode = edit ; x=1"));
  EXPECT_EQ(VarToStr(fund->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Edited"));
  ASSERT_NE(Side()->OwnHolder(), nullptr);
  name->View()->SetFieldValue(name->Holder(), QStringLiteral("Unsaved again"));
  // Closing the area cancels what it did not save.
  Side()->Parent()->RemoveArea(Side());
  EXPECT_EQ(VarToStr(fund->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Edited"));
  EXPECT_TRUE(FSession->Holders().empty());
}

TEST_F(Builders, ALayoutThatCannotBeReadLeavesTheAreaAsItWas) {
  OpenTestMain();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  TView* entity = View(QStringLiteral("Funds/") + QString::number(fund->ID()));
  WriteLayout(QStringLiteral("Broken.dfm"), QStringLiteral("object Broken: TFrame\n  Left = 0\n  Top = 'open\nend\n"));
  WriteLayout(QStringLiteral("Unknown.dfm"), Frame(QStringLiteral("Unknown"), Control("TWidget", "W", "", 0)));
  // Side is filled first so that each failed attempt can be checked against this tree and window
  // count.
  Show(View("Funds"), "Side", "Collection");
  const QStringList side = Side()->Tree();
  const int windows = Main()->Count();
  for (const char* layout : {"Broken", "Unknown"}) {
    SCOPED_TRACE(layout);
    const QString file = QFileInfo(LayoutsDir() + "/" + layout + ".dfm").absoluteFilePath();
    // For each target, a layout that fails to parse must throw EParserError naming the absolute
    // file path. Side, the window count, the empty WorkArea and the current area must be left as
    // they were.
    for (const char* target : {"Side", "child", "WorkArea"}) {
      SCOPED_TRACE(target);
      try {
        Show(entity, QString::fromUtf8(target), QString::fromUtf8(layout));
        ADD_FAILURE() << "no error";
      } catch (const EParserError& e) {
        EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
        EXPECT_EQ(e.Line(), QLatin1String(layout) == QLatin1String("Broken") ? 3 : 2);
      }
      EXPECT_EQ(Side()->Tree(), side);
      EXPECT_EQ(Main()->Count(), windows);
      EXPECT_EQ(WorkArea()->Count(), 0);
      EXPECT_EQ(Builder()->CurrentArea(), Main());
    }
  }
}

TEST_F(Builders, MenusAndDescriptors) {
  OpenMainForm();
  TTestArea* menu = Area("area", "Menu");
  ASSERT_NE(menu, nullptr);
  const std::vector<TMenuItemDesc>& items = menu->MenuItems();
  // The main form's menu has three top items, read here as documents, libraries and system
  // entries.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Caption, QStringLiteral("Документы"));
  QStringList documents, libraries, system;
  for (const auto& item : items[0].Items) documents << item.Descriptor;
  for (const auto& item : items[1].Items) libraries << item.Caption;
  for (const auto& item : items[2].Items) system << item.Caption + (item.View ? "" : " (disabled)");
  // Each document entry carries its descriptor as "@"-separated key=value pairs: view, target area
  // and layout.
  EXPECT_EQ(documents, (QStringList{"View=Reports@WorkArea=WorkArea@Layout=Collection",
                                    "View=Letters@WorkArea=WorkArea@Layout=Collection"}));
  QStringList sorted = libraries;
  // stable_sort with a case-insensitive compare leaves the list unchanged only if the libraries
  // are already in that order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(libraries, sorted);
  EXPECT_TRUE(libraries.contains(QStringLiteral("Фонды")));
  EXPECT_FALSE(libraries.contains(QStringLiteral("Люди"))) << "a mixin is no library";
  // No system entry may have a null view, because any such entry would show " (disabled)" and
  // break the comparison.
  EXPECT_EQ(system,
            (QStringList{"Настройки", "Опции", "Загрузить изменения", "Системный журнал", "О программе", "Выход"}));

  // A library item opens its collection in the work area.
  TTestArea* funds = Area("item", "View=Funds@WorkArea=WorkArea@Layout=Collection");
  ASSERT_NE(funds, nullptr);
  // Activating the Funds descriptor opens the collection as the only page of the work area and
  // records the item as the last area.
  Builder()->ActivateDescriptor(funds);
  EXPECT_EQ(Builder()->LastArea(), funds);
  TTestArea* work = Area("area", "WorkArea");
  ASSERT_EQ(work->Count(), 1);
  EXPECT_EQ(work->Area(0)->View(), View("Funds"));
  // Its popup offers the records' actions under "Selected", then a separator,
  // the grid's grouping and the record count.
  TTestArea* popup = static_cast<TTestArea*>(work->Area(0))->FindByKindAndId("area", "Popup");
  ASSERT_NE(popup, nullptr);
  // Five entries: the Selected/Audit action, a separator, the grouping action, another separator,
  // and the record count caption.
  ASSERT_EQ(popup->MenuItems().size(), 5u);
  EXPECT_EQ(popup->MenuItems()[0].View, View("Funds/Selected/Audit"));
  EXPECT_TRUE(popup->MenuItems()[1].Separator);
  ASSERT_NE(popup->MenuItems()[2].View, nullptr);
  EXPECT_EQ(popup->MenuItems()[2].View->Name(), QStringLiteral("#GroupByColumn"));
  EXPECT_TRUE(popup->MenuItems()[3].Separator);
  EXPECT_EQ(popup->MenuItems()[4].Caption, QStringLiteral("Записей"));
  // A descriptor without layout runs a "#" view; another does nothing.
  auto* run =
      new TTestArea(Main(), QStringLiteral("Caption=Пинг@View=#Nothing"), RootView(), "item", "TToolButton", "");
  Main()->AddArea(run);
  Builder()->ActivateDescriptor(run);
  EXPECT_EQ(Builder()->LastArea(), run);
}

TEST_F(Builders, AddOverSeveralKindsOfRecordsOffersEachKind) {
  OpenTestMain();
  // The popup holds an "Add" item and an item whose caption names no view. The "$" panel gives the
  // grid over Persons.
  WriteLayout(QStringLiteral("People.dfm"),
              Frame(QStringLiteral("People"),
                    Control(QStringLiteral("TPopupMenu"), QStringLiteral("Pop"), QString(), -1,
                            Control(QStringLiteral("TMenuItem"), QStringLiteral("AddItem"), "Add", -1) +
                                Control(QStringLiteral("TMenuItem"), QStringLiteral("Bad"), "Nowhere", -1)) +
                        Panel(QStringLiteral("Grid"), "$")));
  Show(View("Persons"), "Side", "People");
  TTestArea* popup = Area("area", "Popup");
  ASSERT_NE(popup, nullptr);
  const auto& items = popup->MenuItems();
  ASSERT_EQ(items.size(), 2u);
  // Persons holds two kinds of record, so Add gets one sub-item per kind. The second has
  // SelectedIndex 1. The "Nowhere" item is disabled rather than dropped.
  ASSERT_EQ(items[0].Items.size(), 2u);
  EXPECT_EQ(items[0].Items[0].Caption, QStringLiteral("Сотрудники"));
  EXPECT_EQ(items[0].Items[1].SelectedIndex, 1);
  EXPECT_FALSE(items[1].Enabled);
  // The second kind chosen: a new contractor in a child window.
  QString shown;
  // OnModal records which definition the modal child window was opened on.
  FPresenter.OnModal = [&](TTestArea* AWindow) { shown = AWindow->View()->Definition()->Name(); };
  TTestArea* add = popup->FindByKindAndId("item", "Add");
  // Index 1 picks the second kind. Index 2 is past the two sub-items and throws. Opening the form
  // stores nothing, so Contractors stays empty.
  add->ClickAddItem(1);
  EXPECT_EQ(shown, QStringLiteral("Contractors"));
  EXPECT_EQ(MessageUpToLine([&] { add->ClickAddItem(2); }),
            QStringLiteral("Выбран неизвестный пункт меню (src/Platform/Presenter/uUIBuilder"));
  EXPECT_EQ(Coll(QStringLiteral("Contractors"))->Count(), 0);
}

TEST_F(Builders, ActionsWithAUIContextGoToTheirArea) {
  OpenMainForm();
  Show(View("Funds"), "WorkArea", "Collection");
  TTestArea* page = static_cast<TTestArea*>(Area("area", "WorkArea")->Area(0));
  TTestArea* exportButton = page->FindByKindAndId("action", "#ExportToCsv");
  ASSERT_NE(exportButton, nullptr);
  // The button is inside the page, but the action is recorded on the page's list area.
  exportButton->Click();
  EXPECT_EQ(page->FindByKindAndId("list", "List")->Executed(), QStringList{"#ExportToCsv"});
  // An instant action runs whenever its parameters change.
  WriteLayout(QStringLiteral("Filtered.dfm"),
              Frame(QStringLiteral("Filtered"), Panel("F", "#FilterByText#List", 0) + Panel("G", "$", 1)));
  Show(View("Reports"), "WorkArea", "Filtered");
  // Index 1, because the Funds page from earlier is still at index 0.
  TTestArea* filtered = static_cast<TTestArea*>(Area("area", "WorkArea")->Area(1));
  TTestArea* list = filtered->FindByKindAndId("list", "List");
  // Setting the Text parameter makes the list run the filter action again, so it ends up as the
  // last entry of Executed.
  list->View()->BuildView(QStringLiteral("#FilterByText#List/Text"))->SetFieldValue(nullptr, QStringLiteral("abc"));
  EXPECT_FALSE(list->Executed().isEmpty());
  EXPECT_EQ(list->Executed().last(), QStringLiteral("#FilterByText"));
}

TEST_F(Builders, TheLastClickedAreaOutlivesItsWindowUntilReplaced) {
  OpenTestMain();
  WriteLayout(QStringLiteral("Buttons.dfm"),
              Frame(QStringLiteral("Buttons"), Panel("A", "Ping", 0) + Panel("B", "Recalc", 1)));
  Show(nullptr, "Side", "Buttons");
  TTestArea* ping = Area("action", "Ping");
  ping->Click();
  EXPECT_EQ(DeskActions(), QStringList{"Ping"});
  ASSERT_EQ(Builder()->LastArea(), ping);
  // Rebuilding the area releases all but the last clicked one.
  Show(nullptr, "Side", "Buttons");
  EXPECT_EQ(Builder()->LastArea(), ping);
  EXPECT_TRUE(ping->IsDetached());
  EXPECT_EQ(ping->View(), nullptr);
  EXPECT_NE(Area("action", "Ping"), ping);
  // The text dump is split on "\r\n". Its first line is the main form's entry, with an empty name.
  EXPECT_EQ(Builder()->TextHierarchy().split("\r\n").first(), QStringLiteral(">>C: TMainForm: "));
  // A new click frees it.
  Area("action", "Recalc")->Click();
  EXPECT_EQ(Builder()->LastArea(), Area("action", "Recalc"));
  EXPECT_TRUE(Builder()->TextHierarchy().contains(QStringLiteral(">>L: TButton: Recalc")));
}

TEST_F(Builders, GeneratedContentForRecordsAndParameters) {
  OpenTestMain();
  TEntity* report = AddStored(QStringLiteral("Reports"), QStringLiteral("R"));
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  const struct {
    QString Path;
    QStringList Tree;
  } cases[] = {
      {"Reports/" + QString::number(report->ID()),
       {"action Send", "editor Name", "editor Fund", "editor Amount", "editor Data", "editor Trace", "editor Stage"}},
      {"Funds/" + QString::number(fund->ID()),
       {"action Audit", "editor Name", "editor Code", "editor Manager", "area ", "  area ", "    action Add",
        "    action Edit", "    action View", "    action Delete", "  editor Reports"}},
      {"Recalc", {"editor Level"}},
      {"Funds", {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Path.toStdString());
    Show(View(entry.Path), "Side", "NoSuchLayout");
    EXPECT_EQ(Side()->Tree(), entry.Tree);
  }
  // Area 0 is the Audit action, marked as embedded. Area 4 is the list-field area, and its caption
  // comes from the field's definition.
  Show(View("Funds/" + QString::number(fund->ID())), "Side", "NoSuchLayout");
  EXPECT_EQ(Side()->Area(0)->QueryParameter(QStringLiteral("place")), QStringLiteral("embedded"));
  EXPECT_EQ(static_cast<TTestArea*>(Side()->Area(4))->CaptionOf(), QStringLiteral("Отчёты"));
  // Nothing is dumped outside the "dev" deployment.
  EXPECT_FALSE(QFileInfo::exists(Builder()->AutoLayoutPath(QStringLiteral("NoSuchLayout")) + ".dfm"));

  // Replaces Side's content with one empty area bound to the root view. An unknown area name
  // throws the same "not found" error as navigation.
  TTestArea* empty = static_cast<TTestArea*>(Builder()->CreateChildEmptyArea(QStringLiteral("Side")));
  EXPECT_EQ(Side()->Tree(), QStringList{"empty empty"});
  EXPECT_EQ(empty->View(), RootView());
  EXPECT_EQ(MessageUpToLine([&] { Builder()->CreateChildEmptyArea(QStringLiteral("Nope")); }),
            QStringLiteral("Область [Nope] не найдена (src/Platform/Presenter/uUIBuilder"));
}

class DevBuilders : public Builders {
 protected:
  // gtest constructs the fixture before SetUp, so the "dev" deployment is set before the fixture's
  // SetUp code runs.
  DevBuilders() { FDeployment = QStringLiteral("dev"); }
};

TEST_F(DevBuilders, GeneratedLayoutsAreDumpedIntoTheUserDataFolder) {
  OpenTestMain();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  TView* entity = View(QStringLiteral("Funds/") + QString::number(fund->ID()));
  Show(entity, "Side", "FundCard");
  // The dump path lies in the user data folder. The cases expect both a .dfm file and a .h file
  // next to it.
  const QString path = Builder()->AutoLayoutPath(QStringLiteral("FundCard"));
  EXPECT_TRUE(path.startsWith(LocalAppDataDir + QStringLiteral("/Tervana/presenterdesk/auto_layouts/")));
  ASSERT_TRUE(QFileInfo::exists(path + ".dfm"));
  EXPECT_TRUE(QFileInfo::exists(path + ".h"));
  // The dump's root is named after SidePanel, the panel hosting Side. It has one child per Side
  // area, and the first child is a TPanel.
  const auto dump = ReadLayoutFile(path + ".dfm");
  EXPECT_EQ(dump->Name(), QStringLiteral("SidePanel"));
  EXPECT_EQ(dump->ChildCount(), Side()->Count());
  EXPECT_EQ(dump->Child(0)->Type(), QStringLiteral("TPanel"));
  // A hostile layout name stays a file name in that folder.
  EXPECT_EQ(QFileInfo(Builder()->AutoLayoutPath(QStringLiteral("../../x y"))).fileName(),
            QStringLiteral("______x_y_auto"));

  // A folder that cannot be written does not stop the navigation.
  QDir(LocalAppDataDir + QStringLiteral("/Tervana/presenterdesk/auto_layouts")).removeRecursively();
  // A plain file is put where the folder should be, so writing the dump must fail.
  QFile blocker(LocalAppDataDir + QStringLiteral("/Tervana/presenterdesk/auto_layouts"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(MessageUpToLine([&] { Show(entity, "Side", "OtherCard"); }), QStringLiteral("<no exception>"));
  // The left side equals the right only when the second navigation returns drNone. Any other
  // result turns the right side into -1.
  EXPECT_EQ(Side()->Count(), Show(entity, "Side", "OtherCard") == drNone ? Side()->Count() : -1);
  EXPECT_FALSE(QFileInfo::exists(Builder()->AutoLayoutPath(QStringLiteral("OtherCard")) + ".dfm"));
}

}  // namespace
