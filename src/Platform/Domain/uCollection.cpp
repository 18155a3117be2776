/*
 * Keeps the entities of one definition in a collection that owns them in FList and finds them by
 * ID through TIndexMap, which files stored positive IDs in a radix tree and provisional negative
 * IDs in a sorted list. TSearchIndex groups entities into buckets keyed by the JSON text of chosen
 * fields, and TSearchIndexBucket holds each group. Entities come in by loading storage rows
 * (ReadAll, LoadItem), from JSON or by creation through a change holder, and each path goes
 * through InternalCreateEntity. Removal first tells the view listeners, then takes the entity out
 * of the search indexes, the index map and the list, in that order, before freeing it.
 */
#include "src/Platform/Domain/uCollection.h"

#include <algorithm>
#include <climits>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uNameList.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uCollection";

// --- TIndexMap ---

TIndexMap::TNode* TIndexMap::NewNode(int ASize) {
  // The trailing () zero-initialises every slot, and FreeNode, GetEntity and DeleteEntity all read
  // a null slot as an empty subtree or an absent entity.
  return new TNode[static_cast<size_t>(ASize)]();
}

// With ANodePower 4, as TCollection passes, a node has 16 slots and the cut mask is 15, so the
// first leaf root covers IDs 0..15 until AddEntity grows the tree.
TIndexMap::TIndexMap(TCollection* ACollection, int ANodePower)
    : FCollection(ACollection),
      FNodePower(ANodePower),
      FCutMask((1 << ANodePower) - 1),
      FIndexNodeSize((1 << ANodePower) * static_cast<int>(sizeof(TNode))),
      FNodeSize(1 << ANodePower),
      FMaxID((1 << ANodePower) - 1),
      FRoot(NewNode(1 << ANodePower)) {}

TIndexMap::~TIndexMap() {
  // Levels above 0 hold child nodes and level 0 holds entity pointers; FreeNode deletes only node
  // arrays, because the entities belong to the collection's list.
  FreeNode(FRoot, FLevelCount - 1);
}

// FJustCreatedCount is not reset, so provisional positions handed out after a clear never repeat
// earlier ones.
void TIndexMap::Clear() {
  FreeNode(FRoot, FLevelCount - 1);
  FRoot = NewNode(FNodeSize);
  FLevelCount = 1;
  FMaxID = FNodeSize - 1;
  FJustCreated.clear();
}

// At level 0 the slots are entities, so the recursion stops there and only the array itself is
// deleted.
void TIndexMap::FreeNode(TNode* ANode, int ALevel) {
  if (!ANode) return;
  if (ALevel > 0)
    for (int i = 0; i < FNodeSize; ++i) FreeNode(static_cast<TNode*>(ANode[i]), ALevel - 1);
  delete[] ANode;
}

void TIndexMap::AddEntity(int32_t AID, TEntity* AEntity) {
  // For a provisional ID the value of AID only picks this path: the entity is renumbered to
  // -(position + 1), so the first gets -1, the next -2. Positions are appended in rising order,
  // which keeps FJustCreated sorted for FindJustCreated.
  if (AID < 0) {
    TV_ASSERT(FJustCreatedCount < INT32_MAX, QStringLiteral("Wrong behaviour"));
    const int32_t position = FJustCreatedCount++;
    FJustCreated.push_back({position, AEntity});
    ++FJustCreatedLive;
    AEntity->SetID(-(position + 1));
    return;
  }
  // Each new root keeps the old tree in slot 0, so IDs already filed keep their paths. With power
  // 4 and FMaxID 15, adding ID 100 gives one new level whose capacity is 16 * 16 - 1 = 255. The
  // 64-bit product is capped at INT32_MAX.
  while (AID > FMaxID) {
    TNode* root = NewNode(FNodeSize);
    root[0] = FRoot;
    FRoot = root;
    ++FLevelCount;
    const int64_t capacity = static_cast<int64_t>(FNodeSize) * (static_cast<int64_t>(FMaxID) + 1) - 1;
    FMaxID = capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
  }
  TNode* node = FRoot;
  // At level L the slot is bits L*power and up of the ID. With power 4 and two levels, ID 100
  // (0x64) takes slot 6 of the root and then slot 4 of the leaf.
  for (int level = FLevelCount - 1; level >= 1; --level) {
    const int slot = (AID >> (level * FNodePower)) & FCutMask;
    if (!node[slot]) node[slot] = NewNode(FNodeSize);
    node = static_cast<TNode*>(node[slot]);
  }
  node[AID & FCutMask] = AEntity;
}

