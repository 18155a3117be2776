/*
 * Keeps the pending changes of a holder as one TChangedEntity record per entity, found through the
 * entity's link, and then either stores them, undoes them or hands them to a parent holder. The
 * order of calls is: KeepOldData before a field is changed, which saves the field's JSON once,
 * then RegisterFieldChanges after the change, which drops the slot again when the value has come
 * back. ApplyChanges writes every record in one storage transaction and, unless logging is
 * skipped, adds a SysLog record and one SysLogActions record per stored entity. RevertChanges
 * writes the kept JSON back, and TransferChanges merges the records into the parent holder.
 * Reactions scheduled while changes are pending are queued and run later by ProcessCalculations.
 */
#include "src/Platform/Domain/uChangeManager.h"

#include <algorithm>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uChangeManager";

namespace {

// Records of these two definitions get no log action of their own, and they are saved with the
// logger turned off.
const QString cSysLog = QStringLiteral("SysLog");
const QString cSysLogActions = QStringLiteral("SysLogActions");

// A null pointer and a null entity both count as absent, and every entity access below is guarded
// by this check.
bool Exists(const TEntity* AEntity) {
  return AEntity && !AEntity->IsNull();
}

// Two kept values are the same change when their JSON texts are: a missing
// value equals only a missing value.
bool SameJSON(const TJSONValue* AOld, const TJSONValue* ANew) {
  // Both missing gives true, and one missing gives false.
  if (!AOld || !ANew) return !AOld && !ANew;
  return AOld->ToString() == ANew->ToString();
}

// "%s" placeholders of a caller's text, filled in order.
QString FormatText(const QString& AFormat, const QStringList& AArgs) {
  QString result;
  qsizetype next = 0;
  for (qsizetype i = 0; i < AFormat.size(); ++i) {
    // Example: "%s=%s" with {"A"} gives "A=%s". Once the arguments run out the rest is copied as
    // it stands, and a '%' not followed by 's' is kept.
    if (AFormat[i] == QLatin1Char('%') && i + 1 < AFormat.size() && AFormat[i + 1] == QLatin1Char('s') &&
        next < AArgs.size()) {
      result += AArgs[next++];
      // Also skips the 's' of the placeholder.
      ++i;
    } else {
      result += AFormat[i];
    }
  }
  return result;
}

}  // namespace

// --- TChangedEntity ---

TChangedEntity::TChangedEntity(TChangeHolder* AHolder, bool ADeleted, bool AIsNew, TEntity* AEntity)
    : FDomain(AHolder ? AHolder->Domain() : nullptr),
      FDefinition(nullptr),
      FIsNew(AIsNew),
      FDeleted(ADeleted),
      FHolder(AHolder) {
  // The domain comes from the holder when there is one, otherwise from the entity.
  TV_ASSERT(Exists(AEntity), QStringLiteral("Wrong data for keeping changes!"));
  FDefinition = AEntity->Definition();
  if (!FDomain) FDomain = AEntity->Domain();
  // The entity is held by its link, so Entity() can return null later, and every method here
  // checks that before use.
  FEntityLink = AEntity->GetLink();
}

TChangedEntity::~TChangedEntity() = default;

const QString& TChangedEntity::DefinitionName() const {
  return FDefinition->Name();
}

// Looks up the field named in kept slot AIndex on the live entity.
TBaseField* TChangedEntity::GetField(int AIndex) const {
  TEntity* entity = Entity();
  return entity ? entity->FindField(FieldName(AIndex)) : nullptr;
}

// The slots are in the order the fields were first kept.
int TChangedEntity::IndexOfField(const QString& AFieldName) const {
  for (size_t i = 0; i < FChangedFields.size(); ++i)
    if (FChangedFields[i].Name == AFieldName) return static_cast<int>(i);
  return -1;
}

