/*
 * Registers the simple field editors with the presenter and implements most of them: each editor
 * builds its Qt control in DoCreateControl, copies the view's field value into it in FillEditor,
 * and writes the control back in FillModel. SwitchChangeHandler wires one signal of the control
 * through TDEEditor::Attach to ControlChanged, which runs OnChange and turns an exception into an
 * error message and a refresh. TDEEditor holds the shared rules: Unassigned reads as Null,
 * ApplyEditState derives enablement, frame, colour and focus from null and read-only, and
 * RefreshContent empties the control with its handler detached once the parent record is the null
 * entity. Colours travel as 0x00BBGGRR integers, unpacked into QColor by byte shifts.
 */
#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uFormat.h"

// --- registration ---

namespace {

template <class T>
TEditorFactory Factory() {
  // Each factory forwards the three arguments the presenter passes in to CreateFieldEditor for its
  // editor class.
  return [](TUIArea* AParent, const QString& AParams, TView* AView) {
    return CreateFieldEditor<T>(AParent, AParams, AView);
  };
}

TEditorFactory MaskFactory(const QString& AStyle) {
  // AStyle is captured by value, so each registered mask style keeps its own string after the
  // registration loop has moved on.
  return [AStyle](TUIArea* AParent, const QString& AParams, TView* AView) -> TVCLFieldArea* {
    auto* editor = new TDEMaskFieldEditor(AParent, AParams, AView, AStyle);
    editor->Create();
    return editor;
  };
}

// Every edit control the editors use, emptied and disabled.
void ClearControl(QWidget* AWidget) {
  if (!AWidget) return;
  if (auto* edit = qobject_cast<QLineEdit*>(AWidget)) edit->clear();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(AWidget)) memo->clear();
  if (auto* combo = qobject_cast<QComboBox*>(AWidget)) {
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->clearEditText();
  }
  if (auto* check = qobject_cast<QCheckBox*>(AWidget)) check->setChecked(false);
  if (auto* label = qobject_cast<QLabel*>(AWidget)) label->clear();
  // Recurses into direct children, so a container such as TDateLineEdit gets its inner line edit
  // cleared too.
  for (QWidget* child : AWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) ClearControl(child);
}

// Line edits, spin boxes and combo boxes have their own frame flag; any other QFrame, such as a
// label or plain-text memo, switches its frame shape instead; other widgets are left alone.
void SetFrame(QWidget* AControl, bool AFrame) {
  if (auto* edit = qobject_cast<QLineEdit*>(AControl))
    edit->setFrame(AFrame);
  else if (auto* spin = qobject_cast<QAbstractSpinBox*>(AControl))
    spin->setFrame(AFrame);
  else if (auto* combo = qobject_cast<QComboBox*>(AControl))
    combo->setFrame(AFrame);
  else if (auto* frame = qobject_cast<QFrame*>(AControl))
    frame->setFrameShape(AFrame ? QFrame::StyledPanel : QFrame::NoFrame);
}

// Only line edits, spin boxes and plain-text memos get a read-only mode here; any other control is
// left unchanged.
void SetReadOnly(QWidget* AControl, bool AReadOnly) {
  if (auto* edit = qobject_cast<QLineEdit*>(AControl))
    edit->setReadOnly(AReadOnly);
  else if (auto* spin = qobject_cast<QAbstractSpinBox*>(AControl))
    spin->setReadOnly(AReadOnly);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(AControl))
    memo->setReadOnly(AReadOnly);
}

}  // namespace

