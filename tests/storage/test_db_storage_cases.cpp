/*
 * Runs one suite of database storage tests for each backend given as the test parameter. SetUp
 * asks the parameter for a new database and a storage connected to it, and TearDown releases the
 * storage before dropping that database. Sync declares a table's columns, Rows reads a table back
 * as rows sorted by id, and ColumnNames lists its columns. Most tests drive the storage through
 * these helpers and through Activate, AddItem or ReadGroup, then Deactivate, in that order. The
 * tests check round trips of every field kind, the SQL built for keyed writes, column
 * synchronisation, numerators across threads and processes, nested transactions, statement
 * caching, the change log and identifier quoting.
 */
#include <QProcess>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "DBStorageCases.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

// The database is made in the fixture's own folder, so each test starts with no tables.
void TDBStorageCase::SetUp() {
  FParams = GetParam().NewDatabase(FFolder.Path());
  // A fatal failure here ends SetUp before FStorage exists, and gtest then skips the test body.
  ASSERT_FALSE(FParams.isEmpty()) << "no test database for " << GetParam().Name;
  FStorage = GetParam().CreateStorage(nullptr, FParams);
  FStorage->Connect();
}

// FParams is empty only when SetUp got no database, and then nothing is dropped.
void TDBStorageCase::TearDown() {
  FStorage.reset();
  if (!FParams.isEmpty()) GetParam().DropDatabase(FParams);
}

// Declares ATable with AColumns through SyncGroupDef and returns its result. In these tests that
// result is false when the table is first created and true when an existing one is brought in
// line, whether or not anything changed.
bool TDBStorageCase::Sync(const QString& ATable, const std::vector<TStorageColumn>& AColumns) {
  // Every stored definition has "log_id", and every item writes it.
  std::vector<TStorageColumn> columns = AColumns;
  // For example, {{"name", fkString, 20}} is declared as name plus log_id, while a list that
  // already names log_id is left as it is.
  if (std::none_of(columns.begin(), columns.end(), [](const auto& C) { return C.Name == "log_id"; }))
    columns.push_back({"log_id", fkInteger, 0});
  // SyncGroupDef runs the callback to learn the item definitions. The callback captures columns by
  // reference, so it must run before Sync returns.
  return FStorage->SyncGroupDef(ATable, [&] {
    for (const TStorageColumn& column : columns) FStorage->SyncItemDef(column.Name, column.Kind, column.Size);
  });
}

// Reads every item of ATable as one Variant per entry of AColumns, in that order, then sorts the
// rows by the integer in their first entry. AColumns must therefore be non-empty and start with
// the id.
std::vector<std::vector<Variant>> TDBStorageCase::Rows(const QString& ATable,
                                                       const std::vector<TStorageColumn>& AColumns) {
  std::vector<std::vector<Variant>> rows;
  FStorage->Activate(ATable);
  FStorage->ReadGroup(ATable, [&](TStorage* AStorage) {
    std::vector<Variant> row;
    for (const TStorageColumn& column : AColumns) {
      if (column.Kind == fkBlob) {
        auto stream = AStorage->ReadStream(column.Name);
        // A blob becomes its hex text so it compares as a plain value: bytes 00 01 ff read back as
        // "0001ff", and an item with no stream gives Null.
        row.push_back(stream ? Variant(QString::fromLatin1(stream->Data().toHex())) : Variant::Null());
      } else {
        row.push_back(AStorage->ReadValue(column.Name, column.Kind));
      }
    }
    rows.push_back(row);
  });
  FStorage->Deactivate();
  // Sorting by id makes the result independent of the order ReadGroup visits items; ids read as 2,
  // 1 come back as 1, 2.
  std::sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) { return VarToInt(A[0]) < VarToInt(B[0]); });
  return rows;
}

// Lists the columns of ATable as the database reports them, lowercased and sorted so comparisons
// do not depend on how an engine folds case or orders columns.
QStringList TDBStorageCase::ColumnNames(const QString& ATable) {
  QStringList names;
  // The condition "1 = 0" matches no row, so only the result's field descriptions are used.
  auto rows = FStorage->DBConnector()->SQLOpen(QStringLiteral("select * from ") +
                                               TDBConnector::QuoteIdentifier(ATable) + QStringLiteral(" where 1 = 0"));
  for (int i = 0; i < rows->FieldCount(); ++i) names << rows->FieldName(i).toLower();
  names.sort();
  return names;
}

