/*
 * Connects the storage layer to a PostgreSQL server through libpq. TPostgreSQLConnector opens the
 * connection and sets its encoding and date style. Prepare hands out TPostgreSQLStatement objects
 * that either prepare SQL on the server under a generated name or send the whole SQL with its
 * parameters on each run. Query results go into TPostgreSQLDataSet, which turns text-format values
 * into Variants by the column's type oid. Named statements deallocate themselves through the
 * connector's PGconn, so DoDisconnect clears the statement cache before finishing the connection.
 */
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstdlib>

#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector";

namespace {

// Type oids of the catalogue.
constexpr Oid cBoolOid = 16;
constexpr Oid cByteaOid = 17;
constexpr Oid cInt8Oid = 20;
constexpr Oid cInt2Oid = 21;
constexpr Oid cInt4Oid = 23;
constexpr Oid cFloat4Oid = 700;
constexpr Oid cFloat8Oid = 701;
constexpr Oid cDateOid = 1082;
constexpr Oid cTimestampOid = 1114;
constexpr Oid cTimestampTzOid = 1184;
constexpr Oid cNumericOid = 1700;

// Takes libpq's last message for the connection, without its trailing newline.
QString ErrorText(PGconn* AConnection) {
  return QString::fromUtf8(PQerrorMessage(AConnection)).trimmed();
}

// A result that is not an error, or the error raised; the result is cleared then.
PGresult* Checked(PGresult* AResult, PGconn* AConnection, const QString& AWhat) {
  // libpq reports a null result as a fatal error status. A null result from an allocation failure
  // therefore takes the error path, and its message comes from the connection.
  const ExecStatusType status = PQresultStatus(AResult);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return AResult;
  const QString message = AResult ? QString::fromUtf8(PQresultErrorMessage(AResult)).trimmed() : ErrorText(AConnection);
  // PQclear accepts null, so both error cases clear the result safely before the throw.
  PQclear(AResult);
  throw Exception(QStringLiteral("Statement \"%1\" failed: %2").arg(AWhat, message));
}

// Installed in DoConnect so server notices are dropped instead of going to libpq's default printer
// on stderr.
void IgnoreNotice(void*, const char*) {}

// A forward cursor over one complete PGresult, which it owns and clears on destruction.
class TPostgreSQLDataSet : public TDataSet {
 public:
  explicit TPostgreSQLDataSet(PGresult* AResult) : FResult(AResult), FRows(PQntuples(AResult)) {}
  ~TPostgreSQLDataSet() override { PQclear(FResult); }

