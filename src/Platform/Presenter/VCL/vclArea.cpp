#include "src/Platform/Presenter/VCL/vclArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/VCL/vclArea";
// The property of a component that points back at its area.
static constexpr const char* cAreaProperty = "tervanaArea";

namespace {

// Focus in and out of a widget make its area the builder's active one.
class TFocusWatcher : public QObject {
 public:
  explicit TFocusWatcher(QObject* AParent) : QObject(AParent) {}
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut) {
      if (TVCLArea* area = TVCLArea::AreaOf(AWatched); area && area->UIBuilder())
        area->UIBuilder()->SetActiveArea(AEvent->type() == QEvent::FocusIn ? area : nullptr);
    }
    return false;
  }
};

}  // namespace

// --- texts ---

QString FieldCaption(TAbstractInteractor* AInteractor, const TFieldDef* AFieldDef) {
  if (!AFieldDef) return QString();
  return AInteractor ? AInteractor->Translate(AFieldDef->FullName() + QStringLiteral("@Caption"), AFieldDef->_Caption())
                     : AFieldDef->_Caption();
}

QString FieldHint(TAbstractInteractor* AInteractor, const TFieldDef* AFieldDef) {
  if (!AFieldDef) return QString();
  return AInteractor ? AInteractor->Translate(AFieldDef->FullName() + QStringLiteral("@Hint"), AFieldDef->_Hint())
                     : AFieldDef->_Hint();
}

QString DefinitionCaption(TAbstractInteractor* AInteractor, const TBaseDefinition* ADefinition) {
  if (!ADefinition) return QString();
  return AInteractor
             ? AInteractor->Translate(ADefinition->FullName() + QStringLiteral("@Caption"), ADefinition->_Caption())
             : ADefinition->_Caption();
}

bool CoreUserSetting(TAbstractInteractor* AInteractor, const QString& AName, bool ADefault) {
  TDomain* domain = AInteractor ? AInteractor->Domain() : nullptr;
  TSettings* settings = domain ? domain->UserSettings() : nullptr;
  if (!settings) return ADefault;
  const QString value = settings->GetValue(QStringLiteral("Core"), AName).trimmed();
  if (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return ADefault;
}

// --- TVCLArea ---

TVCLArea::TVCLArea(TUIArea* AParent, QObject* AControl, const QString& AId, TView* AView)
    : TUIArea(AParent, AId, AView) {
  BindComponent(AControl);
  if (AControl && AControl->isWidgetType()) TVCLArea::SetParent(AParent);
}

TVCLArea::~TVCLArea() {
  delete FCaption.data();
  delete FPopupMenu.data();
  if (FControl) {
    FControl->setProperty(cAreaProperty, QVariant());
    if (FOwnsControl) delete FControl.data();
  }
}

void TVCLArea::BindComponent(QObject* AComponent) {
  FControl = AComponent;
  if (!AComponent) return;
  AComponent->setProperty(cAreaProperty, QVariant::fromValue(static_cast<void*>(this)));
  if (AComponent->isWidgetType()) AComponent->installEventFilter(new TFocusWatcher(AComponent));
}

TVCLArea* TVCLArea::AreaOf(const QObject* AComponent) {
  if (!AComponent) return nullptr;
  return static_cast<TVCLArea*>(AComponent->property(cAreaProperty).value<void*>());
}

QWidget* TVCLArea::Control() const {
  return FControl && FControl->isWidgetType() ? static_cast<QWidget*>(FControl.data()) : nullptr;
}

TWinVCLPresenter* TVCLArea::WinPresenter() const {
  return dynamic_cast<TWinVCLPresenter*>(Presenter());
}

TVCLImageList* TVCLArea::Images(int AResolution) const {
  TInteractor* interactor = Interactor();
  return interactor ? dynamic_cast<TVCLImageList*>(interactor->GetImages(AResolution)) : nullptr;
}

void TVCLArea::SetLabelPosition(TLabelPosition APosition) {
  FLabelPosition = APosition;
  PlaceCaption();
}

void TVCLArea::SetParent(TUIArea* AParent) {
  TUIArea::SetParent(AParent);
  QWidget* control = Control();
  if (!control || (control->isWindow() && !control->parentWidget())) return;
  auto* parentArea = dynamic_cast<TVCLArea*>(AParent);
  QWidget* parentControl = parentArea ? parentArea->Control() : nullptr;
  // A window stays a window; a detached control leaves the widget tree so
  // that its former parent's deletion does not take it along.
  if (qobject_cast<QWidget*>(control) && control->windowType() == Qt::Dialog) return;
  control->setParent(parentControl);
  if (FCaption) FCaption->setParent(parentControl);
  if (parentControl) control->show();
}

void TVCLArea::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (QWidget* control = Control()) control->setGeometry(ALeft, ATop, AWidth, AHeight);
  FOriginLeft = ALeft;
  FOriginTop = ATop;
  PlaceCaption();
}

void TVCLArea::PlaceCaption() {
  QWidget* control = Control();
  if (!FCaption || !control) return;
  if (FLabelPosition == lpTop) {
    FCaption->adjustSize();
    FCaption->move(control->x(), control->y() - FCaption->height() - 4);
  } else {
    FCaption->move(control->x() - FCaption->width() - 8, control->y() + 3);
  }
}

QString TVCLArea::GetName() const {
  if (!FControl) return QStringLiteral("NULL");
  const QString className = QString::fromLatin1(FControl->metaObject()->className());
  return className + QStringLiteral(": ") + Id();
}

