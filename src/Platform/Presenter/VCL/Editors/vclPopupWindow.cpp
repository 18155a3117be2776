/*
 * Positions and runs the framework's drop-down windows. The form passes its events (watched child
 * events, resizes, close requests, Escape) back to its window through a pointer the window clears
 * before the form goes. TUIPopupWindow places the form under the control it drops from and runs
 * its close and close-query handlers through RunCallback, which uses a shared alive flag to learn
 * whether a handler freed the window. TSelectEntityPopup stacks a caption label, a one-column tree
 * and a count label on the form. Init binds the entity list, DoBeforeShow fills, sizes and lays
 * out the rows, and DomainChanged keeps the rows in step with the list.
 */
#include "src/Platform/Presenter/VCL/Editors/vclPopupWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTreeWidget>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uUIContracts.h"

namespace {

// Labels of the select pop-up: 17 pixels high with 3 pixels around.
constexpr int cLabelHeight = 17;
constexpr int cLabelMargin = 3;
// The height one label line takes: 17 + 2 * 3 = 23 pixels. FitSize and FormResized both use it for
// the top label and for the count label.
constexpr int cLabelSpace = cLabelHeight + 2 * cLabelMargin;
// The form's height is fitted for at most this many rows; more rows scroll inside the tree.
constexpr int cMaxVisibleRows = 10;
// The role that holds a row's entity address as a quintptr. The address is never dereferenced
// before RowEntity has found it in the list.
constexpr int cEntityRole = Qt::UserRole + 1;

// Without an interactor the default text is used as it stands.
QString Tr(TAbstractInteractor* AInteractor, const char* AKey, const QString& ADefault) {
  return AInteractor ? AInteractor->Translate(QLatin1String(AKey), ADefault) : ADefault;
}

}  // namespace

// The translation key is the definition's full name with "@EmptyValue" appended. The definition's
// own empty-value text is both the fallback and the text used without an interactor. No definition
// gives an empty string.
QString DefinitionEmptyValue(TAbstractInteractor* AInteractor, const TDefinition* ADefinition) {
  if (!ADefinition) return QString();
  return AInteractor ? AInteractor->Translate(ADefinition->FullName() + QStringLiteral("@EmptyValue"),
                                              ADefinition->_EmptyValue())
                     : ADefinition->_EmptyValue();
}

// Builds the caption, a space, the translated word and a trailing space.
QString EmptyListText(TAbstractInteractor* AInteractor, const QString& ACaption) {
  return ACaption + QLatin1Char(' ') + Tr(AInteractor, "txtNotSelected", QStringLiteral("отсутствуют")) +
         QLatin1Char(' ');
}

// --- TPopupForm ---

TPopupForm::TPopupForm(TUIPopupWindow* AOwner) : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), FOwner(AOwner) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  // A click on the control it dropped from only closes it; the click is
  // not handed on to open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  resize(320, 240);
  QFont formFont = font();
  formFont.setFamily(QStringLiteral("Tahoma"));
  formFont.setPointSize(8);
  setFont(formFont);
  // Leaving the active state goes through Deactivate, so the close query can still keep the form
  // open.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState AState) {
    if (AState != Qt::ApplicationActive && FOwner) FOwner->Deactivate();
  });
}

// Once Forget has run, no events are filtered and all pass on.
bool TPopupForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  return FOwner ? FOwner->FilterEvent(AWatched, AEvent) : false;
}

void TPopupForm::resizeEvent(QResizeEvent* AEvent) {
  QFrame::resizeEvent(AEvent);
  // Runs after the base handler, so the owner lays out against the new size.
  if (FOwner) FOwner->FormResized();
}

void TPopupForm::closeEvent(QCloseEvent* AEvent) {
  // Closing (the desktop's click elsewhere, Alt+F4) is a deactivation: the
  // owner decides and hides the form itself.
  AEvent->ignore();
  // Without an owner nothing decides, so the form just hides.
  if (FOwner)
    FOwner->Deactivate();
  else
    hide();
}

