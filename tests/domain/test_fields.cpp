/*
 * Checks how fields behave on an entity in the shared domain fixture. Setting values and tracking
 * changes through a test holder and listening views, nulls, and JSON conversion both ways,
 * including range refusals. Also blob stream ownership, condition checks and comparisons,
 * change-log texts, and a round trip through the memory storage. Rows of case tables share one
 * entity, so a row can depend on the value left by the row before it.
 */
#include <QLocale>

#include "DomainDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBlobField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/Fields/uSimpleField.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"

namespace {

// Adds nothing to TDomainTest; it only names the suite.
class Fields : public TDomainTest {};

// The caller owns the result; call sites pass .get() of the temporary, which lives until the end
// of that statement.
std::unique_ptr<TJSONValue> Parse(const QString& AText) {
  return TJSONObject::ParseJSONValue(AText);
}

QString JSONText(TBaseField* AField) {
  std::unique_ptr<TJSONValue> value = AField->JSON();
  return value ? value->ToString() : QStringLiteral("<none>");
}

// Translates every key into "T(" + key + ")".
class TMarkingLocalizator : public TLocalizator {
 public:
  // Both base arguments are empty, since Translate below ignores everything but the key.
  TMarkingLocalizator() : TLocalizator(QString(), QString()) {}
  QString Translate(const QString&, const QString& AKey, const QString&) const override {
    return QStringLiteral("T(") + AKey + QLatin1Char(')');
  }
};

}  // namespace

TEST_F(Fields, SettingTheCurrentValueChangesNothing) {
  TEntity* thing = Stored("Things", 1, "same");
  TTestView view;
  thing->AddUIListener("Name", &view);
  TTestHolder holder;
  TBaseField* name = thing->FieldByName("Name");
  // Marked invalid on purpose: if the status survives, the setter did not revalidate.
  name->SetValidationStatus(vsInvalid);
  name->SetValue(&holder, "same");
  EXPECT_TRUE(holder.Calls.isEmpty());
  EXPECT_TRUE(view.Messages.empty());
  EXPECT_EQ(name->ValidationStatus(), vsInvalid);

  // Equality is exact: texts the collation takes as equal are still an edit.
  const QString softHyphen = QStringLiteral("sa\u00ADme");
  {
    // The guard puts the previous default locale back when this block ends.
    const TLocaleGuard russian(QLocale(QLocale::Russian, QLocale::Russia));
    // The collation calls the two texts equal, but SetValue below still counts the soft hyphen as
    // an edit and revalidates, which resets the status to vsValid.
    EXPECT_TRUE(name->CheckValuedCondition(softHyphen, ckEqualTo, cmNone));
    name->SetValue(&holder, softHyphen);
  }
  EXPECT_EQ(thing->GetFieldValue("Name"), Variant(softHyphen));
  EXPECT_EQ(view.Count(dckFieldChanged), 1);
  EXPECT_EQ(name->ValidationStatus(), vsValid);
  thing->RemoveUIListener("Name", &view);
}

TEST_F(Fields, AFieldChangedAndChangedBackLeavesNoChange) {
  TEntity* thing = Stored("Things", 1, "a");
  TTestHolder holder;
  thing->_SetFieldValue(&holder, "Name", "b");
  thing->_SetFieldValue(&holder, "Name", "c");
  // The old value is kept once, at the first edit; the second edit only rechecks.
  EXPECT_TRUE(holder.IsKept(thing, "Name"));
  thing->_SetFieldValue(&holder, "Name", "a");
  // Going back to the original value "a" drops the kept old value.
  EXPECT_FALSE(holder.IsKept(thing, "Name"));
  EXPECT_EQ(holder.Calls, QStringList({"keep Name", "recheck Name", "recheck Name"}));
  // A new entity keeps no old values at all.
  TEntity* fresh = New("Things");
  fresh->_SetFieldValue(&holder, "Name", "x");
  EXPECT_EQ(holder.KeptCount(), 0);
}

