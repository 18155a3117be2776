/*
 * Tests domain entities through the TDomainTest fixture: JSON export and import, text renderings,
 * date and value defaults, field paths, reference and listener bookkeeping, deletion, cloning,
 * links, received numbers and states. Each test builds entities with the fixture's New and Stored
 * helpers, changes them directly, with a null holder or with a TTestHolder, and then checks
 * values, log lines, listener entries, reactions and view messages. Definitions changed inside a
 * test, such as a default or a style, are set back before the test ends.
 */
#include <QRegularExpression>

#include "DomainDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBlobField.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"

namespace {

// Exports into a fresh object and returns its text, so a test can compare the whole JSON form as
// one string; the key order in the expected strings is the export order.
QString JSONOf(const TEntity* AEntity) {
  TJSONObject object;
  AEntity->ExportToJSON(&object);
  return object.ToString();
}

// Counts only the entries that match both the field name and the referring instance; a count above
// 1 would show a duplicated subscription.
int ListenerEntries(TEntity* AEntity, const QString& AFieldName, TEntity* AReferrer) {
  int count = 0;
  for (const TEntityListener& listener : AEntity->Listeners())
    if (listener.FieldName == AFieldName && listener.Instance == AReferrer) ++count;
  return count;
}

// Adds nothing to TDomainTest; each test starts from the fixture's own SetUp.
class Entity : public TDomainTest {};

}  // namespace

TEST_F(Entity, JSONFormHoldsEveryValueKindAndLeavesListsAndEmptyBlobsOut) {
  TEntity* unsaved = New("Things", "unsaved");
  TEntity* thing = Stored("Things", 5);
  thing->FieldInternalSetValue("Name", QString(QChar(0x0416)));
  thing->FieldInternalSetValue("Qty", 3);
  // The scale is four decimals: 123456 exports as 12.3456, and FromScaled(15000) elsewhere stands
  // for 1.5.
  thing->FieldInternalSetValue("Price", Currency::FromScaled(123456));
  thing->FieldInternalSetValue("D", TDateTime(45000.5));
  thing->FieldInternalSetValue("B", true);
  thing->FieldInternalSetValue("C", Variant::Null());
  // The reference points at an entity that is not stored, so it exports as 0.
  thing->FieldInternalSetValue("Ref", static_cast<TObject*>(unsaved));
  EXPECT_EQ(JSONOf(thing), R"({"id":5,"Name":"\u0416","Qty":3,"Price":12.3456,"D":45000.5,"B":1,"C":1,"Ref":0})");

  // Read back into a fresh entity, the form is the same (the reference is
  // resolved by the caller; 0 is the NullEntity).
  std::unique_ptr<TJSONObject> parsed = TJSONObject::LoadFromText(JSONOf(thing));
  // A fresh id of 6 shows that the id comes from the argument and not from the "id" pair in the
  // JSON.
  TEntity* copy = Coll("Things")->CreateEntityFromJSON(6, parsed.get());
  copy->SubscribeFields();
  EXPECT_EQ(JSONOf(copy), R"({"id":6,"Name":"\u0416","Qty":3,"Price":12.3456,"D":45000.5,"B":1,"C":1,"Ref":0})");
  EXPECT_EQ(copy->ExtractEntity("Ref"), NullEntity());

  // Environment-specific entities carry "guid" right after "id".
  TEntity* setting = Stored("Settings", 7, "x");
  // An environment id other than the domain's makes the record remote. The lower-cased domain id
  // below still counts as local.
  setting->SetEnvironmentID("{A}");
  EXPECT_EQ(JSONOf(setting), R"({"id":7,"guid":"{A}","Name":"x"})");
  EXPECT_TRUE(setting->IsRemote());
  setting->SetEnvironmentID(FDomain->EnvironmentID().toLower());
  EXPECT_FALSE(setting->IsRemote());
}

