/*
 * Implements the object-field editors: a drop-down panel whose box opens a pop-up of candidates, a
 * variant that shows a saved reference as an underlined link, and a permanent list of candidates.
 * The drop-down editor builds a borderless panel holding the box, a read-only text edit and an add
 * button, and places them by hand on each resize. FillEditor reads the referenced entity from the
 * view, and UpdateControls chooses box or text edit by the view state. Candidates are read into a
 * TEntityList the editor owns, and the pop-up's choice comes back through EntitySelected, which
 * writes the field through the view. Calls that may take the editor with them (setting the field,
 * adding a record, opening the link) hold a copy of the shared FAlive flag and test it before
 * touching the editor again. The list editor fills a tree widget from its candidates, refills it
 * when the domain reports an added, removed or changed entity, and writes the field when the
 * current row moves.
 */
#include "src/Platform/Presenter/VCL/Editors/vclEntityEditors.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclPopupWindow.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uException.h"

namespace {

// Item data role under which ListRows stores each row's entity pointer as a quintptr; RowEntity
// reads it back.
constexpr int cEntityRole = Qt::UserRole + 1;

// Hands the events of the watched widget to a function.
class TEventHook : public QObject {
 public:
  // Parented to the watched object, so the hook is deleted with it and needs no owner of its own.
  TEventHook(QObject* AWatched, std::function<bool(QEvent*)> AHandler)
      : QObject(AWatched), FHandler(std::move(AHandler)) {
    AWatched->installEventFilter(this);
  }
  // The handler's answer decides the event's fate: true swallows it, false lets the watched object
  // handle it as usual.
  bool eventFilter(QObject*, QEvent* AEvent) override { return FHandler(AEvent); }

 private:
  std::function<bool(QEvent*)> FHandler;
};

// Null for a field definition that is not an object field; otherwise the first of its content
// definitions, or _ContentDefinition when that list is empty.
TDefinition* FirstContentDefinitionOf(const TFieldDef* AFieldDef) {
  auto* fieldDef = dynamic_cast<const TObjectFieldDef*>(AFieldDef);
  if (!fieldDef) return nullptr;
  const std::vector<TDefinition*>& definitions = fieldDef->ContentDefinitions();
  return definitions.empty() ? fieldDef->_ContentDefinition() : definitions.front();
}

// The candidates of an entity field, filled into AList (made on first use).
void LoadCandidates(TVCLFieldArea* AArea, TView* AView, std::unique_ptr<TEntityList>& AList) {
  // Returns without creating or touching AList when there is no interactor or the view's object
  // field is not an entity field.
  TInteractor* interactor = AArea->Interactor();
  auto* field = dynamic_cast<TEntityField*>(AView->ExtractObjectField());
  if (!interactor || !field) return;
  // The hourglass while the candidates are read.
  TWinVCLPresenter* presenter = AArea->WinPresenter();
  if (presenter) presenter->LongOperationStarted();
  // The catch ends the long operation on the failure path as well and rethrows, so the busy state
  // is not left on while the caller still sees the error.
  try {
    // The list is made once and reused; each call refills it through GetEntitiesForSelect.
    if (!AList) AList = std::make_unique<TEntityList>(interactor->Domain(), interactor->Session());
    field->GetEntitiesForSelect(interactor->Session(), AList.get());
  } catch (...) {
    if (presenter) presenter->LongOperationEnded();
    throw;
  }
  if (presenter) presenter->LongOperationEnded();
}

// Shows the exception's text as an error message; with no presenter the error goes unreported.
void ReportError(TVCLArea* AArea, const std::exception& AError) {
  if (TWinVCLPresenter* presenter = AArea->WinPresenter())
    presenter->ShowMessage(QString(), QString::fromUtf8(AError.what()), msError);
}

}  // namespace

// --- TEntityComboBox ---

void TEntityComboBox::showPopup() {
  // Alt+Down and F4 open the editor's pop-up, never the box's own list.
  if (OnKey) {
    // Synthesises a Down press for OnKey, which OnBoxKey turns into opening the editor's pop-up
    // when it is not already open.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    OnKey(&down);
  }
}

