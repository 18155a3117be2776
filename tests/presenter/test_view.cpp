// The view tree over a real domain: segments and paths, resolution, the
// domain objects views take, their states, the notifications they pass on,
// pruning, field access, debug texts, and what happens when the objects
// they show go first.
#include <QStringList>
#include <functional>

#include "PresenterDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/Fields/uObjectField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/uView.h"

namespace {

// Just enough of an interactor for views: the session and its domain; the
// actions it is asked to run are recorded.
class TViewInteractor : public TAbstractInteractor {
 public:
  // The session is told about this interactor before the root view is built, and the domain
  // pointer is taken from the session once. The root view has an empty name and no parent, and is
  // the only view this class owns directly.
  explicit TViewInteractor(TUserSession* ASession) : FSession(ASession), FDomain(ASession->Domain()) {
    FSession->SetInteractor(this);
    FRoot = std::make_unique<TView>(this, QString(), nullptr);
  }
  // The view tree goes first, while the session can still be reached. If SessionFreeing already
  // ran, FSession is null and deregistering is skipped, because the session is gone.
  ~TViewInteractor() override {
    FRoot.reset();
    if (FSession) FSession->SetInteractor(nullptr);
  }
  TView* Root() const { return FRoot.get(); }

  using TAbstractInteractor::AtomicEditEntity;
  TUserSession* Session() const override { return FSession; }
  TDomain* Domain() const override { return FDomain; }
  TAbstractUIBuilder* UIBuilder() const override { return nullptr; }
  TAbstractPresenter* Presenter() const override { return nullptr; }
  QString Translate(const QString&, const QString& ADefault) const override { return ADefault; }
  // The message type is ignored and only the text is kept, so tests can read back what the views
  // reported.
  void ShowMessage(const QString& AText, TMessageType) override { Messages << AText; }
  // Always answers yes, so no view code waits on a dialog during a test.
  TDialogResult ShowYesNoDialog(const QString&, const QString&, bool) override { return drYes; }
  // Nothing is run: the view's name is recorded and success is reported, which is what the Ping
  // check near the end of the field-access test reads back.
  bool ExecuteAction(TAbstractView* AView, TChangeHolder*) override {
    Executed << AView->Name();
    return true;
  }
  // Entity and parameter edits are declined by returning false. The using-declaration above keeps
  // the base class's other AtomicEditEntity overloads visible beside this override.
  bool AtomicEditEntity(const TGetViewFunc&, TChangeHolder*) override { return false; }
  bool AtomicEditParams(TAbstractView*) override { return false; }
  void ViewEntity(TAbstractView*) override {}
  TAbstractView* GetViewOfEntity(TEntity*) override { return nullptr; }
  bool AskYesNo(const QString&, const QString&) override { return true; }
  // The root is told first, while Session() and Domain() still answer, so the views can let go of
  // their domain objects. Both pointers are then cleared, so the destructor skips SetInteractor
  // and Session() answers null afterwards.
  void SessionFreeing(TUserSession*) override {
    FRoot->DomainFreeing();
    FSession = nullptr;
    FDomain = nullptr;
  }

  // Public records for assertions: texts passed to ShowMessage, and names of views whose actions
  // were asked to run, in call order.
  QStringList Messages;
  QStringList Executed;

 private:
  TUserSession* FSession;
  TDomain* FDomain;
  // Owns the root, and through it the whole view tree; reset explicitly in the destructor before
  // deregistering from the session.
  std::unique_ptr<TView> FRoot;
};

// Listens to one view as an area does, and stops listening when it goes.
class TArea : public TRecordingListener {
 public:
  // A default-built area listens to nothing until Listen is called.
  TArea() = default;
  explicit TArea(TView* AView) { Listen(AView); }
  // Unsubscribes only while it still holds a view; SenderFreeing clears FView, so a view that was
  // already freed is never touched here.
  ~TArea() override {
    if (FView) FView->RemoveListener(this);
  }
  // Holds one view at a time and subscribes to it; FView must be set for Stop and the destructor
  // to unsubscribe.
  void Listen(TView* AView) {
    FView = AView;
    FView->AddListener(this);
  }
  // FView is cleared before RemoveListener, so the area holds nothing even if removing the last
  // listener prunes the view away. Stop needs a view to be held.
  void Stop() {
    TView* view = FView;
    FView = nullptr;
    view->RemoveListener(this);
  }
  // The base records the sender, which the domain-teardown test compares against each view. FView
  // is then dropped so the destructor never calls into the freed view.
  void SenderFreeing(TObject* ASender) override {
    TRecordingListener::SenderFreeing(ASender);
    FView = nullptr;
  }