std::vector<TIndexMap::TJustCreated>::const_iterator TIndexMap::FindJustCreated(int32_t APosition) const {
  // The binary search depends on positions staying in rising order; compaction in DeleteEntity
  // erases entries without reordering them.
  const auto it = std::lower_bound(FJustCreated.begin(), FJustCreated.end(), APosition,
                                   [](const TJustCreated& AEntry, int32_t AValue) { return AEntry.Position < AValue; });
  return it != FJustCreated.end() && it->Position == APosition ? it : FJustCreated.end();
}

TEntity* TIndexMap::GetEntity(int32_t AID) const {
  // ID 0 always answers NullEntity and never reads a slot. For a negative ID the position is
  // computed in 64 bits, so even INT32_MIN cannot overflow.
  if (AID == 0) return NullEntity();
  if (AID < 0) {
    const int64_t position = -static_cast<int64_t>(AID) - 1;
    TV_ASSERT(position < FJustCreatedCount, QStringLiteral("Wrong behaviour"));
    const auto it = FindJustCreated(static_cast<int32_t>(position));
    // A deleted provisional entry still exists with a null entity, or may have been compacted
    // away; both give none.
    return it == FJustCreated.end() ? nullptr : it->Entity;
  }
  // An ID beyond the current capacity, or a missing interior node, means the ID was never added.
  if (AID > FMaxID) return nullptr;
  TNode* node = FRoot;
  for (int level = FLevelCount - 1; level >= 1; --level) {
    node = static_cast<TNode*>(node[(AID >> (level * FNodePower)) & FCutMask]);
    if (!node) return nullptr;
  }
  return static_cast<TEntity*>(node[AID & FCutMask]);
}

void TIndexMap::DeleteEntity(int32_t AID) {
  if (AID < 0) {
    // A provisional entry is nulled rather than erased, so the positions of the others stay
    // searchable. Deleting one that is already nulled is a no-op, which keeps FJustCreatedLive
    // correct.
    const auto found = FindJustCreated(static_cast<int32_t>(-static_cast<int64_t>(AID) - 1));
    if (found == FJustCreated.end() || !found->Entity) return;
    FJustCreated[static_cast<size_t>(found - FJustCreated.cbegin())].Entity = nullptr;
    --FJustCreatedLive;
    // Compaction runs once dead entries dominate: with 3 live entities it runs when the list holds
    // more than 22 entries.
    if (FJustCreated.size() > 2 * static_cast<size_t>(FJustCreatedLive) + 16)
      std::erase_if(FJustCreated, [](const TJustCreated& AEntry) { return !AEntry.Entity; });
    return;
  }
  if (AID > FMaxID) return;
  TNode* node = FRoot;
  for (int level = FLevelCount - 1; level >= 1; --level) {
    node = static_cast<TNode*>(node[(AID >> (level * FNodePower)) & FCutMask]);
    if (!node) return;
  }
  // Only the leaf slot is cleared; interior nodes left empty remain until Clear.
  node[AID & FCutMask] = nullptr;
}

// --- TSearchIndexBucket ---

TSearchIndexBucket::TSearchIndexBucket(std::unique_ptr<TJSONValue> AIndexValue) : FIndexValue(std::move(AIndexValue)) {}

TSearchIndexBucket::~TSearchIndexBucket() = default;

void TSearchIndexBucket::Add(TEntity* AEntity) {
  // Duplicate adds are ignored; the check is a linear scan of the bucket.
  if (std::find(FList.begin(), FList.end(), AEntity) == FList.end()) FList.push_back(AEntity);
}

void TSearchIndexBucket::Remove(TEntity* AEntity) {
  std::erase(FList, AEntity);
}

// --- TSearchIndex ---

TSearchIndex::TSearchIndex(const QString& AFieldNames)
    : FFieldNames(AFieldNames),
      FFields(SplitNameList(AFieldNames)),
      FEmptyIndexBucket(std::make_unique<TSearchIndexBucket>(nullptr)) {
  TV_ASSERT(!FFields.isEmpty(), QStringLiteral("Assertion failure"));
}

