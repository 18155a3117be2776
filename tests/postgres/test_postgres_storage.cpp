#include <libpq-fe.h>
#include <unistd.h>

#include <QSet>
#include <atomic>
#include <chrono>
#include <thread>

#include "DBStorageCases.h"
#include "StorageSuite.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"
#include "src/Platform/uDateUtils.h"

namespace {

// Each test gets a schema of its own on the test server, so parallel runs
// do not meet; the parameters put it first on the search path.
QString NewSchema() {
  static std::atomic<int> counter{0};
  const QString admin = TestPostgresConnection();
  if (admin.isEmpty()) return QString();
  const QString schema = QStringLiteral("t_%1_%2").arg(getpid()).arg(++counter);
  TPostgreSQLConnector db(admin);
  db.SQLExec(QStringLiteral("create schema ") + TDBConnector::QuoteIdentifier(schema));
  return admin + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
}

void DropSchema(const QString& AParams) {
  const qsizetype at = AParams.indexOf(QStringLiteral("search_path="));
  if (at < 0) return;
  const QString schema = AParams.mid(at + 12).chopped(1);
  TPostgreSQLConnector db(TestPostgresConnection());
  db.SQLExec(QStringLiteral("drop schema ") + TDBConnector::QuoteIdentifier(schema) + QStringLiteral(" cascade"));
}

TDBEngine PostgreSQLEngine() {
  return {
      "PostgreSQL",
      [](const QString&) { return NewSchema(); },
      DropSchema,
      [](TDomain* ADomain, const QString& AParams) { return std::make_unique<TPostgreSQLStorage>(ADomain, AParams); },
      [](const QString& AParams) { return std::make_unique<TPostgreSQLConnector>(AParams); },
      [](const QString& AParams) { return TPostgreSQLConnector::VerifyConnectionString(AParams); }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(PostgreSQL, TDBStorageCase, ::testing::Values(PostgreSQLEngine()), DBEngineName);

// The shared storage suite on the test server: the schema is keyed by the
// test's folder, so a second storage on the same folder opens the same data;
// the schemas go when the run ends.
namespace {
class TSchemaCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const QString& params : Schemas) DropSchema(params);
    Schemas.clear();
  }
  QStringList Schemas;
};
TSchemaCleanup* Cleanup() {
  static TSchemaCleanup* cleanup =
      static_cast<TSchemaCleanup*>(::testing::AddGlobalTestEnvironment(new TSchemaCleanup));
  return cleanup;
}
const bool cCleanupRegistered = Cleanup() != nullptr;

std::unique_ptr<TStorage> CreateSuiteStorage(TDomain* ADomain, const QString& AFolder) {
  const QString schema = QStringLiteral("s_%1").arg(qHash(AFolder), 0, 16);
  {
    TPostgreSQLConnector admin(TestPostgresConnection());
    admin.SQLExec(QStringLiteral("create schema if not exists ") + TDBConnector::QuoteIdentifier(schema));
  }
  const QString params = TestPostgresConnection() + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
  if (!Cleanup()->Schemas.contains(params)) Cleanup()->Schemas << params;
  auto storage = std::make_unique<TPostgreSQLStorage>(ADomain, params);
  storage->Connect();
  return storage;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(PostgreSQL, TStorageSuite,
                         ::testing::Values(TStorageBackend{"PostgreSQL", CreateSuiteStorage}), StorageBackendName);

class PostgresStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    FParams = NewSchema();
    ASSERT_FALSE(FParams.isEmpty()) << "CORVALIS_PG is not set: run the tests through scripts/test.sh";
  }
  void TearDown() override {
    if (!FParams.isEmpty()) DropSchema(FParams);
  }
  std::unique_ptr<TPostgreSQLStorage> NewStorage() {
    auto storage = std::make_unique<TPostgreSQLStorage>(nullptr, FParams);
    storage->Connect();
    return storage;
  }
  static void SyncLog(TStorage* AStorage) {
    AStorage->SyncGroupDef("numerators", [AStorage] {
      AStorage->SyncItemDef("log_id", fkInteger, 0);
      AStorage->SyncItemDef("table_name", fkString, 50);
      AStorage->SyncItemDef("last_id", fkInteger, 0);
      AStorage->SyncItemDef("last_code", fkInteger, 0);
    });
    AStorage->SyncGroupDef("sys_log", [AStorage] {
      AStorage->SyncItemDef("log_id", fkInteger, 0);
      AStorage->SyncItemDef("user_name", fkString, 50);
    });
  }
  static void WriteLog(TStorage* AStorage, int AID) {
    AStorage->Activate("sys_log");
    AStorage->AddItem(nullptr, AID, 0);
    AStorage->Deactivate();
  }
  QSet<int> VisibleLogIDs() {
    QSet<int> ids;
    TPostgreSQLConnector reader(FParams);
    auto rows = reader.SQLOpen("select id from sys_log");
    while (rows->Next()) ids.insert(VarToInt(rows->Value(0, fkInteger)));
    return ids;
  }
  QString FParams;
};