TEST_F(Fields, RequiredFieldsAreNullOnlyAtTheirDeclaredNullValue) {
  TEntity* gauge = Stored("Gauges", 1);
  TBaseField* code = gauge->FieldByName("Code");
  // Code has a declared null value, and "" is it, so clearing the field makes it a required field
  // that is null.
  gauge->_SetFieldValue(nullptr, "Code", "X");
  EXPECT_EQ(code->ValidationStatus(), vsValid);
  gauge->_SetFieldValue(nullptr, "Code", "");
  EXPECT_EQ(code->ValidationStatus(), vsRequiredIsNull);
  // Without a declared null value a field is never null.
  TEntity* thing = Stored("Things", 1, "x");
  thing->_SetFieldValue(nullptr, "Name", "");
  EXPECT_FALSE(thing->FieldByName("Name")->IsNull());
  // Level counts as null while it holds its declared null value, -1, as the storage test below
  // shows.
  EXPECT_TRUE(gauge->FieldByName("Level")->IsNull());
  EXPECT_TRUE(static_cast<TSimpleField*>(gauge->FieldByName("Level"))->NullableValue().IsNull());
}

TEST_F(Fields, ValuesConvertAndTravelAsJSON) {
  TEntity* thing = Stored("Things", 1);
  const struct {
    const char* Field;
    Variant Value;
    const char* JSON;
  } cases[] = {
      {"C", Variant::Null(), "1"},
      {"C", "red", "1"},
      {"C", 255, "255"},
      {"D", TDateTime(-1.25), "-1.25"},  // before 30.12.1899: as it is
      {"D", "05.03.2024", "45356"},
      {"D", Variant::Null(), "0"},
      {"Qty", 2.7, "0"},  // not ordinal
      {"Qty", int64_t(5), "5"},
      {"B", 1, "1"},
      {"B", "1", "0"},
      {"Price", 1.5, "1.5"},
      {"Price", Variant::Null(), "0"},
      {"Price", Currency::FromScaled(INT64_MAX), "922337203685477.5807"},
      {"Price", Currency::FromScaled(INT64_MIN), "-922337203685477.5808"},
      {"Name", Variant::Null(), "\"\""},
  };
  // The format settings are switched to Russian for the whole test and restored on exit, so text
  // values in the rows are read with them.
  const TRestoreOnExit<TFormatSettings> russian(FormatSettings(), TFormatSettings::Russian());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.Field);
    thing->_SetFieldValue(nullptr, c.Field, c.Value);
    EXPECT_EQ(JSONText(thing->FieldByName(c.Field)), QString::fromUtf8(c.JSON));
  }

  // Read back: currency rounds the amount to four decimals; a Boolean takes a
  // number or a numeric text.
  thing->FieldByName("Price")->SetJSON(Parse("12.3456").get());
  // 12.3456 × 10 000 = 123456, the scaled currency value.
  EXPECT_EQ(VarToCurr(thing->GetFieldValue("Price")).Scaled(), 123456);
  EXPECT_EQ(JSONText(thing->FieldByName("Price")), "12.3456");
  // Both ends of the currency range, and a date before 30.12.1899, come back as they went.
  for (const auto& [name, json] : {std::pair{"Price", "922337203685477.5807"},
                                   std::pair{"Price", "-922337203685477.5808"}, std::pair{"D", "-693593.5"}}) {
    TBaseField* field = thing->FieldByName(name);
    field->SetJSON(Parse(json).get());
    EXPECT_EQ(JSONText(field), QString::fromUtf8(json));
  }
  thing->FieldByName("B")->SetJSON(Parse("\"2\"").get());
  EXPECT_EQ(thing->GetFieldValue("B"), Variant(true));
  thing->FieldByName("B")->SetJSON(Parse("0").get());
  EXPECT_EQ(thing->GetFieldValue("B"), Variant(false));
  // A JSON text for the integer field and a JSON number for the text field both fail an assertion.
  EXPECT_EQ(AssertionText([&] { thing->FieldByName("Qty")->SetJSON(Parse("\"3\"").get()); }), "Assertion failure");
  EXPECT_EQ(AssertionText([&] { thing->FieldByName("Name")->SetJSON(Parse("3").get()); }), "Assertion failure");
  // Still 5, the last Qty row of the table, so the refused input changed nothing.
  EXPECT_EQ(thing->GetFieldValue("Qty"), Variant(5));
}

