/*
 * Reads the text form of a layout into a TUILayout tree. TLexer turns characters into tokens:
 * joined dotted names, decimal and "$" hexadecimal numbers, quoted strings with "#" codes, and
 * single characters. It also reads "{...}" binary blocks when asked. TLayoutParser keeps one token
 * of lookahead, builds nested blocks recursively under a depth cap, and stores each property
 * value's written spelling through TLayoutValueReader. ParseLayout then records the source name
 * and line-break style. ReadLayoutFile caps the size, decodes, parses and checks the class of
 * every nested block, throwing at the first failure.
 */
#include "src/Platform/Presenter/uLayoutReader.h"

#include <QFile>
#include <cmath>
#include <limits>

#include "src/Platform/uTextCodec.h"

// The reader's way to keep a value's spelling (TLayoutValue lets only it).
class TLayoutValueReader {
 public:
  // Stores the source text of a value beside its parsed form, e.g. " $00FF" next to the number
  // 255.
  static void KeepWrittenForm(TLayoutValue& AValue, const QString& AText) { AValue.FWritten = AText; }
};

EParserError::EParserError(const QString& ASourceName, int ALine, const QString& AReason)
    : Exception(ASourceName.isEmpty() ? QStringLiteral("Line %1: %2").arg(ALine).arg(AReason)
                                      : QStringLiteral("\"%1\", line %2: %3").arg(ASourceName).arg(ALine).arg(AReason)),
      FSourceName(ASourceName),
      FLine(ALine),
      FReason(AReason) {}

namespace {

enum TTokenKind { tkEnd, tkSymbol, tkInteger, tkFloat, tkString, tkChar };

// Which fields matter depends on Kind: Text for tkSymbol and tkString, Integer and HexDigits for
// tkInteger, Float and Suffix for tkFloat, Char for tkChar.
struct TToken {
  TTokenKind Kind = tkEnd;
  int Line = 1;
  qsizetype End = 0;  // the position after the token
  QString Text;       // symbol name, string value
  int64_t Integer = 0;
  // Zero for a decimal integer; otherwise the count of digits written after "$".
  int HexDigits = 0;
  double Float = 0;
  char Suffix = 0;
  char16_t Char = 0;
};

bool IsIdentStart(char16_t ACh) {
  return (ACh >= 'A' && ACh <= 'Z') || (ACh >= 'a' && ACh <= 'z') || ACh == '_';
}

bool IsDigit(char16_t ACh) {
  return ACh >= '0' && ACh <= '9';
}

// Returns -1 for anything that is not a hex digit, which is what stops the digit loops in ReadHex
// and ReadBinary.
int HexValue(char16_t ACh) {
  if (ACh >= '0' && ACh <= '9') return ACh - '0';
  if (ACh >= 'A' && ACh <= 'F') return ACh - 'A' + 10;
  if (ACh >= 'a' && ACh <= 'f') return ACh - 'a' + 10;
  return -1;
}

class TLexer {
 public:
  TLexer(const QString& AText, const QString& ASourceName) : FText(AText), FSourceName(ASourceName) {
    // A leading byte-order mark is stepped over so it is not lexed as a character.
    if (!FText.isEmpty() && FText[0] == QChar(0xFEFF)) FPos = 1;
  }

  [[noreturn]] void Fail(int ALine, const QString& AReason) const { throw EParserError(FSourceName, ALine, AReason); }

  TToken Next() {
    SkipBlanks();
    TToken token;
    token.Line = FLine;
    token.End = FPos;
    // At the end of the text the token keeps Kind tkEnd, which the parser uses to detect the end
    // of the input.
    if (FPos >= FText.size()) return token;
    const char16_t ch = At(FPos);
    if (IsIdentStart(ch)) {
      // A dot right between two names joins them: a dotted property name
      // (Font.Style) or a reference to another form's component (dmMain.actSave).
      const qsizetype start = FPos;
      for (;;) {
        while (FPos < FText.size() && (IsIdentStart(At(FPos)) || IsDigit(At(FPos)))) ++FPos;
        // At() yields 0 past the end, so no bounds check is needed. "a.b" joins into one name,
        // while "a." or "a.1" stop before the dot, which then lexes as a tkChar.
        if (At(FPos) != '.' || !IsIdentStart(At(FPos + 1))) break;
        ++FPos;
      }
      token.Kind = tkSymbol;
      token.Text = FText.mid(start, FPos - start);
    } else if (IsDigit(ch) || (ch == '-' && IsDigit(At(FPos + 1)))) {
      ReadNumber(token);
    } else if (ch == '$') {
      ReadHex(token);
    } else if (ch == '\'' || ch == '#') {
      ReadString(token);
    } else if (ch < 32 || ch == 127) {
      Fail(FLine, QStringLiteral("Invalid character #%1").arg(int(ch)));
    } else {
      token.Kind = tkChar;
      token.Char = ch;
      ++FPos;
    }
    token.End = FPos;
    return token;
  }

