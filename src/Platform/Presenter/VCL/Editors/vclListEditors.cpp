/*
 * Editors of list fields. TListEditor shows the entities of a view's domain list in one column of
 * a tree widget and opens the selected one on a double click. TCheckListEditor shows candidate
 * entities with check boxes and writes the checks back to the list field in one atomic write.
 * TEntityListSelector and TEntityListSelector2 differ in which candidates they load and in how a
 * check becomes a change to the field. Rows carry their entity pointer under cEntityRole, and
 * lookups check it against the list before using it. Rebuilding rows happens with the change
 * handler detached, and a shared FAlive flag silences errors once the editor is gone.
 */
#include "src/Platform/Presenter/VCL/Editors/vclListEditors.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <functional>

#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/VCL/Editors/vclListEditors";

namespace {

// The data role that holds each row's entity pointer.
constexpr int cEntityRole = Qt::UserRole + 1;

// Stores the pointer as an integer: the row owns nothing and keeps nothing alive.
QVariant EntityData(TEntity* AEntity) {
  return QVariant::fromValue(reinterpret_cast<quintptr>(AEntity));
}

// The result may point at an entity that is already freed; NodeEntity and ItemEntity check it
// against their list before it is used.
TEntity* EntityOfData(const QVariant& AData) {
  return reinterpret_cast<TEntity*>(AData.value<quintptr>());
}

// An entry of a list is shown while its real entity is not marked deleted.
bool Shown(TEntityList* AList, TEntity* AEntity) {
  // An entry whose real entity is null is not shown.
  TEntity* real = AList->GetRealEntity(AEntity);
  return real && !real->Deleted();
}

// A fault of a click is shown, never thrown into the event loop; the click
// may have taken the editor with it.
template <class F>
void Guarded(TVCLArea* AArea, std::shared_ptr<bool> AAlive, F AWork) {
  // Only std::exception is caught here. If the work destroyed the editor, AAlive is false and the
  // error is dropped before the area is touched; without a presenter the error is also dropped.
  try {
    AWork();
  } catch (const std::exception& e) {
    if (!*AAlive) return;
    if (TWinVCLPresenter* presenter = AArea->WinPresenter())
      presenter->ShowMessage(QString(), QString::fromUtf8(e.what()), msError);
  }
}

// Hands the key presses of the watched widget to a function.
class TKeyHook : public QObject {
 public:
  // Parented to the watched widget, so it is deleted with that widget; a handler returning true
  // consumes the key.
  TKeyHook(QObject* AWatched, std::function<bool(QKeyEvent*)> AHandler)
      : QObject(AWatched), FHandler(std::move(AHandler)) {
    AWatched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* AEvent) override {
    return AEvent->type() == QEvent::KeyPress && FHandler(static_cast<QKeyEvent*>(AEvent));
  }

 private:
  std::function<bool(QKeyEvent*)> FHandler;
};

}  // namespace

// --- TListEditor ---

