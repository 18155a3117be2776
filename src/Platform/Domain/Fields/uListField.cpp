/*
 * Holds the records of a one-to-many reference. FList keeps their order and FItems answers
 * membership; the two are always changed together. Linking a record sets its master field to the
 * owner; in a transit list it instead creates a link record that points both at the owner and at
 * the target. AddToList and DeleteFromList change the list itself, and when a master field is
 * named they register this field as the item's listener and raise owner events. In a transit list
 * the items are link records mapped to their targets by ExtractRealEntity, so lookups by target
 * scan the whole list. Removal deletes the item or unlinks it, depending on the transit flag and
 * the relation power.
 */
#include "src/Platform/Domain/Fields/uListField.h"

#include <algorithm>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Domain/Fields/uListField";

// A transit definition that is also a selector is not treated as transit, so its items are used as
// they are.
TListField::TListField(TEntity* AInstance, TFieldDef* AFieldDef)
    : TObjectField(AInstance, AFieldDef),
      FIsTransit(static_cast<TListFieldDef*>(AFieldDef)->IsTransit() &&
                 !static_cast<TListFieldDef*>(AFieldDef)->IsSelector()) {}

TListField::~TListField() = default;

TListFieldDef* TListField::ListFieldDef() const {
  return static_cast<TListFieldDef*>(FieldDef());
}

// Checks the definition's own transit flag rather than FIsTransit, so a transit selector still
// reports the definition's transit definitions.
const std::vector<TDefinition*>& TListField::TransitDefinitions() const {
  return ListFieldDef()->IsTransit() ? ListFieldDef()->TransitDefinitions() : ContentDefinitions();
}

const QString& TListField::MasterFieldName() const {
  return ListFieldDef()->MasterFieldName();
}

TRelationPower TListField::RelationPower() const {
  return ListFieldDef()->RelationPower();
}

Variant TListField::GetValue() const {
  return Variant(static_cast<TObject*>(const_cast<TListField*>(this)));
}

// Does no bounds check: AIndex must be in 0..Count()-1.
TEntity* TListField::GetEntity(int AIndex) const {
  return FList[static_cast<size_t>(AIndex)];
}

TEntity* TListField::GetRealEntity(int AIndex) const {
  return ExtractRealEntity(GetEntity(AIndex));
}

// In a transit list, the item's transit field must exist and be resolved, or the assertion fails.
// A non-transit item is its own real entity.
TEntity* TListField::ExtractRealEntity(TEntity* AItem) const {
  TV_ASSERT(AItem, QStringLiteral("List field contains Nil value"));
  if (!FIsTransit) return AItem;
  auto* transit = dynamic_cast<TEntityField*>(AItem->FindField(ListFieldDef()->TransitFieldName()));
  TEntity* real = transit && transit->IsResolved() ? transit->Entity() : nullptr;
  TV_ASSERT(real, QStringLiteral("List field contains Nil value"));
  return real;
}

// A non-transit list answers from FItems; a transit list compares each item's target in turn.
bool TListField::Contains(TEntity* AEntity) const {
  TV_ASSERT(AEntity, QStringLiteral("Somebody try to find nil in list field"));
  if (!FIsTransit) return ContainsItem(AEntity);
  return std::any_of(FList.begin(), FList.end(),
                     [this, AEntity](TEntity* AItem) { return ExtractRealEntity(AItem) == AEntity; });
}

// An empty color path or a null entity gives cNoColor, as does a path that leads to no field.
TColor TListField::GetEntityColor(TEntity* AEntity) const {
  const QString& path = ListFieldDef()->ColorFieldName();
  if (path.isEmpty() || !AEntity) return cNoColor;
  TBaseField* field = AEntity->ExtractFieldFromPath(path);
  return field ? VarAsColor(field->GetValue()) : cNoColor;
}

// The new entity is created with this field as the third argument and then linked. A missing
// collection fails the assertion before anything is created.
TEntity* TListField::AddListEntity(TChangeHolder* AHolder, const QString& ACollectionName) {
  TCollection* collection = Domain() ? Domain()->CollectionByName(ACollectionName) : nullptr;
  TV_ASSERT(collection, QStringLiteral("There is no collection [") + ACollectionName + QLatin1Char(']'));
  TEntity* entity = collection->CreateNewEntity(AHolder, -1, this);
  LinkListEntity(AHolder, entity);
  return entity;
}