  qsizetype Pos() const { return FPos; }
  const QString& Text() const { return FText; }

  // The hexadecimal digits after "{", up to and past the "}".
  QByteArray ReadBinary() {
    // Kept so that an end-of-text error points at the line of the "{" rather than the last line.
    const int startLine = FLine;
    QByteArray data;
    int high = -1;
    for (;;) {
      SkipBlanks();
      if (FPos >= FText.size()) Fail(startLine, QStringLiteral("Unexpected end of text, '}' expected"));
      const char16_t ch = At(FPos++);
      if (ch == '}') break;
      const int digit = HexValue(ch);
      if (digit < 0) Fail(FLine, QStringLiteral("Invalid binary value"));
      if (high < 0) {
        high = digit;
      } else {
        // Each pair of digits makes one byte: "1F" gives 31.
        data.append(static_cast<char>(high * 16 + digit));
        high = -1;
      }
    }
    if (high >= 0) Fail(FLine, QStringLiteral("Invalid binary value: odd number of digits"));
    return data;
  }

 private:
  // Returns 0 past the end; no test in the lexer accepts 0, so 0 acts as a stop sentinel.
  char16_t At(qsizetype APos) const { return APos < FText.size() ? FText[APos].unicode() : 0; }

  // Only '\n' advances the line count, so "\r\n" counts once.
  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char16_t ch = At(FPos);
      if (ch == '\n')
        ++FLine;
      else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\f' && ch != '\v')
        return;
      ++FPos;
    }
  }

  // Rejects tails such as "12abc", "1.2.3" or "$FFg" instead of splitting them into two tokens.
  void CheckEndOfNumber() const {
    if (FPos < FText.size() && (IsIdentStart(At(FPos)) || IsDigit(At(FPos)) || At(FPos) == '.'))
      Fail(FLine, QStringLiteral("Invalid number"));
  }

  void ReadNumber(TToken& AToken) {
    const qsizetype start = FPos;
    if (At(FPos) == '-') ++FPos;
    while (IsDigit(At(FPos))) ++FPos;
    bool isFloat = false;
    if (At(FPos) == '.') {
      isFloat = true;
      ++FPos;
      while (IsDigit(At(FPos))) ++FPos;
    }
    if (At(FPos) == 'e' || At(FPos) == 'E') {
      isFloat = true;
      ++FPos;
      if (At(FPos) == '+' || At(FPos) == '-') ++FPos;
      // An exponent needs at least one digit: "1e" and "1e+" fail.
      if (!IsDigit(At(FPos))) Fail(FLine, QStringLiteral("Invalid number"));
      while (IsDigit(At(FPos))) ++FPos;
    }
    const QString text = FText.mid(start, FPos - start);
    // A suffix letter turns the value into a float: "5s" gives tkFloat 5 with Suffix 's'. The
    // letter is not part of the text converted below.
    const char16_t suffix = At(FPos);
    if (suffix == 's' || suffix == 'S' || suffix == 'c' || suffix == 'C' || suffix == 'd' || suffix == 'D' ||
        suffix == 'f' || suffix == 'F') {
      isFloat = true;
      AToken.Suffix = static_cast<char>(suffix);
      ++FPos;
    }
    CheckEndOfNumber();
    bool ok = false;
    if (isFloat) {
      AToken.Kind = tkFloat;
      AToken.Float = text.toDouble(&ok);
      if (!ok || !std::isfinite(AToken.Float)) Fail(FLine, QStringLiteral("Floating point number out of range"));
    } else {
      AToken.Kind = tkInteger;
      // Values beyond the int64 range, such as "9223372036854775808", fail the conversion.
      AToken.Integer = text.toLongLong(&ok);
      if (!ok) Fail(FLine, QStringLiteral("Integer out of range"));
    }
  }

  // "$" and up to 16 hexadecimal digits; 16 digits keep their bit pattern.
  void ReadHex(TToken& AToken) {
    // "$FF" gives 255 with HexDigits 2. "$FFFFFFFFFFFFFFFF" fills all 64 bits and gives Integer -1
    // with HexDigits 16.
    ++FPos;
    uint64_t value = 0;
    int digits = 0;
    while (HexValue(At(FPos)) >= 0) {
      if (++digits > 16) Fail(FLine, QStringLiteral("Integer out of range"));
      value = value * 16 + static_cast<uint64_t>(HexValue(At(FPos)));
      ++FPos;
    }
    if (digits == 0) Fail(FLine, QStringLiteral("Invalid number"));
    CheckEndOfNumber();
    AToken.Kind = tkInteger;
    AToken.Integer = static_cast<int64_t>(value);
    AToken.HexDigits = digits;
  }

  // Quoted pieces and "#" codes written side by side make one string.
  void ReadString(TToken& AToken) {
    AToken.Kind = tkString;
    for (;;) {
      const char16_t ch = At(FPos);
      if (ch == '\'') {
        ++FPos;
        for (;;) {
          // A quoted piece cannot span lines, so a missing closing quote fails at the line where
          // the string started.
          if (FPos >= FText.size() || At(FPos) == '\n' || At(FPos) == '\r')
            Fail(AToken.Line, QStringLiteral("Unterminated string"));
          const QChar c = FText[FPos++];
          if (c == QLatin1Char('\'')) {
            // A doubled quote stands for one quote: 'it''s' reads as it's.
            if (At(FPos) != '\'') break;
            ++FPos;
          }
          AToken.Text += c;
        }
      } else if (ch == '#') {
        ++FPos;
        if (!IsDigit(At(FPos))) Fail(FLine, QStringLiteral("Invalid character code"));
        int code = 0;
        while (IsDigit(At(FPos))) {
          code = code * 10 + (At(FPos) - '0');
          // The code is checked after each digit, so it never overflows: #65 gives 'A' and #65536
          // fails.
          if (code > 0xFFFF) Fail(FLine, QStringLiteral("Invalid character code"));
          ++FPos;
        }
        AToken.Text += QChar(static_cast<char16_t>(code));
      } else {
        // The string ends at the first character that is neither a quote nor '#', so 'a'#13#10'b'
        // is one token.
        return;
      }
    }
  }

  // Only a reference: the text passed in must outlive the lexer, as it does for the parser built
  // inside ParseLayout.
  const QString& FText;
  QString FSourceName;
  qsizetype FPos = 0;
  int FLine = 1;
};

