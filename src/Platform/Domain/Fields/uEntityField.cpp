/*
 * Holds a reference from one record to another entity, either as a resolved pointer (FEntity) or,
 * before resolution, as an entity ID plus a collection ID. Loading from storage or JSON sets only
 * the IDs and clears the pointer; DoSubscribe later looks the entity up in the domain, and
 * Entity() asserts that this has happened. Once the field is attached, a change runs through
 * DoBeforeChanges and DoAfterChanges, which drop the listener on the old referent and register
 * with the new one. A selector field also carries the referent's collection ID, which goes to JSON
 * and storage next to the entity ID.
 */
#include "src/Platform/Domain/Fields/uEntityField.h"

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/uCollation.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

static constexpr const char* cModulePath = "src/Platform/Domain/Fields/uEntityField";

namespace {

int32_t JSONID(const TJSONValue* AValue) {
  // 4294967297 must not come out as entity 1.
  return static_cast<int32_t>(JSONIntegerIn(AValue));
}

}  // namespace

TEntityField::TEntityField(TEntity* AInstance, TFieldDef* AFieldDef)
    : TObjectField(AInstance, AFieldDef),
      FCollectionID(static_cast<TEntityFieldDef*>(AFieldDef)->DefaultTypeID()),
      FEntityID(static_cast<TEntityFieldDef*>(AFieldDef)->DefaultEntityID()) {}

TEntityField::~TEntityField() = default;

TEntityFieldDef* TEntityField::EntityFieldDef() const {
  return static_cast<TEntityFieldDef*>(FieldDef());
}

// Gives the resolved entity's ID when there is one, else the ID last loaded or received, so the ID
// is available before DoSubscribe runs.
int32_t TEntityField::EntityID() const {
  return FEntity ? FEntity->ID() : FEntityID;
}

// Empty text when there is no domain or no collection with FCollectionID.
QString TEntityField::ContentCollectionName() const {
  TCollection* collection = Domain() ? Domain()->CollectionByID(FCollectionID) : nullptr;
  return collection ? collection->Name() : QString();
}

TEntity* TEntityField::Entity() const {
  TV_ASSERT(FEntity, QStringLiteral("Too early getting of entity"));
  return FEntity;
}

Variant TEntityField::GetValue() const {
  return FEntity ? Variant(static_cast<TObject*>(FEntity)) : Variant::Null();
}

bool TEntityField::IsNull() const {
  return !FEntity || FEntity->IsNull();
}

// Both branches store the value through DoSetValue. The before/after pair is only wrapped around
// it once FEntity is set, because it moves the listener from the current referent.
void TEntityField::InternalSetValue(const Variant& AValue) {
  if (!FEntity) {
    // Not attached yet (the entity is being built): subscribing attaches.
    DoSetValue(AValue);
    return;
  }
  // Attached: leave the old referent's lists and listeners, join the new ones.
  DoBeforeChanges(nullptr);
  DoSetValue(AValue);
  DoAfterChanges(nullptr);
}

// A selector takes its collection from the new referent. For example, a selector whose
// FCollectionID is 5, set to an entity of definition 7, later writes "type_id" 7. The null entity
// leaves FCollectionID unchanged.
void TEntityField::SetEntity(TChangeHolder* AHolder, TEntity* AValue) {
  if (!AValue) AValue = NullEntity();
  if (!AValue->IsNull() && IsSelector() && AValue->Definition()) FCollectionID = AValue->Definition()->ID();
  SetValue(AHolder, Variant(static_cast<TObject*>(AValue)));
}

// A default ID of 0 means no default and is allowed for selectors. Any other default is looked up
// in the collection named by the default definition. With no domain or no such collection, the
// field gets the null entity.
void TEntityField::ResetToDefault(TChangeHolder* AHolder) {
  const int32_t defaultID = EntityFieldDef()->DefaultEntityID();
  if (defaultID == 0) {
    SetEntity(AHolder, NullEntity());
    return;
  }
  TV_ASSERT(!IsSelector(), QStringLiteral("Selective field have no default value"));
  TCollection* collection = Domain() ? Domain()->CollectionByName(DefaultDefinitionName()) : nullptr;
  SetEntity(AHolder, collection ? collection->NullableEntityByID(defaultID) : NullEntity());
}

