// The text editors: plain, masked, memo, history, selector, folder and file.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>

#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uView.h"

namespace {

// The maximum length of a text field, or 0 for none.
int MaxLength(const TSimpleFieldDef* AFieldDef) {
  // The definition's MaxValue doubles as the length limit; a missing definition or a null or
  // unassigned value gives 0, which callers test in an if and so treat as no limit.
  if (!AFieldDef || AFieldDef->MaxValue().IsNull() || AFieldDef->MaxValue().IsUnassigned()) return 0;
  // A zero or negative setting also means no limit: MaxValue 50 gives 50, while -5 gives 0.
  const int length = VarAsInteger(AFieldDef->MaxValue());
  return length > 0 ? length : 0;
}

// FillModel methods pass their text through here, so clearing a field stores null instead of an
// empty string.
Variant TextValue(const QString& AText) {
  // Empty text is the field's null.
  return AText.isEmpty() ? Variant::Null() : Variant(AText);
}

// Lets only what a phone number is typed with through.
class TPhoneKeyFilter : public QObject {
 public:
  explicit TPhoneKeyFilter(QObject* AParent) : QObject(AParent) {}
  // Returning true swallows the key press and false lets it reach the line edit; events other than
  // key presses always pass.
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() != QEvent::KeyPress) return false;
    const QString text = static_cast<QKeyEvent*>(AEvent)->text();
    // Keys without a printable character (arrows, shortcuts) are not typing.
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    // Digits, space, parentheses, plus and minus are allowed; any other printable character blocks
    // the whole key press, so typing "a" is dropped while "+" reaches the edit.
    for (const QChar c : text)
      if (!c.isDigit() && !QStringLiteral(" ()+-").contains(c)) return true;
    return false;
  }
};

// A combo box that can be read-only and asks for its list before it drops down.
class TEditorComboBox : public QComboBox {
 public:
  // Called before each drop-down so the list can be refilled on demand; TTextSelector uses it.
  std::function<void()> OnDropDown;
  // Set through SetComboReadOnly; it blocks the popup, keys and the wheel, which would otherwise
  // still change the current item of a plain QComboBox.
  bool ReadOnly = false;
  void showPopup() override {
    if (ReadOnly) return;
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override {
    if (!ReadOnly) QComboBox::keyPressEvent(AEvent);
  }
  void wheelEvent(QWheelEvent* AEvent) override {
    if (!ReadOnly) QComboBox::wheelEvent(AEvent);
  }
};

// Takes any combo box: only a TEditorComboBox gets the flag, but the line edit of any editable
// combo is made read-only either way.
void SetComboReadOnly(QComboBox* ACombo, bool AReadOnly) {
  if (auto* combo = dynamic_cast<TEditorComboBox*>(ACombo)) combo->ReadOnly = AReadOnly;
  if (ACombo->lineEdit()) ACombo->lineEdit()->setReadOnly(AReadOnly);
}

}  // namespace

// Runs a file or folder dialog; false when cancelled or when the parent went meanwhile.
static bool RunFileDialog(QWidget* AParent, QFileDialog::FileMode AMode, const QString& AFolder, const QString& AFilter,
                          QString& AChosen);

// --- TDETextFieldEditor ---

QLineEdit* TDETextFieldEditor::Edit() const {
  // The cast is unchecked, so this holds only once DoCreateControl has put a QLineEdit into
  // FControl.
  return static_cast<QLineEdit*>(Control());
}

void TDETextFieldEditor::DoCreateControl() {
  auto* edit = new QLineEdit();
  // A 0 from MaxLength skips the call and leaves QLineEdit's own limit.
  if (const int length = MaxLength(SimpleFieldDef())) edit->setMaxLength(length);
  // Phone filtering comes either from FPhone or from a definition style "phone", compared
  // case-insensitively.
  if (FPhone || (FFieldDef && FFieldDef->StyleName().compare(QLatin1String("phone"), Qt::CaseInsensitive) == 0))
    edit->installEventFilter(new TPhoneKeyFilter(edit));
  FControl = edit;
}