class TLayoutParser {
 public:
  TLayoutParser(const QString& AText, const QString& ASourceName) : FLexer(AText, ASourceName) {}

  // The first Advance loads the lookahead token. Exactly one top-level block is allowed, and only
  // blanks may follow it.
  std::unique_ptr<TUILayout> ParseRoot() {
    Advance();
    auto root = std::make_unique<TUILayout>();
    ParseObject(*root);
    if (FToken.Kind != tkEnd) Fail(QStringLiteral("Text after the end of the layout"));
    return root;
  }

 private:
  void Advance() {
    // The end of the token being left is saved first, so ParseProperty can cut a value's text up
    // to its last token.
    FPrevEnd = FToken.End;
    FToken = FLexer.Next();
  }

  [[noreturn]] void Fail(const QString& AReason) const {
    // At the end of the text the reason gets the "Unexpected end of text, " prefix, matching the
    // lexer's own message.
    FLexer.Fail(FToken.Line, FToken.Kind == tkEnd ? QStringLiteral("Unexpected end of text, ") + AReason : AReason);
  }

  bool IsChar(char ACh) const { return FToken.Kind == tkChar && FToken.Char == static_cast<char16_t>(ACh); }
  bool IsSymbol(const char* AWord) const {
    return FToken.Kind == tkSymbol && FToken.Text.compare(QLatin1String(AWord), Qt::CaseInsensitive) == 0;
  }
  // Any of the three words opens a block, regardless of letter case.
  bool IsObjectWord() const { return IsSymbol("object") || IsSymbol("inherited") || IsSymbol("inline"); }

  void ExpectChar(char ACh) {
    if (!IsChar(ACh)) Fail(QStringLiteral("'%1' expected").arg(QString(QLatin1Char(ACh))));
    Advance();
  }
  QString ExpectSymbol() {
    // The lexer joins dotted names, so this rejects "a.b" wherever a single name is required.
    if (FToken.Kind != tkSymbol || FToken.Text.contains(QLatin1Char('.'))) Fail(QStringLiteral("Identifier expected"));
    QString name = FToken.Text;
    Advance();
    return name;
  }
  // "[n]" after a class name or "item".
  int OptionalIndex() {
    if (!IsChar('[')) return -1;
    Advance();
    // "[-1]" lexes as the integer -1 and fails here, as does any index above the int range.
    if (FToken.Kind != tkInteger || FToken.Integer < 0 || FToken.Integer > std::numeric_limits<int>::max())
      Fail(QStringLiteral("Order index expected"));
    const int index = static_cast<int>(FToken.Integer);
    Advance();
    ExpectChar(']');
    return index;
  }