TSearchIndex::~TSearchIndex() = default;

std::unique_ptr<TJSONValue> TSearchIndex::MakeKey(TEntity* AEntity) const {
  // A single-field index uses the field's JSON itself as the key; a multi-field index builds an
  // object holding only the fields that exist and have a value. With no value at all the key is
  // none, and the entity lands in the empty bucket.
  if (FFields.size() == 1) {
    TBaseField* field = AEntity->FindField(FFields.first());
    return field ? field->JSON() : nullptr;
  }
  auto key = std::make_unique<TJSONObject>();
  for (const QString& name : FFields)
    if (TBaseField* field = AEntity->FindField(name))
      if (std::unique_ptr<TJSONValue> value = field->JSON()) key->AddPair(name, std::move(value));
  if (key->Size() == 0) return nullptr;
  return key;
}

// Buckets are found by the key's text. With ACreate false an unseen key answers none, but an
// entity without a key always gets the empty bucket.
TSearchIndexBucket* TSearchIndex::BucketOf(TEntity* AEntity, bool ACreate) {
  std::unique_ptr<TJSONValue> key = MakeKey(AEntity);
  if (!key) return FEmptyIndexBucket.get();
  const QString text = key->ToString();
  if (auto it = FBuckets.find(text); it != FBuckets.end()) return it->second.get();
  if (!ACreate) return nullptr;
  return FBuckets.emplace(text, std::make_unique<TSearchIndexBucket>(std::move(key))).first->second.get();
}

void TSearchIndex::AddEntity(TEntity* AEntity) {
  // Removing first moves an entity whose fields changed out of its old bucket; FPlaced records
  // where it went, because its current values may no longer yield the old key.
  RemoveEntity(AEntity);
  TSearchIndexBucket* bucket = BucketOf(AEntity, true);
  bucket->Add(AEntity);
  FPlaced.insert(AEntity, bucket);
}

void TSearchIndex::RemoveEntity(TEntity* AEntity) {
  // The bucket comes from FPlaced, not MakeKey, since the fields may have changed since the entity
  // was placed.
  TSearchIndexBucket* bucket = FPlaced.take(AEntity);
  if (!bucket) return;
  bucket->Remove(AEntity);
  // The shared empty bucket is kept even when it is empty. Any other bucket left empty is erased
  // by its own stored key's text, and the erase frees it, so it must not be used afterwards.
  if (bucket != FEmptyIndexBucket.get() && bucket->List().empty()) {
    FBuckets.erase(bucket->IndexValue()->ToString());  // frees the bucket
  }
}

TSearchIndexBucket* TSearchIndex::FindBucket(TEntity* AEntity) const {
  // With ACreate false BucketOf inserts nothing, so the const_cast does not change the index.
  return const_cast<TSearchIndex*>(this)->BucketOf(AEntity, false);
}

// AKeyText must be a key's ToString text, the form under which BucketOf files buckets.
TSearchIndexBucket* TSearchIndex::FindBucketByKey(const QString& AKeyText) const {
  const auto it = FBuckets.find(AKeyText);
  return it == FBuckets.end() ? nullptr : it->second.get();
}

// Diagnostic text listing one line per bucket with its entity count; the empty bucket is not
// listed.
QString TSearchIndex::GetText() const {
  QString text = QStringLiteral("Index: ") + FFields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
  if (FBuckets.empty()) return text + QStringLiteral("  no values for index\r\n");
  for (const auto& [key, bucket] : FBuckets)
    text += QStringLiteral("  ") + key + QStringLiteral(": ") + QString::number(bucket->List().size()) +
            QStringLiteral("\r\n");
  return text;
}

// --- TCollection ---

TCollection::TCollection(TDomain* ADomain, TDefinition* ADefinition)
    : TEntity(ADomain, ADefinition),
      FEntityClass(TEntity::EntityClass()),
      FIndexMap(std::make_unique<TIndexMap>(this, 4)) {}

TCollection::~TCollection() {
  // Clear runs first, so listeners hear EntitiesFreeing before SenderFreeing.
  Clear();
  FViewListeners.ForEach([this](TDomainListener* AListener) { AListener->SenderFreeing(this); });
  FViewListeners.Clear();
}