void TDETextFieldEditor::FillEditor() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  const Variant value = FieldValue();
  edit->setText(VarToStr(value));
  // The last argument makes the edit read-only unless the view has full access; the middle one
  // passes whether the value is null.
  ApplyEditState(edit, value.IsNull(), ViewState() != vsFullAccess);
}

void TDETextFieldEditor::FillModel() {
  if (QLineEdit* edit = Edit()) SetFieldValue(TextValue(edit->text()));
}

void TDETextFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Edit(), &QLineEdit::textChanged);
}

// --- TDEMaskFieldEditor ---

TDEMaskFieldEditor::TDEMaskFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView, const QString& AStyle)
    : TDEEditor(AParent, AParams, AView), FStyle(AStyle) {}

QLineEdit* TDEMaskFieldEditor::Edit() const {
  return static_cast<QLineEdit*>(Control());
}

// FStyle picks the check: "phone" and "INN" get input masks with "_" as the blank, "email" and
// "url" a regular expression validator, and any other style a plain edit.
void TDEMaskFieldEditor::DoCreateControl() {
  auto* edit = new QLineEdit();
  // Our masks: "9" a digit that must be there, "0" one that may.
  if (FStyle == QLatin1String("phone"))
    edit->setInputMask(QStringLiteral("+0 (000) 999-99-99;_"));
  else if (FStyle == QLatin1String("INN"))
    edit->setInputMask(QStringLiteral("999999999990;_"));
  else if (FStyle == QLatin1String("email"))
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\w\\-.]+@[\\w\\-]+(\\.[\\w\\-]+)+ ")), edit));
  else if (FStyle == QLatin1String("url"))
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("http\\:\\/\\/(\\w+(\\.\\w+)*@)?\\w+\\.\\w+(\\.\\w+)*(/(\\w+(/\\w+)*/?)?)?")),
        edit));
  // An invalid value may stay; an icon tells.
  QAction* error =
      edit->addAction(edit->style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::TrailingPosition);
  error->setObjectName(QStringLiteral("error"));
  // The warning icon starts hidden and is shown only by the textChanged handler below.
  error->setVisible(false);
  // The icon shows for non-empty text that fails the mask or validator; the text itself is kept,
  // so FillModel still stores it.
  QObject::connect(edit, &QLineEdit::textChanged, error,
                   [edit, error] { error->setVisible(!edit->text().isEmpty() && !edit->hasAcceptableInput()); });
  FControl = edit;
}

bool TDEMaskFieldEditor::IsNull() const {
  QLineEdit* edit = Edit();
  if (!edit) return true;
  // The literals of a mask are no input.
  if (!edit->inputMask().isEmpty()) {
    // Under a mask the text keeps separators such as "(" or "-" even when nothing was typed, so a
    // single letter or digit is what makes the value non-null.
    for (const QChar c : edit->text())
      if (c.isLetterOrNumber()) return false;
    return true;
  }
  return edit->text().isEmpty();
}

void TDEMaskFieldEditor::FillEditor() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  const Variant value = FieldValue();
  edit->setText(VarToStr(value));
  ApplyEditState(edit, value.IsNull(), ViewState() != vsFullAccess);
}

void TDEMaskFieldEditor::FillModel() {
  // IsNull replaces TextValue here so a mask's leftover separators become null instead of being
  // stored as text.
  if (QLineEdit* edit = Edit()) SetFieldValue(IsNull() ? Variant::Null() : Variant(edit->text()));
}

void TDEMaskFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Edit(), &QLineEdit::textChanged);
}

// --- TDEMemoFieldEditor ---

QPlainTextEdit* TDEMemoFieldEditor::Memo() const {
  // Unchecked cast; valid only after DoCreateControl.
  return static_cast<QPlainTextEdit*>(Control());
}

