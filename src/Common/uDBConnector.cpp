/*
 * Implements the part of the database layer that no engine owns: column lookup by name, conversion
 * of row values to Variants by field kind, parameter binding, and the connector's SQL parsing,
 * statement cache, counted transactions and numerators. A SQL text goes through Parse, which turns
 * each :name into an engine placeholder, then through the engine's Prepare, then BindPositional or
 * BindNamed, then Execute or Open. Dates and amounts cross as text in fixed formats. DateTimeToSQL
 * and CurrencyToSQL write them, and one hand-written cursor reads them back from UTF-16 text or
 * UTF-8 bytes. Every SQL entry point calls Connect first.
 */
#include "src/Common/uDBConnector.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Common/uDBConnector";

namespace {

// A parameter name must start with a letter or underscore, so Parse copies ":1" or ": x" as plain
// text.
bool IsNameStart(QChar AChar) {
  return AChar.isLetter() || AChar == QLatin1Char('_');
}
bool IsNamePart(QChar AChar) {
  return AChar.isLetterOrNumber() || AChar == QLatin1Char('_');
}

// Range failures and unreadable integer text raise the same message.
[[noreturn]] void NotAnInteger(const QString& AText) {
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
}

}  // namespace

// --- TDataSet ---

int TDataSet::FieldIndex(const QString& AName) const {
  // The first pass is a ring search that starts at the entry after the last hit and compares
  // addresses and sizes. When names A, B and C are asked for on every row, A's hit sets the start
  // to B, so each lookup matches on its first comparison. An empty list skips the loop.
  const size_t count = FKnownNames.size();
  for (size_t n = 0, i = FNextKnown; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
    const TKnownName& known = FKnownNames[i];
    if (known.Name.constData() == AName.constData() && known.Name.size() == AName.size()) {
      FNextKnown = i + 1 == count ? 0 : i + 1;
      return known.Index;
    }
  }
  // A text that is equal but stored elsewhere is found by value here and is not added again.
  for (const TKnownName& known : FKnownNames)
    if (known.Name == AName) return known.Index;
  // An exact column name wins over a match that differs only in letter case.
  int found = -1;
  for (int i = 0; i < FieldCount() && found < 0; ++i)
    if (FieldName(i) == AName) found = i;
  for (int i = 0; i < FieldCount() && found < 0; ++i)
    if (FieldName(i).compare(AName, Qt::CaseInsensitive) == 0) found = i;
  // The answer is remembered even when it is -1, so a missing column is not searched for again on
  // later rows.
  FKnownNames.push_back({AName, found});
  return found;
}

Variant TDataSet::FieldValue(const QString& AName, TFieldKind AKind) const {
  const int index = FieldIndex(AName);
  // A missing column gives Null without asking the engine.
  return index < 0 ? Variant::Null() : Value(index, AKind);
}

bool TDataSet::IntegerValue(int AIndex, int32_t& AValue) const {
  const Variant value = Value(AIndex, fkInteger);
  AValue = VarAsInteger(value);
  // AValue is assigned in both cases, so only the return value tells Null apart.
  return !value.IsNull();
}

bool TDataSet::FieldInteger(const QString& AName, int32_t& AValue) const {
  const int index = FieldIndex(AName);
  if (index >= 0) return IntegerValue(index, AValue);
  AValue = 0;
  return false;
}

// A null stream leaves FData empty and HasStream false, and BindNamed then binds null.
TBlobParameter::TBlobParameter(const QString& AParamName, const TStream* AStream)
    : TBaseParameter(AParamName, pkBlob),
      FHasStream(AStream != nullptr),
      FData(AStream ? AStream->Data() : QByteArray()) {}

// --- value texts ---

