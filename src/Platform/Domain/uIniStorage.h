#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "src/Platform/Domain/uDomainUtils.h"  // TStream, for ReadStream
#include "src/Platform/Domain/uStorage.h"

// The whole data set in one INI file: a section per group, keys
// "Item$<id>$<column>", counters "LastID" and "LastCode". The file is held in
// memory while connected. Outside a transaction every item, reservation and
// counter update reaches the disk before the call returns; inside one the
// writes stay in memory until the commit replaces the file atomically, so the
// file on disk is always a whole state, the old or the new one.
// The storage serves one user: while connected it holds an exclusive lock on
// "<file>.lock", and a second opener, in this process or another, is refused.
class TIniStorage : public TStorage {
 public:
  // AFileName: the full name of the data file.
  TIniStorage(TDomain* ADomain, const QString& AFileName);
  ~TIniStorage() override;

  const QString& FileName() const { return FFileName; }
  // The copy made at BeginTransaction: the file name with ".~trn" for its extension.
  const QString& TransactionFileName() const { return FTransactionFileName; }
  // Held while connected.
  QString LockFileName() const { return FFileName + QStringLiteral(".lock"); }
  bool InTransaction() const { return FInTransaction; }
  bool Connected() const { return FConnected; }

  // Raises "LastID" of the group; it never goes down, so an identifier once
  // given out is not given again after its record was deleted.
  void UpdateNumerator(const QString& ATag, int ALastID) override;

 protected:
  void DoWriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey) override;
  Variant DoReadValue(const QString& ATag, TFieldKind AFieldKind) override;
  void DoWriteStream(const QString& ATag, const TStream* AStream) override;
  std::unique_ptr<TStream> DoReadStream(const QString& ATag) override;
  void DoReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) override;
  bool DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) override;
  void DoWriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) override;
  void DoSyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) override;
  int DoCreateIDs(const QString& ATag, int ACount) override;
  int DoCreateCodes(const QString& ATag, int ACount) override;
  int DoGetLastLogID() override;
  void DoActivate(const QString& ATag) override { FCurrentSection = ATag; }
  void DoDeactivate() override { FCurrentSection.clear(); }
  void DoConnect() override;
  void DoDisconnect() override;
  int DoBeginTransaction() override;
  void DoCommitTransaction(int ATransactionID) override;
  void DoRollbackTransaction(int ATransactionID) override;

 private:
  // One section: its keys in file order (a deleted key leaves an empty slot)
  // and an index by case-folded key.
  struct TSection {
    QString Name;
    std::vector<std::optional<std::pair<QString, QString>>> Keys;
    QHash<QString, int> Index;
  };

  void Load();
  QByteArray ToBytes() const;
  void Flush();
  // Flushes unless the change belongs to an open transaction or item.
  void Changed();
  void CheckConnected() const;
  void AcquireLock();
  void ReleaseLock();
  // Temporary files a killed writer of this storage left behind.
  void RemoveStaleTemporaryFiles() const;

  TSection* FindSection(const QString& AName);
  const TSection* FindSection(const QString& AName) const;
  TSection& GetSection(const QString& AName);
  const QString* Find(const QString& ASection, const QString& AKey) const;
  void Put(const QString& ASection, const QString& AKey, const QString& AValue);
  void Remove(const QString& ASection, const QString& AKey);
  void RemoveItem(const QString& ASection, int AID);

  QString ItemKey(const QString& ATag) const;
  // An integer of the file in 32-bit range, or an error naming the key.
  int32_t ReadInteger(const QString& ASection, const QString& AKey, int32_t ADefault) const;
  int Reserve(const QString& ATag, const QString& ACounter, int ACount);

  QString FFileName;
  QString FTransactionFileName;
  int FLockFd = -1;
  bool FConnected = false;
  bool FInTransaction = false;
  bool FInItem = false;
  QString FCurrentSection;
  int FCurrentID = 0;
  std::vector<TSection> FSections;
  QHash<QString, int> FSectionIndex;  // case-folded name -> position
};
