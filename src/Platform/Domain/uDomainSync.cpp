// The domain's side of the change log shared between workstations: what
// others wrote is brought into memory, and what this domain wrote is skipped.
#include "src/Platform/Domain/uDomainSync.h"

#include <memory>
#include <vector>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uDomain";

namespace {

const TJSONObject* ObjectIn(const TJSONValue* AValue, const char* AWhat) {
  const auto* object = dynamic_cast<const TJSONObject*>(AValue);
  TV_ASSERT(object, QStringLiteral("Wrong change log: %1 is not an object").arg(QLatin1String(AWhat)));
  return object;
}

QString StringIn(const TJSONObject* AObject, const char* AName) {
  const TJSONValue* value = AObject->GetValue(QLatin1String(AName));
  return value ? value->Value() : QString();
}

// What the storage read is checked as the document's elements are: a wrong
// kind or identifier stops the set.
void CheckAction(const TLogAction& AAction) {
  if (AAction.Kind < 1 || AAction.Kind > 3)
    throw EConvertError(QStringLiteral("Wrong change log: action kind %1").arg(AAction.Kind));
  if (AAction.EntityID < 1) throw EConvertError(QStringLiteral("Wrong change log: entity id %1").arg(AAction.EntityID));
}

// An insertion or modification must say what it wrote: a row whose text is
// no JSON object would otherwise make an empty record, or no change at all.
void CheckFields(const TLogAction& AAction) {
  if (AAction.Kind != 3 && AAction.BadFields)
    throw EConvertError(
        QStringLiteral("Wrong change log: the fields of change %1 are not a JSON object").arg(AAction.ChangeID));
}

// What one change set did to memory, so that a failure part-way undoes it.
class TUpdateUndo {
 public:
  void Created(TEntity* AEntity) { FSteps.push_back({AEntity, false, {}, 0}); }
  // The entity's values of the fields about to be replaced, and its log ID.
  // Kept as a plain list: the object to fill back is built only by an undo.
  void Filled(TEntity* AEntity, const TJSONObject* AFields) {
    TStep& step = FSteps.emplace_back(TStep{AEntity, true, {}, AEntity->LogID()});
    for (const TJSONPair& pair : AFields->Pairs())
      if (TBaseField* field = AEntity->FindField(pair.Name()))
        if (std::unique_ptr<TJSONValue> value = field->JSON()) step.Before.emplace_back(pair.Name(), std::move(value));
  }
  void Undo(TDomain* ADomain) {
    for (auto step = FSteps.rbegin(); step != FSteps.rend(); ++step) {
      try {
        TCollection* collection = step->Entity->Collection();
        if (!step->Filled) {
          collection->MarkEntityAsDeleted(nullptr, step->Entity);
          collection->RemoveEntity(step->Entity);
        } else {
          TJSONObject before;
          for (auto& [name, value] : step->Before) before.AddPair(name, std::move(value));
          collection->FillEntityFromJSON(step->Entity, &before, false);
          step->Entity->SetLogID(step->LogID);
        }
      } catch (const std::exception& AError) {
        WorkingLog(ADomain, QStringLiteral("Undoing a change set failed: ") + ExceptionMessage(AError));
      }
    }
    FSteps.clear();
  }

 private:
  struct TStep {
    TEntity* Entity;
    bool Filled;  // otherwise the entity was created
    std::vector<std::pair<QString, std::unique_ptr<TJSONValue>>> Before;
    int32_t LogID;
  };
  std::vector<TStep> FSteps;
};

// The conflict question of one change set: its author's name is filled in,
// the field, record and both values are left for the holder.
QString ConflictContext(TDomain* ADomain, const TLogChangeSet& ASet) {
  QString who = ADomain->Translate(QStringLiteral("fmtUserChangedField"),
                                   QStringLiteral("пользователь %s изменил значение поля %%s записи %%s"));
  const qsizetype at = who.indexOf(QLatin1String("%s"));
  if (at >= 0) who.replace(at, 2, ASet.UserName.toUpper());
  who.replace(QLatin1String("%%"), QLatin1String("%"));
  return ASet.LogTime + QLatin1Char(' ') + who + QStringLiteral("\r\n") +
         ADomain->Translate(QStringLiteral("txtChangedValue"), QStringLiteral("Измененное значение")) +
         QStringLiteral(": \t%s\r\n") +
         ADomain->Translate(QStringLiteral("txtActualValue"), QStringLiteral("Актуальное значение")) +
         QStringLiteral(": \t%s\r\n\r\n") +
         ADomain->Translate(QStringLiteral("txtPromptIgnoreChanges"),
                            QStringLiteral("Игнорировать пришедшие изменения, оставив текущую версию?"));
}

// The stored fields that never travel in the change log.
bool IsStoredSecret(const TBaseField* AField) {
  return AField->IsSecret() && !AField->FieldDef()->HasFlag(cfNotSave);
}

}  // namespace