// The box keeps exactly one item: it is added on the first call, renamed afterwards, and made
// current so that Text() returns it.
void TEntityComboBox::SetText(const QString& AText) {
  if (count() == 0)
    addItem(AText);
  else
    setItemText(0, AText);
  setCurrentIndex(0);
}

void TEntityComboBox::keyPressEvent(QKeyEvent* AEvent) {
  // A key the editor handled is accepted and never reaches QComboBox.
  if (OnKey && OnKey(AEvent)) {
    AEvent->accept();
    return;
  }
  // Up and Down would walk the box's one item; the rest as usual.
  if (AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Down) return;
  QComboBox::keyPressEvent(AEvent);
}

// Accepted without calling the base class, so the press never opens the box's own list; OnPress
// does the editor's work instead.
void TEntityComboBox::mousePressEvent(QMouseEvent* AEvent) {
  AEvent->accept();
  if (OnPress) OnPress();
}

// --- TVCLEntityFieldEditor ---

TVCLEntityFieldEditor::TVCLEntityFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLFieldArea(AParent, AParams, AView) {}

// The flag is cleared first, so a modal window still running a call started from this editor sees
// it gone when that call returns.
TVCLEntityFieldEditor::~TVCLEntityFieldEditor() {
  *FAlive = false;
  TVCLEntityFieldEditor::DoBeforeFreeControl();
}

void TVCLEntityFieldEditor::DoBeforeFreeControl() {
  // The pop-up goes before the list it shows, both before the panel.
  FSelectPopup.reset();
  FEntities.reset();
}

QFrame* TVCLEntityFieldEditor::BasePanel() const {
  return qobject_cast<QFrame*>(Control());
}

// The panel has no layout: its children are placed by Arrange, which the resize hook below calls.
void TVCLEntityFieldEditor::DoCreateControl() {
  auto* panel = new QFrame();
  panel->setFrameShape(QFrame::NoFrame);

  FSelectButton = new TEntityComboBox(panel);
  FSelectButton->setEditable(false);
  FSelectButton->setFocusPolicy(Qt::StrongFocus);
  FSelectButton->OnKey = [this](QKeyEvent* AEvent) { return OnBoxKey(AEvent); };
  FSelectButton->OnPress = [this] { OnBoxPress(); };

  FTextEdit = new QLineEdit(panel);
  FTextEdit->setReadOnly(true);
  // Click focus only: Tab moves to the box, never to the read-only text.
  FTextEdit->setFocusPolicy(Qt::ClickFocus);
  QPalette palette = FTextEdit->palette();
  // The text edit takes the button colour as its base, so it reads as not editable.
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  FTextEdit->setPalette(palette);
  FTextEdit->setFrame(CoreUserSetting(Interactor(), QStringLiteral("ShowBordersForDisabled"), true));
  FTextEdit->hide();

  // The hook returns false, so the panel still handles its own resize after the children are
  // placed.
  new TEventHook(panel, [this](QEvent* AEvent) {
    if (AEvent->type() == QEvent::Resize) Arrange();
    return false;
  });
  FControl = panel;
}

// Runs after DoCreateControl, so Control() is the panel; without one no add button is made.
void TVCLEntityFieldEditor::DoAfterCreate() {
  QWidget* panel = Control();
  if (!panel) return;
  FbtnAdd = new QToolButton(panel);
  FbtnAdd->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Icon 1 of the 16-pixel image list, when that list exists.
  if (TVCLImageList* images = Images(16)) FbtnAdd->setIcon(images->Icon(1));
  TInteractor* interactor = Interactor();
  FbtnAdd->setToolTip(interactor ? interactor->Translate(QStringLiteral("cptAddEntity"), QStringLiteral("Добавить"))
                                 : QStringLiteral("Добавить"));
  FbtnAdd->setAutoRaise(true);
  FbtnAdd->setAttribute(Qt::WA_TranslucentBackground);
  // No focus, so the button stays out of the Tab chain and FocusNext skips it.
  FbtnAdd->setFocusPolicy(Qt::NoFocus);
  // The button is the connection's context, so the connection ends when the button is deleted.
  QObject::connect(FbtnAdd, &QToolButton::clicked, FbtnAdd, [this] { AddEntity(); });
  Arrange();
}