 private:
  TView* FView = nullptr;
};

// Each test logs in as admin on a fresh domain and builds a view interactor over that session;
// views are reached through paths from its root.
class Views : public TPresenterTest {
 protected:
  void SetUp() override {
    TPresenterTest::SetUp();
    FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(FSession, nullptr);
    FInteractor = std::make_unique<TViewInteractor>(FSession);
  }
  // The interactor, and with it the view tree and its listeners, is destroyed before the base
  // teardown, while the session it deregisters from still exists.
  void TearDown() override {
    FInteractor.reset();
    TPresenterTest::TearDown();
  }
  TView* Root() const { return FInteractor->Root(); }
  // Resolves a path from the root, creating missing children and returning the ones already there,
  // so the same path gives the same view while it is not pruned.
  TView* Build(const QString& APath) const { return Root()->BuildView(APath); }
  TEntityList* ListOf(const QString& APath) const { return Build(APath)->DomainList(); }
  // Child keys in index order; the path tests show this is creation order.
  QStringList ChildKeys(TView* AView) const {
    QStringList keys;
    for (int i = 0; i < AView->ViewCount(); ++i) keys << AView->ChildKey(i);
    return keys;
  }

  TUserSession* FSession = nullptr;
  std::unique_ptr<TViewInteractor> FInteractor;
};

TEST_F(Views, SegmentsGiveNameContextTagAndQuery) {
  // Each row gives a segment added under the root, and the name, UI context, query items and
  // definition kind it must yield. A leading '#' stays in the name, a further '#' starts the
  // context, '~' starts a tag dropped from the name, and '?' starts the query split on '&'. Per
  // the rows, "?a" yields no items while "?&&" yields three empty ones.
  const struct {
    const char* Segment;
    const char* Name;
    const char* Context;
    QStringList Query;
    TDefinitionKind Kind;
  } cases[] = {
      {"Reports?layout=Grid&x=1", "Reports", "", {"layout=Grid", "x=1"}, dkCollection},
      {"Reports?a", "Reports", "", {}, dkCollection},
      {"Reports?", "Reports", "", {}, dkCollection},
      {"Reports?&&", "Reports", "", {"", "", ""}, dkCollection},
      {"Reports~2", "Reports", "", {}, dkCollection},
      {"#ExportToCsv", "#ExportToCsv", "", {}, dkAction},
      {"Refresh#MainList", "Refresh", "MainList", {}, dkAction},
      {"Refresh#MainList~b?x=1", "Refresh", "MainList", {"x=1"}, dkAction},
      {"#ExportToCsv#List", "#ExportToCsv", "List", {}, dkAction},
      {"Nowhere", "Nowhere", "", {}, dkUndefined},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Segment);
    // The whole raw segment becomes the child key, which is why the lookup below uses the full
    // text with its query.
    TView* view = Root()->AddChildView(QString::fromUtf8(entry.Segment));
    EXPECT_EQ(view->Name(), QString::fromUtf8(entry.Name));
    EXPECT_EQ(view->UIContext(), QString::fromUtf8(entry.Context));
    EXPECT_EQ(view->Query(), entry.Query);
    EXPECT_EQ(view->DefinitionKind(), entry.Kind);
  }
  TView* query = Root()->ViewByName(QStringLiteral("Reports?layout=Grid&x=1"));
  // Keys are matched after trimming and without case; an absent key gives the supplied default.
  EXPECT_EQ(query->QueryParameter(QStringLiteral(" layout ")), QStringLiteral("Grid"));
  EXPECT_EQ(query->QueryParameter(QStringLiteral("X")), QStringLiteral("1"));
  EXPECT_EQ(query->QueryParameter(QStringLiteral("y"), QStringLiteral("none")), QStringLiteral("none"));
}

TEST_F(Views, PathsWalkAndReuseExactChildKeys) {
  // Empty segments, "/" and "$" (the current view) all stay at the root, with or without padding,
  // and none of them creates a child, as the count below confirms.
  for (const char* path : {"", "/", "$", " / $ //  ", "$/$"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Build(QString::fromUtf8(path)), Root());
  }
  EXPECT_EQ(Root()->ViewCount(), 0);

  TView* selected = Build(QStringLiteral("Reports/Selected"));
  // Spaces around segments are trimmed, and "$" between segments stays in place, so these
  // spellings reach the existing child.
  EXPECT_EQ(Build(QStringLiteral(" Reports / Selected ")), selected);
  EXPECT_EQ(Build(QStringLiteral("Reports/$/Selected")), selected);
  // A tag is another child: another list of the same collection.
  TView* tagged = Build(QStringLiteral("Reports~2/Selected"));
  // The tagged list is its own domain object built from the same definition.
  EXPECT_NE(tagged, selected);
  EXPECT_NE(tagged->Parent()->DomainObject(), selected->Parent()->DomainObject());
  EXPECT_EQ(tagged->Parent()->Definition(), selected->Parent()->Definition());
  // Keys compare with case: "reports" is another segment, resolved from the
  // configuration, whose definitions compare without case.
  TView* lower = Build(QStringLiteral("reports"));
  EXPECT_NE(lower, selected->Parent());
  // Three distinct keys in creation order: "reports" did not reuse "Reports".
  EXPECT_EQ(ChildKeys(Root()), (QStringList{"Reports", "Reports~2", "reports"}));
}