// Returns true when the field is already kept, so only the value from before its first change is
// held. A field the entity lacks is kept with a null old value.
bool TChangedEntity::KeepOldData(const QString& AFieldName) {
  if (IndexOfField(AFieldName) >= 0) return true;
  TEntity* entity = Entity();
  TBaseField* field = entity ? entity->FindField(AFieldName) : nullptr;
  FChangedFields.push_back({AFieldName, field ? field->JSON() : nullptr});
  WorkingLog(FDomain,
             QString::asprintf("$$$ [%d] KEPT OLD DATA %s - %s", FieldCount(),
                               qUtf8Printable(entity ? entity->ToString() : QString()), qUtf8Printable(AFieldName)));
  return false;
}

// After a change: returns true and drops the slot only when the field's JSON is back to the kept
// value. It returns false when the field was not kept, is gone, or still differs.
bool TChangedEntity::RegisterFieldChanges(const QString& AFieldName) {
  const int index = IndexOfField(AFieldName);
  if (index < 0) return false;
  TBaseField* field = GetField(index);
  if (!field) return false;
  const std::unique_ptr<TJSONValue> now = field->JSON();
  // The exact values: a log text may round a number or shorten a text.
  if (!SameJSON(OldValue(index), now.get())) {
    WorkingLog(FDomain, QStringLiteral("$$$ SKIPPED"));
    return false;
  }
  DropField(index);
  return true;
}

// AIndex must be valid. The later slots shift down one place, which is why ProcessUpdatingEntity
// walks the indexes backwards.
void TChangedEntity::DropField(int AIndex) {
  FChangedFields.erase(FChangedFields.begin() + AIndex);
}

// Writes one record to storage and returns its log text in ADescription. An empty text tells
// ApplyChanges that nothing was logged for the record.
void TChangedEntity::Apply(TEntity* ALogRecord, int ALogActionID, QString& ADescription) {
  ADescription.clear();
  TEntity* entity = Entity();
  // Missing entities, ID 0, parameters and ccNotSave definitions are skipped and leave the
  // description empty.
  if (!Exists(entity) || entity->ID() == 0 || entity->IsParam() || FDefinition->HasFlag(ccNotSave)) return;
  TStorage* storage = FDomain->Storage();
  TV_ASSERT(storage, QStringLiteral("There is no storage for saving"));
  TLogger* logger = FDomain->Logger();
  // Saving the log records themselves is not traced with enter/exit, and the logger is off while
  // they are written.
  const bool isLogEntity = DefinitionName() == cSysLog || DefinitionName() == cSysLogActions;
  // Every path from here, the failing one included, ends with Deactivate.
  storage->Activate(FDefinition->StorageName());
  if (isLogEntity) {
    WorkingLog(FDomain, QStringLiteral("SAVING ") + entity->ToString());
    if (logger) logger->DisableLogging();
  } else {
    WorkingLogEnter(FDomain, QStringLiteral("SAVING ") + entity->ToString());
  }
  try {
    if (FDeleted) {
      WorkingLog(FDomain, QStringLiteral("Deletion..."));
      // A non-positive ID has no stored row, so nothing is deleted and no action is logged.
      if (entity->ID() > 0) {
        WriteLogAction(ALogRecord, ALogActionID, entity, esaDelete, ADescription);
        storage->DeleteItem(entity->ID());
      }
      // Leaves its collection only once the transaction is committed.
    } else {
      // The LogID is captured only on the first Apply, so a repeated attempt still holds the value
      // from before any attempt, and Revert restores that value.
      if (!FApplied) FOldLogID = entity->LogID();
      FApplied = true;
      entity->SetLogID(ALogActionID);
      if (FIsNew) {
        WorkingLog(FDomain, QStringLiteral("Addition..."));
        // A negative ID gets a generated one before the row is added.
        if (entity->ID() < 0) entity->GenerateID();
        // A new row gets every field, plus the guid for environment-specific entities. An update,
        // by contrast, writes only the kept fields.
        storage->AddItem(
            [entity](TStorage* AStorage) {
              if (entity->IsEnvSpecific())
                AStorage->WriteValue(QStringLiteral("guid"), fkString, entity->EnvironmentID());
              for (int i = 0; i < entity->FieldCount(); ++i) entity->GetField(i)->Transfer(AStorage);
            },
            entity->ID(), ALogActionID);
        entity->SetIsNew(false);
        WriteLogAction(ALogRecord, ALogActionID, entity, esaInsert, ADescription);
      } else {
        WorkingLog(FDomain, QStringLiteral("Updating..."));
        storage->UpdateItem(
            [this, entity](TStorage* AStorage) {
              for (const TKeptField& kept : FChangedFields)
                if (TBaseField* field = entity->FindField(kept.Name)) field->Transfer(AStorage);
            },
            entity->ID(), ALogActionID);
        WriteLogAction(ALogRecord, ALogActionID, entity, esaUpdate, ADescription);
      }
    }
    if (isLogEntity) {
      if (logger) logger->EnableLogging();
    } else {
      WorkingLogExit(FDomain, QStringLiteral("SAVED"));
    }
    storage->Deactivate();
  } catch (const std::exception& AError) {
    if (logger) logger->EnableLogging();
    const QString message = QStringLiteral("Error while storing data: ") + QString::fromUtf8(AError.what());
    if (isLogEntity)
      WorkingLog(FDomain, message);
    else
      WorkingLogExit(FDomain, message);
    ADescription.clear();
    storage->Deactivate();
    throw;
  }
}

