#pragma once

// One connection to a relational database: statements with positional or
// named parameters, a cache of prepared statements, counted transactions and
// the numerators that hand out identifiers and codes. Engines fill in the
// connection, statements and result sets; nothing here links an engine.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/Platform/uConsts.h"
#include "src/Platform/uNameList.h"
#include "src/Platform/uVariant.h"

class TStream;

enum TParameterKind : uint8_t { pkSimple, pkBlob };

class TBaseParameter {
 public:
  TBaseParameter(const QString& AParamName, TParameterKind AParamKind)
      : FParamName(AParamName), FParamKind(AParamKind) {}
  virtual ~TBaseParameter() = default;
  const QString& Name() const { return FParamName; }
  TParameterKind ParamKind() const { return FParamKind; }

 private:
  QString FParamName;
  TParameterKind FParamKind;
};

// A value; the field kind (when known) decides how it is bound, so a date
// reaches a date column as a date whatever the variant holds.
class TSimpleParameter : public TBaseParameter {
 public:
  TSimpleParameter(const QString& AParamName, const Variant& AValue, bool AIsKey = false,
                   TFieldKind AFieldKind = fkNotDefined)
      : TBaseParameter(AParamName, pkSimple), FParamValue(AValue), FIsKey(AIsKey), FFieldKind(AFieldKind) {}
  const Variant& Value() const { return FParamValue; }
  // Used again for the same column with another value.
  void Assign(const Variant& AValue, bool AIsKey, TFieldKind AFieldKind) {
    FParamValue = AValue;
    FIsKey = AIsKey;
    FFieldKind = AFieldKind;
  }
  bool IsKey() const { return FIsKey; }
  TFieldKind FieldKind() const { return FFieldKind; }

 private:
  Variant FParamValue;
  bool FIsKey;
  TFieldKind FFieldKind;
};

// The bytes of a stream, or none (bound as null). The bytes are shared, not
// copied, and stay valid when the stream goes before the statement runs.
class TBlobParameter : public TBaseParameter {
 public:
  TBlobParameter(const QString& AParamName, const TStream* AStream);
  bool HasStream() const { return FHasStream; }
  const QByteArray& Data() const { return FData; }

 private:
  bool FHasStream;
  QByteArray FData;
};

// The parameter of that name, or none when the caller has no such parameter.
using TGetDBParameterFunc = std::function<const TBaseParameter*(const QString& AName)>;

// A forward-only result set; it starts before the first row.
class TDataSet {
 public:
  virtual ~TDataSet() = default;
  // Moves to the next row; false past the last one.
  virtual bool Next() = 0;
  virtual int FieldCount() const = 0;
  virtual QString FieldName(int AIndex) const = 0;
  // -1 when there is no such column (exact name first, then any letter case).
  int FieldIndex(const QString& AName) const;
  virtual bool IsNull(int AIndex) const = 0;
  // The value of the current row converted to what AKind holds; fkNotDefined
  // keeps the engine's own type; Null for a null column. Numbers out of the
  // kind's range and texts that do not read as the kind raise EConvertError.
  virtual Variant Value(int AIndex, TFieldKind AKind) const = 0;
  // What Value(AIndex, fkInteger) holds into AValue; false and 0 for Null.
  // An engine reads its own integers straight, as loads read them per row.
  virtual bool IntegerValue(int AIndex, int32_t& AValue) const;
  virtual QByteArray Bytes(int AIndex) const = 0;
  // Null for a missing column.
  Variant FieldValue(const QString& AName, TFieldKind AKind = fkNotDefined) const;
  // False and 0 for a missing column, as for Null.
  bool FieldInteger(const QString& AName, int32_t& AValue) const;

 private:
  // Names asked for before and their columns. Readers pass the same name
  // objects row after row in the same order, so the entry after the last hit
  // is compared first, by identity of the shared text.
  struct TKnownName {
    QString Name;  // keeps the text alive: its address stays its own
    int Index;
  };
  mutable std::vector<TKnownName> FKnownNames;
  mutable size_t FNextKnown = 0;
};

// A statement the engine compiled, parameters numbered from 0.
class TDBStatement {
 public:
  virtual ~TDBStatement() = default;
  virtual void BindNull(int AIndex) = 0;
  virtual void BindInteger(int AIndex, int64_t AValue) = 0;
  virtual void BindFloat(int AIndex, double AValue) = 0;
  virtual void BindBoolean(int AIndex, bool AValue) = 0;
  virtual void BindText(int AIndex, const QString& AValue) = 0;
  virtual void BindBlob(int AIndex, const QByteArray& AValue) = 0;
  // Runs it and returns the number of rows changed; the statement can run again.
  virtual int Execute() = 0;
  // Runs it once and hands its rows over; the statement is spent afterwards.
  virtual std::unique_ptr<TDataSet> Open() = 0;
};

class TDBConnector {
 public:
  explicit TDBConnector(const QString& AConnectionString);
  // Engines disconnect in their own destructor: the connection is theirs.
  virtual ~TDBConnector();
  TDBConnector(const TDBConnector&) = delete;
  TDBConnector& operator=(const TDBConnector&) = delete;

  const QString& ConnectionString() const { return FConnectionString; }
  virtual bool IsConnected() const = 0;
  void Connect();
  void Disconnect();