TEST_F(Views, EntityNamesUnderACollection) {
  TEntity* stored = AddStored(QStringLiteral("Funds"), QStringLiteral("Stored"));
  // Three new funds in an edit still open: "New<n>" is the one with ID -n.
  std::vector<TEntity*> fresh;
  // The holder stays open until the Cancel at the end, so the new funds keep their negative IDs;
  // an ID of -3 gives the path "Funds/New3".
  TChangeHolder* holder = FSession->Edit(nullptr);
  FSession->AtomicWrite([&] {
    for (int i = 0; i < 3; ++i) fresh.push_back(Coll(QStringLiteral("Funds"))->CreateNewEntity(holder));
  });
  const QString newest = QStringLiteral("Funds/New") + QString::number(-fresh[2]->ID());
  const QString first = QStringLiteral("Funds/New") + QString::number(-fresh[0]->ID());
  TEntity* constants = AddStored(QStringLiteral("SysConstants"), QString());
  TEntity* counter = AddStored(QStringLiteral("Counters"), QStringLiteral("First"));
  const QString storedID = QString::number(stored->ID());

  // Each row is a path, the kind it must resolve to, and the entity shown. Entity-kind paths with
  // no matching record show the null entity and are hidden. Zero, negative numbers and lowercase
  // "selected" are not entity names at all, so they are undefined with no domain object. "Current"
  // picks the single record of the constants and counters collections, and the logged-in user for
  // users.
  const struct {
    QString Path;
    TDefinitionKind Kind;
    TEntity* Entity;  // none: the null entity
  } cases[] = {
      {newest, dkEntity, fresh[2]},
      {first, dkEntity, fresh[0]},
      {"Funds/New0", dkEntity, nullptr},
      {"Funds/New", dkEntity, nullptr},
      {"Funds/Newer", dkEntity, nullptr},
      {"Funds/New99", dkEntity, nullptr},
      {"Funds/" + storedID, dkEntity, stored},
      {"Funds/999", dkEntity, nullptr},
      {"Funds/Selected", dkEntity, nullptr},
      {"Funds/0", dkUndefined, nullptr},
      {"Funds/-5", dkUndefined, nullptr},
      {"Funds/selected", dkUndefined, nullptr},
      {"SysConstants/Current", dkEntity, constants},
      {"SysUsers/Current", dkEntity, FAdmin},
      {"Counters/Current", dkEntity, counter},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Path.toStdString());
    TView* view = Build(entry.Path);
    EXPECT_EQ(view->DefinitionKind(), entry.Kind);
    if (entry.Kind != dkEntity) {
      EXPECT_EQ(view->DomainObject(), nullptr);
      EXPECT_EQ(view->State(), vsHidden);
      continue;
    }
    // The null entity is a real object distinct from nullptr, which only undefined views return.
    EXPECT_EQ(view->DomainObject(), entry.Entity ? entry.Entity : NullEntity());
    EXPECT_EQ(view->State(), entry.Entity ? vsFullAccess : vsHidden);
  }
  // "Current" on an ordinary collection raises. The expected text stops at the module path, so the
  // line part of the location is not pinned.
  EXPECT_EQ(MessageUpToLine([&] { Build(QStringLiteral("Funds/Current")); }),
            QStringLiteral("Property \"Current\" doesn't supported for collection [Funds] "
                           "(src/Platform/Presenter/uView"));
  // Cancelling frees the three new funds, so they do not outlive the test.
  FSession->Cancel(holder);
}