TEntityClass TCollection::CollectionClass() {
  // The factory ignores its collection argument; InternalCreateEntity sets the collection
  // afterwards.
  return [](TDomain* ADomain, TDefinition* ADefinition, TCollection*) -> std::unique_ptr<TEntity> {
    return std::make_unique<TCollection>(ADomain, ADefinition);
  };
}

// Both values feed InternalCreateEntity, which asserts a content definition, so this must run
// before any entity is created.
void TCollection::SetCollectionAttributes(TEntityClass AEntityClass, TDefinition* AContentDefinition) {
  FEntityClass = std::move(AEntityClass);
  FContentDefinition = AContentDefinition;
}

void TCollection::SetViewState(TViewState AViewState) {
  // Listeners hear of the view state only when it actually changes.
  if (ViewState() == AViewState) return;
  StoreViewState(AViewState);
  NotifyListeners(dckViewStateChanged, this);
}

void TCollection::Clear() {
  // A null entity tells listeners that every entity is going. The search indexes are dropped, not
  // emptied, so they must be added again with AddSearchIndex.
  if (!FList.empty()) TellEntitiesFreeing(nullptr);
  FSearchIndexes.clear();
  // Taken out first: the entities being freed may look at the collection.
  std::vector<std::unique_ptr<TEntity>> entities = std::move(FList);
  // A moved-from vector is only valid, not guaranteed empty, so it is cleared explicitly.
  FList.clear();
  FIndexMap->Clear();
  for (auto& entity : entities) entity.reset();
}

void TCollection::TellEntitiesFreeing(TEntity* AEntity) {
  FViewListeners.ForEachReverse(
      [this, AEntity](TDomainListener* AListener) { AListener->EntitiesFreeing(this, AEntity); });
}

QString TCollection::Name() const {
  // Empty without a content definition.
  return FContentDefinition ? FContentDefinition->Name() : QString();
}

QString TCollection::GetCaption() const {
  if (!FContentDefinition) return QString();
  TDomain* domain = Domain();
  // Translated under "<full name>@Caption", falling back to the definition's own caption; the
  // plain caption is used when there is no domain.
  return domain ? domain->Translate(FContentDefinition->FullName() + QStringLiteral("@Caption"),
                                    FContentDefinition->_Caption())
                : FContentDefinition->_Caption();
}

TEntity* TCollection::NullableEntityByID(int32_t AID) const {
  // Unlike EntityByID, never answers none: an unknown ID gives NullEntity.
  TEntity* entity = EntityByID(AID);
  return entity ? entity : NullEntity();
}

TEntity* TCollection::First() const {
  // Remote entities are skipped; answers none when the list is empty or entirely remote.
  for (const auto& entity : FList)
    if (!entity->IsRemote()) return entity.get();
  return nullptr;
}

std::vector<TEntity*> TCollection::Find(TUserSession* ASession, const QString& AQuery,
                                        const std::vector<Variant>& AParams) const {
  // The query text is parsed on each call. AParams bind in order to the parameters whose names
  // start with ':'; surplus values are ignored, and missing ones leave what SetParameters gave.
  TQueryObject query(QString(), AQuery, QString());
  TQueryBindings bindings(query);
  bindings.SetParameters(ASession, nullptr);
  size_t next = 0;
  for (const auto& parameter : query.Parameters()) {
    if (next >= AParams.size()) break;
    if (parameter->Name().startsWith(QLatin1Char(':'))) bindings.SetParameter(parameter->Name(), AParams[next++]);
  }
  std::vector<TEntity*> result;
  // A linear scan skipping remote entities; results keep list order.
  for (const auto& entity : FList)
    if (!entity->IsRemote() && query.IsMatch(ASession, entity.get(), bindings)) result.push_back(entity.get());
  return result;
}

TEntity* TCollection::FindOne(TUserSession* ASession, const QString& AQuery,
                              const std::vector<Variant>& AParams) const {
  const std::vector<TEntity*> found = Find(ASession, AQuery, AParams);
  return found.empty() ? nullptr : found.front();
}