// Setting FEntityID to 0 as well keeps DoSubscribe from looking the entity up again, and makes
// DoTransfer write Null.
void TEntityField::ForgetEntity(TEntity* AEntity) {
  if (FListening == AEntity) FListening = nullptr;
  if (FEntity == AEntity) {
    FEntity = NullEntity();
    FEntityID = 0;
  }
}

// The null entity is treated as nothing to listen to. Removing the old listener before adding the
// new one keeps at most one registration, and an unchanged target returns early.
void TEntityField::Listen(TEntity* AEntity) {
  if (AEntity && AEntity->IsNull()) AEntity = nullptr;
  if (AEntity == FListening) return;
  if (FListening) FListening->RemoveListener(this);
  FListening = AEntity;
  if (FListening) FListening->AddListener(this);
}

// FEntityID is kept equal to the referent's ID, so EntityID, DoGetJSON and DoTransfer agree
// whether or not FEntity is set.
void TEntityField::DoSetValue(const Variant& AValue) {
  FEntity = VarAsEntity(AValue);
  FEntityID = FEntity->ID();
}

// Runs the base step first and unsubscribes last; DoAfterChanges mirrors this by listening first
// and running the base step last.
void TEntityField::DoBeforeChanges(TChangeHolder* AHolder) {
  TObjectField::DoBeforeChanges(AHolder);
  DoUnsubscribe();
}

void TEntityField::DoAfterChanges(TChangeHolder* AHolder) {
  Listen(FEntity);
  TObjectField::DoAfterChanges(AHolder);
}

// A plain field gives a bare number. A selector gives an object, for example {"id": 12, "type_id":
// 7}. A provisional ID such as -3 is written as 0.
std::unique_ptr<TJSONValue> TEntityField::DoGetJSON() const {
  int32_t id = FEntity ? FEntity->ID() : FEntityID;
  if (id < 0) id = 0;  // a provisional ID means nothing elsewhere
  if (!IsSelector()) return std::make_unique<TJSONNumber>(id);
  auto object = std::make_unique<TJSONObject>();
  object->AddPair(QStringLiteral("id"), std::make_unique<TJSONNumber>(id));
  object->AddPair(QStringLiteral("type_id"), std::make_unique<TJSONNumber>(FCollectionID));
  return object;
}

// The entity ID and, for a selector written as an object, the collection
// ID of a JSON value; both read before either is taken.
std::pair<int32_t, std::optional<int32_t>> TEntityField::JSONIDs(const TJSONValue* AValue) const {
  // A selector given a bare number yields no collection ID, so DoSetJSON keeps the current
  // FCollectionID.
  if (IsSelector())
    if (const auto* object = dynamic_cast<const TJSONObject*>(AValue))
      return {JSONID(object->GetValue(QStringLiteral("id"))), JSONID(object->GetValue(QStringLiteral("type_id")))};
  return {JSONID(AValue), std::nullopt};
}

// Clearing FEntity makes EntityID and DoTransfer use the received ID until DoSubscribe resolves
// it.
void TEntityField::DoSetJSON(const TJSONValue* AValue) {
  const auto [id, collectionID] = JSONIDs(AValue);
  if (collectionID) FCollectionID = *collectionID;
  FEntityID = id;
  FEntity = nullptr;  // resolved by the next Subscribe
}

// Performs the same reads as DoSetJSON and discards the result, so a bad value fails here before
// any field state is touched.
void TEntityField::CheckJSON(const TJSONValue* AValue) const {
  (void)JSONIDs(AValue);
}

// The collection column is read before the ID, so DoSubscribe can look up the right collection.
// The ID starts at 0, which the assertion accepts and which means no entity.
void TEntityField::DoLoad(TStorage* AStorage) {
  if (IsSelector()) AStorage->ReadIntegerValue(EntityFieldDef()->SelectorStorageName(), FCollectionID);
  int32_t id = 0;
  AStorage->ReadIntegerValue(EntityFieldDef()->IDStorageName(), id);
  TV_ASSERT(id >= 0, QStringLiteral("Wrong entity ID is loaded"));
  FEntityID = id;
  FEntity = nullptr;
}

