#pragma once

// The storage for several workstations on one PostgreSQL database.

#include "src/Platform/Domain/uDBStorage.h"

class TPostgreSQLConnector;

class TPostgreSQLStorage : public TDBStorage {
 public:
  // AParams: a libpq keyword connection string.
  TPostgreSQLStorage(TDomain* ADomain, const QString& AParams);

  QString GetColumnTypeName(TFieldKind AKind, int ASize) const override;
  void EnsurePrimaryKey(const QString& ATable) override;

  // Off only to show what the change-log lock prevents.
  void SetChangeLogLock(bool AEnabled) { FChangeLogLock = AEnabled; }

 protected:
  bool TableExists(const QString& ATable) override;
  std::vector<TColumnInfo> TableColumns(const QString& ATable) override;
  void AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) override;
  int DoCreateIDs(const QString& ATag, int ACount) override;

 private:
  TPostgreSQLConnector* Connector() const;
  bool FChangeLogLock = true;
};

// Makes the storage type "PostgreSQL" known to the storage factory.
void RegisterPostgreSQLStorage();