QString DateTimeToSQL(TDateTime AValue) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(AValue, year, month, day, hour, minute, second, ms);
  // Years outside 0 to 9999 take the slower arg path, because the fixed buffer has room for
  // exactly four year digits and no sign.
  if (year < 0 || year > 9999)
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'))
        .arg(ms, 3, 10, QLatin1Char('0'));
  // yyyy-mm-dd hh:nn:ss.zzz, built by hand: every stored date passes here.
  char16_t text[23];
  // put writes AWidth digits from the right, dividing by ten each step, so short values get
  // leading zeros: put(5, 3, 2) writes '0' at 5 and '3' at 6. Higher digits beyond AWidth are
  // dropped.
  auto put = [&text](int AAt, int AValue, int AWidth) {
    for (int i = AWidth - 1; i >= 0; --i, AValue /= 10) text[AAt + i] = static_cast<char16_t>(u'0' + AValue % 10);
  };
  put(0, year, 4);
  text[4] = u'-';
  put(5, month, 2);
  text[7] = u'-';
  put(8, day, 2);
  text[10] = u' ';
  put(11, hour, 2);
  text[13] = u':';
  put(14, minute, 2);
  text[16] = u':';
  put(17, second, 2);
  text[19] = u'.';
  put(20, ms, 3);
  // 4+1+2+1+2 for the date, 1 for the blank, and 2+1+2+1+2+1+3 for the time make 23 characters.
  return QString(reinterpret_cast<const QChar*>(text), 23);
}

namespace {

// A hand-written reader: every date and amount of a loaded table passes here,
// as UTF-16 text or as the UTF-8 bytes the engine hands out.
template <class TChar>
class TTextCursor {
 public:
  // A view into the cursor's text, not a copy; At gives a digit's value and holds only for
  // characters that Digits accepted.
  struct TDigits {
    const TChar* Data;
    qsizetype Size;
    bool IsEmpty() const { return Size == 0; }
    int At(qsizetype AIndex) const { return Data[AIndex] - '0'; }
  };

