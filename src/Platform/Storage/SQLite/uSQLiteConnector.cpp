/*
 * Wraps the sqlite3 C interface behind the platform's connector, statement and data-set types.
 * Prepare compiles SQL into a TSQLiteStatement; Execute runs it to the end and resets it for
 * reuse, while Open hands the compiled statement to a TSQLiteDataSet, which steps through rows and
 * finalizes it when destroyed. Both keep the connection handle only to read its last error.
 * DoConnect must succeed first; DoDisconnect clears the statement cache before closing.
 */
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFileInfo>

#include "src/Platform/uException.h"

namespace {

// A null handle takes the fixed text instead of asking sqlite3 for a message.
[[noreturn]] void Fail(sqlite3* AHandle, const QString& AWhat) {
  throw Exception(AWhat + QStringLiteral(": ") +
                  QString::fromUtf8(AHandle ? sqlite3_errmsg(AHandle) : "out of memory"));
}

class TSQLiteDataSet : public TDataSet {
 public:
  TSQLiteDataSet(sqlite3_stmt* AStatement, sqlite3* AHandle) : FStatement(AStatement), FHandle(AHandle) {
    const int count = sqlite3_column_count(FStatement);
    for (int i = 0; i < count; ++i) FNames << QString::fromUtf8(sqlite3_column_name(FStatement, i));
  }
  ~TSQLiteDataSet() override { sqlite3_finalize(FStatement); }

  bool Next() override {
    // FDone keeps a finished or failed statement from being stepped again; it is set before
    // raising, so a later Next returns false.
    if (FDone) return false;
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) return true;
    FDone = true;
    if (rc != SQLITE_DONE) Fail(FHandle, QStringLiteral("Reading failed"));
    return false;
  }
  int FieldCount() const override { return static_cast<int>(FNames.size()); }
  QString FieldName(int AIndex) const override { return FNames.value(AIndex); }
  bool IsNull(int AIndex) const override { return sqlite3_column_type(FStatement, AIndex) == SQLITE_NULL; }
  Variant Value(int AIndex, TFieldKind AKind) const override {
    // Chooses by the value stored in the current row, not by the column's declared type.
    switch (sqlite3_column_type(FStatement, AIndex)) {
      case SQLITE_NULL:
        return Variant::Null();
      case SQLITE_INTEGER:
        return SQLIntegerValue(sqlite3_column_int64(FStatement, AIndex), AKind);
      case SQLITE_FLOAT:
        return SQLFloatValue(sqlite3_column_double(FStatement, AIndex), AKind);
      case SQLITE_BLOB:
        // A blob reads as text only for a string or undefined kind; for any other kind it reads as
        // null.
        if (AKind != fkString && AKind != fkNotDefined) return Variant::Null();
        [[fallthrough]];
      default: {
        // The text is fetched before its size, so the byte count is that of the UTF-8 text just
        // returned.
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, AIndex));
        const int size = sqlite3_column_bytes(FStatement, AIndex);
        return SQLUtf8TextValue(QByteArrayView(text, size), AKind);
      }
    }
  }
  bool IntegerValue(int AIndex, int32_t& AValue) const override {
    // Only a stored integer takes the direct path; any other value goes through the base class's
    // conversion.
    if (sqlite3_column_type(FStatement, AIndex) != SQLITE_INTEGER) return TDataSet::IntegerValue(AIndex, AValue);
    AValue = SQLToInt32(sqlite3_column_int64(FStatement, AIndex));
    return true;
  }
  QByteArray Bytes(int AIndex) const override {
    const void* data = sqlite3_column_blob(FStatement, AIndex);
    const int size = sqlite3_column_bytes(FStatement, AIndex);
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
  }

 private:
  sqlite3_stmt* FStatement;
  sqlite3* FHandle;
  QStringList FNames;
  bool FDone = false;
};

class TSQLiteStatement : public TDBStatement {
 public:
  TSQLiteStatement(sqlite3_stmt* AStatement, sqlite3* AHandle) : FStatement(AStatement), FHandle(AHandle) {}
  ~TSQLiteStatement() override { sqlite3_finalize(FStatement); }

