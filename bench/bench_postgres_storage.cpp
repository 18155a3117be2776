// The PostgreSQL storage against plain libpq code on the same table: loading
// 100 000 rows of a ten-column table into entities through ReadGroup against
// reading them into plain structs, and 10 000 inserts in one transaction
// against a prepared insert. Needs CORVALIS_PG (a libpq connection string).
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>

#include "BenchRatio.h"
#include "BenchStorage.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"

namespace {

// A libpq connection string; when it is empty, main measures nothing.
QString Admin() {
  return qEnvironmentVariable("CORVALIS_PG");
}
// One schema per process, e.g. pid 4321 gives "bench_4321", so simultaneous runs never share
// tables.
QString Schema() {
  return QStringLiteral("bench_%1").arg(getpid());
}

TStorageBench& Bench() {
  // The options parameter sets the server's search_path for this connection, so the storage's
  // tables are created in the per-process schema.
  static TStorageBench bench(std::make_unique<TPostgreSQLStorage>(
      nullptr, Admin() + QStringLiteral(" options='-csearch_path=%1'").arg(Schema())));
  return bench;
}

PGconn* Raw() {
  // The raw benchmarks use the storage's own libpq connection, so they read and write the same
  // table in the same schema. The cast assumes the connector is a TPostgreSQLConnector.
  return static_cast<TPostgreSQLConnector*>(Bench().Storage->DBConnector())->Connection();
}

void Exec(const char* ASQL) {
  PQclear(PQexec(Raw(), ASQL));
}

void BM_LoadEntities(benchmark::State& AState) {
  for (auto _ : AState) benchmark::DoNotOptimize(Bench().LoadEntities());
}

void BM_LoadRaw(benchmark::State& AState) {
  for (auto _ : AState) {
    // The columns named in the struct's order: the table's own order differs.
    PGresult* r = PQexecParams(Raw(), "select id, log_id, name, note, kind, qty, total, d, b, c from items", 0, nullptr,
                               nullptr, nullptr, nullptr, 0);
    std::vector<TPlainRow> rows;
    const int count = PQntuples(r);
    rows.reserve(static_cast<size_t>(count));
    auto text = [r](int ARow, int AColumn) { return QString::fromUtf8(PQgetvalue(r, ARow, AColumn)); };
    auto integer = [r](int ARow, int AColumn) { return std::atoi(PQgetvalue(r, ARow, AColumn)); };
    for (int i = 0; i < count; ++i)
      rows.push_back({integer(i, 0), integer(i, 1), text(i, 2), text(i, 3), integer(i, 4), integer(i, 5),
                      std::strtod(PQgetvalue(r, i, 6), nullptr), text(i, 7), PQgetvalue(r, i, 8)[0] == 't',
                      text(i, 9)});
    PQclear(r);
    benchmark::DoNotOptimize(rows.size());
  }
}

void Clear() {
  // Deletes only the inserted rows, those above cLoadRows, and keeps the loaded rows for the load
  // benchmarks.
  Exec(("delete from items where id > " + std::to_string(cLoadRows)).c_str());
}

void BM_InsertThroughStorage(benchmark::State& AState) {
  TStorageBench& bench = Bench();
  for (auto _ : AState) {
    bench.Storage->BeginTransaction();
    for (int i = 1; i <= cInsertRows; ++i) bench.WriteRow(cLoadRows + i);
    bench.Storage->CommitTransaction(1);
    // The cleanup runs with the clock paused, so only the inserts and the commit are timed.
    AState.PauseTiming();
    Clear();
    AState.ResumeTiming();
  }
}

void BM_InsertRaw(benchmark::State& AState) {
  // Prepared once, before the timed loop, with parameter types left to the server to infer.
  PQclear(PQprepare(Raw(), "bench_insert",
                    "insert into items (id, log_id, name, note, kind, qty, total, d, b, c) "
                    "values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                    10, nullptr));
  for (auto _ : AState) {
    Exec("BEGIN");
    for (int i = 1; i <= cInsertRows; ++i) {
      const int id = cLoadRows + i;
      // All ten values go as text, e.g. id 100002 gives total 125002.5; 17 significant digits are
      // enough to rebuild any double exactly.
      const QByteArray values[10] = {QByteArray::number(id),
                                     "1",
                                     QStringLiteral("Item %1").arg(id).toUtf8(),
                                     QStringLiteral("A longer note about item %1").arg(id).toUtf8(),
                                     QByteArray::number(id % 5),
                                     QByteArray::number(id),
                                     QByteArray::number(id * 1.25, 'g', 17),
                                     DateTimeToSQL(TDateTime(45000.0 + id / 100.0)).toUtf8(),
                                     id % 2 == 0 ? "true" : "false",
                                     CurrencyToSQL(Currency::FromScaled(id * 123)).toUtf8()};
      const char* pointers[10];
      for (int v = 0; v < 10; ++v) pointers[v] = values[v].constData();
      // Null lengths and formats mean every parameter is sent as a zero-terminated text string.
      PQclear(PQexecPrepared(Raw(), "bench_insert", 10, pointers, nullptr, nullptr, 0));
    }
    Exec("COMMIT");
    AState.PauseTiming();
    Clear();
    AState.ResumeTiming();
  }
  // Frees the statement name on the shared connection once the benchmark ends.
  Exec("DEALLOCATE bench_insert");
}

}  // namespace

BENCHMARK(BM_LoadEntities)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertThroughStorage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  if (Admin().isEmpty()) {
    std::printf("bench_postgres_storage: CORVALIS_PG is not set, nothing measured\n");
    return 0;
  }
  {
    // A separate connection without the search_path option creates the schema; its scope closes it
    // before the benchmarks start.
    TPostgreSQLConnector admin(Admin());
    admin.SQLExec(QStringLiteral("create schema ") + Schema());
  }
  const int result = RunRatioBenchmarks(
      argc, argv,
      {{"BM_LoadEntities", "BM_LoadRaw", "load 100 000 rows (target <= 1.7)"},
       {"BM_InsertThroughStorage", "BM_InsertRaw", "insert 10 000 rows (target <= 1.2)"}},
      [] { std::printf("PostgreSQL storage against raw libpq on the same table:\n"); }, [] { Bench(); });
  // Dropping with cascade removes the schema together with every table the run created in it.
  TPostgreSQLConnector admin(Admin());
  admin.SQLExec(QStringLiteral("drop schema ") + Schema() + QStringLiteral(" cascade"));
  return result;
}