namespace {

// One column of each field kind. "id" is set through AddItem's id argument and "data" is the blob,
// so WriteThing writes neither through WriteValue.
const std::vector<TStorageColumn> cThings = {
    {"id", fkInteger, 0}, {"name", fkString, 20}, {"note", fkString, 0}, {"qty", fkInteger, 0},   {"price", fkFloat, 0},
    {"d", fkDateTime, 0}, {"b", fkBoolean, 0},    {"c", fkCurrency, 0},  {"ref_id", fkObject, 0}, {"data", fkBlob, 0},
};

// AValues is indexed like cThings and must hold one value per column; index 0 and the blob entry
// are skipped.
void WriteThing(TStorage* AStorage, const std::vector<Variant>& AValues, const QByteArray* ABlob) {
  for (size_t i = 1; i < cThings.size(); ++i) {
    if (cThings[i].Kind == fkBlob) continue;
    AStorage->WriteValue(cThings[i].Name, cThings[i].Kind, AValues[i]);
  }
  // Without a blob, WriteStream gets nullptr rather than an empty stream, and the test expects
  // such an item to read back as Null rather than as empty text.
  TStream stream(ABlob ? *ABlob : QByteArray());
  AStorage->WriteStream(QStringLiteral("data"), ABlob ? &stream : nullptr);
}

}  // namespace

// Every kind reads back exactly what was written: Unicode text of any
// length, doubles to the last bit, dates to the millisecond, money to four
// places over its whole range, bytes with zeros; a blob without stream and
// null values stay null.
TEST_P(TDBStorageCase, EveryKindReadsBackExactly) {
  // Sync adds log_id to cThings, so the table also holds the log id passed to AddItem.
  Sync("things", cThings);
  // Two Cyrillic letters, a character outside the Basic Multilingual Plane and a space make five
  // UTF-16 units; repeated 3000 times they give 15000.
  const QString longText = QString(QStringLiteral("Ёж🦔 ")).repeated(3000);
  // The explicit length keeps the embedded zero bytes; built from the literal alone, the array
  // would end at the first zero.
  const QByteArray bytes("\x00\x01\xff\x00zz", 6);
  struct TRow {
    std::vector<Variant> Values;
    const QByteArray* Blob;
  };
  // Row 1 holds the upper extremes: the largest 32-bit integer, 0.1 + 0.2 (not exactly 0.3), a
  // time with a fraction below a millisecond and the largest scaled currency. Row 2 holds the
  // lower ones: empty text, the smallest 32-bit integer written as -2147483647 - 1 because
  // 2147483648 does not fit an int, a negative date, a currency of -1 scaled unit, and nulls.
  const std::vector<TRow> rows = {
      {{1, "Привет, мир", longText, 2147483647, 0.1 + 0.2, TDateTime(45000.123456789 / 1.0), true,
        Currency::FromScaled(INT64_MAX), 7, Variant::Null()},
       &bytes},
      {{2, "", Variant::Null(), -2147483647 - 1, -1e-300, TDateTime(-36522.25), false, Currency::FromScaled(-1),
        Variant::Null(), Variant::Null()},
       nullptr},
  };
  FStorage->Activate("things");
  // AddItem's last argument is the log id, 5 for both rows.
  for (const TRow& row : rows)
    FStorage->AddItem([&](TStorage* AStorage) { WriteThing(AStorage, row.Values, row.Blob); }, VarToInt(row.Values[0]),
                      5);
  FStorage->Deactivate();

  const auto read = Rows("things", cThings);
  ASSERT_EQ(read.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < cThings.size(); ++c) {
      SCOPED_TRACE(QStringLiteral("row %1, column %2").arg(r).arg(cThings[c].Name).toStdString());
      // The expected blob is turned into hex text the same way Rows reads it.
      Variant expected = rows[r].Values[c];
      if (cThings[c].Kind == fkBlob)
        expected = rows[r].Blob ? Variant(QString::fromLatin1(rows[r].Blob->toHex())) : Variant::Null();
      if (cThings[c].Kind == fkDateTime) {
        // Milliseconds are what a date keeps.
        EXPECT_NEAR(VarToFloat(read[r][c]), VarToFloat(expected), 0.5 / 86400000.0);
        // Half a millisecond is 0.5 / 86400000 of a day. The comparison of SQL texts also checks
        // that both values fall on the same millisecond.
        EXPECT_EQ(DateTimeToSQL(VarToDateTime(read[r][c])), DateTimeToSQL(VarToDateTime(expected)));
      } else {
        EXPECT_EQ(read[r][c], expected);
      }
    }
}

// Three rows are added with log id 1. The update rewrites row 2, the delete removes row 3, and row
// 1 stays exactly as added.
TEST_P(TDBStorageCase, UpdateAndDeleteTouchOnlyTheirRow) {
  const std::vector<TStorageColumn> columns = {{"id", fkInteger, 0}, {"name", fkString, 20}, {"log_id", fkInteger, 0}};
  Sync("items", columns);
  FStorage->Activate("items");
  for (int id : {1, 2, 3})
    FStorage->AddItem([id](TStorage* S) { S->WriteValue("name", fkString, QStringLiteral("n%1").arg(id)); }, id, 1);
  // UpdateItem's last argument replaces log_id, as the expected 9 in row 2 shows.
  FStorage->UpdateItem([](TStorage* S) { S->WriteValue("name", fkString, "changed"); }, 2, 9);
  FStorage->DeleteItem(3);
  FStorage->Deactivate();
  const auto rows = Rows("items", columns);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<Variant>{1, "n1", 1}));
  EXPECT_EQ(rows[1], (std::vector<Variant>{2, "changed", 9}));
}