// Escape goes straight to Close and skips the close query that Deactivate asks.
void TPopupForm::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_Escape) {
    AEvent->accept();
    if (FOwner)
      FOwner->Close();
    else
      hide();
    return;
  }
  QFrame::keyPressEvent(AEvent);
}

// --- TUIPopupWindow ---

TUIPopupWindow::TUIPopupWindow(TAbstractInteractor* AInteractor)
    : FInnerControl(new TPopupForm(this)), FInteractor(AInteractor) {
  SetSizeable(true);
}

TUIPopupWindow::~TUIPopupWindow() {
  *FAlive = false;
  QObject::disconnect(FInvokedConnection);
  TPopupForm* form = FInnerControl.data();
  if (!form) return;
  // Cut before anything else, so no later form event reaches the freed window.
  form->Forget();
  form->hide();
  // Freed from inside one of its own events: the form goes once that
  // event is over.
  if (FCallbackDepth > 0)
    form->deleteLater();
  else
    delete form;
}

bool TUIPopupWindow::Visible() const {
  return FInnerControl && FInnerControl->isVisible();
}

// The grip is created only when sizing is switched on. Switching it off hides the grip and keeps
// it. The grip is kept in the bottom-right corner and raised above the children.
void TUIPopupWindow::SetSizeable(bool ASizeable) {
  FSizeable = ASizeable;
  if (!FInnerControl) return;
  auto* grip = FInnerControl->findChild<QSizeGrip*>(QString(), Qt::FindDirectChildrenOnly);
  if (ASizeable && !grip) grip = new QSizeGrip(FInnerControl);
  if (grip) {
    grip->setVisible(ASizeable);
    grip->move(FInnerControl->width() - grip->sizeHint().width(), FInnerControl->height() - grip->sizeHint().height());
    grip->raise();
  }
}

QColor TUIPopupWindow::Color() const {
  return FInnerControl ? FInnerControl->palette().color(QPalette::Window) : QColor();
}

void TUIPopupWindow::SetColor(const QColor& AColor) {
  if (!FInnerControl) return;
  QPalette palette = FInnerControl->palette();
  palette.setColor(QPalette::Window, AColor);
  FInnerControl->setPalette(palette);
  FInnerControl->setAutoFillBackground(true);
}

void TUIPopupWindow::ShowFor(QWidget* AElement, const QString& AContext) {
  (void)AContext;
  if (!FInnerControl || !AElement) return;
  // The destroyed connection is only remade when the element changes, so repeated shows for one
  // control do not stack connections.
  if (FInvokedBy != AElement) {
    QObject::disconnect(FInvokedConnection);
    FInvokedBy = AElement;
    // Nothing is left to drop from.
    FInvokedConnection = QObject::connect(AElement, &QObject::destroyed, FInnerControl, [this] { Close(); });
  }
  const QPoint elementTop = AElement->mapToGlobal(QPoint(0, 0));
  // The form starts one pixel below the element's bottom edge.
  FInnerControl->move(elementTop.x(), elementTop.y() + AElement->height() + 1);
  // Runs before the screen check because it may resize the form (the select pop-up's FitSize), and
  // the check needs the final height.
  DoBeforeShow();
  QScreen* screen = AElement->screen();
  const QRect desktop = screen ? screen->geometry() : QRect();
  // Example: on a 1080-pixel screen, an element at y 1000 that is 20 high puts a 240-high form at
  // 1021. That passes the bottom edge, so the form moves to 1000 - 240 = 760, above the element.
  if (screen && FInnerControl->y() + FInnerControl->height() > desktop.y() + desktop.height())
    FInnerControl->move(FInnerControl->x(), elementTop.y() - FInnerControl->height());
  FInnerControl->show();
  FInnerControl->raise();
  DoAfterShow();
}