// A field's own JSON setter (used for received changes) refuses numbers that
// do not fit its kind instead of wrapping them, and keeps its value.
TEST_F(Fields, JSONNumbersOutsideTheirKindAreRefusedByTheField) {
  // Known starting values that every refused row must leave in place.
  TEntity* thing = Stored("Things", 1);
  thing->_SetFieldValue(nullptr, "Qty", 7);
  thing->_SetFieldValue(nullptr, "C", 255);
  const struct {
    const char* Field;
    const char* JSON;
    bool Refused;
    const char* Stored;  // the field's JSON afterwards
  } cases[] = {
      {"Qty", "2147483648", true, "7"}, {"Qty", "-2147483649", true, "7"},          {"Qty", "1e30", true, "7"},
      {"Qty", "2.5", true, "7"},        {"Qty", "2147483647", false, "2147483647"}, {"C", "4294967296", true, "255"},
      {"C", "4294967295", false, "-1"}, {"C", "-2147483648", false, "-2147483648"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.Field << " " << c.JSON);
    TBaseField* field = thing->FieldByName(c.Field);
    // Saved so an accepted row can be undone and the next row starts from the same value.
    const QString before = JSONText(field);
    bool refused = false;
    try {
      field->SetJSON(Parse(c.JSON).get());
    } catch (const EConvertError&) {
      refused = true;
    }
    EXPECT_EQ(refused, c.Refused);
    // A refused row must leave the earlier JSON in place; an accepted one shows the value as
    // stored.
    EXPECT_EQ(JSONText(field), QString::fromUtf8(c.Stored));
    if (!c.Refused) field->SetJSON(Parse(before.toUtf8()).get());
  }
}

TEST_F(Fields, BlobStreamsAreOwnedReplacedAndSurviveJSONByteForByte) {
  TEntity* thing = Stored("Things", 1);
  auto* blob = static_cast<TBlobField*>(thing->FieldByName("Data"));
  // A blob with no stream is not null, and it has no JSON form at all.
  EXPECT_FALSE(blob->IsNull());
  EXPECT_EQ(JSONText(blob), "<none>");
  auto first = std::make_unique<TStream>("first");
  TStream* firstRaw = first.get();
  thing->_SetFieldStream(nullptr, "Data", std::move(first));
  EXPECT_EQ(blob->Stream(), firstRaw);
  thing->_SetFieldStream(nullptr, "Data", std::make_unique<TStream>("second"));  // frees the first
  EXPECT_EQ(blob->Stream()->Data(), "second");
  // Setting the very stream it holds is no change.
  TTestHolder holder;
  // The same stream pointer given back makes no call on the holder.
  blob->SetValue(&holder, static_cast<TObject*>(blob->Stream()));
  EXPECT_TRUE(holder.Calls.isEmpty());

  QByteArray all;
  // Every byte value from 0 to 255, so the JSON text form must carry each one through unchanged.
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  thing->_SetFieldStream(nullptr, "Data", std::make_unique<TStream>(all));
  std::unique_ptr<TJSONValue> json = blob->JSON();
  EXPECT_EQ(BlobFromJSONText(json->Value()), all);
  // The text form: the bytes as Windows-1251 text, in UTF-8, in Base64.
  EXPECT_EQ(BlobToJSONText(QByteArray("\xC6", 1)), "0JY=");
  TEntity* copy = Stored("Things", 2);
  copy->FieldByName("Data")->SetJSON(json.get());
  EXPECT_EQ(copy->GetFieldBlob("Data")->Data(), all);
  // A JSON null clears the stream, after which the entity returns no blob.
  copy->FieldByName("Data")->SetJSON(Parse("null").get());
  EXPECT_EQ(copy->GetFieldBlob("Data"), nullptr);
  // Reading the blob as a plain value is an assertion.
  EXPECT_EQ(AssertionText([&] { blob->ExtractFieldValue("X"); }), "Retrieving value from BLOB");
}

