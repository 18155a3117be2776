// Applying one change holder of 1 000 and of 10 000 changed records (three
// fields each) to an in-memory storage, each against setting the same
// fields without a holder in the same run. Prints ours/baseline ratios and
// how the 10 000 case grows over the 1 000 case (linear: about 10).
#include "BenchDesk.h"
#include "BenchRatio.h"

#include <QHash>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uPaths.h"

namespace {

class TBenchScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("ChangesBench"); }
  // Name, Kind and Total are exactly the fields SetFields changes in both benchmarks.
  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* items = AddDefinition(110, "Items", "", "Items", "", 0, clkLibrary);
    items->AddSimpleFieldDef("Name", "name", "Name", null, null, 100, fkString);
    items->AddSimpleFieldDef("Kind", "kind", "Kind", 0, null, null, fkInteger);
    items->AddSimpleFieldDef("Total", "total", "Total", 0.0, null, null, fkFloat);
  }
};

// Rows of the active table, by ID.
class TBenchStorage : public TStorage {
 public:
  TBenchStorage() : TStorage(nullptr, QString()) {}
  // Reads always return null and streams are dropped; only writes are kept.
  Variant DoReadValue(const QString&, TFieldKind) override { return Variant::Null(); }
  // A write is kept only while DoWriteItem has selected a row, so a write outside an item is
  // discarded.
  void DoWriteValue(const QString& ATag, TFieldKind, const Variant& AValue, bool) override {
    if (FRow) FRow->insert(ATag, AValue);
  }
  std::unique_ptr<TStream> DoReadStream(const QString&) override { return nullptr; }
  void DoWriteStream(const QString&, const TStream*) override {}
  // operator[] creates the table the first time its tag is activated, and the storage has to be
  // activated before DoWriteItem, which dereferences FTable.
  void DoActivate(const QString& ATag) override { FTable = &FTables[ATag]; }
  void DoDeactivate() override { FTable = nullptr; }
  void DoReadGroup(const QString&, const TStorageFunc&) override {}
  // A delete removes the row. Any other action creates the row or reuses it by ID and lets the
  // write function fill it, then clears FRow so that stray writes are dropped.
  void DoWriteItem(int AID, int, TEntitySaveAction AAction, const TStorageFunc& AWriteFunc) override {
    if (AAction == esaDelete) {
      FTable->remove(AID);
      return;
    }
    FRow = &(*FTable)[AID];
    if (AWriteFunc) AWriteFunc(this);
    FRow = nullptr;
  }
  // Each tag keeps a running total, and the new top is returned. On a new tag, a count of 5
  // returns 5; a following count of 3 returns 8. Codes count under a separate key with "#" added.
  int DoCreateIDs(const QString& ATag, int ACount) override { return FNumerators[ATag] += ACount; }
  int DoCreateCodes(const QString& ATag, int ACount) override { return FNumerators[ATag + "#"] += ACount; }
  // A fixed time keeps every run the same.
  TDateTime GetTime() override { return TDateTime(45000.0); }
  void DoConnect() override {}
  void DoDisconnect() override {}
  bool DoSyncGroupDef(const QString&, const std::function<void()>&) override { return true; }
  void DoSyncItemDef(const QString&, TFieldKind, int) override {}

 private:
  // This maps table tag to record ID, then to field tag, then to value.
  QHash<QString, QHash<int, QHash<QString, Variant>>> FTables;
  QHash<int, QHash<QString, Variant>>* FTable = nullptr;
  QHash<QString, Variant>* FRow = nullptr;
  QHash<QString, int> FNumerators;
};

struct TBench : TBenchDesk<TBenchScript> {
  std::unique_ptr<TUserSession> Session;
  std::vector<TEntity*> Items;  // stored records, the first 1 000 or all 10 000 are changed
  // All four benchmarks share this counter, so every iteration writes values that differ from the
  // previous ones.
  int Round = 0;