  // AIndex counts from zero, sqlite3 parameters from one; PlaceholderText writes ?1 for index 0 to
  // match.
  void BindNull(int AIndex) override { Check(sqlite3_bind_null(FStatement, AIndex + 1)); }
  void BindInteger(int AIndex, int64_t AValue) override { Check(sqlite3_bind_int64(FStatement, AIndex + 1, AValue)); }
  void BindFloat(int AIndex, double AValue) override { Check(sqlite3_bind_double(FStatement, AIndex + 1, AValue)); }
  void BindBoolean(int AIndex, bool AValue) override { BindInteger(AIndex, AValue ? 1 : 0); }
  void BindText(int AIndex, const QString& AValue) override {
    // SQLITE_TRANSIENT makes sqlite3 copy the bytes, needed because the UTF-8 array is freed when
    // this method returns.
    const QByteArray bytes = AValue.toUtf8();
    Hold(bytes.size());
    Check(sqlite3_bind_text64(FStatement, AIndex + 1, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void BindBlob(int AIndex, const QByteArray& AValue) override {
    Hold(AValue.size());
    Check(sqlite3_bind_blob64(FStatement, AIndex + 1, AValue.constData(), static_cast<sqlite3_uint64>(AValue.size()),
                              SQLITE_TRANSIENT));
  }
  int Execute() override {
    int rc;
    while ((rc = sqlite3_step(FStatement)) == SQLITE_ROW) {
    }
    // The reset comes before any raise, so a cached statement can run again after a failure.
    sqlite3_reset(FStatement);
    // Every run binds every parameter anew; a large value is not kept
    // between runs.
    if (FHoldsLarge) sqlite3_clear_bindings(FStatement);
    FHoldsLarge = false;
    if (rc != SQLITE_DONE) Fail(FHandle, QStringLiteral("Statement failed"));
    // sqlite3_changes counts rows changed by the last insert, update or delete on this connection.
    return sqlite3_changes(FHandle);
  }
  std::unique_ptr<TDataSet> Open() override {
    // The compiled statement moves to the data set; this object then holds null, which finalize in
    // its destructor ignores.
    sqlite3_stmt* statement = FStatement;
    FStatement = nullptr;
    return std::make_unique<TSQLiteDataSet>(statement, FHandle);
  }

 private:
  void Check(int ARc) const {
    if (ARc != SQLITE_OK) Fail(FHandle, QStringLiteral("Binding failed"));
  }
  void Hold(qsizetype ASize) {
    // A value over 4096 bytes, e.g. a 5000-byte blob, marks the statement so Execute clears the
    // bindings after the run.
    if (ASize > cLargeValue) FHoldsLarge = true;
  }
  static constexpr qsizetype cLargeValue = 4096;
  sqlite3_stmt* FStatement;
  sqlite3* FHandle;
  bool FHoldsLarge = false;
};

}  // namespace

TSQLiteConnector::TSQLiteConnector(const QString& AConnectionString) : TDBConnector(AConnectionString) {}

TSQLiteConnector::~TSQLiteConnector() {
  try {
    Disconnect();
  } catch (...) {
  }
}

void TSQLiteConnector::DoConnect() {
  sqlite3* handle = nullptr;
  // A connector serves one thread at a time (the domain's), so the handle
  // goes without sqlite3's own mutex: it was taken for every column read.
  const QByteArray name = ConnectionString().toUtf8();
  // SQLite would make a new database readable by everyone, and its -wal and
  // -shm files take the database's mode; it holds passwords, so a new one
  // starts owner-only. An existing file, or a link, is left to the open below.
  if (!name.isEmpty() && name != ":memory:") {
    // O_EXCL creates the file only if nothing is at the path, and O_NOFOLLOW refuses a symbolic
    // link; if either makes the open fail, nothing changes.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  const int rc =
      sqlite3_open_v2(name.constData(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle carrying the message; it is closed before raising.
    const QString message = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    throw Exception(QStringLiteral("Unable to open database \"%1\": %2").arg(ConnectionString(), message));
  }
  FHandle = handle;
  try {
    // A failure here leaves the handle closed and FHandle null, so IsConnected stays false.
    sqlite3_busy_timeout(FHandle, cBusyTimeoutMs);
    sqlite3_extended_result_codes(FHandle, 1);
    ExecDirect(QStringLiteral("PRAGMA journal_mode=WAL"));
    // In WAL mode NORMAL loses no committed data on a program crash.
    ExecDirect(QStringLiteral("PRAGMA synchronous=NORMAL"));
  } catch (...) {
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    throw;
  }
}

void TSQLiteConnector::DoDisconnect() {
  ClearStatementCache();
  // close_v2 waits for result sets still open before it lets the file go.
  sqlite3_close_v2(FHandle);
  FHandle = nullptr;
}

std::unique_ptr<TDBStatement> TSQLiteConnector::Prepare(const QString& AEngineSQL, int AParamCount, bool ACached) {
  (void)AParamCount;
  const QByteArray sql = AEngineSQL.toUtf8();
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(FHandle, sql.constData(), static_cast<int>(sql.size()),
                                    ACached ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
  if (rc != SQLITE_OK) Fail(FHandle, QStringLiteral("Statement \"%1\" failed").arg(AEngineSQL));
  return std::make_unique<TSQLiteStatement>(statement, FHandle);
}

QString TSQLiteConnector::PlaceholderText(int AIndex) const {
  return QStringLiteral("?%1").arg(AIndex + 1);
}

void TSQLiteConnector::ExecDirect(const QString& ASQL) {
  char* error = nullptr;
  // sqlite3_exec runs every statement in the text; its error text is allocated by sqlite3 and
  // released with sqlite3_free, which accepts null.
  if (sqlite3_exec(FHandle, ASQL.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(FHandle));
    sqlite3_free(error);
    throw Exception(QStringLiteral("Statement \"%1\" failed: %2").arg(ASQL, message));
  }
}

void TSQLiteConnector::DoBeginTransaction() {
  // With the busy timeout, a second writer waits up to 10000 ms for the lock before the begin
  // fails.
  ExecDirect(QStringLiteral("BEGIN IMMEDIATE"));
}

bool TSQLiteConnector::VerifyConnectionString(const QString& AConnectionString) {
  // The file check comes first and the open omits SQLITE_OPEN_CREATE, so verifying never creates a
  // file.
  if (AConnectionString.isEmpty() || !QFileInfo(AConnectionString).isFile()) return false;
  sqlite3* handle = nullptr;
  bool ok =
      sqlite3_open_v2(AConnectionString.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  // Opening is lazy: reading the schema proves it is a database.
  ok = ok && sqlite3_exec(handle, "select count(*) from sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close_v2(handle);
  return ok;
}
