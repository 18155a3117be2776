/*
 * Implements every scalar field once, as the template TTypedField, and puts the differences
 * between field kinds in TKindRules specialisations: initial value, conversion from Variant and
 * JSON, JSON output, comparison and name. Most kinds inherit from TNumberRules and override only
 * what differs. TSimpleField holds what all kinds share: null handling against the definition's
 * null value, loading, and writing to storage with a length check on text. Conditions use the
 * kind's comparison for numbers, and collation, prefix and substring tests for text.
 */
#include "src/Platform/Domain/Fields/uSimpleField.h"

#include <QLocale>
#include <cmath>
#include <optional>
#include <typeinfo>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/uCollation.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"

static constexpr const char* cModulePath = "src/Platform/Domain/Fields/uSimpleField";

namespace {

// A JSON string that is not a number (numbers are strings in the model).
// The exact type is tried first: every received value passes here twice
// (checked, then set), and a failing cast costs more than the comparison.
const TJSONString* JSONText(const TJSONValue* AValue) {
  // A non-string or null value gives nullptr, so callers either assert on it or try a number next.
  if (AValue && typeid(*AValue) == typeid(TJSONString)) return static_cast<const TJSONString*>(AValue);
  if (dynamic_cast<const TJSONNumber*>(AValue)) return nullptr;
  return dynamic_cast<const TJSONString*>(AValue);
}

// Takes the exact type cheaply and falls back to dynamic_cast for subclasses; anything else fails
// the assertion.
const TJSONNumber* JSONNumber(const TJSONValue* AValue) {
  const auto* number = AValue && typeid(*AValue) == typeid(TJSONNumber) ? static_cast<const TJSONNumber*>(AValue)
                                                                        : dynamic_cast<const TJSONNumber*>(AValue);
  TV_ASSERT(number, QStringLiteral("Assertion failure"));
  return number;
}

// Uses only operator<, so it also serves types without operator>. It always yields -1, 0 or 1.
template <class T>
int Sign(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Values within max(min(|a|, |b|) * 1e-12, 1e-12) are equal.
bool SameFloat(double A, double B) {
  // For example, 1e6 and 1e6 + 1e-7 are equal, because the tolerance is 1e-6. 0 and 5e-13 are
  // equal too, because the tolerance never drops below 1e-12.
  const double epsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
  return std::fabs(A - B) <= epsilon;
}

int CompareFloat(double A, double B) {
  return SameFloat(A, B) ? 0 : (A < B ? -1 : 1);
}

// Equality, and for ordered kinds greater and less; none for a condition the
// kind does not know.
std::optional<bool> OrderedCondition(int ACompare, TConditionKind ACondition, bool AOrdered) {
  // Boolean is the only unordered kind, so greater-than and less-than on it give nothing, and the
  // caller raises UnsupportedCondition.
  if (ACondition == ckEqualTo) return ACompare == 0;
  if (AOrdered && ACondition == ckGreaterThan) return ACompare > 0;
  if (AOrdered && ACondition == ckLessThan) return ACompare < 0;
  return std::nullopt;
}

// The modifier is applied to both sides before any test. "Matches" is a prefix test. "Part of"
// asks whether the left text occurs in the right one and is false for an empty right. Equality and
// order use a case-sensitive locale collation.
std::optional<bool> TextCondition(const QString& AValue, const QString& ARight, TConditionKind ACondition,
                                  TConditionModifier AModifier) {
  const QString left = ApplyConditionModifier(AValue, AModifier);
  const QString right = ApplyConditionModifier(ARight, AModifier);
  switch (ACondition) {
    case ckEqualTo:
      return LocaleCollator(Qt::CaseSensitive).compare(left, right) == 0;
    case ckMatchesTo:
      return left.startsWith(right);
    case ckGreaterThan:
      return LocaleCollator(Qt::CaseSensitive).compare(left, right) > 0;
    case ckLessThan:
      return LocaleCollator(Qt::CaseSensitive).compare(left, right) < 0;
    case ckPartOf:
      return !right.isEmpty() && right.contains(left);
    case ckContains:
      return left.contains(right);
    default:
      return std::nullopt;
  }
}

// The rules of one kind. What most kinds share comes from TNumberRules; a
// kind states only where it differs.
template <TFieldKind AKind>
struct TKindRules;

// Numeric defaults: a value-initialised start (0, false), a JSON number for output, and an exact
// three-way Sign comparison.
template <class TValue>
struct TNumberRules {
  static constexpr bool cOrdered = true;
  static TValue Initial() { return TValue(); }
  static std::unique_ptr<TJSONValue> ToJSON(TValue AValue) { return std::make_unique<TJSONNumber>(AValue); }
  static int Compare(TValue A, TValue B) { return Sign(A, B); }
};

// Compare uses a plain case-sensitive code-unit comparison, not the collation that the conditions
// use.
template <>
struct TKindRules<fkString> {
  static constexpr const char* cWord = "String";
  static QString Initial() { return QString(); }
  static QString FromVariant(const Variant& AValue) { return VarAsString(AValue); }
  static std::unique_ptr<TJSONValue> ToJSON(const QString& AValue) { return std::make_unique<TJSONString>(AValue); }
  static QString FromJSON(const TJSONValue* AValue) {
    const TJSONString* text = JSONText(AValue);
    TV_ASSERT(text, QStringLiteral("Assertion failure"));
    return text->Value();
  }
  static int Compare(const QString& A, const QString& B) { return Sign(A.compare(B, Qt::CaseSensitive), 0); }
};

// The JSONNumber call only asserts that the value is a number; its result is not used.
template <>
struct TKindRules<fkInteger> : TNumberRules<int32_t> {
  static constexpr const char* cWord = "Integer";
  static int32_t FromVariant(const Variant& AValue) { return VarAsInteger(AValue); }
  // Received numbers are checked, never wrapped: 2^31 must not become negative.
  static int32_t FromJSON(const TJSONValue* AValue) {
    JSONNumber(AValue);
    return static_cast<int32_t>(JSONIntegerIn(AValue));
  }
};

// Accepts INT32_MIN..UINT32_MAX and keeps the 32-bit pattern: 4294967295 and -1 both become -1.
// Fields start as cNoColor rather than 0.
template <>
struct TKindRules<fkColor> : TKindRules<fkInteger> {
  static constexpr const char* cWord = "Color";
  static int32_t Initial() { return cNoColor; }
  static int32_t FromVariant(const Variant& AValue) { return VarAsColor(AValue); }
  // Written signed here, unsigned by some: either 32-bit form is a colour.
  static int32_t FromJSON(const TJSONValue* AValue) {
    JSONNumber(AValue);
    return static_cast<int32_t>(static_cast<uint32_t>(JSONIntegerIn(AValue, INT32_MIN, UINT32_MAX)));
  }
};

// Comparison is tolerant through CompareFloat, so equality conditions and IsSameValue treat near
// values as equal.
template <>
struct TKindRules<fkFloat> : TNumberRules<double> {
  static constexpr const char* cWord = "Float";
  static double FromVariant(const Variant& AValue) { return VarAsFloat(AValue); }
  static double FromJSON(const TJSONValue* AValue) { return JSONNumber(AValue)->AsDouble(); }
  static int Compare(double A, double B) { return CompareFloat(A, B); }
};

// Comparison goes through CompareFloat with the same tolerance as Float.
template <>
struct TKindRules<fkDateTime> : TNumberRules<TDateTime> {
  static constexpr const char* cWord = "Datetime";
  static TDateTime FromVariant(const Variant& AValue) { return VarAsDateTime(AValue); }
  // Dates before 30.12.1899 are negative and travel as they are.
  static std::unique_ptr<TJSONValue> ToJSON(TDateTime AValue) { return std::make_unique<TJSONNumber>(AValue.Value); }
  static TDateTime FromJSON(const TJSONValue* AValue) { return TDateTime(JSONNumber(AValue)->AsDouble()); }
  static int Compare(TDateTime A, TDateTime B) { return CompareFloat(A, B); }
};

// Written as 1 or 0. A text goes through StrToIntDef with default 0, so "2" is true and "abc" is
// false.
template <>
struct TKindRules<fkBoolean> : TNumberRules<bool> {
  static constexpr const char* cWord = "Boolean";
  static constexpr bool cOrdered = false;
  static bool FromVariant(const Variant& AValue) { return VarAsBoolean(AValue); }
  static std::unique_ptr<TJSONValue> ToJSON(bool AValue) { return std::make_unique<TJSONNumber>(AValue ? 1 : 0); }
  // A number, or a numeric text.
  static bool FromJSON(const TJSONValue* AValue) {
    if (const TJSONString* text = JSONText(AValue)) return StrToIntDef(text->Value(), 0) != 0;
    return JSONNumber(AValue)->AsDouble() != 0;
  }
};

// Keeps the exact Sign comparison from TNumberRules, with no tolerance.
template <>
struct TKindRules<fkCurrency> : TNumberRules<Currency> {
  static constexpr const char* cWord = "Currency";
  static Currency FromVariant(const Variant& AValue) { return VarAsCurrency(AValue); }
  static Currency FromJSON(const TJSONValue* AValue) { return JSONNumber(AValue)->AsCurrency(); }
};

}  // namespace

// --- TSimpleField ---

TSimpleField::TSimpleField(TEntity* AInstance, TFieldDef* AFieldDef) : TBaseField(AInstance, AFieldDef) {}

// A dynamic_cast, so a definition of another type gives nullptr, and IsNull then reports false.
TSimpleFieldDef* TSimpleField::SimpleFieldDef() const {
  return dynamic_cast<TSimpleFieldDef*>(FieldDef());
}

// Null only when the definition allows null and the stored value equals its null value.
bool TSimpleField::IsNull() const {
  const TSimpleFieldDef* fieldDef = SimpleFieldDef();
  return fieldDef && fieldDef->CanBeNull() && StoredValue() == fieldDef->NullValue();
}

Variant TSimpleField::NullableValue() const {
  return IsNull() ? Variant::Null() : GetValue();
}

void TSimpleField::DoLoad(TStorage* AStorage) {
  const Variant value = AStorage->ReadValue(StorageName(), FieldKind());
  // Null is written for a null field; it must come back as the null value,
  // which need not be the kind's zero.
  if (value.IsNull()) {
    const TSimpleFieldDef* fieldDef = SimpleFieldDef();
    if (fieldDef && fieldDef->CanBeNull()) return DoSetValue(fieldDef->NullValue());
  }
  DoSetValue(value);
}

// ReadIntegerValue returns true when a number was read; otherwise the general path handles Null.
void TIntegerField::DoLoad(TStorage* AStorage) {
  // A stored number is taken as read; Null goes the general way, to the
  // field's null value.
  int32_t value = 0;
  if (AStorage->ReadIntegerValue(StorageName(), value, FieldKind()))
    FValue = value;
  else
    TSimpleField::DoLoad(AStorage);
}

// A StoredTextSize of 0 or less means no limit. In the message, %1 is the caption, %2 the
// definition's full name, %3 the limit and %4 the actual length. The exception is thrown before
// WriteValue, so nothing is written.
void TSimpleField::DoTransfer(TStorage* AStorage) {
  // The stored value, never a translation of it.
  const Variant value = IsNull() ? Variant::Null() : StoredValue();
  // Every engine refuses a text longer than its column alike, and before
  // anything is written, naming the field.
  if (FieldKind() == fkString && !value.IsNull()) {
    const int size = StoredTextSize(FieldDef());
    const qsizetype length = VarToStr(value).size();
    if (size > 0 && length > size) {
      const QString format = Domain() ? Domain()->Translate(QStringLiteral("fmtTextTooLong"),
                                                            QStringLiteral("Текст поля \"%1\" (%2) длиннее %3 "
                                                                           "символов: %4"))
                                      : QStringLiteral("Текст поля \"%1\" (%2) длиннее %3 символов: %4");
      throw Exception(format.arg(GetCaption(), FieldDef()->FullName()).arg(size).arg(length));
    }
  }
  AStorage->WriteValue(StorageName(), FieldKind(), value, false);
}

// A simple field has no subfields: only an empty name is accepted, and it gives the field's own
// value.
Variant TSimpleField::DoExtractFieldValue(const QString& AFieldName) const {
  TV_ASSERT(AFieldName.isEmpty(), KindWord() + QStringLiteral(" field can't get value [") + FieldName() +
                                      QStringLiteral("] by parameter [") + AFieldName + QLatin1Char(']'));
  return GetValue();
}

// --- TTypedField ---

template <class TValue, TFieldKind AKind>
TTypedField<TValue, AKind>::TTypedField(TEntity* AInstance, TFieldDef* AFieldDef)
    : TSimpleField(AInstance, AFieldDef), FValue(TKindRules<AKind>::Initial()) {}

// The conversion is the kind's FromVariant; checks belong to DoCheckValue.
template <class TValue, TFieldKind AKind>
void TTypedField<TValue, AKind>::DoSetValue(const Variant& AValue) {
  FValue = TKindRules<AKind>::FromVariant(AValue);
}

// Only Float and DateTime are checked; every other kind accepts any value here. The message names
// NaN, -INF or INF.
template <class TValue, TFieldKind AKind>
void TTypedField<TValue, AKind>::DoCheckValue(const Variant& AValue) const {
  // No storage, JSON or other workstation can hold such a number: one taken
  // here would stop the next start or every later change set.
  if constexpr (AKind == fkFloat || AKind == fkDateTime) {
    const double value = static_cast<double>(TKindRules<AKind>::FromVariant(AValue));
    if (!std::isfinite(value))
      throw EConvertError(QStringLiteral("Поле [%1] принимает только конечные числа, а не %2")
                              .arg(FieldDef()->_Caption(),
                                   std::isnan(value) ? QStringLiteral("NaN")
                                                     : (value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF"))));
  } else {
    (void)AValue;
  }
}

template <class TValue, TFieldKind AKind>
std::unique_ptr<TJSONValue> TTypedField<TValue, AKind>::DoGetJSON() const {
  return TKindRules<AKind>::ToJSON(FValue);
}

// The same conversion as CheckJSON, whose failure comes first.
template <class TValue, TFieldKind AKind>
void TTypedField<TValue, AKind>::DoSetJSON(const TJSONValue* AValue) {
  FValue = TKindRules<AKind>::FromJSON(AValue);
}

template <class TValue, TFieldKind AKind>
void TTypedField<TValue, AKind>::CheckJSON(const TJSONValue* AValue) const {
  (void)TKindRules<AKind>::FromJSON(AValue);
}

// Reads the column from storage and converts it to JSON without touching FValue.
template <class TValue, TFieldKind AKind>
std::unique_ptr<TJSONValue> TTypedField<TValue, AKind>::StoredJSON(TStorage* AStorage) const {
  Variant value = AStorage->ReadValue(StorageName(), FieldKind());
  // As DoLoad reads it.
  if (value.IsNull()) {
    const TSimpleFieldDef* fieldDef = SimpleFieldDef();
    if (fieldDef && fieldDef->CanBeNull()) value = fieldDef->NullValue();
  }
  return TKindRules<AKind>::ToJSON(TKindRules<AKind>::FromVariant(value));
}

template <class TValue, TFieldKind AKind>
int TTypedField<TValue, AKind>::DoCompare(const Variant& AValue) const {
  return TKindRules<AKind>::Compare(FValue, TKindRules<AKind>::FromVariant(AValue));
}

// Text goes through TextCondition with the modifier. Every other kind maps its comparison onto
// equal, greater or less, and ignores the modifier.
template <class TValue, TFieldKind AKind>
bool TTypedField<TValue, AKind>::DoCheckValuedCondition(const Variant& AValue, TConditionKind ACondition,
                                                        TConditionModifier AModifier) const {
  using TRules = TKindRules<AKind>;
  std::optional<bool> result;
  if constexpr (AKind == fkString) {
    result = TextCondition(FValue, TRules::FromVariant(AValue), ACondition, AModifier);
  } else {
    (void)AModifier;
    result = OrderedCondition(TRules::Compare(FValue, TRules::FromVariant(AValue)), ACondition, TRules::cOrdered);
  }
  if (!result) UnsupportedCondition();
  return *result;
}

template <class TValue, TFieldKind AKind>
bool TTypedField<TValue, AKind>::IsSameValue(const Variant& AValue) const {
  // Texts exactly: a collation may treat different texts as equal and drop
  // an edit. Numbers as their equality condition has it.
  if constexpr (AKind == fkString)
    return FValue == TKindRules<AKind>::FromVariant(AValue);
  else
    return TKindRules<AKind>::Compare(FValue, TKindRules<AKind>::FromVariant(AValue)) == 0;
}

// The word is used in the assertion text of DoExtractFieldValue.
template <class TValue, TFieldKind AKind>
QString TTypedField<TValue, AKind>::KindWord() const {
  return QLatin1String(TKindRules<AKind>::cWord);
}

// The member templates are defined only in this file, so other files can use only these seven
// kind/type pairs.
template class TTypedField<QString, fkString>;
template class TTypedField<int32_t, fkInteger>;
template class TTypedField<double, fkFloat>;
template class TTypedField<TDateTime, fkDateTime>;
template class TTypedField<bool, fkBoolean>;
template class TTypedField<int32_t, fkColor>;
template class TTypedField<Currency, fkCurrency>;

// --- TStringField ---

QString TStringField::ShownText() const {
  // Only localizable fields of a real owner are translated, and only when the owner is a service
  // record or its definition is read-only. The key is "Definition#ID.Field", for example
  // "Status#3.Name", and the stored text is passed with it.
  if (FieldDef()->HasFlag(cfLocalizable) && Domain() && !OwnerInstance()->IsNull() &&
      (OwnerInstance()->IsService() || OwnerInstance()->Definition()->HasFlag(ccReadOnly)))
    return Domain()->Translate(OwnerInstance()->Definition()->Name() + QLatin1Char('#') +
                                   QString::number(OwnerInstance()->ID()) + QLatin1Char('.') + FieldName(),
                               FValue);
  return FValue;
}