void TDEMemoFieldEditor::DoCreateControl() {
  auto* memo = new QPlainTextEdit();
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves focus instead of inserting a tab character, keeping the memo in the form's tab
  // order.
  memo->setTabChangesFocus(true);
  if (const int length = MaxLength(SimpleFieldDef())) {
    // A plain text edit has no maximum length: what goes past it is cut at once.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, length] {
      const QString text = memo->toPlainText();
      if (text.size() <= length) return;
      QTextCursor cursor = memo->textCursor();
      // The cursor stays where it was but is clamped to the new end: with a limit of 10, pasting
      // up to 14 characters with the cursor at 14 leaves it at 10.
      const int position = std::min(cursor.position(), length);
      // setPlainText raises textChanged again, but the text now fits, so that call returns at the
      // size check.
      memo->setPlainText(text.left(length));
      cursor = memo->textCursor();
      cursor.setPosition(position);
      memo->setTextCursor(cursor);
    });
  }
  FControl = memo;
}

void TDEMemoFieldEditor::FillEditor() {
  QPlainTextEdit* memo = Memo();
  if (!memo) return;
  const Variant value = FieldValue();
  memo->setPlainText(VarToStr(value));
  QTextCursor cursor = memo->textCursor();
  // characterCount counts the closing paragraph separator, so minus one is the end of the text;
  // the cursor goes there but no farther than 1000, and an empty memo (count 1) puts it at 0.
  cursor.setPosition(std::min(1000, static_cast<int>(memo->document()->characterCount()) - 1));
  memo->setTextCursor(cursor);
  ApplyEditState(memo, value.IsNull(), ViewState() != vsFullAccess);
}

void TDEMemoFieldEditor::FillModel() {
  if (QPlainTextEdit* memo = Memo()) SetFieldValue(TextValue(memo->toPlainText()));
}

void TDEMemoFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Memo(), &QPlainTextEdit::textChanged);
}

void TDELogFieldEditor::DoCreateControl() {
  // Keeps the memo setup, then adds a horizontal bar and turns wrapping off so long log lines
  // scroll sideways.
  TDEMemoFieldEditor::DoCreateControl();
  QPlainTextEdit* memo = Memo();
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
}

// --- TMRUFieldEditor ---

QComboBox* TMRUFieldEditor::Combo() const {
  return static_cast<QComboBox*>(Control());
}

void TMRUFieldEditor::DoCreateControl() {
  auto* combo = new TEditorComboBox();
  combo->setEditable(true);
  // NoInsert keeps text typed and confirmed with Enter out of the suggestion list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  // lineEdit exists here because the combo was just made editable.
  if (const int length = MaxLength(SimpleFieldDef())) combo->lineEdit()->setMaxLength(length);
  FControl = combo;
}

void TMRUFieldEditor::FillEditor() {
  QComboBox* combo = Combo();
  if (!combo) return;
  const Variant value = FieldValue();
  const bool editable = ViewState() == vsFullAccess;
  TInteractor* interactor = Interactor();
  // Suggestions are rebuilt only when the user can edit; otherwise the earlier items stay.
  if (editable && interactor && interactor->Domain() && FFieldDef) {
    QStringList values;
    QSet<QString> seen;
    // Collects the field's values across every collection of the same definition, in collection
    // order, dropping empties and repeats: "A", "", "B", "A" gives A, B.
    for (TCollection* collection : interactor->Domain()->CollectionsByDefinition(FFieldDef->Definition())) {
      for (int i = 0; i < collection->Count(); ++i) {
        TEntity* entity = collection->GetEntity(i);
        if (!entity || entity->IsNull() || !entity->FieldExists(FFieldDef->Name())) continue;
        const QString text = VarToStr(entity->GetFieldValue(FFieldDef->Name()));
        if (text.isEmpty() || seen.contains(text)) continue;
        seen.insert(text);
        values << text;
      }
    }
    combo->clear();
    combo->addItems(values);
  }
  // Set after the refill so the field's value wins over whatever clear and addItems left in the
  // edit.
  combo->setEditText(VarToStr(value));
  SetComboReadOnly(combo, !editable);
  ApplyEditState(combo, value.IsNull(), !editable);
}

