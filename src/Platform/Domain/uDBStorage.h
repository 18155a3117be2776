#pragma once

// A storage on a relational database: one table per stored definition, one
// column per stored field, one row per record, and the shared change-log
// tables. Engines give the column types, the primary key and the catalogue.

#include <QHash>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/Common/uDBConnector.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uStorage.h"

class TDBStorage;

// The values written for one table's current item; the key ones go into the
// condition of an update or a delete.
class TDBContext {
 public:
  TDBContext(TDBStorage* AStorage, const QString& ATableName) : FStorage(AStorage), FTableName(ATableName) {}
  const QString& TableName() const { return FTableName; }
  void AddParameter(std::unique_ptr<TBaseParameter> AParameter, bool AIsKey);
  // A value parameter, made anew only for a column the last rows did not have.
  void AddSimpleParameter(const QString& AName, const Variant& AValue, bool AIsKey, TFieldKind AFieldKind);
  const TBaseParameter* ParameterByName(const QString& AName) const;
  const std::vector<std::unique_ptr<TBaseParameter>>& Parameters() const { return FParameters; }
  const std::vector<std::unique_ptr<TBaseParameter>>& KeyParameters() const { return FKeyParameters; }
  void Clear();
  // The statement of the action, empty when there is none to run.
  QString BuildSQL(TEntitySaveAction AAction) const;
  void Commit(TEntitySaveAction AAction);

 private:
  // The parameter the statement of AAction binds as its AIndex-th name: the
  // one in that place when it has the name, else the first of the name.
  const TBaseParameter* BoundParameter(TEntitySaveAction AAction, int AIndex, const QString& AName) const;
  QString DoBuildSQL(TEntitySaveAction AAction) const;

  // The last statement of each action and the columns it was built for: a
  // table's records are written with the same columns time after time.
  struct TBuiltSQL {
    std::vector<QString> Names;  // the parameters', then the key parameters'
    size_t KeyCount = 0;
    QString SQL;
  };
  bool IsBuiltFor(const TBuiltSQL& ABuilt) const;

  TDBStorage* FStorage;
  QString FTableName;
  std::vector<std::unique_ptr<TBaseParameter>> FParameters;
  std::vector<std::unique_ptr<TBaseParameter>> FKeyParameters;
  // The value parameters of the last row, kept for the next one (a table's
  // rows are written column by column in the same order); taken ones are none.
  std::vector<std::unique_ptr<TSimpleParameter>> FSpare;
  size_t FSpareNext = 0;
  mutable TBuiltSQL FBuilt[esaDelete + 1];
};

class TDBStorage : public TStorage {
 public:
  // Takes over the connector; it is connected by Connect.
  TDBStorage(TDomain* ADomain, const QString& AParams, std::unique_ptr<TDBConnector> AConnector);
  ~TDBStorage() override;

  TDBConnector* DBConnector() const { return FDBConnector.get(); }
  const QString& ConnectionString() const { return FConnectionString; }

  // The engine's type of a column of the field kind (size: characters of a text).
  virtual QString GetColumnTypeName(TFieldKind AKind, int ASize) const = 0;
  // A primary key "<table>_id" on "id" when the table has none; errors are ignored.
  virtual void EnsurePrimaryKey(const QString& ATable) = 0;

  void UpdateNumerator(const QString& ATag, int ALastID) override;
  TDateTime GetTime() override;

 protected:
  struct TColumnInfo {
    QString Name;
    QString TypeName;  // as the catalogue names it
  };
  virtual bool TableExists(const QString& ATable) = 0;
  virtual std::vector<TColumnInfo> TableColumns(const QString& ATable) = 0;
  // "id" integer, NOT NULL but in "numerators".
  virtual void CreateTable(const QString& ATable, bool AIsNumerators);
  virtual void AddColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName);
  virtual void AlterColumn(const QString& ATable, const QString& AColumn, const QString& ATypeName);
  virtual void DropColumn(const QString& ATable, const QString& AColumn);
  // Whether a column of the catalogue's type serves the expected type.
  virtual bool SameColumnType(const QString& AActual, const QString& AExpected) const;
  // Characters a text column of that type holds; INT_MAX for unlimited ones.
  virtual int TextColumnSize(const QString& ATypeName) const;

  void DoWriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey) override;
  Variant DoReadValue(const QString& ATag, TFieldKind AFieldKind) override;
  bool DoReadIntegerValue(const QString& ATag, TFieldKind AFieldKind, int32_t& AValue) override;
  void DoWriteStream(const QString& ATag, const TStream* AStream) override;
  std::unique_ptr<TStream> DoReadStream(const QString& ATag) override;
  void DoReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) override;
  bool DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) override;
  void DoWriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) override;
  void DoSyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) override;
  int DoCreateIDs(const QString& ATag, int ACount) override;
  int DoCreateCodes(const QString& ATag, int ACount) override;
  int DoGetLastLogID() override;
  bool DoReadChanges(int ALogID, const TChangeSetFunc& AFunc) override;
  void DoActivate(const QString& ATag) override;
  void DoDeactivate() override;
  void DoConnect() override;
  void DoDisconnect() override;
  void DoRebuild() override;
  int DoBeginTransaction() override;
  void DoCommitTransaction(int ATransactionID) override;
  void DoRollbackTransaction(int ATransactionID) override;

  // Milliseconds Rebuild waits between disconnecting and connecting.
  int FRebuildDelayMs = 1000;

 private:
  struct TGroupEntry {
    std::unique_ptr<TDBContext> Context;
    std::unique_ptr<TDataSet> DataSet;
  };
  TDBContext* CurrentContext() const;
  TDataSet* CurrentDataSet() const;
  // The idle write contexts of ATag's table.
  std::vector<std::unique_ptr<TDBContext>>& IdleContexts(const QString& ATag);
  const TColumnInfo* CurrentColumn(const QString& AName) const;
  // A configuration without "Numerators" still reserves identifiers.
  void EnsureNumeratorsTable();

  QString FConnectionString;
  // Entries go before the connector they read from.
  std::unique_ptr<TDBConnector> FDBConnector;
  std::vector<TGroupEntry> FGroupList;
  // Write contexts of deactivated groups by table, taken again by the next
  // activation with the statements they built.
  std::unordered_map<QString, std::vector<std::unique_ptr<TDBContext>>> FIdleContexts;
  // The list of the table last activated: a writer activates one table row
  // after row, and finds it again without hashing the name. The map never
  // drops a list, so the pointer stays valid.
  QString FLastIdleTag;
  std::vector<std::unique_ptr<TDBContext>>* FLastIdle = nullptr;
  // The table being synchronised and its columns, by case-folded name.
  QString FCurTableDef;
  QHash<QString, TColumnInfo> FCurColumns;
  bool FNumeratorsChecked = false;
};