// A deleted entity leaves its collection only after the commit, so before that a Revert can still
// clear its deleted flag.
void TChangedEntity::Committed() {
  TEntity* entity = Entity();
  if (FDeleted && Exists(entity) && entity->Collection()) entity->Collection()->RemoveEntity(entity);
}

void TChangedEntity::Revert() {
  TEntity* entity = Entity();
  if (!Exists(entity)) return;
  WorkingLogEnter(FDomain, QStringLiteral("CANCELING ") + entity->ToString());
  // An entity created in this holder is deleted again rather than restored.
  if (FIsNew) {
    entity->Delete(FHolder);
    // The entity may be freed here.
    if (TCollection* collection = entity->Collection()) collection->RemoveEntity(entity);
  } else {
    if (FDeleted) {
      WorkingLog(FDomain, QStringLiteral("UNDELETED"));
      entity->SetDeletedFlag(false);
      FDeleted = false;
    }
    // Restores the LogID that Apply replaced.
    if (FApplied) entity->SetLogID(FOldLogID);
    // The holder ignores KeepOldData and RegisterFieldChanges while it is cancelling, so these
    // SetJSON calls create no new records.
    for (const TKeptField& kept : FChangedFields) {
      TBaseField* field = entity->FindField(kept.Name);
      if (!field) continue;
      field->SetJSON(kept.OldValue.get());
      WorkingLog(FDomain, QStringLiteral("<< ") + kept.Name + QStringLiteral(": ") + FieldKindName(field->FieldKind()));
    }
  }
  WorkingLogExit(FDomain, QStringLiteral("CANCELED"));
}

void TChangedEntity::MergeFrom(TChangedEntity* ANested) {
  TEntity* entity = Entity();
  if (!Exists(entity) || !ANested) return;
  WorkingLogEnter(FDomain, QStringLiteral("PASSING ") + entity->ToString());
  // This record began first: its creation flag and its kept values are from
  // before the outer edit; the nested record only adds what it alone holds.
  FIsNew = FIsNew || ANested->FIsNew;
  FDeleted = FDeleted || ANested->FDeleted;
  // A field kept here keeps this record's older value, and the nested value is dropped. Example:
  // here Name="A" is kept, and the nested record kept Name="B" and Price=5, so the result keeps
  // Name "A" and adds Price 5.
  for (auto it = ANested->FChangedFields.rbegin(); it != ANested->FChangedFields.rend(); ++it) {
    WorkingLog(FDomain, QStringLiteral("> ") + it->Name + QStringLiteral(": transferred"));
    if (IndexOfField(it->Name) < 0) FChangedFields.push_back({it->Name, std::move(it->OldValue)});
  }
  // The nested values were moved out, so the nested record holds no slots afterwards.
  ANested->FChangedFields.clear();
  WorkingLogExit(FDomain, QStringLiteral("PASSED"));
}