TEntity* TCollection::FindSimilarEntity(TUserSession* ASession, TEntity* AEntity) const {
  // Without a uniqueness query on the definition, nothing counts as similar. Parameters come from
  // AEntity, and the first local match in list order wins.
  TQueryObject* query = FContentDefinition ? FContentDefinition->CheckUniqueQuery() : nullptr;
  if (!query) return nullptr;
  // The query belongs to the configuration: this call's values stay here.
  TQueryBindings bindings(*query);
  bindings.SetParameters(ASession, AEntity);
  for (const auto& entity : FList)
    if (!entity->IsRemote() && query->IsMatch(ASession, entity.get(), bindings)) return entity.get();
  return nullptr;
}

TEntity* TCollection::EntityByNameAndGrouping(const QString& AFieldName, const QString& AValue, int32_t AGroupID,
                                              const QString& AGroupFieldName) const {
  // Compares the string form of each value. Grouping applies only when a group field is named and
  // exists, and a group link that is not resolved rules its entity out. No match, or an unknown
  // field, answers NullEntity.
  if (!FContentDefinition || !FContentDefinition->FieldExists(AFieldName)) return NullEntity();
  const bool grouped = !AGroupFieldName.isEmpty() && FContentDefinition->FieldExists(AGroupFieldName);
  for (const auto& entity : FList) {
    TBaseField* field = entity->FindField(AFieldName);
    if (!field || VarToStr(field->GetValue()) != AValue) continue;
    if (grouped) {
      auto* group = dynamic_cast<TEntityField*>(entity->FindField(AGroupFieldName));
      if (!group || !group->IsResolved() || group->Entity()->ID() != AGroupID) continue;
    }
    return entity.get();
  }
  return NullEntity();
}

int TCollection::IndexOfField(const QString& AFieldName) const {
  return FContentDefinition ? FContentDefinition->IndexOfField(AFieldName) : -1;
}

int TCollection::IndexOfEntity(TEntity* AEntity) const {
  // A linear scan from the end, so recently added entities are found first.
  for (int i = Count() - 1; i >= 0; --i)
    if (FList[static_cast<size_t>(i)].get() == AEntity) return i;
  return -1;
}

void TCollection::InternalAdd(TEntity* AEntity) {
  // For a negative ID this call renumbers the entity (see TIndexMap::AddEntity).
  FIndexMap->AddEntity(AEntity->ID(), AEntity);
}

TEntity* TCollection::InternalCreateEntity(int32_t AID, bool AIsNew) {
  TV_ASSERT(FContentDefinition, QStringLiteral("Collection has no content definition"));
  std::unique_ptr<TEntity> entity = FEntityClass(Domain(), FContentDefinition, this);
  TEntity* result = entity.get();
  result->SetCollection(this);
  result->SetID(AID);
  result->SetIsNew(AIsNew);
  // FMaxID tracks the highest ID given; a provisional ID never raises it. The entity joins FList
  // before the index map, so the ID set just above may still be replaced.
  FMaxID = std::max(FMaxID, AID);
  FList.push_back(std::move(entity));
  InternalAdd(result);
  return result;
}

TEntity* TCollection::CreateNewEntity(TChangeHolder* AHolder, int32_t AID, TBaseField* AFieldContext) {
  TEntity* entity = InternalCreateEntity(AID, true);
  // Registered with the holder before any field is set, so the holder records the entity as new.
  if (AHolder) AHolder->RegisterEntityCreating(entity);
  // A document with a DocCode field gets a storage-drawn number after its translated prefix, set
  // internally; prefix "INV" with code 17 gives "INV17".
  if (FContentDefinition->Kind() == clkDocument && FContentDefinition->FieldExists(QStringLiteral("DocCode")) &&
      Domain() && Domain()->Storage()) {
    const int code = Domain()->Storage()->CreateCodes(FContentDefinition->StorageName(), 1);
    const QString prefix =
        Domain()->Translate(FContentDefinition->Name() + QStringLiteral("@Prefix"), FContentDefinition->_Prefix());
    entity->FieldInternalSetValue(QStringLiteral("DocCode"), prefix + QString::number(code));
  }
  entity->SubscribeFields();
  entity->ProcessFields();
  if (auto* context = dynamic_cast<TEntityField*>(AFieldContext)) {
    TEntity* owner = context->OwnerInstance();
    // Each selective line "name=value" copies into the new entity's entity field name the entity
    // linked by the owner's field value; "Customer=Client" sets Customer to the owner's Client.
    // Lines without '=', with an empty right side or with unresolved sources are skipped.
    for (const QString& line : context->ObjectFieldDef()->SelectiveFields()) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) continue;
      const QString name = line.left(eq);
      const QString value = line.mid(eq + 1);
      if (value.isEmpty() || !dynamic_cast<TEntityField*>(entity->FindField(name))) continue;
      auto* source = dynamic_cast<TEntityField*>(owner->FindField(value));
      if (!source || !source->IsResolved()) continue;
      SetEntityVia(AHolder, entity, name, source->Entity());
    }
  }
  if (Domain() && Domain()->Configuration() && Domain()->Configuration()->Script())
    Domain()->Configuration()->Script()->AfterEntityCreation(AHolder, entity);
  // Listeners hear of the entity last, after the script hook, so they see it finished.
  NotifyListeners(dckEntityAdded, entity);
  return entity;
}