TLogChangeSet ChangeSetFromJSON(const TJSONValue* AUpdate, int& ALogID) {
  ALogID = -1;
  const TJSONObject* update = ObjectIn(AUpdate, "an update");
  TLogChangeSet set;
  set.LogID = ALogID = static_cast<int>(JSONIntegerIn(update->GetValue(QStringLiteral("log_id")), 1));
  set.LogTime = StringIn(update, "log_time");
  set.UserName = StringIn(update, "user_name");
  const auto* actions = dynamic_cast<const TJSONArray*>(update->GetValue(QStringLiteral("actions")));
  for (int a = 0; actions && a < actions->Size(); ++a) {
    const TJSONObject* item = ObjectIn(actions->Get(a), "an action");
    TLogAction& action = set.Actions.emplace_back();
    action.Kind = static_cast<int>(JSONIntegerIn(item->GetValue(QStringLiteral("action_kind_id")), 1, 3));
    action.EntityID = static_cast<int>(JSONIntegerIn(item->GetValue(QStringLiteral("entity_id")), 1));
    action.ChangeID = static_cast<int>(JSONIntegerIn(item->GetValue(QStringLiteral("change_id"))));
    action.Collection = StringIn(item, "collection");
    if (const TJSONValue* fields = item->GetValue(QStringLiteral("fields"))) {
      if (const auto* object = dynamic_cast<const TJSONObject*>(fields)) {
        action.Fields.reset(static_cast<TJSONObject*>(object->Clone().release()));
      } else {
        const auto* text = dynamic_cast<const TJSONString*>(fields);
        action.BadFields = text && !dynamic_cast<const TJSONNumber*>(text) ? text->Value() : fields->ToString();
      }
    }
  }
  return set;
}

QString TDomainSync::RecordKey(const QString& ACollectionName, int32_t AID) {
  return ACollectionName.toCaseFolded() + QLatin1Char(':') + QString::number(AID);
}

void TDomainSync::StartAt(int ALogID) {
  FActualLogID = ALogID;
  FOwnLogIDs.clear();
  FOwnWrites.clear();
}

void TDomainSync::ForgetOwnLogIDsUpTo(int ALogID) {
  FOwnLogIDs.erase(FOwnLogIDs.begin(), FOwnLogIDs.upper_bound(ALogID));
  FOwnWrites.erase(FOwnWrites.begin(), FOwnWrites.upper_bound(ALogID));
}

void TDomainSync::RegisterOwnLogID(int ALogID, const QHash<QString, QStringList>& AWrittenFields) {
  if (ALogID <= FActualLogID) return;
  FOwnLogIDs.insert(ALogID);
  if (!AWrittenFields.isEmpty()) FOwnWrites[ALogID] = AWrittenFields;
  // Identifiers are unique: with none left out, nobody else can lie between.
  while (!FOwnLogIDs.empty() && *FOwnLogIDs.begin() == FActualLogID + 1) {
    FActualLogID = *FOwnLogIDs.begin();
    FOwnLogIDs.erase(FOwnLogIDs.begin());
    FOwnWrites.erase(FActualLogID);
  }
}