TListEditor::TListEditor(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLFieldArea(AParent, AParams, AView) {}

// FAlive goes false first, so lambdas still holding the shared flag show no error afterwards; the
// qualified call runs this class's handler switch.
TListEditor::~TListEditor() {
  *FAlive = false;
  TListEditor::SwitchChangeHandler(false);
}

void TListEditor::DoCreateControl() {
  // One column headed by the field's caption; no expand decorations, single selection, no in-place
  // editing.
  FList = new QTreeWidget();
  FList->setColumnCount(1);
  FList->setHeaderLabels({FieldCaption(Interactor(), FFieldDef)});
  FList->header()->setStretchLastSection(true);
  FList->setRootIsDecorated(false);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont font = FList->font();
  font.setPointSize(10);
  FList->setFont(font);
  // FList is the context object, so the connection ends with the widget; the lambda keeps its own
  // copy of the alive flag.
  QObject::connect(FList, &QTreeWidget::itemDoubleClicked, FList, [this, alive = FAlive](QTreeWidgetItem*, int) {
    Guarded(this, alive, [this] { OpenSelected(FList.data()); });
  });
  FControl = FList.data();
}

// Null while there is no view.
TEntityList* TListEditor::Entities() const {
  TView* view = View();
  return view ? view->DomainList() : nullptr;
}

// Null when the row or the list is missing, or when the stored pointer is no longer in the list.
TEntity* TListEditor::NodeEntity(QTreeWidgetItem* ANode) const {
  TEntityList* list = Entities();
  if (!ANode || !list) return nullptr;
  TEntity* entity = EntityOfData(ANode->data(0, cEntityRole));
  return list->Contains(entity) ? entity : nullptr;
}

// Linear search over the top-level rows that compares pointers only, so it works for an entity the
// list no longer holds.
QTreeWidgetItem* TListEditor::NodeOf(TEntity* AEntity) const {
  if (!FList || !AEntity) return nullptr;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = FList->topLevelItem(i);
    if (EntityOfData(node->data(0, cEntityRole)) == AEntity) return node;
  }
  return nullptr;
}

// For a list filled from a list field (lfkList) the entity must be one of the field's items now;
// any other filler, or a filler that is not a TListField, accepts everything.
bool InListField(TEntityList* AList, TEntity* AEntity) {
  if (!AList || !AEntity) return false;
  // The field says what belongs to it now.
  auto* field = AList->FillerKind() == lfkList ? dynamic_cast<TListField*>(AList->FillerField()) : nullptr;
  return !field || field->ContainsItem(AEntity);
}

// Shown means held by the list, not marked deleted and still in the field.
bool TListEditor::Shows(TEntity* AEntity) const {
  TEntityList* list = Entities();
  return list && Shown(list, AEntity) && InListField(list, AEntity);
}

void TListEditor::AppendNode(TEntity* AEntity) {
  auto* node = new QTreeWidgetItem(FList);
  node->setText(0, AEntity->DisplayName());
  node->setData(0, cEntityRole, EntityData(AEntity));
}

// Remembers the current entity, rebuilds the rows in the list's order after Resort and makes that
// entity current again if it is still shown.
void TListEditor::FillEditor() {
  if (!FList) return;
  TEntity* remembered = NodeEntity(FList->currentItem());
  FList->clear();
  TEntityList* list = Entities();
  if (!list) return;
  list->Resort();
  for (TEntity* entity : list->Entities())
    if (Shows(entity)) AppendNode(entity);
  if (QTreeWidgetItem* node = NodeOf(remembered)) FList->setCurrentItem(node);
}

void TListEditor::DoDeinit() {
  if (FList) FList->clear();
}

// The rows are cleared with the handler detached, so the clear does not push an empty selection
// into the list.
void TListEditor::RefreshContent() {
  TVCLFieldArea::RefreshContent();
  // The base leaves the null record's editor as it was; its list is empty.
  if (FList && !ParentEntity()) {
    SwitchChangeHandler(false);
    FList->clear();
    SwitchChangeHandler(true);
  }
}

// For each notification only entities the list holds are looked at, except on removal. There the
// row is found by pointer alone, because the entity may already be gone from the list. The view's
// state is applied after every notification.
void TListEditor::Refresh(int AKind, TObject* AParameter) {
  auto* entity = dynamic_cast<TEntity*>(AParameter);
  TEntityList* list = Entities();
  // Only entities the list holds are looked at: the others may be going.
  const bool held = entity && list && list->Contains(entity);
  // Remembered so the handler is reattached only if it was attached before.
  const bool attached = static_cast<bool>(FSelectionConnection);
  switch (AKind) {
    case dckEntityChanged:
      if (!AParameter) {
        RefreshContent();
      } else if (QTreeWidgetItem* node = held ? NodeOf(entity) : nullptr) {
        if (Shows(entity)) {
          node->setText(0, entity->DisplayName());
        } else {
          SwitchChangeHandler(false);
          // Deleting a selected row changes the selection; the handler is off so that change is
          // not written to the list.
          delete node;
          if (attached) SwitchChangeHandler(true);
        }
      }
      break;
    case dckEntityAdded:
      if (FList && held && !NodeOf(entity) && Shows(entity)) AppendNode(entity);
      break;
    case dckEntityRemoved:
      if (QTreeWidgetItem* node = NodeOf(entity)) {
        SwitchChangeHandler(false);
        delete node;
        if (attached) SwitchChangeHandler(true);
      }
      break;
    case dckSelectionChanged:
    case dckViewStateChanged:
      break;
    default:
      RefreshContent();
      break;
  }
  if (View()) ApplyViewState(View()->State());
}