TEntity* TCollection::CreateEntityFromJSON(int32_t AID, const TJSONObject* AJSONObject) {
  // A positive ID must not be present yet; the entity is created as not new.
  TV_ASSERT(!(AID > 0 && EntityByID(AID)), QStringLiteral("This object is already created"));
  TEntity* entity = InternalCreateEntity(AID, false);
  try {
    entity->FillFromJSON(AJSONObject, true);
  } catch (...) {
    // No half-made entity stays behind to block the next try.
    DiscardLoaded({entity});
    throw;
  }
  return entity;
}

TEntity* TCollection::CreateDefaultEntity(TChangeHolder* AHolder, int32_t AID, bool AIsService,
                                          const QString& AFieldNames, const std::vector<Variant>& AValues) {
  int32_t id = AID;
  // Env-specific definitions have one entity per workstation: the first local one is answered;
  // otherwise the new one gets -1, which the index map turns into the next provisional ID.
  if (FContentDefinition->HasFlag(ccEnvSpecific)) {
    // One per workstation: a local one already made or loaded is the answer.
    if (TEntity* local = First()) return local;
    id = -1;
  } else {
    FMaxID = std::max(FMaxID, AID);
    if (AID > 0) {
      // An already loaded entity is only populated, without a holder registration, and is answered
      // in place of a new one.
      if (TEntity* loaded = EntityByID(AID)) {
        if (!AFieldNames.isEmpty()) loaded->Populate(AFieldNames, AValues, false);
        return loaded;
      }
    }
  }
  TEntity* entity = CreateNewEntity(AHolder, id, nullptr);
  // Populating happens after CreateNewEntity, so subscribing and processing run again over the
  // populated values.
  if (!AFieldNames.isEmpty()) entity->Populate(AFieldNames, AValues, true);
  entity->SubscribeFields();
  entity->ProcessFields();
  entity->SetIsService(AIsService);
  // A ccNotSave entity is marked not new.
  if (FContentDefinition->HasFlag(ccNotSave)) entity->SetIsNew(false);
  return entity;
}

TEntity* TCollection::CloneEntity(TChangeHolder* AHolder, TEntity* ASourceEntity) {
  return ASourceEntity ? ASourceEntity->Clone(AHolder, QString()) : nullptr;
}

void TCollection::LoadItem(TStorage* AStorage, std::vector<TEntity*>& ALoaded) {
  int32_t id = 0;
  try {
    // Conversion errors gain the table and column name before being rethrown.
    AStorage->ReadIntegerValue(QStringLiteral("id"), id);
  } catch (const EConvertError& AError) {
    throw EConvertError(QStringLiteral("Table \"%1\", column \"id\": %2")
                            .arg(FContentDefinition->StorageName(), ExceptionMessage(AError)));
  }
  if (IsRoot() && id == FContentDefinition->ID()) {
    // The catalogue's own row is the root collection itself, never one of its entities.
    SetID(id);
    LoadFromStorage(AStorage);
    // The root is filed under its own ID at most once, even when this row is read again.
    if (EntityByID(id) != this) FIndexMap->AddEntity(id, this);
    return;
  }
  // A row whose positive ID is already present makes no new entity; a row with ID 0 or less always
  // makes one.
  if (id > 0) {
    TEntity* existing = EntityByID(id);
    // The catalogue made its rows before loading: a stored one is not new.
    if (existing && IsRoot() && existing->IsNew()) {
      existing->SetIsNew(false);
      existing->LoadFromStorage(AStorage);
    }
    if (existing) return;
  }
  TEntity* entity = InternalCreateEntity(id, false);
  ALoaded.push_back(entity);
  entity->LoadFromStorage(AStorage);
}

