/*
 * Binds Qt widgets, actions and menus to UI areas and provides text helpers that translate through
 * the interactor. Each TVCLArea stores a pointer to itself in a property of its component, so
 * AreaOf can find the area from the widget, and a focus filter reports the active area to the
 * builder. SetParent inserts the control into the parent area's widget tree as a tab page, menu
 * bar, scroll content, central widget or plain child. SetBounds and PlaceCaption position the
 * control and its caption label through the alignment helpers. TVCLFieldArea builds its control in
 * a fixed order and moves values between editor and model with its change handler switched off.
 */
#include "src/Platform/Presenter/VCL/vclArea.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/Presenter/VCL/vclAlign.h"
#include "src/Platform/Presenter/VCL/vclAreaPrivate.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uConsts.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/VCL/vclArea";
// The property of a component that points back at its area.
static constexpr const char* cAreaProperty = "tervanaArea";

namespace {

// Focus in and out of a widget make its area the builder's active one.
class TFocusWatcher : public QObject {
 public:
  // One watcher is parented to each bound widget. FocusOut clears the builder's active area.
  explicit TFocusWatcher(QObject* AParent) : QObject(AParent) {}
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut) {
      if (TVCLArea* area = TVCLArea::AreaOf(AWatched); area && area->UIBuilder())
        area->UIBuilder()->SetActiveArea(AEvent->type() == QEvent::FocusIn ? area : nullptr);
    }
    // Returns false so focus events still reach the widget.
    return false;
  }
};

}  // namespace

// --- texts ---

QString UIText(TAbstractInteractor* AInteractor, const char* AKey, const QString& ADefault) {
  // Without an interactor the default text is returned untranslated.
  return AInteractor ? AInteractor->Translate(QString::fromLatin1(AKey), ADefault) : ADefault;
}

// The translation key is the field's full name followed by "@Caption"; the definition's own
// caption is the fallback.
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

// Reads the "Core" section of the domain's user settings, trimmed. The result is empty if the
// interactor, domain or settings is missing.
QString CoreUserValue(TAbstractInteractor* AInteractor, const QString& AName) {
  TDomain* domain = AInteractor ? AInteractor->Domain() : nullptr;
  TSettings* settings = domain ? domain->UserSettings() : nullptr;
  return settings ? settings->GetValue(QStringLiteral("Core"), AName).trimmed() : QString();
}