  TBench() : TBenchDesk("ChangesBench") {
    Domain->SetStorage(std::make_unique<TBenchStorage>());
    Domain->Logger()->DisableLogging();
    Session = std::make_unique<TUserSession>(Domain.get(), nullptr);
    TCollection* items = Domain->CollectionByName("Items");
    for (int i = 1; i <= 10000; ++i) {
      // Records with IDs 1 to 10 000 are made once, and both benchmarks change leading parts of
      // this same vector.
      TEntity* entity = items->InternalCreateEntity(i, false);
      entity->SubscribeFields();
      entity->ProcessFields();
      Items.push_back(entity);
    }
  }
};

// The object is built on the first call, a function-local static. main's prepare callback makes
// that call before any timing, so the setup is not measured.
TBench& Bench() {
  static TBench bench;
  return bench;
}

// BM_Apply passes the holder of its atomic modification; BM_Baseline passes null and otherwise
// does the same work.
void SetFields(TChangeHolder* AHolder, TEntity* AEntity, int ARound) {
  AEntity->_SetFieldValue(AHolder, QStringLiteral("Name"), QStringLiteral("Item %1").arg(ARound));
  AEntity->_SetFieldValue(AHolder, QStringLiteral("Kind"), ARound);
  AEntity->_SetFieldValue(AHolder, QStringLiteral("Total"), ARound * 0.5);
}

void BM_Apply(benchmark::State& AState) {
  TBench& bench = Bench();
  // range(0) is the Arg given at registration, 1000 or 10000; it must not exceed the 10 000
  // records in Items.
  const auto count = static_cast<size_t>(AState.range(0));
  for (auto _ : AState) {
    const int round = ++bench.Round;
    // One atomic modification per iteration covers all count records. If it does not complete, the
    // run is marked as an error, and the ratio reporter then ignores it.
    const bool done = bench.Session->AtomicModification([&](TChangeHolder* AHolder) {
      for (size_t i = 0; i < count; ++i) SetFields(AHolder, bench.Items[i], round);
      return true;
    });
    if (!done) AState.SkipWithError("the modification failed");
  }
  // The items processed are iterations times records. For example, 5 iterations of the 1 000 case
  // count 5 000.
  AState.SetItemsProcessed(static_cast<int64_t>(AState.iterations()) * static_cast<int64_t>(count));
}

void BM_Baseline(benchmark::State& AState) {
  TBench& bench = Bench();
  const auto count = static_cast<size_t>(AState.range(0));
  for (auto _ : AState) {
    const int round = ++bench.Round;
    for (size_t i = 0; i < count; ++i) SetFields(nullptr, bench.Items[i], round);
  }
  AState.SetItemsProcessed(static_cast<int64_t>(AState.iterations()) * static_cast<int64_t>(count));
}

// There is a separate function for each size because the ratio reporter files a run under its name
// cut at the first "/". One shared function registered with Arg(1000) and Arg(10000) would file
// both sizes under the same name.
void BM_Apply1000(benchmark::State& AState) {
  BM_Apply(AState);
}
void BM_Apply10000(benchmark::State& AState) {
  BM_Apply(AState);
}
void BM_Baseline1000(benchmark::State& AState) {
  BM_Baseline(AState);
}
void BM_Baseline10000(benchmark::State& AState) {
  BM_Baseline(AState);
}

BENCHMARK(BM_Apply1000)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Baseline1000)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The larger case gets a longer minimum time, since each of its iterations takes about ten times
// as long.
BENCHMARK(BM_Apply10000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Baseline10000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The third pair compares the two apply sizes, where linear growth gives about 10. The last
  // lambda builds the shared records before any benchmark runs.
  return RunRatioBenchmarks(
      argc, argv,
      {{"BM_Apply1000", "BM_Baseline1000", "apply 1 000 / set without holder"},
       {"BM_Apply10000", "BM_Baseline10000", "apply 10 000 / set without holder"},
       {"BM_Apply10000", "BM_Apply1000", "apply 10 000 / apply 1 000 (max 11)"}},
      [] { std::printf("one holder of N records, 3 fields each, logged\n"); }, [] { (void)Bench(); });
}
