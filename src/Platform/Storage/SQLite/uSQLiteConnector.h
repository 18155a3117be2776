#pragma once

// The connector on an SQLite file: WAL journal and a busy timeout, so a
// second program on the same file waits for the writer instead of failing;
// transactions take the writer lock at once (BEGIN IMMEDIATE), which keeps
// identifiers and change-log numbers in the order they are committed.
// One thread at a time uses a connector and the data sets it opened.

#include "src/Common/uDBConnector.h"

struct sqlite3;

class TSQLiteConnector : public TDBConnector {
 public:
  // AConnectionString: the database file's path.
  explicit TSQLiteConnector(const QString& AConnectionString);
  ~TSQLiteConnector() override;

  bool IsConnected() const override { return FHandle != nullptr; }
  sqlite3* Handle() const { return FHandle; }
  // False for an empty path; otherwise whether an existing file opens as a
  // database. Never creates a file, never raises.
  static bool VerifyConnectionString(const QString& AConnectionString);
  // Milliseconds a statement waits for another program's lock.
  static constexpr int cBusyTimeoutMs = 10000;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  std::unique_ptr<TDBStatement> Prepare(const QString& AEngineSQL, int AParamCount, bool ACached) override;
  QString PlaceholderText(int AIndex) const override;
  void ExecDirect(const QString& ASQL) override;
  void DoBeginTransaction() override;

 private:
  sqlite3* FHandle = nullptr;
};
