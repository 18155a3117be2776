#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <vector>

#include "src/Platform/Domain/uStorage.h"

class TDomain;
class TDomainInteractor;
class TChangeHolder;
class TCollection;
class TEntity;
class TJSONObject;
class TJSONValue;

// One element of "updates" of a change-log document. A malformed element
// raises; ALogID gets its log ID as soon as that is read (-1 before).
TLogChangeSet ChangeSetFromJSON(const TJSONValue* AUpdate, int& ALogID);

// Keeps a domain in step with the change log its workstations share: what
// others wrote is brought into memory, set by set, each whole or not at
// all; what this domain wrote itself is skipped.
class TDomainSync {
 public:
  explicit TDomainSync(TDomain* ADomain) : FDomain(ADomain) {}
  TDomainSync(const TDomainSync&) = delete;
  TDomainSync& operator=(const TDomainSync&) = delete;

  // The change-log ID up to which other workstations' changes are in memory.
  int ActualLogID() const { return FActualLogID; }
  // At the start: the data just loaded holds everything logged up to here.
  void StartAt(int ALogID);
  // Raises the log ID; a lower one is ignored.
  void UpdateLogID(int ANewLogID) {
    if (ANewLogID > FActualLogID) FActualLogID = ANewLogID;
  }
  void RegisterOwnLogID(int ALogID, const QHash<QString, QStringList>& AWrittenFields);
  // "<collection name, case-folded>:<id>".
  static QString RecordKey(const QString& ACollectionName, int32_t AID);

  // Reads the sets after ActualLogID from the storage one by one and
  // applies them; inside the caller's atomic write or one of its own.
  void ReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder);
  void ApplyChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges, TChangeHolder* AHolder);
  void ImportChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges);

 private:
  void DoReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder);
  // False when the set failed: it was logged and undone, and the sets after
  // it must wait. AFailure gets the reason for the administrators.
  bool ApplySet(TDomainInteractor* AInteractor, TLogChangeSet& ASet, TChangeHolder* AHolder, QString& AFailure);
  void ApplyUpdate(TDomainInteractor* AInteractor, TLogChangeSet& ASet, TChangeHolder* AHolder);
  // The values of AEntity's secret fields that its table holds, added to
  // AFields; the ones AHolder changed stay as they are.
  void AddStoredSecrets(TCollection* ACollection, TEntity* AEntity, TChangeHolder* AHolder, TJSONObject* AFields) const;
  // Leaves out of AFields what a newer own set than ALogID wrote of the record.
  void DropFieldsWrittenSince(int ALogID, TEntity* AEntity, TJSONObject* AFields) const;
  void ImportUpdate(TLogChangeSet& ASet, TChangeHolder* AHolder, std::vector<TEntity*>& ACreated);
  void ReportFailure(int ALogID, const QString& AMessage);
  void ForgetOwnLogIDsUpTo(int ALogID);

  TDomain* FDomain;  // the owner
  int FActualLogID = 0;
  std::set<int> FOwnLogIDs;                               // change sets written here, above FActualLogID
  std::map<int, QHash<QString, QStringList>> FOwnWrites;  // their fields of records stored before
};
