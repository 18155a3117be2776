// Two workstations at once on one PostgreSQL database, a fresh one per test.
#include <QUuid>

#include "Workstations.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"

namespace {

// The keys of the test server's connection parameters ("host=... port=...").
QHash<QString, QString> ServerKeys() {
  QHash<QString, QString> keys;
  for (const QString& pair : TestPostgresConnection().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq > 0) keys.insert(pair.left(eq), pair.mid(eq + 1));
  }
  return keys;
}

class PostgresWorkstations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestPostgresConnection().isEmpty()) << "CORVALIS_PG is not set: run the tests through scripts/test.sh";
    FDatabase = QStringLiteral("ws_") + QUuid::createUuid().toString(QUuid::Id128);
    TPostgreSQLConnector(TestPostgresConnection()).SQLExec(QStringLiteral("create database ") + FDatabase);
    RegisterPostgreSQLStorage();
  }
  void TearDown() override {
    if (FDatabase.isEmpty()) return;
    try {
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
  const QHash<QString, QString> server = ServerKeys();
  CheckTwoWorkstations(
      [&](TSettings* ASettings) {
        ASettings->SetValue("Connection", "StorageType", "PostgreSQL");
        ASettings->SetValue("PostgreSQL", "Host", server.value("host"));
        ASettings->SetValue("PostgreSQL", "Port", server.value("port", "5432"));
        ASettings->SetValue("PostgreSQL", "Database", FDatabase);
        ASettings->SetValue("PostgreSQL", "User", server.value("user"));
        ASettings->SetBool("PostgreSQL", "IsTrusted", false);
      },
      1000);
}