void TDomainSync::DropFieldsWrittenSince(int ALogID, TEntity* AEntity, TJSONObject* AFields) const {
  if (FOwnWrites.empty()) return;
  const QString key = RecordKey(AEntity->CollectionName(), AEntity->ID());
  for (auto it = FOwnWrites.upper_bound(ALogID); it != FOwnWrites.end(); ++it) {
    const auto written = it->second.constFind(key);
    if (written == it->second.constEnd()) continue;
    for (const QString& name : *written) AFields->RemovePair(name);
  }
}

void TDomainSync::ReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder) {
  if (!FDomain->Storage()) return;
  // Called by the script between writes: the import is a write of its own.
  if (!FDomain->Lock()->Locked()) {
    FDomain->DomainSession()->AtomicWrite([&] { DoReloadChanges(AInteractor, AHolder); });
    return;
  }
  DoReloadChanges(AInteractor, AHolder);
}

void TDomainSync::DoReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder) {
  QString failure;
  int failedLogID = -1;
  bool failed = false;
  const bool any = FDomain->Storage()->ReadChanges(FActualLogID, [&](TLogChangeSet& ASet) {
    if (ApplySet(AInteractor, ASet, AHolder, failure)) return true;
    failed = true;
    failedLogID = ASet.LogID;
    return false;
  });
  if (!any) {
    // Nothing after the log ID, so none of our own sets is pending either
    // (a storage without a shared log never has any).
    if (!FOwnLogIDs.empty()) UpdateLogID(*FOwnLogIDs.rbegin());
    FOwnLogIDs.clear();
    FOwnWrites.clear();
    return;
  }
  // Once the log is read: telling the administrators writes to the storage.
  if (failed) ReportFailure(failedLogID, failure);
}

void TDomainSync::ApplyChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges, TChangeHolder* AHolder) {
  const auto* updates =
      dynamic_cast<const TJSONArray*>(AChanges ? AChanges->GetValue(QStringLiteral("updates")) : nullptr);
  if (!updates) return;
  for (int i = 0; i < updates->Size(); ++i) {
    int logID = -1;
    QString failure;
    try {
      TLogChangeSet set = ChangeSetFromJSON(updates->Get(i), logID);
      if (ApplySet(AInteractor, set, AHolder, failure)) continue;
    } catch (const std::exception& AError) {
      failure = ExceptionMessage(AError);
      WorkingLog(FDomain, QStringLiteral("Something gone wrong: %1, log id = %2").arg(failure).arg(logID));
      if (FDomain->Logger()) FDomain->Logger()->Flush();
    }
    ReportFailure(logID, failure);
    return;
  }
}

bool TDomainSync::ApplySet(TDomainInteractor* AInteractor, TLogChangeSet& ASet, TChangeHolder* AHolder,
                           QString& AFailure) {
  if (ASet.LogID <= FActualLogID) return true;  // here already
  try {
    if (FOwnLogIDs.count(ASet.LogID) == 0) ApplyUpdate(AInteractor, ASet, AHolder);
    FActualLogID = ASet.LogID;
    ForgetOwnLogIDsUpTo(ASet.LogID);
    return true;
  } catch (const std::exception& AError) {
    AFailure = ExceptionMessage(AError);
    WorkingLog(FDomain, QStringLiteral("Something gone wrong: %1, log id = %2").arg(AFailure).arg(ASet.LogID));
    if (FDomain->Logger()) FDomain->Logger()->Flush();
    return false;
  }
}

void TDomainSync::AddStoredSecrets(TCollection* ACollection, TEntity* AEntity, TChangeHolder* AHolder,
                                   TJSONObject* AFields) const {
  TStorage* storage = FDomain->Storage();
  if (!storage) return;
  std::vector<TBaseField*> secrets;
  for (int i = 0; i < AEntity->FieldCount(); ++i)
    if (IsStoredSecret(AEntity->GetField(i))) secrets.push_back(AEntity->GetField(i));
  if (secrets.empty()) return;
  // A value changed here and not yet saved stays: the save writes it.
  if (TChangedEntity* record = AHolder ? AHolder->FindRecord(AEntity) : nullptr)
    std::erase_if(secrets, [record](TBaseField* AField) { return record->IndexOfField(AField->FieldName()) >= 0; });
  if (secrets.empty()) return;
  const int32_t id = AEntity->ID();
  const QString& tag = ACollection->ContentDefinition()->StorageName();
  storage->Activate(tag);
  try {
    storage->ReadGroup(tag, [&](TStorage* AStorage) {
      if (VarAsInteger(AStorage->ReadValue(QStringLiteral("id"), fkInteger)) != id) return;
      for (TBaseField* field : secrets)
        if (std::unique_ptr<TJSONValue> value = field->StoredJSON(AStorage)) {
          AFields->RemovePair(field->FieldName());
          AFields->AddPair(field->FieldName(), std::move(value));
        }
    });
  } catch (...) {
    storage->Deactivate();
    throw;
  }
  storage->Deactivate();
}

