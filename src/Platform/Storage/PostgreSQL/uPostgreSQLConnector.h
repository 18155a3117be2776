#pragma once

// The connector on a PostgreSQL server (libpq keyword connection string):
// several workstations on one database. Statements are prepared on the server
// once per text; values travel as text, blobs as bytes.

#include "src/Common/uDBConnector.h"

struct pg_conn;

class TPostgreSQLConnector : public TDBConnector {
 public:
  explicit TPostgreSQLConnector(const QString& AConnectionString);
  ~TPostgreSQLConnector() override;

  bool IsConnected() const override { return FConnection != nullptr; }
  pg_conn* Connection() const { return FConnection; }
  // The server's clock.
  TDateTime Now() override;
  // Inside a transaction: waits for, and holds to its end, the database-wide
  // lock of AKey.
  void LockTransaction(int64_t AKey);
  // False for an empty string, without connecting; otherwise whether a
  // connection opens. Never raises.
  static bool VerifyConnectionString(const QString& AConnectionString);

  // The key of the database-wide lock that orders the making of numerator rows.
  static constexpr int64_t cNumeratorsLock = 0x436F7276'0001;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  std::unique_ptr<TDBStatement> Prepare(const QString& AEngineSQL, int AParamCount, bool ACached) override;
  QString PlaceholderText(int AIndex) const override;
  void ExecDirect(const QString& ASQL) override;
  void LockNumerators() override { LockTransaction(cNumeratorsLock); }

 private:
  pg_conn* FConnection = nullptr;
  int FStatementCounter = 0;
};