void TUIPopupWindow::Close() {
  // Returning when hidden keeps OnClose from firing twice, for example on Escape followed by
  // closeEvent.
  if (!Visible()) return;
  FInnerControl->hide();
  // A copy: the handler may free this window and the handler with it.
  if (const std::function<void()> onClose = OnClose) RunCallback(onClose);
}

void TUIPopupWindow::Deactivate() {
  if (!Visible()) return;
  if (OnCloseQuery) {
    bool allowed = true;
    const std::function<bool()> onCloseQuery = OnCloseQuery;
    // False means the query handler freed this window. Then nothing, Close included, may run.
    if (!RunCallback([&] { allowed = onCloseQuery(); })) return;
    if (!allowed) return;
  }
  Close();
}

bool TUIPopupWindow::RunCallback(const std::function<void()>& ACallback) {
  // A copy of the flag, so it outlives the window when the callback frees it.
  const std::shared_ptr<bool> alive = FAlive;
  ++FCallbackDepth;
  try {
    ACallback();
  } catch (...) {
    // When the callback throws, the depth is lowered only while the window still exists, and the
    // exception goes on.
    if (*alive) --FCallbackDepth;
    throw;
  }
  if (!*alive) return false;
  --FCallbackDepth;
  return true;
}

// --- TSelectEntityPopup ---

TSelectEntityPopup::TSelectEntityPopup(TAbstractInteractor* AInteractor) : TUIPopupWindow(AInteractor) {
  TPopupForm* form = FInnerControl.data();
  // The labels and the tree are children of the form and go with it.
  FTopLabel = new QLabel(form);
  FList = new QTreeWidget(form);
  FList->setColumnCount(1);
  FList->setHeaderHidden(true);
  FList->header()->setStretchLastSection(true);
  FList->setRootIsDecorated(false);
  FList->setUniformRowHeights(true);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // One pixel of border above and below: the "+ 2" of the height.
  FList->setFrameStyle(QFrame::Box | QFrame::Plain);
  FList->setLineWidth(1);
  QFont listFont = FList->font();
  listFont.setPointSize(11);
  FList->setFont(listFont);
  // The form filters both the tree's key presses and its viewport's mouse events, and passes them
  // to FilterEvent.
  FList->installEventFilter(form);
  FList->viewport()->installEventFilter(form);
  FBottomLabel = new QLabel(form);
  // Focus given to the form lands on the tree, so arrows and Enter work at once.
  form->setFocusProxy(FList);
}

TSelectEntityPopup::~TSelectEntityPopup() {
  // The form may outlive this pop-up by a moment (freed from its own event).
  FList->removeEventFilter(FInnerControl);
  FList->viewport()->removeEventFilter(FInnerControl);
  DetachList();
}

void TSelectEntityPopup::DetachList() {
  // Stops DomainChanged from being called for a list this pop-up no longer shows.
  if (FAllData) FAllData->RemoveUIListener(this);
  FAllData = nullptr;
}

QString TSelectEntityPopup::EmptyValueText() const {
  return DefinitionEmptyValue(FInteractor, FAllData ? FAllData->MainDefinition() : nullptr);
}