// The action is created through FHolder, so it becomes a record of that holder, and the loop in
// ApplyChanges stores it after the entity records.
void TChangedEntity::WriteLogAction(TEntity* ALogRecord, int ALogActionID, TEntity* AEntity, TEntitySaveAction AKind,
                                    QString& ADescription) {
  // Without a log record, for example when logging is skipped, no action is written.
  if (!ALogRecord || !Exists(AEntity)) return;
  const QString& name = AEntity->Definition()->Name();
  if (name == cSysLog || name == cSysLogActions) return;
  TCollection* actions = FDomain->CollectionByName(cSysLogActions);
  TV_ASSERT(actions, QStringLiteral("There is no collection [SysLogActions]"));
  TEntity* action = actions->CreateNewEntity(FHolder, ALogActionID);
  action->_SetFieldEntity(FHolder, QStringLiteral("SysLog"), ALogRecord);
  action->_SetFieldValue(FHolder, QStringLiteral("CollectionName"), AEntity->CollectionName());
  action->_SetFieldValue(FHolder, QStringLiteral("EntityID"), AEntity->ID());
  TCollection* kinds = FDomain->CollectionByName(QStringLiteral("SysLogActionKinds"));
  // Without the kinds collection the action gets the null entity.
  action->_SetFieldEntity(FHolder, QStringLiteral("ActionKind"),
                          kinds ? kinds->NullableEntityByID(static_cast<int32_t>(AKind)) : NullEntity());

  // The stored description is read by every workstation in its own language:
  // it keeps the configuration's own caption.
  TDefinition* definition = AEntity->Definition();
  QString text = (definition ? definition->_Caption() : QString()) + QStringLiteral(": ") +
                 EntitySaveActionName(AKind) + QStringLiteral("\r\n");
  TJSONObject values;
  auto describe = [&](TBaseField* AField, const TJSONValue* AOldValue, bool AWithJSON) {
    // System fields add no text but can still add JSON.
    if (!AField->FieldDef()->HasFlag(cfSystem)) text += AField->LogInfo(AOldValue);
    // A secret stays in its table: the log is kept for ever and read by
    // every workstation, which takes the value from the table instead.
    if (!AWithJSON || AField->FieldDef()->HasFlag(cfNotSave) || AField->IsSecret()) return;
    if (std::unique_ptr<TJSONValue> value = AField->JSON()) values.AddPair(AField->FieldName(), std::move(value));
  };
  // An update describes only the kept fields, each with its old value. Insert and delete describe
  // every field, and only an insert also stores the JSON values.
  if (AKind == esaUpdate) {
    for (int i = 0; i < FieldCount(); ++i)
      if (TBaseField* field = AEntity->FindField(FieldName(i))) describe(field, OldValue(i), true);
  } else {
    for (int i = 0; i < AEntity->FieldCount(); ++i) describe(AEntity->GetField(i), nullptr, AKind == esaInsert);
  }
  action->_SetFieldValue(FHolder, QStringLiteral("Description"), text);
  action->_SetFieldValue(FHolder, QStringLiteral("JSON"), values.ToString());
  ADescription = text;
}

// --- TChangeHolder ---

TChangeHolder::TChangeHolder(TUserSession* ASession, TChangeHolder* AParentHolder)
    : FDomain(ASession ? ASession->Domain() : nullptr), FSession(ASession), FParentHolder(AParentHolder) {}

TChangeHolder::~TChangeHolder() = default;

// Without a session no lock check is made.
void TChangeHolder::CheckLocked() const {
  if (FSession) FSession->CheckLocking(true);
}

void TChangeHolder::SetFieldValue(TEntity* AEntity, const QString& AFieldName, const Variant& AValue) {
  CheckLocked();
  AEntity->_SetFieldValue(this, AFieldName, AValue);
}

void TChangeHolder::SetFieldEntity(TEntity* AEntity, const QString& AFieldName, TEntity* AValue) {
  CheckLocked();
  AEntity->_SetFieldEntity(this, AFieldName, AValue);
}

void TChangeHolder::SetFieldStream(TEntity* AEntity, const QString& AFieldName, std::unique_ptr<TStream> AStream) {
  CheckLocked();
  AEntity->_SetFieldStream(this, AFieldName, std::move(AStream));
}

