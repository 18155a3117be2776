// The date and time editors. Their controls are line edits, not Qt's date
// edits: a date may be empty, and a typed text that is no date must reach
// the write-back to become null or 0.

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uFormat.h"

namespace {

// The integer of a part; 0 (and false) for anything else.
bool PartToInt(const QString& APart, int& AValue) {
  int32_t value = 0;
  const bool ok = TryStrToInt(APart.trimmed(), value);
  AValue = ok ? value : 0;
  return ok;
}

constexpr const char* cDateFormat = "dd.mm.yyyy";
constexpr const char* cDateTimeFormat = "dd.mm.yyyy hh:nn:ss";

}  // namespace

// Text that is not three whole-number parts split by dots, or that has a year below 1900, becomes
// the zero date, which TextOf shows as empty. Parts that parse but form no calendar date become
// null instead. For example, "5.3.2024" gives 5 March 2024, "1.1.99" gives 0 because 99 < 1900,
// and "31.02.2020" gives null.
Variant DateEditTextToValue(const QString& AText) {
  const QStringList parts = AText.split(QLatin1Char('.'));
  int day = 0, month = 0, year = 0;
  if (parts.size() != 3 || !PartToInt(parts[0], day) || !PartToInt(parts[1], month) || !PartToInt(parts[2], year) ||
      year < 1900)
    return TDateTime(0);
  TDateTime value;
  return TryEncodeDate(year, month, day, value) ? Variant(value) : Variant::Null();
}

// Up to four colon-separated parts go to TryEncodeTime in order, and any part that is missing or
// not a number counts as 0, so "9" gives 9:00:00 and "9:x:30" gives 9:00:30. Parts after the
// fourth are ignored. A value out of range, such as "25:00", gives null, and TimeOf keeps only the
// time of day.
Variant TimeEditTextToValue(const QString& AText) {
  const QStringList parts = AText.split(QLatin1Char(':'));
  int values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && i < parts.size(); ++i) PartToInt(parts[i], values[i]);
  TDateTime value;
  if (!TryEncodeTime(values[0], values[1], values[2], values[3], value)) return Variant::Null();
  return TimeOf(value);
}

// Unlike the date parser, this one never returns null: any text TryStrToDateTime rejects becomes
// the zero date.
Variant DateTimeEditTextToValue(const QString& AText) {
  TDateTime value;
  return TryStrToDateTime(AText.trimmed(), value) ? value : TDateTime(0);
}

// --- TDateLineEdit ---

TDateLineEdit::TDateLineEdit(bool AWithTime, QWidget* AParent)
    : QWidget(AParent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)), FWithTime(AWithTime) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FEdit, 1);
  layout->addWidget(FButton);
  FButton->setArrowType(Qt::DownArrow);
  // The button never takes focus and the widget passes its focus to the edit, so tabbing lands in
  // the text.
  FButton->setFocusPolicy(Qt::NoFocus);
  setFocusProxy(FEdit);
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { DropDown(); });
}

QString TDateLineEdit::TextOf(TDateTime AValue) const {
  return FormatDateTime(QLatin1String(FWithTime ? cDateTimeFormat : cDateFormat), AValue);
}

// Each drop-down builds a new popup, and WA_DeleteOnClose frees it when it closes, whether by
// choosing a date, clearing or clicking outside.
void TDateLineEdit::DropDown() {
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(popup);
  auto* calendar = new QCalendarWidget(popup);
  TDateTime current;
  const Variant shown = DateTimeEditTextToValue(FEdit->text());
  current = VarAsDateTime(shown);
  // The zero date from unreadable text, or any value below 2, leaves the calendar on its own
  // default selection, using the same threshold as TextOf.
  if (current >= 2) calendar->setSelectedDate(DateTimeToQDateTime(current).date());
  auto* buttons = new QHBoxLayout();
  auto* today = new QPushButton(QStringLiteral("Сегодня"), popup);
  auto* clear = new QPushButton(QStringLiteral("Очистить"), popup);
  buttons->addWidget(today);
  buttons->addWidget(clear);
  layout->addWidget(calendar);
  layout->addLayout(buttons);
  // Every button closes the same popup. With time, unreadable text supplies time 0, so the new
  // date gets midnight.
  const auto choose = [this, popup](TDateTime AValue) {
    // The time of day typed before stays with a new date.
    if (FWithTime) AValue = TDateTime(DateOf(AValue) + TimeOf(VarAsDateTime(DateTimeEditTextToValue(FEdit->text()))));
    FEdit->setText(TextOf(AValue));
    popup->close();
  };
  // The popup is the context of each connection, so they end when it is deleted. The calendar's
  // date is turned into a value with no time part.
  QObject::connect(calendar, &QCalendarWidget::clicked, popup,
                   [choose](const QDate& ADate) { choose(DateOf(QDateTimeToDateTime(ADate.startOfDay()))); });
  QObject::connect(today, &QPushButton::clicked, popup, [choose] { choose(Date()); });
  QObject::connect(clear, &QPushButton::clicked, popup, [this, popup] {
    FEdit->clear();
    popup->close();
  });
  // The popup opens directly below the widget's bottom-left corner, in global coordinates.
  popup->move(mapToGlobal(QPoint(0, height())));
  popup->show();
}

