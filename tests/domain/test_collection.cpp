/*
 * Tests entity collections: a standalone check of the multi-level ID index map, then fixture tests
 * that create, load, number, remove, export, receive, look up and index entities, and preload the
 * catalogue of collections. The fixture tests use TDomainTest helpers (Coll, New, Stored,
 * AssertionText, LogLines) and the in-memory storage FStorage. Each test sets FStorage's rows,
 * numerators or failure switches first, then calls into a collection and checks the collection,
 * the storage and the log. Every TEST_F starts from a fresh fixture, so provisional IDs start
 * again at -1 in each test.
 */
#include "DomainDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

namespace {

// Adds nothing to TDomainTest; it only gives the collection tests their own suite name.
class Collections : public TDomainTest {};

}  // namespace

TEST(IndexMap, LevelsGrowWithTheIDsTheyHold) {
  // With 4 as the second argument, the cases below show each level adding 4 bits of ID: one level
  // reaches 15, two reach 255, three reach 4095.
  TIndexMap map(nullptr, 4);
  std::vector<std::unique_ptr<TEntity>> entities;
  // The vector owns every entity so the map's raw pointers stay valid, and entities[i] lines up
  // with cases[i] for the second loop.
  auto entity = [&] {
    entities.push_back(std::make_unique<TEntity>(nullptr, nullptr));
    return entities.back().get();
  };
  const struct {
    int32_t ID;
    int Levels;
    int32_t MaxID;
  } cases[] = {{1, 1, 15}, {15, 1, 15}, {16, 2, 255}, {300, 3, 4095}, {4096, 4, 65535}, {INT32_MAX, 8, INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ID " << c.ID);
    TEntity* e = entity();
    map.AddEntity(c.ID, e);
    EXPECT_EQ(map.LevelCount(), c.Levels);
    EXPECT_EQ(map.MaxID(), c.MaxID);
    EXPECT_EQ(map.GetEntity(c.ID), e);
  }
  // Every earlier entry survives the new levels.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "ID " << cases[i].ID);
    EXPECT_EQ(map.GetEntity(cases[i].ID), entities[i].get());
  }
  // ID 17 lies inside the second-level node that already exists, but nothing was stored in its
  // slot. ID 70000 is in range but its node was never built. Both return nullptr.
  EXPECT_EQ(map.GetEntity(17), nullptr);     // a missing leaf slot
  EXPECT_EQ(map.GetEntity(70000), nullptr);  // a missing node
  map.DeleteEntity(300);
  EXPECT_EQ(map.GetEntity(300), nullptr);
  // Deleting an ID that has no node must not fail or grow the map.
  map.DeleteEntity(123456);  // nothing there: nothing happens

  // A fresh one-level map reaches only 15. An ID past capacity gives nullptr, while ID 0 always
  // maps to NullEntity.
  TIndexMap small(nullptr, 4);
  EXPECT_EQ(small.GetEntity(16), nullptr);  // beyond the capacity
  EXPECT_EQ(small.GetEntity(0), NullEntity());
}

TEST_F(Collections, ProvisionalIDsAreNeverReusedAndDoNotAccumulate) {
  TCollection* things = Coll("Things");
  TEntity* first = New("Things", "first");
  TEntity* second = New("Things", "second");
  // New entities get negative provisional IDs counting down from -1.
  EXPECT_EQ(first->ID(), -1);
  EXPECT_EQ(second->ID(), -2);
  EXPECT_EQ(things->EntityByID(-1), first);
  EXPECT_EQ(things->EntityByID(0), NullEntity());
  // -3 has not been given out yet, so the lookup asserts instead of returning nullptr.
  EXPECT_EQ(AssertionText([&] { things->EntityByID(-3); }), "Wrong behaviour");
  // The 1000 temporaries use IDs -3 through -1002. Each is marked deleted first because
  // RemoveEntity frees only deleted entities.
  for (int i = 0; i < 1000; ++i) {
    TEntity* temporary = New("Things");
    temporary->SetDeletedFlag(true);
    things->RemoveEntity(temporary);
  }
  // Only first and second remain counted: removed provisional entries do not accumulate.
  EXPECT_EQ(things->IndexMap()->JustCreatedCount(), 2);
  // An ID that was given out and then freed returns nullptr, unlike the never-issued -3 above.
  EXPECT_EQ(things->EntityByID(-500), nullptr);  // given out once, now empty
  // The counter is not rewound after removals, so the next ID follows -1002.
  EXPECT_EQ(New("Things")->ID(), -1003);
  EXPECT_EQ(things->NullableEntityByID(-500), NullEntity());
}