// Sets the entity's state and ignores the field name.
void TChangeHolder::SetFieldState(TEntity* AEntity, const QString& AFieldName, int AValue) {
  (void)AFieldName;
  CheckLocked();
  AEntity->_SetState(this, AValue);
}

// FSession is used without a check, so the atomic setters need a holder made with a session.
void TChangeHolder::AtomicSetFieldValue(TEntity* AEntity, const QString& AFieldName, const Variant& AValue) {
  FSession->AtomicSetFieldValue(AEntity, AFieldName, AValue, this);
}

void TChangeHolder::AtomicSetFieldEntity(TEntity* AEntity, const QString& AFieldName, TEntity* AValue) {
  FSession->AtomicSetFieldEntity(AEntity, AFieldName, AValue, this);
}

void TChangeHolder::AtomicSetFieldStream(TEntity* AEntity, const QString& AFieldName,
                                         std::unique_ptr<TStream> AStream) {
  FSession->AtomicSetFieldStream(AEntity, AFieldName, std::move(AStream), this);
}

// While cancelling, nothing is recorded.
bool TChangeHolder::Ignored(TEntity* AEntity) const {
  return FIsCancelling || !Exists(AEntity) || AEntity->Definition()->HasFlag(ccNotSave);
}

TChangedEntity* TChangeHolder::FindRecord(TEntity* AEntity) const {
  if (!Exists(AEntity)) return nullptr;
  const TLinkRef link = AEntity->GetLink();
  return FRecordsByLink.value(link.Get(), nullptr);
}

// The record goes into both the link map and the vector, and the vector order, the order of first
// change, is what ApplyChanges and RevertChanges follow.
TChangedEntity* TChangeHolder::AddRecord(TEntity* AEntity, bool ADeleted, bool AIsNew) {
  auto record = std::make_unique<TChangedEntity>(this, ADeleted, AIsNew, AEntity);
  TChangedEntity* result = record.get();
  FRecordsByLink.insert(result->Link(), result);
  FChangedEntities.push_back(std::move(record));
  return result;
}

// Erasing the unique_ptr destroys the record, so the caller must not use ARecord afterwards.
void TChangeHolder::RemoveRecord(TChangedEntity* ARecord) {
  FRecordsByLink.remove(ARecord->Link());
  // Searched from the end: the record changed last is the usual one.
  for (auto it = FChangedEntities.rbegin(); it != FChangedEntities.rend(); ++it)
    if (it->get() == ARecord) {
      // std::next(it).base() is the forward iterator to the same element.
      FChangedEntities.erase(std::next(it).base());
      return;
    }
}

// Leaves the holder empty, and the caller owns the records.
std::vector<std::unique_ptr<TChangedEntity>> TChangeHolder::TakeRecords() {
  FRecordsByLink.clear();
  return std::exchange(FChangedEntities, {});
}

// An entity already recorded, for example with kept fields, is only marked new.
void TChangeHolder::RegisterEntityCreating(TEntity* AEntity) {
  if (Ignored(AEntity)) return;
  if (TChangedEntity* record = FindRecord(AEntity))
    record->SetIsNew(true);
  else
    AddRecord(AEntity, false, true);
  WorkingLog(FDomain, QStringLiteral("$$$ NEW ENTITY, type: ") + AEntity->Definition()->Name());
}

void TChangeHolder::RegisterEntityDeleting(TEntity* AEntity) {
  if (Ignored(AEntity)) return;
  TChangedEntity* record = FindRecord(AEntity);
  if (!record) {
    AddRecord(AEntity, true, false);
    return;
  }
  record->SetDeleted(true);
  // A record marked both deleted and new is dropped here: the entity never reaches storage.
  if (record->IsNew()) {
    // Created and deleted in one holder: nothing to store.
    RemoveRecord(record);
    WorkingLog(FDomain, QStringLiteral("$$$ REMOVE CHANGED ENTITY"));
  }
}

// A record is made on the first kept field, before it is known whether the value really changes.
bool TChangeHolder::KeepOldData(TEntity* AEntity, const QString& AFieldName) {
  if (FIsCancelling) return false;
  TChangedEntity* record = FindRecord(AEntity);
  if (!record) record = AddRecord(AEntity, false, false);
  return record->KeepOldData(AFieldName);
}