void RegisterSimpleEditors(TWinVCLPresenter* APresenter) {
  // An empty style registers the default editor of each UI kind; the named styles below pick
  // alternatives.
  const QString none;
  APresenter->RegisterUIClass(uiTextEdit, none, Factory<TDETextFieldEditor>());
  // The phone style needs its own lambda because the generic Factory cannot pass APhone as true.
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("phone"),
                              [](TUIArea* AParent, const QString& AParams, TView* AView) -> TVCLFieldArea* {
                                auto* editor = new TDETextFieldEditor(AParent, AParams, AView, true);
                                editor->Create();
                                return editor;
                              });
  // email, url and INN all use TDEMaskFieldEditor, told apart only by the style string handed to
  // it.
  for (const char* style : {"email", "url", "INN"})
    APresenter->RegisterUIClass(uiTextEdit, QLatin1String(style), MaskFactory(QLatin1String(style)));
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("memo"), Factory<TDEMemoFieldEditor>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("log"), Factory<TDELogFieldEditor>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("info"), Factory<TTextInfo>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("mru"), Factory<TMRUFieldEditor>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("dir"), Factory<TSelectFolderFieldEditor>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("file"), Factory<TFilenameFieldEditor>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("ImageByString"), Factory<TImageByString>());
  APresenter->RegisterUIClass(uiTextEdit, QStringLiteral("selector"), Factory<TTextSelector>());
  APresenter->RegisterUIClass(uiEntityEdit, QStringLiteral("enum"), Factory<TDEEnumFieldEditor>());
  APresenter->RegisterUIClass(uiIntegerEdit, none, Factory<TDEIntegerFieldEditor>());
  APresenter->RegisterUIClass(uiIntegerEdit, QStringLiteral("info"), Factory<TTextInfo>());
  APresenter->RegisterUIClass(uiIntegerEdit, QStringLiteral("spinner"), Factory<TSpinner>());
  APresenter->RegisterUIClass(uiEnumEdit, none, Factory<TDEEnumEditor>());
  APresenter->RegisterUIClass(uiFlagEdit, none, Factory<TDEIntegerFieldEditor>());
  APresenter->RegisterUIClass(uiFloatEdit, none, Factory<TDEFloatFieldEditor>());
  APresenter->RegisterUIClass(uiFloatEdit, QStringLiteral("currency_rate"), Factory<TDEFloatFieldEditor>());
  APresenter->RegisterUIClass(uiDateEdit, none, Factory<TDEDateFieldEditor>());
  APresenter->RegisterUIClass(uiDateEdit, QStringLiteral("time"), Factory<TDETimeFieldEditor>());
  APresenter->RegisterUIClass(uiDateEdit, QStringLiteral("datetime"), Factory<TDEDateTimeFieldEditor>());
  APresenter->RegisterUIClass(uiCurrencyEdit, none, Factory<TDECurrencyFieldEditor>());
  APresenter->RegisterUIClass(uiCurrencyEdit, QStringLiteral("info"), Factory<TTextInfo>());
  APresenter->RegisterUIClass(uiBoolEdit, none, Factory<TDEBoolFieldEditor>());
  APresenter->RegisterUIClass(uiBLOBEdit, none, Factory<TDEBLOBEditor>());
  APresenter->RegisterUIClass(uiColorEdit, none, Factory<TColorEditor>());
}

// --- TActivityIndicator ---

TActivityIndicator::TActivityIndicator(QWidget* AParent) : QWidget(AParent), FTimer(new QTimer(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  FTimer->setInterval(100);
  QObject::connect(FTimer, &QTimer::timeout, this, [this] {
    // Each 100 ms tick moves the step one of eight positions, wrapping from 7 to 0, and update
    // schedules a repaint.
    FStep = (FStep + 1) % 8;
    update();
  });
}

void TActivityIndicator::SetActive(bool AActive) {
  if (AActive)
    FTimer->start();
  else
    FTimer->stop();
  // The widget is visible only while the timer runs, so Active, which reads the timer, matches
  // visibility.
  setVisible(AActive);
}

bool TActivityIndicator::Active() const {
  return FTimer->isActive();
}

void TActivityIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF center(width() / 2.0, height() / 2.0);
  // A 3 px margin keeps the 2 px dots inside: a 20×20 widget gives radius 10 − 3 = 7.
  const double radius = std::min(width(), height()) / 2.0 - 3;
  for (int i = 0; i < 8; ++i) {
    // Eight dots, 45° (π/4) apart, around the centre.
    const double angle = i * M_PI / 4;
    QColor color = palette().color(QPalette::WindowText);
    // The dot at FStep gets alpha 1/8 and the one just before it ((i − FStep + 8) % 8 == 7) gets
    // 8/8, so the bright end advances as FStep grows.
    color.setAlphaF(((i - FStep + 8) % 8 + 1) / 8.0);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(center + QPointF(std::cos(angle) * radius, std::sin(angle) * radius), 2.0, 2.0);
  }
}