void TSelectEntityPopup::Init(TEntityList* AItems, bool AIsSelectMode, const QString& AFilter, TEntity* ASelectedEntity,
                              bool ASelectOnly, bool AReadOnly) {
  // A listener is only added when the list changes, so repeated Init calls with one list register
  // it once.
  if (AItems != FAllData) {
    DetachList();
    FAllData = AItems;
    if (FAllData) FAllData->AddUIListener(this);
  }
  FIsSelectMode = AIsSelectMode;
  FSelectOnly = ASelectOnly;
  FList->clear();
  // No list or an empty list: the tree is hidden and the form becomes a non-sizeable
  // tooltip-coloured note with the "not selected" caption. Filter and read-only keep their earlier
  // values in this case.
  if (!FAllData || FAllData->Count() == 0) {
    FList->hide();
    FSelectedEntity = nullptr;
    const TDefinition* main = FAllData ? FAllData->MainDefinition() : nullptr;
    FTopLabel->setText(EmptyListText(FInteractor, DefinitionCaption(FInteractor, main)));
    SetSizeable(false);
    SetColor(QApplication::palette().color(QPalette::ToolTipBase));
    FBottomLabel->hide();
  } else {
    FList->show();
    FReadOnly = AReadOnly;
    FFilter = AFilter;
    FSelectedEntity = ASelectedEntity;
    QStringList captions;
    for (const TDefinition* definition : FAllData->ContentDefinitions())
      captions << DefinitionCaption(FInteractor, definition);
    FTopLabel->setText(Tr(FInteractor, "cptSelection", QStringLiteral("Выбор")) + QStringLiteral(": ") +
                       captions.join(QStringLiteral(", ")));
    SetSizeable(true);
    SetColor(QApplication::palette().color(QPalette::Window));
    FBottomLabel->show();
  }
  // Lays out the labels for the look just chosen.
  FormResized();
}

void TSelectEntityPopup::FillList(bool AResort) {
  FList->clear();
  // A hidden tree means the empty-list look, which has no rows.
  if (!FAllData || FList->isHidden()) return;
  if (AResort) FAllData->Resort();
  QTreeWidgetItem* focused = nullptr;
  for (TEntity* entity : FAllData->Entities()) {
    TEntity* real = FAllData->GetRealEntity(entity);
    // Skips entities whose real entity is marked deleted. A null entity still gets a row, shown
    // with the empty-value text.
    if (real && !real->IsNull() && real->Deleted()) continue;
    auto* item = new QTreeWidgetItem(FList);
    item->setText(0, entity->IsNull() ? EmptyValueText() : entity->DisplayName());
    item->setData(0, cEntityRole, QVariant::fromValue(reinterpret_cast<quintptr>(entity)));
    if (entity == FSelectedEntity && !focused) focused = item;
  }
  // Without the selected entity among the rows, the first row gets focus.
  if (!focused && FList->topLevelItemCount() > 0) focused = FList->topLevelItem(0);
  if (focused) FList->setCurrentItem(focused);
  FBottomLabel->setText(QStringLiteral("Количество записей: ") + QString::number(FList->topLevelItemCount()));
}

void TSelectEntityPopup::FitSize() {
  TPopupForm* form = FInnerControl.data();
  // The 2 is the tree's one-pixel border above and below, and it is added even when the tree is
  // hidden.
  int client = 2;
  if (!FList->isHidden()) {
    FList->ensurePolished();
    const int rows = std::min(FList->topLevelItemCount(), cMaxVisibleRows);
    const int rowHeight = FList->topLevelItemCount() > 0 ? FList->sizeHintForRow(0) : 0;
    // Example: 15 rows of 20 pixels give 2 + 20 * 10 = 202. The two labels add 46, and a 1-pixel
    // form frame adds 2, for a form 250 high.
    client += rowHeight * rows;
  }
  client += cLabelSpace;
  if (!FBottomLabel->isHidden()) client += cLabelSpace;
  const int frame = form->frameWidth();
  // The width follows the control it drops from, or keeps its own when none is left.
  const int width = FInvokedBy ? FInvokedBy->width() : form->width();
  form->resize(width, client + 2 * frame);
}

