/*
 * Checks the PostgreSQL side of the test setup in two ways. The first test talks to the server
 * directly through libpq and reads back one row. The second only checks the connection string that
 * ChooseStorage builds from the "PostgreSQL" section, using the defaults, then explicit values,
 * then IsTrusted.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QTemporaryDir>

#include "src/Platform/Domain/uStorageFactory.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"
#include "src/Platform/uSettings.h"
#include "support/TestEnv.h"

// The server the test script starts must be reachable; a missing one fails.
TEST(PostgresServer, AnswersSelectOne) {
  const QString conninfo = TestPostgresConnection();
  // An empty connection string means no server was handed to the tests, so the test stops here
  // before any connection attempt.
  ASSERT_FALSE(conninfo.isEmpty()) << "CORVALIS_PG is not set: run the tests through scripts/test.sh";
  PGconn* connection = PQconnectdb(conninfo.toUtf8().constData());
  // libpq hands back a connection object even when connecting fails, so the status is checked and
  // that object's error text is shown.
  ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
  PGresult* result = PQexec(connection, "select 1");
  ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
  EXPECT_STREQ(PQgetvalue(result, 0, 0), "1");
  PQclear(result);
  PQfinish(connection);
}

// The PostgreSQL back end turns its section into a libpq connection string;
// a trusted connection carries neither user nor password.
TEST(PostgreSQLStorageKind, ReadsItsConnectionFromItsSection) {
  QTemporaryDir folder;
  TIniSettings settings(folder.filePath("settings.ini"));
  // Registering first makes the storage type known to ChooseStorage; the lowercase "postgresql"
  // set next still selects the kind that is reported as "PostgreSQL" further down.
  RegisterPostgreSQLStorage();
  settings.SetValue("Connection", "StorageType", "postgresql");
  EXPECT_EQ(ChooseStorage(&settings, folder.path()).Params,
            "host='localhost' port='5432' dbname='empty' user='postgres' password=''");
  // The first ChooseStorage writes its defaults back into the section, as this read shows.
  EXPECT_EQ(settings.GetValue("PostgreSQL", "Database"), "empty");
  settings.SetValue("PostgreSQL", "Host", "db.example");
  settings.SetValue("PostgreSQL", "Port", "6543");
  settings.SetValue("PostgreSQL", "Database", "desk");
  settings.SetValue("PostgreSQL", "User", "clerk");
  settings.SetValue("PostgreSQL", "Password", "s3cr'et");
  settings.SetValue("PostgreSQL", "Version", "0.9");
  const TStorageChoice choice = ChooseStorage(&settings, folder.path());
  EXPECT_EQ(choice.StorageType, "PostgreSQL");
  // A single quote inside a value is backslash-escaped within the quoted pair: s3cr'et becomes
  // 's3cr\'et'.
  EXPECT_EQ(choice.Params, R"(host='db.example' port='6543' dbname='desk' user='clerk' password='s3cr\'et')");
  EXPECT_EQ(choice.Version, "0.9");
  settings.SetBool("PostgreSQL", "IsTrusted", true);
  // With IsTrusted set, the user and password pairs are dropped, while host, port and database
  // stay.
  EXPECT_EQ(ChooseStorage(&settings, folder.path()).Params, "host='db.example' port='6543' dbname='desk'");
}