void TCollection::ReadAll(TStorage* AStorage, std::vector<TEntity*>& ALoaded) {
  const QString& tag = FContentDefinition->StorageName();
  // Deactivate runs on both the normal and the failing path, so the storage is never left active.
  AStorage->Activate(tag);
  try {
    AStorage->ReadGroup(tag, [this, &ALoaded](TStorage* AStorage) { LoadItem(AStorage, ALoaded); });
  } catch (...) {
    AStorage->Deactivate();
    throw;
  }
  AStorage->Deactivate();
}

void TCollection::DiscardLoaded(const std::vector<TEntity*>& ALoaded) {
  // Entities no longer in the list are skipped. Listeners are told before removal, and erasing the
  // owning pointer frees the entity.
  for (TEntity* entity : ALoaded) {
    const int index = IndexOfEntity(entity);
    if (index < 0) continue;
    TellEntitiesFreeing(entity);
    FIndexMap->DeleteEntity(entity->ID());
    FList.erase(FList.begin() + index);
  }
}

void TCollection::LoadAll(TStorage* AStorage) {
  // ccNotSave collections read nothing but are still marked loaded. After a failure, the rows
  // already read are dropped; SyncWithStorage answering true rethrows the original error,
  // otherwise the storage is rebuilt and read once more.
  if (!FContentDefinition->HasFlag(ccNotSave)) {
    std::vector<TEntity*> loaded;
    try {
      ReadAll(AStorage, loaded);
    } catch (...) {
      // A part of the rows is no load: what was read goes, and either the
      // failure propagates or the repaired structure is read again.
      DiscardLoaded(loaded);
      loaded.clear();
      if (FContentDefinition->SyncWithStorage(AStorage)) throw;
      AStorage->Rebuild();
      try {
        ReadAll(AStorage, loaded);
      } catch (...) {
        DiscardLoaded(loaded);
        throw;
      }
    }
  }
  // The list grew by doubling while rows came in; a loaded collection mostly
  // stays as it is, so what the doubling left unused goes back.
  FList.shrink_to_fit();
  FLoaded = true;
}

// Two passes: when any entity processes its fields, every entity of the collection is already
// subscribed.
void TCollection::Subscribe() {
  for (const auto& entity : FList) entity->SubscribeFields();
  for (const auto& entity : FList) entity->ProcessFields();
}

void TCollection::Unsubscribe() {
  for (const auto& entity : FList) entity->UnsubscribeFields();
}

void TCollection::ExportAll(TJSONArray* AJSONArray) const {
  for (const auto& entity : FList) {
    // Only stored entities, with positive IDs, are exported; provisional ones are skipped.
    if (entity->ID() <= 0) continue;
    auto object = std::make_unique<TJSONObject>();
    entity->ExportToJSON(object.get());
    AJSONArray->Add(std::move(object));
  }
}

void TCollection::FillEntityFromJSON(TEntity* AEntity, const TJSONObject* AJSONObject, bool AIsNew) {
  AEntity->FillFromJSON(AJSONObject, AIsNew);
  NotifyListeners(dckEntityChanged, AEntity);
}

// Only provisional entities qualify. Provisional -3 with a storage ID of 120 leaves entry -3
// nulled and files the entity under 120, growing the map if needed.
void TCollection::GenerateEntityID(TEntity* AEntity) {
  TV_ASSERT(AEntity && !AEntity->IsNull() && AEntity->ID() < 0,
            QStringLiteral("Generation of new ID for already existed entity"));
  TStorage* storage = Domain() ? Domain()->Storage() : nullptr;
  TV_ASSERT(storage, QStringLiteral("There is no storage for new IDs"));
  // Drawn before the provisional ID is dropped, so a failing numerator leaves the entity findable.
  const int32_t id = storage->CreateIDs(FContentDefinition->StorageName(), 1);
  FIndexMap->DeleteEntity(AEntity->ID());
  AEntity->SetID(id);
  FIndexMap->AddEntity(id, AEntity);
  WorkingLog(Domain(), QStringLiteral("> Generated new ID for entity: ") + AEntity->ToString());
}