TEST_F(Views, UnknownNamesAreRetriedFromTheRoot) {
  // Each row is a path whose last segment is not a member of the view above, the kind it must
  // resolve to after a retry from the root, and the full name expected. Collections found this way
  // carry their own full name; the other kinds show an empty one.
  const struct {
    const char* Path;
    TDefinitionKind Kind;
    const char* FullName;
  } cases[] = {
      {"Reports/Selected/Funds", dkCollection, "Funds"},
      {"Reports/Selected/Funds/Selected", dkEntity, ""},
      {"Reports/Selected/Ping", dkAction, ""},
      {"Reports/Selected/Name", dkSimpleField, ""},
      {"Reports/Selected/Nowhere", dkUndefined, ""},
      {"Funds/Audit", dkAction, ""},
      {"Funds/Ping", dkAction, ""},
      {"Funds/Letters", dkCollection, "Letters"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Path);
    TView* view = Build(QString::fromUtf8(entry.Path));
    EXPECT_EQ(view->DefinitionKind(), entry.Kind);
    EXPECT_EQ(view->FullName(), QString::fromUtf8(entry.FullName));
  }
  // A collection found from the root lists its records.
  AddStored(QStringLiteral("Letters"), QStringLiteral("A letter"));
  // The retried "Letters" lists the whole root collection, here the single record just stored.
  EXPECT_EQ(ListOf(QStringLiteral("Funds/Letters"))->Count(), 1);
  // Nothing can stand below what could not be resolved.
  EXPECT_EQ(MessageUpToLine([&] { Build(QStringLiteral("Reports/Selected/Nowhere/Deeper")); }),
            QStringLiteral("Unsupported type, control [Deeper] (src/Platform/Presenter/uView"));
  EXPECT_EQ(MessageUpToLine([&] { Build(QStringLiteral("Reports/Selected/Name/Deeper")); }),
            QStringLiteral("Unsupported type, control [Deeper] (src/Platform/Presenter/uView"));
}

TEST_F(Views, ALeafWithoutListenersPrunesItsAncestorsButNeverTheRoot) {
  TRecordingListener leafArea, fundsArea, reportsArea;
  // Building this path creates four views at once: Reports, Selected, Fund and Name.
  TView* leaf = Build(QStringLiteral("Reports/Selected/Fund/Name"));
  leaf->AddListener(&leafArea);
  Build(QStringLiteral("Funds"))->AddListener(&fundsArea);
  TView* reports = Build(QStringLiteral("Reports"));
  Build(QStringLiteral("Reports/Selected/Amount"));  // a sibling nobody listens to

  // With its only listener gone, Name is removed, and so is each ancestor left with no children
  // and no listeners; the pruning stops at Selected, which still holds Amount.
  leaf->RemoveListener(&leafArea);
  // "Fund" had no other child; "Selected" keeps its other child.
  EXPECT_EQ(ChildKeys(Build(QStringLiteral("Reports/Selected"))), QStringList{"Amount"});
  // CleanView on an unlistened leaf prunes it and then the emptied Selected and Reports; Funds
  // stays because it has a listener, and the root is never removed.
  Build(QStringLiteral("Reports/Selected/Amount"))->CleanView();
  EXPECT_EQ(ChildKeys(Root()), QStringList{"Funds"});

  // A listener keeps a view; removing one that never listened still prunes.
  reports = Build(QStringLiteral("Reports"));
  reports->AddListener(&reportsArea);
  // Removing a listener that was never added still prunes: Selected goes, and the pruning stops at
  // Reports because Reports has a listener.
  Build(QStringLiteral("Reports/Selected"))->RemoveListener(&leafArea);
  EXPECT_EQ(ChildKeys(Root()), (QStringList{"Funds", "Reports"}));
  EXPECT_EQ(reports->ViewCount(), 0);
  Build(QStringLiteral("Funds"))->RemoveListener(&fundsArea);
  reports->RemoveListener(&reportsArea);
  EXPECT_EQ(Root()->ViewCount(), 0);
  // CleanView on the root leaves it in place and fully accessible.
  Root()->CleanView();
  EXPECT_EQ(Root()->State(), vsFullAccess);
}

