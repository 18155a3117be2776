// The number editors: integer, float and currency.

#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <climits>
#include <cmath>

#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"

namespace {

bool HasBound(const Variant& AValue) {
  return !AValue.IsNull() && !AValue.IsUnassigned();
}

// A spin box that may be empty: empty text stands for null and stays empty
// when the box loses focus.
class TNullableSpinBox : public QSpinBox {
 public:
  // setValue leaves the text alone when the value stays the same.
  void ShowValue(int AValue) {
    setValue(AValue);
    // Rewriting the text from value() also restores text the user had blanked: with value 5 and an
    // emptied box, setValue(5) alone would leave the box empty.
    lineEdit()->setText(textFromValue(value()));
  }

 protected:
  QValidator::State validate(QString& AText, int& APosition) const override {
    // Blank text is Acceptable so the user can clear the box to mean Null; any other text still
    // goes through QSpinBox's own range and format checks.
    if (AText.trimmed().isEmpty()) return QValidator::Acceptable;
    return QSpinBox::validate(AText, APosition);
  }
  void fixup(QString& AText) const override {
    if (!AText.trimmed().isEmpty()) QSpinBox::fixup(AText);
  }
  void focusOutEvent(QFocusEvent* AEvent) override {
    // For blank text the QWidget handler is called directly, skipping QSpinBox's own focus-out
    // handling, so the box keeps its empty (null) text when focus leaves.
    if (lineEdit()->text().trimmed().isEmpty())
      QWidget::focusOutEvent(AEvent);
    else
      QSpinBox::focusOutEvent(AEvent);
  }
};

}  // namespace

Variant FloatEditTextToValue(const QString& AText) {
  if (AText.isEmpty()) return Variant::Null();
  QString text = AText;
  const QChar separator = FormatSettings().DecimalSeparator;
  // Both ',' and '.' become the current decimal separator, so "1,5" and "1.5" read the same
  // whatever the locale.
  text.replace(QLatin1Char(','), separator).replace(QLatin1Char('.'), separator);
  double value = 0;
  // Text that does not parse, and infinity or NaN, give 0.0 rather than Null; only an empty text
  // gives Null, and blank text is not trimmed first.
  return TryStrToFloat(text, value) && std::isfinite(value) ? value : 0.0;
}

// --- TDEIntegerFieldEditor ---

QSpinBox* TDEIntegerFieldEditor::Spin() const {
  return static_cast<QSpinBox*>(Control());
}

void TDEIntegerFieldEditor::DoCreateControl() {
  auto* spin = new TNullableSpinBox();
  spin->setKeyboardTracking(true);
  // The full int range is set first, so a bound that the field definition leaves Null or
  // Unassigned keeps that side open; the defined MinValue and MaxValue then narrow it.
  spin->setRange(INT_MIN, INT_MAX);
  if (TSimpleFieldDef* fieldDef = SimpleFieldDef()) {
    if (HasBound(fieldDef->MinValue())) spin->setMinimum(VarAsInteger(fieldDef->MinValue()));
    if (HasBound(fieldDef->MaxValue())) spin->setMaximum(VarAsInteger(fieldDef->MaxValue()));
  }
  FControl = spin;
}

void TDEIntegerFieldEditor::FillEditor() {
  QSpinBox* spin = Spin();
  if (!spin) return;
  const Variant value = FieldValue();
  // A null field shows 0, and ApplyEditState below disables the box for null, so that 0 cannot be
  // edited.
  static_cast<TNullableSpinBox*>(spin)->ShowValue(value.IsNull() ? 0 : VarAsInteger(value));
  ApplyEditState(spin, value.IsNull(), ViewState() != vsFullAccess);
}

void TDEIntegerFieldEditor::FillModel() {
  QSpinBox* spin = Spin();
  if (!spin) return;
  // cleanText drops prefix and suffix; a blank result means the user cleared the box, which is
  // written back as Null.
  const QString text = spin->cleanText().trimmed();
  if (text.isEmpty()) return SetFieldValue(Variant::Null());
  int32_t value = 0;
  // A sign alone is no value yet.
  if (TryStrToInt(text, value)) SetFieldValue(value);
}