// --- TTextInfo ---

void TTextInfo::DoCreateControl() {
  auto* label = new QLabel();
  label->setAttribute(Qt::WA_TranslucentBackground);
  FControl = label;
}

void TTextInfo::FillEditor() {
  auto* label = static_cast<QLabel*>(Control());
  if (!label || !View()) return;
  const Variant value = View()->FieldValue();
  // Null and Unassigned both empty the label; only currency fields get a number format, and every
  // other value shows its VarToStr text.
  if (value.IsNull() || value.IsUnassigned())
    label->clear();
  else if (FFieldDef && FFieldDef->Kind() == fkCurrency)
    label->setText(FormatCurr(QStringLiteral("#,##0.00;;0"), VarAsCurrency(value)));
  else
    label->setText(VarToStr(value));
}

// --- TDEEditor ---

TSimpleFieldDef* TDEEditor::SimpleFieldDef() const {
  // Null when the field definition is no TSimpleFieldDef, so callers must check it, as the integer
  // editor does before reading bounds.
  return dynamic_cast<TSimpleFieldDef*>(FFieldDef);
}

Variant TDEEditor::FieldValue() const {
  const Variant value = View() ? View()->FieldValue() : Variant::Null();
  // Unassigned is folded into Null so editors test a single case.
  return value.IsUnassigned() ? Variant::Null() : value;
}

TViewState TDEEditor::ViewState() const {
  // Without a view the state reads vsHidden, which the editors treat as not fully accessible.
  return View() ? View()->State() : vsHidden;
}

void TDEEditor::SetFieldValue(const Variant& AValue) {
  if (View()) View()->SetFieldValue(Holder(), AValue);
}

void TDEEditor::ControlChanged() {
  QString failure;
  try {
    OnChange();
  } catch (const std::exception& AError) {
    // Nothing may leave a Qt slot: the person is told, the control shows
    // the model again.
    failure = QString::fromUtf8(AError.what());
  }
  // Without an error nothing more happens; otherwise the message goes through the presenter when
  // there is one, and the refresh runs either way.
  if (failure.isEmpty()) return;
  if (TWinVCLPresenter* presenter = WinPresenter()) presenter->ShowMessage(QString(), failure, msError);
  RefreshContent();
}

bool TDEEditor::BorderForDisabled() const {
  // Defaults to true when the user has not set ShowBordersForDisabled.
  return CoreUserSetting(Interactor(), QStringLiteral("ShowBordersForDisabled"), true);
}

void TDEEditor::ApplyEditState(QWidget* AControl, bool AIsNull, bool AReadOnly, bool AEnabled) {
  if (!AControl) return;
  // Null or read-only gives the disabled look: null and writable gives disabled, button-coloured,
  // no tab stop; non-null and read-only gives enabled but read-only with the same look; otherwise
  // enabled, framed, Base colour, StrongFocus.
  const bool disabledLook = AIsNull || AReadOnly;
  AControl->setEnabled(!AIsNull && AEnabled);
  SetReadOnly(AControl, AReadOnly);
  SetFrame(AControl, disabledLook ? BorderForDisabled() : true);
  QPalette palette = AControl->palette();
  // The editable background comes from the application palette for this widget, not its own
  // palette, so a disabled look set earlier is undone.
  palette.setColor(QPalette::Base, disabledLook ? palette.color(QPalette::Button)
                                                : QApplication::palette(AControl).color(QPalette::Base));
  AControl->setPalette(palette);
  AControl->setFocusPolicy(disabledLook ? Qt::NoFocus : Qt::StrongFocus);
}

void TDEEditor::RefreshContent() {
  TVCLFieldArea::RefreshContent();
  // The record went (deleted here or by another workstation): the view shows
  // the null entity, and the control must not keep the old value.
  TEntity* entity = View() ? dynamic_cast<TEntity*>(View()->ParentDomainObject()) : nullptr;
  if (entity && entity->IsNull()) {
    // The change handler is detached while clearing, so emptying the control does not fire
    // ControlChanged and write the emptied values into the model; it is attached again right
    // after.
    SwitchChangeHandler(false);
    DoDeinit();
    SwitchChangeHandler(true);
  }
}