void TDomainSync::ApplyUpdate(TDomainInteractor* AInteractor, TLogChangeSet& ASet, TChangeHolder* AHolder) {
  const QString context = AInteractor ? ConflictContext(FDomain, ASet) : QString();
  TUpdateUndo undo;
  std::vector<TEntity*> created;
  std::vector<std::pair<TCollection*, int32_t>> deletions;
  try {
    for (TLogAction& action : ASet.Actions) {
      CheckAction(action);
      // A collection of a newer configuration: nothing of it lives here.
      TCollection* collection = FDomain->CollectionByName(action.Collection);
      if (!collection) continue;
      CheckFields(action);
      const int32_t id = action.EntityID;
      TEntity* entity = collection->EntityByID(id);
      if (action.Kind == 3) {
        std::erase_if(created, [&](TEntity* ACreated) { return ACreated == entity; });
        deletions.emplace_back(collection, id);
        continue;
      }
      // Any earlier deletion of the same record in this set is overtaken.
      std::erase(deletions, std::make_pair(collection, id));
      if (action.Kind == 1 && !entity) {
        static const TJSONObject noFields;
        entity = collection->CreateEntityFromJSON(id, action.Fields ? action.Fields.get() : &noFields);
        undo.Created(entity);
        entity->SetLogID(action.ChangeID);
        created.push_back(entity);
        TJSONObject secrets;
        AddStoredSecrets(collection, entity, nullptr, &secrets);
        if (secrets.Size() > 0) collection->FillEntityFromJSON(entity, &secrets, true);
        continue;
      }
      // A modification, or an insertion tried before that got this far.
      if (!entity) continue;
      const bool logged = action.Fields != nullptr;
      if (!logged) action.Fields = std::make_unique<TJSONObject>();
      TJSONObject* fields = action.Fields.get();
      // Committed after this set, a newer own value of a field is what the
      // database holds: the older one must not come back.
      DropFieldsWrittenSince(ASet.LogID, entity, fields);
      if (action.Kind == 2 && AHolder) AHolder->ProcessUpdatingEntity(AInteractor, entity, context, fields);
      AddStoredSecrets(collection, entity, AHolder, fields);
      if (logged || fields->Size() > 0) {
        undo.Filled(entity, fields);
        collection->FillEntityFromJSON(entity, fields, false);
      }
      entity->SetLogID(action.ChangeID);
    }
    for (TEntity* entity : created) entity->SubscribeFields();
    for (TEntity* entity : created) entity->ProcessFields();
  } catch (...) {
    undo.Undo(FDomain);
    throw;
  }
  // Deletions last: a freed record cannot be brought back by an undo.
  for (const auto& [collection, id] : deletions) {
    TEntity* entity = collection->EntityByID(id);
    if (!entity) continue;
    if (AHolder) AHolder->ProcessDeletingEntity(entity);
    collection->MarkEntityAsDeleted(nullptr, entity);
    collection->RemoveEntity(entity);
  }
  for (TEntity* entity : created) entity->Collection()->NotifyListeners(dckEntityAdded, entity);
}