void TSelectEntityPopup::FormResized() {
  TPopupForm* form = FInnerControl.data();
  if (!form || !FList) return;
  const QRect area = form->contentsRect();
  // The caption sits at the top of the contents area, inset by the margin.
  FTopLabel->setGeometry(area.x() + cLabelMargin, area.y() + cLabelMargin, area.width() - 2 * cLabelMargin,
                         cLabelHeight);
  int bottom = area.y() + area.height();
  if (!FBottomLabel->isHidden()) {
    FBottomLabel->setGeometry(area.x() + cLabelMargin, bottom - cLabelMargin - cLabelHeight,
                              area.width() - 2 * cLabelMargin, cLabelHeight);
    bottom -= cLabelSpace;
  }
  // The tree fills what is left between the caption line and the count line, never less than zero.
  const int top = area.y() + cLabelSpace;
  FList->setGeometry(area.x(), top, area.width(), std::max(0, bottom - top));
  if (auto* grip = form->findChild<QSizeGrip*>(QString(), Qt::FindDirectChildrenOnly)) {
    grip->move(form->width() - grip->sizeHint().width(), form->height() - grip->sizeHint().height());
    grip->raise();
  }
}

void TSelectEntityPopup::DoBeforeShow() {
  // Fill, then fit, then lay out: the height depends on the row count, and the layout depends on
  // the height.
  FillList(true);
  FitSize();
  FormResized();
  if (QTreeWidgetItem* current = FList->currentItem()) FList->scrollToItem(current);
}

TEntity* TSelectEntityPopup::RowEntity(QTreeWidgetItem* AItem) const {
  if (!AItem || !FAllData) return nullptr;
  auto* entity = reinterpret_cast<TEntity*>(AItem->data(0, cEntityRole).value<quintptr>());
  // A row is only trusted while its entity is still one of the list's.
  return entity && FAllData->Contains(entity) ? entity : nullptr;
}

void TSelectEntityPopup::ChooseFocused() {
  TEntity* entity = RowEntity(FList->currentItem());
  // When the selection handler frees the pop-up, RunCallback returns false and Close is skipped.
  // Without a valid row the pop-up still closes.
  if (const std::function<void(TEntity*)> onSelected = OnEntitySelected; entity && onSelected)
    if (!RunCallback([&] { onSelected(entity); })) return;
  Close();
}

bool TSelectEntityPopup::FilterEvent(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FList->viewport() && AEvent->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(AEvent);
    QTreeWidgetItem* item = FList->itemAt(mouse->position().toPoint());
    // Double clicks with other buttons, or on empty space, go on to the tree.
    if (mouse->button() != Qt::LeftButton || !item) return false;
    FList->setCurrentItem(item);
    ChooseFocused();
    return true;
  }
  // Returning true consumes the key, so the tree does not act on Enter or Escape itself.
  if (AWatched != FList || AEvent->type() != QEvent::KeyPress) return false;
  switch (static_cast<QKeyEvent*>(AEvent)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ChooseFocused();
      return true;
    case Qt::Key_Escape:
      Close();
      return true;
    default:
      return false;
  }
}

void TSelectEntityPopup::DomainChanged(const TDomainChangeMessage& AMessage) {
  if (!FAllData || AMessage.Sender != FAllData) return;
  switch (AMessage.Kind) {
    case dckEntityRemoved: {
      auto* entity = dynamic_cast<TEntity*>(AMessage.Parameter);
      // The removed entity may already be freed, so rows are matched by address only and never
      // dereferenced.
      if (entity == FSelectedEntity) FSelectedEntity = nullptr;
      for (int i = FList->topLevelItemCount() - 1; i >= 0; --i)
        if (reinterpret_cast<TEntity*>(FList->topLevelItem(i)->data(0, cEntityRole).value<quintptr>()) == entity)
          delete FList->takeTopLevelItem(i);
      // The count line is updated in step with the rows just dropped.
      FBottomLabel->setText(QStringLiteral("Количество записей: ") + QString::number(FList->topLevelItemCount()));
      break;
    }
    case dckEntityAdded:
    case dckEntityChanged:
      // A hidden pop-up refills when it is next shown. The rows keep their order because there is
      // no resort.
      if (Visible()) FillList(false);
      break;
    default:
      break;
  }
}