void TDEEditor::DoDeinit() {
  QWidget* control = Control();
  ClearControl(control);
  if (control) control->setEnabled(false);
}

// --- TImageByString ---

void TImageByString::DoCreateControl() {
  auto* label = new QLabel();
  label->setAttribute(Qt::WA_TranslucentBackground);
  FControl = label;
}

void TImageByString::FillEditor() {
  auto* label = static_cast<QLabel*>(Control());
  if (!label || !View()) return;
  const QString key = VarToStr(View()->FieldValue());
  // Cleared first, so a value matching no parameter shows no image.
  label->clear();
  for (const QString& param : FCreateParams) {
    // Each creation parameter reads "key=index" and the first whose key equals the value's text
    // wins: "done=30" with the value "done" and CfgImagesIndent 20 shows image 10 of the 16 px
    // list.
    if (param.section(QLatin1Char('='), 0, 0) != key) continue;
    // A missing or non-numeric index counts as 0.
    const int index = StrToIntDef(param.section(QLatin1Char('='), 1), 0);
    TVCLImageList* images = Images(16);
    TInteractor* interactor = Interactor();
    if (images && interactor) label->setPixmap(images->Image(index - interactor->CfgImagesIndent()));
    break;
  }
}

// --- TSpinner ---

TActivityIndicator* TSpinner::Indicator() const {
  return static_cast<TActivityIndicator*>(Control());
}

void TSpinner::DoCreateControl() {
  FControl = new TActivityIndicator();
}

void TSpinner::FillEditor() {
  if (TActivityIndicator* indicator = Indicator(); indicator && View())
    indicator->SetActive(VarAsInteger(View()->FieldValue()) > 0);
}

bool TSpinner::ContentVisible() const {
  // Content counts as visible only while the indicator is running.
  return Indicator() && Indicator()->Active();
}

// --- TDEBoolFieldEditor ---

QCheckBox* TDEBoolFieldEditor::CheckBox() const {
  return static_cast<QCheckBox*>(Control());
}

void TDEBoolFieldEditor::DoCreateControl() {
  // The caption sits on the check box itself, which is why the class declares NeedCaption false.
  auto* check = new QCheckBox(FieldCaption(Interactor(), FFieldDef));
  check->setAttribute(Qt::WA_TranslucentBackground);
  FControl = check;
}

void TDEBoolFieldEditor::FillEditor() {
  QCheckBox* check = CheckBox();
  if (!check) return;
  const Variant value = FieldValue();
  // Null shows unchecked.
  check->setChecked(!value.IsNull() && VarAsBoolean(value));
  // Unlike ApplyEditState, only the view state decides here, so a null value can still be set by
  // checking the box.
  const bool enabled = ViewState() == vsFullAccess;
  check->setEnabled(enabled);
  check->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
}

void TDEBoolFieldEditor::FillModel() {
  // Each toggle writes a Boolean; the check box never writes Null back.
  if (QCheckBox* check = CheckBox()) SetFieldValue(check->isChecked());
}

void TDEBoolFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, CheckBox(), &QCheckBox::toggled);
}

// --- TDEEnumEditor ---

void TDEEnumEditor::DoCreateControl() {
  FControl = new QLabel();
}

void TDEEnumEditor::FillEditor() {
  if (auto* label = static_cast<QLabel*>(Control()); label && View()) label->setText(View()->StateCaption());
}

// --- TDEEnumFieldEditor ---