TEST_F(Fields, ConditionTestsByKind) {
  // Leading and trailing spaces and a capital Ё let the rows test case and space handling apart.
  TEntity* thing = Stored("Things", 1, "  Ёлка ");
  thing->FieldInternalSetValue("Qty", 5);
  thing->FieldInternalSetValue("Price", Currency::FromScaled(15000));
  thing->FieldInternalSetValue("D", TDateTime(45000.5));
  thing->FieldInternalSetValue("B", true);
  const struct {
    const char* Field;
    Variant Value;
    TConditionKind Condition;
    TConditionModifier Modifier;
    bool Expected;
  } cases[] = {
      {"Name", "  Ёлка ", ckEqualTo, cmNone, true},
      {"Name", "  ёлка ", ckEqualTo, cmNone, false},
      {"Name", "  ёлка ", ckEqualTo, cmIgnoreCase, true},
      {"Name", "Ёлка", ckEqualTo, cmIgnoreSpace, true},
      {"Name", "Ёл", ckMatchesTo, cmIgnoreSpace, true},
      {"Name", "лк", ckMatchesTo, cmIgnoreSpace, false},
      {"Name", "", ckMatchesTo, cmNone, true},
      {"Name", "лк", ckContains, cmNone, true},
      {"Name", "", ckContains, cmNone, true},
      {"Name", "", ckPartOf, cmNone, false},
      {"Name", "Ёлка и палка", ckPartOf, cmIgnoreSpace, true},
      {"Name", "Ж", ckLessThan, cmIgnoreSpace, true},
      {"Name", "Ёл", ckGreaterThan, cmIgnoreSpace, true},
      {"Qty", 5, ckEqualTo, cmNone, true},
      {"Qty", 4, ckGreaterThan, cmNone, true},
      {"Qty", 4, ckLessThan, cmNone, false},
      {"Price", 1.5, ckEqualTo, cmNone, true},
      {"Price", 1.4999, ckGreaterThan, cmNone, true},
      {"D", 45000.5 + 1e-9, ckEqualTo, cmNone, true},
      {"D", 45000.6, ckLessThan, cmNone, true},
      {"B", true, ckEqualTo, cmNone, true},
      {"C", 1, ckEqualTo, cmNone, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.Field << " " << int(c.Condition) << " "
                                    << int(c.Modifier));
    EXPECT_EQ(thing->FieldByName(c.Field)->CheckValuedCondition(c.Value, c.Condition, c.Modifier), c.Expected);
  }

  // Booleans have no ordering, and numbers have no containment, so both are assertions.
  EXPECT_EQ(AssertionText([&] { thing->FieldByName("B")->CheckValuedCondition(true, ckLessThan, cmNone); }),
            "Compare criteria doesn't supported");
  EXPECT_EQ(AssertionText([&] { thing->FieldByName("Qty")->CheckValuedCondition(1, ckContains, cmNone); }),
            "Compare criteria doesn't supported");
  EXPECT_EQ(AssertionText([&] { thing->FieldByName("Items")->Compare(1); }), "Lists comparision is not supported");
  // -1 because 5 is less than 7.
  EXPECT_EQ(thing->FieldByName("Qty")->Compare(7), -1);
  EXPECT_EQ(thing->FieldByName("Name")->Compare("  Ёлка "), 0);
}

TEST_F(Fields, QueryOperatorsMapToConditions) {
  const struct {
    const char* Operator;
    TConditionKind Kind;
  } cases[] = {{"=", ckEqualTo}, {"^", ckMatchesTo}, {">", ckGreaterThan}, {"<", ckLessThan},
               {"}", ckPartOf},  {"{", ckContains},  {"+", ckCrosses}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operator);
    EXPECT_EQ(ConditionKindByOperator(c.Operator), c.Kind);
  }
  // An unknown or empty operator asserts, with the operator quoted in the message.
  EXPECT_EQ(AssertionText([] { ConditionKindByOperator("!"); }), "Wrong compare operator \"!\"");
  EXPECT_EQ(AssertionText([] { ConditionKindByOperator(""); }), "Wrong compare operator \"\"");
}

