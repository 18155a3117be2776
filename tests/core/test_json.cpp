/*
 * Tests the JSON library: ASCII-only string escaping, locale-independent numbers and currency
 * amounts, colour texts, a strict parser over bytes and byte ranges, round trips that keep
 * duplicate names and original number texts, typed extractors, paths, files, and node ownership
 * across threads, edits, removal and cloning. The JSONTest fixture switches the number format to
 * one with a decimal comma before each test, so any place that reads or writes numbers through the
 * locale shows up. Parse narrows a parsed value to an object for tests that need one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uJSONColors.h"
#include "support/TestEnv.h"

namespace {

// JSON must not depend on the process's number format: every test runs with
// a comma as decimal separator.
class JSONTest : public ::testing::Test {
 protected:
  // NumberValueTexts and TypedExtractors show the effect: Value() and ExtractString give "2,5" for
  // 2.5, while ToString keeps the point.
  void SetUp() override { FormatSettings() = TFormatSettings::Russian(); }

  // Gives null both when parsing fails and when the top-level value is not an object; after the
  // dynamic_cast check, ownership moves from the generic pointer into a TJSONObject pointer.
  static std::unique_ptr<TJSONObject> Parse(const char* AText) {
    std::unique_ptr<TJSONValue> value = TJSONObject::ParseJSONValue(QString::fromUtf8(AText));
    if (!dynamic_cast<TJSONObject*>(value.get())) return nullptr;
    return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(value.release()));
  }

 private:
  // As a member, the guard is built with the fixture, before SetUp changes the format settings.
  TFormatSettingsGuard FFormatGuard;
};

TEST_F(JSONTest, WriterEscapesToPureAscii) {
  const std::pair<QString, const char*> cases[] = {
      {QStringLiteral("a/b\tЖ"), R"("a\/b\t\u0416")"},
      {QStringLiteral("\"\\\b\f\n\r"), R"("\"\\\b\f\n\r")"},
      {QString(QChar(1)) + QChar(0x1F) + QChar(0x7F), "\"\\u0001\\u001F\x7F\""},
      {QStringLiteral("é€😀"), R"("\u00E9\u20AC\uD83D\uDE00")"},
      {QString(QChar(0xDC00)), R"("\uDC00")"},  // a lone surrogate survives as its code unit
      {QString(), R"("")"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    TJSONString value(text);
    EXPECT_EQ(value.ToString(), QString::fromLatin1(expected));
    // EstimatedByteSize is an upper bound on the bytes actually written.
    EXPECT_LE(value.ToJSONBytes().size(), value.EstimatedByteSize());
    // And it reads back to the same UTF-16 text.
    auto parsed = TJSONObject::ParseJSONValue(value.ToString());
    EXPECT_TRUE(parsed);
    if (parsed) {
      EXPECT_EQ(parsed->Value(), text);
    }
  }
  TJSONString raw(QStringLiteral("Ж/😀\n"));
  // ToRawString escapes as ToString does but keeps non-ASCII characters as they are: '/' and the
  // newline are still escaped.
  EXPECT_EQ(raw.ToRawString(), QStringLiteral("\"Ж\\/😀\\n\""));
}

TEST_F(JSONTest, NumbersAreWrittenWithAPointInEveryLocale) {
  // 1/3 is written with 15 significant digits, exponents take an uppercase E with no plus sign or
  // leading zeros, the smallest int64 is written exactly, and NaN and infinities become null.
  TJSONObject object;
  object.StoreFloat("third", 1.0 / 3);
  object.StoreFloat("tenth", 0.1);
  object.StoreFloat("millionth", 1e-6);
  object.StoreFloat("half", 2.5);
  object.StoreFloat("big", 1e20);
  object.StoreInteger("min", std::numeric_limits<int64_t>::min());
  object.StoreFloat("nan", std::nan(""));
  object.StoreFloat("inf", -std::numeric_limits<double>::infinity());
  object.StoreBoolean("yes", true);
  object.StoreBoolean("no", false);
  EXPECT_EQ(object.ToString(), R"({"third":0.333333333333333,"tenth":0.1,"millionth":1E-6,"half":2.5,"big":1E20,)"
                               R"("min":-9223372036854775808,"nan":null,"inf":null,"yes":true,"no":false})");
  TJSONArray array;
  // Add returns the array, so calls chain; a NaN element is written as null.
  array.Add(std::numeric_limits<double>::quiet_NaN())->Add(1.5)->Add(7)->Add("x")->Add(true);
  // An empty object pointer passed to Add is written as null, unlike AddElement(nullptr) in
  // AddPairRules, which adds nothing.
  array.Add(std::unique_ptr<TJSONObject>());
  EXPECT_EQ(array.ToString(), R"([null,1.5,7,"x",true,null])");
  EXPECT_EQ(TJSONNumber(std::numeric_limits<double>::infinity()).ToString(), "null");
}

TEST_F(JSONTest, StoredValuesReadBackThroughText) {
  TJSONObject stored;
  stored.StoreString("s", QStringLiteral("Фонд \"Альфа\"\t/\\ 😀"));
  stored.StoreInteger("i", -2147483647 - 1);
  // 1 << 53 is 9007199254740992; the read-back number keeps exactly that digit text.
  stored.StoreInteger("big", int64_t(1) << 53);
  stored.StoreFloat("f", -1234.5678e-3);
  stored.StoreFloat("tiny", 1.5e-300);
  stored.StoreBoolean("t", true);
  stored.StoreBoolean("b", false);
  // An opaque colour with a name is written as the name and the other as #-hex (see ColourTexts);
  // both read back to the same value.
  stored.StoreColor("named", 0xFFFF0000);
  stored.StoreColor("other", 0x7F010203);
  auto read = TJSONObject::LoadFromText(stored.ToString());
  ASSERT_TRUE(read);
  // Text to object and back to text must give identical text, which covers every kind of stored
  // value at once.
  EXPECT_EQ(read->ToString(), stored.ToString());
  EXPECT_EQ(read->ExtractString("s"), QStringLiteral("Фонд \"Альфа\"\t/\\ 😀"));
  EXPECT_EQ(read->ExtractInteger("i"), -2147483647 - 1);
  EXPECT_EQ(static_cast<TJSONNumber*>(read->ExtractValue("big"))->NumberText(), "9007199254740992");
  // -1234.5678e-3 is -1.2345678.
  EXPECT_DOUBLE_EQ(read->ExtractFloat("f"), -1.2345678);
  EXPECT_DOUBLE_EQ(read->ExtractFloat("tiny"), 1.5e-300);
  EXPECT_TRUE(read->ExtractBoolean("t"));
  EXPECT_FALSE(read->ExtractBoolean("b"));
  EXPECT_EQ(read->ExtractColor("named"), 0xFFFF0000u);
  EXPECT_EQ(read->ExtractColor("other"), 0x7F010203u);
}

TEST_F(JSONTest, CurrencyAmountsStayExact) {
  // A Currency is an int64 counted in units of 0.0001: FromScaled(-123456) is -12.3456, and the
  // largest int64 is 922337203685477.5807.
  const Currency largest = Currency::FromScaled(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(TJSONNumber(largest).ToString(), "922337203685477.5807");
  EXPECT_EQ(TJSONNumber(Currency::FromScaled(-123456)).ToString(), "-12.3456");
  // A fifth decimal rounds half to even: 0.00005 gives 0, 0.00015 gives 2 and -0.00025 gives -2,
  // while 0.000051 is above half and gives 1. "1e2" is 100 × 10000 = 1000000.
  const std::pair<const char*, int64_t> cases[] = {
      {"12.3456", 123456},
      {"922337203685477.5807", std::numeric_limits<int64_t>::max()},
      {"-1", -10000},
      {"0.00005", 0},
      {"0.00015", 2},
      {"0.000051", 1},
      {"1e2", 1000000},
      {"-0.00025", -2},
      {"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& [text, scaled] : cases)
    EXPECT_EQ(TJSONNumber::FromText(QString::fromLatin1(text))->AsCurrency().Scaled(), scaled) << text;
  // One unit past either end of int64 throws EConvertError. "-922337203685477.58086" rounds to
  // ...5809, past the minimum, so it throws too, as does 1e300.
  EXPECT_THROW(TJSONNumber::FromText("922337203685477.5808")->AsCurrency(), EConvertError);
  EXPECT_THROW(TJSONNumber::FromText("-922337203685477.5809")->AsCurrency(), EConvertError);
  EXPECT_THROW(TJSONNumber::FromText("-922337203685477.58086")->AsCurrency(), EConvertError);
  EXPECT_THROW(TJSONNumber::FromText("1e300")->AsCurrency(), EConvertError);
}

TEST_F(JSONTest, StrictParser) {
  const char* accepted[] = {
      R"({})",
      R"([])",
      R"({"a":1})",
      "  {\"a\" : [1, -0, 0.5, 1e5, 1E+5, 2e-3] }  \r\n\t",
      R"("text")",
      R"(-12.5e10)",
      R"(true)",
      R"(null)",
      R"([{"a":{"b":[]}}])",
      R"(["\u00e9\/\"\\"])",
      "[\"\xD0\x96\xF0\x9F\x98\x80\"]",
      R"({"":1})",
      "  [1]",
  };
  // As bytes: a QString would already have replaced invalid UTF-8.
  for (const char* text : accepted) EXPECT_TRUE(TJSONObject::ParseJSONValue(QByteArray(text))) << text;
  // Rejected: empty input, trailing commas, a missing colon, anything after the value (a blank
  // after a top-level scalar, though not after a container), leading zeros, "1.", ".5" and "+1",
  // single quotes, bare names, bad escapes, a raw tab in a string, miscased literals, NaN,
  // Infinity, and overlong, surrogate, stray, truncated or interrupted UTF-8.
  const char* rejected[] = {
      "",
      " ",
      R"({"a":1,})",
      R"([1,])",
      R"({"a" 1})",
      R"({"a":1}x)",
      R"({"a":1}})",
      R"("text" )",
      "1 ",
      R"(true false)",
      R"([01])",
      R"([1.])",
      R"([.5])",
      R"([+1])",
      R"([1e])",
      R"([-])",
      R"({'a':1})",
      R"({a:1})",
      R"(["\x"])",
      R"(["\u12"])",
      R"(["\u12G4"])",
      "[\"a\tb\"]",
      R"([True])",
      R"(nul)",
      R"([1,,2])",
      R"({,})",
      R"([)",
      R"({"a":)",
      R"(["abc)",
      "[\"\xC0\xAF\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xFF\"]",
      "[\"\xE2\x82\"]",
      "[\"\xD0\x96\xD0\"]",
      "[\"\xD0\x96 \xD0"
      "a\"]",
      "[\"\xD0\x96 \xC1\xBF\"]",
      "[\"\xD0\x96\x96\"]",
      "[\"\xD0\x96 \xFF\"]",
      "[\"\xD0\x96"
      "a\tb\"]",
      "[\"\xD0\x96 \xD0\x96",
      R"([NaN])",
      R"([Infinity])",
  };
  for (const char* text : rejected) EXPECT_FALSE(TJSONObject::ParseJSONValue(QByteArray(text))) << text;
  // The explicit length of 4 includes the NUL after the value, which counts as trailing garbage.
  EXPECT_FALSE(TJSONObject::ParseJSONValue(QByteArray("[1]\0", 4)));
  // The arguments are offset 2 and length 3, so only "[1]" is parsed and the bytes outside the
  // range are ignored.
  EXPECT_TRUE(TJSONObject::ParseJSONValue(QByteArray("xx[1]yy"), 2, 3));
  // A text cut inside an escape or a character, also where the bytes after
  // the parsed range would complete it.
  const std::pair<const char*, const char*> cut[] = {
      {"\"\\", "n\""},      {"\"\\u04", "16\""},          {"\"\\u0416", "\""},          {"\"a\\\"", "\""},
      {"\"\xD0", "\x96\""}, {"\"\xF0\x9F\x98", "\x80\""}, {"\"\xD0\x96 \xD0", "\x96\""}};
  for (const auto& [text, rest] : cut) {
    EXPECT_FALSE(TJSONObject::ParseJSONValue(QByteArray(text))) << text;
    const QByteArray completed = QByteArray(text) + rest;
    EXPECT_TRUE(TJSONObject::ParseJSONValue(completed)) << text;
    // Limited to the cut's length, the completed text still fails, so the parser never reads past
    // the end of its range to finish an escape or a character.
    EXPECT_FALSE(TJSONObject::ParseJSONValue(completed, 0, qsizetype(std::strlen(text)))) << text;
  }
}

TEST_F(JSONTest, TextsOfAnyLengthReadBackFromBothWrittenForms) {
  const QString cyrillic = QStringLiteral("Ж").repeated(3000);
  // The lengths vary: a single character, 70 ASCII characters followed by characters needing
  // escapes, thousands of characters mixing ASCII, Cyrillic and a surrogate pair, and the same
  // with the tail at the other end.
  const QString texts[] = {
      QStringLiteral("Ж"),
      QStringLiteral("a").repeated(70) + QStringLiteral("\"Ж\\"),
      QStringLiteral("a").repeated(5000) + cyrillic + QStringLiteral("😀\n"),
      cyrillic + QStringLiteral("tail"),
      QStringLiteral("Фонд \"Альфа\" №1"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(80).toStdString());
    // Twice in one document: the second one may be served from what the first left.
    TJSONArray array;
    array.Add(text);
    array.Add(text);
    // Both forms are parsed: ToJSONBytes escapes everything to ASCII, and ToRawString sent as
    // UTF-8 keeps raw multi-byte characters, so both paths of string decoding are covered.
    for (const QByteArray& written : {array.ToJSONBytes(), array.ToRawString().toUtf8()}) {
      auto parsed = TJSONObject::ParseJSONValue(written);
      auto* elements = dynamic_cast<TJSONArray*>(parsed.get());
      ASSERT_TRUE(elements);
      ASSERT_EQ(elements->Size(), 2);
      EXPECT_EQ(elements->Get(0)->Value(), text);
      EXPECT_EQ(elements->Get(1)->Value(), text);
    }
  }
}

TEST_F(JSONTest, ValuesOutliveTheThreadThatParsedThem) {
  std::unique_ptr<TJSONValue> value;
  // The value is parsed in a worker thread and used after the join, once that thread has ended.
  std::thread worker([&value] { value = TJSONObject::ParseJSONValue(QByteArray(R"({"a":[1,"b",{"c":null}]})")); });
  worker.join();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->ToString(), R"({"a":[1,"b",{"c":null}]})");
  // More nodes than one slab holds, made here and freed in another thread.
  auto big = std::make_unique<TJSONArray>();
  for (int i = 0; i < 20000; ++i) big->Add(i);
  // The large array is freed on a thread other than the one that built it.
  std::thread([&big] { big.reset(); }).join();
  value.reset();
}

// Member and element lists share the node slabs until they grow large: a
// parsed document edited elsewhere, its lists grown past that point and parts
// of it outliving the rest must free every list where it came from.
TEST_F(JSONTest, ParsedDocumentsEditedAfterTheParse) {
  std::unique_ptr<TJSONValue> value;
  std::thread([&value] {
    // The document is parsed in a thread that is gone before any of the edits below are made.
    value = TJSONObject::ParseJSONValue(QByteArray(R"({"a":[1,"b",{"c":null,"d":"\u0416"}],"e":{"f":"g"},"h":"i"})"));
  }).join();
  auto* root = dynamic_cast<TJSONObject*>(value.get());
  ASSERT_TRUE(root);
  TJSONArray* array = root->ExtractArray("a");
  auto* inner = static_cast<TJSONObject*>(array->Get(2));
  // SetText on a parsed string replaces its text in place; the new text is read back after the
  // lists have grown.
  static_cast<TJSONString*>(inner->GetValue("d"))->SetText(QStringLiteral("changed"));
  for (int i = 0; i < 200; ++i) {
    inner->StoreInteger(QStringLiteral("n%1").arg(i), i);
    array->Add(i);
  }
  // Sizes: inner held "c" and "d" plus 200 new pairs, 202; the array held three elements plus 200,
  // 203.
  EXPECT_EQ(inner->Size(), 202);
  EXPECT_EQ(array->Size(), 203);
  // Removing index 0 leaves ["b", inner, 0..199], so index 1 below is the inner object and the
  // copy holds 201 elements, "b" then 0 then 1.
  EXPECT_TRUE(array->Remove(0));
  EXPECT_TRUE(root->RemovePair("h"));
  EXPECT_EQ(inner->ExtractString("d"), "changed");
  EXPECT_EQ(inner->ExtractInteger("n199"), 199);

  // Parts taken out live on after the document; one goes in another thread.
  std::unique_ptr<TJSONValue> taken = root->Get("e")->TakeJsonValue();
  // The detached value of "e" and the removed element both stay valid after value.reset() frees
  // the rest of the document.
  std::unique_ptr<TJSONValue> element = array->Remove(1);
  // The clone is made before the original is freed and has to stand alone afterwards.
  auto copy = CloneJSON(*root);
  value.reset();
  EXPECT_EQ(taken->ToString(), R"({"f":"g"})");
  EXPECT_EQ(static_cast<TJSONObject*>(element.get())->ExtractString("d"), "changed");
  // The removed element is freed in yet another thread.
  std::thread([&element] { element.reset(); }).join();
  auto* copied = dynamic_cast<TJSONArray*>(copy->GetValue("a"));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->Size(), 201);
  EXPECT_EQ(copied->Get(1)->Value(), "0");
  EXPECT_EQ(copy->ToString().left(13), R"({"a":["b",0,1)");
}

TEST_F(JSONTest, DeepNestingIsRejectedNotACrash) {
  // 500 levels parse, but 100000 levels, closed or not, are refused with a null result instead of
  // exhausting the stack.
  EXPECT_TRUE(TJSONObject::ParseJSONValue(QByteArray(500, '[') + QByteArray(500, ']')));
  EXPECT_FALSE(TJSONObject::ParseJSONValue(QByteArray(100000, '[') + QByteArray(100000, ']')));
  EXPECT_FALSE(TJSONObject::ParseJSONValue(QByteArray(100000, '[')));
}

TEST_F(JSONTest, RoundTripKeepsDuplicatesAndNumberTexts) {
  const char* text =
      R"({"x":1,"s":"\u0416\/","x":2,"n":null,"t":true,"f":false,"a":[1.0,1e5,-0,12345678901234567890123,)"
      R"({"x":[]}],"e":{}})";
  // Both "x" pairs are kept in order, and 1.0, 1e5, -0 and the 23-digit integer are written back
  // as their original texts.
  auto object = Parse(text);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->ToString(), QString::fromLatin1(text));
  EXPECT_EQ(CloneJSON(*object)->ToString(), QString::fromLatin1(text));
  // The count is eight because both "x" pairs are included.
  EXPECT_EQ(object->Size(), 8);
  EXPECT_EQ(object->ExtractValue("x")->Value(), "1");
  EXPECT_EQ(object->ExtractValue("X"), nullptr);  // names compare exactly
  // RemovePair takes the first pair with that name; after it the second "x" is the one found.
  std::unique_ptr<TJSONPair> removed = object->RemovePair("x");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->JsonValue()->Value(), "1");
  EXPECT_EQ(object->ExtractValue("x")->Value(), "2");
  EXPECT_EQ(object->Get(0)->Name(), "s");
  // An index out of range gives nullptr.
  EXPECT_EQ(object->Get(99), nullptr);
}

// Pairs of every kind of name keep their order through growth and removal,
// and a parse that fails with pairs not yet in their object frees them.
TEST_F(JSONTest, ObjectsOfManyPairs) {
  QStringList pairs;
  for (int i = 0; i < 300; ++i) {
    const QString name = i % 3 == 0   ? QStringLiteral("n%1").arg(i)
                         : i % 3 == 1 ? QStringLiteral("a name longer than a pair holds %1").arg(i)
                                      : QStringLiteral("\\u0416%1").arg(i);
    const QString value = i % 2 ? QStringLiteral(R"({"in":[%1,"t"]})").arg(i) : QString::number(i);
    pairs.append(QStringLiteral(R"("%1":%2)").arg(name, value));
  }
  // Every name and value is ASCII, so toLatin1 loses nothing.
  const QByteArray text = "{" + pairs.join(u',').toLatin1() + "}";
  // Texts cut before the closing brace and halfway through must both fail.
  EXPECT_FALSE(TJSONObject::ParseJSONValue(text.left(text.size() - 1)));
  EXPECT_FALSE(TJSONObject::ParseJSONValue(text.left(text.size() / 2)));
  std::unique_ptr<TJSONValue> value = TJSONObject::ParseJSONValue(text);
  auto* object = dynamic_cast<TJSONObject*>(value.get());
  ASSERT_TRUE(object);
  // The bytes written equal the input, escaped names included.
  EXPECT_EQ(object->ToJSONBytes(), text);
  // Removing 151 before 150 keeps index 150 pointing at the same pair in both the object and the
  // list; 0 is removed last.
  for (const int i : {151, 150, 0}) {
    std::unique_ptr<TJSONPair> removed = object->RemovePair(object->Get(i)->Name());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->ToString(), pairs[i]);
    pairs.removeAt(i);
  }
  // A new name is appended at the end of the order.
  object->StoreInteger(QStringLiteral("last"), 1);
  pairs.append(QStringLiteral(R"("last":1)"));
  const QString expected = u'{' + pairs.join(u',') + u'}';
  EXPECT_EQ(object->ToString(), expected);
  EXPECT_EQ(CloneJSON(*object)->ToString(), expected);
}

// Parsed texts keep their JSON form until asked for; whatever form they were
// read in, they are written, compared and given back as texts made here would be.
TEST_F(JSONTest, ParsedTextsBehaveAsTextsMadeHere) {
  // Each pair is a string's JSON form as it appears between quotes, and the text it decodes to.
  const std::pair<const char*, QString> forms[] = {
      {"plain", QStringLiteral("plain")},
      {"a/b", QStringLiteral("a/b")},
      {R"(a\/b)", QStringLiteral("a/b")},
      {R"(\u0416\u04AF)", QStringLiteral("Жү")},
      {R"(\u04af)", QStringLiteral("ү")},
      {R"(\u0041)", QStringLiteral("A")},
      {R"(\u000a\u000A)", QStringLiteral("\n\n")},
      {R"(\u001F\u001f)", QString(QChar(0x1F)) + QChar(0x1F)},
      {R"(\"\\\b\f\n\r\t)", QStringLiteral("\"\\\b\f\n\r\t")},
      {"\xD0\x96\xF0\x9F\x98\x80 \x7F", QStringLiteral("Ж😀 \x7F")},
      {R"(\uD83D\uDE00)", QStringLiteral("😀")},
      {R"(\uDC00x)", QString(QChar(0xDC00)) + u'x'},
      {R"(\u007F)", QStringLiteral("\x7F")},
      {"\xD0\x96/\\u0416", QStringLiteral("Ж/Ж")},
      // Words of two-byte characters among blanks, signs, escapes and longer characters.
      {"\xD0\xA4\xD0\xBE a\\\"\xD0\xBD/\xD0\xB4 \xE2\x84\x96"
       "1\\u0416\xD0\x96",
       QStringLiteral("Фо a\"н/д №1ЖЖ")},
      {"a very long name of thirty bytes", QStringLiteral("a very long name of thirty bytes")},
  };
  for (const auto& [form, expected] : forms) {
    SCOPED_TRACE(form);
    const QByteArray body(form);
    // The same form is used as both the name and the value of one pair.
    auto parsed = TJSONObject::ParseJSONValue("{\"" + body + "\":\"" + body + "\"}");
    auto* object = dynamic_cast<TJSONObject*>(parsed.get());
    ASSERT_TRUE(object);
    const QString text = object->Get(0)->JsonValue()->Value();
    EXPECT_EQ(text, expected);
    EXPECT_EQ(object->Get(0)->Name(), text);
    // GetValue looks names up by decoded text, so it finds the pair whatever escapes the name was
    // written with.
    EXPECT_EQ(object->GetValue(text), object->Get(0)->JsonValue());
    EXPECT_EQ(object->GetValue(text + u'x'), nullptr);

    TJSONObject made;
    made.AddPair(text, text);
    const auto clone = CloneJSON(*object);
    for (const TJSONObject* written : {object, clone.get()}) {
      EXPECT_EQ(written->ToJSONBytes(), made.ToJSONBytes());
      EXPECT_EQ(written->ToRawString(), made.ToRawString());
      EXPECT_LE(written->ToJSONBytes().size(), written->EstimatedByteSize());
    }
    auto* value = static_cast<TJSONString*>(object->Get(0)->JsonValue());
    // TakeText gives back the text and leaves the string empty, which is then written as "".
    EXPECT_EQ(value->TakeText(), text);
    EXPECT_EQ(value->Value(), "");
    EXPECT_EQ(value->ToString(), R"("")");
  }
}

// Short names stay in their pair and longer ones are shared: many different
// names, prefixes of each other or at the length limit, must each come back
// as written.
TEST_F(JSONTest, SmallDocumentsKeepTheirOwnNames) {
  // limit is 24 'a's. Each document holds a name and that name plus 'x', a run of 0 to 24 'a's, 24
  // 'a's plus 'b', and an empty name; when i % 25 is 0 the empty name occurs twice.
  const QString limit(24, u'a');
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const QString name = QStringLiteral("n%1").arg(i);
    const QString text =
        QStringLiteral(R"({"%1":1,"%1x":2,"%2":3,"%3":4,"":5})").arg(name, limit.left(i % 25), limit + u'b');
    auto object = TJSONObject::LoadFromText(text);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->ToString(), text);
    EXPECT_EQ(object->Get(0)->Name(), name);
    EXPECT_EQ(object->Get(1)->Name(), name + u'x');
    // The 25-character name is the fourth pair, so its value is 4.
    EXPECT_EQ(object->ExtractInteger(limit + u'b'), 4);
  }
}

TEST_F(JSONTest, PairNameNodeRenamesItsPair) {
  auto object = Parse(R"({"a":1,"b":2})");
  ASSERT_TRUE(object);
  TJSONPair* pair = object->Get(0);
  // JsonString gives the same node on every call; SetText on it renames the pair.
  TJSONString* name = pair->JsonString();
  EXPECT_EQ(name->Value(), "a");
  EXPECT_EQ(pair->JsonString(), name);
  name->SetText("c");
  EXPECT_EQ(pair->Name(), "c");
  EXPECT_EQ(object->ToString(), R"({"c":1,"b":2})");
  EXPECT_EQ(CloneJSON(*object)->ToString(), R"({"c":1,"b":2})");
  object->AddPair("d", "x");  // the pairs move to a larger list, the name with them
  std::unique_ptr<TJSONPair> removed = object->RemovePair("c");
  ASSERT_TRUE(removed);
  // The removed pair keeps the name it was renamed to.
  EXPECT_EQ(removed->JsonString()->Value(), "c");
  EXPECT_EQ(object->ToString(), R"({"b":2,"d":"x"})");
}

TEST_F(JSONTest, NumberValueTexts) {
  // Value() follows the comma locale and normalizes the number, so 1e5 gives "100000" and 1.0
  // gives "1", while ToString keeps the input text. Integers past 64 bits are read as doubles with
  // 15 digits, and 1e400 gives back its own text.
  const std::pair<const char*, const char*> cases[] = {
      {"2.5", "2,5"},
      {"7", "7"},
      {"1e5", "100000"},
      {"1.0", "1"},
      {"12345678901", "12345678901"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901234", "1,23456789012346E23"},  // beyond 64 bits: read as a double
      {"12345678901234e10", "1,2345678901234E23"},
      {"1e400", "1e400"},  // beyond a double: kept as text
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    auto number = TJSONNumber::FromText(QString::fromLatin1(text));
    EXPECT_TRUE(number);
    if (!number) continue;
    EXPECT_EQ(number->Value(), QString::fromLatin1(value));
    EXPECT_EQ(number->ToString(), QString::fromLatin1(text));
  }
  // FromText rejects a comma and leading blanks.
  EXPECT_FALSE(TJSONNumber::FromText("1,5"));
  EXPECT_FALSE(TJSONNumber::FromText(" 1"));

  // A number's text, short or long, is its own: the string part's text
  // operations leave it alone.
  const QString text = QStringLiteral("[123456789012345678901234.5,7]");
  auto parsed = TJSONObject::ParseJSONValue(text);
  auto* array = dynamic_cast<TJSONArray*>(parsed.get());
  ASSERT_TRUE(array);
  for (int i = 0; i < 2; ++i) {
    auto* number = static_cast<TJSONString*>(array->Get(i));
    // SetText and TakeText have no effect on a number: TakeText gives an empty string and the
    // array is written unchanged.
    number->SetText("x");
    EXPECT_EQ(number->TakeText(), "");
  }
  EXPECT_EQ(array->ToString(), text);
  EXPECT_EQ(CloneJSON(*array)->ToString(), text);
}

TEST_F(JSONTest, TypedExtractors) {
  auto object = Parse(R"({"half":2.5,"int":42,"text":"12","ftext":"2.5","big":123456789012345678901234,"exp":1e3,)"
                      R"("huge":1e400,"neg":-7,"word":"abc","obj":{"k":"v"},"arr":[1]})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->ExtractInteger("int"), 42);
  // A string holding an integer converts, and 1e3 gives 1000; 2.5, a number past int64 and a
  // non-numeric string throw; a missing name gives the default.
  EXPECT_EQ(object->ExtractInteger("text"), 12);
  EXPECT_EQ(object->ExtractInteger("exp"), 1000);
  EXPECT_EQ(object->ExtractInteger("missing", -1), -1);
  EXPECT_THROW(object->ExtractInteger("half"), EConvertError);
  EXPECT_THROW(object->ExtractInteger("big"), EConvertError);
  EXPECT_THROW(object->ExtractInteger("word"), EConvertError);
  EXPECT_DOUBLE_EQ(object->ExtractFloat("half"), 2.5);
  EXPECT_DOUBLE_EQ(object->ExtractFloat("ftext"), 2.5);
  EXPECT_DOUBLE_EQ(object->ExtractFloat("big"), 1.2345678901234568e23);
  // 1e400 overflows to infinity instead of throwing.
  EXPECT_TRUE(std::isinf(object->ExtractFloat("huge")));
  EXPECT_DOUBLE_EQ(object->ExtractFloat("missing", 3.5), 3.5);
  EXPECT_THROW(object->ExtractFloat("word"), EConvertError);
  // Extractors that answer a text never raise on large numbers.
  EXPECT_EQ(object->ExtractString("big"), "1,23456789012346E23");
  EXPECT_EQ(object->ExtractString("huge"), "1e400");
  EXPECT_EQ(object->ExtractString("obj"), "");
  // The second argument is a path in which blanks are ignored, so " obj " finds "k" inside "obj";
  // a path that leads nowhere gives "".
  EXPECT_EQ(object->ExtractString("k", " obj "), "v");
  EXPECT_EQ(object->ExtractString("k", "nothing"), "");
  EXPECT_EQ(object->ExtractObject("obj")->Size(), 1);
  EXPECT_EQ(object->ExtractObject("arr"), nullptr);
  EXPECT_EQ(object->ExtractArray("arr")->Size(), 1);
  EXPECT_EQ(object->ExtractArray("obj"), nullptr);
}

TEST_F(JSONTest, ExtractBooleanIsTrueForAnyNonZeroInteger) {
  // Any non-zero integer is true, including ones past 32 or 64 bits; 0.5 is false but 2.0 is true;
  // "true" and digit strings are true; "abc", null and objects are false.
  const std::pair<const char*, bool> cases[] = {
      {"true", true},  {"false", false},  {"1", true},          {"0", false},
      {"256", true},   {"-1", true},      {"4294967296", true}, {"123456789012345678901234", true},
      {"0.5", false},  {"2.0", true},     {"\"true\"", true},   {"\"false\"", false},
      {"\"7\"", true}, {"\"512\"", true}, {"\"abc\"", false},   {"null", false},
      {"{}", false},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    auto object = Parse((std::string(R"({"b":)") + json + "}").c_str());
    EXPECT_TRUE(object);
    if (object) {
      EXPECT_EQ(object->ExtractBoolean("b"), expected);
    }
  }
  // A missing name gives false.
  EXPECT_FALSE(TJSONObject().ExtractBoolean("b"));
}

TEST_F(JSONTest, ColourTexts) {
  // An opaque colour with a name is written as that name, and so is the fully transparent white
  // named Transparent; other colours are written as # and eight hex digits, so 0 becomes
  // "#00000000".
  const std::pair<uint32_t, const char*> written[] = {
      {0xFF00FFFF, "Aqua"},      {0xFFFF00FF, "Fuchsia"},     {0x80112233, "#80112233"}, {0x00FFFFFF, "Transparent"},
      {0xFFF0F8FF, "AliceBlue"}, {0xFF9ACD32, "YellowGreen"}, {0, "#00000000"},
  };
  for (const auto& [color, text] : written) {
    SCOPED_TRACE(text);
    TJSONObject object;
    object.StoreColor("c", color);
    EXPECT_EQ(object.ToString(), QStringLiteral("{\"c\":\"%1\"}").arg(QString::fromLatin1(text)));
    EXPECT_EQ(object.ExtractColor("c"), color) << text;
  }
  // Names are read without regard to case and with blanks trimmed. "255" reads as decimal, but
  // "1a" and "00ff" read as hex. Decimal values up to 2147483647 are accepted, 3000000000 gives 0,
  // and so do unknown names and malformed #-hex.
  const std::pair<const char*, uint32_t> read[] = {
      {"aqua", 0xFF00FFFF},
      {" #FF00FFFF ", 0xFF00FFFF},
      {"CYAN", 0xFF00FFFF},
      {"255", 255},
      {"1a", 26},
      {"nosuch", 0},
      {"", 0},
      {"#zz", 0},
      {"#123456789", 0},
      {"3000000000", 0},
      {"2147483647", 0x7FFFFFFF},
      {"0", 0},
      {"00ff", 0xFF},
  };
  for (const auto& [text, color] : read) EXPECT_EQ(JSONTextToColor(QString::fromLatin1(text)), color) << text;
  auto number = Parse(R"({"c":255})");
  EXPECT_EQ(number->ExtractColor("c"), 255u);
  EXPECT_EQ(TJSONObject().ExtractColor("c"), 0u);
  // The name table: 141 names, alphabetical, each once.
  for (int i = 1; i < cColorNameCount; ++i)
    EXPECT_LT(QString::fromLatin1(cColorNames[i - 1].Name)
                  .compare(QString::fromLatin1(cColorNames[i].Name), Qt::CaseInsensitive),
              0)
        << cColorNames[i].Name;
}

TEST_F(JSONTest, AddPairRules) {
  // Nothing is stored here: StoreString skips an empty text, and AddPair skips an empty name, a
  // null value, a null pair, and a name node without a value.
  TJSONObject object;
  object.StoreString("empty", "");
  object.AddPair("", std::make_unique<TJSONTrue>());
  object.AddPair("none", std::unique_ptr<TJSONValue>());
  object.AddPair(std::unique_ptr<TJSONPair>());
  object.AddPair(std::make_unique<TJSONString>("named"), std::unique_ptr<TJSONValue>());
  EXPECT_EQ(object.Size(), 0);
  EXPECT_FALSE(object.Contains("empty"));
  EXPECT_EQ(object.ExtractString("empty"), "");
  // AddPair returns the object, so calls chain.
  object.AddPair("a", "b")->AddPair(std::make_unique<TJSONString>("c"), std::make_unique<TJSONNull>());
  EXPECT_EQ(object.ToString(), R"({"a":"b","c":null})");
  TJSONArray array;
  // AddElement ignores a null element, and Get and Remove out of range give nullptr.
  array.AddElement(nullptr);
  EXPECT_EQ(array.Size(), 0);
  EXPECT_EQ(array.Get(0), nullptr);
  EXPECT_EQ(array.Remove(0), nullptr);
}

TEST_F(JSONTest, NotOwnedValuesOutliveTheirContainer) {
  auto shared = std::make_unique<TJSONString>("kept");
  // A value marked as not owned is not deleted with its container; shared is the one that deletes
  // it at the end of the test.
  shared->SetOwned(false);
  {
    TJSONObject object;
    std::unique_ptr<TJSONValue> borrowed(shared.get());
    object.AddPair("s", std::move(borrowed));
    EXPECT_EQ(object.ToString(), R"({"s":"kept"})");
  }
  EXPECT_EQ(shared->Value(), "kept");  // still alive: ASan would catch a free
}

TEST_F(JSONTest, PathsAndLoadFromText) {
  auto root = Parse(R"({"a":{"b c":1,"b":{"c":{"d":"deep"}}},"list":[1]})");
  ASSERT_TRUE(root);
  // Path segments split on '/' and blanks; the empty path gives the root; a missing name gives
  // nullptr, and arrays are not entered, so "list/0" gives nullptr.
  EXPECT_EQ(root->DelveIntoPath("a/b/c")->ToString(), R"({"d":"deep"})");
  EXPECT_EQ(root->DelveIntoPath(" a / b  c "), root->DelveIntoPath("a/b/c"));  // blanks separate too
  EXPECT_EQ(root->DelveIntoPath(""), root.get());
  EXPECT_EQ(root->DelveIntoPath("a/x"), nullptr);
  EXPECT_EQ(root->DelveIntoPath("list/0"), nullptr);
  // The second argument is the path of the object to look in.
  EXPECT_EQ(root->ExtractString("d", "a/b/c"), "deep");

  // LoadFromText with a path answers the object at that path. It fails when the path ends at a
  // non-object or at nothing, and also for a top-level array or invalid JSON.
  auto inner = TJSONObject::LoadFromText(R"({"a":{"b":{"c":{"d":"deep"}}}})", " a/b ");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->ToString(), R"({"c":{"d":"deep"}})");
  EXPECT_FALSE(TJSONObject::LoadFromText(R"({"a":[1]})", "a"));
  EXPECT_FALSE(TJSONObject::LoadFromText(R"({"a":1})", "x"));
  EXPECT_FALSE(TJSONObject::LoadFromText(R"([1])"));
  EXPECT_FALSE(TJSONObject::LoadFromText(R"({"a":1,})"));
  EXPECT_TRUE(TJSONObject::LoadFromText(R"({"a":1})"));
}

TEST_F(JSONTest, Files) {
  TTempFolder folder;
  auto object = Parse(R"({"name":"Фонд \"Альфа\"","n":[1,2.5]})");
  ASSERT_TRUE(object);
  object->SaveToUTF8File(folder.File("doc.json"));
  EXPECT_EQ(folder.Read("doc.json"),
            R"({"name":"\u0424\u043E\u043D\u0434 \"\u0410\u043B\u044C\u0444\u0430\"","n":[1,2.5]})");
  auto loaded = TJSONObject::LoadFromUTF8File(folder.File("doc.json"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->ExtractString("name"), QStringLiteral("Фонд \"Альфа\""));

  // A UTF-8 byte order mark at the start is skipped.
  folder.Write("bom.json", "\xEF\xBB\xBF{\"k\":\"\xD0\x96\"}");
  EXPECT_EQ(TJSONObject::LoadFromUTF8File(folder.File("bom.json"))->ExtractString("k"), QStringLiteral("Ж"));
  folder.Write("bad.json", "{\"k\":1,}");
  // Invalid JSON gives null, whereas a missing file or a missing directory throws EInOutError.
  EXPECT_FALSE(TJSONObject::LoadFromUTF8File(folder.File("bad.json")));
  EXPECT_THROW(TJSONObject::LoadFromUTF8File(folder.File("missing.json")), EInOutError);
  EXPECT_THROW(object->SaveToUTF8File(folder.File("no/such/dir.json")), EInOutError);
}

TEST_F(JSONTest, ToBytesWritesAtAnOffset) {
  auto object = Parse(R"({"a":[true]})");
  QByteArray data("head:");
  // ToBytes writes the 12 bytes of {"a":[true]} from offset 5 and returns the end offset, 5 + 12 =
  // 17.
  const qsizetype end = object->ToBytes(data, 5);
  EXPECT_EQ(end, 5 + 12);
  EXPECT_EQ(data, R"(head:{"a":[true]})");
  EXPECT_GE(object->EstimatedByteSize(), 12);
}

}  // namespace