  void Enter() {
    // ParseObject, ParseList and ParseCollection each enter and leave one level, so nesting of all
    // three kinds counts against the one cap. A failure throws, so the depth needs no restoring.
    if (++FDepth > cMaxLayoutDepth) Fail(QStringLiteral("Layout is nested too deeply"));
  }

  void ParseObject(TUILayout& ANode) {
    if (!IsObjectWord()) Fail(QStringLiteral("'object' expected"));
    Enter();
    ANode.SetObjectKind(IsSymbol("inherited") ? lokInherited : IsSymbol("inline") ? lokInline : lokObject);
    ANode.SetLine(FToken.Line);
    Advance();
    const QString first = ExpectSymbol();
    // "object Panel1: TPanel" gives name Panel1 and type TPanel. "object TPanel" gives an empty
    // name.
    if (IsChar(':')) {
      Advance();
      ANode.SetName(first);
      ANode.SetType(ExpectSymbol());
    } else {
      ANode.SetName(QString());
      ANode.SetType(first);
    }
    ANode.SetIndex(OptionalIndex());
    // Properties come first, then the nested blocks.
    while (FToken.Kind == tkSymbol && !IsSymbol("end") && !IsObjectWord()) {
      TLayoutParam param = ParseProperty();
      ANode.AddParam(param.Name, param.Value, param.Line);
    }
    while (IsObjectWord()) ParseObject(*ANode.AddChild(QString(), QString()));
    if (!IsSymbol("end")) Fail(QStringLiteral("'end' expected"));
    Advance();
    --FDepth;
  }

  TLayoutParam ParseProperty() {
    TLayoutParam param;
    param.Line = FToken.Line;
    if (FToken.Kind != tkSymbol) Fail(QStringLiteral("Identifier expected"));
    param.Name = FToken.Text;
    Advance();
    // Handles dots the lexer did not join because of blanks, e.g. "Font. Style" becomes
    // "Font.Style".
    while (IsChar('.')) {
      Advance();
      param.Name += QLatin1Char('.') + ExpectSymbol();
    }
    if (!IsChar('=')) Fail(QStringLiteral("'=' expected"));
    // The written form runs from just after "=" to the end of the value's last token, so "Color =
    // $00FF" keeps " $00FF", leading blank included.
    const qsizetype from = FToken.End;
    Advance();
    param.Value = ParseValue();
    TLayoutValueReader::KeepWrittenForm(param.Value, FLexer.Text().mid(from, FPrevEnd - from));
    return param;
  }

  TLayoutValue ParseValue() {
    switch (FToken.Kind) {
      case tkInteger: {
        TLayoutValue value = TLayoutValue::Integer(FToken.Integer, FToken.HexDigits);
        Advance();
        return value;
      }
      case tkFloat: {
        TLayoutValue value = TLayoutValue::Float(FToken.Float, FToken.Suffix);
        Advance();
        return value;
      }
      case tkString: {
        QString text = FToken.Text;
        Advance();
        // "'ab' + 'cd'" becomes "abcd". Every piece after a "+" must itself be a string.
        while (IsChar('+')) {
          Advance();
          if (FToken.Kind != tkString) Fail(QStringLiteral("String expected"));
          text += FToken.Text;
          Advance();
        }
        return TLayoutValue::String(text);
      }
      case tkSymbol: {
        const QString name = FToken.Text;
        Advance();
        // A joined "a.b" never reaches here as two tokens, so a dot right after a name is a
        // trailing one, as in "dmMain.".
        if (IsChar('.')) FailReference(name + QLatin1Char('.'));
        return TLayoutValue::Ident(name);
      }
      default:
        break;
    }
    if (IsChar('.')) FailReference(QStringLiteral("."));
    if (IsChar('[')) return ParseSet();
    if (IsChar('(')) return ParseList();
    if (IsChar('<')) return ParseCollection();
    if (IsChar('{')) {
      // ReadBinary moves the lexer past "}" without producing a token. Setting End to that
      // position lets the next Advance record FPrevEnd after the block, so its written form covers
      // all of it.
      TLayoutValue value = TLayoutValue::Binary(FLexer.ReadBinary());
      FToken.End = FLexer.Pos();
      Advance();
      return value;
    }
    Fail(QStringLiteral("Invalid property value"));
  }

