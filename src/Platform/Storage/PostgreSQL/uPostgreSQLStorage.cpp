/*
 * Maps the platform's column kinds and table checks onto PostgreSQL, and builds the libpq
 * connection string from a settings section. Catalogue queries bind the table name as a parameter,
 * while DDL quotes identifiers and splices them into the text. RegisterPostgreSQLStorage gives the
 * factory both the constructor and ReadConnectionString, so a section's values become the AParams
 * each storage and its connector receive.
 */
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"

#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uStorageFactory.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/uException.h"

#include <QStringList>
#include "src/Platform/uSettings.h"

namespace {

QString Quote(const QString& AName) {
  return TDBConnector::QuoteIdentifier(AName);
}

// A libpq value: quoted, with quotes and backslashes escaped.
QString ConnValue(const QString& AValue) {
  // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
  // doubled again: a\b'c becomes 'a\\b\'c'.
  QString value = AValue;
  value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString ReadConnectionString(TSettings* ASettings, const QString& ASection, const QString&) {
  auto value = [ASettings, &ASection](const char* AKey, const QString& ADefault = QString()) {
    return ASettings->GetValue(ASection, QLatin1String(AKey), ADefault);
  };
  const QString database =
      ASettings->GetValueEnsuringSection(ASection, QStringLiteral("Database"), QStringLiteral("empty"));
  // When IsTrusted is set, User and Password are still read but left out of the string.
  const bool trusted = ASettings->GetBool(ASection, QStringLiteral("IsTrusted"), false);
  return PostgreSQLConnectionString(value("Host", QStringLiteral("localhost")), value("Port", QStringLiteral("5432")),
                                    database, trusted, value("User", QStringLiteral("postgres")), value("Password"));
}

}  // namespace

// The connector is built from the same parameters and handed to the base, which takes ownership of
// it.
TPostgreSQLStorage::TPostgreSQLStorage(TDomain* ADomain, const QString& AParams)
    : TDBStorage(ADomain, AParams, std::make_unique<TPostgreSQLConnector>(AParams)) {
  SetName(QStringLiteral("PostgreSQL"));
}

// The names are the catalogue's own (format_type), so a column in order
// compares equal. Texts of any length in the database's encoding (UTF-8);
// double precision, never REAL, which is single precision and would corrupt
// amounts; dates as timestamps to the millisecond, which psql shows as
// "yyyy-mm-dd hh:mm:ss.zzz"; money as numeric(19,4), exact to four places
// over the whole range of the money type; Booleans; blobs as bytea.
QString TPostgreSQLStorage::GetColumnTypeName(TFieldKind AKind, int ASize) const {
  switch (AKind) {
    case fkString:
      return ASize > 0 ? QStringLiteral("character varying(%1)").arg(ASize) : QStringLiteral("text");
    case fkFloat:
      return QStringLiteral("double precision");
    case fkDateTime:
      return QStringLiteral("timestamp(3) without time zone");
    case fkBoolean:
      return QStringLiteral("boolean");
    case fkCurrency:
      return QStringLiteral("numeric(19,4)");
    case fkBlob:
      return QStringLiteral("bytea");
    default:
      return QStringLiteral("integer");
  }
}

bool TPostgreSQLStorage::TableExists(const QString& ATable) {
  // Only base tables in the current schema count, so a view of that name does not; names compare
  // without case, and any row is enough.
  auto rows = DBConnector()->SQLOpen(
      QStringLiteral("select 1 from information_schema.tables where table_schema = current_schema() "
                     "and table_type = 'BASE TABLE' and lower(table_name) = lower(:name)"),
      {ATable});
  return rows->Next();
}

std::vector<TDBStorage::TColumnInfo> TPostgreSQLStorage::TableColumns(const QString& ATable) {
  std::vector<TColumnInfo> columns;
  // quote_ident keeps the name's case, so it must match the stored name exactly; to_regclass
  // yields null for a missing table, which leaves the list empty instead of raising.
  auto rows = DBConnector()->SQLOpen(
      QStringLiteral("select a.attname::text, format_type(a.atttypid, a.atttypmod) from pg_attribute a "
                     "where a.attrelid = to_regclass(quote_ident(:name)) and a.attnum > 0 and not a.attisdropped "
                     "order by a.attnum"),
      {ATable});
  while (rows->Next()) columns.push_back({VarToStr(rows->Value(0, fkString)), VarToStr(rows->Value(1, fkString))});
  return columns;
}

void TPostgreSQLStorage::EnsurePrimaryKey(const QString& ATable) {
  try {
    auto rows = DBConnector()->SQLOpen(QStringLiteral("select 1 from pg_constraint where conrelid = "
                                                      "to_regclass(quote_ident(:name)) and contype = 'p'"),
                                       {ATable});
    if (rows->Next()) return;
    // Adds a key on id named after the table, e.g. orders_id for orders; if this fails, for
    // instance on duplicate ids, the error is logged and the call returns normally.
    DBConnector()->SQLExec(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)")
                               .arg(Quote(ATable), Quote(ATable + QStringLiteral("_id")), Quote("id")));
  } catch (const std::exception& e) {
    WorkingLog(Domain(), QStringLiteral("Error: ") + ExceptionMessage(e));
  }
}

void TPostgreSQLStorage::AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) {
  // %2 fills both places, so existing values are cast in the same statement; the type name goes
  // unquoted since it carries its size, as in numeric(19,4). A value that cannot be cast raises to
  // the caller.
  DBConnector()->SQLExec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %2::%3")
                             .arg(Quote(ATable), Quote(AColumn), ATypeName));
}

void RegisterPostgreSQLStorage() {
  RegisterStorageKind(
      QStringLiteral("PostgreSQL"),
      [](TDomain* ADomain, const QString& AParams) {
        return std::unique_ptr<TStorage>(std::make_unique<TPostgreSQLStorage>(ADomain, AParams));
      },
      ReadConnectionString);
}

QString PostgreSQLConnectionString(const QString& AHost, const QString& APort, const QString& ADatabase,
                                   bool AIsTrusted, const QString& AUser, const QString& APassword) {
  QStringList parts;
  // An empty host or port is left out, so libpq's default applies; dbname is always written. Host
  // db, port 5432, database shop, untrusted user postgres, password x give host='db' port='5432'
  // dbname='shop' user='postgres' password='x'.
  if (!AHost.isEmpty()) parts << QStringLiteral("host=") + ConnValue(AHost);
  if (!APort.isEmpty()) parts << QStringLiteral("port=") + ConnValue(APort);
  parts << QStringLiteral("dbname=") + ConnValue(ADatabase);
  if (!AIsTrusted) {
    parts << QStringLiteral("user=") + ConnValue(AUser);
    parts << QStringLiteral("password=") + ConnValue(APassword);
  }
  return parts.join(QLatin1Char(' '));
}
