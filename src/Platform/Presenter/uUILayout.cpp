/*
 * Holds a tree of layout nodes, which are named and typed objects with ordered parameters and
 * owned children, and writes it back as text in the "object … end" form. TLayoutValue is a tagged
 * value made through static factories, each setting the kind and one payload. Comparison,
 * AsVariant and the printer all switch on that kind. ToText runs TLayoutPrinter over the tree with
 * the node's line-end settings, and WriteLayoutFile saves that text as UTF-8. Invalid names and
 * non-finite floats fail a TV_ASSERT during printing.
 */
#include "src/Platform/Presenter/uUILayout.h"

#include <QSaveFile>
#include <charconv>
#include <cmath>
#include <ostream>

#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uUILayout";

TLayoutValue TLayoutValue::Integer(int64_t AValue, int AHexDigits) {
  TLayoutValue result;
  result.FKind = lvInteger;
  result.FInteger = AValue;
  // A negative or zero hex width is stored as 0, which prints in decimal.
  result.FHexDigits = AHexDigits > 0 ? AHexDigits : 0;
  return result;
}

TLayoutValue TLayoutValue::Float(double AValue, char ASuffix) {
  TLayoutValue result;
  result.FKind = lvFloat;
  result.FFloat = AValue;
  result.FSuffix = ASuffix;
  return result;
}

TLayoutValue TLayoutValue::String(const QString& AText) {
  TLayoutValue result;
  result.FKind = lvString;
  result.FText = AText;
  return result;
}

TLayoutValue TLayoutValue::Ident(const QString& AName) {
  TLayoutValue result;
  result.FKind = lvIdent;
  result.FText = AName;
  return result;
}

TLayoutValue TLayoutValue::Boolean(bool AValue) {
  // Booleans are stored as the identifiers True and False, so Boolean(true) equals Ident("True").
  // IsTrue and IsFalse match either identifier ignoring case.
  return Ident(AValue ? QStringLiteral("True") : QStringLiteral("False"));
}

TLayoutValue TLayoutValue::Set(const QStringList& AMembers) {
  TLayoutValue result;
  result.FKind = lvSet;
  result.FMembers = AMembers;
  return result;
}

TLayoutValue TLayoutValue::List(std::vector<TLayoutValue> AItems) {
  TLayoutValue result;
  result.FKind = lvList;
  result.FItems = std::move(AItems);
  return result;
}

TLayoutValue TLayoutValue::Collection(std::vector<TLayoutItem> AItems) {
  TLayoutValue result;
  result.FKind = lvCollection;
  result.FCollection = std::move(AItems);
  return result;
}

TLayoutValue TLayoutValue::Binary(const QByteArray& AData) {
  TLayoutValue result;
  result.FKind = lvBinary;
  result.FData = AData;
  return result;
}

