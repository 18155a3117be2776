/*
 * Prepares a storage benchmark desk. The script defines one library definition, "Items", with
 * eight simple fields. TStorageBench binds a given TDBStorage to the domain, syncs the table with
 * the definition, empties it and writes cLoadRows rows in one transaction. WriteRow goes through
 * the storage's Activate, AddItem and Deactivate calls, using the tags in Names, which must match
 * the definition's storage names. LoadEntities reads the whole table into a separate collection
 * and returns how many records it got.
 */
#pragma once

// What the storage benchmarks share: a domain with one ten-column table
// ("items": id, log_id and eight fields of the usual kinds), loading it into
// entities through ReadGroup, and inserting rows through the storage.
#include <memory>

#include "BenchDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDBStorage.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/uDateUtils.h"

// This is the number of rows the constructor preloads and the number LoadEntities is expected to
// read back.
constexpr int cLoadRows = 100000;
constexpr int cInsertRows = 10000;

class TStorageBenchScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("StorageBench"); }
  void DoCreateDefinitions() override {
    // Each field's storage name here ("name", "note" and so on) must match the tags in Names, or
    // WriteRow writes columns the definition does not have.
    TDefinition* items = AddDefinition(110, "Items", "", "Items", "", 0, clkLibrary);
    items->AddSimpleFieldDef("Name", "name", "Name", Variant::Null(), Variant::Null(), 100, fkString);
    items->AddSimpleFieldDef("Note", "note", "Note", Variant::Null(), Variant::Null(), 1000, fkString);
    items->AddSimpleFieldDef("Kind", "kind", "Kind", 0, Variant::Null(), Variant::Null(), fkInteger);
    items->AddSimpleFieldDef("Qty", "qty", "Qty", 0, Variant::Null(), Variant::Null(), fkInteger);
    items->AddSimpleFieldDef("Total", "total", "Total", 0.0, Variant::Null(), Variant::Null(), fkFloat);
    items->AddSimpleFieldDef("D", "d", "D", Variant::Null(), Variant::Null(), Variant::Null(), fkDateTime);
    items->AddSimpleFieldDef("B", "b", "B", false, Variant::Null(), Variant::Null(), fkBoolean);
    items->AddSimpleFieldDef("C", "c", "C", Variant::Null(), Variant::Null(), Variant::Null(), fkCurrency);
  }
};

// A row as plain code would hold it.
struct TPlainRow {
  int ID, LogID;
  QString Name, Note;
  int Kind, Qty;
  double Total;
  QString D;
  bool B;
  QString C;
};

struct TStorageBench : TBenchDesk<TStorageBenchScript> {
  // The raw pointer is taken before ownership moves to the domain. Connect and SyncWithStorage
  // come before any SQL, so the table and its columns exist when it is emptied.
  explicit TStorageBench(std::unique_ptr<TDBStorage> AStorage) : TBenchDesk("StorageBench") {
    Storage = AStorage.get();
    Domain->SetStorage(std::move(AStorage));
    Storage->Connect();
    Items = Domain->CollectionByName("Items");
    Items->ContentDefinition()->SyncWithStorage(Storage);
    TDBConnector* db = Storage->DBConnector();
    // Emptying the table first leaves it with exactly cLoadRows rows, with IDs 1 to cLoadRows,
    // whatever an earlier run left behind.
    db->SQLExec("delete from items");
    // One transaction around all the inserts keeps the setup from committing each row separately.
    db->BeginTrans();
    for (int i = 1; i <= cLoadRows; ++i) WriteRow(i);
    db->CommitTrans();
  }
  // One row through the storage, as a record's save routine writes it.
  void WriteRow(int AID) {
    // Names[0] is the table tag; Names[1] to Names[8] are the column tags in definition order.
    Storage->Activate(Names[0]);
    Storage->AddItem(
        [this, AID](TStorage* S) {
          S->WriteValue(Names[1], fkString, QStringLiteral("Item %1").arg(AID));
          S->WriteValue(Names[2], fkString, QStringLiteral("A longer note about item %1").arg(AID));
          // Every value comes from AID. For AID 7 that gives kind 2, qty 7, total 8.75, b false
          // and currency FromScaled(861).
          S->WriteValue(Names[3], fkInteger, AID % 5);
          S->WriteValue(Names[4], fkInteger, AID);
          S->WriteValue(Names[5], fkFloat, AID * 1.25);
          S->WriteValue(Names[6], fkDateTime, TDateTime(45000.0 + AID / 100.0));
          S->WriteValue(Names[7], fkBoolean, AID % 2 == 0);
          S->WriteValue(Names[8], fkCurrency, Currency::FromScaled(AID * 123));
        },
        AID, 1);
    Storage->Deactivate();
  }
  // A fresh collection loaded from the table.
  int LoadEntities() {
    // Each call builds a new collection, so nothing carries over from Items or from an earlier
    // call. The collection is destroyed on return, and only its count survives.
    auto collection = std::make_unique<TCollection>(Domain.get(), Domain->RootCollection()->Definition());
    collection->SetCollectionAttributes(TEntity::EntityClass(), Items->ContentDefinition());
    collection->LoadAll(Storage);
    return collection->Count();
  }

  TDBStorage* Storage = nullptr;
  TCollection* Items = nullptr;
  const QString Names[9] = {"items", "name", "note", "kind", "qty", "total", "d", "b", "c"};
};