TEST_F(Views, CustomActionsAreDisabledInReadOnlyContextsStandardOnesAreNot) {
  TEntity* service = AddStored(QStringLiteral("Funds"), QStringLiteral("Service"));
  service->SetIsService(true);
  TEntity* plain = AddStored(QStringLiteral("Funds"), QStringLiteral("Plain"));
  TEntityList* funds = ListOf(QStringLiteral("Funds"));
  // A service record makes its Selected view read-only, and custom actions (Audit, Ping) on it are
  // disabled. Standard actions follow their own rules instead: View is shown only for the service
  // record, and Edit only for the plain one.
  const struct {
    TEntity* Selected;
    const char* Action;
    TViewState State;
  } cases[] = {
      {service, "Audit", vsDisabled},    {service, "View", vsFullAccess}, {service, "Edit", vsHidden},
      {service, "Delete", vsFullAccess}, {service, "Ping", vsDisabled},   {plain, "Audit", vsFullAccess},
      {plain, "View", vsHidden},         {plain, "Edit", vsFullAccess},   {plain, "Delete", vsFullAccess},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.Action) + (entry.Selected == service ? " on the service record" : ""));
    // The selection moves before each build; Build returns the same Selected and action views
    // across rounds, and they follow the new selection.
    funds->SelectEntity(entry.Selected);
    TView* selected = Build(QStringLiteral("Funds/Selected"));
    ASSERT_EQ(selected->DomainObject(), entry.Selected);
    EXPECT_EQ(selected->State(), entry.Selected == service ? vsReadOnly : vsFullAccess);
    EXPECT_EQ(Build(QStringLiteral("Funds/Selected/") + QString::fromUtf8(entry.Action))->State(), entry.State);
  }
  // A read-only collection is at most read-only; its records and their fields follow.
  TEntity* archived = AddStored(QStringLiteral("Archive"), QStringLiteral("Old"));
  EXPECT_EQ(Build(QStringLiteral("Archive"))->State(), vsReadOnly);
  EXPECT_EQ(Build(QStringLiteral("Archive/") + QString::number(archived->ID()))->State(), vsReadOnly);
  EXPECT_EQ(Build(QStringLiteral("Archive/") + QString::number(archived->ID()) + "/Name")->State(), vsReadOnly);
}

TEST_F(Views, DomainChangesReachTheListeners) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Fund"));
  TEntity* manager = AddStored(QStringLiteral("Employees"), QStringLiteral("Ann"));
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID());
  TView* name = Build(path + "/Name");
  TView* managerView = Build(path + "/Manager");
  TView* managerName = Build(path + "/Manager/Name");
  TView* list = Build(QStringLiteral("Funds"));
  TView* selected = Build(QStringLiteral("Funds/Selected"));
  // Each area subscribes to one view and records what it hears until it goes out of scope.
  TArea nameArea(name), managerArea(managerView), managerNameArea(managerName), listArea(list), selectedArea(selected);

  SetStored(fund, QStringLiteral("Name"), QStringLiteral("Renamed"));
  ASSERT_EQ(nameArea.Count(dckFieldChanged), 1);
  // Field changes arrive as DM_VIEW_CHANGED with the field view itself as sender, and the view
  // then reads the new value.
  EXPECT_EQ(nameArea.Messages.back().Msg, DM_VIEW_CHANGED);
  EXPECT_EQ(nameArea.Messages.back().Sender, name);
  EXPECT_EQ(VarToStr(name->FieldValue()), QStringLiteral("Renamed"));
  EXPECT_GE(listArea.Count(dckEntityChanged), 1);

  // A new reference: the object-field view shows the new entity, and its
  // own children follow.
  EXPECT_EQ(managerName->State(), vsHidden);
  // AtomicModification commits because the lambda returns true.
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldEntity(fund, QStringLiteral("Manager"), manager);
    return true;
  }));
  EXPECT_EQ(managerView->DomainObject(), manager);
  EXPECT_EQ(managerView->FieldEntity(), manager);
  EXPECT_EQ(managerArea.Count(dckFieldChanged), 1);
  EXPECT_EQ(managerName->State(), vsFullAccess);
  EXPECT_EQ(VarToStr(managerName->FieldValue()), QStringLiteral("Ann"));
  // Its entity changing is passed on.
  SetStored(manager, QStringLiteral("Name"), QStringLiteral("Anna"));
  EXPECT_EQ(managerNameArea.Count(dckFieldChanged), 1);

  // The selection moves "Selected" and nothing else is told by the list view.
  listArea.Clear();
  list->DomainList()->SelectEntity(fund);
  EXPECT_EQ(selected->DomainObject(), fund);
  EXPECT_EQ(selectedArea.Count(dckEntityChanged), 1);
  EXPECT_EQ(listArea.Count(dckSelectionChanged), 0);

  TEntity* added = AddStored(QStringLiteral("Funds"), QStringLiteral("Second"));
  ASSERT_EQ(listArea.Count(dckEntityAdded), 1);
  // The notification's parameter is the entity that was added.
  EXPECT_EQ(listArea.Messages.back().Parameter, added);

  // A field's own state.
  nameArea.Clear();
  // Changing the field's own UI state notifies the view once, and the view's state then reports
  // it.
  fund->FieldByName(QStringLiteral("Name"))->SetUIState(vsReadOnly);
  EXPECT_EQ(nameArea.Count(dckViewStateChanged), 1);
  EXPECT_EQ(name->State(), vsReadOnly);
}