// Detaching clears the connection so a later attach can connect again; attaching does nothing when
// a connection exists or there is no widget, so there is never a second connection.
void TListEditor::SwitchChangeHandler(bool AAttach) {
  if (!AAttach) {
    QObject::disconnect(FSelectionConnection);
    FSelectionConnection = QMetaObject::Connection();
    return;
  }
  if (FSelectionConnection || !FList) return;
  FSelectionConnection =
      QObject::connect(FList, &QTreeWidget::itemSelectionChanged, FList, [this] { SelectionChanged(); });
}

// Collects the entities of the selected rows, skipping stale ones, and hands them to the list; no
// selection passes an empty vector.
void TListEditor::SelectionChanged() {
  TEntityList* list = Entities();
  if (!FList || !list) return;
  std::vector<TEntity*> selected;
  for (QTreeWidgetItem* node : FList->selectedItems())
    if (TEntity* entity = NodeEntity(node)) selected.push_back(entity);
  list->SelectEntities(selected);
}

// Asserts that the sender has an area; does nothing without a selection. Otherwise it builds the
// "Selected" child view and runs its "Edit" action at full access, or its "View" action below it,
// with the area's holder.
void TListEditor::OpenSelected(QObject* ASender) {
  TVCLArea* area = AreaOf(ASender);
  TV_ASSERT(area, QStringLiteral("Нет холдера для грида"));
  TView* view = View();
  if (!view || !Entities() || !Entities()->Selected()) return;
  TView* selected = view->BuildView(QStringLiteral("Selected"));
  const QString action = selected->State() == vsFullAccess ? QStringLiteral("Edit") : QStringLiteral("View");
  selected->BuildView(action)->ExecuteAction(area->Holder());
}

// --- TCheckListEditor ---

// Keeps the rows in step with the candidates, which follow the collections.
class TCheckListEditor::TListWatcher : public TDomainListener {
 public:
  // FOwner owns this watcher; see DoBeforeFreeControl for the order of teardown.
  explicit TListWatcher(TCheckListEditor* AOwner) : FOwner(AOwner) {}
  // Only additions, removals and changes matter. During FillModel's write the rebuild is deferred
  // through FRelistPending. Otherwise the rows are rebuilt with the handler detached, so setting
  // check states does not trigger a write.
  void DomainChanged(const TDomainChangeMessage& AMessage) override {
    if (AMessage.Kind != dckEntityAdded && AMessage.Kind != dckEntityRemoved && AMessage.Kind != dckEntityChanged)
      return;
    if (FOwner->FWriting) {
      FOwner->FRelistPending = true;
      return;
    }
    const bool attached = static_cast<bool>(FOwner->FChangeConnection);
    FOwner->SwitchChangeHandler(false);
    FOwner->ListRows();
    if (attached) FOwner->SwitchChangeHandler(true);
  }

 private:
  TCheckListEditor* FOwner;  // owns this
};