// The delete's only condition is the key, and only the id is bound: the
// "log_id" written with every item is not part of it.
TEST_P(TDBStorageCase, DeleteBindsOnlyTheID) {
  // The second argument of AddParameter marks a key: "id" is the key and "log_id" an ordinary
  // value.
  TDBContext context(FStorage.get(), "items");
  context.AddParameter(std::make_unique<TSimpleParameter>("id", 3, true), true);
  context.AddParameter(std::make_unique<TSimpleParameter>("log_id", 0), false);
  // The delete uses only the key as its condition. The update sets the non-key values and selects
  // the row by key. The insert lists the non-key names before the key, and no action gives empty
  // text.
  EXPECT_EQ(context.BuildSQL(esaDelete), R"(delete from "items" where "id" = :id)");
  EXPECT_EQ(context.BuildSQL(esaUpdate), R"(update "items" set "log_id" = :log_id where "id" = :id)");
  EXPECT_EQ(context.BuildSQL(esaInsert), R"(insert into "items" ("log_id", "id") values (:log_id, :id))");
  EXPECT_EQ(context.BuildSQL(esaNoAction), "");
  // Without a key parameter no row can be named, so delete and update produce empty text.
  TDBContext keyless(FStorage.get(), "items");
  keyless.AddParameter(std::make_unique<TSimpleParameter>("name", "x"), false);
  EXPECT_EQ(keyless.BuildSQL(esaDelete), "");
  EXPECT_EQ(keyless.BuildSQL(esaUpdate), "");

  // asked records each parameter name the connector looks up while binding the statement.
  QStringList asked;
  Sync("items", {{"name", fkString, 20}, {"log_id", fkInteger, 0}});
  auto* db = FStorage->DBConnector();
  // The lookup could supply both parameters through context; only "id" may be requested.
  db->SQLExec(R"(delete from "items" where "id" = :id)", [&](const QString& AName) -> const TBaseParameter* {
    asked << AName;
    return context.ParameterByName(AName);
  });
  EXPECT_EQ(asked, QStringList{"id"});
}

// A lookup that returns nullptr for a name appearing in the statement makes SQLExec throw; the
// expected text is the thrown message as MessageUpToLine gives it.
TEST_P(TDBStorageCase, ANameTheStatementLacksIsAnUnknownParameter) {
  Sync("items", {{"name", fkString, 20}});
  auto* db = FStorage->DBConnector();
  EXPECT_EQ(MessageUpToLine([&] {
              db->SQLExec(R"(insert into "items" ("id", "name") values (:id, :name))",
                          [](const QString& AName) -> const TBaseParameter* {
                            // Static, so the returned pointer outlives the lambda call.
                            static TSimpleParameter id("id", 1);
                            return AName == "id" ? &id : nullptr;
                          });
            }),
            R"(Unknown parameter "name" (src/Common/uDBConnector)");
}

// A shorter text column keeps the first 50 characters of each text; then
// the column itself is altered.
TEST_P(TDBStorageCase, TextsAreCutBeforeTheColumnShrinks) {
  Sync("items", {{"name", fkString, 100}});
  // 49 'щ' plus ten digits make 59 characters; the first 50 are the 49 'щ' and "0".
  const QString text = QString(QStringLiteral("щ")).repeated(49) + QStringLiteral("0123456789");
  FStorage->Activate("items");
  FStorage->AddItem([&](TStorage* S) { S->WriteValue("name", fkString, text); }, 1, 0);
  FStorage->Deactivate();

  // Shrinking from 100 to 50 reports true and keeps the row, cut to its first 50 characters.
  EXPECT_TRUE(Sync("items", {{"name", fkString, 50}}));
  const auto rows = Rows("items", {{"id", fkInteger, 0}, {"name", fkString, 0}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], Variant(text.left(50)));
  // The altered column takes 50 characters and no more where the engine checks.
  FStorage->Activate("items");
  // A text of exactly 50 characters still fits, so row 2 is added.
  FStorage->AddItem([&](TStorage* S) { S->WriteValue("name", fkString, text.left(50)); }, 2, 0);
  FStorage->Deactivate();
  EXPECT_EQ(Rows("items", {{"id", fkInteger, 0}, {"name", fkString, 0}}).size(), 2u);
  // "id" and "log_id" come from Sync even though only "name" was declared.
  EXPECT_EQ(ColumnNames("items"), (QStringList{"id", "log_id", "name"}));
}