// The rest of the windowed area's slots.
void TVCLArea::DoClose(TDialogResult) {}
TUIArea* TVCLArea::DoCreateChildArea(TUILayout*, TView*, const QStringList&) {
  return nullptr;
}
TUIArea* TVCLArea::DoCreateChildAction(TUILayout*, TView*, const QStringList&) {
  return nullptr;
}
TUIArea* TVCLArea::DoCreateChildList(TUILayout*, TView*) {
  return nullptr;
}

TUIArea* TVCLArea::DoCreateChildEditor(TUILayout*, TView* AView, const QStringList& AParams) {
  QString style = LayoutParamValue(AParams, QStringLiteral("view"));
  if (style.isEmpty() && AView && AView->FieldDef()) style = AView->FieldDef()->StyleName();
  TWinVCLPresenter* presenter = WinPresenter();
  return presenter ? presenter->CreateFieldArea(this, style, AView) : nullptr;
}

TUIArea* TVCLArea::DoCreateChildEmptyArea(TView*) {
  return nullptr;
}
void TVCLArea::AppendServiceArea(const QString&) {}
void TVCLArea::AssignFromLayout(TUILayout*) {}
void TVCLArea::ArrangeChildAreas() {}
void TVCLArea::Refresh(int, TObject*) {
  RefreshContent();
}
void TVCLArea::BeginUpdate() {}
void TVCLArea::EndUpdate() {}
void TVCLArea::DoActivate() {}
void TVCLArea::ApplyViewState(TViewState) {}
void TVCLArea::CreateCaption(TFieldDef*) {}
QString TVCLArea::GetDebugState() const {
  return QString();
}
bool TVCLArea::DescribeControl(TAreaControl&) const {
  return false;
}
void TVCLArea::TakeCaptionLayout(TUILayout*) {}
void TVCLArea::RefreshContent() {}

// --- TVCLFieldArea ---

TVCLFieldArea::TVCLFieldArea(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLArea(AParent, nullptr, AView && AView->FieldDef() ? AView->FieldDef()->Name() : QString(), AView),
      FFieldDef(AView ? AView->FieldDef() : nullptr) {
  if (!AParams.isEmpty()) FCreateParams = AParams.split(QLatin1Char('&'));
}

void TVCLFieldArea::Create() {
  DoCreateControl();
  BindComponent(FControl.data());
  SetParent(Parent());
  CreateCaption(FFieldDef);
  DoAfterCreate();
  if (FControl && FFieldDef) FControl->setObjectName(FFieldDef->Name());
}

TVCLFieldArea::~TVCLFieldArea() {
  // Editors free their own helpers here, while the control still exists.
  DoBeforeFreeControl();
}

QString TVCLFieldArea::CreateParam(const QString& AName, const QString& ADefault) const {
  return LayoutParamValue(FCreateParams, AName, ADefault);
}

bool TVCLFieldArea::Focused() const {
  QWidget* control = Control();
  return control && (control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
}

void TVCLFieldArea::SetFocused(bool AFocused) {
  QWidget* target = GetFocusTarget();
  if (AFocused && target && target->isEnabled() && target->focusPolicy() != Qt::NoFocus) target->setFocus();
}

TEntity* TVCLFieldArea::ParentEntity() const {
  TView* view = View();
  auto* entity = view ? dynamic_cast<TEntity*>(view->ParentDomainObject()) : nullptr;
  return entity && !entity->IsNull() ? entity : nullptr;
}

bool TVCLFieldArea::IsNull() const {
  TEntity* entity = ParentEntity();
  TBaseField* field = entity && FFieldDef ? entity->FindField(FFieldDef->Name()) : nullptr;
  return field && field->IsNull();
}

void TVCLFieldArea::RefreshContent() {
  if (FCaption) FCaption->setVisible(FShowCaption && View() && View()->State() != vsHidden);
  TView* view = View();
  if (!view) return;
  auto* entity = dynamic_cast<TEntity*>(view->ParentDomainObject());
  if (!entity || entity->IsNull()) {
    if (!entity) {
      SwitchChangeHandler(false);
      DoDeinit();
      SwitchChangeHandler(true);
    }
    return;
  }
  try {
    SwitchChangeHandler(false);
    FillEditor();
    SwitchChangeHandler(true);
  } catch (const std::exception&) {
    SwitchChangeHandler(true);
    if (TWinVCLPresenter* presenter = WinPresenter())
      presenter->ShowMessage(
          QString(),
          QStringLiteral("Error in FillEditorFromModel, Field: ") + (FFieldDef ? FFieldDef->Name() : QString()),
          msNone);
  }
}

void TVCLFieldArea::OnChange() {
  TView* view = View();
  TInteractor* interactor = Interactor();
  if (!view || !interactor) return;
  TEntity* entity = ParentEntity();
  TScript* script = interactor->Configuration() ? interactor->Configuration()->Script() : nullptr;
  if (entity && script && FFieldDef && !script->CanChangeField(interactor, entity, FFieldDef->Name())) {
    RefreshContent();
    return;
  }
  // The root area keeps the view alive meanwhile; this editor does not
  // hear its own change come back.
  TUIArea* root = UIBuilder() ? UIBuilder()->RootArea() : nullptr;
  if (root && root != this) view->AddListener(root);
  SwitchChangeHandler(false);
  view->RemoveListener(this);
  const auto restore = [&] {
    // The view may have gone with the change (the record deleted meanwhile).
    if (View() == view) {
      view->AddListener(this);
      SwitchChangeHandler(true);
    }
    if (root && root != this && View() == view) view->RemoveListener(root);
  };
  try {
    FillModel();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