TEST_F(Entity, FillFromJSONRefusesTheNullEntityAndAMissingObject) {
  TJSONObject object;
  // AssertionText gives the message of the assertion that the closure raises.
  EXPECT_EQ(AssertionText([&] { NullEntity()->FillFromJSON(&object, true); }), "Attempt to load NullEntity");
  EXPECT_EQ(AssertionText([&] { New("Things")->FillFromJSON(nullptr, true); }),
            "Attempt to load from empty JSON object");
  // A value of the wrong JSON type is refused and leaves the field as it was.
  TEntity* thing = New("Things", "keep");
  // A number under the string field Name is the wrong JSON type.
  object.AddPair("Name", std::make_unique<TJSONNumber>(1));
  EXPECT_EQ(AssertionText([&] { thing->FillFromJSON(&object, true); }), "Assertion failure");
  EXPECT_EQ(thing->GetFieldValue("Name"), Variant("keep"));
}

TEST_F(Entity, ToStringNamesDefinitionIDAndDisplayName) {
  // A space, then eight upper-case hex digits in brackets at the end. The check on 377 shows that
  // two records alike in collection and name still differ in this tail.
  const QRegularExpression tail(QStringLiteral(" \\[[0-9A-F]{8}\\]$"));
  EXPECT_TRUE(NullEntity()->ToString().startsWith("{{EMPTY}} ["));
  EXPECT_TRUE(tail.match(NullEntity()->ToString()).hasMatch());
  TEntity* thing = Stored("Things", 5, "Болт");
  EXPECT_TRUE(thing->ToString().startsWith("(Things) 5: Болт ["));
  EXPECT_TRUE(tail.match(thing->ToString()).hasMatch());
  EXPECT_NE(thing->ToString().right(10), Stored("Things", 6, "Болт")->ToString().right(10));
  EXPECT_EQ(NullEntity()->DisplayName(), "< --- >");
}

TEST_F(Entity, DateDefaultsAreRelativeToTheDomainClock) {
  // 29 February 2024, a leap day, so the year step is a month-end edge case.
  FStorage->Clock = EncodeDateTime(2024, 2, 29, 10, 30, 0, 0);
  auto* start = static_cast<TSimpleFieldDef*>(Coll("Gauges")->ContentDefinition()->FieldByName("Start"));
  // Worked case "+1y-1d": one year on from 29 Feb 2024 lands on 28 Feb 2025, and one day back
  // gives 27 Feb. "+1w" gives 7 Mar. "Date" in the wrong case and "next week" give a zero date,
  // and a TDateTime default is taken as it is.
  const struct {
    Variant Default;
    TDateTime Expected;
  } cases[] = {
      {"date", EncodeDate(2024, 2, 29)},
      {"datetime", EncodeDateTime(2024, 2, 29, 10, 30, 0, 0)},
      {"tomorrow", EncodeDate(2024, 3, 1)},
      {"+1y-1d", EncodeDate(2025, 2, 27)},
      {"+1w", EncodeDate(2024, 3, 7)},
      {"-1w", EncodeDate(2024, 2, 22)},
      {"year_start", EncodeDate(2024, 1, 1)},
      {"Date", TDateTime(0)},
      {"next week", TDateTime(0)},
      {TDateTime(45000.25), TDateTime(45000.25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.Default).toStdString());
    // The default lives on the shared definition, so every New in the loop reads the value that
    // the current case set.
    start->SetDefaultValue(c.Default);
    TEntity* gauge = New("Gauges");
    EXPECT_DOUBLE_EQ(VarToDateTime(gauge->GetFieldValue("Start")), c.Expected);
  }
}

