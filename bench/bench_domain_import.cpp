// Importing other workstations' change sets: 10 000 logged modifications read
// from an SQLite change log and applied to a loaded domain, against a raw
// sqlite3 select of the same log rows into plain structs.
#include <sqlite3.h>

#include "BenchRatio.h"
#include "BenchStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uJSON.h"

namespace {

// Each change set modifies one of the cRecords records in turn. With 10 000 sets over 1 000
// records, each record is modified ten times.
constexpr int cChangeSets = 10000;
constexpr int cRecords = 1000;

// Reaches the raw sqlite3 handle beneath a storage. The cast holds only for storage backed by a
// TSQLiteConnector.
sqlite3* Handle(TDBStorage* AStorage) {
  return static_cast<TSQLiteConnector*>(AStorage->DBConnector())->Handle();
}

void Exec(sqlite3* ADB, const char* ASQL) {
  char* error = nullptr;
  // Any failure prints SQLite's message, or ? when there is none, and ends the process.
  if (sqlite3_exec(ADB, ASQL, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench_domain_import: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// The change log: one modification of one record per change set.
void WriteChangeLog(sqlite3* ADB) {
  Exec(ADB, "create table if not exists sys_log (id integer primary key, user_name text, log_time text)");
  Exec(ADB,
       "create table if not exists sys_log_actions (id integer primary key, sys_log_id integer, "
       "action_kind_id integer, collection text, entity_id integer, json text)");
  // Clearing first leaves exactly cChangeSets rows in each table. begin immediate puts all 20 000
  // inserts into one transaction, committed at the end.
  Exec(ADB, "delete from sys_log; delete from sys_log_actions; begin immediate");
  sqlite3_stmt* log = nullptr;
  sqlite3_stmt* action = nullptr;
  sqlite3_prepare_v2(ADB, "insert into sys_log (id, user_name, log_time) values (?1, 'other', ?2)", -1, &log, nullptr);
  // ?1 fills both id and sys_log_id, so action i belongs to log row i. The kind is fixed at 2 and
  // the collection at Items.
  sqlite3_prepare_v2(ADB,
                     "insert into sys_log_actions (id, sys_log_id, action_kind_id, collection, entity_id, json) "
                     "values (?1, ?1, 2, 'Items', ?2, ?3)",
                     -1, &action, nullptr);
  for (int i = 1; i <= cChangeSets; ++i) {
    const QByteArray time = DateTimeToSQL(TDateTime(46000.0 + i / 86400.0)).toUtf8();
    // The entity id is i % cRecords + 1: i = 999 gives 1000, i = 1000 gives 1, and i = 1234 gives
    // 235 with the JSON {"Name":"Item 235 v1234","Qty":1234}.
    const QByteArray json = QStringLiteral(R"({"Name":"Item %1 v%2","Qty":%2})").arg(i % cRecords + 1).arg(i).toUtf8();
    sqlite3_bind_int(log, 1, i);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because time and json are destroyed at the end
    // of each iteration.
    sqlite3_bind_text(log, 2, time.constData(), static_cast<int>(time.size()), SQLITE_TRANSIENT);
    sqlite3_step(log);
    // Resetting lets the same prepared statement run again with the next bindings.
    sqlite3_reset(log);
    sqlite3_bind_int(action, 1, i);
    sqlite3_bind_int(action, 2, i % cRecords + 1);
    sqlite3_bind_text(action, 3, json.constData(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    sqlite3_step(action);
    sqlite3_reset(action);
  }
  sqlite3_finalize(log);
  sqlite3_finalize(action);
  Exec(ADB, "commit");
}

struct TImportBench {
  QTemporaryDir Folder;
  // FileName is declared after Folder, so Folder is constructed first and its path is ready for
  // this initializer.
  QString FileName = Folder.filePath("import.sqlite");
  std::unique_ptr<TStorageBench> Bench;
  TImportBench() {
    Bench = std::make_unique<TStorageBench>(std::make_unique<TSQLiteStorage>(nullptr, FileName));
    // The change log is written once, through the bench storage's connection, and every fresh
    // domain reads the same log.
    WriteChangeLog(Handle(Bench->Storage));
  }
  // A domain that has the records but none of the change sets yet.
  std::unique_ptr<TDomain> FreshDomain() {
    // Each call creates a domain on the same configuration with its own storage on the same file,
    // so every call starts with no change sets applied.
    auto domain = std::make_unique<TDomain>(nullptr, Bench->Domain->Configuration(), nullptr, QString(), QString());
    auto storage = std::make_unique<TSQLiteStorage>(domain.get(), FileName);
    storage->Connect();
    domain->SetStorage(std::move(storage));
    TCollection* items = domain->CollectionByName("Items");
    // Records 1..cRecords are created here so that each logged modification finds its entity.
    for (int i = 1; i <= cRecords; ++i) items->InternalCreateEntity(i, false);
    items->Subscribe();
    domain->Logger()->DisableLogging();
    return domain;
  }
};

TImportBench& Import() {
  static TImportBench bench;
  return bench;
}

void BM_ImportChangeSets(benchmark::State& AState) {
  for (auto _ : AState) {
    // Building and destroying the domain stay outside the timing, so only ReloadChanges is
    // measured.
    AState.PauseTiming();
    std::unique_ptr<TDomain> domain = Import().FreshDomain();
    AState.ResumeTiming();
    domain->ReloadChanges(nullptr, nullptr);
    // Log ids run from 1 to 10 000, so after a full import the last applied id must be 10 000.
    if (domain->ActualLogID() != cChangeSets) AState.SkipWithError("not every change set was applied");
    AState.PauseTiming();
    domain.reset();
    AState.ResumeTiming();
  }
}

// The fields follow the column order of the select below.
struct TPlainAction {
  int LogID;
  QString UserName, LogTime;
  int ChangeID, Kind;
  QString Collection;
  int EntityID;
  QString JSON;
};

// Prepare, step and finalize all happen inside each iteration, so the baseline also pays for
// compiling the statement. Binding 0 selects every log row, and the join yields one row per change
// set because each set has one action.
void BM_SelectLogRows(benchmark::State& AState) {
  sqlite3* db = Handle(Import().Bench->Storage);
  auto text = [](sqlite3_stmt* S, int C) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(S, C)), sqlite3_column_bytes(S, C));
  };
  for (auto _ : AState) {
    std::vector<TPlainAction> rows;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "select la.sys_log_id, l.user_name, l.log_time, la.id, la.action_kind_id, la.collection, "
                       "la.entity_id, la.json from sys_log l inner join sys_log_actions la on la.sys_log_id = l.id "
                       "where l.id > ?1 order by l.id, la.action_kind_id, la.collection",
                       -1, &s, nullptr);
    sqlite3_bind_int(s, 1, 0);
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int(s, 0), text(s, 1), text(s, 2), sqlite3_column_int(s, 3),
                      sqlite3_column_int(s, 4), text(s, 5), sqlite3_column_int(s, 6), text(s, 7)});
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(rows.size());
  }
}

// Each benchmark runs for at least two seconds.
BENCHMARK(BM_ImportChangeSets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SelectLogRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The last lambda builds the fixture, change log included, through Import() before anything is
// timed.
int main(int argc, char** argv) {
  return RunRatioBenchmarks(
      argc, argv, {{"BM_ImportChangeSets", "BM_SelectLogRows", "import 10 000 change sets (target <= 2.5)"}},
      [] { std::printf("Change-set import against a raw select of the log rows:\n"); }, [] { Import(); });
}