TEST_F(Fields, ChangeDescriptionTexts) {
  const TRestoreOnExit<TFormatSettings> russian(FormatSettings(), TFormatSettings::Russian());
  TEntity* target = Stored("Things", 7, "t");
  TEntity* thing = Stored("Things", 1, "Болт");
  thing->FieldInternalSetValue("Qty", 3);
  thing->FieldInternalSetValue("Price", Currency::FromScaled(123456));
  thing->FieldInternalSetValue("D", TDateTime(45356.75));
  thing->FieldInternalSetValue("B", true);
  // Shown in the log as "#" and eight upper-case hex digits, zero-padded.
  thing->FieldInternalSetValue("C", 0xA8D9);
  thing->FieldInternalSetValue("Ref", static_cast<TObject*>(target));
  thing->_SetFieldStream(nullptr, "Data", std::make_unique<TStream>("abc"));
  const struct {
    const char* Field;
    const char* Text;
  } cases[] = {
      {"Name", "[Имя]: Болт\r\n"},      {"Qty", "[Количество]: 3\r\n"},
      {"Price", "[Цена]: 12,3456\r\n"}, {"D", "[Дата]: 05.03.2024\r\n"},
      {"B", "[Флаг]: Yes\r\n"},         {"C", "[Цвет]: #0000A8D9\r\n"},
      {"Ref", "[Ссылка]: [ID: 7]\r\n"}, {"Items", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].Field);
    EXPECT_EQ(thing->FieldByName(cases[i].Field)->LogInfo(), QString::fromUtf8(cases[i].Text));
  }
  const QString blobText = thing->FieldByName("Data")->LogInfo();
  EXPECT_TRUE(blobText.startsWith("[Данные]: md5(")) << blobText;
  // The prefix, 32 hex digits of the digest, then ")" and CRLF, which is 3 characters.
  EXPECT_EQ(blobText.size(), QString("[Данные]: md5(").size() + 32 + 3);

  std::unique_ptr<TJSONValue> old = Parse("1.5");
  // With an earlier JSON value given, the line shows old => new.
  EXPECT_EQ(thing->FieldByName("Price")->LogInfo(old.get()), "[Цена]: 1,5 => 12,3456\r\n");
  thing->_SetFieldStream(nullptr, "Data", nullptr);
  EXPECT_EQ(thing->FieldByName("Data")->LogInfo(), "[Данные]: [empty]\r\n");
  EXPECT_EQ(Stored("Gauges", 1)->FieldByName("Note")->LogInfo(), "");
}

TEST_F(Fields, StoreAndLoadRoundTrip) {
  TEntity* gauge = Stored("Gauges", 1);
  gauge->FieldInternalSetValue("Title", "stored");
  gauge->FieldInternalSetValue("Note", "scratch");
  gauge->FieldInternalSetValue("Code", "C1");
  gauge->SetIsService(true);
  // Static so it outlives the translator, which is given only its address, for as long as the
  // fixture's domain may use it.
  static TMarkingLocalizator localizator;
  FDomain->SetTranslator(std::make_unique<TTranslator>(&localizator, "russian"));
  // A service record shows its localisable text translated...
  EXPECT_EQ(gauge->GetFieldValue("Title"), Variant("T(Gauges#1.Title)"));

  FStorage->BeginRow("gauges", 1);
  // BeginRow above chose the target row; each field writes itself into it.
  for (int i = 0; i < gauge->FieldCount(); ++i) gauge->GetField(i)->Transfer(FStorage);
  const TMemoryStorage::TRow& row = FStorage->Tables["gauges"][1];
  // ...but stores the text itself; a null field is stored as Null, and a
  // not-stored field not at all.
  EXPECT_EQ(row.Values.value("title"), Variant("stored"));
  EXPECT_TRUE(row.Values.value("level").IsNull());
  EXPECT_FALSE(row.Values.contains("note"));
  EXPECT_TRUE(LogLines().contains(">> Level: Integer"));

  // Chooses the row again, this time for reading.
  FStorage->BeginRow("gauges", 1);
  TEntity* loaded = Stored("Gauges", 2);
  // Set to 9 first, so the Null loaded back has to reset it.
  loaded->FieldInternalSetValue("Level", 9);
  loaded->LoadFromStorage(FStorage);
  EXPECT_FALSE(loaded->IsNew());
  // A stored Null loads as the declared null value, -1, not as the integer default 0.
  EXPECT_TRUE(loaded->FieldByName("Level")->IsNull());  // back at -1, not 0
  EXPECT_EQ(loaded->GetFieldValue("Level"), Variant(-1));
  EXPECT_EQ(static_cast<TStringField*>(loaded->FieldByName("Title"))->Text(), "stored");
  EXPECT_EQ(loaded->GetFieldValue("Code"), Variant("C1"));
}