void TMRUFieldEditor::FillModel() {
  if (QComboBox* combo = Combo()) SetFieldValue(TextValue(combo->currentText()));
}

void TMRUFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Combo(), &QComboBox::currentTextChanged);
}

// --- TTextSelector ---

QComboBox* TTextSelector::Combo() const {
  return static_cast<QComboBox*>(Control());
}

// The box starts non-editable; FillEditor decides editability from the view state.
void TTextSelector::DoCreateControl() {
  auto* combo = new TEditorComboBox();
  combo->setInsertPolicy(QComboBox::NoInsert);
  // The change handler is detached around the refill so clearing and refilling the list never
  // reaches the model as a user edit.
  combo->OnDropDown = [this] {
    SwitchChangeHandler(false);
    FillList();
    SwitchChangeHandler(true);
  };
  FControl = combo;
}

void TTextSelector::FillList() {
  QComboBox* combo = Combo();
  TSimpleFieldDef* fieldDef = SimpleFieldDef();
  TInteractor* interactor = Interactor();
  if (!combo || !fieldDef || !interactor || !interactor->Domain()) return;
  // Dictionary names the collection to list; DictionaryField names the field to show, and empty
  // means the entity's display name.
  TCollection* collection = interactor->Domain()->CollectionByName(fieldDef->Dictionary());
  if (!collection) return;
  QStringList values;
  const QString field = fieldDef->DictionaryField();
  for (int i = 0; i < collection->Count(); ++i) {
    TEntity* entity = collection->GetEntity(i);
    if (!entity || entity->IsNull()) continue;
    if (field.isEmpty())
      values << entity->DisplayName();
    else if (entity->FieldExists(field))
      values << VarToStr(entity->GetFieldValue(field));
  }
  // Refilling must not lose what the box shows.
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(values);
  const int index = combo->findText(text);
  // findText gives -1 for text not in the list, and index -1 clears the selection, so an editable
  // box gets its text typed back below.
  combo->setCurrentIndex(index);
  if (combo->isEditable()) combo->setEditText(text);
}

void TTextSelector::FillEditor() {
  QComboBox* combo = Combo();
  if (!combo) return;
  const Variant value = FieldValue();
  const TViewState state = ViewState();
  // Typing is allowed only with full access; in other states the box is at most a pick-list.
  combo->setEditable(state == vsFullAccess);
  if (combo->isEditable()) {
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (const int length = MaxLength(SimpleFieldDef())) combo->lineEdit()->setMaxLength(length);
  }
  FillList();
  const QString text = VarToStr(value);
  combo->setCurrentIndex(combo->findText(text));
  if (combo->isEditable()) combo->setEditText(text);
  // Below vsSelectOnly neither typing nor picking is allowed; this relies on the order of the
  // TViewState values.
  SetComboReadOnly(combo, state < vsSelectOnly);
  ApplyEditState(combo, value.IsNull(), state < vsSelectOnly);
}

void TTextSelector::FillModel() {
  if (QComboBox* combo = Combo()) SetFieldValue(TextValue(combo->currentText()));
}

void TTextSelector::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Combo(), &QComboBox::currentTextChanged);
}

// --- TSelectFolderFieldEditor ---

void TSelectFolderFieldEditor::DoCreateControl() {
  // The control is a borderless panel holding the text and the browse button; FText and FBtn are
  // kept separately for later access.
  auto* panel = new QFrame();
  panel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FText = new QLineEdit(panel);
  FBtn = new QToolButton(panel);
  FBtn->setFixedWidth(40);
  FAction = new QAction(panel);
  // The button gets an icon only when a 16-pixel image list exists.
  if (TVCLImageList* images = Images(16)) FAction->setIcon(images->Icon(ImageIndex()));
  FBtn->setDefaultAction(FAction);
  FBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The panel is the context object, so clicks stop reaching Browse once the panel is gone.
  QObject::connect(FAction, &QAction::triggered, panel, [this] { Browse(); });
  layout->addWidget(FText, 1);
  layout->addWidget(FBtn);
  FControl = panel;
}