TEST_F(Collections, GeneratingAnIDDrawsTheNumeratorOnce) {
  TCollection* things = Coll("Things");
  TEntity* thing = New("Things", "Болт");
  // The numerator is keyed by the storage name; starting at 10, one generation yields 11.
  FStorage->Numerators["things"] = 10;
  thing->GenerateID();
  EXPECT_EQ(thing->ID(), 11);
  EXPECT_EQ(things->EntityByID(11), thing);
  // The entity is re-keyed, so its old provisional ID no longer resolves.
  EXPECT_EQ(things->EntityByID(-1), nullptr);
  EXPECT_EQ(LogLines().last(), "> Generated new ID for entity: " + thing->ToString());
  // A second generation and a generation for NullEntity both assert, and the numerator stays at
  // 11, so it was drawn only once.
  EXPECT_EQ(AssertionText([&] { thing->GenerateID(); }), "Generation of new ID for already existed entity");
  EXPECT_EQ(AssertionText([&] { things->GenerateEntityID(NullEntity()); }),
            "Generation of new ID for already existed entity");
  EXPECT_EQ(FStorage->Numerators["things"], 11);
  // An environment-specific entity takes the workstation's environment.
  TEntity* setting = New("Settings", "s");
  setting->GenerateID();
  EXPECT_EQ(setting->EnvironmentID(), FDomain->EnvironmentID());
  EXPECT_FALSE(setting->IsRemote());
}

TEST_F(Collections, DefaultEntitiesLoadedKeepStoredValuesAndOthersAreCreated) {
  // Row 5 exists in storage before loading, so CreateDefaultEntity finds it instead of creating
  // it.
  TMemoryStorage::TRow& row = FStorage->Row("gauges", 5);
  row.Values.insert("code", "stored code");
  row.Values.insert("title", "stored title");
  TCollection* gauges = Coll("Gauges");
  gauges->LoadAll(FStorage);
  TTestHolder holder;
  // With "!" before Code, the declared "C5" replaces the stored code, while the unmarked Title
  // keeps the stored value. A loaded entity is not reported to the holder.
  TEntity* loaded = gauges->CreateDefaultEntity(&holder, 5, true, "!Code;Title", {"C5", "Declared"});
  EXPECT_EQ(loaded->ID(), 5);
  EXPECT_FALSE(loaded->IsNew());
  EXPECT_EQ(loaded->GetFieldValue("Code"), Variant("C5"));
  EXPECT_EQ(loaded->GetFieldValue("Title"), Variant("stored title"));
  EXPECT_TRUE(holder.Created.empty());

  // ID 8 is absent, so the entity is created as new and service, reported to the holder, and
  // raises MaxID to 8.
  TEntity* created = gauges->CreateDefaultEntity(&holder, 8, true, "Code;Title", {"C8", "Declared"});
  EXPECT_EQ(created->ID(), 8);
  EXPECT_TRUE(created->IsNew());
  EXPECT_TRUE(created->IsService());
  EXPECT_EQ(created->GetFieldValue("Title"), Variant("Declared"));
  EXPECT_EQ(holder.Created, std::vector<TEntity*>({created}));
  EXPECT_EQ(gauges->MaxID(), 8);
  EXPECT_EQ(gauges->Count(), 2);

  // One environment-specific record per workstation.
  TEntity* setting = Coll("Settings")->CreateDefaultEntity(&holder, 1, false, "Name", {"mine"});
  EXPECT_LT(setting->ID(), 0);
  EXPECT_EQ(Coll("Settings")->CreateDefaultEntity(&holder, 1, false, "Name", {"again"}), setting);
  EXPECT_EQ(Coll("Settings")->Count(), 1);
  EXPECT_EQ(setting->GetFieldValue("Name"), Variant("mine"));
}