// Accepts "1" or "true" and "0" or "false", ignoring case. Any other value, including an empty
// one, gives ADefault.
bool CoreUserSetting(TAbstractInteractor* AInteractor, const QString& AName, bool ADefault) {
  const QString value = CoreUserValue(AInteractor, AName);
  if (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return ADefault;
}

// --- TVCLArea ---

TVCLArea::TVCLArea(TUIArea* AParent, QObject* AControl, const QString& AId, TView* AView)
    : TUIArea(AParent, AId, AView) {
  // Binding comes first, because IsForm and SetParent both read the control.
  BindComponent(AControl);
  // Windows are their presenter's to free.
  FOwnsControl = !IsForm();
  // The qualified call runs this class's SetParent. Non-widget components such as actions are not
  // parented.
  if (AControl && AControl->isWidgetType()) TVCLArea::SetParent(AParent);
}

TVCLArea::~TVCLArea() {
  // data() is null once the object has been destroyed elsewhere, so deleting it does nothing.
  delete FCaption.data();
  delete FPopupMenu.data();
  if (FControl) {
    // Clearing the property keeps AreaOf from returning this destroyed area for a control that
    // outlives it.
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
  // Casts the stored pointer back without a type check, so only areas may set this property.
  return static_cast<TVCLArea*>(AComponent->property(cAreaProperty).value<void*>());
}

QWidget* TVCLArea::Control() const {
  // Returns null for non-widget components such as QAction.
  return FControl && FControl->isWidgetType() ? static_cast<QWidget*>(FControl.data()) : nullptr;
}

TWinVCLPresenter* TVCLArea::WinPresenter() const {
  return dynamic_cast<TWinVCLPresenter*>(Presenter());
}

TVCLImageList* TVCLArea::Images(int AResolution) const {
  TInteractor* interactor = Interactor();
  return interactor ? dynamic_cast<TVCLImageList*>(interactor->GetImages(AResolution)) : nullptr;
}

// Both positions turn word wrap off; only lpTop also sets top-left alignment.
void TVCLArea::SetLabelPosition(TLabelPosition APosition) {
  FLabelPosition = APosition;
  if (FCaption) {
    FCaption->setWordWrap(false);
    if (APosition == lpTop) FCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  PlaceCaption();
}

bool TVCLArea::IsForm() const {
  QWidget* control = Control();
  return control && (qobject_cast<QMainWindow*>(control) || qobject_cast<QDialog*>(control));
}

// Creates a main window's central widget and a scroll area's content widget on first use. The
// content starts at the viewport's size. Any other control is its own container.
QWidget* TVCLArea::ContainerOf(QWidget* AControl) {
  if (auto* window = qobject_cast<QMainWindow*>(AControl)) {
    if (!window->centralWidget()) window->setCentralWidget(new QWidget());
    return window->centralWidget();
  }
  if (auto* scroll = qobject_cast<QScrollArea*>(AControl)) {
    if (!scroll->widget()) {
      auto* content = new QWidget();
      content->resize(scroll->viewport()->size());
      scroll->setWidget(content);
    }
    return scroll->widget();
  }
  return AControl;
}

void TVCLArea::SetParent(TUIArea* AParent) {
  TUIArea::SetParent(AParent);
  QWidget* control = Control();
  // Windows and pop-up menus stay what they are (any widget without a
  // parent counts as a window to Qt: the class decides).
  if (!control || IsForm() || qobject_cast<QMenu*>(control)) return;
  auto* parentArea = dynamic_cast<TVCLArea*>(AParent);
  QWidget* parentControl = parentArea ? parentArea->Control() : nullptr;
  if (auto* tabs = qobject_cast<QTabWidget*>(parentControl)) {
    // A page of a page control.
    if (tabs->indexOf(control) < 0) tabs->addTab(control, control->windowTitle());
    return;
  }
  if (auto* window = qobject_cast<QMainWindow*>(parentControl); window && qobject_cast<QMenuBar*>(control)) {
    // A menu bar under a main window becomes that window's menu bar rather than a plain child.
    if (window->menuWidget() != control) window->setMenuBar(static_cast<QMenuBar*>(control));
    return;
  }
  // A detached control leaves the widget tree so that its former parent's
  // deletion does not take it along.
  QWidget* container = parentControl ? ContainerOf(parentControl) : nullptr;
  if (control->parentWidget() != container) control->setParent(container);
  if (FCaption && FCaption->parentWidget() != container) FCaption->setParent(container);
  // Controls are shown only once inside a container; the caption also needs FShowCaption.
  if (container) {
    control->show();
    if (FCaption && FShowCaption) FCaption->show();
  }
}

void TVCLArea::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (QWidget* control = Control()) {
    control->setGeometry(ALeft, ATop, AWidth, AHeight);
    // Re-snapshots anchors and design order, and realigns siblings if the control is aligned.
    VCLBoundsChanged(control);
  }
  // The origin is recorded even when there is no widget control.
  FOriginLeft = ALeft;
  FOriginTop = ATop;
  PlaceCaption();
}

// lpTop sizes the caption and puts its bottom 4 pixels above the control. Otherwise it sits 8
// pixels left of the control and 3 pixels lower; a 60-pixel caption beside a control at (100, 50)
// goes to (32, 53). The caption is then re-snapshotted for its anchors.
void TVCLArea::PlaceCaption() {
  QWidget* control = Control();
  if (!FCaption || !control) return;
  if (FLabelPosition == lpTop) {
    FCaption->adjustSize();
    FCaption->move(control->x(), control->y() - FCaption->height() - 4);
  } else {
    FCaption->move(control->x() - FCaption->width() - 8, control->y() + 3);
  }
  VCLBoundsChanged(FCaption);
}

QString TVCLArea::GetName() const {
  if (!FControl) return QStringLiteral("NULL");
  const QString className = QString::fromLatin1(FControl->metaObject()->className());
  QString text;
  if (auto* label = qobject_cast<QLabel*>(FControl.data()))
    text = label->text();
  else if (auto* button = qobject_cast<QAbstractButton*>(FControl.data()))
    text = button->text();
  // Produces "class: id (text)" for labels and buttons with text, otherwise "class: id".
  if (FControl->isWidgetType() && !text.isEmpty())
    return className + QStringLiteral(": ") + Id() + QStringLiteral(" (") + text + QLatin1Char(')');
  return className + QStringLiteral(": ") + Id();
}

int ModalResultOf(TDialogResult AResult) {
  // The codes of the classic modal results: mrOk, mrCancel, mrYes, mrNo.
  switch (AResult) {
    case drOk:
      return 1;
    case drCancel:
      return 2;
    case drYes:
      return 6;
    case drNo:
      return 7;
    default:
      return 0;
  }
}

TDialogResult DialogResultOf(int AModalResult) {
  switch (AModalResult) {
    case 1:
      return drOk;
    case 2:
      return drCancel;
    case 6:
      return drYes;
    case 7:
      return drNo;
    default:
      return drNone;
  }
}

// A definite result ends a dialog with the matching modal code. A main window gets a "modalResult"
// property and is closed. drNone posts a queued close instead.
void TVCLArea::DoClose(TDialogResult AModalResult) {
  if (!IsForm()) return;
  QWidget* form = Control();
  if (AModalResult != drNone) {
    if (auto* dialog = qobject_cast<QDialog*>(form)) {
      dialog->done(ModalResultOf(AModalResult));
    } else {
      form->setProperty("modalResult", ModalResultOf(AModalResult));
      form->close();
    }
    return;
  }
  // A close request, handled when the current event is done.
  QMetaObject::invokeMethod(form, "close", Qt::QueuedConnection);
}

TUIArea* TVCLArea::DoCreateChildList(TUILayout* ALayout, TView* AView) {
  return new TCollectionEditor(this, QStringLiteral("List"), AView, ALayout);
}

TUIArea* TVCLArea::DoCreateChildEditor(TUILayout*, TView* AView, const QStringList& AParams) {
  // The "view" layout parameter wins; otherwise the field's style name is used. The result is null
  // without a TWinVCLPresenter.
  QString style = LayoutParamValue(AParams, QStringLiteral("view"));
  if (style.isEmpty() && AView && AView->FieldDef()) style = AView->FieldDef()->StyleName();
  TWinVCLPresenter* presenter = WinPresenter();
  return presenter ? presenter->CreateFieldArea(this, style, AView) : nullptr;
}

TUIArea* TVCLArea::DoCreateChildEmptyArea(TView* AView) {
  auto* panel = new QFrame();
  panel->setFrameShape(QFrame::NoFrame);
  panel->setProperty("vclClass", QStringLiteral("TPanel"));
  auto* area = new TVCLArea(this, panel, QStringLiteral("empty"), AView);
  // The empty area fills whatever client space is left in its parent.
  SetVCLAlign(panel, alClient);
  return area;
}

void TVCLArea::AppendServiceArea(const QString& ALayoutName) {
  auto* panel = new QFrame();
  panel->setFrameShape(QFrame::NoFrame);
  panel->setProperty("vclClass", QStringLiteral("TPanel"));
  auto* area = new TVCLArea(this, panel, QString(), View());
  AddArea(area);
  // The height must be set before SetVCLAlign, because aligned children keep their current height
  // and the design rectangle is recorded there.
  panel->resize(panel->width(), 44);
  SetVCLAlign(panel, alBottom);
  if (UIBuilder()) UIBuilder()->ApplyLayout(area, View(), ALayoutName);
}

void TVCLArea::ArrangeChildAreas() {
  QWidget* control = Control();
  if (!control || Count() == 0) return;
  // The row pitch is the font's pixel size plus 35. Field areas take their LayoutPositionCount
  // rows, action views take 1 row and any other area takes 3.
  const int pitch = std::abs(QFontInfo(control->font()).pixelSize()) + 8 + 27;
  std::vector<int> units;
  int total = 0;
  for (int i = 0; i < Count(); ++i) {
    TUIArea* child = Area(i);
    int u = 3;
    if (auto* field = dynamic_cast<TVCLFieldArea*>(child))
      u = field->LayoutPositionCount();
    else if (child->View() && child->View()->DefinitionKind() == dkAction)
      u = 1;
    units.push_back(u);
    total += u * pitch;
  }
  // closeness compares a width-to-height ratio with 1.5 and gives 1 at 1.5, less either way. The
  // initial best of -1000 scores negative, so one column is always accepted first.
  const auto closeness = [](double x) { return std::min(x, 1.5) / std::max(x, 1.5); };
  int columns = 1;
  double best = -1000;
  // Tries 1 to 4 columns. Each trial fills columns up to total/c and measures the tallest, then
  // stops at the first count that does not improve closeness. With four units of 3 and a pitch of
  // 48 (total 576), one column scores 0.29, two score 0.82 and three score 0.54, so two columns
  // are used.
  for (int c = 1; c <= 4; ++c) {
    const int share = total / c;
    int s = 0, h = 0;
    for (int u : units) {
      s += u * pitch;
      if (s >= share) {
        h = std::max(h, s);
        s = 0;
      }
    }
    if (h <= 0) break;
    const double ratio = double(c * 275 - 25) / h;
    if (closeness(best) >= closeness(ratio)) break;
    columns = c;
    best = ratio;
  }
  const int share = total / columns;
  int s = 0, h = 0, k = 1;
  for (int j = 0; j < Count(); ++j) {
    TUIArea* child = Area(j);
    // Columns are 275 pixels apart, starting at x 12, with width 250 and y offset 39. Each child
    // is given its planned height.
    child->SetBounds((k - 1) * 275 + 12, s + 39, 250, units[size_t(j)] * pitch - 27);
    auto* vclChild = dynamic_cast<TVCLArea*>(child);
    // The child's actual height after SetBounds drives the advance, so a control that sized itself
    // differently pushes the next one.
    const int actual = vclChild && vclChild->Control() ? vclChild->Control()->height() : units[size_t(j)] * pitch - 27;
    s += actual + 27;
    if (s >= share) {
      h = std::max(h, s);
      s = 0;
      // A new column starts after a full one, except after the last child, so no empty trailing
      // column is counted.
      if (j != Count() - 1) ++k;
    }
  }
  int height = h + 32;
  // Forms other than the root view get 44 extra pixels of height.
  if (IsForm() && UIBuilder() && View() != UIBuilder()->RootView()) height += 44;
  const int width = k * 275 - 1;
  if (auto* window = qobject_cast<QMainWindow*>(control)) {
    window->resize(width, height);
  } else {
    control->resize(width, height);
  }
}

void TVCLArea::Refresh(int, TObject*) {
  RefreshContent();
  if (!IsForm() && View()) ApplyViewState(View()->State());
}

void TVCLArea::BeginUpdate() {
  // Counts nested calls, so only the outermost Begin/End pair toggles repainting.
  if (QWidget* control = Control(); control && FUpdateCount++ == 0) control->setUpdatesEnabled(false);
}

void TVCLArea::EndUpdate() {
  QWidget* control = Control();
  // An EndUpdate without a matching begin is ignored.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && control) control->setUpdatesEnabled(true);
}

void TVCLArea::DoActivate() {
  // Only areas shown as tab pages react: the page is selected, its state reapplied and close
  // buttons updated.
  QTabWidget* tabs = PageControlOf(Control());
  if (!tabs) return;
  tabs->setCurrentWidget(Control());
  if (View()) ApplyViewState(View()->State());
  UpdateCloseButtons(tabs);
}

void TVCLArea::ApplyViewState(TViewState AState) {
  // Visibility needs a state other than vsHidden; enabling needs a state above vsDisabled. The
  // style must allow both.
  const bool visible = AState != vsHidden && Style()->Visible();
  const bool enabled = AState > vsDisabled && Style()->Enabled();
  QAction* action = qobject_cast<QAction*>(FControl.data());
  // A menu's state is its item's; the menu itself only shows when opened.
  if (auto* menu = qobject_cast<QMenu*>(FControl.data())) action = menu->menuAction();
  if (action) {
    action->setVisible(visible);
    action->setEnabled(enabled);
    return;
  }
  QWidget* control = Control();
  if (!control || IsForm()) return;
  if (auto* tabs = PageControlOf(control)) {
    const int index = tabs->indexOf(control);
    // Tab pages are hidden through their tab, not through the widget.
    if (tabs->isTabVisible(index) != visible) tabs->setTabVisible(index, visible);
    // Only a page the user may fully use can be closed.
    control->setProperty(cCanCloseProperty, AState == vsFullAccess && Style()->Enabled());
    UpdateCloseButtons(tabs);
    return;
  }
  // isHidden() equals visible only when the current state differs, so setVisible runs only on a
  // change.
  if (control->isHidden() == visible) control->setVisible(visible);
  if (control->isEnabled() != enabled) control->setEnabled(enabled);
}

// lpTop is set even when no caption is needed. The label is created in the control's parent.
// Required fields get "**", recommended ones "*", each with a translated tooltip. Under an
// instant-execution action the parent control's font at 9 points is used. Otherwise the control's
// font is made 3 points smaller, not below 8, and coloured grey.
void TVCLArea::CreateCaption(TFieldDef* AFieldDef) {
  if (!AFieldDef) return;
  FLabelPosition = lpTop;
  if (!NeedCaption()) return;
  QWidget* control = Control();
  TInteractor* interactor = Interactor();
  auto* label = new QLabel(control ? control->parentWidget() : nullptr);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAutoFillBackground(false);
  QString text = FieldCaption(interactor, AFieldDef);
  if (AFieldDef->HasFlag(cfRequired)) {
    text += QStringLiteral("**");
    label->setToolTip(UIText(interactor, "txtRequired", QStringLiteral("Обязательное")));
  } else if (AFieldDef->HasFlag(cfRecommended)) {
    text += QStringLiteral("*");
    label->setToolTip(UIText(interactor, "txtRecommendedToFill", QStringLiteral("Рекомендуется заполнить")));
  }
  label->setText(text);
  TView* parentView = View() ? View()->Parent() : nullptr;
  auto* parentArea = dynamic_cast<TVCLArea*>(Parent());
  QFont font;
  if (parentView && parentView->DefinitionKind() == dkAction && parentView->Definition() &&
      parentView->Definition()->HasFlag(ccInstantExecution)) {
    font = parentArea && parentArea->Control() ? parentArea->Control()->font() : label->font();
    font.setPointSize(9);
  } else {
    font = control ? control->font() : label->font();
    const int size = font.pointSize() > 0 ? font.pointSize() : 9;
    font.setPointSize(std::max(8, size - 3));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(palette);
  }
  label->setFont(font);
  FCaption = label;
  PlaceCaption();
  if (label->parentWidget()) label->show();
}

QString TVCLArea::GetDebugState() const {
  QString result;
  QAction* action = qobject_cast<QAction*>(FControl.data());
  if (auto* menu = qobject_cast<QMenu*>(FControl.data())) action = menu->menuAction();
  if (action) {
    // Reports " HID" and " DIS" for hidden and disabled, read from the action for actions and
    // menus.
    if (!action->isVisible()) result += QStringLiteral(" HID");
    if (!action->isEnabled()) result += QStringLiteral(" DIS");
    return result;
  }
  if (QWidget* control = Control()) {
    if (control->isHidden()) result += QStringLiteral(" HID");
    if (!control->isEnabled()) result += QStringLiteral(" DIS");
  }
  return result;
}

bool TVCLArea::DescribeControl(TAreaControl& AControl) const {
  QWidget* control = Control();
  if (!control) return false;
  AControl.Name = control->objectName();
  AControl.IsForm = IsForm();
  AControl.IsWindowed = true;
  // The class name comes from the "vclClass" property, or is TForm or TPanel when that is absent.
  QString className = control->property("vclClass").toString();
  if (className.isEmpty()) className = AControl.IsForm ? QStringLiteral("TForm") : QStringLiteral("TPanel");
  AControl.ClassName = className;
  if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
    AControl.IsPageControl = true;
    AControl.PagePosition = tabs->currentIndex();
  }
  if (className == QLatin1String("TImage")) {
    AControl.IsImage = true;
    if (auto* label = qobject_cast<QLabel*>(control)) AControl.Stretch = label->hasScaledContents();
  }
  AControl.IsWindowed = className != QLatin1String("TLabel") && className != QLatin1String("TImage") &&
                        className != QLatin1String("TBevel");
  if (className == QLatin1String("TPanel")) {
    AControl.IsPanel = true;
    AControl.ParentColor = !control->autoFillBackground();
    if (!AControl.ParentColor) {
      const QColor color = control->palette().color(QPalette::Window);
      // The layout's colour order: blue, green, red.
      AControl.Color = (color.blue() << 16) | (color.green() << 8) | color.red();
    }
  }
  const QRect bounds = control->geometry();
  AControl.Left = bounds.x();
  AControl.Top = bounds.y();
  AControl.Width = bounds.width();
  AControl.Height = bounds.height();
  return true;
}

void TVCLArea::TakeCaptionLayout(TUILayout* ALayout) {
  if (!ALayout) return;
  // ShowCaption defaults to true. The caption is anchored left, plus top unless an Anchors
  // parameter lacks akTop, in which case bottom.
  FShowCaption = ALayout->ParamBoolean(QStringLiteral("ShowCaption"), true);
  if (FCaption) {
    FCaption->setVisible(FShowCaption && View() && View()->State() != vsHidden);
    const TLayoutValue* anchors = ALayout->FindParam(QStringLiteral("Anchors"));
    const bool top = !anchors || (VCLAnchorsByNames(anchors->Members()) & akTop);
    SetVCLAnchors(FCaption, akLeft | (top ? akTop : akBottom));
  }
  // A true DoubleBuffered parameter moves the caption to the left of the control.
  if (ALayout->ParamBoolean(QStringLiteral("DoubleBuffered"))) SetLabelPosition(lpLeft);
}

void TVCLArea::RefreshContent() {
  TView* view = View();
  // A window's content is its layout's; a panel showing one record follows it.
  if (view && view->DefinitionKind() == dkEntity && !IsForm()) {
    auto* entity = dynamic_cast<TEntity*>(view->DomainObject());
    const TBaseDefinition* definition = entity && !entity->IsNull() ? entity->Definition() : nullptr;
    // Children are rebuilt only on first use or when the record's definition changes. A null
    // record gives a null definition, which releases the children and builds nothing. The layout
    // name is the definition name followed by "EditForm".
    if (!FContentBuilt || definition != FContentDefinition) {
      ReleaseChildren();
      FContentBuilt = true;
      FContentDefinition = definition;
      if (definition && UIBuilder())
        UIBuilder()->ApplyLayout(this, view, definition->Name() + QStringLiteral("EditForm"));
    }
  }
  if (FCaption) FCaption->setVisible(FShowCaption && View() && View()->State() != vsHidden);
}

// --- TVCLFieldArea ---

TVCLFieldArea::TVCLFieldArea(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLArea(AParent, nullptr, AView && AView->FieldDef() ? AView->FieldDef()->Name() : QString(), AView),
      FFieldDef(AView ? AView->FieldDef() : nullptr) {
  // Creation parameters are split on '&' and read later through CreateParam.
  if (!AParams.isEmpty()) FCreateParams = AParams.split(QLatin1Char('&'));
}

void TVCLFieldArea::Create() {
  // Order matters: the control must exist before binding, SetParent reads the bound control, and
  // the caption is placed in the control's parent relative to its position.
  DoCreateControl();
  BindComponent(FControl.data());
  SetParent(Parent());
  CreateCaption(FFieldDef);
  DoAfterCreate();
  if (FControl && FFieldDef) FControl->setObjectName(FFieldDef->Name());
}

TVCLFieldArea::~TVCLFieldArea() = default;

void TVCLFieldArea::ApplyViewState(TViewState AState) {
  QWidget* control = Control();
  if (!control) return;
  const bool visible = AState != vsHidden && Style()->Visible() && ContentVisible();
  if (control->isHidden() == visible) control->setVisible(visible);
  // This version only disables the control; it never re-enables it.
  if ((AState <= vsDisabled || !Style()->Enabled()) && control->isEnabled()) control->setEnabled(false);
}

void TVCLFieldArea::BeforeFree() {
  // Editors free their own helpers here, while the control still exists.
  DoBeforeFreeControl();
}

QString TVCLFieldArea::CreateParam(const QString& AName, const QString& ADefault) const {
  return LayoutParamValue(FCreateParams, AName, ADefault);
}

bool TVCLFieldArea::Focused() const {
  QWidget* control = Control();
  // A focused descendant also counts, as in composite editors.
  return control && (control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
}

void TVCLFieldArea::SetFocused(bool AFocused) {
  QWidget* target = GetFocusTarget();
  // Passing false does nothing. Focus is set only on an enabled target that accepts focus.
  if (AFocused && target && target->isEnabled() && target->focusPolicy() != Qt::NoFocus) target->setFocus();
}

TEntity* TVCLFieldArea::ParentEntity() const {
  TView* view = View();
  auto* entity = view ? dynamic_cast<TEntity*>(view->ParentDomainObject()) : nullptr;
  // A null record counts as no record.
  return entity && !entity->IsNull() ? entity : nullptr;
}

bool TVCLFieldArea::IsNull() const {
  TEntity* entity = ParentEntity();
  TBaseField* field = entity && FFieldDef ? entity->FindField(FFieldDef->Name()) : nullptr;
  // True only for an existing field that is null; a missing record or field gives false.
  return field && field->IsNull();
}

void TVCLFieldArea::RefreshContent() {
  if (FCaption) FCaption->setVisible(FShowCaption && View() && View()->State() != vsHidden);
  TView* view = View();
  if (!view) return;
  auto* entity = dynamic_cast<TEntity*>(view->ParentDomainObject());
  // With no record the editor is de-initialised, with its change handler off; a null record leaves
  // the editor as it is.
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

namespace {

// Holds a view for the length of a change; hears when it goes anyway.
class TViewKeeper : public TDomainListener {
 public:
  void DomainChanged(const TDomainChangeMessage&) override {}
  void SenderFreeing(TObject*) override { Freed = true; }
  bool Freed = false;
};

}  // namespace

void TVCLFieldArea::OnChange() {
  TView* view = View();
  TInteractor* interactor = Interactor();
  if (!view || !interactor) return;
  TEntity* entity = ParentEntity();
  TScript* script = interactor->Configuration() ? interactor->Configuration()->Script() : nullptr;
  // A change the script refuses is undone by refilling the editor from the model.
  if (entity && script && FFieldDef && !script->CanChangeField(interactor, entity, FFieldDef->Name())) {
    RefreshContent();
    return;
  }
  // A listener of its own keeps the view alive meanwhile (this editor may be
  // its only one); this editor does not hear its own change come back.
  TViewKeeper keeper;
  view->AddListener(&keeper);
  SwitchChangeHandler(false);
  view->RemoveListener(this);
  // Runs on both the normal and the exception path. If the view was freed, the keeper is not
  // removed and the editor forgets the view. The editor listens again and turns its handler back
  // on only while it still shows the same view.
  const auto restore = [&] {
    // The view may have gone with the change; this editor, no longer its
    // listener then, forgets it too.
    if (keeper.Freed) {
      SenderFreeing(view);
      return;
    }
    if (View() == view) {
      view->AddListener(this);
      SwitchChangeHandler(true);
    }
    view->RemoveListener(&keeper);
  };
  try {
    FillModel();
  } catch (...) {
    restore();
    // The exception is rethrown after listeners are restored.
    throw;
  }
  restore();
}