  // Positional: ABlob (when given) fills the first parameter, the values the
  // following ones; parameters are the distinct ":name"s in order of first use.
  int SQLExec(const QString& ASQL, const std::vector<Variant>& AParams = {}, const TStream* ABlob = nullptr);
  // By name; "Unknown parameter \"x\"" when AGetParameter has none of a name.
  // AGetParameter is asked once per distinct name, in order of first use.
  int SQLExec(const QString& ASQL, const TGetDBParameterFunc& AGetParameter);
  // The same binding, on a new statement that is not cached.
  std::unique_ptr<TDataSet> SQLOpen(const QString& ASQL, const std::vector<Variant>& AParams = {},
                                    const TStream* ABlob = nullptr);
  std::unique_ptr<TDataSet> SQLOpen(const QString& ASQL, const TGetDBParameterFunc& AGetParameter);
  void ReleaseDataset(std::unique_ptr<TDataSet> ADataset) { ADataset.reset(); }
  // Statements prepared by SQLExec, one per distinct text.
  int CachedStatementCount() const { return static_cast<int>(FQueryCash.size()); }

  // Counted: only the outermost level reaches the database.
  int BeginTrans();
  void CommitTrans();
  int RollbackTrans();
  bool InTransaction() const { return FTransCount > 0; }
  int TransactionDepth() const { return FTransCount; }

  // The highest "id" of a table, 0 when it is empty.
  int GetMaxTableID(const QString& ATableName);
  int GetLastLogID() { return GetMaxTableID(QStringLiteral("sys_log")); }
  // Reserve ACount identifiers (above the table's highest id too) or codes;
  // the last one reserved is returned. Each reservation is one statement
  // under the numerator row's lock, so concurrent callers never share one;
  // inside a transaction the row stays locked to its end, so numbers drawn
  // there are committed in the order they were drawn.
  virtual int NewUniqueIDs(const QString& ATableName, int ACount);
  virtual int NewUniqueCodes(const QString& ATableName, int ACount);
  // Makes the numerator row of a table exist (last id and code 0).
  void EnsureNumerator(const QString& ATableName);

  // The database's clock where it has one, else the local clock.
  virtual TDateTime Now();

  // A table or column name as the engine reads an identifier.
  static QString QuoteIdentifier(const QString& AName);
  // The connection string with any password replaced by "*****".
  static QString MaskPassword(const QString& AConnectionString);

 protected:
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  // AEngineSQL has the engine's placeholders (PlaceholderText).
  virtual std::unique_ptr<TDBStatement> Prepare(const QString& AEngineSQL, int AParamCount, bool ACached) = 0;
  virtual QString PlaceholderText(int AIndex) const = 0;
  virtual void ExecDirect(const QString& ASQL) = 0;
  virtual void DoBeginTransaction() { ExecDirect(QStringLiteral("BEGIN")); }
  virtual void DoCommitTransaction() { ExecDirect(QStringLiteral("COMMIT")); }
  virtual void DoRollbackTransaction() { ExecDirect(QStringLiteral("ROLLBACK")); }
  // Inside a transaction: serialises the insertion of numerator rows.
  virtual void LockNumerators() {}
  // Drops the cached statements; engines call it before they close.
  void ClearStatementCache() {
    FLastCached = nullptr;
    FLastSQL = QString();
    FQueryCash.clear();
  }

 private:
  struct TParsedSQL {
    QString EngineSQL;
    QStringList Names;
  };
  struct TCachedStatement {
    std::unique_ptr<TDBStatement> Statement;
    QStringList Names;
  };
  TParsedSQL Parse(const QString& ASQL) const;
  // Prepared once per SQL text, after connecting.
  TCachedStatement& CachedStatement(const QString& ASQL);
  static void BindPositional(TDBStatement* AStatement, int ACount, const std::vector<Variant>& AParams,
                             const TStream* ABlob);
  static void BindNamed(TDBStatement* AStatement, const QStringList& ANames, const TGetDBParameterFunc& AGetParameter);
  int Reserve(const QString& AColumn, const QString& ATableName, int ACount, int AFloor);

  QString FConnectionString;
  int FTransCount = 0;
  std::unordered_map<QString, TCachedStatement> FQueryCash;
  // The last statement found and its text, held so that the same text (the
  // same characters in memory) finds it again without hashing: rows are
  // written one statement after another.
  QString FLastSQL;
  TCachedStatement* FLastCached = nullptr;
};

// Binds a value by the field kind (fkNotDefined: by the variant's type).
void BindVariant(TDBStatement* AStatement, int AIndex, const Variant& AValue, TFieldKind AKind);

// Value texts shared by the engines: dates as "yyyy-mm-dd hh:nn:ss.zzz",
// money as a decimal with four places.
QString DateTimeToSQL(TDateTime AValue);
bool SQLToDateTime(const QString& AText, TDateTime& AValue);
QString CurrencyToSQL(Currency AValue);
bool SQLToCurrency(const QString& AText, Currency& AValue);
// The same, from the UTF-8 bytes of a row without making a text first.
bool SQLUtf8ToDateTime(QByteArrayView AUtf8, TDateTime& AValue);
bool SQLUtf8ToCurrency(QByteArrayView AUtf8, Currency& AValue);
// A number of a row read as AKind (range-checked).
Variant SQLIntegerValue(int64_t AValue, TFieldKind AKind);
Variant SQLFloatValue(double AValue, TFieldKind AKind);
Variant SQLTextValue(const QString& AText, TFieldKind AKind);
Variant SQLUtf8TextValue(QByteArrayView AUtf8, TFieldKind AKind);
// A row's number as an identifier or count: EConvertError outside 32 bits.
int32_t SQLToInt32(int64_t AValue);