// The list is not changed here directly; only master and transit fields are set. An already linked
// entity is logged and left as it is. A transit link record is created in the collection of the
// default definition.
void TListField::LinkListEntity(TChangeHolder* AHolder, TEntity* AEntity) {
  if (Contains(AEntity)) {
    WorkingLog(Domain(), QStringLiteral("Exit from LinkListEntity"));
    return;
  }
  if (ListFieldDef()->IsTransit()) {
    TV_ASSERT(!IsSelector(), QStringLiteral("Transit list should have one collection only!"));
    TCollection* collection = Domain() ? Domain()->CollectionByName(DefaultDefinitionName()) : nullptr;
    TV_ASSERT(collection, QStringLiteral("There is no collection [") + DefaultDefinitionName() + QLatin1Char(']'));
    TEntity* link = collection->CreateNewEntity(AHolder, -1, nullptr);
    SetEntityVia(AHolder, link, MasterFieldName(), OwnerInstance());
    SetEntityVia(AHolder, link, ListFieldDef()->TransitFieldName(), AEntity);
    return;
  }
  SetEntityVia(AHolder, AEntity, MasterFieldName(), OwnerInstance());
}

// Without a holder the item leaves the list at once, and the listener that AddToList added is
// removed. With a holder, the item's master field is changed instead: a deleted item gets the null
// entity, a live one its default, which may be a default owner rather than none. An item without
// the master field is left alone.
void TListField::UnlinkListEntity(TChangeHolder* AHolder, TEntity* AEntity) {
  if (!AHolder) {
    if (!ContainsItem(AEntity)) return;
    RemoveItem(AEntity);
    if (!MasterFieldName().isEmpty()) AEntity->RemoveListener(this);
    return;
  }
  auto* master = dynamic_cast<TEntityField*>(AEntity->FindField(MasterFieldName()));
  if (!master) return;
  if (AEntity->Deleted())
    SetEntityVia(AHolder, AEntity, MasterFieldName(), NullEntity());
  else
    master->ResetToDefault(AHolder);
}

// An item without a collection is only logged.
void TListField::MarkItemDeleted(TChangeHolder* AHolder, TEntity* AItem) {
  WorkingLog(Domain(), QStringLiteral("Marked for deletion: ") + AItem->ToString());
  if (TCollection* collection = AItem->Collection()) collection->MarkEntityAsDeleted(AHolder, AItem);
}

// Searches by target, so in a transit list it is the link record that is deleted or unlinked, not
// the target. Strong relations and transit lists delete the item; others only unlink it.
void TListField::RemoveListEntity(TChangeHolder* AHolder, TEntity* AEntity) {
  auto it = std::find_if(FList.begin(), FList.end(),
                         [this, AEntity](TEntity* AItem) { return ExtractRealEntity(AItem) == AEntity; });
  TV_ASSERT(it != FList.end(), QStringLiteral("Try to remove absent list entity"));
  TEntity* item = *it;
  if (FIsTransit || RelationPower() == rpStrong)
    MarkItemDeleted(AHolder, item);
  else
    UnlinkListEntity(AHolder, item);
}

// Weak, non-transit lists keep their records. A copy is walked, because marking an item may take
// it out of FList. The copy is walked from the end, and ContainsItem skips entries that have
// already left.
void TListField::ClearList(TChangeHolder* AHolder) {
  if (!FIsTransit && RelationPower() != rpStrong) return;
  const std::vector<TEntity*> items = FList;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (ContainsItem(*it)) MarkItemDeleted(AHolder, *it);
}

// The set insert rejects duplicates before FList grows, which keeps the two containers equal.
void TListField::AddToList(TChangeHolder* AHolder, TEntity* AEntity) {
  if (!FItems.insert(AEntity).second) return;
  FList.push_back(AEntity);
  if (MasterFieldName().isEmpty()) return;
  AEntity->AddListener(this);
  OwnerInstance()->ProcessFieldChanged(AHolder, dckEntityAdded, FieldName(), AEntity);
}

// No removal event is raised while the owner itself is deleted.
void TListField::DeleteFromList(TChangeHolder* AHolder, TEntity* AEntity) {
  if (!ContainsItem(AEntity)) return;
  RemoveItem(AEntity);
  if (MasterFieldName().isEmpty()) return;
  AEntity->RemoveListener(this);
  if (!OwnerInstance()->Deleted())
    OwnerInstance()->ProcessFieldChanged(AHolder, dckEntityRemoved, FieldName(), AEntity);
}

