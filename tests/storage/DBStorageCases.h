#pragma once

// Cases every relational engine must pass, compiled into each engine's test
// binary and instantiated there with its TDBEngine: a fresh database per
// test (a file in a temp folder, or a schema of its own on the test server).

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "src/Common/uDBConnector.h"
#include "src/Platform/Domain/uDBStorage.h"
#include "support/TestEnv.h"

struct TDBEngine {
  const char* Name;
  // A new empty database under AFolder (or on the server): its parameter text.
  std::function<QString(const QString& AFolder)> NewDatabase;
  std::function<void(const QString& AParams)> DropDatabase;
  std::function<std::unique_ptr<TDBStorage>(TDomain* ADomain, const QString& AParams)> CreateStorage;
  std::function<std::unique_ptr<TDBConnector>(const QString& AParams)> CreateConnector;
  std::function<bool(const QString& AParams)> VerifyConnectionString;
};

inline std::string DBEngineName(const ::testing::TestParamInfo<TDBEngine>& AInfo) {
  return AInfo.param.Name;
}

class TDBStorageCase : public ::testing::TestWithParam<TDBEngine> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the table exist with exactly these columns (besides "id").
  bool Sync(const QString& ATable, const std::vector<TStorageColumn>& AColumns);
  // The rows of a table ordered by id, each as the values of AColumns.
  std::vector<std::vector<Variant>> Rows(const QString& ATable, const std::vector<TStorageColumn>& AColumns);
  // Column names of a table as the database lists them, lower case.
  QStringList ColumnNames(const QString& ATable);
  // A new connection of its own to the test's database.
  std::unique_ptr<TDBConnector> NewConnector() const { return GetParam().CreateConnector(FParams); }

  TTempFolder FFolder;
  QString FParams;
  std::unique_ptr<TDBStorage> FStorage;
};