TCheckListEditor::TCheckListEditor(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLFieldArea(AParent, AParams, AView) {}

// The alive flag is cleared before teardown, as in TListEditor.
TCheckListEditor::~TCheckListEditor() {
  *FAlive = false;
  TCheckListEditor::DoBeforeFreeControl();
}

// The listener is removed and the list freed before the watcher, so the list never notifies a
// freed watcher; a second call finds both null and does nothing.
void TCheckListEditor::DoBeforeFreeControl() {
  SwitchChangeHandler(false);
  if (FEntityList && FWatcher) FEntityList->RemoveUIListener(FWatcher.get());
  FEntityList.reset();
  FWatcher.reset();
}

// Ctrl+A checks every row and is consumed; all other keys pass through.
void TCheckListEditor::DoCreateControl() {
  FListBox = new QListWidget();
  FListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  new TKeyHook(FListBox, [this](QKeyEvent* AEvent) {
    if (AEvent->key() != Qt::Key_A || !(AEvent->modifiers() & Qt::ControlModifier)) return false;
    Guarded(this, FAlive, [this] { CheckAll(); });
    return true;
  });
  FControl = FListBox.data();
}

// Null for a missing row, no candidate list, or a pointer the list no longer holds.
TEntity* TCheckListEditor::ItemEntity(QListWidgetItem* AItem) const {
  if (!AItem || !FEntityList) return nullptr;
  TEntity* entity = EntityOfData(AItem->data(cEntityRole));
  return FEntityList->Contains(entity) ? entity : nullptr;
}

// No widget, or a widget without rows, counts as null.
bool TCheckListEditor::IsNull() const {
  return !FListBox || FListBox->count() == 0;
}

// The candidate list and its watcher are made on the first fill and kept; every fill reloads the
// candidates through LoadEntities and rebuilds the rows. It needs a view with a list field and an
// interactor with a session.
void TCheckListEditor::FillEditor() {
  TView* view = View();
  TInteractor* interactor = Interactor();
  TListField* field = view ? view->ExtractList() : nullptr;
  if (!FListBox || !interactor || !interactor->Session() || !field) return;
  if (!FEntityList) {
    FEntityList = std::make_unique<TEntityList>(interactor->Domain(), interactor->Session());
    FWatcher = std::make_unique<TListWatcher>(this);
    FEntityList->AddUIListener(FWatcher.get());
  }
  LoadEntities(field, FEntityList.get());
  ListRows();
}

void TCheckListEditor::RefreshContent() {
  TVCLFieldArea::RefreshContent();
  // The base leaves the null record's editor as it was; it has no rows.
  if (FListBox && !ParentEntity()) {
    SwitchChangeHandler(false);
    FListBox->clear();
    SwitchChangeHandler(true);
  }
}

// The pending flag is cleared before anything else, since this call is the rebuild it asked for.
// There are no rows without a view, a candidate list or a parent entity.
void TCheckListEditor::ListRows() {
  if (!FListBox) return;
  FRelistPending = false;
  FListBox->clear();
  TView* view = View();
  TListField* field = view && FEntityList && ParentEntity() ? view->ExtractList() : nullptr;
  if (!field) return;
  // Read-only below full access: the rows show their checks but keep them.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Below full access the rows cannot be checked by the user.
  if (view->State() == vsFullAccess) flags |= Qt::ItemIsUserCheckable;
  for (TEntity* entity : FEntityList->Entities()) {
    if (!Shown(FEntityList.get(), entity)) continue;
    auto* item = new QListWidgetItem(entity->DisplayName(), FListBox);
    item->setFlags(flags);
    item->setCheckState(field->Contains(entity) ? Qt::Checked : Qt::Unchecked);
    item->setData(cEntityRole, EntityData(entity));
  }
}

// Snapshots every row's entity and check state, then writes them in one atomic write. FWriting
// makes the watcher defer; it is reset and the exception rethrown on failure. Notifications that
// arrive during the write cause one rebuild afterwards.
void TCheckListEditor::FillModel() {
  TView* view = View();
  TInteractor* interactor = Interactor();
  TUserSession* session = interactor ? interactor->Session() : nullptr;
  TListField* field = view ? view->ExtractList() : nullptr;
  if (!FListBox || !session || !field) return;
  // Read all rows first: the write may change the candidates, and with them
  // the rows.
  std::vector<std::pair<TEntity*, bool>> checks;
  for (int i = 0; i < FListBox->count(); ++i) {
    QListWidgetItem* item = FListBox->item(i);
    if (TEntity* entity = ItemEntity(item)) checks.emplace_back(entity, item->checkState() == Qt::Checked);
  }
  FWriting = true;
  try {
    session->AtomicWrite([&] { WriteChecks(field, checks); });
  } catch (...) {
    FWriting = false;
    throw;
  }
  FWriting = false;
  if (FRelistPending) ListRows();
}

// itemChanged fires on any change of a row, a check included; each call runs guarded.
void TCheckListEditor::SwitchChangeHandler(bool AAttach) {
  if (!AAttach) {
    QObject::disconnect(FChangeConnection);
    FChangeConnection = QMetaObject::Connection();
    return;
  }
  if (FChangeConnection || !FListBox) return;
  FChangeConnection = QObject::connect(FListBox, &QListWidget::itemChanged, FListBox,
                                       [this] { Guarded(this, FAlive, [this] { OnChange(); }); });
}

// Does nothing without a view or below full access. The handler is off while the rows are checked,
// so there is no write per row; OnChange then writes all of them at once.
void TCheckListEditor::CheckAll() {
  if (!FListBox || !View() || View()->State() < vsFullAccess) return;
  const bool attached = static_cast<bool>(FChangeConnection);
  SwitchChangeHandler(false);
  for (int i = 0; i < FListBox->count(); ++i) FListBox->item(i)->setCheckState(Qt::Checked);
  if (attached) SwitchChangeHandler(true);
  // One write for all of them.
  OnChange();
}

// --- TEntityListSelector ---

void TEntityListSelector::LoadEntities(TListField* AField, TEntityList* AList) {
  // Loads the field's candidates for selection; TEntityListSelector2 loads all entities instead.
  AField->GetEntitiesForSelect(AList->Session(), AList);
}

// Writes every row: checked rows are added and unchecked rows deleted, whether or not the field
// already holds them.
void TEntityListSelector::WriteChecks(TListField* AField, const std::vector<std::pair<TEntity*, bool>>& AChecks) {
  TChangeHolder* holder = Holder();
  for (const auto& [entity, checked] : AChecks) {
    if (checked)
      AField->AddToList(holder, entity);
    else
      AField->DeleteFromList(holder, entity);
  }
}

// --- TEntityListSelector2 ---

void TEntityListSelector2::LoadEntities(TListField* AField, TEntityList* AList) {
  AField->GetAllEntitiesForSelect(AList->Session(), AList);
}

// Rows whose check already matches the field are skipped; checked ones are linked. For an
// unchecked one the item whose real entity matches is unlinked; with several matches the last one
// wins, and with none nothing is unlinked.
void TEntityListSelector2::WriteChecks(TListField* AField, const std::vector<std::pair<TEntity*, bool>>& AChecks) {
  TChangeHolder* holder = Holder();
  for (const auto& [entity, checked] : AChecks) {
    if (checked == AField->Contains(entity)) continue;
    if (checked) {
      AField->LinkListEntity(holder, entity);
      continue;
    }
    // Unlinking takes the item: for a transit list the link, not the entity.
    TEntity* item = nullptr;
    for (TEntity* candidate : AField->Items())
      if (AField->ExtractRealEntity(candidate) == entity) item = candidate;
    if (item) AField->UnlinkListEntity(holder, item);
  }
}

// Registers the three list editors under the names "simple", "selector" and "multiselect".
void RegisterListEditors(TWinVCLPresenter* APresenter) {
  APresenter->RegisterUIClass(uiListEdit, QStringLiteral("simple"), CreateFieldEditor<TListEditor>);
  APresenter->RegisterUIClass(uiListEdit, QStringLiteral("selector"), CreateFieldEditor<TEntityListSelector>);
  APresenter->RegisterUIClass(uiListEdit, QStringLiteral("multiselect"), CreateFieldEditor<TEntityListSelector2>);
}