// A new record skips setting a default its field already holds; every
// other default is set, a zero of another kind's type as well.
TEST_F(Entity, NewRecordsHoldTheirDefaults) {
  TDefinition* things = Coll("Things")->ContentDefinition();
  // Worked cases: true stored in the integer Qty reads -1; 1.5 in Price becomes FromScaled(15000);
  // 0 in C stays 0, while Null gives cNoColor.
  const struct {
    const char* Field;
    Variant Default;
    Variant Expected;
  } cases[] = {
      {"Qty", 0, 0},
      {"Qty", 5, 5},
      {"Qty", 0.0, 0},
      {"Qty", true, -1},  // True as an ordinal
      {"C", Variant::Null(), cNoColor},
      {"C", 0, 0},  // black, not "no colour"
      {"B", false, false},
      {"B", true, true},
      {"B", 0, false},
      {"Price", 0, Currency::FromScaled(0)},
      {"Price", 1.5, Currency::FromScaled(15000)},
      {"Name", QString(), ""},
      {"Name", "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + VarToStr(c.Default).toStdString());
    auto* field = static_cast<TSimpleFieldDef*>(things->FieldByName(c.Field));
    const Variant before = field->DefaultValue();
    field->SetDefaultValue(c.Default);
    EXPECT_EQ(New("Things")->GetFieldValue(c.Field), c.Expected);
    // Restored so that the next case starts from the definition's own default and not from the one
    // the last case set.
    field->SetDefaultValue(before);
  }
}

TEST_F(Entity, FieldPathsAndExtractedValues) {
  TEntity* owner = Stored("Things", 1, "owner");
  TEntity* item = Stored("Things", 2, "item");
  item->_SetFieldEntity(nullptr, "Ref", owner);

  // "IsNull" is a pseudo field that every entity answers, the NullEntity included.
  EXPECT_EQ(NullEntity()->ExtractFieldValue("IsNull"), Variant(true));
  EXPECT_EQ(item->ExtractFieldValue("IsNull"), Variant(false));
  EXPECT_TRUE(NullEntity()->ExtractFieldValue("Name").IsNull());
  // Only the exact spelling is the pseudo field.
  EXPECT_THROW(item->ExtractFieldValue("isnull"), Exception);
  EXPECT_EQ(item->ExtractFieldValue("Ref"), Variant("owner"));  // a reference gives its display name
  EXPECT_EQ(item->ExtractFieldValue("Ref.Name"), Variant("owner"));
  EXPECT_EQ(item->ExtractFieldValue("Ref.ID"), Variant(1));
  // item's Ref makes owner's Items list hold item, so its count is 1.
  EXPECT_EQ(owner->ExtractFieldValue("Items.Count"), Variant(1));
  EXPECT_EQ(owner->ExtractFieldValue("Items"), Variant(""));
  // A path through an empty reference gives Null instead of failing.
  EXPECT_TRUE(owner->ExtractFieldValue("Ref.Ref.Name").IsNull());
  EXPECT_EQ(AssertionText([&] { item->ExtractFieldValue("Qty.X"); }),
            "Integer field can't get value [Qty] by parameter [X]");

  // The path gives the field object of its last segment. On owner the empty Ref leaves no object
  // to follow, so the answer is nullptr.
  EXPECT_EQ(item->ExtractFieldFromPath("Ref.Name"), owner->FieldByName("Name"));
  EXPECT_EQ(owner->ExtractFieldFromPath("Ref.Name"), nullptr);
  // Name is no reference, so no segment can follow it.
  EXPECT_EQ(AssertionText([&] { item->ExtractFieldFromPath("Name.Qty"); }), "Wrong name for field path");
  EXPECT_EQ(AssertionText([&] { item->ExtractEntity("Name"); }), "Not object field used for extraction");
  try {
    // The Russian message names the missing field and the collection.
    item->FieldByName("Missing");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Запрашиваемое поле [Missing] отсутствует в объекте из коллекции [Things]");
  }
}

TEST_F(Entity, FieldTextsAndPlainRenderings) {
  // Russian format settings apply until this scope ends; the expected decimal comma and date order
  // depend on them.
  const TRestoreOnExit<TFormatSettings> russian(FormatSettings(), TFormatSettings::Russian());
  TEntity* owner = Stored("Things", 1, "owner");
  TEntity* thing = Stored("Things", 2, "Болт");
  thing->FieldInternalSetValue("Qty", 7);
  // FromScaled(12345600) is 1234.56. FieldText adds a non-breaking space as the thousands
  // separator, and FieldToString leaves it out.
  thing->FieldInternalSetValue("Price", Currency::FromScaled(12345600));
  thing->FieldInternalSetValue("D", EncodeDateTime(2024, 3, 5, 9, 7, 8, 0));
  thing->FieldInternalSetValue("B", true);
  // 0x00A8D9 is 43225 in decimal: FieldText shows that number, and FieldToString shows eight hex
  // digits.
  thing->FieldInternalSetValue("C", 0x00A8D9);
  thing->FieldInternalSetValue("Data", static_cast<TObject*>(std::make_unique<TStream>("abc").get()));
  thing->_SetFieldEntity(nullptr, "Ref", owner);

  const struct {
    const char* Field;
    const char* Text;
    const char* Plain;
  } cases[] = {
      {"Name", "Болт", "Болт"},          {"Qty", "7", "7"},      {"Price", "1\u00A0234,56", "1234,56"},
      {"D", "05.03.2024", "05.03.2024"}, {"B", "", "Yes"},       {"C", "43225", "0000A8D9"},
      {"Ref", "owner", "owner"},         {"Data", "", "size=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    EXPECT_EQ(thing->FieldText(c.Field), QString::fromUtf8(c.Text));
    EXPECT_EQ(thing->FieldToString(c.Field), QString::fromUtf8(c.Plain));
  }
  // An unknown field name gives the display name.
  EXPECT_EQ(thing->FieldText("Unknown"), "Болт");
  EXPECT_EQ(owner->FieldText("Ref"), "");
  // An unset date renders as " -".
  EXPECT_EQ(owner->FieldText("D"), " -");
  auto* dateDef = thing->Definition()->FieldByName("D");
  // The "time" style appends the time with the hour padded by a space. The style is reset
  // afterwards because the definition is shared.
  dateDef->SetStyleName("time");
  EXPECT_EQ(thing->FieldText("D"), "05.03.2024  9:07:08");
  dateDef->SetStyleName("");
}

// The chain is fund, then report.Fund, then note.Subject. A change to fund reaches report but not
// note. A change to report itself does reach note.
TEST_F(Entity, AChangeReachesTheReferrerUnderTwoSegmentChainsAndNoFurther) {
  TEntity* fund = Stored("Funds", 1, "Fund");
  TEntity* report = Stored("Reports", 1, "Report");
  TEntity* note = Stored("Notes", 1, "Note");
  report->_SetFieldEntity(nullptr, "Fund", fund);
  note->_SetFieldEntity(nullptr, "Subject", report);
  TTestView reportView, noteView;
  report->AddUIListener("Fund", &reportView);
  note->AddUIListener("Subject", &noteView);
  // Cleared after the setup links, so only the rename's reactions are counted.
  DeskReactions().clear();

  // Without a holder the reactions run at once, with the domain's own session.
  fund->_SetFieldValue(nullptr, "Name", "Renamed");
  EXPECT_EQ(DeskReactions(), QStringList({"Name.Fund Report Renamed (no holder)"}));
  ASSERT_EQ(reportView.Messages.size(), 1u);
  EXPECT_EQ(reportView.Messages[0].Kind, dckEntityChanged);
  EXPECT_EQ(reportView.Messages[0].Sender, report);
  EXPECT_EQ(reportView.Messages[0].Parameter, fund);
  EXPECT_TRUE(noteView.Messages.empty());

  // With a holder the holder schedules them.
  TTestHolder holder;
  DeskReactions().clear();
  fund->_SetFieldValue(&holder, "Name", "Again");
  // The holder is asked to schedule only the one-link chain; the two-link chain through Subject is
  // not scheduled.
  EXPECT_TRUE(holder.Calls.contains("schedule Name.Fund"));
  EXPECT_FALSE(holder.Calls.contains("schedule Name.Fund.Subject"));
  EXPECT_EQ(DeskReactions(), QStringList({"Name.Fund Report Again"}));

  // A change of the report itself does reach the note.
  DeskReactions().clear();
  report->_SetFieldValue(nullptr, "Name", "R2");
  EXPECT_EQ(DeskReactions(), QStringList({"Notes Note R2 (no holder)"}));
  report->RemoveUIListener("Fund", &reportView);
  note->RemoveUIListener("Subject", &noteView);
}

TEST_F(Entity, MarkingDeletedTwiceLogsAndRegistersOnce) {
  TEntity* thing = Stored("Things", 3, "x");
  TTestView view;
  // An empty field name subscribes the view to messages about the entity as a whole.
  thing->AddUIListener("", &view);
  TTestHolder holder;
  // A second Delete and a SetDeleted on a record already marked are no-ops. Each side effect below
  // is counted once.
  thing->Delete(&holder);
  thing->Delete(&holder);
  thing->SetDeleted(&holder);
  EXPECT_TRUE(thing->Deleted());
  EXPECT_EQ(holder.Deleted.size(), 1u);
  EXPECT_EQ(LogLines().count("Entity is marked for deletion: Things[3]"), 1);
  EXPECT_EQ(view.Count(dckEntityDeleted), 1);
  thing->RemoveUIListener("", &view);
  // The NullEntity never changes.
  NullEntity()->SetDeleted(&holder);
  EXPECT_FALSE(NullEntity()->Deleted());
}

TEST_F(Entity, PopulateForcesMarkedAndNotStoredValuesOnExistingRecords) {
  TEntity* gauge = Stored("Gauges", 5);
  gauge->FieldInternalSetValue("Code", "old");
  gauge->FieldInternalSetValue("Title", "stored title");
  // "!" forces Code over the stored value; Title is stored and not marked, so it is kept. Note is
  // not stored and is taken. Level gets no value and keeps its -1. The last argument false is the
  // case of an existing record.
  gauge->Populate("!Code;Title;Note;Level", {"new", "declared title", "scratch"}, false);
  EXPECT_EQ(gauge->GetFieldValue("Code"), Variant("new"));
  EXPECT_EQ(gauge->GetFieldValue("Title"), Variant("stored title"));
  EXPECT_EQ(gauge->GetFieldValue("Note"), Variant("scratch"));  // not stored: always taken
  EXPECT_EQ(gauge->GetFieldValue("Level"), Variant(-1));        // beyond the values: ignored
  // With true, even the unmarked Title is taken.
  gauge->Populate("Title", {"all"}, true);
  EXPECT_EQ(gauge->GetFieldValue("Title"), Variant("all"));
  try {
    // The Russian message names the unknown field and the collection.
    gauge->Populate("Code;Nope", {"a", "b"}, true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Поле [Nope] не существует в коллекции [Gauges]");
  }
}

TEST_F(Entity, ListenerEntriesMatchLiveReferencesThroughResubscribingAndPopulating) {
  TEntity* first = Stored("Things", 1, "first");
  TEntity* second = Stored("Things", 2, "second");
  TEntity* item = Stored("Things", 3, "item");
  item->_SetFieldEntity(nullptr, "Ref", first);
  // Resolving and processing again adds nothing.
  item->SubscribeFields();
  item->ProcessFields();
  Coll("Things")->Subscribe();
  EXPECT_EQ(ListenerEntries(first, "Ref", item), 1);
  EXPECT_EQ(ListenerEntries(item, "Items", first), 1);
  EXPECT_EQ(first->GetFieldList("Items"), std::vector<TEntity*>({item}));
  // A value stored without holder moves the reference with its bookkeeping.
  item->FieldInternalSetValue("Ref", static_cast<TObject*>(second));
  EXPECT_EQ(ListenerEntries(first, "Ref", item), 0);
  EXPECT_EQ(ListenerEntries(second, "Ref", item), 1);
  EXPECT_EQ(ListenerEntries(item, "Items", first), 0);
  EXPECT_TRUE(first->GetFieldList("Items").empty());
  EXPECT_EQ(second->GetFieldList("Items"), std::vector<TEntity*>({item}));
  // So does a default record declared over an existing one.
  Coll("Things")->CreateDefaultEntity(nullptr, 3, false, "!Ref", {static_cast<TObject*>(first)});
  Coll("Things")->Subscribe();
  EXPECT_EQ(ListenerEntries(second, "Ref", item), 0);
  EXPECT_EQ(ListenerEntries(first, "Ref", item), 1);
  EXPECT_EQ(first->Listeners().size(), 1u);
}

TEST_F(Entity, ADeletionWithoutHolderLeavesNoReferenceToTheFreedEntity) {
  TEntity* fund = Stored("Funds", 1, "Fund");
  TEntity* report = Stored("Reports", 1, "Report");
  TEntity* employee = Stored("Employees", 1, "Emp");
  report->_SetFieldEntity(nullptr, "Fund", fund);
  employee->_SetFieldEntity(nullptr, "Fund", fund);
  ASSERT_EQ(fund->GetFieldList("Reports").size(), 1u);
  // As a deletion received from another workstation: mark without holder, remove.
  Coll("Funds")->MarkEntityAsDeleted(nullptr, fund);
  Coll("Funds")->RemoveEntity(fund);
  EXPECT_EQ(Coll("Funds")->Count(), 0);
  EXPECT_EQ(report->ExtractEntity("Fund"), NullEntity());
  EXPECT_EQ(employee->ExtractEntity("Fund"), NullEntity());
  // The freed entity is not touched by later changes (the sanitizer watches).
  report->_SetFieldValue(nullptr, "Name", "after");
  employee->_SetFieldValue(nullptr, "Name", "after");
}

TEST_F(Entity, FreeingAnEntityClearsEveryPointerToIt) {
  // A deletion with a holder leaves the references to the holder; when the
  // entity is then freed, whatever still points at it is cleared.
  TEntity* owner = Stored("Things", 1, "owner");
  TEntity* item = Stored("Things", 2, "item");
  item->_SetFieldEntity(nullptr, "Ref", owner);
  // The flag is set directly, with no holder, before the record is freed.
  owner->SetDeletedFlag(true);
  Coll("Things")->RemoveEntity(owner);
  EXPECT_EQ(item->ExtractEntity("Ref"), NullEntity());
  // Freeing owner also cleared the Items entry that owner had placed on item.
  EXPECT_TRUE(item->Listeners().empty());
  item->SetDeletedFlag(true);
  Coll("Things")->RemoveEntity(item);
  EXPECT_EQ(Coll("Things")->Count(), 0);
}

// Docs holds fund's own records and is copied; Reports only refers to fund and is not.
TEST_F(Entity, CloneCopiesValuesAndStrongListsButNotWeakOnes) {
  TEntity* fund = Stored("Funds", 1, "Fund");
  fund->FieldInternalSetValue("Department", "D1");
  TEntity* doc = Stored("Docs", 1, "Doc");
  doc->_SetFieldEntity(nullptr, "Owner", fund);
  TEntity* report = Stored("Reports", 1, "Report");
  report->_SetFieldEntity(nullptr, "Fund", fund);
  TTestHolder holder;
  TEntity* clone = Coll("Funds")->CloneEntity(&holder, fund);
  ASSERT_NE(clone, nullptr);
  // A clone is new and takes a negative id until it is stored.
  EXPECT_TRUE(clone->IsNew());
  EXPECT_LT(clone->ID(), 0);
  EXPECT_EQ(clone->GetFieldValue("Name"), Variant("Fund"));
  EXPECT_EQ(clone->GetFieldValue("Department"), Variant("D1"));
  const std::vector<TEntity*> docs = clone->GetFieldList("Docs");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_NE(docs[0], doc);
  EXPECT_EQ(docs[0]->GetFieldValue("Name"), Variant("Doc"));
  // The copied doc points to the clone, and the original doc stays in fund's list.
  EXPECT_EQ(docs[0]->ExtractEntity("Owner"), clone);
  EXPECT_TRUE(clone->GetFieldList("Reports").empty());
  EXPECT_EQ(fund->GetFieldList("Docs"), std::vector<TEntity*>({doc}));
  // Two creations: the clone and the copied doc.
  EXPECT_EQ(holder.Created.size(), 2u);
  EXPECT_EQ(Coll("Funds")->CloneEntity(&holder, nullptr), nullptr);
}

TEST_F(Entity, ADependentReferenceIsClearedWhenItNoLongerBelongsToTheMaster) {
  TEntity* fund1 = Stored("Funds", 1, "F1");
  TEntity* fund2 = Stored("Funds", 2, "F2");
  TEntity* manager = Stored("Employees", 1, "M");
  manager->_SetFieldEntity(nullptr, "Fund", fund1);
  TEntity* report = Stored("Reports", 1, "R");
  report->_SetFieldEntity(nullptr, "Fund", fund1);
  report->_SetFieldEntity(nullptr, "Manager", manager);
  TTestHolder holder;
  // Setting the same fund is no change, so the dependent Manager stays.
  report->_SetFieldEntity(&holder, "Fund", fund1);  // unchanged: nothing happens
  EXPECT_EQ(report->ExtractEntity("Manager"), manager);
  // manager belongs to fund1, so moving to fund2 clears Manager, and the holder records that set.
  report->_SetFieldEntity(&holder, "Fund", fund2);
  EXPECT_EQ(report->ExtractEntity("Manager"), NullEntity());
  EXPECT_TRUE(holder.Calls.contains("set Reports.Manager"));
}

TEST_F(Entity, UnsupportedFieldKindsAndValidity) {
  TDefinition* things = Coll("Things")->ContentDefinition();
  // A definition of kind fkAction, which CreateField refuses.
  TFieldDef action(things, "Act", fkAction, vsFullAccess, 0, -1);
  EXPECT_EQ(AssertionText([&] { New("Things")->CreateField(&action); }), "Field type is not supported!");
  TEntity* gauge = New("Gauges");
  // A new gauge fails the required Code until Code gets a value.
  EXPECT_FALSE(gauge->IsValid());  // Code is required and holds its null value
  gauge->_SetFieldValue(nullptr, "Code", "A");
  EXPECT_TRUE(gauge->IsValid());
  EXPECT_TRUE(New("Things")->IsValid());
  // The lower-case collection name still matches.
  EXPECT_TRUE(gauge->InstanceOf("gauges"));
  EXPECT_FALSE(NullEntity()->InstanceOf("Gauges"));
  EXPECT_FALSE(gauge->IsParam());
}

TEST_F(Entity, LinksTellWhetherTheirEntityStillExists) {
  TEntity* thing = Stored("Things", 1, "x");
  {
    TLinkRef link = thing->GetLink();
    EXPECT_EQ(link.Owner(), thing);
    // Two references: the owner's own and this one.
    EXPECT_EQ(link->ReferencesCount(), 2);
    TLinkRef copy = link;
    TLinkRef moved = std::move(copy);
    // The move empties copy and leaves the count at 3: link, moved and the owner.
    EXPECT_FALSE(copy);
    EXPECT_EQ(link->ReferencesCount(), 3);
    thing->SetDeletedFlag(true);
    Coll("Things")->RemoveEntity(thing);
    // Removing the entity drops the owner's reference, so the count goes from 3 to 2 and every
    // link reads a null Owner.
    EXPECT_EQ(link.Owner(), nullptr);
    EXPECT_EQ(moved.Owner(), nullptr);
    EXPECT_EQ(link->ReferencesCount(), 2);
    moved = TLinkRef();
    EXPECT_EQ(link->ReferencesCount(), 1);
  }  // the last holder frees the link; the leak checker watches

  // Counted by hand, the owner's own reference cannot be given away.
  TLink* other = New("Things")->GetLink().Release();
  other->Dispose();
  EXPECT_EQ(AssertionText([&] { other->Dispose(); }), "Weak link to an active object is destroying");
}

// Received values that do not fit their field are refused whole: nothing of
// the JSON is taken, and a refused new entity leaves nothing behind.
TEST_F(Entity, ReceivedNumbersMustFitTheirFields) {
  const QString notInteger = "'%1' is not a valid integer value";
  const struct {
    const char* Pair;
    QString Error;  // empty: taken
  } rows[] = {
      {R"("Ref":4294967297)", notInteger.arg("4294967297")},
      {R"("Ref":1.5)", notInteger.arg("1.5")},
      {R"("Ref":-4294967295)", notInteger.arg("-4294967295")},
      {R"("Qty":2147483648)", notInteger.arg("2147483648")},
      {R"("Qty":-2147483649)", notInteger.arg("-2147483649")},
      {R"("Qty":1e30)", notInteger.arg("1e30")},
      {R"("Qty":2.5)", notInteger.arg("2.5")},
      {R"("C":4294967296)", notInteger.arg("4294967296")},
      {R"("Qty":"7")", "Assertion failure"},
      {R"("Data":"%%%")", "Invalid Base64 text"},
      {R"("Qty":2147483647)", ""},
      {R"("Qty":-2147483648)", ""},
      {R"("Qty":3.0)", ""},
      {R"("C":4294967295)", ""},
      {R"("Ref":1)", ""},
  };
  TEntity* target = Stored("Things", 1, "target");
  // Each row gets its own id, so creations that succeed never collide.
  int32_t nextID = 100;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Pair);
    // Name comes first in field order: it would be taken before the bad value.
    const auto json = TJSONObject::ParseJSONValue(QStringLiteral(R"({"Name":"changed",%1})").arg(row.Pair));
    const auto* object = dynamic_cast<const TJSONObject*>(json.get());
    if (!object) {
      ADD_FAILURE() << "not an object";
      continue;
    }
    // Drops the " (src/" tail that locates the raise, leaving only the message; no raise gives an
    // empty text.
    const auto message = [](const std::function<void()>& AAction) -> QString {
      try {
        AAction();
      } catch (const std::exception& e) {
        const QString text = ExceptionMessage(e);
        const qsizetype at = text.lastIndexOf(QStringLiteral(" (src/"));
        return at < 0 ? text : text.left(at);
      }
      return QString();
    };
    for (const bool isNew : {true, false}) {
      SCOPED_TRACE(isNew ? "new" : "change");
      // Reset before each pass so that a refused row can be checked against known values.
      target->FieldInternalSetValue("Name", "target");
      target->FieldInternalSetValue("Qty", 0);
      EXPECT_EQ(message([&] { target->FillFromJSON(object, isNew); }), row.Error);
      // A refusal leaves even Name, which comes earlier, at "target".
      EXPECT_EQ(VarToStr(target->GetFieldValue("Name")), row.Error.isEmpty() ? "changed" : "target");
      if (!row.Error.isEmpty()) {
        EXPECT_EQ(target->GetFieldValue("Qty"), Variant(0));
      }
    }
    const int32_t id = ++nextID;
    const int count = Coll("Things")->Count();
    EXPECT_EQ(message([&] { Coll("Things")->CreateEntityFromJSON(id, object); }), row.Error);
    // An accepted row created its entity; only refused rows go on to the checks below.
    if (row.Error.isEmpty()) continue;
    EXPECT_EQ(Coll("Things")->Count(), count);
    EXPECT_EQ(Coll("Things")->EntityByID(id), nullptr);
    // A retry with good JSON is not taken for a second creation.
    TJSONObject good;
    good.AddPair("Name", std::make_unique<TJSONString>("retry"));
    EXPECT_EQ(message([&] { Coll("Things")->CreateEntityFromJSON(id, &good); }), "");
  }
}

TEST_F(Entity, StatesAndEnumerationTexts) {
  TEntity* doc = Stored("Docs", 1, "D");
  ASSERT_NE(doc->EntityState(), nullptr);
  // A stored doc starts in state 1, whose caption is "Черновик" (Draft).
  EXPECT_EQ(doc->EntityState()->ID(), 1);
  EXPECT_EQ(doc->GetStateCaption(), "Черновик");
  TTestHolder holder;
  EXPECT_TRUE(doc->_SetState(&holder, 2));
  EXPECT_EQ(doc->GetFieldValue("State"), Variant(2));
  EXPECT_EQ(doc->GetStateCaption(), "Отправлен");
  EXPECT_EQ(doc->FieldToString("State"), "Отправлен");
  // Month is an enumeration field and renders as its caption, here "Март" (March).
  EXPECT_EQ(doc->FieldToString("Month"), "Март");
  // A field that is no state, or names no state machine, gives no state.
  EXPECT_EQ(doc->EntityState("Name"), nullptr);
  // Kind names the enumeration Nowhere, which does not exist: the lookup logs an error and gives
  // nullptr, while FieldToString raises it.
  EXPECT_EQ(doc->EntityState("Kind"), nullptr);
  EXPECT_TRUE(LogLines().last().startsWith("Ошибка получения состояния: There is no enumeration [Nowhere] ("))
      << LogLines().last();
  EXPECT_EQ(AssertionText([&] { doc->FieldToString("Kind"); }), "There is no enumeration [Nowhere]");
  EXPECT_EQ(NullEntity()->EntityState(), nullptr);
  EXPECT_EQ(NullEntity()->GetStateCaption(), "не определено");
  // Things has no state field, so setting a state answers false.
  EXPECT_FALSE(Stored("Things", 1)->_SetState(&holder, 1));
}