void TDEIntegerFieldEditor::SwitchChangeHandler(bool AAttach) {
  // With keyboard tracking on, textChanged fires on each keystroke, so the model follows every
  // typed character.
  Attach(AAttach, Spin(), &QSpinBox::textChanged);
}

void TDEIntegerFieldEditor::UpdateCaptionPlace(bool AForce) {
  TDEEditor::UpdateCaptionPlace(AForce);
  // Only on an unforced update of an enabled, writable box with a view: interpretText lets the
  // spin box settle the typed text before FillModel reads and writes it.
  if (!AForce && Spin() && View() && Spin()->isEnabled() && !Spin()->isReadOnly()) {
    Spin()->interpretText();
    FillModel();
  }
}

// --- TDEFloatFieldEditor ---

QLineEdit* TDEFloatFieldEditor::Edit() const {
  return static_cast<QLineEdit*>(Control());
}

void TDEFloatFieldEditor::DoCreateControl() {
  auto* edit = new QLineEdit();
  // The separator is regex-escaped because it may be '.', which unescaped would match any
  // character.
  const QString separator = QRegularExpression::escape(QString(FormatSettings().DecimalSeparator));
  // Partly typed numbers are let through: the box may lose focus while invalid.
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("\\d+[") + separator + QStringLiteral(".,]?\\d+")), edit));
  FControl = edit;
}

void TDEFloatFieldEditor::FillEditor() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  const Variant value = FieldValue();
  const double number = value.IsNull() ? 0.0 : VarAsFloat(value);
  // Rounded to four decimals before formatting: 0.12345678 × 10000 = 1234.5678, which rounds to
  // 1235, and 1235 / 10000 gives 0.1235.
  edit->setText(FloatToStr(std::round(number * 10000.0) / 10000.0));
  ApplyEditState(edit, value.IsNull(), ViewState() != vsFullAccess);
}

void TDEFloatFieldEditor::FillModel() {
  if (QLineEdit* edit = Edit()) SetFieldValue(FloatEditTextToValue(edit->text()));
}

void TDEFloatFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Edit(), &QLineEdit::textChanged);
}

// --- TDECurrencyFieldEditor ---

QLineEdit* TDECurrencyFieldEditor::Edit() const {
  return static_cast<QLineEdit*>(Control());
}

void TDECurrencyFieldEditor::DoCreateControl() {
  auto* edit = new QLineEdit();
  edit->setMaxLength(15);
  // The validator allows an optional minus, digits mixed with spaces or no-break spaces as
  // grouping, and at most four decimals after '.' or ','.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[\\d \\x{00A0}]*([.,]\\d{0,4})?")), edit));
  FControl = edit;
}

void TDECurrencyFieldEditor::FillEditor() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  const Variant value = FieldValue();
  // Grouped with two decimals; a null field shows a default-constructed Currency.
  edit->setText(FormatCurr(QStringLiteral(",0.00;-,0.00"), value.IsNull() ? Currency() : VarAsCurrency(value)));
  ApplyEditState(edit, value.IsNull(), ViewState() != vsFullAccess);
}

void TDECurrencyFieldEditor::FillModel() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  QString text = edit->text();
  const TFormatSettings& settings = FormatSettings();
  // Grouping is stripped first: the locale's thousand separator, space and no-break space
  // (U+00A0), so "1 234,50" becomes "1234,50".
  text.remove(settings.ThousandSeparator).remove(QLatin1Char(' ')).remove(QChar(0x00A0));
  // Text made only of grouping characters also counts as empty here and writes Null.
  if (text.isEmpty()) return SetFieldValue(Variant::Null());
  text.replace(QLatin1Char(','), settings.DecimalSeparator).replace(QLatin1Char('.'), settings.DecimalSeparator);
  double number = 0;
  // Text that does not parse, and non-finite results, become 0.
  if (!TryStrToFloat(text, number) || !std::isfinite(number)) number = 0;
  Currency amount;
  try {
    // Any std::exception from FromDouble is replaced by a default Currency, so nothing escapes the
    // change handler that calls this.
    amount = Currency::FromDouble(number);
  } catch (const std::exception&) {
    amount = Currency();
  }
  SetFieldValue(amount);
}

void TDECurrencyFieldEditor::SwitchChangeHandler(bool AAttach) {
  Attach(AAttach, Edit(), &QLineEdit::textChanged);
}