TEST_F(Views, DeletingTheShownEntityLeavesNothingToShow) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Gone"));
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID());
  TView* entity = Build(path);
  TView* name = Build(path + "/Name");
  TView* audit = Build(path + "/Audit");
  TArea nameArea(name);
  ASSERT_EQ(name->State(), vsFullAccess);
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    // Deleting the shown record leaves the entity view on the null entity; its field and action
    // children become hidden, and reads give an unassigned value.
    fund->Delete(AHolder);
    return true;
  }));
  EXPECT_EQ(entity->DomainObject(), NullEntity());
  EXPECT_EQ(name->State(), vsHidden);
  EXPECT_EQ(audit->State(), vsHidden);
  EXPECT_EQ(name->FieldValue().IsUnassigned(), true);
  EXPECT_GE(nameArea.Messages.size(), 1u);
}

TEST_F(Views, FieldAccessChecksTheViewKind) {
  TEntity* report = AddStored(QStringLiteral("Reports"), QStringLiteral("R"));
  const QString path = QStringLiteral("Reports/") + QString::number(report->ID()) + QLatin1Char('/');
  const QString mismatch = QStringLiteral("Несоответствие типа поля и данных");
  const QString module = QStringLiteral(" (src/Platform/Presenter/uView");
  // Each row is the field under the report, an accessor to call on its view, and the exact error
  // text expected. A wrong kind raises the mismatch text, with " - LIST" or " - OBJECT" for the
  // extract calls. Running a non-action view raises its own message. "<no exception>" marks an
  // accessor that fits the field's kind.
  const struct {
    const char* Field;
    std::function<void(TView*)> Access;
    QString Message;
  } cases[] = {
      {"Name", [](TView* V) { V->ExtractList(); }, mismatch + " - LIST" + module},
      {"Name", [](TView* V) { V->ExtractObjectField(); }, mismatch + " - OBJECT" + module},
      {"Name", [](TView* V) { V->FieldEntity(); }, mismatch + module},
      {"Name", [](TView* V) { V->FieldStream(); }, mismatch + module},
      {"Name", [](TView* V) { V->StateCaption(); }, mismatch + module},
      {"Fund", [](TView* V) { V->FieldValue(); }, mismatch + module},
      {"Fund", [](TView* V) { V->ExecuteAction(nullptr); },
       QStringLiteral("Попытка вызова на исполнение не предназначенного для этого объекта") + module},
      {"Name", [](TView* V) { V->FieldValue(); }, QStringLiteral("<no exception>")},
      {"Stage", [](TView* V) { V->StateCaption(); }, QStringLiteral("<no exception>")},
      {"Data", [](TView* V) { V->FieldStream(); }, QStringLiteral("<no exception>")},
      {"Fund", [](TView* V) { V->ExtractObjectField(); }, QStringLiteral("<no exception>")},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Field);
    TView* view = Build(path + QString::fromUtf8(entry.Field));
    EXPECT_EQ(MessageUpToLine([&] { entry.Access(view); }), entry.Message);
  }
  // The state field of a freshly stored report answers a caption for its value.
  EXPECT_EQ(Build(path + "Stage")->StateCaption(), QStringLiteral("Черновик"));
  EXPECT_NE(Build(path + "Fund")->ExtractObjectField(), nullptr);

  // Writes go through the session with the given holder.
  TView* name = Build(path + "Name");
  // The write goes through the given holder, so cancelling that holder puts back "R".
  TChangeHolder* holder = FSession->Edit(nullptr);
  name->SetFieldValue(holder, QStringLiteral("Edited"));
  EXPECT_EQ(VarToStr(report->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Edited"));
  FSession->Cancel(holder);
  EXPECT_EQ(VarToStr(report->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("R"));

  // Without a real entity every accessor answers nothing.
  TView* missing = Build(QStringLiteral("Reports/999/Name"));
  EXPECT_TRUE(missing->FieldValue().IsUnassigned());
  missing->SetFieldValue(nullptr, QStringLiteral("ignored"));
  EXPECT_EQ(Build(QStringLiteral("Reports/999/Fund"))->FieldEntity(), nullptr);
  EXPECT_EQ(Build(QStringLiteral("Reports/999/Data"))->FieldStream(), nullptr);
  EXPECT_EQ(Build(QStringLiteral("Reports/999/Stage"))->StateCaption(), QString());

  // Only action views run; they go to the interactor.
  EXPECT_TRUE(Build(QStringLiteral("Ping"))->ExecuteAction(nullptr));
  EXPECT_EQ(FInteractor->Executed, QStringList{"Ping"});
}

TEST_F(Views, ActionParametersAreAnEntityOfTheirOwn) {
  TView* recalc = Build(QStringLiteral("Recalc"));
  // The action's domain object is a separate parameter entity, marked IsParam.
  auto* params = dynamic_cast<TEntity*>(recalc->DomainObject());
  ASSERT_NE(params, nullptr);
  EXPECT_TRUE(params->IsParam());
  TArea actionArea(recalc);
  // Level is a simple field of that parameter entity and starts at 1.
  TView* level = Build(QStringLiteral("Recalc/Level"));
  EXPECT_EQ(level->DefinitionKind(), dkSimpleField);
  EXPECT_EQ(VarToInt64(level->FieldValue()), 1);
  // A parameter's state makes the action decide its own anew.
  EXPECT_GE(actionArea.Count(dckViewStateChanged), 1);
  // An action without parameters has no domain object.
  EXPECT_EQ(Build(QStringLiteral("Ping"))->DomainObject(), nullptr);
}

TEST_F(Views, DescriptionsAndTheHierarchyText) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  const QString id = QString::number(fund->ID());
  TArea area(Build(QStringLiteral("Funds")));
  Build(QStringLiteral("Funds/") + id + "/Name");
  Build(QStringLiteral("Funds/") + id + "/Audit");
  Build(QStringLiteral("Recalc"));
  Build(QStringLiteral("Nowhere"));
  // Each line is indented four spaces per level and ends in CRLF. It shows "@@@" for a visible
  // view or "HID" for a hidden one, then the listener count in parentheses (1 only for Funds,
  // which has an area), then the key, the kind and a description. The entity key is its ID, filled
  // in by arg.
  EXPECT_EQ(Root()->TextHierarchy(), QStringLiteral("@@@(0) : Domain\r\n"
                                                    "    @@@(1) Funds: Collection - [Funds]\r\n"
                                                    "        @@@(0) %1: Entity - Alpha\r\n"
                                                    "            @@@(0) Name: Simple field - Alpha\r\n"
                                                    "            @@@(0) Audit: Action - CTX: Alpha, < no params >\r\n"
                                                    "    @@@(0) Recalc: Action - CTX: domain, PARAMETERS\r\n"
                                                    "    HID(0) Nowhere: ? ? ? - ???\r\n")
                                         .arg(id));
}

// The objects views point at go first; nothing is left pointing at them
// (the sanitizers watch).
TEST_F(Views, AnEntityThatGoesFirstLeavesItsViewsEmpty) {
  TEntity* manager = AddStored(QStringLiteral("Employees"), QStringLiteral("Boss"));
  // One open edit makes a new fund named Draft that references a new contractor; a stored fund is
  // then pointed at that same new contractor inside the same edit.
  TChangeHolder* holder = FSession->Edit(nullptr);
  TEntity* fresh = nullptr;
  TEntity* freshManager = nullptr;
  FSession->AtomicWrite([&] {
    fresh = Coll(QStringLiteral("Funds"))->CreateNewEntity(holder);
    holder->SetFieldValue(fresh, QStringLiteral("Name"), QStringLiteral("Draft"));
    freshManager = Coll(QStringLiteral("Contractors"))->CreateNewEntity(holder);
    holder->SetFieldEntity(fresh, QStringLiteral("Manager"), freshManager);
  });
  TEntity* stored = AddStored(QStringLiteral("Funds"), QStringLiteral("Kept"));
  FSession->AtomicWrite([&] { holder->SetFieldEntity(stored, QStringLiteral("Manager"), freshManager); });
  const QString newPath = QStringLiteral("Funds/New") + QString::number(-fresh->ID());
  const QString storedPath = QStringLiteral("Funds/") + QString::number(stored->ID());
  // Raw listeners, one per view, so that nothing unsubscribes automatically; they are removed
  // explicitly at the end.
  TRecordingListener areas[5];
  TView* views[] = {Build(newPath), Build(newPath + "/Name"), Build(newPath + "/Manager/Name"),
                    Build(storedPath + "/Manager"), Build(storedPath + "/Manager/Name")};
  for (int i = 0; i < 5; ++i) views[i]->AddListener(&areas[i]);
  ASSERT_EQ(views[0]->DomainObject(), fresh);
  ASSERT_EQ(views[3]->DomainObject(), freshManager);
  (void)manager;

  // Cancelling the edit frees both new records.
  FSession->Cancel(holder);
  EXPECT_EQ(Coll(QStringLiteral("Funds"))->EntityByID(-1), nullptr);
  EXPECT_EQ(views[0]->DomainObject(), NullEntity());
  EXPECT_EQ(views[3]->DomainObject(), NullEntity());
  // The reference field itself is still there to be filled.
  for (TView* view : views) EXPECT_EQ(view->State(), view == views[3] ? vsFullAccess : vsHidden);
  // Descriptions of views whose objects were freed must still be safe to build.
  for (TView* view : views) (void)view->Description();
  // The views still unsubscribe cleanly.
  for (int i = 0; i < 5; ++i) views[i]->RemoveListener(&areas[i]);
  EXPECT_EQ(Root()->ViewCount(), 0);
}

TEST_F(Views, AnEntityFreedWithoutDeletionLeavesItsViewsEmpty) {
  TEntity* manager = AddStored(QStringLiteral("Employees"), QStringLiteral("Boss"));
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Fund"));
  // The stored Code gives the fund a value that its Code view could show before the collection is
  // cleared.
  SetStored(fund, QStringLiteral("Code"), QStringLiteral("F1"));
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldEntity(fund, QStringLiteral("Manager"), manager);
    return true;
  }));
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID());
  TView* managerView = Build(path + "/Manager");
  TView* managerName = Build(path + "/Manager/Name");
  TArea managerArea(managerView), managerNameArea(managerName);
  ASSERT_EQ(managerView->DomainObject(), manager);
  // A collection emptied in memory frees its records without marking them deleted.
  Coll(QStringLiteral("Employees"))->Clear();
  EXPECT_EQ(managerView->DomainObject(), NullEntity());
  EXPECT_EQ(managerName->State(), vsHidden);

  TView* entity = Build(path);
  TView* code = Build(path + "/Code");
  TArea entityArea(entity), codeArea(code);
  // Clearing Funds frees the shown fund itself; the entity view and its field view both go hidden,
  // and the entity area hears the change.
  Coll(QStringLiteral("Funds"))->Clear();
  EXPECT_EQ(entity->DomainObject(), NullEntity());
  EXPECT_EQ(entity->State(), vsHidden);
  EXPECT_EQ(code->State(), vsHidden);
  EXPECT_GE(entityArea.Count(dckEntityChanged), 1);
}

