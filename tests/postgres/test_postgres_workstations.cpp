// Two workstations at once on one PostgreSQL database, a fresh one per test.
#include <QUuid>

#include "Workstations.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"

namespace {

class PostgresWorkstations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestPostgresConnection().isEmpty()) << "CORVALIS_PG is not set: run the tests through scripts/test.sh";
    // The 128-bit form of a UUID is hex digits only, so "ws_" plus it is a valid unquoted name for
    // the SQL below, and each test gets a database of its own.
    FDatabase = QStringLiteral("ws_") + QUuid::createUuid().toString(QUuid::Id128);
    TPostgreSQLConnector(TestPostgresConnection()).SQLExec(QStringLiteral("create database ") + FDatabase);
    RegisterPostgreSQLStorage();
  }
  void TearDown() override {
    // An empty name means SetUp stopped before the database was made, so there is nothing to drop.
    if (FDatabase.isEmpty()) return;
    try {
      // "with (force)" ends sessions still attached to the database; any error is swallowed so the
      // registered scripts are still cleared.
      TPostgreSQLConnector(TestPostgresConnection())
          .SQLExec(QStringLiteral("drop database if exists ") + FDatabase + QStringLiteral(" with (force)"));
    } catch (const std::exception&) {
    }
    TScript::ClearScripts();
  }
  QString FDatabase;
};

}  // namespace

TEST_F(PostgresWorkstations, TwoWorkstationsOnOneDatabase) {
  const QHash<QString, QString> server = TestPostgresKeys();
  CheckTwoWorkstations(
      [&](TSettings* ASettings) {
        ASettings->SetValue("Connection", "StorageType", "PostgreSQL");
        ASettings->SetValue("PostgreSQL", "Host", server.value("host"));
        ASettings->SetValue("PostgreSQL", "Port", server.value("port", "5432"));
        ASettings->SetValue("PostgreSQL", "Database", FDatabase);
        ASettings->SetValue("PostgreSQL", "User", server.value("user"));
        // IsTrusted false keeps the user in the connection string each workstation builds.
        ASettings->SetBool("PostgreSQL", "IsTrusted", false);
      },
      1000);
}
