// Starting a domain on SQLite (catalogue, data, subscriptions) over 100 000
// records and 300 000 records that refer to them, against a raw sqlite3 read
// of the same rows into plain structs: time, and the heap each one keeps.
#include <malloc.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include "BenchRatio.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uPaths.h"

namespace {

// Child i points at parent i % cParents + 1 (i = 1 gives 2, i = 100 000 gives 1), so each of the
// 100 000 parents gets exactly three children.
constexpr int cParents = 100000;
constexpr int cChildren = 300000;

// The script defines two collections: Parents, with a name and a code, and Children, with a name,
// a quantity and an entity field that refers to Parents.
class TStartBenchScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("StartBench"); }
  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* parents = AddDefinition(110, "Parents", "", "Parents", "", 0, clkLibrary);
    parents->AddSimpleFieldDef("Name", "name", "Name", null, null, 100, fkString);
    parents->AddSimpleFieldDef("Code", "code", "Code", 0, null, null, fkInteger);
    TDefinition* children = AddDefinition(111, "Children", "", "Children", "", 0, clkLibrary);
    children->AddSimpleFieldDef("Name", "name", "Name", null, null, 100, fkString);
    children->AddSimpleFieldDef("Qty", "qty", "Qty", 0, null, null, fkInteger);
    children->AddEntityFieldDef("Parent", "parent", "Parent", "", "Parents");
  }
};

// These are plain counterparts of one row of each table, filled by ReadRaw.
struct TParentRow {
  int ID;
  QString Name;
  int Code;
};
struct TChildRow {
  int ID;
  QString Name;
  int Qty;
  int ParentID;
};

