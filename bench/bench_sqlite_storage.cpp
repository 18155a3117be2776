// The SQLite storage against plain sqlite3 code on the same file: loading
// 100 000 rows of a ten-column table into entities through ReadGroup against
// reading them into plain structs, and 10 000 inserts in one transaction
// against prepared inserts.
#include <sqlite3.h>

#include "BenchRatio.h"
#include "BenchStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"

namespace {

TStorageBench& Bench() {
  // Static, so the folder and the database file in it last until the program exits.
  static QTemporaryDir folder;
  static TStorageBench bench(std::make_unique<TSQLiteStorage>(nullptr, folder.filePath("bench.sqlite")));
  return bench;
}

sqlite3* RawHandle() {
  // The raw benchmarks share the storage's own sqlite3 handle and therefore the same file and
  // table.
  return static_cast<TSQLiteConnector*>(Bench().Storage->DBConnector())->Handle();
}

void BM_LoadEntities(benchmark::State& AState) {
  for (auto _ : AState) benchmark::DoNotOptimize(Bench().LoadEntities());
}

void BM_LoadRaw(benchmark::State& AState) {
  sqlite3* db = RawHandle();
  auto text = [](sqlite3_stmt* S, int C) {
    // The explicit byte length is passed so the text is not measured a second time for its end.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(S, C)), sqlite3_column_bytes(S, C));
  };
  for (auto _ : AState) {
    std::vector<TPlainRow> rows;
    sqlite3_stmt* s = nullptr;
    // The columns named in the struct's order: the table's own order differs.
    sqlite3_prepare_v2(db, "select id, log_id, name, note, kind, qty, total, d, b, c from items", -1, &s, nullptr);
    // The loop ends at the first step that does not return a row: the end of the result or an
    // error.
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), text(s, 2), text(s, 3),
                      sqlite3_column_int(s, 4), sqlite3_column_int(s, 5), sqlite3_column_double(s, 6), text(s, 7),
                      sqlite3_column_int(s, 8) != 0, text(s, 9)});
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(rows.size());
  }
}

void Clear(int AFrom) {
  sqlite3_stmt* s = nullptr;
  // Deletes ids from AFrom upward; called with cLoadRows + 1, it keeps the loaded rows for the
  // load benchmarks.
  sqlite3_prepare_v2(RawHandle(), "delete from items where id >= ?1", -1, &s, nullptr);
  sqlite3_bind_int(s, 1, AFrom);
  sqlite3_step(s);
  sqlite3_finalize(s);
}

void BM_InsertThroughStorage(benchmark::State& AState) {
  TStorageBench& bench = Bench();
  for (auto _ : AState) {
    bench.Storage->BeginTransaction();
    for (int i = 1; i <= cInsertRows; ++i) bench.WriteRow(cLoadRows + i);
    bench.Storage->CommitTransaction(1);
    AState.PauseTiming();
    Clear(cLoadRows + 1);
    AState.ResumeTiming();
  }
}

void BM_InsertRaw(benchmark::State& AState) {
  sqlite3* db = RawHandle();
  for (auto _ : AState) {
    // IMMEDIATE takes the write lock when the transaction begins rather than at the first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    // Prepared once per iteration and reused for every row; sqlite3_reset below readies it for the
    // next row.
    sqlite3_prepare_v2(db,
                       "insert into items (id, log_id, name, note, kind, qty, total, d, b, c) "
                       "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1, &s, nullptr);
    for (int i = 1; i <= cInsertRows; ++i) {
      const int id = cLoadRows + i;
      const QByteArray name = QStringLiteral("Item %1").arg(id).toUtf8();
      const QByteArray note = QStringLiteral("A longer note about item %1").arg(id).toUtf8();
      const QByteArray d = DateTimeToSQL(TDateTime(45000.0 + id / 100.0)).toUtf8();
      const QByteArray c = CurrencyToSQL(Currency::FromScaled(id * 123)).toUtf8();
      sqlite3_bind_int(s, 1, id);
      sqlite3_bind_int(s, 2, 1);
      // SQLITE_TRANSIENT makes SQLite take its own copy, since these byte arrays end with each
      // pass of the loop.
      sqlite3_bind_text(s, 3, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 4, note.constData(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 5, id % 5);
      sqlite3_bind_int(s, 6, id);
      sqlite3_bind_double(s, 7, id * 1.25);
      sqlite3_bind_text(s, 8, d.constData(), static_cast<int>(d.size()), SQLITE_TRANSIENT);
      // The comparison gives 1 or 0, stored as an integer, e.g. id 100002 stores 1.
      sqlite3_bind_int(s, 9, id % 2 == 0);
      sqlite3_bind_text(s, 10, c.constData(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
      sqlite3_step(s);
      // Reset keeps the bindings; every one of them is bound again for the next row.
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    AState.PauseTiming();
    Clear(cLoadRows + 1);
    AState.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_LoadEntities)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertThroughStorage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  // The same pairs and targets as the PostgreSQL benchmark.
  return RunRatioBenchmarks(
      argc, argv,
      {{"BM_LoadEntities", "BM_LoadRaw", "load 100 000 rows (target <= 1.7)"},
       {"BM_InsertThroughStorage", "BM_InsertRaw", "insert 10 000 rows (target <= 1.2)"}},
      [] { std::printf("SQLite storage against raw sqlite3 on the same file:\n"); }, [] { Bench(); });
}