TEST_P(TDBStorageCase, SynchronisingCreatesAddsChangesAndDropsColumns) {
  // Creating the table reports false, and "id" appears although it was never declared.
  EXPECT_FALSE(Sync("items", {{"log_id", fkInteger, 0}, {"name", fkString, 20}, {"extra", fkFloat, 0}}));
  EXPECT_EQ(ColumnNames("items"), (QStringList{"extra", "id", "log_id", "name"}));
  FStorage->Activate("items");
  FStorage->AddItem([](TStorage* S) { S->WriteValue("extra", fkFloat, 1.5); }, 1, 0);
  FStorage->Deactivate();
  // "extra" is no longer declared; "qty" is new; "name" becomes a number.
  EXPECT_TRUE(Sync("items", {{"log_id", fkInteger, 0}, {"name", fkInteger, 0}, {"qty", fkInteger, 0}}));
  EXPECT_EQ(ColumnNames("items"), (QStringList{"id", "log_id", "name", "qty"}));
  // The key survives: a second row with the same id is refused.
  FStorage->Activate("items");
  // A nullptr writer adds an item with only its id and log id; reusing the id of the existing row
  // must throw.
  EXPECT_THROW(FStorage->AddItem(nullptr, 1, 0), std::exception);
  FStorage->Deactivate();
  // In line now: a third run changes nothing.
  EXPECT_TRUE(Sync("items", {{"log_id", fkInteger, 0}, {"name", fkInteger, 0}, {"qty", fkInteger, 0}}));
  // The single row added before the changes survives them.
  EXPECT_EQ(Rows("items", {{"id", fkInteger, 0}}).size(), 1u);
}

TEST_P(TDBStorageCase, NumeratorsReserveAboveTheTableAndNeverGoDown) {
  Sync(
      "numerators",
      {{"log_id", fkInteger, 0}, {"table_name", fkString, 50}, {"last_id", fkInteger, 0}, {"last_code", fkInteger, 0}});
  Sync("items", {});
  Sync("fresh", {});
  Sync("other", {});
  auto* db = FStorage->DBConnector();
  // The numerator says 10, but the table already holds id 25, so the reservation must start above
  // 25.
  db->SQLExec("insert into numerators (id, table_name, last_id, last_code) values (1, 'items', 10, 0)");
  db->SQLExec(R"(insert into "items" ("id") values (25))");
  // Three ids above max(10, 25) are 26, 27 and 28. CreateIDs returns the last of the range and
  // stores it as last_id.
  EXPECT_EQ(FStorage->CreateIDs("items", 3), 28);
  auto stored = db->SQLOpen("select last_id from numerators where table_name = :t", {"items"});
  ASSERT_TRUE(stored->Next());
  EXPECT_EQ(stored->Value(0, fkInteger), Variant(28));
  // The result set is released before the storage runs further statements.
  stored.reset();
  // A table without a numerator row gets one.
  EXPECT_EQ(FStorage->CreateIDs("fresh", 4), 4);
  // Codes are counted apart from ids: codes 1 and 2 leave the id counter at 4, so the next id is
  // 5.
  EXPECT_EQ(FStorage->CreateCodes("fresh", 1), 1);
  EXPECT_EQ(FStorage->CreateCodes("fresh", 1), 2);
  EXPECT_EQ(FStorage->CreateIDs("fresh", 1), 5);
  // UpdateNumerator only raises.
  FStorage->UpdateNumerator("items", 20);
  EXPECT_EQ(FStorage->CreateIDs("items", 1), 29);
  FStorage->UpdateNumerator("items", 100);
  EXPECT_EQ(FStorage->CreateIDs("items", 1), 101);
  // For a table without a numerator row, UpdateNumerator creates one at 7.
  FStorage->UpdateNumerator("other", 7);
  EXPECT_EQ(FStorage->CreateIDs("other", 1), 8);
  auto count = db->SQLOpen("select count(*) from numerators");
  ASSERT_TRUE(count->Next());
  // One numerator row each for items, fresh and other.
  EXPECT_EQ(count->Value(0, fkInteger), Variant(3));
}

// Two connections reserving at the same moment never get the same number.
TEST_P(TDBStorageCase, ConcurrentReservationsNeverShareAnIdentifier) {
  Sync(
      "numerators",
      {{"log_id", fkInteger, 0}, {"table_name", fkString, 50}, {"last_id", fkInteger, 0}, {"last_code", fkInteger, 0}});
  Sync("items", {});
  // Each worker alternates, taking a code at even i and an id at odd i, 500 of each.
  constexpr int cReservations = 1000;
  std::vector<int> got[2];
  // Exceptions inside a thread are caught and kept, since a throw escaping a std::thread function
  // calls std::terminate.
  std::string errors[2];
  {
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
      workers.emplace_back([&, w] {
        try {
          // Each worker has its own connector, so the two reserve over separate connections.
          auto db = NewConnector();
          db->Connect();
          for (int i = 0; i < cReservations; ++i)
            got[w].push_back(i % 2 ? db->NewUniqueIDs("items", 1) : db->NewUniqueCodes("items", 1));
        } catch (const std::exception& e) {
          errors[w] = e.what();
        }
      });
    // Joining inside the block finishes both workers before got and errors are read.
    for (auto& worker : workers) worker.join();
  }
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  // Parity 0 picks the codes at even positions of each list, and parity 1 the ids at odd
  // positions.
  for (int parity : {0, 1}) {
    SCOPED_TRACE(parity ? "identifiers" : "codes");
    QSet<int> seen;
    int duplicates = 0;
    for (const auto& list : got)
      for (size_t i = static_cast<size_t>(parity); i < list.size(); i += 2) {
        if (seen.contains(list[i])) ++duplicates;
        seen.insert(list[i]);
      }
    EXPECT_EQ(duplicates, 0);
    // Each counter gives 500 numbers per worker, 1000 in all, and all must be distinct.
    EXPECT_EQ(seen.size(), cReservations);
  }
}