// Adds without a listener or an owner event.
void TListField::InternalAdd(TEntity* AItem) {
  if (FItems.insert(AItem).second) FList.push_back(AItem);
}

void TListField::ForgetEntity(TEntity* AItem) {
  if (ContainsItem(AItem)) RemoveItem(AItem);
}

// The reverse iterator is converted with std::next(it).base(), which points at the same element in
// forward terms.
void TListField::RemoveItem(TEntity* AItem) {
  FItems.erase(AItem);
  // Searched from the end: the items added last usually leave first.
  auto it = std::find(FList.rbegin(), FList.rend(), AItem);
  if (it != FList.rend()) FList.erase(std::next(it).base());
}

// Only listeners are dropped; the items stay in the list.
void TListField::DoUnsubscribe() {
  if (MasterFieldName().isEmpty()) return;
  for (TEntity* item : FList) item->RemoveListener(this);
}

Variant TListField::DoExtractFieldValue(const QString& AFieldName) const {
  if (AFieldName == QLatin1String("Count")) return Count();
  return TObjectField::DoExtractFieldValue(AFieldName);
}

// Always fails, so list fields cannot be ordered.
int TListField::DoCompare(const Variant& AValue) const {
  (void)AValue;
  TV_FAIL(QStringLiteral("Lists comparision is not supported"));
}

// "Contains" takes an entity and compares targets. "Crosses" is true when any non-null target of
// the other list is in this one; for example {A, B} against {C, B} is true at B. Other conditions
// raise UnsupportedCondition.
bool TListField::DoCheckValuedCondition(const Variant& AValue, TConditionKind ACondition,
                                        TConditionModifier AModifier) const {
  (void)AModifier;
  switch (ACondition) {
    case ckContains: {
      auto* entity = dynamic_cast<TEntity*>(VarAsObject(AValue));
      return entity && Contains(entity);
    }
    case ckCrosses: {
      auto* other = dynamic_cast<TListField*>(VarAsObject(AValue));
      if (!other) return false;
      for (int i = 0; i < other->Count(); ++i) {
        TEntity* real = other->GetRealEntity(i);
        if (!real->IsNull() && Contains(real)) return true;
      }
      return false;
    }
    default:
      UnsupportedCondition();
  }
}

// The filter is applied to the current items, not to a query. The filler text is "Master=*"
// and-joined with the filter.
void TListField::GetEntityList(TUserSession* ASession, TEntityList* AEntityList) {
  AEntityList->Clear();
  const QString& filter = ListFieldDef()->Filter();
  for (TEntity* item : Filtered(ASession, filter, FList)) AEntityList->InternalAdd(item);
  AEntityList->Sort(SortType(), ListFieldDef()->ColorFieldName());
  AEntityList->SetFiller(this, false, AndText({MasterFieldName() + QStringLiteral("=*"), filter}));
}

// Records already in the list are left out. The filler text is always grouped, so the negated
// master condition stays an and-part even when it is the only one.
void TListField::GetEntitiesForSelect(TUserSession* ASession, TEntityList* AList) {
  AList->Clear();
  const QString& filter = ListFieldDef()->Filter();
  for (TEntity* entity : SelectCandidates(ASession, filter))
    if (!Contains(entity)) AList->InternalAdd(entity);
  AList->Sort(SortType());
  // The negated master condition keeps records linked to the owner out.
  TQueryObject* query = ObjectFieldDef()->QueryObject();
  const QString notLinked = QStringLiteral("!") + MasterFieldName() + QStringLiteral("=*");
  AList->SetFiller(this, true, AndText({query ? query->QueryString() : QString(), filter, notLinked}, true));
}

// Like GetEntitiesForSelect, but records already in the list are kept and no negated master
// condition is added.
void TListField::GetAllEntitiesForSelect(TUserSession* ASession, TEntityList* AList) {
  AList->Clear();
  const QString& filter = ListFieldDef()->Filter();
  for (TEntity* entity : SelectCandidates(ASession, filter)) AList->InternalAdd(entity);
  AList->Sort(SortType());
  TQueryObject* query = ObjectFieldDef()->QueryObject();
  AList->SetFiller(this, true, AndText({query ? query->QueryString() : QString(), filter}));
}
