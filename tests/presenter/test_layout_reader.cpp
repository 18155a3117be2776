/*
 * Exercises the layout reader and printer on hand-written text: every value form, block headers,
 * typed access to properties, error lines and reasons, depth and size limits, and reading and
 * writing files. Most checks go both ways. ReadValue parses a single property, and ExpectRoundTrip
 * prints a tree with ToText, parses it back and requires SameLayout, so reader and printer must
 * agree on every spelling. Errors are EParserError, carrying the line, the bare reason and a
 * message that quotes the source name. A missing or oversized file throws EInOutError instead.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <limits>

#include "src/Platform/Presenter/uLayoutReader.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/uTextCodec.h"
#include "support/TestEnv.h"

namespace {

QString Utf8(const char* AText) {
  return QString::fromUtf8(AText);
}

// The value of property P in a one-block layout.
TLayoutValue ReadValue(const QString& AValueText) {
  // The one property is wrapped in a minimal frame. The size check flags text that the reader took
  // as no property or as several. A default value is returned then, so the caller still has
  // something to compare.
  const auto root = ParseLayout(QStringLiteral("object A: TFrame\n  P = ") + AValueText + QStringLiteral("\nend\n"));
  EXPECT_EQ(root->Params().size(), 1u);
  return root->Params().empty() ? TLayoutValue() : root->Params().front().Value;
}

// Printing a tree and reading it back gives the same tree.
void ExpectRoundTrip(const TUILayout& ALayout) {
  // A parse error of the printed text is reported together with that text instead of escaping the
  // test. A mismatch prints both texts separated by "---".
  const QString text = ALayout.ToText();
  std::unique_ptr<TUILayout> again;
  try {
    again = ParseLayout(text);
  } catch (const EParserError& e) {
    ADD_FAILURE() << e.what() << "\n" << text;
    return;
  }
  EXPECT_TRUE(SameLayout(ALayout, *again)) << text.toStdString() << "---\n" << again->ToText().toStdString();
}

// Index -1 stands for an item written without "[n]", as the collection rows of ReadsEveryValueForm
// show.
TLayoutItem Item(int AIndex, std::vector<TLayoutParam> AParams) {
  TLayoutItem item;
  item.Index = AIndex;
  item.Params = std::move(AParams);
  return item;
}

TEST(LayoutReader, ReadsEveryValueForm) {
  using V = TLayoutValue;
  // Worked cases: "$00FF00" keeps its six hex digits, and "$FFFFFFFFFFFFFFFF" reads as the 64-bit
  // pattern -1 with 16 digits. "1." is the float 1, and a trailing "s" or "d" is kept as the
  // float's suffix. A doubled quote inside quotes is one quote, "#13#10" codes and "+" join pieces
  // across lines into one string, and a dotted name such as "dmMain.actSave" is a single
  // identifier.
  const std::pair<const char*, TLayoutValue> cases[] = {
      {"0", V::Integer(0)},
      {"-42", V::Integer(-42)},
      {"9223372036854775807", V::Integer(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808", V::Integer(std::numeric_limits<int64_t>::min())},
      {"$00FF00", V::Integer(0xFF00, 6)},
      {"$ff", V::Integer(255, 2)},
      {"$FFFFFFFFFFFFFFFF", V::Integer(-1, 16)},
      {"1.5", V::Float(1.5)},
      {"-0.25", V::Float(-0.25)},
      {"1e3", V::Float(1000)},
      {"2.5E-3", V::Float(0.0025)},
      {"1.", V::Float(1)},
      {"1.5s", V::Float(1.5, 's')},
      {"3d", V::Float(3, 'd')},
      {"''", V::String(QString())},
      {"'abc'", V::String(QStringLiteral("abc"))},
      {"'it''s'", V::String(QStringLiteral("it's"))},
      {"'a'#13#10'b'", V::String(QStringLiteral("a\r\nb"))},
      {"#1046#1078", V::String(Utf8("Жж"))},
      {"#0", V::String(QString(QChar(0)))},
      {"'Документы'", V::String(Utf8("Документы"))},
      {"'first ' +\n    'second'", V::String(QStringLiteral("first second"))},
      {"'a' + #9 + 'b'", V::String(QStringLiteral("a\tb"))},
      {"True", V::Boolean(true)},
      {"alClient", V::Ident(QStringLiteral("alClient"))},
      {"dmMain.actSave", V::Ident(QStringLiteral("dmMain.actSave"))},
      {"Frame1.Panel2.Button_3", V::Ident(QStringLiteral("Frame1.Panel2.Button_3"))},
      {"(Form1.Edit1 b)", V::List({V::Ident(QStringLiteral("Form1.Edit1")), V::Ident(QStringLiteral("b"))})},
      {"[]", V::Set({})},
      {"[akLeft, akTop]", V::Set({QStringLiteral("akLeft"), QStringLiteral("akTop")})},
      {"()", V::List({})},
      {"(\n  'a'\n  'b')", V::List({V::String(QStringLiteral("a")), V::String(QStringLiteral("b"))})},
      {"(1 2.5 'x' + 'y' Ident [a] (3))",
       V::List({V::Integer(1), V::Float(2.5), V::String(QStringLiteral("xy")), V::Ident(QStringLiteral("Ident")),
                V::Set({QStringLiteral("a")}), V::List({V::Integer(3)})})},
      {"<>", V::Collection({})},
      {"<\n  item\n    Caption = 'A'\n    Font.Size = 10\n  end\n  item [3]\n  end>",
       V::Collection({Item(-1, {{QStringLiteral("Caption"), V::String(QStringLiteral("A"))},
                                {QStringLiteral("Font.Size"), V::Integer(10)}}),
                      Item(3, {})})},
      {"<item Items = <item end> end>",
       V::Collection({Item(-1, {{QStringLiteral("Items"), V::Collection({Item(-1, {})})}})})},
      {"{}", V::Binary(QByteArray())},
      {"{0A0b\n  FF}", V::Binary(QByteArray("\x0A\x0B\xFF", 3))},
  };
  // Each row is checked both ways. The text must read as the expected value, and that value, not
  // the text, must print and read back unchanged, so a form like "1." need not print as written.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadValue(QString::fromUtf8(text)), expected);
    TUILayout layout;
    layout.SetType(QStringLiteral("TFrame"));
    layout.AddParam(QStringLiteral("P"), expected);
    ExpectRoundTrip(layout);
  }
}

TEST(LayoutReader, ReadsBlocksInOrder) {
  // Keywords match ignoring case ("END", "INLINE"), a block may have no name ("object TLabel"),
  // and "[2]" after the class is the order index.
  const auto root =
      ParseLayout(Utf8("object Main: TFrame\n"
                       "  Width = 10\n"
                       "  font.name = 'Tahoma'\n"
                       "  WIDTH = 20\n"
                       "  inherited Top: TPanel [2]\n"
                       "    object TLabel\n"
                       "    END\n"
                       "  end\n"
                       "  INLINE Embedded: TFrame\n"
                       "  end\n"
                       "end"));
  EXPECT_EQ(root->Name(), QStringLiteral("Main"));
  EXPECT_EQ(root->Type(), QStringLiteral("TFrame"));
  // The repeated Width is kept as its own entry, since properties are not merged. Each entry keeps
  // its spelling and its 1-based line.
  ASSERT_EQ(root->Params().size(), 3u);
  EXPECT_EQ(root->Params()[1].Name, QStringLiteral("font.name"));
  EXPECT_EQ(root->Params()[1].Line, 3);
  // Properties are found ignoring case; a repeated one counts as written last.
  EXPECT_EQ(root->ParamInteger(QStringLiteral("width")), 20);
  EXPECT_EQ(root->ParamString(QStringLiteral("Font.Name")), QStringLiteral("Tahoma"));
  // Width is an integer, so ParamString falls back to its default rather than converting the
  // number.
  EXPECT_EQ(root->ParamString(QStringLiteral("Width"), QStringLiteral("none")), QStringLiteral("none"));
  ASSERT_EQ(root->ChildCount(), 2);
  const TUILayout* top = root->Child(0);
  EXPECT_EQ(top->ObjectKind(), lokInherited);
  EXPECT_EQ(top->Index(), 2);
  EXPECT_EQ(top->Line(), 5);
  // Level counts nesting below the root: the root's direct children are 1 and theirs are 2.
  EXPECT_EQ(top->Level(), 1);
  EXPECT_EQ(top->Parent(), root.get());
  ASSERT_EQ(top->ChildCount(), 1);
  EXPECT_EQ(top->Child(0)->Name(), QString());
  EXPECT_EQ(top->Child(0)->Type(), QStringLiteral("TLabel"));
  EXPECT_EQ(top->Child(0)->Level(), 2);
  EXPECT_EQ(root->Child(1)->ObjectKind(), lokInline);
  // FindByName searches the whole tree ignoring case and returns the node itself, the same pointer
  // Child gives.
  EXPECT_EQ(root->FindByName(QStringLiteral("embedded")), root->Child(1));
  ExpectRoundTrip(*root);
}

TEST(LayoutReader, ValuesReadAsVariants) {
  const auto root = ParseLayout(
      Utf8("object F: TFrame\n  A = 5\n  B = 2.5\n  C = 'x'\n  D = false\n  E = alTop\n  G = [akLeft]\nend"));
  // Integers become int64_t variants and floats become doubles. Strings and identifiers both
  // become string variants, and "false" in lower case is still a varBoolean. A set has no variant
  // form and stays unassigned.
  EXPECT_EQ(root->FindParam(QStringLiteral("A"))->AsVariant(), Variant(int64_t(5)));
  EXPECT_EQ(root->FindParam(QStringLiteral("B"))->AsVariant(), Variant(2.5));
  EXPECT_EQ(root->FindParam(QStringLiteral("C"))->AsVariant(), Variant("x"));
  EXPECT_EQ(root->FindParam(QStringLiteral("D"))->AsVariant().VarType(), varBoolean);
  // The default of true is ignored because D is present.
  EXPECT_FALSE(root->ParamBoolean(QStringLiteral("D"), true));
  EXPECT_EQ(root->FindParam(QStringLiteral("E"))->AsVariant(), Variant("alTop"));
  EXPECT_EQ(root->ParamIdent(QStringLiteral("E")), QStringLiteral("alTop"));
  EXPECT_TRUE(root->FindParam(QStringLiteral("G"))->AsVariant().IsUnassigned());
  EXPECT_EQ(root->FindParam(QStringLiteral("missing")), nullptr);
}

struct TMalformed {
  const char* Text;
  int Line;
  const char* Reason;
};

TEST(LayoutReader, MalformedTextNamesItsLine) {
  const TMalformed cases[] = {
      {"", 1, "Unexpected end of text, 'object' expected"},
      {"   \n\n", 3, "Unexpected end of text, 'object' expected"},
      {"panel A: TPanel\nend", 1, "'object' expected"},
      {"object A: TFrame\n  Width = 1\n", 3, "Unexpected end of text, 'end' expected"},
      {"object A: TFrame\n  object B: TPanel\n", 3, "Unexpected end of text, 'end' expected"},
      {"object A: 5\nend", 1, "Identifier expected"},
      {"object A: TFrame [x]\nend", 1, "Order index expected"},
      {"object A: TFrame [-1]\nend", 1, "Order index expected"},
      {"object A: TFrame\n  Caption = 'abc\nend\n", 2, "Unterminated string"},
      {"object A: TFrame\n  Caption = 'abc", 2, "Unterminated string"},
      {"object A: TFrame\n  Width = 9223372036854775808\nend", 2, "Integer out of range"},
      {"object A: TFrame\n  Color = $12345678901234567\nend", 2, "Integer out of range"},
      {"object A: TFrame\n  Color = $\nend", 2, "Invalid number"},
      {"object A: TFrame\n  Color = $FFzz\nend", 2, "Invalid number"},
      {"object A: TFrame\n  Width = 12px\nend", 2, "Invalid number"},
      {"object A: TFrame\n  Width = 1e\nend", 2, "Invalid number"},
      {"object A: TFrame\n  Width = 1.2.3\nend", 2, "Invalid number"},
      {"object A: TFrame\n  Ratio = 1e999\nend", 2, "Floating point number out of range"},
      {"object A: TFrame\n  Caption = #70000\nend", 2, "Invalid character code"},
      {"object A: TFrame\n  Caption = 'a'#\nend", 2, "Invalid character code"},
      {"object A: TFrame\n  Caption = 'a' + 5\nend", 2, "String expected"},
      {"object A: TFrame\n  Caption = 'a' +\n", 3, "Unexpected end of text, String expected"},
      {"object A: TFrame\n  Width 1\nend", 2, "'=' expected"},
      {"object A: TFrame\n  Font. = 1\nend", 2, "Identifier expected"},
      {"object A: TFrame\n  Width = }\nend", 2, "Invalid property value"},
      {"object A: TFrame\n  Width = -\nend", 2, "Invalid property value"},
      {"object A: TFrame\n  Anchors = [akLeft akTop]\nend", 2, "']' expected"},
      {"object A: TFrame\n  Anchors = [akLeft,]\nend", 2, "Identifier expected"},
      {"object A: TFrame\n  Anchors = [1]\nend", 2, "Identifier expected"},
      {"object A: TFrame\n  Lines = ('a'\n", 3, "Unexpected end of text, ')' expected"},
      {"object A: TFrame\n  Items = <\n    thing\n  end>\nend", 3, "'item' expected"},
      {"object A: TFrame\n  Items = <\n    item\n      5\n    end>\nend", 4, "'end' expected"},
      {"object A: TFrame\n  Items = <item\n", 3, "Unexpected end of text, 'end' expected"},
      {"object A: TFrame\n  Data = {0A0}\nend", 2, "Invalid binary value: odd number of digits"},
      {"object A: TFrame\n  Data = {0A\n  0G}\nend", 3, "Invalid binary value"},
      {"object A: TFrame\n  Data = {0A0B\n  0C", 2, "Unexpected end of text, '}' expected"},
      {"object A: TFrame\n  object B: TPanel\n  end\n  Width = 1\nend", 4, "'end' expected"},
      {"object A: TFrame\nend\nobject B: TFrame\nend", 3, "Text after the end of the layout"},
      {"object A: TFrame\n  Width = \x01\nend", 2, "Invalid character #1"},
      // A reference to another form's component is names joined by single dots.
      {"object A: TFrame\n  Images = MainForm.\nend", 2,
       "Invalid component reference \"MainForm.\": a name must follow every dot"},
      {"object A: TFrame\n  Images = MainForm..ImageList1\nend", 2,
       "Invalid component reference \"MainForm.\": a name must follow every dot"},
      {"object A: TFrame\n  Images = MainForm. ImageList1\nend", 2,
       "Invalid component reference \"MainForm.\": a name must follow every dot"},
      {"object A: TFrame\n  Images = MainForm.1st\nend", 2,
       "Invalid component reference \"MainForm.\": a name must follow every dot"},
      {"object A: TFrame\n  Images = MainForm.ImageList1.\nend", 2,
       "Invalid component reference \"MainForm.ImageList1.\": a name must follow every dot"},
      {"object A: TFrame\n  Images = .ImageList1\nend", 2,
       "Invalid component reference \".\": a name must follow every dot"},
      {"object A: TFrame\n  Lines = (a\n    Form1.)\nend", 3,
       "Invalid component reference \"Form1.\": a name must follow every dot"},
      {"object A: TFrame\n  Items = <item Action = dm.\n  end>\nend", 2,
       "Invalid component reference \"dm.\": a name must follow every dot"},
      {"object Main.Form: TFrame\nend", 1, "Identifier expected"},
      {"object A: TFrame\n  object B: Unit1.TPanel\n  end\nend", 2, "Identifier expected"},
      {"object A: TFrame\n  Anchors = [Form1.akLeft]\nend", 2, "Identifier expected"},
  };
  for (const TMalformed& entry : cases) {
    SCOPED_TRACE(entry.Text);
    try {
      // A source name is passed so that the full message format can be checked.
      ParseLayout(QString::fromUtf8(entry.Text), QStringLiteral("layouts/Broken.dfm"));
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Line(), entry.Line);
      EXPECT_EQ(e.Reason(), QString::fromUtf8(entry.Reason));
      EXPECT_EQ(e.Message(), QStringLiteral("\"layouts/Broken.dfm\", line %1: %2").arg(entry.Line).arg(e.Reason()));
    }
  }
}

// A small layout in the form the printer writes, with every value form.
const char* const cCanonical =
    "object Sample: TFrame\n"
    "  Left = 0\n"
    "  Width = -12\n"
    "  Color = $00F0F0F0\n"
    "  Ratio = 0.1\n"
    "  Stamp = 45000.5d\n"
    "  Caption = 'Отчёт ''A'''#13#10'next'\n"
    "  Font.Style = [fsBold, fsItalic]\n"
    "  Visible = False\n"
    "  Lines.Strings = (\n"
    "    'one'\n"
    "    (\n"
    "      2)\n"
    "    three)\n"
    "  Columns = <\n"
    "    item\n"
    "      Width = 5\n"
    "      Items = <>\n"
    "    end\n"
    "    item [1]\n"
    "      Title = ''\n"
    "    end>\n"
    "  Glyph.Data = {\n"
    "    00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF\n"
    "    0102}\n"
    "  object TPanel\n"
    "    Caption = '$'\n"
    "  end\n"
    "  inherited Bar: TToolBar [0]\n"
    "    inline Inner: TFrame\n"
    "    end\n"
    "  end\n"
    "end\n";

// The canonical text must print back character for character, which fixes the printer's form.
// Indents are two spaces, each list item sits on its own line, "end>" closes a collection, and
// binary data goes in rows of 32 bytes: its 34 bytes print as a row of 32 and a row of 2.
TEST(LayoutReader, PrinterWritesTheTextItRead) {
  const QString text = QString::fromUtf8(cCanonical);
  const auto root = ParseLayout(text);
  EXPECT_EQ(root->ToText(), text);
}

TEST(LayoutReader, FloatsSurviveARoundTripInAnyLocale) {
  // A Russian locale writes a comma as the decimal separator, so a printer or reader that followed
  // the locale would fail here.
  TLocaleGuard russian(QLocale(QLocale::Russian));
  // The values cover exponents in both directions, a long fraction, whole numbers and the largest
  // double.
  for (double value : {0.1, 1e20, 1e-7, -123456789.125, 5.0, -0.5, std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(value);
    TUILayout layout;
    layout.SetType(QStringLiteral("TFrame"));
    layout.AddParam(QStringLiteral("P"), TLayoutValue::Float(value));
    ExpectRoundTrip(layout);
  }
}

TEST(LayoutReader, EveryTruncationFailsCleanly) {
  const QString text = QString::fromUtf8(cCanonical);
  // Cutting the final line break still leaves a whole layout.
  for (qsizetype length = 0; length < text.size() - 1; ++length) {
    SCOPED_TRACE(length);
    EXPECT_THROW(ParseLayout(text.left(length)), EParserError);
  }
}

TEST(LayoutReader, NestingIsLimited) {
  // Each generator nests to ADepth counting the root block. Blocks nest ADepth objects, while
  // lists and items put ADepth-1 levels inside the one root frame. So make(cMaxLayoutDepth) must
  // read, and one level more must fail with the depth reason.
  const auto nestedBlocks = [](int ADepth) {
    QString text;
    for (int i = 0; i < ADepth; ++i) text += QStringLiteral("object P%1: TPanel\n").arg(i);
    for (int i = 0; i < ADepth; ++i) text += QStringLiteral("end\n");
    return text;
  };
  const auto nestedLists = [](int ADepth) {
    return QStringLiteral("object A: TFrame\n  P = ") + QString(ADepth - 1, QLatin1Char('(')) +
           QString(ADepth - 1, QLatin1Char(')')) + QStringLiteral("\nend\n");
  };
  const auto nestedItems = [](int ADepth) {
    QString text = QStringLiteral("object A: TFrame\n  P = ");
    for (int i = 1; i < ADepth; ++i) text += QStringLiteral("<item P = ");
    text += QStringLiteral("0");
    for (int i = 1; i < ADepth; ++i) text += QStringLiteral(" end>");
    return text + QStringLiteral("\nend\n");
  };
  for (const auto& make : {std::function<QString(int)>(nestedBlocks), std::function<QString(int)>(nestedLists),
                           std::function<QString(int)>(nestedItems)}) {
    EXPECT_NO_THROW(ParseLayout(make(cMaxLayoutDepth)));
    try {
      ParseLayout(make(cMaxLayoutDepth + 1));
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Reason(), QStringLiteral("Layout is nested too deeply"));
    }
    // Far deeper input stops at the limit instead of exhausting the stack.
    EXPECT_THROW(ParseLayout(make(200000)), EParserError);
  }
}

TEST(LayoutReader, LineBreaksInValuesCannotForgeBlocks) {
  TUILayout layout;
  layout.SetName(QStringLiteral("F"));
  layout.SetType(QStringLiteral("TFrame"));
  // The caption holds quotes and line breaks that, printed as typed, would close the block and
  // open a new one.
  layout.AddParam(QStringLiteral("Caption"), TLayoutValue::String(QStringLiteral("x'\nend\nobject Evil: TPanel\n'")));
  // Lone surrogates, the NEL character and a character outside the basic plane must all survive
  // printing and reading.
  layout.AddParam(QStringLiteral("Hint"),
                  TLayoutValue::String(QString(QChar(0xD800)) + QChar(0x85) + Utf8("😀") + QChar(0xDC00)));
  const QString text = layout.ToText();
  // Four line breaks allow only the header, the two properties and "end", so no break inside a
  // value reached the text as a raw line break.
  EXPECT_EQ(text.count(QLatin1Char('\n')), 4);
  ExpectRoundTrip(layout);

  // Names are never written unless they are identifiers.
  const std::pair<const char*, std::function<void(TUILayout&)>> badNames[] = {
      {"component name", [](TUILayout& L) { L.SetName(QStringLiteral("A: TPanel\nend")); }},
      {"class name", [](TUILayout& L) { L.SetType(QStringLiteral("T Panel")); }},
      {"property name", [](TUILayout& L) { L.AddParam(QStringLiteral("Font..Name"), TLayoutValue()); }},
      {"identifier", [](TUILayout& L) { L.AddParam(QStringLiteral("Align"), TLayoutValue::Ident(QString())); }},
      {"set member",
       [](TUILayout& L) { L.AddParam(QStringLiteral("Anchors"), TLayoutValue::Set({QStringLiteral("a]\n")})); }},
  };
  for (const auto& [what, spoil] : badNames) {
    SCOPED_TRACE(what);
    TUILayout bad;
    bad.SetType(QStringLiteral("TFrame"));
    spoil(*bad.AddChild(QStringLiteral("Child"), QStringLiteral("TPanel")));
    EXPECT_TRUE(
        MessageUpToLine([&] { (void)bad.ToText(); }).startsWith(QStringLiteral("Invalid %1 in a layout").arg(what)))
        << MessageUpToLine([&] { (void)bad.ToText(); });
  }
}

TEST(LayoutReader, FileReaderChecksClassesAndNamesTheFile) {
  TTempFolder folder;
  // Windows-1251 without a byte-order mark is read by the house rule.
  folder.Write(QStringLiteral("Ansi.dfm"), EncodeWin1251(Utf8("object Ansi: TSomeFrame\n  Caption = 'Фонды'\nend\n")));
  const auto ansi = ReadLayoutFile(folder.File(QStringLiteral("Ansi.dfm")));
  EXPECT_EQ(ansi->ParamString(QStringLiteral("Caption")), Utf8("Фонды"));
  // The file's path becomes the layout's source name.
  EXPECT_EQ(ansi->SourceName(), folder.File(QStringLiteral("Ansi.dfm")));

  folder.Write(QStringLiteral("Unknown.dfm"),
               "object U: TFrame\n  object P: TPanel\n    object E: TEdit\n    end\n  end\nend\n");
  try {
    ReadLayoutFile(folder.File(QStringLiteral("Unknown.dfm")));
    ADD_FAILURE() << "no error";
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("\"%1\", line 3: Class TEdit not found").arg(folder.File(QStringLiteral("Unknown.dfm"))));
  }

  folder.Write(QStringLiteral("Broken.dfm"), "object B: TFrame\n  Caption = 'open\nend\n");
  try {
    ReadLayoutFile(folder.File(QStringLiteral("Broken.dfm")));
    ADD_FAILURE() << "no error";
  } catch (const EParserError& e) {
    // Parse errors from a file carry the file's path as their source name.
    EXPECT_EQ(e.SourceName(), folder.File(QStringLiteral("Broken.dfm")));
    EXPECT_EQ(e.Line(), 2);
  }

  // A missing file and a file one byte over cMaxLayoutFileSize both throw EInOutError, not a parse
  // error. The big file is made with resize and holds no layout text, so only its size is tested.
  EXPECT_THROW(ReadLayoutFile(folder.File(QStringLiteral("Missing.dfm"))), EInOutError);
  QFile big(folder.File(QStringLiteral("Big.dfm")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(cMaxLayoutFileSize + 1));
  big.close();
  EXPECT_THROW(ReadLayoutFile(folder.File(QStringLiteral("Big.dfm"))), EInOutError);
}

// The written file must hold exactly ToText as UTF-8 and read back as the same tree. A folder that
// does not exist makes WriteLayoutFile return false rather than throw.
TEST(LayoutReader, WrittenFileReadsBack) {
  TTempFolder folder;
  TUILayout layout;
  layout.SetName(QStringLiteral("Dump"));
  layout.SetType(QStringLiteral("TFrame"));
  TUILayout* panel = layout.AddChild(QStringLiteral("Panel1"), QStringLiteral("TPanel"));
  panel->AddParam(QStringLiteral("Caption"), TLayoutValue::String(Utf8("Панель")));
  panel->AddParam(QStringLiteral("Width"), TLayoutValue::Integer(250));
  ASSERT_TRUE(WriteLayoutFile(layout, folder.File(QStringLiteral("Dump.dfm"))));
  EXPECT_EQ(folder.Read(QStringLiteral("Dump.dfm")), layout.ToText().toUtf8());
  EXPECT_TRUE(SameLayout(layout, *ReadLayoutFile(folder.File(QStringLiteral("Dump.dfm")))));
  EXPECT_FALSE(WriteLayoutFile(layout, folder.File(QStringLiteral("no/such/folder/Dump.dfm"))));
}

// Class names match ignoring case ("tpopupmenu"). TToolButton counts as graphic and TBitBtn as
// windowed, while unknown or empty names give dcUnknown.
TEST(LayoutReader, DesignClassKinds) {
  const std::pair<const char*, TDesignClassKind> cases[] = {
      {"TFrame", dcFrame},
      {"TMainMenu", dcMenu},
      {"tpopupmenu", dcMenu},
      {"TMenuItem", dcMenuItem},
      {"TLabel", dcGraphic},
      {"TImage", dcGraphic},
      {"TBevel", dcGraphic},
      {"TSplitter", dcGraphic},
      {"TToolButton", dcGraphic},
      {"TPanel", dcWindowed},
      {"TPageControl", dcWindowed},
      {"TTabSheet", dcWindowed},
      {"TToolBar", dcWindowed},
      {"TBitBtn", dcWindowed},
      {"TScrollBox", dcWindowed},
      {"TEdit", dcUnknown},
      {"", dcUnknown},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DesignClassKind(QString::fromLatin1(name)), kind);
  }
}

}  // namespace