// An ID of 0 is written as Null. A negative ID on a resolved entity is replaced by a generated one
// before writing.
void TEntityField::DoTransfer(TStorage* AStorage) {
  if (IsSelector()) AStorage->WriteValue(EntityFieldDef()->SelectorStorageName(), fkInteger, FCollectionID, false);
  const QString& column = EntityFieldDef()->IDStorageName();
  int32_t id = FEntity ? FEntity->ID() : FEntityID;
  if (id == 0) {
    AStorage->WriteValue(column, fkInteger, Variant::Null(), false);
    return;
  }
  if (id < 0 && FEntity) {
    // Referenced before it is stored itself: it draws its ID now.
    FEntity->GenerateID();
    id = FEntity->ID();
  }
  AStorage->WriteValue(column, fkInteger, id, false);
}

// An already resolved field is left alone. An ID of 0 or below resolves to the null entity without
// a lookup; otherwise the entity is looked up in the collection named by FCollectionID.
void TEntityField::DoSubscribe() {
  if (FEntity) return;
  if (FEntityID <= 0) {
    FEntity = NullEntity();
    return;
  }
  TCollection* collection = Domain() ? Domain()->CollectionByID(FCollectionID) : nullptr;
  FEntity = collection ? collection->NullableEntityByID(FEntityID) : NullEntity();
}

void TEntityField::DoUnsubscribe() {
  Listen(nullptr);
}

// "ID" is answered from the referent's own ID. Any other name is passed on to the referent.
Variant TEntityField::DoExtractFieldValue(const QString& AFieldName) const {
  TEntity* entity = Entity();
  if (AFieldName == QLatin1String("ID")) return entity->ID();
  return entity->ExtractFieldValue(AFieldName);
}

// The same object compares equal. Otherwise display names are compared with a case-insensitive
// locale collation, and the result is reduced to -1, 0 or 1 (a collator result of 17 becomes 1).
int TEntityField::DoCompare(const Variant& AValue) const {
  TEntity* other = VarAsEntity(AValue);
  TEntity* entity = Entity();
  if (other == entity) return 0;
  const int result = LocaleCollator(Qt::CaseInsensitive).compare(entity->DisplayName(), other->DisplayName());
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Equality is pointer identity with the referent. "Part of" asks a list field whether it holds the
// referent, and is false when the value is not a list field. Any other condition raises
// UnsupportedCondition.
bool TEntityField::DoCheckValuedCondition(const Variant& AValue, TConditionKind ACondition,
                                          TConditionModifier AModifier) const {
  (void)AModifier;
  switch (ACondition) {
    case ckEqualTo:
      return VarAsEntity(AValue) == Entity();
    case ckPartOf: {
      auto* list = dynamic_cast<TListField*>(VarAsObject(AValue));
      return list && list->Contains(Entity());
    }
    default:
      UnsupportedCondition();
  }
}

// False while unresolved, so a value assigned before DoSubscribe is never dropped as unchanged.
bool TEntityField::IsSameValue(const Variant& AValue) const {
  return FEntity && VarAsEntity(AValue) == FEntity;
}

// The null entity is added after sorting, so the empty choice stays first. The filler text joins
// the query text and the filter, leaving out whichever is empty.
void TEntityField::GetEntitiesForSelect(TUserSession* ASession, TEntityList* AList) {
  AList->Clear();
  const QString filter = EntityFieldDef()->Filter();
  for (TEntity* entity : SelectCandidates(ASession, filter)) AList->InternalAdd(entity);
  AList->Sort(SortType());
  if (!FieldDef()->HasFlag(cfRequired)) AList->AddFirst(NullEntity());  // the empty choice
  TQueryObject* query = ObjectFieldDef()->QueryObject();
  AList->SetFiller(this, AndText({query ? query->QueryString() : QString(), filter}));
}