TEST_F(Collections, RemovalFreesOnlyEntitiesMarkedDeleted) {
  TCollection* things = Coll("Things");
  TEntity* thing = Stored("Things", 4, "x");
  // An entity that is not marked deleted stays in the collection, and removing NullEntity is
  // ignored.
  things->RemoveEntity(thing);
  EXPECT_EQ(things->Count(), 1);
  things->RemoveEntity(NullEntity());
  TTestView view;
  // Registering the same view twice still yields one removal message.
  things->AddViewListener(&view);
  things->AddViewListener(&view);
  // Delete marks the entity and notifies listeners, but the entity stays counted until
  // RemoveEntity.
  thing->Delete(nullptr);
  EXPECT_EQ(view.Count(dckEntityRemoved), 1);
  things->RemoveEntity(thing);
  EXPECT_EQ(things->Count(), 0);
  EXPECT_EQ(things->EntityByID(4), nullptr);
  EXPECT_EQ(LogLines().last(), "Real deletion of entity");
  things->RemoveViewListener(&view);
}

TEST_F(Collections, ListenersHearCreationChangeAndDeletion) {
  TCollection* things = Coll("Things");
  TTestView view;
  things->AddViewListener(&view);
  TEntity* thing = New("Things");
  ASSERT_EQ(view.Count(dckEntityAdded), 1);
  // The collection is the message's sender and the new entity its parameter.
  EXPECT_EQ(view.Messages[0].Sender, things);
  EXPECT_EQ(view.Messages[0].Parameter, thing);
  thing->_SetFieldValue(nullptr, "Name", "x");
  EXPECT_EQ(view.Count(dckEntityChanged), 1);
  std::unique_ptr<TJSONObject> json = TJSONObject::LoadFromText(R"({"Qty":4})");
  things->FillEntityFromJSON(thing, json.get(), false);
  EXPECT_EQ(thing->GetFieldValue("Qty"), Variant(4));
  // GE because filling from JSON may send more than one change message.
  EXPECT_GE(view.Count(dckEntityChanged), 2);
  things->SetViewState(vsReadOnly);
  // Setting the state it already has sends no second notification.
  things->SetViewState(vsReadOnly);
  EXPECT_EQ(view.Count(dckViewStateChanged), 1);
  things->RemoveViewListener(&view);
}

TEST_F(Collections, ALoadThatFailsPartWayIsNeverMarkedLoaded) {
  for (int id = 1; id <= 3; ++id) FStorage->Row("things", id).Values.insert("name", QString::number(id));
  TCollection* things = Coll("Things");
  // The load throws after two rows. Afterwards nothing read is kept, Loaded stays false and the
  // storage is deactivated once.
  FStorage->FailAfterRows = 2;
  EXPECT_THROW(things->LoadAll(FStorage), Exception);
  EXPECT_FALSE(things->Loaded());
  EXPECT_EQ(things->Count(), 0);
  EXPECT_EQ(things->EntityByID(1), nullptr);
  EXPECT_EQ(FStorage->Deactivations, 1);

  // When the structure had to be repaired, the rows are read again in full.
  FStorage->StructureInOrder = false;
  things->LoadAll(FStorage);
  EXPECT_TRUE(things->Loaded());
  EXPECT_EQ(FStorage->Rebuilds, 1);
  EXPECT_EQ(things->Count(), 3);
  EXPECT_EQ(things->EntityByID(3)->GetFieldValue("Name"), Variant("3"));
  // Rows already held are skipped.
  things->LoadAll(FStorage);
  EXPECT_EQ(things->Count(), 3);
}