// For a 200×24 panel with the add button shown, the button gets (176, 0, 24, 24) and the box and
// text edit are 176 wide; with the button hidden they are 200 wide. Direct child labels, such as
// the link, always cover the whole panel.
void TVCLEntityFieldEditor::Arrange() {
  QWidget* panel = Control();
  if (!panel) return;
  const int width = panel->width();
  const int height = panel->height();
  // The add button is square at the right edge; the box leaves it room.
  const int buttonWidth = FbtnAdd && !FbtnAdd->isHidden() ? height : 0;
  if (FbtnAdd) FbtnAdd->setGeometry(width - height, 0, height, height);
  if (FSelectButton) FSelectButton->setGeometry(0, 0, std::max(0, width - buttonWidth), height);
  if (FTextEdit) FTextEdit->setGeometry(0, 0, std::max(0, width - buttonWidth), height);
  for (QLabel* label : panel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    label->setGeometry(0, 0, width, height);
}

TDefinition* TVCLEntityFieldEditor::FirstContentDefinition() const {
  return FirstContentDefinitionOf(FFieldDef);
}

QWidget* TVCLEntityFieldEditor::GetFocusTarget() const {
  return FSelectButton.data();
}

// Shows the entity's display name, or the first content definition's empty text when the field
// holds no entity or a null one.
void TVCLEntityFieldEditor::FillEditor() {
  // The panel may have gone with its window before the editor.
  if (!FSelectButton || !FTextEdit || !FbtnAdd) return;
  TView* view = View();
  TEntity* entity = view->FieldEntity();
  const bool referenced = entity && !entity->IsNull();
  TDefinition* first = FirstContentDefinition();
  const QString text = referenced ? entity->DisplayName() : DefinitionEmptyValue(Interactor(), first);
  FSelectButton->SetText(text);
  FSelectButton->setToolTip(text);
  FSelectButton->setEnabled(true);
  UpdateControls();
  // Read-only collections get no new records from here.
  const bool canAdd = view->State() == vsFullAccess && !referenced && first && !first->HasFlag(ccReadOnly);
  FbtnAdd->setVisible(canAdd);
  FbtnAdd->setEnabled(canAdd);
  Arrange();
}

// States at vsSelectOnly or above show the box; lower states show the text edit with the box's
// text.
void TVCLEntityFieldEditor::UpdateControls() {
  if (!FSelectButton || !FTextEdit) return;
  TView* view = View();
  if (view && view->State() >= vsSelectOnly) {
    FSelectButton->show();
    FTextEdit->hide();
  } else {
    FTextEdit->setText(FSelectButton->Text());
    FTextEdit->show();
    FSelectButton->hide();
  }
}

// Any open pop-up is closed before the controls are blanked.
void TVCLEntityFieldEditor::DoDeinit() {
  if (FSelectPopup) FSelectPopup->Close();
  if (!FSelectButton || !FTextEdit || !FbtnAdd) return;
  FSelectButton->SetText(QString());
  FSelectButton->setToolTip(QString());
  FSelectButton->setEnabled(false);
  FTextEdit->setText(QString());
  // Shown, but there is no record to add to.
  FbtnAdd->setVisible(true);
  FbtnAdd->setEnabled(false);
  Arrange();
}

bool TVCLEntityFieldEditor::PopupOpen() const {
  return FSelectPopup && FSelectPopup->Visible();
}

// Needs a view, an interactor, a panel and a field entity; the candidates are read again at every
// opening.
void TVCLEntityFieldEditor::ShowSelectPopup(const QString& AFilter) {
  TView* view = View();
  TInteractor* interactor = Interactor();
  QWidget* panel = Control();
  if (!view || !interactor || !panel || !view->FieldEntity()) return;
  LoadCandidates(this, view, FEntities);
  if (!FEntities) return;
  // The pop-up is made on first use and kept; its two callbacks capture this editor.
  if (!FSelectPopup) {
    FSelectPopup = std::make_unique<TSelectEntityPopup>(interactor);
    FSelectPopup->OnClose = [this] {
      if (FSelectButton && FSelectButton->isVisible()) FSelectButton->setFocus();
    };
    FSelectPopup->OnEntitySelected = [this](TEntity* AEntity) { EntitySelected(AEntity); };
  }
  TEntity* current = view->FieldEntity();
  // A current entity whose definition is a TSysReport opens the pop-up read-only; select-only is
  // passed only when the state is exactly vsSelectOnly.
  const bool readOnly = current && dynamic_cast<TSysReport*>(current->Definition());
  FSelectPopup->Init(FEntities.get(), true, AFilter, current, view->State() == vsSelectOnly, readOnly);
  FSelectPopup->ShowFor(panel, QString());
}

// True means the key was taken, and keyPressEvent accepts it. Escape is left to others when no
// pop-up is open; F2 and F3 are swallowed.
bool TVCLEntityFieldEditor::OnBoxKey(QKeyEvent* AEvent) {
  switch (AEvent->key()) {
    case Qt::Key_Space:
      if (!PopupOpen()) ShowSelectPopup();
      return true;
    case Qt::Key_Escape:
      if (!PopupOpen()) return false;
      FSelectPopup->Close();
      return true;
    case Qt::Key_F2:
    case Qt::Key_F3:
      return true;
    case Qt::Key_Down:
      if (!PopupOpen()) ShowSelectPopup();
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (PopupOpen()) FSelectPopup->Close();
      return true;
    default:
      break;
  }
  // A printable character typed without Ctrl or Alt opens the pop-up filtered by it: typing "A"
  // calls ShowSelectPopup("A").
  const QString text = AEvent->text();
  if (text.isEmpty() || !text.at(0).isPrint() || (AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return false;
  ShowSelectPopup(text.left(1));
  return true;
}

// A press while this panel's pop-up is showing closes it, so a second click on the box acts as a
// toggle.
void TVCLEntityFieldEditor::OnBoxPress() {
  if (PopupOpen() && FSelectPopup->InvokedBy() == Control()) {
    FSelectPopup->Close();
    return;
  }
  SetFocused(true);
  ShowSelectPopup();
}

void TVCLEntityFieldEditor::UpdateCaptionPlace(bool AForce) {
  TVCLFieldArea::UpdateCaptionPlace(AForce);
  // Losing the focus closes a pop-up that this panel opened.
  if (!Focused() && PopupOpen() && FSelectPopup->InvokedBy() == Control()) FSelectPopup->Close();
}

void TVCLEntityFieldEditor::EntitySelected(TEntity* AEntity) {
  TView* view = View();
  // A choice that arrives while no pop-up is open is ignored.
  if (!PopupOpen() || !AEntity || !view) return;
  // A local copy of the flag, because SetFieldEntity may free this editor; on an error the pop-up
  // stays open.
  const std::shared_ptr<bool> alive = FAlive;
  try {
    view->SetFieldEntity(Holder(), AEntity);
  } catch (const std::exception& e) {
    if (*alive) ReportError(this, e);
    return;
  }
  // The change may have taken the editor with it.
  if (!*alive) return;
  if (FSelectPopup) FSelectPopup->Close();
  FocusNext();
}

// Walks the focus chain from the box and stops after a full turn; the first visible, enabled
// widget of the same window that accepts Tab focus gets it.
void TVCLEntityFieldEditor::FocusNext() {
  QWidget* from = FSelectButton.data();
  if (!from) return;
  for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
    if (next->window() == from->window() && next->isVisible() && next->isEnabled() &&
        (next->focusPolicy() & Qt::TabFocus)) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Needs a view, an interactor, a first content definition, a field definition and a parent entity.
void TVCLEntityFieldEditor::AddEntity() {
  TView* view = View();
  TInteractor* interactor = Interactor();
  TDefinition* first = FirstContentDefinition();
  if (!view || !interactor || !first || !FFieldDef || !ParentEntity()) return;
  SetFocused(true);
  // The names are captured by value in the lambda below, which creates the record in the edit's
  // holder and assigns it to the parent's field under this name.
  const QString fieldName = FFieldDef->Name();
  const QString collectionName = first->Name();
  const std::shared_ptr<bool> alive = FAlive;
  bool confirmed = false;
  try {
    // In the edit's own holder: a cancel takes back the record and the
    // assignment together.
    confirmed = interactor->AtomicEditEntity(
        [this, view, interactor, fieldName, collectionName](TChangeHolder* AHolder) -> TAbstractView* {
          TEntity* parent = ParentEntity();
          TCollection* collection = interactor->Domain()->CollectionByName(collectionName);
          // A missing parent or collection throws inside the edit, which reaches the catch below.
          if (!parent || !collection) throw Exception(QStringLiteral("Collection not found: ") + collectionName);
          TEntity* created = collection->CreateNewEntity(AHolder, -1, nullptr);
          AHolder->SetFieldEntity(parent, fieldName, created);
          return view;
        },
        Holder());
  } catch (const std::exception& e) {
    if (*alive) ReportError(this, e);
    return;
  }
  // The window may have outlived the editor.
  if (!*alive) return;
  if (confirmed) FocusNext();
}

// --- TVCLLinkedEntityFieldEditor ---

void TVCLLinkedEntityFieldEditor::UpdateControls() {
  TView* view = View();
  TEntity* entity = view ? view->FieldEntity() : nullptr;
  QWidget* panel = Control();
  if (!FSelectButton || !FTextEdit) return;
  if (!panel || !view || view->State() != vsSelectOnly || !entity || entity->IsNull() || entity->IsNew()) {
    if (FLabel) FLabel->hide();
    TVCLEntityFieldEditor::UpdateControls();
    return;
  }
  // The label is made on first need: underlined and blue, with a pointing cursor; a left-button
  // release on it opens the link and is swallowed.
  if (!FLabel) {
    FLabel = new QLabel(panel);
    QFont font = FLabel->font();
    font.setUnderline(true);
    FLabel->setFont(font);
    QPalette palette = FLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    FLabel->setPalette(palette);
    FLabel->setAutoFillBackground(false);
    FLabel->setCursor(Qt::PointingHandCursor);
    new TEventHook(FLabel, [this](QEvent* AEvent) {
      if (AEvent->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(AEvent)->button() != Qt::LeftButton)
        return false;
      OpenLink();
      return true;
    });
  }
  FLabel->setText(FSelectButton->Text());
  FSelectButton->hide();
  FTextEdit->hide();
  FLabel->show();
  Arrange();
}

// Errors are reported only while the editor still exists after ViewEntity returns.
void TVCLLinkedEntityFieldEditor::OpenLink() {
  TView* view = View();
  TInteractor* interactor = Interactor();
  if (!view || !interactor) return;
  const std::shared_ptr<bool> alive = FAlive;
  try {
    interactor->ViewEntity(view);
  } catch (const std::exception& e) {
    if (*alive) ReportError(this, e);
  }
}

// --- TListEntityFieldEditor ---

// Keeps the rows in step with the candidates.
class TListEntityFieldEditor::TListWatcher : public TDomainListener {
 public:
  explicit TListWatcher(TListEntityFieldEditor* AOwner) : FOwner(AOwner) {}
  // Other kinds of domain message are ignored.
  void DomainChanged(const TDomainChangeMessage& AMessage) override {
    if (AMessage.Kind != dckEntityAdded && AMessage.Kind != dckEntityRemoved && AMessage.Kind != dckEntityChanged)
      return;
    const bool attached = static_cast<bool>(FOwner->FChangeConnection);
    // The change handler is off while the rows are rebuilt, so clearing and refilling them does
    // not write the field; it is restored only if it was attached before.
    FOwner->SwitchChangeHandler(false);
    FOwner->ListRows();
    if (attached) FOwner->SwitchChangeHandler(true);
  }

 private:
  TListEntityFieldEditor* FOwner;  // owns this
};

TListEntityFieldEditor::TListEntityFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLFieldArea(AParent, AParams, AView) {}

TListEntityFieldEditor::~TListEntityFieldEditor() {
  TListEntityFieldEditor::DoBeforeFreeControl();
}

// The watcher is taken off the list before either is freed, so the list never calls a freed
// listener. The destructor calls this as well.
void TListEntityFieldEditor::DoBeforeFreeControl() {
  SwitchChangeHandler(false);
  if (FEntities && FWatcher) FEntities->RemoveUIListener(FWatcher.get());
  FEntities.reset();
  FWatcher.reset();
}

void TListEntityFieldEditor::DoCreateControl() {
  FGrid = new QTreeWidget();
  FGrid->setColumnCount(1);
  FGrid->setHeaderHidden(true);
  FGrid->header()->setStretchLastSection(true);
  FGrid->setRootIsDecorated(false);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FControl = FGrid.data();
}

// A stored pointer is trusted only while the candidate list still contains it; a row left from an
// earlier fill yields null.
TEntity* TListEntityFieldEditor::RowEntity(QTreeWidgetItem* AItem) const {
  if (!AItem || !FEntities) return nullptr;
  auto* entity = reinterpret_cast<TEntity*>(AItem->data(0, cEntityRole).value<quintptr>());
  return entity && FEntities->Contains(entity) ? entity : nullptr;
}

// The first fill loads the candidates and registers the watcher; later fills only relist the rows.
void TListEntityFieldEditor::FillEditor() {
  TView* view = View();
  if (!view->FieldEntity() || !FGrid) return;
  // Loaded once; the list keeps itself current afterwards.
  if (!FEntities) {
    LoadCandidates(this, view, FEntities);
    if (!FEntities) return;
    FWatcher = std::make_unique<TListWatcher>(this);
    FEntities->AddUIListener(FWatcher.get());
  }
  ListRows();
}

// The row of the field's entity becomes current; failing that, the row that was current before.
// Null entities show the empty text, and entries whose real entity is deleted are left out.
void TListEntityFieldEditor::ListRows() {
  if (!FGrid || !FEntities) return;
  TEntity* previous = RowEntity(FGrid->currentItem());
  TView* view = View();
  // Without a parent entity no row is matched to the field.
  TEntity* current = view && ParentEntity() ? view->FieldEntity() : nullptr;
  const QString emptyText = DefinitionEmptyValue(Interactor(), FirstContentDefinitionOf(FFieldDef));
  FGrid->clear();
  QTreeWidgetItem* focused = nullptr;
  QTreeWidgetItem* previousItem = nullptr;
  for (TEntity* entity : FEntities->Entities()) {
    TEntity* real = FEntities->GetRealEntity(entity);
    if (real && !real->IsNull() && real->Deleted()) continue;
    auto* item = new QTreeWidgetItem(FGrid);
    item->setText(0, entity->IsNull() ? emptyText : entity->DisplayName());
    item->setData(0, cEntityRole, QVariant::fromValue(reinterpret_cast<quintptr>(entity)));
    if (entity == current && !focused) focused = item;
    if (entity == previous && !previousItem) previousItem = item;
  }
  if (!focused) focused = previousItem;
  if (focused) FGrid->setCurrentItem(focused);
}

// Writes the current row's entity to the field; with no current row nothing is written.
void TListEntityFieldEditor::FillModel() {
  TEntity* entity = FGrid ? RowEntity(FGrid->currentItem()) : nullptr;
  if (entity && View()) View()->SetFieldEntity(Holder(), entity);
}

// Detaching always resets the connection; attaching is skipped when already connected or without a
// grid, so no second connection is made.
void TListEntityFieldEditor::SwitchChangeHandler(bool AAttach) {
  if (!AAttach) {
    QObject::disconnect(FChangeConnection);
    FChangeConnection = QMetaObject::Connection();
    return;
  }
  if (FChangeConnection || !FGrid) return;
  FChangeConnection = QObject::connect(FGrid, &QTreeWidget::currentItemChanged, FGrid, [this] { OnChange(); });
}

// The empty parameter gives the drop-down, "list" the permanent list and "link" the linked
// drop-down.
void RegisterEntityEditors(TWinVCLPresenter* APresenter) {
  APresenter->RegisterUIClass(uiEntityEdit, QString(), CreateFieldEditor<TVCLEntityFieldEditor>);
  APresenter->RegisterUIClass(uiEntityEdit, QStringLiteral("list"), CreateFieldEditor<TListEntityFieldEditor>);
  APresenter->RegisterUIClass(uiEntityEdit, QStringLiteral("link"), CreateFieldEditor<TVCLLinkedEntityFieldEditor>);
}
