// The domain's side of the change log shared between workstations: what
// others wrote is brought into memory, and what this domain wrote is skipped.
#include <QStringList>
#include <memory>
#include <vector>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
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

// What one change set did to memory, so that a failure part-way undoes it.
class TUpdateUndo {
 public:
  void Created(TEntity* AEntity) { FSteps.push_back({AEntity, nullptr, 0}); }
  // The entity's values of the fields about to be replaced, and its log ID.
  void Filled(TEntity* AEntity, const TJSONObject* AFields) {
    auto before = std::make_unique<TJSONObject>();
    for (const TJSONPair& pair : AFields->Pairs())
      if (TBaseField* field = AEntity->FindField(pair.Name()))
        if (std::unique_ptr<TJSONValue> value = field->JSON()) before->AddPair(pair.Name(), std::move(value));
    FSteps.push_back({AEntity, std::move(before), AEntity->LogID()});
  }
  void Undo(TDomain* ADomain) {
    for (auto step = FSteps.rbegin(); step != FSteps.rend(); ++step) {
      try {
        TCollection* collection = step->Entity->Collection();
        if (!step->Before) {
          collection->MarkEntityAsDeleted(nullptr, step->Entity);
          collection->RemoveEntity(step->Entity);
        } else {
          collection->FillEntityFromJSON(step->Entity, step->Before.get(), false);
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
    std::unique_ptr<TJSONObject> Before;  // none: the entity was created
    int32_t LogID;
  };
  std::vector<TStep> FSteps;
};

// The conflict question of one change set: its author's name is filled in,
// the field, record and both values are left for the holder.
QString ConflictContext(TDomain* ADomain, const TJSONObject* AUpdate) {
  QString who = ADomain->Translate(QStringLiteral("fmtUserChangedField"),
                                   QStringLiteral("пользователь %s изменил значение поля %%s записи %%s"));
  const qsizetype at = who.indexOf(QLatin1String("%s"));
  if (at >= 0) who.replace(at, 2, StringIn(AUpdate, "user_name").toUpper());
  who.replace(QLatin1String("%%"), QLatin1String("%"));
  return StringIn(AUpdate, "log_time") + QLatin1Char(' ') + who + QStringLiteral("\r\n") +
         ADomain->Translate(QStringLiteral("txtChangedValue"), QStringLiteral("Измененное значение")) +
         QStringLiteral(": \t%s\r\n") +
         ADomain->Translate(QStringLiteral("txtActualValue"), QStringLiteral("Актуальное значение")) +
         QStringLiteral(": \t%s\r\n\r\n") +
         ADomain->Translate(QStringLiteral("txtPromptIgnoreChanges"),
                            QStringLiteral("Игнорировать пришедшие изменения, оставив текущую версию?"));
}

}  // namespace

QString TDomain::RecordKey(const QString& ACollectionName, int32_t AID) {
  return ACollectionName.toCaseFolded() + QLatin1Char(':') + QString::number(AID);
}

void TDomain::ForgetOwnLogIDsUpTo(int ALogID) {
  FOwnLogIDs.erase(FOwnLogIDs.begin(), FOwnLogIDs.upper_bound(ALogID));
  FOwnWrites.erase(FOwnWrites.begin(), FOwnWrites.upper_bound(ALogID));
}

void TDomain::RegisterOwnLogID(int ALogID, const QHash<QString, QStringList>& AWrittenFields) {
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

void TDomain::DropFieldsWrittenSince(int ALogID, TEntity* AEntity, TJSONObject* AFields) const {
  if (FOwnWrites.empty()) return;
  const QString key = RecordKey(AEntity->CollectionName(), AEntity->ID());
  for (auto it = FOwnWrites.upper_bound(ALogID); it != FOwnWrites.end(); ++it) {
    const auto written = it->second.constFind(key);
    if (written == it->second.constEnd()) continue;
    for (const QString& name : *written) AFields->RemovePair(name);
  }
}

void TDomain::ReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder) {
  if (!FStorage) return;
  // Called by the script between writes: the import is a write of its own.
  if (!FLock->Locked()) {
    FDomainSession->AtomicWrite([&] { DoReloadChanges(AInteractor, AHolder); });
    return;
  }
  DoReloadChanges(AInteractor, AHolder);
}

void TDomain::DoReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder) {
  std::unique_ptr<TJSONObject> changes = FStorage->GetChanges(FActualLogID);
  if (!changes) {
    // Nothing after the log ID, so none of our own sets is pending either
    // (a storage without a shared log never has any).
    if (!FOwnLogIDs.empty()) UpdateLogID(*FOwnLogIDs.rbegin());
    FOwnLogIDs.clear();
    FOwnWrites.clear();
    return;
  }
  ApplyChanges(AInteractor, changes.get(), AHolder);
}

void TDomain::ApplyChanges(TDomainInteractor* AInteractor, TJSONObject* AChanges, TChangeHolder* AHolder) {
  const auto* updates =
      dynamic_cast<const TJSONArray*>(AChanges ? AChanges->GetValue(QStringLiteral("updates")) : nullptr);
  if (!updates) return;
  for (int i = 0; i < updates->Size(); ++i) {
    int logID = -1;
    try {
      auto* update = const_cast<TJSONObject*>(ObjectIn(updates->Get(i), "an update"));
      logID = static_cast<int>(JSONIntegerIn(update->GetValue(QStringLiteral("log_id")), 1));
      if (logID <= FActualLogID) continue;  // here already
      if (FOwnLogIDs.count(logID) == 0) ApplyUpdate(AInteractor, update, logID, AHolder);
      FActualLogID = logID;
      ForgetOwnLogIDsUpTo(logID);
    } catch (const std::exception& AError) {
      const QString message = ExceptionMessage(AError);
      WorkingLog(this, QStringLiteral("Something gone wrong: %1, log id = %2").arg(message).arg(logID));
      if (FLogger) FLogger->Flush();
      ReportSyncFailure(logID, message);
      return;
    }
  }
}

void TDomain::ApplyUpdate(TDomainInteractor* AInteractor, TJSONObject* AUpdate, int ALogID, TChangeHolder* AHolder) {
  const auto* actions = dynamic_cast<const TJSONArray*>(AUpdate->GetValue(QStringLiteral("actions")));
  if (!actions) return;
  const QString context = AInteractor ? ConflictContext(this, AUpdate) : QString();
  TUpdateUndo undo;
  std::vector<TEntity*> created;
  std::vector<std::pair<TCollection*, int32_t>> deletions;
  try {
    for (int a = 0; a < actions->Size(); ++a) {
      auto* action = const_cast<TJSONObject*>(ObjectIn(actions->Get(a), "an action"));
      const int kind = static_cast<int>(JSONIntegerIn(action->GetValue(QStringLiteral("action_kind_id")), 1, 3));
      const int32_t id = static_cast<int32_t>(JSONIntegerIn(action->GetValue(QStringLiteral("entity_id")), 1));
      const int32_t changeID = static_cast<int32_t>(JSONIntegerIn(action->GetValue(QStringLiteral("change_id"))));
      // A collection of a newer configuration: nothing of it lives here.
      TCollection* collection = CollectionByName(StringIn(action, "collection"));
      if (!collection) continue;
      auto* fields = dynamic_cast<TJSONObject*>(action->GetValue(QStringLiteral("fields")));
      TEntity* entity = collection->EntityByID(id);
      if (kind == 3) {
        std::erase_if(created, [&](TEntity* ACreated) { return ACreated == entity; });
        deletions.emplace_back(collection, id);
        continue;
      }
      // Any earlier deletion of the same record in this set is overtaken.
      std::erase(deletions, std::make_pair(collection, id));
      if (kind == 1 && !entity) {
        static const TJSONObject noFields;
        entity = collection->CreateEntityFromJSON(id, fields ? fields : &noFields);
        undo.Created(entity);
        entity->SetLogID(changeID);
        created.push_back(entity);
        continue;
      }
      // A modification, or an insertion tried before that got this far.
      if (!entity) continue;
      if (fields) {
        // Committed after this set, a newer own value of a field is what the
        // database holds: the older one must not come back.
        DropFieldsWrittenSince(ALogID, entity, fields);
        if (kind == 2 && AHolder) AHolder->ProcessUpdatingEntity(AInteractor, entity, context, fields);
        undo.Filled(entity, fields);
        collection->FillEntityFromJSON(entity, fields, false);
      }
      entity->SetLogID(changeID);
    }
    for (TEntity* entity : created) entity->SubscribeFields();
    for (TEntity* entity : created) entity->ProcessFields();
  } catch (...) {
    undo.Undo(this);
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

void TDomain::ImportChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges) {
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
      const TJSONObject* update = ObjectIn(updates->Get(i), "an update");
      logID = static_cast<int>(JSONIntegerIn(update->GetValue(QStringLiteral("log_id")), 1));
      const auto* actions = dynamic_cast<const TJSONArray*>(update->GetValue(QStringLiteral("actions")));
      std::vector<TEntity*> created;
      // A modification that fails reverts the set and frees what it created:
      // only a set that was stored announces its new records.
      const bool stored = FDomainSession->AtomicModification(
          [&](TChangeHolder* AHolder) {
            try {
              ImportUpdate(actions, AHolder, created);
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
      WorkingLog(this, QStringLiteral("Import of a change set failed: %1, log id = %2")
                           .arg(ExceptionMessage(AError), QString::number(logID)));
    }
  }
}

void TDomain::ImportUpdate(const TJSONArray* AActions, TChangeHolder* AHolder, std::vector<TEntity*>& ACreated) {
  for (int a = 0; AActions && a < AActions->Size(); ++a) {
    const TJSONObject* action = ObjectIn(AActions->Get(a), "an action");
    TCollection* collection = CollectionByName(StringIn(action, "collection"));
    if (!collection) continue;
    const int kind = static_cast<int>(JSONIntegerIn(action->GetValue(QStringLiteral("action_kind_id")), 1, 3));
    const int32_t id = static_cast<int32_t>(JSONIntegerIn(action->GetValue(QStringLiteral("entity_id")), 1));
    const int32_t changeID = static_cast<int32_t>(JSONIntegerIn(action->GetValue(QStringLiteral("change_id"))));
    const auto* fields = dynamic_cast<const TJSONObject*>(action->GetValue(QStringLiteral("fields")));
    static const TJSONObject noFields;
    TEntity* entity = collection->EntityByID(id);
    if (kind == 1 && !entity) {
      entity = collection->CreateEntityFromJSON(id, fields ? fields : &noFields);
      entity->SetIsNew(true);
      entity->SetLogID(changeID);
      AHolder->RegisterEntityCreating(entity);
      ACreated.push_back(entity);
    } else if (kind != 3 && entity) {
      // Through the holder, so that the changed fields are stored too.
      if (fields) {
        for (const TJSONPair& pair : fields->Pairs())
          if (entity->FindField(pair.Name())) AHolder->KeepOldData(entity, pair.Name());
        collection->FillEntityFromJSON(entity, fields, false);
      }
      entity->SetLogID(changeID);
    } else if (kind == 3 && entity) {
      // Stored as a deletion; one created by this very set is simply gone.
      std::erase(ACreated, entity);
      collection->MarkEntityAsDeleted(AHolder, entity);
      if (entity->IsNew()) collection->RemoveEntity(entity);
    }
  }
  for (TEntity* entity : ACreated) entity->SubscribeFields();
  for (TEntity* entity : ACreated) entity->ProcessFields();
}

void TDomain::ReportSyncFailure(int ALogID, const QString& AMessage) {
  // Once per change set: the notification is found again by its link.
  try {
    if (!CollectionByName(QStringLiteral("SysNotifications"))) return;
    TEntity* notification =
        CreateNotification(QStringLiteral("Не удалось применить изменения другого рабочего места (log id = %1): %2")
                               .arg(ALogID)
                               .arg(AMessage),
                           QStringLiteral("SyncFailure:%1").arg(ALogID));
    if (!notification) return;
    TCollection* users = CollectionByName(QStringLiteral("SysUsers"));
    if (!users) return;
    for (TCollection* collection : CollectionsByDefinition(users->ContentDefinition()))
      for (int i = 0; i < collection->Count(); ++i) {
        TEntity* user = collection->GetEntity(i);
        if (!user->Deleted() && TUserSession::IsUserGrantedForRole(user, 1)) NotifyUser(user, notification);
      }
  } catch (const std::exception& AError) {
    WorkingLog(this, QStringLiteral("Notifying the administrators failed: ") + ExceptionMessage(AError));
  }
}

TEntity* TDomain::CreateNotification(const QString& AMessage, const QString& AActionLink) {
  TCollection* notifications = CollectionByName(QStringLiteral("SysNotifications"));
  if (!notifications) return nullptr;
  for (int i = 0; i < notifications->Count(); ++i) {
    TEntity* existing = notifications->GetEntity(i);
    if (!existing->Deleted() && VarToStr(existing->GetFieldValue(QStringLiteral("ActionLink"))) == AActionLink)
      return existing;
  }
  TEntity* result = nullptr;
  auto create = [&](TChangeHolder* AHolder) {
    result = notifications->CreateNewEntity(AHolder);
    AHolder->SetFieldEntity(result, QStringLiteral("Sender"), NullEntity());
    TCollection* severities = CollectionByName(QStringLiteral("SysNotificationSeverities"));
    TEntity* severity = severities ? severities->EntityByID(1) : nullptr;
    AHolder->SetFieldEntity(result, QStringLiteral("Severity"), severity ? severity : NullEntity());
    // A message made of another's error may be of any length: it is cut, never refused.
    AHolder->SetFieldValue(result, QStringLiteral("Message"),
                           FitStoredText(notifications->ContentDefinition(), QStringLiteral("Message"), AMessage));
    AHolder->SetFieldValue(result, QStringLiteral("DueDate"), TDateTime(Now() + 1.0));
    AHolder->SetFieldValue(result, QStringLiteral("ActionLink"), AActionLink);
    return true;
  };
  return DomainModification(create) ? result : nullptr;
}

void TDomain::NotifyUser(TEntity* AUser, TEntity* ANotification) {
  TCollection* links = CollectionByName(QStringLiteral("SysUsersNotifications"));
  if (!AUser || !ANotification || !links) return;
  if (auto* list = dynamic_cast<TListField*>(AUser->FindField(QStringLiteral("Notifications"))))
    for (TEntity* item : list->Items()) {
      TEntity* given = item ? item->GetFieldEntity(QStringLiteral("Notification")) : nullptr;
      if (given && given->ID() == ANotification->ID()) return;
    }
  auto link = [&](TChangeHolder* AHolder) {
    TEntity* entry = links->CreateNewEntity(AHolder);
    AHolder->SetFieldEntity(entry, QStringLiteral("User"), AUser);
    AHolder->SetFieldEntity(entry, QStringLiteral("Notification"), ANotification);
    return true;
  };
  DomainModification(link);
}

bool TDomain::DomainModification(const std::function<bool(TChangeHolder*)>& AModification) {
  if (!FLock->Locked()) return FDomainSession->AtomicModification(AModification, nullptr, true);
  // Inside a write already (an import during a save): a holder of the
  // domain's own session within it, since atomic writes do not nest.
  TChangeHolder* holder = FDomainSession->RetainChangeHolder(nullptr);
  bool answer = false;
  try {
    answer = AModification(holder);
  } catch (...) {
    FDomainSession->ReleaseChangeHolder(holder, false, true);
    throw;
  }
  FDomainSession->ReleaseChangeHolder(holder, answer, true);
  return answer;
}