  // FRow starts at -1, so Next must be called once before the first row can be read. Next returns
  // false at once on an empty result.
  bool Next() override { return ++FRow < FRows; }
  int FieldCount() const override { return PQnfields(FResult); }
  QString FieldName(int AIndex) const override { return QString::fromUtf8(PQfname(FResult, AIndex)); }
  bool IsNull(int AIndex) const override { return PQgetisnull(FResult, FRow, AIndex) != 0; }
  // All values arrive in text format, because every run asks libpq for text results. The column's
  // type oid picks the parse, and AKind picks the target kind.
  Variant Value(int AIndex, TFieldKind AKind) const override {
    if (IsNull(AIndex)) return Variant::Null();
    const char* text = PQgetvalue(FResult, FRow, AIndex);
    const QByteArrayView utf8(text, PQgetlength(FResult, FRow, AIndex));
    switch (PQftype(FResult, AIndex)) {
      case cInt2Oid:
      case cInt4Oid:
      case cInt8Oid: {
        errno = 0;
        char* end = nullptr;
        // Anything strtoll cannot take whole falls back to text conversion. That covers
        // out-of-range digits (errno set), empty text, and trailing characters, as in "12x".
        const long long value = std::strtoll(text, &end, 10);
        if (errno != 0 || end == text || *end != '\0') return SQLUtf8TextValue(utf8, AKind);
        return SQLIntegerValue(value, AKind);
      }
      case cFloat4Oid:
      case cFloat8Oid:
        // The direct strtod path is used only for an undefined or float kind. Other kinds, or text
        // strtod cannot consume fully, go through the text conversion below.
        if (AKind == fkNotDefined || AKind == fkFloat) {
          char* end = nullptr;
          const double value = std::strtod(text, &end);
          if (end != text && *end == '\0') return SQLFloatValue(value, AKind);
        }
        return SQLFloatValue(VarToFloat(SQLTextValue(QString::fromUtf8(text), fkFloat)), AKind);
      case cNumericOid:
        // Numeric goes straight to Currency for an undefined or currency kind. If that conversion
        // fails, it is read as a float like the other cases.
        if (AKind == fkNotDefined || AKind == fkCurrency) {
          Currency value;
          if (SQLUtf8ToCurrency(utf8, value)) return value;
        }
        return SQLFloatValue(VarToFloat(SQLTextValue(QString::fromUtf8(text), fkFloat)), AKind);
      case cBoolOid:
        // Text-format booleans are "t" or "f", so only the first character is checked.
        return SQLIntegerValue(text[0] == 't' ? 1 : 0, AKind == fkNotDefined ? fkBoolean : AKind);
      case cDateOid:
      case cTimestampOid:
      case cTimestampTzOid:
        // Dates and timestamps stay text and are converted by kind. DoConnect sets DateStyle to
        // ISO so this text has one known layout.
        return SQLUtf8TextValue(utf8, AKind == fkNotDefined ? fkDateTime : AKind);
      case cByteaOid:
        // Bytea yields a value only for a string kind, built from the unescaped bytes. Any other
        // kind gives null.
        return AKind == fkString ? Variant(QString::fromUtf8(Bytes(AIndex))) : Variant::Null();
      default:
        return SQLUtf8TextValue(utf8, AKind);
    }
  }
  QByteArray Bytes(int AIndex) const override {
    if (IsNull(AIndex)) return QByteArray();
    const auto* text = reinterpret_cast<const unsigned char*>(PQgetvalue(FResult, FRow, AIndex));
    // Non-bytea columns are returned as their raw text bytes.
    if (PQftype(FResult, AIndex) != cByteaOid)
      return QByteArray(reinterpret_cast<const char*>(text), PQgetlength(FResult, FRow, AIndex));
    size_t length = 0;
    // Text-format bytea arrives escaped. PQunescapeBytea returns a copy that must be released with
    // PQfreemem after it is copied into the QByteArray.
    unsigned char* bytes = PQunescapeBytea(text, &length);
    if (!bytes) throw Exception(QStringLiteral("Out of memory"));
    QByteArray result(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    PQfreemem(bytes);
    return result;
  }

 private:
  PGresult* FResult;
  int FRows;
  int FRow = -1;
};

// Keeps one slot per parameter. Slots start null in text format; a parameter never bound is sent
// as SQL null.
class TPostgreSQLStatement : public TDBStatement {
 public:
  // A named statement is prepared on the server; an unnamed one is sent whole.
  TPostgreSQLStatement(PGconn* AConnection, QByteArray AName, QByteArray ASQL, int AParamCount)
      : FConnection(AConnection),
        FName(std::move(AName)),
        FSQL(std::move(ASQL)),
        FValues(static_cast<size_t>(AParamCount)),
        FIsNull(static_cast<size_t>(AParamCount), true),
        FFormats(static_cast<size_t>(AParamCount), 0),
        FPointers(static_cast<size_t>(AParamCount)),
        FLengths(static_cast<size_t>(AParamCount)) {}
  // Only named statements exist on the server. DEALLOCATE is skipped when the connection is no
  // longer usable.
  ~TPostgreSQLStatement() override {
    if (FName.isEmpty() || PQstatus(FConnection) != CONNECTION_OK) return;
    PQclear(PQexec(FConnection, ("DEALLOCATE " + FName).constData()));
  }

  void BindNull(int AIndex) override { Set(AIndex, QByteArray(), true, 0); }
  void BindInteger(int AIndex, int64_t AValue) override { Set(AIndex, QByteArray::number(AValue), false, 0); }
  // Seventeen significant digits are enough for the text to read back as the same double.
  void BindFloat(int AIndex, double AValue) override { Set(AIndex, QByteArray::number(AValue, 'g', 17), false, 0); }
  void BindBoolean(int AIndex, bool AValue) override { Set(AIndex, AValue ? "true" : "false", false, 0); }
  void BindText(int AIndex, const QString& AValue) override { Set(AIndex, AValue.toUtf8(), false, 0); }
  // Format 1 sends the blob as binary, so its bytes need no escaping.
  void BindBlob(int AIndex, const QByteArray& AValue) override { Set(AIndex, AValue, false, 1); }

  // PQcmdTuples gives an empty string for commands that report no row count; atoi turns that into
  // 0.
  int Execute() override {
    PGresult* result = Checked(Run(), FConnection, QString::fromUtf8(FSQL));
    const int rows = std::atoi(PQcmdTuples(result));
    PQclear(result);
    return rows;
  }
  // The checked result passes to the data set, which clears it when it is destroyed.
  std::unique_ptr<TDataSet> Open() override {
    return std::make_unique<TPostgreSQLDataSet>(Checked(Run(), FConnection, QString::fromUtf8(FSQL)));
  }

 private:
  void Set(int AIndex, QByteArray AValue, bool AIsNull, int AFormat) {
    const auto index = static_cast<size_t>(AIndex);
    // An index outside the parameter count is ignored silently.
    if (index >= FValues.size()) return;
    FValues[index] = std::move(AValue);
    FIsNull[index] = AIsNull;
    FFormats[index] = AFormat;
  }
  // The pointer and length arrays are rebuilt on every run, because a later bind may replace a
  // slot's buffer. libpq reads the lengths only for binary parameters, and the final 0 asks for
  // text results.
  PGresult* Run() {
    const int count = static_cast<int>(FValues.size());
    for (size_t i = 0; i < FValues.size(); ++i) {
      FPointers[i] = FIsNull[i] ? nullptr : FValues[i].constData();
      FLengths[i] = static_cast<int>(FValues[i].size());
    }
    if (FName.isEmpty())
      return PQexecParams(FConnection, FSQL.constData(), count, nullptr, FPointers.data(), FLengths.data(),
                          FFormats.data(), 0);
    return PQexecPrepared(FConnection, FName.constData(), count, FPointers.data(), FLengths.data(), FFormats.data(), 0);
  }