// One connection holds its transaction open after taking a number; the
// other takes one meanwhile. Read and written back as two statements, the
// counter hands both the same number (the second reads the committed value
// and its write waits); the reservation makes the second wait for the first
// and hands it the next number.
TEST_P(TDBStorageCase, AReservationWaitsForAnOpenOneInsteadOfSharingItsNumber) {
  Sync(
      "numerators",
      {{"log_id", fkInteger, 0}, {"table_name", fkString, 50}, {"last_id", fkInteger, 0}, {"last_code", fkInteger, 0}});
  Sync("items", {});
  // The counter starts at 10, so the first number taken in the first case is 11.
  FStorage->UpdateNumerator("items", 10);
  // Reads last_id and writes it back plus one as two statements, giving 1 when there is no row;
  // nothing locks the row between the read and the write.
  auto readThenWrite = [](TDBConnector* ADB) {
    auto rows = ADB->SQLOpen("select last_id from numerators where table_name = :t", {"items"});
    const int next = rows->Next() ? VarToInt(rows->Value(0, fkInteger)) + 1 : 1;
    rows.reset();
    ADB->SQLExec("update numerators set last_id = :v where table_name = :t", {next, "items"});
    return next;
  };
  auto reserve = [](TDBConnector* ADB) { return ADB->NewUniqueIDs("items", 1); };
  struct TCase {
    const char* Name;
    std::function<int(TDBConnector*)> Take;
    bool Shared;
  };
  // In the first case both connections get 11. That leaves the counter at 11, so in the second
  // case the first connection gets 12 and the second must get 13.
  const TCase cases[] = {{"read, then write", readThenWrite, true}, {"reservation", reserve, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto first = NewConnector();
    auto second = NewConnector();
    second->Connect();
    // The first connection's transaction stays open until CommitTrans below.
    first->BeginTrans();
    const int firstNumber = c.Take(first.get());
    // Atomic because the main thread reads it while the other thread writes it. 0 means the second
    // connection has not yet returned, since every number here is above 10.
    std::atomic<int> secondNumber{0};
    std::string error;
    std::thread other([&] {
      try {
        secondNumber = c.Take(second.get());
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
    // Gives the second connection time to reach the point where it blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Either way the second's write waits for the first's transaction.
    EXPECT_EQ(secondNumber.load(), 0);
    first->CommitTrans();
    other.join();
    ASSERT_EQ(error, "");
    if (c.Shared) {
      EXPECT_EQ(secondNumber.load(), firstNumber);
    } else {
      EXPECT_EQ(secondNumber.load(), firstNumber + 1);
    }
  }
}

// Two programs reserving ranges of identifiers at the same time, 1 000
// reservations each, the numerator row made by whichever comes first: no
// identifier is handed out twice, none is skipped.
TEST_P(TDBStorageCase, TwoProcessesReservingAtOnceNeverShareAnIdentifier) {
  Sync(
      "numerators",
      {{"log_id", fkInteger, 0}, {"table_name", fkString, 50}, {"last_id", fkInteger, 0}, {"last_code", fkInteger, 0}});
  Sync("items", {});
  // No numerator row yet: both make it at once too.
  constexpr int cReservations = 1000;
  // Each probe is a separate process, given the backend name, the database parameters, the table
  // and the number of reservations.
  QProcess probes[2];
  for (QProcess& probe : probes) {
    probe.start(NUMERATOR_PROBE, {GetParam().Name, FParams, "items", QString::number(cReservations)});
    ASSERT_TRUE(probe.waitForStarted(10000));
  }
  // Each probe announces "ready" and then waits for "go", so both start reserving together only
  // after both are connected.
  for (QProcess& probe : probes) {
    while (!probe.canReadLine()) ASSERT_TRUE(probe.waitForReadyRead(60000)) << probe.readAllStandardError().data();
    ASSERT_EQ(probe.readLine(), "ready\n");
  }
  // Without an event loop a write leaves only in a wait on its own process.
  for (QProcess& probe : probes) probe.write("go\n");
  // Each "go" reaches its probe before the test waits for either to finish.
  for (QProcess& probe : probes) ASSERT_TRUE(probe.waitForBytesWritten(10000));
  // An emplace that fails means the identifier is already owned, so it is counted as shared.
  std::map<int, int> owner;  // identifier -> probe
  int shared = 0;
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(probes[p].waitForFinished(300000));
    ASSERT_EQ(probes[p].exitCode(), 0) << probes[p].readAllStandardError().data();
    int ranges = 0;
    // Each output line is "first last", an inclusive range. Other lines, such as the empty one
    // after the final newline, are skipped.
    for (const QByteArray& line : probes[p].readAllStandardOutput().split('\n')) {
      const QList<QByteArray> bounds = line.split(' ');
      if (bounds.size() != 2) continue;
      ++ranges;
      for (int id = bounds[0].toInt(); id <= bounds[1].toInt(); ++id)
        if (!owner.emplace(id, p).second) ++shared;
    }
    EXPECT_EQ(ranges, cReservations);
  }
  EXPECT_EQ(shared, 0);
  // 1, 2 or 3 at a time: 1 999 identifiers per probe, from 1 on without a gap.
  ASSERT_FALSE(owner.empty());
  EXPECT_EQ(owner.size(), 2u * 1999u);
  EXPECT_EQ(owner.begin()->first, 1);
  // The keys are distinct and start at 1, so the largest equals their count only when no
  // identifier was skipped.
  EXPECT_EQ(owner.rbegin()->first, static_cast<int>(owner.size()));
}

TEST_P(TDBStorageCase, AnInnerRollbackLeavesTheDecisionToTheOutermostLevel) {
  Sync("items", {{"name", fkString, 20}});
  auto* db = FStorage->DBConnector();
  // BeginTransaction returns the nesting level: 1, then 2.
  EXPECT_EQ(FStorage->BeginTransaction(), 1);
  EXPECT_EQ(FStorage->BeginTransaction(), 2);
  FStorage->Activate("items");
  FStorage->AddItem(nullptr, 1, 0);
  // Rolling back level 2 does not end the transaction: row 1 stays pending and commits with row 2
  // at level 1.
  FStorage->RollbackTransaction(2);
  EXPECT_TRUE(db->InTransaction());
  FStorage->AddItem(nullptr, 2, 0);
  FStorage->CommitTransaction(1);
  EXPECT_FALSE(db->InTransaction());
  // The outermost rollback undoes everything.
  FStorage->BeginTransaction();
  FStorage->AddItem(nullptr, 3, 0);
  FStorage->RollbackTransaction(1);
  FStorage->Deactivate();
  const auto rows = Rows("items", {{"id", fkInteger, 0}});
  // Rows 1 and 2 were committed and row 3 was rolled back.
  EXPECT_EQ(rows, (std::vector<std::vector<Variant>>{{1}, {2}}));
}

TEST_P(TDBStorageCase, RepeatedWritesPrepareOneStatementPerText) {
  Sync("items", {{"name", fkString, 20}});
  auto* db = FStorage->DBConnector();
  const int before = db->CachedStatementCount();
  FStorage->Activate("items");
  for (int id = 1; id <= 20; ++id) FStorage->AddItem([](TStorage* S) { S->WriteValue("name", fkString, "x"); }, id, 0);
  for (int id = 1; id <= 20; ++id)
    FStorage->UpdateItem([](TStorage* S) { S->WriteValue("name", fkString, "y"); }, id, 0);
  FStorage->Deactivate();
  // Twenty inserts share one statement text and twenty updates another, so exactly two statements
  // join the cache.
  EXPECT_EQ(db->CachedStatementCount() - before, 2);
}

// A table's rows one after another with other columns, in other orders, or
// the same column under another text: each row stores only what it wrote.
TEST_P(TDBStorageCase, ARowTakesNothingFromTheRowBefore) {
  const std::vector<TStorageColumn> columns = {
      {"id", fkInteger, 0}, {"name", fkString, 0}, {"qty", fkInteger, 0}, {"log_id", fkInteger, 0}};
  Sync("items", columns);
  const QString large = QString(QStringLiteral("ж")).repeated(5000);
  // qty is held in a variable, while row 2 uses freshly built strings, so the same column arrives
  // as different string objects.
  QString qty = QStringLiteral("qty");
  FStorage->Activate("items");
  FStorage->AddItem(
      [&](TStorage* S) {
        S->WriteValue("name", fkString, large);
        S->WriteValue(qty, fkInteger, 7);
      },
      1, 1);
  // The other order, the name under another text.
  FStorage->AddItem(
      [](TStorage* S) {
        S->WriteValue(QStringLiteral("qty"), fkInteger, 8);
        S->WriteValue(QString::fromLatin1("name"), fkString, "second");
      },
      2, 2);
  FStorage->AddItem([](TStorage* S) { S->WriteValue("name", fkString, "third"); }, 3, 3);
  // Row 4 writes nothing, so its name and qty must be Null rather than values left over from row
  // 3.
  FStorage->AddItem(nullptr, 4, 4);
  // The update writes only qty and log id 5, so name keeps "third".
  FStorage->UpdateItem([&](TStorage* S) { S->WriteValue(qty, fkInteger, 9); }, 3, 5);
  FStorage->Deactivate();
  const auto rows = Rows("items", columns);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<Variant>{1, large, 7, 1}));
  EXPECT_EQ(rows[1], (std::vector<Variant>{2, "second", 8, 2}));
  EXPECT_EQ(rows[2], (std::vector<Variant>{3, "third", 9, 5}));
  EXPECT_EQ(rows[3], (std::vector<Variant>{4, Variant::Null(), Variant::Null(), 4}));
}

// A statement given as characters the caller owns (not copied) is looked up
// by what they say when it runs, even at the same address.
TEST_P(TDBStorageCase, AStatementOverOutsideCharactersIsLookedUpByItsText) {
  Sync("items", {{"name", fkString, 20}});
  auto* db = FStorage->DBConnector();
  std::u16string text = u"insert into items (id, log_id, name) values (1, 0, 'a')";
  const auto run = [&] {
    // fromRawData wraps the caller's characters without copying, so changing text changes the
    // statement.
    db->SQLExec(QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())),
                std::vector<Variant>{});
  };
  run();
  // Ten units from the end is the id digit in "(1, 0, 'a')", so the second run must insert id 2
  // rather than repeat the first text.
  text[text.size() - 10] = u'2';
  run();
  EXPECT_EQ(Rows("items", {{"id", fkInteger, 0}, {"name", fkString, 0}}),
            (std::vector<std::vector<Variant>>{{1, "a"}, {2, "a"}}));
}