void TDomainSync::ImportChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges) {
  (void)AInteractor;
  const auto* updates =
      dynamic_cast<const TJSONArray*>(AChanges ? AChanges->GetValue(QStringLiteral("updates")) : nullptr);
  if (!updates) return;
  // The log IDs of the document number another database's log: the log ID
  // here stays as it is, or the sets this database logs up to those numbers
  // would never be imported.
  for (int i = 0; i < updates->Size(); ++i) {
    int logID = -1;
    QString failure;
    try {
      TLogChangeSet set = ChangeSetFromJSON(updates->Get(i), logID);
      std::vector<TEntity*> created;
      // A modification that fails reverts the set and frees what it created:
      // only a set that was stored announces its new records.
      const bool stored = FDomain->DomainSession()->AtomicModification(
          [&](TChangeHolder* AHolder) {
            try {
              ImportUpdate(set, AHolder, created);
            } catch (const std::exception& AError) {
              failure = ExceptionMessage(AError);
              throw;
            }
            return true;
          },
          nullptr, true);
      if (!stored) throw Exception(failure.isEmpty() ? QStringLiteral("the change set was not stored") : failure);
      for (TEntity* entity : created)
        if (entity->Collection()) entity->Collection()->NotifyListeners(dckEntityAdded, entity);
    } catch (const std::exception& AError) {
      WorkingLog(FDomain, QStringLiteral("Import of a change set failed: %1, log id = %2")
                              .arg(ExceptionMessage(AError), QString::number(logID)));
    }
  }
}

void TDomainSync::ImportUpdate(TLogChangeSet& ASet, TChangeHolder* AHolder, std::vector<TEntity*>& ACreated) {
  for (const TLogAction& action : ASet.Actions) {
    TCollection* collection = FDomain->CollectionByName(action.Collection);
    if (!collection) continue;
    CheckAction(action);
    CheckFields(action);
    const int32_t id = action.EntityID;
    const TJSONObject* fields = action.Fields.get();
    static const TJSONObject noFields;
    TEntity* entity = collection->EntityByID(id);
    if (action.Kind == 1 && !entity) {
      entity = collection->CreateEntityFromJSON(id, fields ? fields : &noFields);
      entity->SetIsNew(true);
      entity->SetLogID(action.ChangeID);
      AHolder->RegisterEntityCreating(entity);
      ACreated.push_back(entity);
    } else if (action.Kind != 3 && entity) {
      // Through the holder, so that the changed fields are stored too.
      if (fields) {
        for (const TJSONPair& pair : fields->Pairs())
          if (entity->FindField(pair.Name())) AHolder->KeepOldData(entity, pair.Name());
        collection->FillEntityFromJSON(entity, fields, false);
      }
      entity->SetLogID(action.ChangeID);
    } else if (action.Kind == 3 && entity) {
      // Stored as a deletion; one created by this very set is simply gone.
      std::erase(ACreated, entity);
      collection->MarkEntityAsDeleted(AHolder, entity);
      if (entity->IsNew()) collection->RemoveEntity(entity);
    }
  }
  for (TEntity* entity : ACreated) entity->SubscribeFields();
  for (TEntity* entity : ACreated) entity->ProcessFields();
}

void TDomainSync::ReportFailure(int ALogID, const QString& AMessage) {
  // Once per change set: the notification is found again by its link.
  try {
    if (!FDomain->CollectionByName(QStringLiteral("SysNotifications"))) return;
    TEntity* notification = FDomain->CreateNotification(
        QStringLiteral("Не удалось применить изменения другого рабочего места (log id = %1): %2")
            .arg(ALogID)
            .arg(AMessage),
        QStringLiteral("SyncFailure:%1").arg(ALogID));
    if (!notification) return;
    TCollection* users = FDomain->CollectionByName(QStringLiteral("SysUsers"));
    if (!users) return;
    for (TCollection* collection : FDomain->CollectionsByDefinition(users->ContentDefinition()))
      for (int i = 0; i < collection->Count(); ++i) {
        TEntity* user = collection->GetEntity(i);
        if (!user->Deleted() && TUserSession::IsUserGrantedForRole(user, 1)) FDomain->NotifyUser(user, notification);
      }
  } catch (const std::exception& AError) {
    WorkingLog(FDomain, QStringLiteral("Notifying the administrators failed: ") + ExceptionMessage(AError));
  }
}