void TChangeHolder::RegisterFieldChanges(TEntity* AEntity, const QString& AFieldName) {
  if (FIsCancelling) return;
  TChangedEntity* record = FindRecord(AEntity);
  if (!record) return;
  WorkingLog(FDomain, QStringLiteral("$$$ TRY NEW DATA ") + AFieldName);
  // Example: Name goes from "A" to "B", which keeps "A". Setting "A" again drops the slot, and a
  // record left with no slots, not new and not deleted is removed.
  if (record->RegisterFieldChanges(AFieldName) && record->FieldCount() == 0 && !record->IsNew() && !record->Deleted())
    RemoveRecord(record);
}

// Drops the record without reverting anything.
void TChangeHolder::ProcessDeletingEntity(TEntity* AEntity) {
  if (TChangedEntity* record = FindRecord(AEntity)) RemoveRecord(record);
}

// AFields holds values arriving for the entity. For each locally kept field whose arriving JSON
// differs, the user is asked through AContext, which gets four "%s" values: field name, entity,
// received text and local text. Yes removes the arriving pair, so the local change stays. No, or
// having no interactor, forgets the local slot, so the arriving value wins.
void TChangeHolder::ProcessUpdatingEntity(TDomainInteractor* AInteractor, TEntity* AEntity, const QString& AContext,
                                          TJSONObject* AFields) {
  TChangedEntity* record = FindRecord(AEntity);
  if (!record || !AFields) return;
  // Backwards, because DropField shifts the later slots.
  for (int i = record->FieldCount() - 1; i >= 0; --i) {
    const QString name = record->FieldName(i);
    TJSONPair* pair = AFields->Get(name);
    TBaseField* field = AEntity->FindField(name);
    if (!pair || !field) continue;
    const std::unique_ptr<TJSONValue> current = field->JSON();
    // Equal values compare by their JSON: the shown texts round (a date-time
    // shows its date only), and a difference they hide is still a conflict.
    const QString currentJSON = current ? current->ToString() : QStringLiteral("null");
    // A pair with a null JSON value never counts as equal.
    if (pair->JsonValue() && pair->JsonValue()->ToString() == currentJSON) continue;
    const QString received = field->LogText(pair->JsonValue());
    const QString local = field->LogText(current.get());
    if (AInteractor) {
      const QString description = QString::asprintf("%s(%d):%s)", qUtf8Printable(AEntity->Definition()->Name()),
                                                    AEntity->ID(), qUtf8Printable(AEntity->DisplayName()));
      const QString text = FormatText(AContext, {name, description, received, local});
      const QString caption =
          FDomain ? FDomain->Translate(QStringLiteral("txtVersionsConflict"), QStringLiteral("Конфликт версий"))
                  : QStringLiteral("Конфликт версий");
      if (AInteractor->AskYesNo(caption, text)) {
        AFields->RemovePair(name);
        continue;
      }
    }
    record->DropField(i);
  }
  // A record left with nothing to store is removed.
  if (record->FieldCount() == 0 && !record->IsNew() && !record->Deleted()) RemoveRecord(record);
}

// While the holder has changes and the entity itself has no record, the reactions are queued;
// otherwise they run at once.
void TChangeHolder::ScheduleCalculation(const QString& AFieldChain, TEntity* AInstance, TEntity* AParameter) {
  if (!Exists(AInstance)) return;
  const std::vector<TReactionRef>* reactions = AInstance->Definition()->Reactions()->FindReactions(AFieldChain);
  if (!reactions || reactions->empty()) return;
  if (!FChangedEntities.empty() && !FindRecord(AInstance)) {
    const TLinkRef entity = AInstance->GetLink();
    const TLinkRef parameter = Exists(AParameter) ? AParameter->GetLink() : TLinkRef();
    auto same = [&](const TCalculation& ACall) {
      return ACall.Reactions == *reactions && ACall.Entity.Get() == entity.Get() &&
             ACall.Parameter.Get() == parameter.Get();
    };
    auto it = std::find_if(FCalcQueue.begin(), FCalcQueue.end(), same);
    if (it != FCalcQueue.end()) {
      // A call already queued last is left as it is. Anywhere else it moves to the end, so the
      // queue [X, Y] with X scheduled again becomes [Y, X].
      if (std::next(it) == FCalcQueue.end()) return;
      FCalcQueue.erase(it);
    }
    FCalcQueue.push_back({*reactions, entity, parameter});
    return;
  }
  // The copy keeps the loop apart from the definition's list while the reactions run.
  const std::vector<TReactionRef> procs = *reactions;
  for (const TReactionRef& reaction : procs) reaction->Proc(FSession, this, AInstance, AParameter);
}