TEST_F(Collections, TheCatalogueLoadsItsOwnRowIntoItselfAndNotIntoItsList) {
  TCollection* root = FDomain->RootCollection();
  // Row 2 is the catalogue's own row. Row 110 belongs to Things, with a caption that differs from
  // its definition.
  FStorage->Row("sys_definitions", 2).Values.insert("caption", "Каталог");
  FStorage->Row("sys_definitions", 110).Values.insert("caption", "Вещи (сохранено)");
  const int before = root->Count();
  FDomain->Preload();
  // Preload reuses the existing collection objects for their rows instead of adding new entities.
  EXPECT_EQ(root->Count(), before);  // row 110 is the collection already made
  // The stored row is brought in line with the definition, and stored.
  EXPECT_EQ(Coll("Things")->GetFieldValue("Caption"), Variant("Вещи"));
  EXPECT_EQ(FStorage->Row("sys_definitions", 110).Values.value("caption"), Variant("Вещи"));
  // A row the storage lacked is inserted.
  EXPECT_EQ(FStorage->Tables.value("sys_definitions").value(111).Values.value("storage_name"), Variant("gauges"));
  EXPECT_EQ(root->EntityByID(2), root);
  EXPECT_EQ(root->GetFieldValue("Caption"), Variant("Каталог"));
  // The catalogue answers for its own ID yet never appears among its own entities.
  for (int i = 0; i < root->Count(); ++i) EXPECT_NE(root->GetEntity(i), root);
  EXPECT_EQ(root->EntityByID(110), Coll("Things"));
  EXPECT_EQ(FDomain->CollectionByID(110), Coll("Things"));
  EXPECT_EQ(Coll("Things")->GetFieldValue("StorageName"), Variant("things"));
  EXPECT_EQ(FDomain->CollectionByName("partners"), nullptr);  // a mixin holds no records
}

TEST_F(Collections, ExportAndReceive) {
  Stored("Things", 3, "three");
  New("Things", "unsaved");
  TJSONArray array;
  // Only stored entities are exported; the unsaved one is skipped.
  Coll("Things")->ExportAll(&array);
  ASSERT_EQ(array.Size(), 1);
  EXPECT_TRUE(array.Get(0)->ToString().startsWith(R"({"id":3,"Name":"three")"));
  std::unique_ptr<TJSONObject> json = TJSONObject::LoadFromText(R"({"Name":"received"})");
  // ID 3 already exists, so receiving it asserts. ID 12 is created as a stored entity, not a new
  // one.
  EXPECT_EQ(AssertionText([&] { Coll("Things")->CreateEntityFromJSON(3, json.get()); }),
            "This object is already created");
  TEntity* received = Coll("Things")->CreateEntityFromJSON(12, json.get());
  EXPECT_FALSE(received->IsNew());
  EXPECT_EQ(received->GetFieldValue("Name"), Variant("received"));
}

TEST_F(Collections, DocumentsDrawTheirCodeWithTheDefinitionPrefix) {
  // Each new Reports document draws the next number after the definition prefix: R-1, then R-2.
  EXPECT_EQ(New("Reports")->GetFieldValue("DocCode"), Variant("R-1"));
  EXPECT_EQ(New("Reports")->GetFieldValue("DocCode"), Variant("R-2"));
  EXPECT_EQ(New("Things")->GetFieldValue("Name"), Variant(""));
}