void TDEEnumFieldEditor::DoCreateControl() {
  auto* box = new QGroupBox();
  // The group is drawn flat when borders for disabled controls are turned off.
  box->setFlat(!BorderForDisabled());
  auto* layout = new QVBoxLayout(box);
  FGroup = new QButtonGroup(box);
  FGroup->setExclusive(true);
  FControl = box;
  auto* fieldDef = dynamic_cast<TObjectFieldDef*>(FFieldDef);
  TInteractor* interactor = Interactor();
  // Without an object field definition, an interactor or a session, the group stays empty.
  if (!fieldDef || !interactor || !interactor->Session()) return;
  TQueryObject query(fieldDef->ContentDefinitionsText(), QString(), QString());
  for (TEntity* entity : query.Select(interactor->Session())) {
    // Null, new or definition-less records get no button.
    if (!entity || entity->IsNull() || entity->IsNew() || !entity->Definition()) continue;
    auto* button = new QRadioButton(entity->DisplayName(), box);
    layout->addWidget(button);
    // The button ID is the item's index in FItems, pushed on the next line, so checkedId maps
    // straight back into FItems.
    FGroup->addButton(button, static_cast<int>(FItems.size()));
    // Only the collection name and ID are kept; ItemEntity looks the record up again each time.
    FItems.push_back({entity->Definition()->Name(), entity->ID()});
  }
}

TEntity* TDEEnumFieldEditor::ItemEntity(int AIndex) const {
  TInteractor* interactor = Interactor();
  // An index out of range, including −1 from checkedId when no button is checked, gives nullptr.
  if (AIndex < 0 || AIndex >= static_cast<int>(FItems.size()) || !interactor || !interactor->Domain()) return nullptr;
  const TItem& item = FItems[static_cast<size_t>(AIndex)];
  TCollection* collection = interactor->Domain()->CollectionByName(item.Collection);
  TEntity* entity = collection ? collection->EntityByID(item.ID) : nullptr;
  return entity && !entity->IsNull() ? entity : nullptr;
}

void TDEEnumFieldEditor::ClearItems() {
  if (!FGroup) return;
  // An exclusive group keeps one button checked.
  FGroup->setExclusive(false);
  for (QAbstractButton* button : FGroup->buttons()) button->setChecked(false);
  FGroup->setExclusive(true);
}

void TDEEnumFieldEditor::FillEditor() {
  QWidget* control = Control();
  if (!control || !FGroup || !View()) return;
  TEntity* entity = View()->FieldEntity();
  // The null entity counts as no value, so no button gets checked.
  if (entity && entity->IsNull()) entity = nullptr;
  ClearItems();
  if (entity) {
    for (int i = 0; i < static_cast<int>(FItems.size()); ++i) {
      // Items are matched to the field's record by pointer identity with the looked-up entity.
      if (ItemEntity(i) != entity) continue;
      if (QAbstractButton* button = FGroup->button(i)) button->setChecked(true);
      break;
    }
  }
  // Disabled when there is no value or the state is below full access.
  control->setEnabled(entity && ViewState() == vsFullAccess);
}

void TDEEnumFieldEditor::FillModel() {
  if (!FGroup || !View()) return;
  // Nothing is written when no button is checked or its record is gone, so this editor never sets
  // the field to Null.
  if (TEntity* entity = ItemEntity(FGroup->checkedId())) View()->SetFieldEntity(Holder(), entity);
}

void TDEEnumFieldEditor::SwitchChangeHandler(bool AAttach) {
  // idClicked comes from clicks only, not from the setChecked calls in FillEditor, so filling
  // writes nothing back.
  Attach(AAttach, FGroup.data(), &QButtonGroup::idClicked);
}

void TDEEnumFieldEditor::DoDeinit() {
  // Needed because ClearControl unchecks only QCheckBox, which the radio buttons are not.
  ClearItems();
  if (QWidget* control = Control()) control->setEnabled(false);
}

// --- TDEBLOBEditor ---

QPlainTextEdit* TDEBLOBEditor::Memo() const {
  return static_cast<QPlainTextEdit*>(Control());
}

void TDEBLOBEditor::DoCreateControl() {
  FControl = new QPlainTextEdit();
}

void TDEBLOBEditor::FillEditor() {
  QPlainTextEdit* memo = Memo();
  if (!memo || !View()) return;
  TStream* stream = View()->FieldStream();
  // The stream's data is decoded as UTF-8; no stream gives an empty memo.
  memo->setPlainText(stream ? QString::fromUtf8(stream->Data()) : QString());
  memo->setEnabled(ViewState() == vsFullAccess);
}

// --- TColorEditor ---