void TChangeHolder::ProcessCalculations() {
  // The flag blocks re-entry: reactions that schedule more calls only append to the queue, and
  // this loop picks them up.
  if (FIsCalculating) return;
  FIsCalculating = true;
  try {
    while (!FCalcQueue.empty()) {
      // The call is moved out before the pop, since the reactions may push onto the queue.
      const TCalculation call = std::move(FCalcQueue.front());
      FCalcQueue.pop_front();
      TEntity* entity = call.Entity.Owner();
      // An entity freed while queued has nothing left to recalculate.
      if (!Exists(entity) || entity->Deleted()) continue;
      TEntity* parameter = call.Parameter ? call.Parameter.Owner() : nullptr;
      // A parameter that was given but no longer resolves skips the call.
      if (call.Parameter && !parameter) continue;
      for (const TReactionRef& reaction : call.Reactions) reaction->Proc(FSession, this, entity, parameter);
    }
  } catch (...) {
    FIsCalculating = false;
    throw;
  }
  FIsCalculating = false;
}

// Only deleted records and kept fields not hidden in the UI count, so a new record with no kept
// fields reports no change.
bool TChangeHolder::IsVisibleModified() const {
  for (const auto& record : FChangedEntities) {
    if (record->Deleted()) return true;
    for (int i = 0; i < record->FieldCount(); ++i)
      if (TBaseField* field = record->GetField(i); field && field->UIState() != vsHidden) return true;
  }
  return false;
}

TEntity* TChangeHolder::GetChanged(int AIndex) const {
  if (AIndex < 0 || AIndex >= ChangedCount()) return nullptr;
  return Record(AIndex)->Entity();
}

int TChangeHolder::GetChangedFieldCount(int AIndex) const {
  if (AIndex < 0 || AIndex >= ChangedCount()) return 0;
  return Record(AIndex)->FieldCount();
}