bool TLayoutValue::IsTrue() const {
  return FKind == lvIdent && FText.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool TLayoutValue::IsFalse() const {
  return FKind == lvIdent && FText.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

// Sets, lists, collections and binary data have no scalar form and give an empty Variant. An
// identifier other than True or False comes back as its text.
Variant TLayoutValue::AsVariant() const {
  switch (FKind) {
    case lvInteger:
      return Variant(FInteger);
    case lvFloat:
      return Variant(FFloat);
    case lvString:
      return Variant(FText);
    case lvIdent:
      if (IsTrue()) return Variant(true);
      if (IsFalse()) return Variant(false);
      return Variant(FText);
    default:
      return Variant();
  }
}

// Integers also compare their hex width, so Integer(10, 2) differs from Integer(10, 0). Floats
// also compare their suffix.
bool operator==(const TLayoutValue& A, const TLayoutValue& B) {
  if (A.FKind != B.FKind) return false;
  switch (A.FKind) {
    case lvInteger:
      return A.FInteger == B.FInteger && A.FHexDigits == B.FHexDigits;
    case lvFloat:
      return A.FFloat == B.FFloat && A.FSuffix == B.FSuffix;
    case lvString:
    case lvIdent:
      return A.FText == B.FText;
    case lvSet:
      return A.FMembers == B.FMembers;
    case lvList:
      return A.FItems == B.FItems;
    case lvCollection:
      return A.FCollection == B.FCollection;
    case lvBinary:
      return A.FData == B.FData;
  }
  // Reached only when FKind holds a value outside the cases above.
  return false;
}

bool operator==(const TLayoutItem& A, const TLayoutItem& B) {
  return A.Index == B.Index && A.Params == B.Params;
}

bool operator==(const TLayoutParam& A, const TLayoutParam& B) {
  return A.Name == B.Name && A.Value == B.Value;
}

// The source name is read from the root only, whatever node it is asked of.
QString TUILayout::SourceName() const {
  const TUILayout* root = this;
  while (root->FParent) root = root->FParent;
  return root->FSourceName;
}

void TUILayout::AddParam(const QString& AName, const TLayoutValue& AValue, int ALine) {
  // Duplicate names are kept. FindParam searches from the back, so the last one added wins.
  FParams.push_back(TLayoutParam{AName, AValue, ALine});
}

// Matches names ignoring case and searches newest first. Caption='A' followed by caption='B'
// yields 'B'.
const TLayoutValue* TUILayout::FindParam(const QString& AName) const {
  for (auto it = FParams.rbegin(); it != FParams.rend(); ++it)
    if (it->Name.compare(AName, Qt::CaseInsensitive) == 0) return &it->Value;
  return nullptr;
}

QString TUILayout::ParamString(const QString& AName, const QString& ADefault) const {
  const TLayoutValue* value = FindParam(AName);
  // A parameter of another kind counts as absent, so Caption = 5 returns ADefault.
  return value && value->Kind() == lvString ? value->Text() : ADefault;
}

int64_t TUILayout::ParamInteger(const QString& AName, int64_t ADefault) const {
  const TLayoutValue* value = FindParam(AName);
  return value && value->Kind() == lvInteger ? value->IntegerValue() : ADefault;
}

bool TUILayout::ParamBoolean(const QString& AName, bool ADefault) const {
  const TLayoutValue* value = FindParam(AName);
  if (value && value->IsTrue()) return true;
  if (value && value->IsFalse()) return false;
  // Reached when the parameter is missing or is neither True nor False.
  return ADefault;
}

QString TUILayout::ParamIdent(const QString& AName, const QString& ADefault) const {
  const TLayoutValue* value = FindParam(AName);
  return value && value->Kind() == lvIdent ? value->Text() : ADefault;
}

// The parent owns the child through unique_ptr. The returned pointer stays valid as more children
// are added, since the node itself never moves.
TUILayout* TUILayout::AddChild(const QString& AName, const QString& AType) {
  auto child = std::make_unique<TUILayout>();
  child->FParent = this;
  child->FLevel = FLevel + 1;
  child->FName = AName;
  child->FType = AType;
  FChildLayouts.push_back(std::move(child));
  return FChildLayouts.back().get();
}

// Searches depth-first, this node first and then the children in order, ignoring case. The first
// match wins.
TUILayout* TUILayout::FindByName(const QString& AName) {
  if (FName.compare(AName, Qt::CaseInsensitive) == 0) return this;
  for (const auto& child : FChildLayouts)
    if (TUILayout* found = child->FindByName(AName)) return found;
  return nullptr;
}

// Allows ASCII letters and '_', plus digits after the first character. "_a1" is valid, while "1a",
// "" and non-ASCII letters are not.
bool IsLayoutIdent(const QString& AText) {
  if (AText.isEmpty()) return false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char16_t ch = AText[i].unicode();
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
    if (!letter && !(i > 0 && ch >= '0' && ch <= '9')) return false;
  }
  return true;
}

// Every part between dots must be an identifier. "Font.Style" passes, while "Font." and
// "Font..Style" fail on their empty parts.
bool IsDottedLayoutIdent(const QString& AText) {
  for (const QString& part : AText.split(QLatin1Char('.')))
    if (!IsLayoutIdent(part)) return false;
  return true;
}

namespace {

void CheckName(bool AValid, const QString& AWhat, const QString& AName) {
  TV_ASSERT(AValid, QStringLiteral("Invalid %1 in a layout: [%2]").arg(AWhat, AName));
}

// Indents by two spaces per level.
QString Indent(int ALevel) {
  return QString(ALevel * 2, QLatin1Char(' '));
}

// Characters a reader could take for structure or that hide in a text
// editor are written by number.
bool NeedsCode(const QString& AText, qsizetype AIndex) {
  const QChar ch = AText[AIndex];
  const char16_t code = ch.unicode();
  // Control characters below 32, including tab and newline, and the range 127–159 are coded. An
  // unpaired surrogate is coded too, while a proper surrogate pair stays literal.
  if (code < 32 || (code >= 127 && code < 160)) return true;
  if (ch.isHighSurrogate()) return AIndex + 1 >= AText.size() || !AText[AIndex + 1].isLowSurrogate();
  if (ch.isLowSurrogate()) return AIndex == 0 || !AText[AIndex - 1].isHighSurrogate();
  return false;
}

// Alternates quoted runs with #code runs and doubles inner quotes. "it's" becomes 'it''s', and "a"
// + newline + "b" becomes 'a'#10'b'.
QString QuotedString(const QString& AText) {
  if (AText.isEmpty()) return QStringLiteral("''");
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (NeedsCode(AText, i)) {
      if (quoted) out += QLatin1Char('\'');
      quoted = false;
      out += QLatin1Char('#') + QString::number(AText[i].unicode());
      continue;
    }
    if (!quoted) out += QLatin1Char('\'');
    quoted = true;
    if (AText[i] == QLatin1Char('\'')) out += QLatin1Char('\'');
    out += AText[i];
  }
  if (quoted) out += QLatin1Char('\'');
  return out;
}

// to_chars without a format gives the shortest text that reads back as the same double. 1.0 gives
// "1", which becomes "1.0", while 1e20 gives "1e+20" and is kept. Any suffix goes last.
QString FloatText(double AValue, char ASuffix) {
  TV_ASSERT(std::isfinite(AValue), QStringLiteral("A layout value is not a finite number"));
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), AValue);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  // A float must not read back as an integer.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  if (ASuffix) text += QLatin1Char(ASuffix);
  return text;
}