namespace {

// Paints the colour, or the button face and a text for none.
class TColorBox : public QWidget {
 public:
  explicit TColorBox(TColorEditor* AEditor) : FEditor(AEditor) {}
  TColorEditor* FEditor;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int32_t color = FEditor->ShownColor();
    if (color == cNoColor) {
      painter.fillRect(rect(), palette().color(QPalette::Button));
      painter.setPen(palette().color(QPalette::ButtonText));
      // The baseline at 5 px plus the ascent puts the text's top 5 px below the corner.
      painter.drawText(QPoint(5, 5 + painter.fontMetrics().ascent()), FEditor->ShownText());
    } else {
      // The colour is 0x00BBGGRR: 0x0000FF80 gives red 0x80, green 0xFF, blue 0.
      painter.fillRect(rect(), QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    }
  }
};

}  // namespace

void TColorEditor::DoCreateControl() {
  auto* panel = new QFrame();
  panel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FPaintBox = new TColorBox(this);
  // The parent is set afterwards because the constructor takes only the editor.
  FPaintBox->setParent(panel);
  FSelectBtn = new QPushButton(QStringLiteral("..."), panel);
  FClearBtn = new QPushButton(QStringLiteral("x"), panel);
  FSelectBtn->setFixedWidth(30);
  FClearBtn->setFixedWidth(30);
  layout->addWidget(FPaintBox, 1);
  layout->addWidget(FSelectBtn);
  layout->addWidget(FClearBtn);
  // Both lambdas use the panel as context, so they are disconnected when the panel is destroyed.
  QObject::connect(FSelectBtn, &QPushButton::clicked, panel, [this] { SelectColor(); });
  QObject::connect(FClearBtn, &QPushButton::clicked, panel, [this] { ClearColor(); });
  FBasePanel = panel;
  FControl = panel;
}

void TColorEditor::FillEditor() {
  if (!View()) return;
  const bool editable = View()->State() == vsFullAccess;
  if (FSelectBtn) FSelectBtn->setEnabled(editable);
  if (FClearBtn) FClearBtn->setEnabled(editable);
  FColor = VarAsColor(View()->FieldValue());
  // The not-assigned text is built only for cNoColor, and the box paints it in place of a colour;
  // the literal is the fallback when no interactor translates it.
  FText = FColor == cNoColor
              ? (Interactor() ? Interactor()->Translate(QStringLiteral("txtNotAssigned"), QStringLiteral("Не задан"))
                              : QStringLiteral("Не задан"))
              : QString();
  // The repaint reads FColor and FText back through ShownColor and ShownText.
  if (FPaintBox) FPaintBox->update();
}

void TColorEditor::WriteColor(int32_t AColor) {
  if (!View()) return;
  TView* view = View();
  view->SetFieldValue(Holder(), AColor);
  // The change comes back through the view and refreshes the box.
}

void TColorEditor::SelectColor() {
  // Parented on the control so it goes with the control, and kept in FColorDialog so
  // DoBeforeFreeControl can delete a dialog still open.
  auto* dialog = new QColorDialog(Control());
  FColorDialog = dialog;
  if (FColor != cNoColor) dialog->setCurrentColor(QColor(FColor & 0xFF, (FColor >> 8) & 0xFF, (FColor >> 16) & 0xFF));
  const QPointer<QColorDialog> guard(dialog);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (!guard) return;  // the editor went with its window meanwhile
  // The selection is read before the dialog is deleted here rather than left to its parent.
  const QColor color = dialog->selectedColor();
  delete dialog;
  // Packed back to 0x00BBGGRR: red 0x80, green 0xFF, blue 0 gives 0x0000FF80.
  if (accepted && color.isValid()) WriteColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void TColorEditor::ClearColor() {
  // Clearing writes cNoColor, which FillEditor turns into the not-assigned text.
  WriteColor(cNoColor);
}

void TColorEditor::DoBeforeFreeControl() {
  // Each QPointer reads null once its widget is gone, and deleting null does nothing.
  delete FColorDialog.data();
  delete FSelectBtn.data();
  delete FClearBtn.data();
  delete FPaintBox.data();
}