  // A name, a dot and no name after it, or a dot first.
  [[noreturn]] void FailReference(const QString& AWritten) const {
    Fail(QStringLiteral("Invalid component reference \"%1\": a name must follow every dot").arg(AWritten));
  }

  TLayoutValue ParseSet() {
    Advance();
    QStringList members;
    // "[]" gives an empty set.
    if (!IsChar(']')) {
      members << ExpectSymbol();
      while (IsChar(',')) {
        Advance();
        members << ExpectSymbol();
      }
    }
    ExpectChar(']');
    return TLayoutValue::Set(members);
  }

  TLayoutValue ParseList() {
    Enter();
    Advance();
    std::vector<TLayoutValue> items;
    // Values are read until ")", with no separators between them; text ending first fails.
    while (!IsChar(')')) {
      if (FToken.Kind == tkEnd) Fail(QStringLiteral("')' expected"));
      items.push_back(ParseValue());
    }
    Advance();
    --FDepth;
    return TLayoutValue::List(std::move(items));
  }

  TLayoutValue ParseCollection() {
    Enter();
    Advance();
    std::vector<TLayoutItem> items;
    // Each "item [n] ... end" holds properties only; nested blocks inside an item fail with "'end'
    // expected".
    while (!IsChar('>')) {
      if (!IsSymbol("item")) Fail(QStringLiteral("'item' expected"));
      Advance();
      TLayoutItem item;
      item.Index = OptionalIndex();
      while (!IsSymbol("end")) {
        if (FToken.Kind != tkSymbol) Fail(QStringLiteral("'end' expected"));
        item.Params.push_back(ParseProperty());
      }
      Advance();
      items.push_back(std::move(item));
    }
    Advance();
    --FDepth;
    return TLayoutValue::Collection(std::move(items));
  }

  TLexer FLexer;
  TToken FToken;
  qsizetype FPrevEnd = 0;  // the position after the last token taken
  int FDepth = 0;
};

// Recurses through every descendant but never tests ANode itself, so the root's class is left
// unchecked.
void CheckClasses(const TUILayout& ANode) {
  for (int i = 0; i < ANode.ChildCount(); ++i) {
    const TUILayout* child = ANode.Child(i);
    if (DesignClassKind(child->Type()) == dcUnknown)
      throw EParserError(ANode.SourceName(), child->Line(), QStringLiteral("Class %1 not found").arg(child->Type()));
    CheckClasses(*child);
  }
}

}  // namespace

std::unique_ptr<TUILayout> ParseLayout(const QString& AText, const QString& ASourceName) {
  std::unique_ptr<TUILayout> root = TLayoutParser(AText, ASourceName).ParseRoot();
  root->SetSourceName(ASourceName);
  // Printed back with the line ends it was written with.
  const qsizetype lineEnd = AText.indexOf(QLatin1Char('\n'));
  // The style comes from the first line only: "\r\n" when the first '\n' follows a '\r'. A text
  // starting with '\n' keeps the default.
  if (lineEnd > 0 && AText[lineEnd - 1] == QLatin1Char('\r')) root->SetLineBreak(QStringLiteral("\r\n"));
  root->SetFinalLineBreak(AText.endsWith(QLatin1Char('\n')));
  return root;
}

void CheckDesignClasses(const TUILayout& ARoot) {
  CheckClasses(ARoot);
}

std::unique_ptr<TUILayout> ReadLayoutFile(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open the layout file \"%1\"").arg(AFileName));
  // Reading one byte past the cap tells a file of exactly the cap apart from a larger one without
  // reading all of a huge file.
  const QByteArray bytes = file.read(cMaxLayoutFileSize + 1);
  if (bytes.size() > cMaxLayoutFileSize)
    throw EInOutError(QStringLiteral("The layout file \"%1\" is too large").arg(AFileName));
  // A read failure is checked after the size test, so a short read is not parsed as if it were the
  // whole file.
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(QStringLiteral("Cannot read the layout file \"%1\"").arg(AFileName));
  // Parsing and class checking both finish before the tree is returned, so a failure leaves the
  // caller with no tree.
  std::unique_ptr<TUILayout> root = ParseLayout(DecodeAnsiText(bytes), AFileName);
  CheckDesignClasses(*root);
  return root;
}