// --- TDEDateFieldEditor ---

TDateLineEdit* TDEDateFieldEditor::DateEdit() const {
  // This relies on Control() being the TDateLineEdit made by DoCreateControl.
  return static_cast<TDateLineEdit*>(Control());
}

QLineEdit* TDEDateFieldEditor::Edit() const {
  // Null before the control exists.
  return DateEdit() ? DateEdit()->Edit() : nullptr;
}

void TDEDateFieldEditor::DoCreateControl() {
  FControl = new TDateLineEdit(WithTime());
}

QString TDEDateFieldEditor::TextOf(const Variant& AValue) const {
  // Before 1 January 1900 is no date worth showing.
  const TDateTime value = VarAsDateTime(AValue);
  // Null values and values below 2 both show as empty text.
  return AValue.IsNull() || value < 2 ? QString() : FormatDateTime(QLatin1String(cDateFormat), value);
}

QString TDEDateTimeFieldEditor::TextOf(const Variant& AValue) const {
  const TDateTime value = VarAsDateTime(AValue);
  // This uses the same empty-text rule as the date editor, but with the date-and-time pattern.
  return AValue.IsNull() || value < 2 ? QString() : FormatDateTime(QLatin1String(cDateTimeFormat), value);
}

void TDEDateFieldEditor::FillEditor() {
  TDateLineEdit* control = DateEdit();
  if (!control) return;
  const Variant value = FieldValue();
  const TViewState state = ViewState();
  // Any state other than full access is read-only, and states above vsDisabled count as enabled.
  const bool readOnly = state != vsFullAccess;
  control->Edit()->setText(TextOf(value));
  ApplyEditState(control->Edit(), value.IsNull(), readOnly, state > vsDisabled);
  // A null value disables the whole control, and the drop-down button shows only when the control
  // is enabled and editable.
  const bool enabled = !value.IsNull() && state > vsDisabled;
  control->setEnabled(enabled);
  control->DropDownButton()->setVisible(enabled && !readOnly);
}

void TDEDateFieldEditor::FillModel() {
  // The edit's text goes through ValueOf into the field.
  if (QLineEdit* edit = Edit()) SetFieldValue(ValueOf(edit->text()));
}

void TDEDateFieldEditor::SwitchChangeHandler(bool AAttach) {
  // This hooks or unhooks the change handler on the edit's textChanged.
  Attach(AAttach, Edit(), &QLineEdit::textChanged);
}

// --- TDETimeFieldEditor ---

QLineEdit* TDETimeFieldEditor::Edit() const {
  return static_cast<QLineEdit*>(Control());
}

void TDETimeFieldEditor::DoCreateControl() {
  // Unlike the date editor, this control stays enabled for a null value; only ApplyEditState marks
  // it.
  FControl = new QLineEdit();
}

void TDETimeFieldEditor::FillEditor() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  const Variant value = FieldValue();
  const TViewState state = ViewState();
  edit->setText(value.IsNull() ? QString() : FormatDateTime(QStringLiteral("hh:nn:ss"), VarAsDateTime(value)));
  ApplyEditState(edit, value.IsNull(), state != vsFullAccess, state > vsDisabled);
}

void TDETimeFieldEditor::FillModel() {
  // Impossible times such as "25:00" store null.
  if (QLineEdit* edit = Edit()) SetFieldValue(TimeEditTextToValue(edit->text()));
}

void TDETimeFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Edit(), &QLineEdit::textChanged);
}
