#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"

#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uStorageFactory.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
#include "src/Platform/uException.h"

namespace {

QString Quote(const QString& AName) {
  return TDBConnector::QuoteIdentifier(AName);
}

}  // namespace

TSQLiteStorage::TSQLiteStorage(TDomain* ADomain, const QString& AParams)
    : TDBStorage(ADomain, AParams, std::make_unique<TSQLiteConnector>(AParams)) {
  SetName(QStringLiteral("SQLite"));
}

// Types that read back exactly and that sqlite3 shows as they are: texts as
// UTF-8 of any length (the size is kept in the type for the catalogue, SQLite
// does not cut); floating point as 8-byte REAL; dates as text
// "yyyy-mm-dd hh:nn:ss.zzz" (not numeric, so it stays text); Booleans as 0/1;
// money as a decimal text with four places (a type with TEXT affinity, so no
// conversion to REAL loses a digit); blobs as bytes; the rest as integers.
QString TSQLiteStorage::GetColumnTypeName(TFieldKind AKind, int ASize) const {
  switch (AKind) {
    case fkString:
      return ASize > 0 ? QStringLiteral("VARCHAR(%1)").arg(ASize) : QStringLiteral("TEXT");
    case fkFloat:
      return QStringLiteral("DOUBLE");
    case fkDateTime:
      return QStringLiteral("DATETIME");
    case fkBoolean:
      return QStringLiteral("BOOLEAN");
    case fkCurrency:
      return QStringLiteral("MONEY_TEXT");
    case fkBlob:
      return QStringLiteral("BLOB");
    default:
      return QStringLiteral("INTEGER");
  }
}

bool TSQLiteStorage::TableExists(const QString& ATable) {
  auto rows = DBConnector()->SQLOpen(
      QStringLiteral("select name from sqlite_schema where type = 'table' and lower(name) = lower(:name)"), {ATable});
  return rows->Next();
}

std::vector<TDBStorage::TColumnInfo> TSQLiteStorage::TableColumns(const QString& ATable) {
  std::vector<TColumnInfo> columns;
  auto rows = DBConnector()->SQLOpen(QStringLiteral("select name, type from pragma_table_info(:name)"), {ATable});
  while (rows->Next()) columns.push_back({VarToStr(rows->Value(0, fkString)), VarToStr(rows->Value(1, fkString))});
  return columns;
}

void TSQLiteStorage::CreateTable(const QString& ATable, bool AIsNumerators) {
  // An INTEGER PRIMARY KEY is the row's own key: look-ups by id cost nothing extra.
  if (AIsNumerators)
    DBConnector()->SQLExec(QStringLiteral("CREATE TABLE %1 (%2 INTEGER NULL)").arg(Quote(ATable), Quote("id")));
  else
    DBConnector()->SQLExec(QStringLiteral("CREATE TABLE %1 (%2 INTEGER NOT NULL CONSTRAINT %3 PRIMARY KEY)")
                               .arg(Quote(ATable), Quote("id"), Quote(ATable + QStringLiteral("_id"))));
}

void TSQLiteStorage::EnsurePrimaryKey(const QString& ATable) {
  try {
    auto rows = DBConnector()->SQLOpen(QStringLiteral("select 1 from pragma_table_info(:name) where pk > 0"), {ATable});
    if (rows->Next()) return;
    rows.reset();
    // SQLite adds no primary key to a table that exists: a unique index does its work.
    DBConnector()->SQLExec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                               .arg(Quote(ATable + QStringLiteral("_id")), Quote(ATable), Quote("id")));
  } catch (const std::exception& e) {
    WorkingLog(Domain(), QStringLiteral("Error: ") + ExceptionMessage(e));
  }
}

void TSQLiteStorage::AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) {
  // SQLite cannot change a column's type: a new column takes the values over.
  const QString temporary = AColumn + QStringLiteral("__altered");
  TDBConnector* db = DBConnector();
  db->BeginTrans();
  try {
    db->SQLExec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(Quote(ATable), Quote(temporary), ATypeName));
    db->SQLExec(QStringLiteral("UPDATE %1 SET %2 = %3").arg(Quote(ATable), Quote(temporary), Quote(AColumn)));
    db->SQLExec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(Quote(ATable), Quote(AColumn)));
    db->SQLExec(
        QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(Quote(ATable), Quote(temporary), Quote(AColumn)));
    db->CommitTrans();
  } catch (...) {
    db->RollbackTrans();
    throw;
  }
}

void RegisterSQLiteStorage() {
  RegisterStorageKind(
      QStringLiteral("SQLite"),
      [](TDomain* ADomain, const QString& AParams) {
        return std::unique_ptr<TStorage>(std::make_unique<TSQLiteStorage>(ADomain, AParams));
      },
      StorageFileInWorkDir(QStringLiteral("Database"), QStringLiteral("database.sqlite")));
}