QString IntegerText(int64_t AValue, int AHexDigits) {
  // The hex form takes the 64-bit two's-complement bits in uppercase, padded on the left to
  // AHexDigits and never cut. Integer(255, 4) prints $00FF, and -1 prints $FFFFFFFFFFFFFFFF.
  if (AHexDigits <= 0) return QString::number(AValue);
  return QLatin1Char('$') +
         QString::number(static_cast<quint64>(AValue), 16).toUpper().rightJustified(AHexDigits, QLatin1Char('0'));
}

// Writes a tree with one kind of line end.
class TLayoutPrinter {
 public:
  explicit TLayoutPrinter(const QString& ALineBreak) : FBreak(ALineBreak) {}

  QString& Out() { return FOut; }

  // Writes "object Name: Type [index]", or just the type when the node is unnamed. Then come the
  // parameters one level deeper, and each child followed by a line end. "end" closes the node at
  // its own level with no line end after it. Names are checked before any output for the node.
  void Object(const TUILayout& ANode, int ALevel) {
    CheckName(ANode.Name().isEmpty() || IsLayoutIdent(ANode.Name()), QStringLiteral("component name"), ANode.Name());
    CheckName(IsLayoutIdent(ANode.Type()), QStringLiteral("class name"), ANode.Type());
    FOut += Indent(ALevel) + QLatin1String(KindWord(ANode.ObjectKind())) + QLatin1Char(' ');
    FOut += ANode.Name().isEmpty() ? ANode.Type() : ANode.Name() + QStringLiteral(": ") + ANode.Type();
    if (ANode.Index() >= 0) FOut += QStringLiteral(" [%1]").arg(ANode.Index());
    FOut += FBreak;
    for (const TLayoutParam& param : ANode.Params()) Param(param, ALevel + 1);
    for (int i = 0; i < ANode.ChildCount(); ++i) {
      Object(*ANode.Child(i), ALevel + 1);
      FOut += FBreak;
    }
    // The root's own last line end is the caller's: a file may end without one.
    FOut += Indent(ALevel) + QStringLiteral("end");
  }

  void Param(const TLayoutParam& AParam, int ALevel) {
    CheckName(IsDottedLayoutIdent(AParam.Name), QStringLiteral("property name"), AParam.Name);
    FOut += Indent(ALevel) + AParam.Name + QStringLiteral(" =");
    // A non-empty WrittenForm is copied as it is right after " =", with no space added. Otherwise
    // the value is printed here.
    if (AParam.Value.WrittenForm().isEmpty()) {
      FOut += QLatin1Char(' ');
      Value(AParam.Value, ALevel);
    } else {
      FOut += AParam.Value.WrittenForm();
    }
    FOut += FBreak;
  }