// Blocks in use from the arenas plus the ones mapped on their own: large
// vectors (the raw side's above all) live in the latter.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Any failure prints SQLite's message, or ? when there is none, and ends the process.
void Exec(sqlite3* ADB, const char* ASQL) {
  char* error = nullptr;
  if (sqlite3_exec(ADB, ASQL, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench_domain_start: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// The fixture is built once. It holds the configuration, a database of cParents + cChildren rows,
// and the two heap figures that main prints.
struct TStartBench {
  QTemporaryDir Temp;
  std::unique_ptr<TConfigurations> Configurations;
  TConfiguration* Configuration = nullptr;
  QString DatabaseFile;
  size_t DomainHeap = 0;
  size_t RawHeap = 0;

  TStartBench() {
    // These globals point configurations, domains and local data into the temporary folder. They
    // are set before Configurations->Init reads them.
    ConfigurationsDir = Temp.path() + QStringLiteral("/solutions/");
    DomainsDir = ConfigurationsDir;
    LocalAppDataDir = Temp.path() + QStringLiteral("/data");
    RegisterSQLiteStorage();
    TScript::RegisterScript<TStartBenchScript>("StartBench");
    Configurations = std::make_unique<TConfigurations>(nullptr);
    Configurations->Init();
    Configuration = Configurations->GetByName("StartBench");
    // The first start makes the tables; the rows are then written raw.
    Start().reset();
    // This is the database file the first start created, under DomainsDir and the configuration's
    // name.
    DatabaseFile = DomainsDir + Configuration->Name() + QStringLiteral("/database.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(DatabaseFile.toUtf8().constData(), &db);
    // One transaction covers all 400 000 inserts.
    Exec(db, "begin immediate");
    sqlite3_stmt* parent = nullptr;
    sqlite3_stmt* child = nullptr;
    // ?1 is bound once and used for both id and code, so each code equals its id, and every row
    // gets log_id 0.
    sqlite3_prepare_v2(db, "insert into parents (id, log_id, name, code) values (?1, 0, ?2, ?1)", -1, &parent, nullptr);
    sqlite3_prepare_v2(db, "insert into children (id, log_id, name, qty, parent_id) values (?1, 0, ?2, ?3, ?4)", -1,
                       &child, nullptr);
    for (int i = 1; i <= cParents; ++i) {
      const QByteArray name = QStringLiteral("Parent %1").arg(i).toUtf8();
      sqlite3_bind_int(parent, 1, i);
      sqlite3_bind_text(parent, 2, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      // A failed step runs a statement that cannot compile, so Exec prints SQLite's error and ends
      // the process.
      if (sqlite3_step(parent) != SQLITE_DONE) Exec(db, "select no_such_column");
      sqlite3_reset(parent);
    }
    for (int i = 1; i <= cChildren; ++i) {
      const QByteArray name = QStringLiteral("Child %1").arg(i).toUtf8();
      sqlite3_bind_int(child, 1, i);
      sqlite3_bind_text(child, 2, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      // qty cycles through 0..16.
      sqlite3_bind_int(child, 3, i % 17);
      sqlite3_bind_int(child, 4, i % cParents + 1);
      if (sqlite3_step(child) != SQLITE_DONE) Exec(db, "select no_such_column");
      sqlite3_reset(child);
    }
    sqlite3_finalize(parent);
    sqlite3_finalize(child);
    Exec(db, "commit");
    sqlite3_close(db);
    // What each one keeps once it holds the data.
    malloc_trim(0);
    size_t before = HeapInUse();
    std::unique_ptr<TDomain> domain = Start();
    // This is the heap growth while the started domain is still alive, taken before it is
    // destroyed.
    DomainHeap = HeapInUse() - before;
    domain.reset();
    malloc_trim(0);
    before = HeapInUse();
    {
      auto rows = ReadRaw();
      // This is taken inside the block, while the rows still exist; they are freed at the closing
      // brace.
      RawHeap = HeapInUse() - before;
    }
  }

  // Each call builds, opens and runs a new domain. The caller owns it and its teardown.
  std::unique_ptr<TDomain> Start() {
    auto domain = std::make_unique<TDomain>(nullptr, Configuration, nullptr, QStringLiteral("black"), QString());
    domain->OpenStorage();
    domain->Logger()->DisableLogging();
    domain->Run();
    return domain;
  }

  std::pair<std::vector<TParentRow>, std::vector<TChildRow>> ReadRaw() const {
    sqlite3* db = nullptr;
    // The read is read-only and uses its own connection, separate from any domain.
    sqlite3_open_v2(DatabaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Copies exactly sqlite3_column_bytes bytes, decoded as UTF-8.
    auto text = [](sqlite3_stmt* S, int C) {
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(S, C)), sqlite3_column_bytes(S, C));
    };
    std::pair<std::vector<TParentRow>, std::vector<TChildRow>> rows;
    sqlite3_stmt* s = nullptr;
    // There is no order clause, so rows come in whatever order SQLite returns them.
    sqlite3_prepare_v2(db, "select id, name, code from parents", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.first.push_back({sqlite3_column_int(s, 0), text(s, 1), sqlite3_column_int(s, 2)});
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "select id, name, qty, parent_id from children", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.second.push_back({sqlite3_column_int(s, 0), text(s, 1), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3)});
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
  }
};

TStartBench& Bench() {
  static TStartBench bench;
  return bench;
}

void BM_StartDomain(benchmark::State& AState) {
  for (auto _ : AState) {
    std::unique_ptr<TDomain> domain = Bench().Start();
    AState.PauseTiming();
    // The domain's teardown is kept out of the timing.
    domain.reset();
    AState.ResumeTiming();
  }
}

void BM_ReadRaw(benchmark::State& AState) {
  // The returned pair is a temporary destroyed at the end of this statement, so freeing the raw
  // rows falls inside the timed loop.
  for (auto _ : AState) benchmark::DoNotOptimize(Bench().ReadRaw().second.size());
}

BENCHMARK(BM_StartDomain)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The last lambda builds the fixture, heap figures included, before any timing.
int main(int argc, char** argv) {
  return RunRatioBenchmarks(
      argc, argv, {{"BM_StartDomain", "BM_ReadRaw", "start over 400 000 rows (target <= 2)"}},
      [] {
        std::printf("A domain's start against a raw read of its rows:\n");
        // Prints the ratio of the two heap growths measured in the constructor, followed by both
        // byte counts.
        std::printf("%-40s = %.2f (%zu / %zu bytes)\n", "heap kept (target <= 2.5)",
                    static_cast<double>(Bench().DomainHeap) / static_cast<double>(Bench().RawHeap), Bench().DomainHeap,
                    Bench().RawHeap);
      },
      [] { Bench(); });
}