TEST_F(Collections, LookupsByValueAndByQuery) {
  TEntity* fund = Stored("Funds", 1, "F");
  TEntity* a = Stored("Employees", 1, "Anna");
  Stored("Employees", 2, "Anna");
  a->_SetFieldEntity(nullptr, "Fund", fund);
  TCollection* employees = Coll("Employees");
  // Two employees share the name; the lookup returns the one with ID 1. Matching is
  // case-sensitive, and an unknown field gives NullEntity.
  EXPECT_EQ(employees->EntityByNameAndGrouping("Name", "Anna"), a);
  // Filtering by the Fund grouping with value 1 still finds the employee linked to fund 1.
  EXPECT_EQ(employees->EntityByNameAndGrouping("Name", "Anna", 1, "Fund"), a);
  EXPECT_EQ(employees->EntityByNameAndGrouping("Name", "anna"), NullEntity());
  EXPECT_EQ(employees->EntityByNameAndGrouping("Nope", "Anna"), NullEntity());
  EXPECT_EQ(employees->First(), a);
  EXPECT_EQ(employees->IndexOfField("Fund"), 1);

  TUserSession session(FDomain.get(), nullptr);
  // The :N parameter is bound to "Anna", so both employees match.
  const std::vector<TEntity*> found = employees->Find(&session, R"(Name=:N)", {QStringLiteral("Anna")});
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(employees->FindOne(&session, R"(Name="Bob")"), nullptr);
}

TEST_F(Collections, SearchIndexesFollowTheirFields) {
  TCollection* things = Coll("Things");
  TEntity* a = Stored("Things", 1, "a");
  // An index added later covers the entities already present.
  TSearchIndex* index = things->AddSearchIndex("Name");
  TEntity* b = Stored("Things", 2, "b");
  things->AddToSearchIndexes(b, "Name");
  EXPECT_EQ(index->GetText(), "Index: Name\r\n  \"a\": 1\r\n  \"b\": 1\r\n");
  // Changing b's Name moves b from bucket "b" into bucket "a", which now counts 2.
  b->_SetFieldValue(nullptr, "Name", "a");
  EXPECT_EQ(index->GetText(), "Index: Name\r\n  \"a\": 2\r\n");
  EXPECT_EQ(index->FindBucket(a)->List(), std::vector<TEntity*>({a, b}));
  EXPECT_EQ(things->ShowSearchIndexInfo(), "Collection: Things [2]\r\n" + index->GetText() + "\r\n");
  b->SetDeletedFlag(true);
  // Removing a deleted entity also drops it from its index buckets.
  things->RemoveEntity(b);
  EXPECT_EQ(index->GetText(), "Index: Name\r\n  \"a\": 1\r\n");

  // An index over a reference finds the entities that refer to an entity.
  TEntity* c = Stored("Things", 3, "c");
  TSearchIndex* byRef = things->AddSearchIndex("Ref");
  things->AddSearchIndex("Ref;Qty");
  c->_SetFieldEntity(nullptr, "Ref", a);
  EXPECT_EQ(things->FindIndexBucket("Ref", a)->List(), std::vector<TEntity*>({c}));
  // Entities with no reference fall under key "0"; here that is only a, since c refers to a.
  EXPECT_EQ(byRef->FindBucketByKey("0")->List(), std::vector<TEntity*>({a}));
  // A field list with no field names asserts.
  EXPECT_EQ(AssertionText([&] { things->AddSearchIndex(" ; "); }), "Assertion failure");
}

// The catalogue rows are the collections themselves: a storage that fails
// while the new rows are stored must not take the collections with it.
TEST_F(Collections, ACatalogueThatCannotBeStoredKeepsItsCollections) {
  TCollection* things = Coll("Things");
  // The second write fails, so Preload throws. The same collection object, its definition and its
  // catalogue entry under 110 all survive.
  FStorage->FailOnWrite = 2;
  EXPECT_ANY_THROW(FDomain->Preload());
  EXPECT_EQ(Coll("Things"), things);
  EXPECT_EQ(things->ContentDefinition(), FConfiguration->DefinitionByName("Things"));
  EXPECT_EQ(FDomain->RootCollection()->EntityByID(110), things);
  // The next start stores them.
  FStorage->FailOnWrite = -1;
  FDomain->Preload();
  EXPECT_TRUE(FStorage->Tables.value("sys_definitions").contains(110));
  EXPECT_FALSE(things->IsNew());
}
