/*
 * Implements the shared parts of TStorage: the names of save actions, the list of columns declared
 * during structure synchronisation, the default Do… operations for kinds that override nothing,
 * and the assembly of the change log into one JSON document. SyncGroupDef empties the column list
 * before the back end runs the group's declaration, and each SyncItemDef inside it appends one
 * column. GetChanges first takes the last log identifier from the back end. It then has
 * DoReadChanges pass every change set to a callback that turns the set into JSON.
 */
#include "src/Platform/Domain/uStorage.h"

#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uJSON.h"

// esaNoAction and any value outside the enum reach the final return and read "Undefined".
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

// The list must be emptied before DoSyncGroupDef runs ASyncFunc, because that function's
// SyncItemDef calls append to it; afterwards ItemDefsList holds only the columns of this group.
bool TStorage::SyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) {
  FItemDefsList.clear();
  return DoSyncGroupDef(ATag, ASyncFunc);
}

void TStorage::SyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) {
  FItemDefsList.append(ATag);
  DoSyncItemDef(ATag, AKind, ASize);
}

// Kinds that do not override this return -1 for any tag and count.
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

// Without an override this reports nothing new, so GetChanges returns nullptr.
bool TStorage::DoReadChanges(int ALogID, const TChangeSetFunc& AFunc) {
  (void)ALogID;
  (void)AFunc;
  return false;
}

std::unique_ptr<TJSONObject> TStorage::GetChanges(int ALogID) {
  // Taken before any set is read; the document reports it as last_log_id together with whatever
  // sets follow ALogID.
  const int lastLogID = DoGetLastLogID();
  auto updates = std::make_unique<TJSONArray>();
  // Each action's Fields object is moved into the document, so the set the back end passes in
  // loses it. Returning true keeps the reading going over every set.
  const bool any = DoReadChanges(ALogID, [&updates](TLogChangeSet& ASet) {
    auto update = std::make_unique<TJSONObject>();
    update->StoreInteger(QStringLiteral("log_id"), ASet.LogID);
    update->AddPair(QStringLiteral("user_name"), std::make_unique<TJSONString>(ASet.UserName));
    update->AddPair(QStringLiteral("log_time"), std::make_unique<TJSONString>(ASet.LogTime));
    auto actions = std::make_unique<TJSONArray>();
    for (TLogAction& action : ASet.Actions) {
      auto item = std::make_unique<TJSONObject>();
      item->StoreInteger(QStringLiteral("change_id"), action.ChangeID);
      item->StoreInteger(QStringLiteral("action_kind_id"), action.Kind);
      item->AddPair(QStringLiteral("collection"), std::make_unique<TJSONString>(action.Collection));
      item->StoreInteger(QStringLiteral("entity_id"), action.EntityID);
      // A text that is no object stays a text, so that whoever applies the
      // document fails on it as on the row itself.
      if (action.Fields)
        item->AddPair(QStringLiteral("fields"), std::move(action.Fields));
      else if (action.BadFields)
        item->AddPair(QStringLiteral("fields"), std::make_unique<TJSONString>(*action.BadFields));
      actions->Add(std::move(item));
    }
    update->AddPair(QStringLiteral("actions"), std::move(actions));
    updates->Add(std::move(update));
    return true;
  });
  // With no new sets the caller gets nullptr, not an empty "updates" array.
  if (!any) return nullptr;
  auto result = std::make_unique<TJSONObject>();
  result->StoreInteger(QStringLiteral("last_log_id"), lastLogID);
  result->AddPair(QStringLiteral("updates"), std::move(updates));
  return result;
}

// AValue gets whatever VarAsInteger makes of the value; the result alone tells a Null column from
// a stored one.
bool TStorage::DoReadIntegerValue(const QString& ATag, TFieldKind AFieldKind, int32_t& AValue) {
  const Variant value = DoReadValue(ATag, AFieldKind);
  AValue = VarAsInteger(value);
  return !value.IsNull();
}

// The local clock; storage kinds may override this to give the domain another "now".
TDateTime TStorage::GetTime() {
  return ::Now();
}