TEST_P(TDBStorageCase, ChangesAfterALogIDComeAsOneEntryPerLogRecord) {
  Sync("sys_log", {{"log_id", fkInteger, 0},
                   {"log_time", fkDateTime, 0},
                   {"user_name", fkString, 50},
                   {"description", fkString, 0}});
  Sync("sys_log_actions", {{"log_id", fkInteger, 0},
                           {"sys_log_id", fkObject, 0},
                           {"collection", fkString, 50},
                           {"entity_id", fkInteger, 0},
                           {"action_kind_id", fkObject, 0},
                           {"description", fkString, 0},
                           {"json", fkString, 0}});
  // With no log records, the last log id is 0 and there are no changes.
  EXPECT_EQ(FStorage->GetLastLogID(), 0);
  EXPECT_EQ(FStorage->GetChanges(0), nullptr);
  // Adds one log record with its user and time; its log_id is left at 0.
  auto log = [&](int AID, const QString& AUser, TDateTime ATime) {
    FStorage->Activate("sys_log");
    FStorage->AddItem(
        [&](TStorage* S) {
          S->WriteValue("user_name", fkString, AUser);
          S->WriteValue("log_time", fkDateTime, ATime);
        },
        AID, 0);
    FStorage->Deactivate();
  };
  auto action = [&](int AID, int ALogID, int AKind, const QString& ACollection, int AEntity, const QString& AJSON) {
    FStorage->Activate("sys_log_actions");
    FStorage->AddItem(
        [&](TStorage* S) {
          S->WriteValue("sys_log_id", fkObject, ALogID);
          S->WriteValue("action_kind_id", fkObject, AKind);
          S->WriteValue("collection", fkString, ACollection);
          S->WriteValue("entity_id", fkInteger, AEntity);
          S->WriteValue("json", fkString, AJSON);
        },
        AID, 0);
    FStorage->Deactivate();
  };
  // Log 1 has one action, log 2 three and log 3 one. Action 4 carries text that is not JSON.
  log(1, "ann", TDateTime(45356.5));
  action(1, 1, 1, "Things", 10, R"({"Name":"a"})");
  log(2, "bob", TDateTime(45357.25 + 30.0 / 86400));
  action(2, 2, 2, "Things", 10, R"({"Name":"b"})");
  action(3, 2, 1, "Funds", 4, R"({"Name":"f"})");
  action(4, 2, 1, "Docs", 5, "not json");
  log(3, "cid", TDateTime(45358));
  action(5, 3, 3, "Things", 10, R"({})");

  EXPECT_EQ(FStorage->GetLastLogID(), 3);
  // Nothing comes after log 3, so GetChanges gives nullptr.
  EXPECT_EQ(FStorage->GetChanges(3), nullptr);
  // Changes after log 1 cover logs 2 and 3. Within a log the actions come in descending id order
  // (4, 3, 2). Valid JSON appears as an object under "fields" and other text as a string. A
  // quarter day plus 30 seconds shows as 06:00:30.
  auto changes = FStorage->GetChanges(1);
  ASSERT_NE(changes, nullptr);
  EXPECT_EQ(changes->ToString(),
            R"({"last_log_id":3,"updates":[)"
            R"({"log_id":2,"user_name":"bob","log_time":"06.03.24 06:00:30","actions":[)"
            R"({"change_id":4,"action_kind_id":1,"collection":"Docs","entity_id":5,"fields":"not json"},)"
            R"({"change_id":3,"action_kind_id":1,"collection":"Funds","entity_id":4,"fields":{"Name":"f"}},)"
            R"({"change_id":2,"action_kind_id":2,"collection":"Things","entity_id":10,"fields":{"Name":"b"}}]},)"
            R"({"log_id":3,"user_name":"cid","log_time":"07.03.24 00:00:00","actions":[)"
            R"({"change_id":5,"action_kind_id":3,"collection":"Things","entity_id":10,"fields":{}}]}]})");
}

