/*
 * Runs the shared storage tests on SQLite files and checks behaviour that belongs to the SQLite
 * back end alone. SQLiteEngine gives the database-case suite a file path inside each test folder,
 * a callback that does nothing, and factories for a storage, a connector and the connection-string
 * check. The second instantiation gives the storage suite a storage on suite.sqlite. The other
 * tests cover two connectors writing to one file, verification of files that are missing or not
 * databases, and how the settings section of the back end yields the storage parameters.
 */
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "DBStorageCases.h"
#include "StorageSuite.h"
#include "src/Platform/Domain/uStorageFactory.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uSettings.h"

namespace {

// The first callback maps a folder to a file in it: for a folder /tmp/a it returns
// /tmp/a/test.sqlite.
TDBEngine SQLiteEngine() {
  return {"SQLite",
          [](const QString& AFolder) { return AFolder + QStringLiteral("/test.sqlite"); },
          [](const QString&) {},
          [](TDomain* ADomain, const QString& AParams) { return std::make_unique<TSQLiteStorage>(ADomain, AParams); },
          [](const QString& AParams) { return std::make_unique<TSQLiteConnector>(AParams); },
          [](const QString& AParams) { return TSQLiteConnector::VerifyConnectionString(AParams); }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(SQLite, TDBStorageCase, ::testing::Values(SQLiteEngine()), DBEngineName);

// The shared storage suite, on a file in the test's folder.
INSTANTIATE_TEST_SUITE_P(SQLite, TStorageSuite,
                         ::testing::Values(TStorageBackend{
                             "SQLite",
                             [](TDomain* ADomain, const QString& AFolder) -> std::unique_ptr<TStorage> {
                               auto storage =
                                   std::make_unique<TSQLiteStorage>(ADomain, AFolder + QStringLiteral("/suite.sqlite"));
                               // The suite receives the storage already connected.
                               storage->Connect();
                               return storage;
                             }}),
                         StorageBackendName);

// A second program on the same file waits for the writer instead of failing.
TEST(SQLiteConnector, ASecondWriterWaitsForTheFirst) {
  TTempFolder folder;
  const QString file = folder.File("shared.sqlite");
  TSQLiteConnector first(file), second(file);
  first.Connect();
  first.SQLExec("create table t (id integer)");
  // The connector is expected to have switched the file to WAL journal mode on connecting, and the
  // waiting test below depends on it.
  auto mode = first.SQLOpen("pragma journal_mode");
  ASSERT_TRUE(mode->Next());
  EXPECT_EQ(mode->Value(0, fkString), Variant("wal"));
  mode.reset();
  second.Connect();

  // The first connection now holds an open write transaction with an uncommitted row.
  first.BeginTrans();
  first.SQLExec("insert into t (id) values (1)");
  std::atomic<bool> done{false};
  std::string error;
  std::thread writer([&] {
    try {
      second.SQLExec("insert into t (id) values (2)");
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  });
  // After 300 ms the second insert must still be blocked. An immediate busy error would already
  // have set done and left a message in error.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  // Committing releases the write lock, so the waiting insert goes through without an error and
  // the highest id becomes 2.
  first.CommitTrans();
  writer.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(first.GetMaxTableID("t"), 2);
}

TEST(SQLiteConnector, VerifyingNeverMakesAFile) {
  TTempFolder folder;
  // A missing path must give false without creating the file as a side effect.
  EXPECT_FALSE(TSQLiteConnector::VerifyConnectionString(folder.File("missing.sqlite")));
  EXPECT_FALSE(QFile::exists(folder.File("missing.sqlite")));
  // A 4096-byte file of 'x' exists but is no database, so it is refused too.
  folder.Write("junk.sqlite", QByteArray(4096, 'x'));
  EXPECT_FALSE(TSQLiteConnector::VerifyConnectionString(folder.File("junk.sqlite")));
}

// The SQLite back end reads its own section: a first start writes the file
// name, which is taken in the work folder unless absolute.
TEST(SQLiteStorageKind, ReadsItsFileFromItsSection) {
  QTemporaryDir folder;
  TIniSettings settings(folder.filePath("settings.ini"));
  RegisterSQLiteStorage();
  // With empty settings SQLite is chosen, and the default name database.sqlite is joined to the
  // work folder /work. Both values are written back to the file.
  TStorageChoice choice = ChooseStorage(&settings, "/work");
  EXPECT_EQ(choice.StorageType, "SQLite");
  EXPECT_EQ(choice.Params, "/work/database.sqlite");
  EXPECT_EQ(settings.GetValue("Connection", "StorageType"), "SQLite");
  EXPECT_EQ(settings.GetValue("SQLite", "Database"), "database.sqlite");
  // An absolute path is used as it stands, and the version is read from the same section.
  settings.SetValue("SQLite", "Database", "/data/desk.sqlite");
  settings.SetValue("SQLite", "Version", "1.2");
  choice = ChooseStorage(&settings, "/work");
  EXPECT_EQ(choice.Params, "/data/desk.sqlite");
  EXPECT_EQ(choice.Version, "1.2");
}
