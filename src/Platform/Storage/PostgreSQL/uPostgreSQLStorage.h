#pragma once

// The storage for several workstations on one PostgreSQL database.
// Change-log numbers become visible in ascending order without a lock of
// their own: an apply draws them inside its transaction, and the numerator
// row it updated stays locked to its commit, so the next apply's drawing
// waits for that commit.

#include "src/Platform/Domain/uDBStorage.h"

class TPostgreSQLStorage : public TDBStorage {
 public:
  // AParams: a libpq keyword connection string.
  TPostgreSQLStorage(TDomain* ADomain, const QString& AParams);

  QString GetColumnTypeName(TFieldKind AKind, int ASize) const override;
  void EnsurePrimaryKey(const QString& ATable) override;

 protected:
  bool TableExists(const QString& ATable) override;
  std::vector<TColumnInfo> TableColumns(const QString& ATable) override;
  void AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName) override;
};

// Makes the storage type "PostgreSQL" known to the storage factory; its
// section ([PostgreSQL] Host, Port, Database, IsTrusted, User, Password)
// becomes the connection string.
void RegisterPostgreSQLStorage();

// libpq keyword form; without user and password when trusted.
QString PostgreSQLConnectionString(const QString& AHost, const QString& APort, const QString& ADatabase,
                                   bool AIsTrusted, const QString& AUser, const QString& APassword);
