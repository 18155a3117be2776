#pragma once

// The embedded default storage: one SQLite file.

#include "src/Platform/Domain/uDBStorage.h"

class TSQLiteConnector;

class TSQLiteStorage : public TDBStorage {
 public:
  // AParams: the database file's path.
  TSQLiteStorage(TDomain* ADomain, const QString& AParams);

  QString GetColumnTypeName(TFieldKind AKind, int ASize) const override;
  void EnsurePrimaryKey(const QString& ATable) override;

 protected:
  bool TableExists(const QString& ATable) override;
  std::vector<TColumnInfo> TableColumns(const QString& ATable) override;
  void CreateTable(const QString& ATable, bool AIsNumerators) override;
  void AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) override;
};

// Makes the storage type "SQLite" known to the storage factory; its section
// names the file ([SQLite] Database, "database.sqlite" in the work folder).
void RegisterSQLiteStorage();