// Returns the stored log record's ID, or -1 when nothing is pending or logging is skipped.
// AWrittenFields receives the updated field names per record key.
int TChangeHolder::ApplyChanges(bool ASkipLogging, QHash<QString, QStringList>* AWrittenFields) {
  if (FChangedEntities.empty()) return -1;
  TV_ASSERT(FDomain && FDomain->Storage(), QStringLiteral("There is no storage for saving"));
  TStorage* storage = FDomain->Storage();
  const int count = ChangedCount();
  int result = -1;
  const int transaction = storage->BeginTransaction();
  try {
    TEntity* logRecord = nullptr;
    int nextActionID = -1;
    int lastActionID = -1;
    if (!ASkipLogging) {
      TCollection* log = FDomain->CollectionByName(cSysLog);
      TV_ASSERT(log, QStringLiteral("There is no collection [SysLog]"));
      logRecord = log->CreateNewEntity(this);
      logRecord->_SetFieldValue(this, QStringLiteral("UserName"), FSession ? FSession->CurrentUserName() : QString());
      // CreateIDs returns the last reserved ID. Example: count 3 and last 102 give 100, 101 and
      // 102.
      lastActionID = storage->CreateIDs(QStringLiteral("sys_log_actions"), count);
      nextActionID = lastActionID - count + 1;
    }
    QString description;
    // Records made meanwhile (the log entities) are stored too; every record
    // stays until the commit, so a failure can still revert it.
    for (size_t i = 0; i < FChangedEntities.size(); ++i) {
      TChangedEntity* record = FChangedEntities[i].get();
      QString text;
      // The log records are stored with LogID -1.
      if (record->DefinitionName() == cSysLogActions) {
        record->Apply(logRecord, -1, text);
      } else if (record->DefinitionName() == cSysLog) {
        TEntity* entity = record->Entity();
        // The log record was appended after every earlier record, so by the time the loop reaches
        // it description holds every entity's text.
        if (entity && entity == logRecord) entity->_SetFieldValue(this, QStringLiteral("Description"), description);
        record->Apply(logRecord, -1, text);
        if (entity && entity == logRecord) result = entity->ID();
      } else {
        if (!ASkipLogging && nextActionID <= 0) TV_FAIL(QStringLiteral("Wrong LogID for the entity"));
        record->Apply(logRecord, nextActionID, text);
        // A record that logged nothing uses up no action ID.
        if (text.isEmpty()) continue;
        // Moves to the next reserved ID, and becomes -1 after the last one.
        if (nextActionID > 0) nextActionID = nextActionID >= lastActionID ? -1 : nextActionID + 1;
        if (!description.isEmpty()) description += QStringLiteral("\r\n");
        description += text;
      }
    }
    storage->CommitTransaction(transaction);
  } catch (...) {
    storage->RollbackTransaction(transaction);
    throw;
  }
  // Only updated records count: new, deleted, missing, slot-less and log records are left out.
  if (AWrittenFields)
    for (const auto& record : FChangedEntities) {
      TEntity* entity = record->Entity();
      if (record->IsNew() || record->Deleted() || !Exists(entity) || record->FieldCount() == 0) continue;
      if (record->DefinitionName() == cSysLog || record->DefinitionName() == cSysLogActions) continue;
      QStringList& fields = (*AWrittenFields)[TDomain::RecordKey(entity->CollectionName(), entity->ID())];
      for (int i = 0; i < record->FieldCount(); ++i) fields << record->FieldName(i);
    }
  // Records are released and Committed runs only after the commit succeeded.
  for (const auto& record : TakeRecords()) record->Committed();
  return result;
}

// Queued calculations are dropped, and records are reverted front to back. Each record leaves the
// holder before its Revert, so writes made during the revert can't find it.
void TChangeHolder::RevertChanges() {
  FCalcQueue.clear();
  FIsCancelling = true;
  try {
    while (!FChangedEntities.empty()) {
      std::unique_ptr<TChangedEntity> record = std::move(FChangedEntities.front());
      FChangedEntities.erase(FChangedEntities.begin());
      FRecordsByLink.remove(record->Link());
      record->Revert();
    }
  } catch (...) {
    FIsCancelling = false;
    throw;
  }
  FIsCancelling = false;
}

void TChangeHolder::TransferChanges() {
  TV_ASSERT(FParentHolder, QStringLiteral("There is no parent holder to transfer changes to"));
  // Pending calculations run first, so their changes also pass up to the parent.
  ProcessCalculations();
  for (auto& record : TakeRecords()) FParentHolder->AdoptChange(std::move(record));
}

// A record whose entity is gone is dropped. An unrecorded entity's record moves over whole;
// otherwise it is merged into this holder's record.
void TChangeHolder::AdoptChange(std::unique_ptr<TChangedEntity> ARecord) {
  TEntity* entity = ARecord->Entity();
  if (!Exists(entity)) {
    WorkingLog(FDomain, QStringLiteral("Entity was removed before"));
    return;
  }
  TChangedEntity* own = FindRecord(entity);
  if (!own) {
    ARecord->SetHolder(this);
    WorkingLog(FDomain, QStringLiteral("fully transfered ") + entity->ToString());
    TChangedEntity* moved = ARecord.get();
    FRecordsByLink.insert(moved->Link(), moved);
    FChangedEntities.push_back(std::move(ARecord));
    return;
  }
  own->MergeFrom(ARecord.get());
  // Created in one holder and deleted in the other: nothing is left to store.
  if (own->IsNew() && own->Deleted()) {
    RemoveRecord(own);
    WorkingLog(FDomain, QStringLiteral("$$$ REMOVE CHANGED ENTITY"));
  }
}