// Two applies draw log numbers 101 and 102; the one with 102 would commit
// first. A reader between the commits must not see 102 without 101, or it
// moves past 101 for good. What orders them is the lock on the numerator
// row, which the transaction that drew the number holds to its commit: the
// second drawing waits for it. A number drawn before its transaction began
// has no such protection, and the reader misses it.
TEST_F(PostgresStorage, ChangeLogNumbersBecomeVisibleInAscendingOrder) {
  struct TCase {
    const char* Name;
    bool DrawnInside;
    int Base;
  };
  const TCase cases[] = {{"drawn inside the transaction", true, 100}, {"drawn before it", false, 200}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto first = NewStorage();
    auto second = NewStorage();
    SyncLog(first.get());
    first->UpdateNumerator("sys_log", c.Base);
    auto visible = [&] {
      QSet<int> ids;
      for (int id : VisibleLogIDs())
        if (id > c.Base) ids.insert(id);
      return ids;
    };

    int firstID = c.DrawnInside ? 0 : first->CreateIDs("sys_log", 1);
    first->BeginTransaction();
    if (c.DrawnInside) firstID = first->CreateIDs("sys_log", 1);
    std::atomic<int> secondID{0};
    std::string error;
    std::thread other([&] {
      try {
        second->BeginTransaction();
        secondID = second->CreateIDs("sys_log", 1);
        WriteLog(second.get(), secondID);
        second->CommitTransaction(1);
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool secondWaited = secondID == 0;
    const QSet<int> seenBetween = visible();
    WriteLog(first.get(), firstID);
    first->CommitTransaction(1);
    other.join();
    ASSERT_EQ(error, "");

    EXPECT_EQ(firstID, c.Base + 1);
    EXPECT_EQ(secondID, c.Base + 2);
    EXPECT_EQ(secondWaited, c.DrawnInside);
    const int passed = seenBetween.isEmpty() ? 0 : *std::max_element(seenBetween.begin(), seenBetween.end());
    QList<int> missed;
    for (int id : visible())
      if (id < passed && !seenBetween.contains(id)) missed << id;
    EXPECT_EQ(missed, c.DrawnInside ? QList<int>() : QList<int>({c.Base + 1}));
  }
}

TEST_F(PostgresStorage, NowIsTheServersClock) {
  TPostgreSQLConnector db(FParams);
  EXPECT_NEAR(static_cast<double>(db.Now()), static_cast<double>(::Now()), 60.0 / 86400);
}

TEST_F(PostgresStorage, AConnectionThatFailsIsReported) {
  TPostgreSQLStorage storage(nullptr, "host=/nonexistent port=1 dbname=x");
  EXPECT_THROW(storage.Connect(), std::exception);
  EXPECT_FALSE(TPostgreSQLConnector::VerifyConnectionString("host=/nonexistent port=1 dbname=x"));
}