QString TSelectFolderFieldEditor::StartFolder() const {
  const QString text = FText ? FText->text() : QString();
  // The dialog starts in the typed folder only when it exists; otherwise the folder is empty.
  return !text.isEmpty() && QFileInfo(text).isDir() ? text : QString();
}

void TSelectFolderFieldEditor::Accept(const QString& APath) {
  // An empty path is ignored, so a dialog result never clears the field; setting the text raises
  // textChanged just as typing does.
  if (FText && !APath.isEmpty()) FText->setText(APath);
}

void TSelectFolderFieldEditor::Browse() {
  QString chosen;
  // The control is the dialog's parent, so closing the editor's window takes the dialog with it.
  if (RunFileDialog(Control(), QFileDialog::Directory, StartFolder(), QString(), chosen)) Accept(chosen);
}

static bool RunFileDialog(QWidget* AParent, QFileDialog::FileMode AMode, const QString& AFolder, const QString& AFilter,
                          QString& AChosen) {
  // On the heap: the editor's window may close while the dialog runs, and
  // its control takes the dialog along.
  auto* dialog = new QFileDialog(AParent);
  // The QPointer turns null if the dialog was deleted along with its parent during exec.
  const QPointer<QFileDialog> guard(dialog);
  dialog->setFileMode(AMode);
  if (AMode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!AFilter.isEmpty()) dialog->setNameFilter(AFilter);
  dialog->setDirectory(AFolder);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  // Returns without touching the dialog once it is gone.
  if (!guard) return false;
  // The selection is copied out before the dialog is deleted.
  const QStringList files = dialog->selectedFiles();
  delete dialog;
  if (!accepted || files.isEmpty()) return false;
  // Only the first selection is used, with native separators: "C:/data" becomes "C:\data" on
  // Windows.
  AChosen = QDir::toNativeSeparators(files.first());
  return true;
}

void TSelectFolderFieldEditor::FillEditor() {
  if (!FText) return;
  const Variant value = FieldValue();
  // Editable when the view state reaches the editor's EditState; otherwise the browse button is
  // hidden as well.
  const bool editable = ViewState() >= EditState();
  FText->setText(VarToStr(value));
  ApplyEditState(FText, value.IsNull(), !editable);
  if (FBtn) FBtn->setVisible(editable);
  // The panel stays enabled in every state; read-only is carried by the text and the hidden
  // button.
  if (QWidget* panel = Control()) panel->setEnabled(true);
}

void TSelectFolderFieldEditor::FillModel() {
  if (FText) SetFieldValue(TextValue(FText->text()));
}

void TSelectFolderFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, FText.data(), &QLineEdit::textChanged);
}

void TSelectFolderFieldEditor::DoBeforeFreeControl() {
  // The action is parented to the panel and is deleted before the control is freed.
  delete FAction.data();
}

// --- TFilenameFieldEditor ---

QString TFilenameFieldEditor::StartFolder() const {
  const QString text = FText ? FText->text() : QString();
  if (text.isEmpty()) return QString();
  // Starts in the current file's folder: "C:\data\a.txt" gives "C:/data" when that folder exists,
  // else empty.
  const QString folder = QFileInfo(text).absolutePath();
  return QFileInfo(folder).isDir() ? folder : QString();
}

void TFilenameFieldEditor::Browse() {
  QString chosen;
  // ExistingFile lets only an existing file be picked; the "filter" parameter becomes the name
  // filter, and empty means none.
  if (RunFileDialog(Control(), QFileDialog::ExistingFile, StartFolder(), CreateParam(QStringLiteral("filter")), chosen))
    Accept(chosen);
}