  // The cursor is a plain value, so a copy can look ahead without moving the original.
  TTextCursor(const TChar* AText, qsizetype ASize) : FText(AText), FSize(ASize) {}
  void SkipBlanks() {
    while (FPos < FSize && IsBlank(FText[FPos])) ++FPos;
  }
  bool AtEnd() const { return FPos >= FSize; }
  bool Take(char AChar) {
    if (AtEnd() || FText[FPos] != static_cast<TChar>(AChar)) return false;
    ++FPos;
    return true;
  }
  // At most AMax ASCII digits (no limit when AMax is 0).
  TDigits Digits(qsizetype AMax = 0) {
    // AMax counts from where the digits start, so Digits(4) on "20241" takes "2024" and leaves
    // "1".
    const qsizetype start = FPos;
    while (FPos < FSize && (AMax == 0 || FPos - start < AMax) && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
    return {FText + start, FPos - start};
  }
  // 1 to AMax digits as a number, or -1.
  int Number(qsizetype AMax) {
    // Callers pass 4 or 2, so the value stays below 10000 and the int cannot overflow. -1 means no
    // digit, and callers treat it as failure.
    const TDigits digits = Digits(AMax);
    if (digits.IsEmpty()) return -1;
    int value = 0;
    for (qsizetype i = 0; i < digits.Size; ++i) value = value * 10 + digits.At(i);
    return value;
  }

 private:
  // Bytes: the ASCII blanks, which are what QChar::isSpace takes below 128.
  static bool IsBlank(TChar AChar) {
    // For bytes, only ASCII blanks count. A multi-byte UTF-8 blank fails here, and the Utf8 entry
    // points then read the text again through QString.
    if constexpr (sizeof(TChar) == 1)
      return AChar == ' ' || (AChar >= '\t' && AChar <= '\r');
    else
      return QChar(AChar).isSpace();
  }

  const TChar* FText;
  qsizetype FSize;
  qsizetype FPos = 0;
};

// The cursor points into AText's own storage and must not outlive it; the byte overload does the
// same with the view.
TTextCursor<char16_t> Cursor(const QString& AText) {
  return {reinterpret_cast<const char16_t*>(AText.utf16()), AText.size()};
}

TTextCursor<char> Cursor(QByteArrayView AUtf8) {
  return {AUtf8.data(), AUtf8.size()};
}

// The cursor comes by value, so the caller's is untouched. AValue is assigned only after every
// check has passed.
template <class TChar>
bool ReadDateTime(TTextCursor<TChar> text, TDateTime& AValue) {
  // yyyy-mm-dd[( |T)hh:nn[:ss[.fraction]]], blanks around.
  text.SkipBlanks();
  // One to four digits are accepted, so "24-1-5" reads as year 24; TryEncodeDate decides whether
  // the date exists.
  const int year = text.Number(4);
  if (year < 0 || !text.Take('-')) return false;
  const int month = text.Number(2);
  if (month < 0 || !text.Take('-')) return false;
  const int day = text.Number(2);
  if (day < 0) return false;
  int hour = 0, minute = 0, second = 0, ms = 0;
  // The copy looks past blanks. If only blanks remain, the date stands alone at midnight.
  // Otherwise exactly one space or 'T' must come next: with two spaces before "10:00", Number
  // meets a blank and the read fails.
  TTextCursor<TChar> rest = text;
  rest.SkipBlanks();
  if (rest.AtEnd()) {
    text = rest;
  } else if (text.Take(' ') || text.Take('T')) {
    hour = text.Number(2);
    if (hour < 0 || !text.Take(':')) return false;
    minute = text.Number(2);
    if (minute < 0) return false;
    if (text.Take(':')) {
      second = text.Number(2);
      if (second < 0) return false;
      if (text.Take('.')) {
        const auto fraction = text.Digits();
        if (fraction.IsEmpty()) return false;
        // The first three digits are milliseconds; the rest rounds.
        for (qsizetype i = 0; i < 3; ++i) ms = ms * 10 + (i < fraction.Size ? fraction.At(i) : 0);
        if (fraction.Size > 3 && fraction.At(3) >= 5) ++ms;
      }
    }
  }
  text.SkipBlanks();
  if (!text.AtEnd()) return false;
  TDateTime date, time;
  // TryEncodeDate and TryEncodeTime judge each part, and any failure there fails the whole read.
  if (!TryEncodeDate(year, month, day, date)) return false;
  if (!TryEncodeTime(hour, minute, second, 0, time)) return false;
  // Milliseconds become a fraction of a day of 86400000 ms.
  const double fraction = static_cast<double>(ms) / 86400000.0;
  // Before the epoch, time and fraction are subtracted, so day -1 at 06:00 is -1 - 0.25 = -1.25.
  // Day 0 takes the first branch.
  AValue = TDateTime(date >= 0 ? date + time + fraction : date - time - fraction);
  return true;
}

// Builds Currency's scaled 64-bit value with four places and rounds half up on the fifth fraction
// digit. It refuses any value that does not fit and leaves AValue untouched on every failure.
template <class TChar>
bool ReadCurrency(TTextCursor<TChar> text, Currency& AValue) {
  // [+-]digits[.digits], blanks around, at least one digit.
  text.SkipBlanks();
  const bool negative = text.Take('-');
  if (!negative) text.Take('+');
  const auto whole = text.Digits();
  // fraction starts as an empty view, so a missing ".part" counts as no fraction digits. "5." and
  // ".5" both read, while "-" alone fails the check that follows.
  auto fraction = whole;
  fraction.Size = 0;
  if (text.Take('.')) fraction = text.Digits();
  text.SkipBlanks();
  if (!text.AtEnd() || (whole.IsEmpty() && fraction.IsEmpty())) return false;
  // Only the fifth fraction digit decides rounding: "1.23456" gives 2345 plus 1, and "0.00004999"
  // rounds down to 0.
  const bool roundUp = fraction.Size > 4 && fraction.At(4) >= 5;
  uint64_t fourPlaces = 0;
  for (qsizetype i = 0; i < 4; ++i)
    fourPlaces = fourPlaces * 10 + static_cast<uint64_t>(i < fraction.Size ? fraction.At(i) : 0);
  // Up to 922337203685477 whole units fit.
  constexpr uint64_t cLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (qsizetype i = 0; i < whole.Size; ++i) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(whole.At(i));
    // The early check only keeps magnitude small enough that the next multiply by 10 cannot wrap
    // on a long string of digits. Leading zeros keep it at 0. The exact bound is tested after the
    // loop.
    if (magnitude > cLimit / Currency::cScale + 1) return false;
  }
  if (magnitude > cLimit / Currency::cScale) return false;
  magnitude = magnitude * Currency::cScale + fourPlaces + (roundUp ? 1 : 0);
  // The negative side may reach one more than the int64 maximum: "-922337203685477.5808" gives the
  // limit + 1, and 0 - magnitude then casts to the int64 minimum. The same digits without the
  // minus sign fail.
  if (magnitude > cLimit + (negative ? 1 : 0)) return false;
  AValue = Currency::FromScaled(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
  return true;
}

}  // namespace

bool SQLToDateTime(const QString& AText, TDateTime& AValue) {
  return ReadDateTime(Cursor(AText), AValue);
}

// Bytes that are not the plain ASCII form (a Unicode blank around it) are
// read as text, so both forms accept the same values.
bool SQLUtf8ToDateTime(QByteArrayView AUtf8, TDateTime& AValue) {
  // The byte reader runs first; only when it refuses is a QString built.
  return ReadDateTime(Cursor(AUtf8), AValue) || SQLToDateTime(QString::fromUtf8(AUtf8), AValue);
}

QString CurrencyToSQL(Currency AValue) {
  const int64_t scaled = AValue.Scaled();
  // The magnitude is taken in unsigned arithmetic, because negating the int64 minimum as a signed
  // value would overflow. Scaled -12345 gives "-1.2345", and scaled 5 gives "0.0005" since the
  // remainder is padded to four digits.
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  return QStringLiteral("%1%2.%3")
      .arg(scaled < 0 ? QStringLiteral("-") : QString())
      .arg(magnitude / Currency::cScale)
      .arg(magnitude % Currency::cScale, 4, 10, QLatin1Char('0'));
}

bool SQLToCurrency(const QString& AText, Currency& AValue) {
  return ReadCurrency(Cursor(AText), AValue);
}

bool SQLUtf8ToCurrency(QByteArrayView AUtf8, Currency& AValue) {
  return ReadCurrency(Cursor(AUtf8), AValue) || SQLToCurrency(QString::fromUtf8(AUtf8), AValue);
}

int32_t SQLToInt32(int64_t AValue) {
  if (AValue < std::numeric_limits<int32_t>::min() || AValue > std::numeric_limits<int32_t>::max())
    NotAnInteger(QString::number(AValue));
  return static_cast<int32_t>(AValue);
}

Variant SQLIntegerValue(int64_t AValue, TFieldKind AKind) {
  switch (AKind) {
    case fkNotDefined:
      // With no kind given, a number that fits in 32 bits stays a 32-bit Variant, and a larger one
      // stays 64-bit.
      if (AValue >= std::numeric_limits<int32_t>::min() && AValue <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(AValue);
      return AValue;
    case fkString:
      return QString::number(AValue);
    case fkFloat:
      return static_cast<double>(AValue);
    case fkDateTime:
      return TDateTime(static_cast<double>(AValue));
    case fkBoolean:
      return AValue != 0;
    case fkCurrency:
      // The range check comes before the multiply, which could otherwise overflow int64. The whole
      // number 7 becomes 7.0000.
      if (AValue > std::numeric_limits<int64_t>::max() / Currency::cScale ||
          AValue < std::numeric_limits<int64_t>::min() / Currency::cScale)
        NotAnInteger(QString::number(AValue));
      return Currency::FromScaled(AValue * Currency::cScale);
    default:
      // Kinds not listed here, integers among them, must fit 32 bits.
      return SQLToInt32(AValue);
  }
}

Variant SQLFloatValue(double AValue, TFieldKind AKind) {
  switch (AKind) {
    case fkNotDefined:
    case fkFloat:
      return AValue;
    case fkString:
      return QString::number(AValue, 'g', 17);
    case fkDateTime:
      return TDateTime(AValue);
    case fkBoolean:
      return AValue != 0;
    case fkCurrency: {
      Currency value;
      // The double is printed with four fixed decimals and read back by the currency reader, so
      // QString::number does the rounding and ReadCurrency the range check. NaN, infinity and huge
      // values print as text the reader refuses, which raises.
      if (!SQLToCurrency(QString::number(AValue, 'f', 4), value)) NotAnInteger(QString::number(AValue, 'g', 17));
      return value;
    }
    default:
      // Integer kinds take only finite whole numbers within 32 bits: 3.0 reads as 3, while 3.5 and
      // 1e10 raise.
      if (!std::isfinite(AValue) || std::nearbyint(AValue) != AValue || AValue < std::numeric_limits<int32_t>::min() ||
          AValue > std::numeric_limits<int32_t>::max())
        NotAnInteger(QString::number(AValue, 'g', 17));
      return static_cast<int32_t>(AValue);
  }
}

Variant SQLTextValue(const QString& AText, TFieldKind AKind) {
  switch (AKind) {
    case fkNotDefined:
    case fkString:
      return AText;
    case fkDateTime: {
      TDateTime value;
      if (!SQLToDateTime(AText, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
      return value;
    }
    case fkCurrency: {
      Currency value;
      if (!SQLToCurrency(AText, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
      return value;
    }
    case fkFloat: {
      bool ok = false;
      const double value = AText.trimmed().toDouble(&ok);
      if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
      return value;
    }
    case fkBoolean: {
      // Case and surrounding blanks are ignored, so " TRUE " and "t" are true, "0" is false, and
      // "yes" raises.
      const QString text = AText.trimmed().toLower();
      if (text == QLatin1String("t") || text == QLatin1String("true") || text == QLatin1String("1")) return true;
      if (text == QLatin1String("f") || text == QLatin1String("false") || text == QLatin1String("0")) return false;
      throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(AText));
    }
    default: {
      bool ok = false;
      // "3000000000" parses as a 64-bit number and is then refused by SQLToInt32 as out of range.
      const qlonglong value = AText.trimmed().toLongLong(&ok);
      if (!ok) NotAnInteger(AText);
      return SQLToInt32(value);
    }
  }
}

Variant SQLUtf8TextValue(QByteArrayView AUtf8, TFieldKind AKind) {
  // Dates and amounts are read from the bytes; a text that does not read
  // goes the way of the others, to its error.
  switch (AKind) {
    case fkDateTime: {
      TDateTime value;
      if (ReadDateTime(Cursor(AUtf8), value)) return value;
      break;
    }
    case fkCurrency: {
      Currency value;
      if (ReadCurrency(Cursor(AUtf8), value)) return value;
      break;
    }
    case fkNotDefined:
    case fkString:
      return QString::fromUtf8(AUtf8);
    default:
      break;
  }
  // Every other kind, and any date or amount the byte reader refused, goes through SQLTextValue as
  // a QString. That path either reads it, for example around non-ASCII blanks, or raises.
  return SQLTextValue(QString::fromUtf8(AUtf8), AKind);
}

void BindVariant(TDBStatement* AStatement, int AIndex, const Variant& AValue, TFieldKind AKind) {
  // Null and Unassigned both bind SQL null whatever the kind.
  if (AValue.IsNull() || AValue.IsUnassigned()) return AStatement->BindNull(AIndex);
  // An object variant binds a null object as null and a stream as its bytes. Any other object
  // fails the assertion.
  if (AValue.IsObject()) {
    TObject* object = AValue.RawObject();
    if (!object) return AStatement->BindNull(AIndex);
    auto* stream = dynamic_cast<TStream*>(object);
    TV_ASSERT(stream, QStringLiteral("Unhandled parameter's type"));
    return AStatement->BindBlob(AIndex, stream->Data());
  }
  // When no kind is given, the variant's type picks one; any type not listed, text included, is
  // bound as a string.
  TFieldKind kind = AKind;
  if (kind == fkNotDefined) {
    switch (AValue.VarType()) {
      case varInteger:
      case varInt64:
        kind = fkInteger;
        break;
      case varDouble:
        kind = fkFloat;
        break;
      case varBoolean:
        kind = fkBoolean;
        break;
      case varDate:
        kind = fkDateTime;
        break;
      case varCurrency:
        kind = fkCurrency;
        break;
      default:
        kind = fkString;
    }
  }
  switch (kind) {
    case fkString:
      // A text is bound as it is held, without a copy.
      if (AValue.VarType() == varString) return AStatement->BindText(AIndex, AValue.RawString());
      return AStatement->BindText(AIndex, VarToStr(AValue));
    case fkFloat:
      return AStatement->BindFloat(AIndex, VarToFloat(AValue));
    case fkDateTime:
      // Dates and amounts are bound as text in the shared formats, which SQLToDateTime and
      // SQLToCurrency read back.
      return AStatement->BindText(AIndex, DateTimeToSQL(VarToDateTime(AValue)));
    case fkBoolean:
      return AStatement->BindBoolean(AIndex, VarToBool(AValue));
    case fkCurrency:
      return AStatement->BindText(AIndex, CurrencyToSQL(VarToCurr(AValue)));
    default:
      // Integer and unlisted kinds are bound as 64-bit integers.
      return AStatement->BindInteger(AIndex, VarToInt64(AValue));
  }
}

// --- TDBConnector ---

TDBConnector::TDBConnector(const QString& AConnectionString) : FConnectionString(AConnectionString) {}

TDBConnector::~TDBConnector() = default;

void TDBConnector::Connect() {
  // Every SQL entry point calls this, so it only does work while disconnected.
  if (!IsConnected()) DoConnect();
}

void TDBConnector::Disconnect() {
  // The cache is emptied even when not connected, and the depth goes to 0, so the next BeginTrans
  // opens a real transaction.
  ClearStatementCache();
  FTransCount = 0;
  if (IsConnected()) DoDisconnect();
}

// A single pass copies the text and numbers each distinct :name by its first appearance. "a = :x
// or b = :y or c = :x" gives Names [x, y] and placeholders 0, 1, 0. Quoted parts are copied
// untouched, so ':x' inside a string or a quoted identifier stays text.
TDBConnector::TParsedSQL TDBConnector::Parse(const QString& ASQL) const {
  TParsedSQL result;
  result.EngineSQL.reserve(ASQL.size() + 16);
  const qsizetype length = ASQL.size();
  qsizetype i = 0;
  while (i < length) {
    const QChar c = ASQL.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // Quoted text or identifier: copied as it stands (a doubled quote stays inside).
      qsizetype end = i + 1;
      while (end < length) {
        if (ASQL.at(end) == c) {
          if (end + 1 < length && ASQL.at(end + 1) == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      // end stands on the closing quote, so +1 keeps it. An unclosed quote runs to the end of the
      // text and copies the rest whole. "'it''s'" skips the doubled quote as one pair.
      end = std::min(end + 1, length);
      result.EngineSQL += QStringView(ASQL).mid(i, end - i);
      i = end;
    } else if (c == QLatin1Char(':') && i + 1 < length && ASQL.at(i + 1) == QLatin1Char(':')) {
      result.EngineSQL += QStringLiteral("::");  // a cast
      i += 2;
    } else if (c == QLatin1Char(':') && i + 1 < length && IsNameStart(ASQL.at(i + 1))) {
      qsizetype end = i + 1;
      while (end < length && IsNamePart(ASQL.at(end))) ++end;
      const QString name = ASQL.mid(i + 1, end - i - 1);
      qsizetype index = result.Names.indexOf(name);
      if (index < 0) {
        index = result.Names.size();
        result.Names.append(name);
      }
      result.EngineSQL += PlaceholderText(static_cast<int>(index));
      i = end;
    } else {
      result.EngineSQL += c;
      ++i;
    }
  }
  return result;
}

void TDBConnector::BindPositional(TDBStatement* AStatement, int ACount, const std::vector<Variant>& AParams,
                                  const TStream* ABlob) {
  // Fills parameters 0 to ACount-1 in order: the blob first when given, then AParams. Surplus
  // values are dropped and missing ones bound as null, so one value for ":a, :b" binds b as null.
  int index = 0;
  if (ABlob && index < ACount) AStatement->BindBlob(index++, ABlob->Data());
  for (const Variant& value : AParams) {
    if (index >= ACount) break;
    BindVariant(AStatement, index++, value, fkNotDefined);
  }
  while (index < ACount) AStatement->BindNull(index++);
}

void TDBConnector::BindNamed(TDBStatement* AStatement, const QStringList& ANames,
                             const TGetDBParameterFunc& AGetParameter) {
  for (int i = 0; i < ANames.size(); ++i) {
    const TBaseParameter* parameter = AGetParameter ? AGetParameter(ANames[i]) : nullptr;
    // A missing callback fails the same way as an unknown name. Index i matches the placeholder
    // number Parse gave the name.
    TV_ASSERT(parameter, QStringLiteral("Unknown parameter \"") + ANames[i] + QStringLiteral("\""));
    if (parameter->ParamKind() == pkSimple) {
      auto* simple = static_cast<const TSimpleParameter*>(parameter);
      BindVariant(AStatement, i, simple->Value(), simple->FieldKind());
    } else if (parameter->ParamKind() == pkBlob) {
      auto* blob = static_cast<const TBlobParameter*>(parameter);
      if (blob->HasStream())
        AStatement->BindBlob(i, blob->Data());
      else
        AStatement->BindNull(i);
    } else {
      TV_FAIL(QStringLiteral("Unhandled parameter's type"));
    }
  }
}

TDBConnector::TCachedStatement& TDBConnector::CachedStatement(const QString& ASQL) {
  Connect();
  // Addresses are compared, not characters. FLastSQL shares the storage of the text it was set
  // from, so that storage stays alive and no other text can take its address. A copy of the same
  // QString hits here without hashing.
  if (FLastCached && ASQL.constData() == FLastSQL.constData() && ASQL.size() == FLastSQL.size()) return *FLastCached;
  auto it = FQueryCash.find(ASQL);
  if (it == FQueryCash.end()) {
    TParsedSQL parsed = Parse(ASQL);
    // The names are kept beside the statement, so later calls bind without parsing again.
    auto statement = Prepare(parsed.EngineSQL, static_cast<int>(parsed.Names.size()), true);
    it = FQueryCash.emplace(ASQL, TCachedStatement{std::move(statement), std::move(parsed.Names)}).first;
  }
  // Only a text with its own storage: one over outside characters
  // (fromRawData) could change under the same address.
  if (ASQL.data_ptr().isMutable()) {
    FLastSQL = ASQL;
    // Pointers to unordered_map elements survive rehashing, so this stays valid while other texts
    // are added until ClearStatementCache empties both.
    FLastCached = &it->second;
  }
  return it->second;
}

int TDBConnector::SQLExec(const QString& ASQL, const std::vector<Variant>& AParams, const TStream* ABlob) {
  TCachedStatement& cached = CachedStatement(ASQL);
  BindPositional(cached.Statement.get(), static_cast<int>(cached.Names.size()), AParams, ABlob);
  return cached.Statement->Execute();
}

int TDBConnector::SQLExec(const QString& ASQL, const TGetDBParameterFunc& AGetParameter) {
  TCachedStatement& cached = CachedStatement(ASQL);
  BindNamed(cached.Statement.get(), cached.Names, AGetParameter);
  return cached.Statement->Execute();
}

std::unique_ptr<TDataSet> TDBConnector::SQLOpen(const QString& ASQL, const std::vector<Variant>& AParams,
                                                const TStream* ABlob) {
  Connect();
  const TParsedSQL parsed = Parse(ASQL);
  // A new statement each time, prepared with ACached false, because Open spends it.
  auto statement = Prepare(parsed.EngineSQL, static_cast<int>(parsed.Names.size()), false);
  BindPositional(statement.get(), static_cast<int>(parsed.Names.size()), AParams, ABlob);
  return statement->Open();
}

std::unique_ptr<TDataSet> TDBConnector::SQLOpen(const QString& ASQL, const TGetDBParameterFunc& AGetParameter) {
  Connect();
  const TParsedSQL parsed = Parse(ASQL);
  auto statement = Prepare(parsed.EngineSQL, static_cast<int>(parsed.Names.size()), false);
  BindNamed(statement.get(), parsed.Names, AGetParameter);
  return statement->Open();
}

int TDBConnector::BeginTrans() {
  Connect();
  // Only the outermost level reaches the database: Begin, Begin gives depth 2; the first Commit
  // only lowers it to 1, and the second sends COMMIT.
  if (FTransCount == 0) DoBeginTransaction();
  return ++FTransCount;
}

void TDBConnector::CommitTrans() {
  // A commit with no open level does nothing.
  if (FTransCount <= 0) return;
  --FTransCount;
  if (FTransCount == 0) DoCommitTransaction();
}

int TDBConnector::RollbackTrans() {
  if (FTransCount <= 0) return 0;
  // An inner rollback only lowers the depth; the database hears of it only when the depth reaches
  // 0. The return value is the depth left.
  --FTransCount;
  if (FTransCount == 0) DoRollbackTransaction();
  return FTransCount;
}

int TDBConnector::GetMaxTableID(const QString& ATableName) {
  // max() rather than the first row of a descending order: a table whose ids
  // may be null ("numerators") sorts nulls first on some engines.
  auto rows = SQLOpen(
      QStringLiteral("select max(%1) from %2").arg(QuoteIdentifier(QStringLiteral("id")), QuoteIdentifier(ATableName)));
  // No row, or a null max from an empty table, gives 0.
  if (!rows->Next() || rows->IsNull(0)) return 0;
  return VarToInt(rows->Value(0, fkInteger));
}

void TDBConnector::EnsureNumerator(const QString& ATableName) {
  // The work runs as one counted level, so inside an outer transaction a failure undoes only this
  // level's count before the rethrow.
  BeginTrans();
  try {
    LockNumerators();
    // "not exists" inserts the row only when it is missing, with the next free id. :table_name
    // appears twice but is one parameter, so the single value fills both.
    SQLExec(QStringLiteral("insert into numerators (id, table_name, last_id, last_code) "
                           "select (select coalesce(max(id), 0) + 1 from numerators), "
                           "cast(:table_name as varchar(50)), 0, 0 "
                           "where not exists (select 1 from numerators where table_name = :table_name)"),
            {ATableName});
    CommitTrans();
  } catch (...) {
    RollbackTrans();
    throw;
  }
}

// The update raises the column to the larger of its value and AFloor, adds ACount, and returns the
// result, which is the last number reserved. With last_id 10, floor 15 and count 3 it gives 18, so
// the caller owns 16 to 18. The values are positional in the order :floor, :count, :table_name
// first appear.
int TDBConnector::Reserve(const QString& AColumn, const QString& ATableName, int ACount, int AFloor) {
  TV_ASSERT(ACount >= 0, QStringLiteral("Wrong count of identifiers to reserve"));
  // Read and raise in one statement: the row lock orders concurrent callers.
  const QString sql = QStringLiteral(
                          "update numerators set %1 = (case when coalesce(%1, 0) > :floor then coalesce(%1, 0) "
                          "else :floor end) + :count where table_name = :table_name returning %1")
                          .arg(AColumn);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto rows = SQLOpen(sql, {AFloor, ACount, ATableName});
    if (rows->Next()) {
      const int result = VarToInt(rows->Value(0, fkInteger));
      while (rows->Next()) {
      }
      return result;
    }
    // A first miss means there is no numerator row: the result set is released, the row is
    // created, and the update is tried once more. A second miss fails.
    rows.reset();
    EnsureNumerator(ATableName);
  }
  TV_FAIL(QStringLiteral("There is no numerator for table ") + ATableName);
}

int TDBConnector::NewUniqueIDs(const QString& ATableName, int ACount) {
  // Rows written without the numerator must not be handed out again.
  const int maxID = std::max(GetMaxTableID(ATableName), 0);
  return Reserve(QStringLiteral("last_id"), ATableName, ACount, maxID);
}

int TDBConnector::NewUniqueCodes(const QString& ATableName, int ACount) {
  // Codes have no table floor.
  return Reserve(QStringLiteral("last_code"), ATableName, ACount, 0);
}

TDateTime TDBConnector::Now() {
  return ::Now();
}

QString TDBConnector::QuoteIdentifier(const QString& AName) {
  QString result = AName;
  // An embedded quote is doubled: a"b becomes "a""b".
  result.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + result + QLatin1Char('"');
}

// Group 1 keeps the key, a separator before it and the "=", and group 2, the value, is replaced.
// "host=x password='a b' user=y" becomes "host=x password=***** user=y", and "Server=s;Pwd=abc;"
// becomes "Server=s;Pwd=*****;".
QString TDBConnector::MaskPassword(const QString& AConnectionString) {
  // key=value (libpq keyword form, value maybe quoted) or Password=value; (ADO form).
  static const QRegularExpression pattern(
      QStringLiteral(R"(((?:^|[\s;])(?:password|pwd)\s*=\s*)('(?:[^'\\]|\\.)*'|[^\s;]*))"),
      QRegularExpression::CaseInsensitiveOption);
  QString result = AConnectionString;
  result.replace(pattern, QStringLiteral("\\1*****"));
  return result;
}