TEST_F(Views, AnItemThatLeavesAListLeavesTheListView) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  TEntity* report = nullptr;
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    report = Coll(QStringLiteral("Reports"))->CreateNewEntity(AHolder);
    AHolder->SetFieldEntity(report, QStringLiteral("Fund"), fund);
    return true;
  }));
  // Reports is a list under the fund, holding the one report just created with that fund.
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID()) + "/Reports";
  TView* reports = Build(path);
  TArea area(reports);
  ASSERT_EQ(reports->DomainList()->Count(), 1);
  reports->DomainList()->SelectEntity(report);
  TView* selected = Build(path + "/Selected");
  ASSERT_EQ(selected->DomainObject(), report);
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    // Deleting the selected report takes it out of the list; Selected falls back to the null
    // entity and the list's area hears the removal.
    report->Delete(AHolder);
    return true;
  }));
  EXPECT_EQ(reports->DomainList()->Count(), 0);
  EXPECT_EQ(selected->DomainObject(), NullEntity());
  EXPECT_GE(area.Count(dckEntityRemoved), 1);
}

TEST_F(Views, TheDomainThatGoesFirstTakesTheTreeWithIt) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  const QString path = QStringLiteral("Funds/") + QString::number(fund->ID());
  TRecordingListener areas[6];
  // The views cover a collection, a simple field, a nested list, a reference field, an action
  // parameter field and a bare action.
  TView* views[] = {Build(QStringLiteral("Funds")),
                    Build(path + "/Name"),
                    Build(path + "/Reports"),
                    Build(path + "/Manager"),
                    Build(QStringLiteral("Recalc/Level")),
                    Build(QStringLiteral("Quit"))};
  for (int i = 0; i < 6; ++i) views[i]->AddListener(&areas[i]);
  // Stopping the domain frees the session; SessionFreeing then empties the tree before the
  // interactor drops its pointers.
  StopDomain();
  // Every listener heard its view go; the interactor holds only the root.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(areas[i].Freed, std::vector<TObject*>{views[i]}) << i;
  EXPECT_EQ(Root()->ViewCount(), 0);
  EXPECT_EQ(FInteractor->Session(), nullptr);
  // Paths still build afterwards, but with no domain the new view is hidden.
  EXPECT_EQ(Build(QStringLiteral("Funds"))->State(), vsHidden);
}

}  // namespace