// Names reach the database quoted, whatever they look like.
TEST_P(TDBStorageCase, TableNamesAreQuotedIdentifiers) {
  // A reserved word, an embedded double quote, and a space with mixed case: each must be quoted to
  // act as one identifier.
  for (const char* name : {"order", "we\"ird", "Mixed Case"}) {
    SCOPED_TRACE(name);
    Sync(name, {{"log_id", fkInteger, 0}});
    FStorage->Activate(name);
    FStorage->AddItem(nullptr, 42, 0);
    FStorage->Deactivate();
    EXPECT_EQ(FStorage->DBConnector()->GetMaxTableID(name), 42);
  }
  // The text with a semicolon is quoted as one identifier that names no table, so the call throws.
  EXPECT_THROW(FStorage->DBConnector()->GetMaxTableID("items; drop table numerators"), std::exception);
}

// A row's number beyond what the field kind holds is an error, not a wrap.
TEST_P(TDBStorageCase, NumbersOutOfRangeInARowAreRefused) {
  auto* db = FStorage->DBConnector();
  // The table is made directly with a bigint column to hold 5000000000, which exceeds 32 bits.
  db->SQLExec(R"(create table "wide" ("id" integer not null, "n" bigint))");
  db->SQLExec(R"(insert into "wide" ("id", "n") values (1, 5000000000))");
  FStorage->Activate("wide");
  // Both the general read and the integer read must throw EConvertError rather than wrap.
  EXPECT_THROW(FStorage->ReadGroup("wide", [](TStorage* S) { S->ReadValue("n", fkInteger); }), EConvertError);
  int32_t n = 0;
  EXPECT_THROW(FStorage->ReadGroup("wide", [&n](TStorage* S) { S->ReadIntegerValue("n", n); }), EConvertError);
  FStorage->Deactivate();
}