void TCollection::MarkEntityAsDeleted(TChangeHolder* AHolder, TEntity* AEntity) {
  // Null or already deleted entities are ignored, so repeated calls do nothing. List fields are
  // cleared through the holder before listeners hear of the removal; the entity stays in the
  // collection until RemoveEntity.
  if (!AEntity || AEntity->IsNull() || AEntity->Deleted()) return;
  for (int i = 0; i < AEntity->FieldCount(); ++i)
    if (auto* list = dynamic_cast<TListField*>(AEntity->GetField(i))) list->ClearList(AHolder);
  NotifyListeners(dckEntityRemoved, AEntity);
  AEntity->SetDeleted(AHolder);
}

void TCollection::RemoveEntity(TEntity* AEntity) {
  // Requires an entity already marked deleted and present in the list.
  if (!AEntity || AEntity->IsNull() || !AEntity->Deleted()) return;
  if (IndexOfEntity(AEntity) < 0) return;
  // Lists and views may still hold it, whatever marked it deleted.
  TellEntitiesFreeing(AEntity);
  // The index is looked up again because listeners ran in between and may have changed the list.
  const int index = IndexOfEntity(AEntity);
  if (index < 0) return;
  RemoveFromSearchIndexes(AEntity, QString());
  FIndexMap->DeleteEntity(AEntity->ID());
  // The entity leaves the list before it is freed, so code run by its destructor no longer finds
  // it there.
  std::unique_ptr<TEntity> owned = std::move(FList[static_cast<size_t>(index)]);
  FList.erase(FList.begin() + index);
  WorkingLog(Domain(), QStringLiteral("Real deletion of entity"));
  owned.reset();
}

void TCollection::AddViewListener(TDomainListener* AListener) {
  // Null listeners are ignored, and AddUnique keeps a listener from being added twice.
  if (AListener) FViewListeners.AddUnique(AListener);
}

void TCollection::RemoveViewListener(TDomainListener* AListener) {
  FViewListeners.Remove(AListener);
}

void TCollection::NotifyListeners(int AChangeKind, TObject* AParameter) {
  if (FViewListeners.IsEmpty()) return;
  // One message is built and handed to every listener in reverse order; with no listeners nothing
  // is built.
  const TDomainChangeMessage message{DM_DOMAIN_CHANGED, AChangeKind, this, AParameter};
  FViewListeners.ForEachReverse([&message](TDomainListener* AListener) { AListener->DomainChanged(message); });
}

TSearchIndex* TCollection::AddSearchIndex(const QString& AFieldNames) {
  // The new index is filled from the current entities; later entities reach it only through
  // AddToSearchIndexes.
  auto index = std::make_unique<TSearchIndex>(AFieldNames);
  for (const auto& entity : FList) index->AddEntity(entity.get());
  FSearchIndexes.push_back(std::move(index));
  return FSearchIndexes.back().get();
}

void TCollection::AddToSearchIndexes(TEntity* AEntity, const QString& AFieldName) {
  // An empty field name means every index.
  for (const auto& index : FSearchIndexes)
    if (AFieldName.isEmpty() || index->ContainsField(AFieldName)) index->AddEntity(AEntity);
}

void TCollection::RemoveFromSearchIndexes(TEntity* AEntity, const QString& AFieldName) {
  for (const auto& index : FSearchIndexes)
    if (AFieldName.isEmpty() || index->ContainsField(AFieldName)) index->RemoveEntity(AEntity);
}

TSearchIndexBucket* TCollection::FindIndexBucket(const QString& AFieldName, TEntity* AEntity) const {
  // Only the first index containing the field is tried, with the key text of AEntity's ID as a
  // JSON number (0 for none).
  for (const auto& index : FSearchIndexes)
    if (index->ContainsField(AFieldName))
      return index->FindBucketByKey(TJSONNumber(AEntity ? AEntity->ID() : 0).ToString());
  return nullptr;
}

// Diagnostic text: the collection's name and size, then each index's listing.
QString TCollection::ShowSearchIndexInfo() const {
  QString text = QStringLiteral("Collection: ") + Name() + QStringLiteral(" [") + QString::number(Count()) +
                 QStringLiteral("]\r\n");
  for (const auto& index : FSearchIndexes) text += index->GetText() + QStringLiteral("\r\n");
  return text;
}
