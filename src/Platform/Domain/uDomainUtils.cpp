/*
 * Turns received JSON numbers into bounded integers and one-character compare operators into
 * condition kinds. Both raise on input they cannot map instead of returning a fallback value.
 */
#include "src/Platform/Domain/uDomainUtils.h"

#include <cmath>
#include <typeinfo>

#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uDomainUtils";

// Returns AValue as an integer within [AMin, AMax]; a null or non-number value fails the
// assertion, and a number that is not whole or lies out of range raises EConvertError quoting the
// number's text.
int64_t JSONIntegerIn(const TJSONValue* AValue, int64_t AMin, int64_t AMax) {
  // The exact type first: a received integer field passes here twice.
  const auto* number = AValue && typeid(*AValue) == typeid(TJSONNumber) ? static_cast<const TJSONNumber*>(AValue)
                                                                        : dynamic_cast<const TJSONNumber*>(AValue);
  TV_ASSERT(number, QStringLiteral("Assertion failure"));
  int64_t result = 0;
  bool valid = number->TryAsInt64(result);
  if (!valid) {
    // "3.0" or "1e3" are whole numbers too.
    const double value = number->AsDouble();
    // The range is checked on the double before the cast, since casting a value beyond int64_t is
    // undefined; e.g. 1e3 gives 1000, while 2.5 or infinity fails.
    valid = std::isfinite(value) && std::trunc(value) == value && value >= static_cast<double>(AMin) &&
            value <= static_cast<double>(AMax);
    if (valid) result = static_cast<int64_t>(value);
  }
  // A number read directly as int64 must still be in range: 300 with AMax 255 raises here.
  if (!valid || result < AMin || result > AMax)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(number->NumberText()));
  return result;
}

// Only one-character operators map; an empty string or a longer one such as ">=" reaches TV_FAIL.
TConditionKind ConditionKindByOperator(const QString& AOperator) {
  if (AOperator.size() == 1) {
    switch (AOperator.at(0).unicode()) {
      case u'=':
        return ckEqualTo;
      case u'^':
        return ckMatchesTo;
      case u'>':
        return ckGreaterThan;
      case u'<':
        return ckLessThan;
      case u'}':
        return ckPartOf;
      case u'{':
        return ckContains;
      case u'+':
        return ckCrosses;
      default:
        break;
    }
  }
  TV_FAIL(QStringLiteral("Wrong compare operator \"%1\"").arg(AOperator));
}
