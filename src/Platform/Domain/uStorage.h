#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "src/Platform/Domain/uStorageStructure.h"
#include "src/Platform/uConsts.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uVariant.h"

class TStorage;
class TStream;
class TJSONObject;

using TStorageFunc = std::function<void(TStorage*)>;

// One action of a logged change set.
struct TLogAction {
  int ChangeID = 0;
  int Kind = 0;  // 1 insertion, 2 modification, 3 deletion
  QString Collection;
  int EntityID = 0;
  std::unique_ptr<TJSONObject> Fields;  // none when the row has none
  // The row's text when it is not a JSON object: the set cannot be applied
  // as it was logged.
  std::optional<QString> BadFields;
};

// One change set of the shared change log, as it is read back.
struct TLogChangeSet {
  int LogID = 0;
  QString LogTime;  // "dd.mm.yy hh:nn:ss"
  QString UserName;
  std::vector<TLogAction> Actions;
};

// Takes one change set read from the log; false stops the reading.
using TChangeSetFunc = std::function<bool(TLogChangeSet&)>;

// What writing an item does; the names show in change traces.
enum TEntitySaveAction : uint8_t { esaNoAction, esaInsert, esaUpdate, esaDelete };
// "Undefined", "Insertion", "Modification", "Deletion".
QString EntitySaveActionName(TEntitySaveAction AAction);

// The persistence interface records use: values are read and written by
// column name while the storage holds the current group (a table) and the
// current item (a row). Storage kinds implement the Do… operations; the
// domain owns one storage and serialises all use of it.
class TStorage : public TBaseExtension, public TStorageStructure {
 public:
  TStorage(TDomain* ADomain, const QString& AParams);
  ~TStorage() override = default;

  // The storage kind ("INI", "SQLite", "PostgreSQL").
  const QString& Name() const { return FName; }
  // The configuration version last recorded for this storage (a dotted
  // text as configurations have it; empty when none was recorded).
  const QString& Version() const { return FVersion; }
  void SetVersion(const QString& AVersion) { FVersion = AVersion; }
  // The columns declared by the running structure synchronisation.
  const QStringList& ItemDefsList() const { return FItemDefsList; }

  // Values of the current item, by column name and field kind.
  void WriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey = false) {
    DoWriteValue(ATag, AFieldKind, AValue, AIsKey);
  }
  Variant ReadValue(const QString& ATag, TFieldKind AFieldKind) { return DoReadValue(ATag, AFieldKind); }
  // What ReadValue(ATag, AFieldKind) holds for an integer kind, into AValue;
  // false and 0 for Null. Identifiers, references and numbers of every
  // loaded row are read so.
  bool ReadIntegerValue(const QString& ATag, int32_t& AValue, TFieldKind AFieldKind = fkInteger) {
    return DoReadIntegerValue(ATag, AFieldKind, AValue);
  }
  void WriteStream(const QString& ATag, const TStream* AStream) { DoWriteStream(ATag, AStream); }
  // A new stream owned by the caller, or none when the item has no content.
  std::unique_ptr<TStream> ReadStream(const QString& ATag) { return DoReadStream(ATag); }

  // Opens and closes a group; reads and writes happen between them.
  void Activate(const QString& ATag) { DoActivate(ATag); }
  void Deactivate() { DoDeactivate(); }
  // Calls AReadFunc once per stored item of the active group, that item current.
  void ReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) { DoReadGroup(ATag, AReadFunc); }
  // Calls AReadFunc at once; selects no item.
  void ReadItem(const TStorageFunc& AReadFunc) {
    if (AReadFunc) AReadFunc(this);
  }

  // Writes one item of the active group: AWriteFunc writes its values.
  void WriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) {
    DoWriteItem(AID, ALogID, ASaveAction, AWriteFunc);
  }
  void AddItem(const TStorageFunc& AWriteFunc, int AID, int ALogID) { DoWriteItem(AID, ALogID, esaInsert, AWriteFunc); }
  void UpdateItem(const TStorageFunc& AWriteFunc, int AID, int ALogID) {
    DoWriteItem(AID, ALogID, esaUpdate, AWriteFunc);
  }
  void DeleteItem(int AID) { DoWriteItem(AID, 0, esaDelete, nullptr); }

  // Structure: clears the declared columns, makes the group exist and lets
  // ASyncFunc declare its columns; true when the group already existed.
  bool SyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) final;
  void SyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) final;

  // Reserve ACount consecutive identifiers or codes of a group; the last one
  // reserved is returned (the first is the result - ACount + 1).
  int CreateIDs(const QString& ATag, int ACount) { return DoCreateIDs(ATag, ACount); }
  int CreateCodes(const QString& ATag, int ACount) { return DoCreateCodes(ATag, ACount); }
  // The highest identifier known for a group after loading.
  virtual void UpdateNumerator(const QString& ATag, int ALastID) {
    (void)ATag;
    (void)ALastID;
  }

  // The shared change log: the newest entry, and the entries after ALogID
  // (none when there is nothing new).
  int GetLastLogID() { return DoGetLastLogID(); }
  // The whole document: {"last_log_id", "updates": [...]}.
  std::unique_ptr<TJSONObject> GetChanges(int ALogID);
  // The same change sets one by one, each dropped once AFunc is done with
  // it; false when there is nothing new.
  bool ReadChanges(int ALogID, const TChangeSetFunc& AFunc) { return DoReadChanges(ALogID, AFunc); }

  void Connect() { DoConnect(); }
  void Disconnect() { DoDisconnect(); }
  // Reconnects after an error or a structure change.
  void Rebuild() { DoRebuild(); }
  // The saves of one commit.
  int BeginTransaction() { return DoBeginTransaction(); }
  void CommitTransaction(int ATransactionID) { DoCommitTransaction(ATransactionID); }
  void RollbackTransaction(int ATransactionID) { DoRollbackTransaction(ATransactionID); }

  // "Now" of the domain.
  virtual TDateTime GetTime();

 protected:
  void SetName(const QString& AName) { FName = AName; }

  virtual void DoWriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey) = 0;
  virtual Variant DoReadValue(const QString& ATag, TFieldKind AFieldKind) = 0;
  virtual bool DoReadIntegerValue(const QString& ATag, TFieldKind AFieldKind, int32_t& AValue);
  virtual void DoWriteStream(const QString& ATag, const TStream* AStream) = 0;
  virtual std::unique_ptr<TStream> DoReadStream(const QString& ATag) = 0;
  virtual void DoReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) = 0;
  virtual bool DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) = 0;
  virtual void DoWriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) = 0;
  virtual void DoSyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) = 0;
  virtual int DoCreateIDs(const QString& ATag, int ACount);
  virtual int DoCreateCodes(const QString& ATag, int ACount);
  virtual int DoGetLastLogID() { return -1; }
  virtual bool DoReadChanges(int ALogID, const TChangeSetFunc& AFunc);
  virtual void DoActivate(const QString& ATag) = 0;
  virtual void DoDeactivate() = 0;
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void DoRebuild() {}
  virtual int DoBeginTransaction() { return -1; }
  virtual void DoCommitTransaction(int ATransactionID) { (void)ATransactionID; }
  virtual void DoRollbackTransaction(int ATransactionID) { (void)ATransactionID; }

 private:
  QString FName;
  QString FVersion;
  QStringList FItemDefsList;
};