  void Value(const TLayoutValue& AValue, int ALevel) {
    switch (AValue.Kind()) {
      case lvInteger:
        FOut += IntegerText(AValue.IntegerValue(), AValue.HexDigits());
        break;
      case lvFloat:
        FOut += FloatText(AValue.FloatValue(), AValue.FloatSuffix());
        break;
      case lvString:
        FOut += QuotedString(AValue.Text());
        break;
      case lvIdent:
        CheckName(IsDottedLayoutIdent(AValue.Text()), QStringLiteral("identifier"), AValue.Text());
        FOut += AValue.Text();
        break;
      case lvSet:
        for (const QString& member : AValue.Members())
          CheckName(IsLayoutIdent(member), QStringLiteral("set member"), member);
        FOut += QLatin1Char('[') + AValue.Members().join(QStringLiteral(", ")) + QLatin1Char(']');
        break;
      // Each list item goes on its own line one level deeper, and ')' follows the last item
      // directly. An empty list prints "()".
      case lvList:
        FOut += QLatin1Char('(');
        for (const TLayoutValue& item : AValue.Items()) {
          FOut += FBreak + Indent(ALevel + 1);
          Value(item, ALevel + 1);
        }
        FOut += QLatin1Char(')');
        break;
      // Each collection item gets an "item [index]" line, its parameters two levels deeper and an
      // "end". The closing '>' follows the last "end" directly.
      case lvCollection:
        FOut += QLatin1Char('<');
        for (const TLayoutItem& item : AValue.CollectionItems()) {
          FOut += FBreak + Indent(ALevel + 1) + QStringLiteral("item");
          if (item.Index >= 0) FOut += QStringLiteral(" [%1]").arg(item.Index);
          FOut += FBreak;
          for (const TLayoutParam& param : item.Params) Param(param, ALevel + 2);
          FOut += Indent(ALevel + 1) + QStringLiteral("end");
        }
        FOut += QLatin1Char('>');
        break;
      // Binary data is written as uppercase hex inside braces, 64 hex characters (32 bytes) per
      // line.
      case lvBinary: {
        const QByteArray hex = AValue.Data().toHex().toUpper();
        FOut += QLatin1Char('{');
        for (qsizetype i = 0; i < hex.size(); i += 64)
          FOut += FBreak + Indent(ALevel + 1) + QString::fromLatin1(hex.mid(i, 64));
        FOut += QLatin1Char('}');
        break;
      }
    }
  }

 private:
  static const char* KindWord(TLayoutObjectKind AKind) {
    switch (AKind) {
      case lokInherited:
        return "inherited";
      case lokInline:
        return "inline";
      default:
        return "object";
    }
  }

  QString FBreak;
  QString FOut;
};

}  // namespace

// Only LF and CRLF are accepted.
void TUILayout::SetLineBreak(const QString& ABreak) {
  TV_ASSERT(ABreak == QLatin1String("\n") || ABreak == QLatin1String("\r\n"),
            QStringLiteral("A layout's line end is \"\\n\" or \"\\r\\n\""));
  FLineBreak = ABreak;
}

QString TUILayout::ToText() const {
  TLayoutPrinter printer(FLineBreak);
  printer.Object(*this, 0);
  // FFinalLineBreak decides whether the text ends with a line end after the root's "end".
  if (FFinalLineBreak) printer.Out() += FLineBreak;
  return printer.Out();
}

// Compares structure: name, type, kind, index, the parameters in order, then the children
// recursively. Source name and line-end settings are not compared.
bool SameLayout(const TUILayout& A, const TUILayout& B) {
  if (A.Name() != B.Name() || A.Type() != B.Type() || A.ObjectKind() != B.ObjectKind() || A.Index() != B.Index() ||
      A.Params() != B.Params() || A.ChildCount() != B.ChildCount())
    return false;
  for (int i = 0; i < A.ChildCount(); ++i)
    if (!SameLayout(*A.Child(i), *B.Child(i))) return false;
  return true;
}

// QSaveFile replaces the target only on commit. A short write cancels it, leaving any existing
// file as it was. Failure to open, write or commit returns false.
bool WriteLayoutFile(const TUILayout& ALayout, const QString& AFileName) {
  const QByteArray bytes = ALayout.ToText().toUtf8();
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Looks up the class name in a fixed table, ignoring case, and unlisted names give dcUnknown.
// TMainMenu and TPopupMenu both map to dcMenu.
TDesignClassKind DesignClassKind(const QString& AClassName) {
  static const struct {
    const char* Name;
    TDesignClassKind Kind;
  } cClasses[] = {
      {"TFrame", dcFrame},        {"TMainMenu", dcMenu},   {"TPopupMenu", dcMenu},       {"TMenuItem", dcMenuItem},
      {"TLabel", dcGraphic},      {"TImage", dcGraphic},   {"TBevel", dcGraphic},        {"TSplitter", dcGraphic},
      {"TToolButton", dcGraphic}, {"TPanel", dcWindowed},  {"TPageControl", dcWindowed}, {"TTabSheet", dcWindowed},
      {"TToolBar", dcWindowed},   {"TBitBtn", dcWindowed}, {"TScrollBox", dcWindowed},
  };
  for (const auto& entry : cClasses)
    if (AClassName.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) return entry.Kind;
  return dcUnknown;
}

// These overloads have the signature googletest uses to print values in failure messages.
void PrintTo(const TUILayout& ALayout, std::ostream* AStream) {
  *AStream << ALayout.ToText().toStdString();
}

void PrintTo(const TLayoutValue& AValue, std::ostream* AStream) {
  // A lone value is always printed with "\n" line ends, starting at level 0.
  TLayoutPrinter printer(QStringLiteral("\n"));
  printer.Value(AValue, 0);
  *AStream << printer.Out().toStdString();
}