  PGconn* FConnection;
  QByteArray FName;
  QByteArray FSQL;
  std::vector<QByteArray> FValues;
  std::vector<bool> FIsNull;
  std::vector<int> FFormats;
  std::vector<const char*> FPointers;
  std::vector<int> FLengths;
};

}  // namespace

TPostgreSQLConnector::TPostgreSQLConnector(const QString& AConnectionString) : TDBConnector(AConnectionString) {}

// Any exception from Disconnect is swallowed, because a destructor must not throw.
TPostgreSQLConnector::~TPostgreSQLConnector() {
  try {
    Disconnect();
  } catch (...) {
  }
}

void TPostgreSQLConnector::DoConnect() {
  // libpq returns null only when it cannot allocate; otherwise a failed attempt is reported
  // through PQstatus.
  PGconn* connection = PQconnectdb(ConnectionString().toUtf8().constData());
  if (!connection) throw Exception(QStringLiteral("Out of memory"));
  if (PQstatus(connection) != CONNECTION_OK) {
    const QString message = ErrorText(connection);
    PQfinish(connection);
    throw Exception(message);
  }
  PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
  // Set before the two SET statements, because ExecDirect runs on FConnection.
  FConnection = connection;
  try {
    ExecDirect(QStringLiteral("SET client_encoding TO 'UTF8'"));
    ExecDirect(QStringLiteral("SET DateStyle TO ISO"));
  } catch (...) {
    // If either setting fails, the connection is closed and reset to null before the error is
    // rethrown.
    PQfinish(FConnection);
    FConnection = nullptr;
    throw;
  }
}

// The cache is cleared first so that cached statements can still deallocate over a live
// connection.
void TPostgreSQLConnector::DoDisconnect() {
  ClearStatementCache();
  PQfinish(FConnection);
  FConnection = nullptr;
}

// An uncached statement is sent whole on each run. A cached one is prepared now under a new name,
// so SQL errors show up here rather than at the first run.
std::unique_ptr<TDBStatement> TPostgreSQLConnector::Prepare(const QString& AEngineSQL, int AParamCount, bool ACached) {
  QByteArray sql = AEngineSQL.toUtf8();
  if (!ACached) return std::make_unique<TPostgreSQLStatement>(FConnection, QByteArray(), std::move(sql), AParamCount);
  // The counter rises with each cached statement, so names never repeat on one connector.
  QByteArray name = "corvalis_" + QByteArray::number(++FStatementCounter);
  PQclear(Checked(PQprepare(FConnection, name.constData(), sql.constData(), AParamCount, nullptr), FConnection,
                  AEngineSQL));
  return std::make_unique<TPostgreSQLStatement>(FConnection, std::move(name), std::move(sql), AParamCount);
}

// Turns a zero-based index into PostgreSQL's one-based placeholder: index 0 gives "$1".
QString TPostgreSQLConnector::PlaceholderText(int AIndex) const {
  return QStringLiteral("$%1").arg(AIndex + 1);
}

void TPostgreSQLConnector::ExecDirect(const QString& ASQL) {
  PQclear(Checked(PQexec(FConnection, ASQL.toUtf8().constData()), FConnection, ASQL));
}

// Does nothing outside a transaction. Inside one, the lock is held until the transaction ends.
void TPostgreSQLConnector::LockTransaction(int64_t AKey) {
  if (!InTransaction()) return;
  ExecDirect(QStringLiteral("select pg_advisory_xact_lock(%1)").arg(AKey));
}

TDateTime TPostgreSQLConnector::Now() {
  // Asks the server for its local time without a zone, to millisecond precision.
  auto rows = SQLOpen(QStringLiteral("select localtimestamp(3) as date"));
  TV_ASSERT(rows->Next() && !rows->IsNull(0), QStringLiteral("Server didn't return the timestamp"));
  return VarToDateTime(rows->Value(0, fkDateTime));
}

bool TPostgreSQLConnector::VerifyConnectionString(const QString& AConnectionString) {
  // Blank text is rejected before libpq is asked. An empty connection string would make libpq fall
  // back to its defaults and environment.
  if (AConnectionString.trimmed().isEmpty()) return false;
  PGconn* connection = PQconnectdb(AConnectionString.toUtf8().constData());
  // A test connection that is opened only to check the status and then closed; PQfinish also
  // accepts null.
  const bool ok = connection && PQstatus(connection) == CONNECTION_OK;
  PQfinish(connection);
  return ok;
}