// Loads read identifiers, references and integer fields without the
// general value: what they read must be what the general read gives, for
// every content a column can hold, missing columns too.
TEST_P(TDBStorageCase, IntegerReadsAgreeWithValueReads) {
  auto* db = FStorage->DBConnector();
  db->SQLExec(R"(create table "mixed" ("id" integer not null, "i" bigint, "t" varchar(20), "f" double precision))");
  // The rows cover plain values, nulls, the 32-bit extremes, text with spaces around a number, and
  // whole floats.
  db->SQLExec(R"(insert into "mixed" values (1, 7, '42', 3.0), (2, null, null, null),)"
              R"( (3, 2147483647, ' -5 ', -2.0), (4, -2147483648, '0', 0))");
  int rows = 0;
  FStorage->Activate("mixed");
  FStorage->ReadGroup("mixed", [&](TStorage* S) {
    ++rows;
    // "nope" is absent from the table.
    for (const char* column : {"id", "i", "t", "f", "nope"})
      for (TFieldKind kind : {fkInteger, fkEnum, fkFlag}) {
        SCOPED_TRACE(std::string(column) + " " + std::to_string(rows) + " " + std::to_string(kind));
        const Variant value = S->ReadValue(column, kind);
        int32_t integer = -99;
        // ReadIntegerValue must report true exactly when the general read gives a non-null value,
        // and its output must equal VarAsInteger of that value.
        EXPECT_EQ(S->ReadIntegerValue(column, integer, kind), !value.IsNull());
        EXPECT_EQ(integer, VarAsInteger(value));
      }
  });
  FStorage->Deactivate();
  EXPECT_EQ(rows, 4);
}

TEST_P(TDBStorageCase, VerifyingAConnectionString) {
  // Empty text is rejected, while the parameters of the live database pass.
  EXPECT_FALSE(GetParam().VerifyConnectionString(""));
  EXPECT_TRUE(GetParam().VerifyConnectionString(FParams));
}

// A result set may outlive its connector: it still reads and lets go.
TEST_P(TDBStorageCase, AResultSetOutlivesItsConnector) {
  auto db = NewConnector();
  auto rows = db->SQLOpen("select 7 as seven");
  // The connector is destroyed before the result is read.
  db.reset();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->FieldValue("seven"), Variant(7));
  EXPECT_FALSE(rows->Next());
}
