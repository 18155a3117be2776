#include "src/Platform/Domain/uStorage.h"

#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uJSON.h"

QString EntitySaveActionName(TEntitySaveAction AAction) {
  switch (AAction) {
    case esaInsert:
      return QStringLiteral("Insertion");
    case esaUpdate:
      return QStringLiteral("Modification");
    case esaDelete:
      return QStringLiteral("Deletion");
    case esaNoAction:
      break;
  }
  return QStringLiteral("Undefined");
}

TStorage::TStorage(TDomain* ADomain, const QString& AParams) : TBaseExtension(ADomain, AParams) {}

bool TStorage::SyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) {
  FItemDefsList.clear();
  return DoSyncGroupDef(ATag, ASyncFunc);
}

void TStorage::SyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) {
  FItemDefsList.append(ATag);
  DoSyncItemDef(ATag, AKind, ASize);
}

int TStorage::DoCreateIDs(const QString& ATag, int ACount) {
  (void)ATag;
  (void)ACount;
  return -1;
}

int TStorage::DoCreateCodes(const QString& ATag, int ACount) {
  (void)ATag;
  (void)ACount;
  return -1;
}

std::unique_ptr<TJSONObject> TStorage::DoGetChanges(int ALogID) {
  (void)ALogID;
  return nullptr;
}

std::unique_ptr<TJSONObject> TStorage::GetChanges(int ALogID) {
  return DoGetChanges(ALogID);
}

TDateTime TStorage::GetTime() {
  return ::Now();
}
