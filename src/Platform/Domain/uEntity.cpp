/*
 * Builds and runs the in-memory records of a domain, each made from a definition whose fields it
 * holds. Make lays out an entity and all its fields in one block, using a per-definition
 * TFieldPlan computed once and shared through the definition; when the plan does not fit, fields
 * are allocated one by one with a small head before each. TFieldList then holds either offsets
 * into that block or owning pointers, switching to owning pointers as soon as a field is added or
 * the fields are taken out. Each entity keeps the fields that refer to it and the views subscribed
 * to its fields, and pushes changes through reactions, views, its collection and its referrers,
 * one level deep. Setters write through a TChangeHolder when one is given and otherwise change the
 * entity directly.
 */
#include "src/Platform/Domain/uEntity.h"

#include <QVarLengthArray>
#include <algorithm>
#include <bit>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/Fields/uBlobField.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/Fields/uSimpleField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uNameList.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uEntity";

// Up to this many fields FindField and FieldExists scan instead of hashing
// the name.
static constexpr size_t cScannedFieldCount = 8;
// Out of a function: every display name asks, and a local one checks its guard.
static const QString cNoName;

namespace {

// Relies on the simple kinds being contiguous in TFieldKind from fkString to fkCurrency, in the
// order the table in FieldClassOf lists them.
bool IsSimpleKind(TFieldKind AKind) {
  return AKind >= fkString && AKind <= fkCurrency;
}

// A relative date keyword of a date-time default, against the domain's clock.
TDateTime RelativeDate(const QString& AKeyword, TDateTime ANow) {
  // Keywords other than "datetime" count from the date part of ANow; e.g. "+1y-1d" on 15 March
  // gives 14 March of the next year.
  const TDateTime today = DateOf(ANow);
  if (AKeyword == QLatin1String("date")) return today;
  if (AKeyword == QLatin1String("datetime")) return ANow;
  if (AKeyword == QLatin1String("tomorrow")) return IncDay(today, 1);
  if (AKeyword == QLatin1String("+1y-1d")) return IncDay(IncMonth(today, 12), -1);
  if (AKeyword == QLatin1String("+1w")) return IncDay(today, 7);
  if (AKeyword == QLatin1String("-1w")) return IncDay(today, -7);
  if (AKeyword == QLatin1String("year_start")) return EncodeDate(YearOf(today), 1, 1);
  // An unknown keyword gives date-time zero instead of raising.
  return TDateTime(0);
}

// The value as held: a localisable text is copied untranslated.
Variant RawValue(TBaseField* AField) {
  if (auto* text = dynamic_cast<TStringField*>(AField)) return text->Text();
  return AField->GetValue();
}

}  // namespace

// With a holder the change is made through it so the holder records it; without one the entity
// sets the field itself and passes no holder on. The Entity and Stream variants below follow the
// same rule.
void SetValueVia(TChangeHolder* AHolder, TEntity* AEntity, const QString& AFieldName, const Variant& AValue) {
  if (AHolder)
    AHolder->SetFieldValue(AEntity, AFieldName, AValue);
  else
    AEntity->_SetFieldValue(nullptr, AFieldName, AValue);
}

void SetEntityVia(TChangeHolder* AHolder, TEntity* AEntity, const QString& AFieldName, TEntity* AValue) {
  if (AHolder)
    AHolder->SetFieldEntity(AEntity, AFieldName, AValue);
  else
    AEntity->_SetFieldEntity(nullptr, AFieldName, AValue);
}

void SetStreamVia(TChangeHolder* AHolder, TEntity* AEntity, const QString& AFieldName,
                  std::unique_ptr<TStream> AStream) {
  if (AHolder)
    AHolder->SetFieldStream(AEntity, AFieldName, std::move(AStream));
  else
    AEntity->_SetFieldStream(nullptr, AFieldName, std::move(AStream));
}

TEntity* NullEntity() {
  // Built on first use and freed at program end, after every domain.
  static TEntity nullEntity(nullptr, nullptr);
  return &nullEntity;
}

// Never returns nullptr: a non-object variant, or an object that is not an entity, maps to the
// shared null entity, so callers can ask IsNull on the result.
TEntity* VarAsEntity(const Variant& AValue) {
  if (!AValue.IsObject()) return NullEntity();
  auto* entity = dynamic_cast<TEntity*>(AValue.RawObject());
  return entity ? entity : NullEntity();
}

// --- field plan ---

namespace {

using TMakeField = TBaseField* (*)(void* AWhere, TEntity* AEntity, TFieldDef* AFieldDef);

// Constructs the field in memory the caller reserved; the caller keeps ownership of that memory.
template <class TField>
TBaseField* MakeField(void* AWhere, TEntity* AEntity, TFieldDef* AFieldDef) {
  return new (AWhere) TField(AEntity, AFieldDef);
}

// The runtime class of a field kind.
struct TFieldClass {
  TMakeField Make = nullptr;  // none: the kind has no runtime field
  size_t Size = 0;
  size_t Align = 1;
};

template <class TField>
constexpr TFieldClass FieldClass() {
  static_assert(alignof(TField) <= alignof(TFieldPtr), "fields follow the entity's head without further padding");
  return {&MakeField<TField>, sizeof(TField), alignof(TField)};
}

// Indexed by the numeric field kind, so the entries must follow TFieldKind's enumerators in order,
// as the trailing names show.
const TFieldClass& FieldClassOf(TFieldKind AKind) {
  static const TFieldClass cClasses[cLastFieldKind + 1] = {
      {},                            // fkNotDefined
      FieldClass<TStringField>(),    // fkString
      FieldClass<TIntegerField>(),   // fkInteger
      FieldClass<TIntegerField>(),   // fkEnum
      FieldClass<TIntegerField>(),   // fkFlag
      FieldClass<TFloatField>(),     // fkFloat
      FieldClass<TDateTimeField>(),  // fkDateTime
      FieldClass<TBooleanField>(),   // fkBoolean
      FieldClass<TColorField>(),     // fkColor
      FieldClass<TCurrencyField>(),  // fkCurrency
      FieldClass<TEntityField>(),    // fkObject
      FieldClass<TListField>(),      // fkList
      FieldClass<TBlobField>(),      // fkBlob
  };
  static const TFieldClass cNone;
  const int kind = static_cast<int>(AKind);
  // A kind outside the table, or fkNotDefined with its empty entry, fails the assertion, so a
  // returned Make can always be called.
  const TFieldClass& result = kind >= 0 && kind <= cLastFieldKind ? cClasses[kind] : cNone;
  TV_ASSERT(result.Make, QStringLiteral("Field type is not supported!"));
  return result;
}

// An entity's head, padded so that the fields after it are aligned (no field
// class needs more than a pointer's alignment).
constexpr size_t cEntityHead = (sizeof(TEntity) + alignof(TFieldPtr) - 1) / alignof(TFieldPtr) * alignof(TFieldPtr);

// Rounds up to a multiple of AAlign: AlignUp(13, 8) is 16, AlignUp(16, 8) stays 16.
size_t AlignUp(size_t AOffset, size_t AAlign) {
  return (AOffset + AAlign - 1) / AAlign * AAlign;
}

// A lasting Null for ApplyDefault to refer to when a simple field has no simple definition to give
// a default.
const Variant& NullDefault() {
  static const Variant cNull = Variant::Null();
  return cNull;
}

// Whether a new field of AKind already holds what ADefault sets: Null, or a
// zero of the kind's own type (a colour starts as "no colour", so not it).
// Read per record, as a default may change after the plan was made.
bool NewFieldHolds(TFieldKind AKind, const Variant& ADefault) {
  switch (ADefault.VarType()) {
    case varNull:
      return true;
    case varInteger:
      // An integer zero counts only for kinds held as integers; on a float, currency or colour
      // field it is still set, as those fields do not start as that integer.
      return ADefault.RawInteger() == 0 && (AKind == fkInteger || AKind == fkEnum || AKind == fkFlag);
    case varDouble:
      // Bit for bit: -0.0 is set as given.
      return AKind == fkFloat && std::bit_cast<uint64_t>(ADefault.RawDouble()) == 0;
    case varBoolean:
      return AKind == fkBoolean && !ADefault.RawBoolean();
    default:
      return false;
  }
}

}  // namespace

// How the entities of one definition lay out and start their fields: worked
// out once per definition instead of per record. It refers to configuration
// objects only, so the domains of one configuration share it.
class TFieldPlan {
 public:
  struct TSlot {
    TFieldDef* FieldDef;
    TMakeField Make;
    size_t Offset;                    // from the entity's start, past its head
    bool TakesDefault;                // a simple kind
    const TSimpleFieldDef* Defaults;  // may be none for a simple kind: Null
  };

  // Lays the fields out in definition order after the entity head, each aligned to its own class;
  // e.g. an 8-aligned field after one ending at offset 60 starts at 64.
  explicit TFieldPlan(const TDefinition& ADefinition) {
    FSlots.reserve(static_cast<size_t>(ADefinition.FieldCount()));
    size_t offset = cEntityHead;
    for (int i = 0; i < ADefinition.FieldCount(); ++i) {
      TFieldDef* fieldDef = ADefinition.Field(i);
      const TFieldClass& fieldClass = FieldClassOf(fieldDef->Kind());
      offset = AlignUp(offset, fieldClass.Align);
      const bool simple = IsSimpleKind(fieldDef->Kind());
      FSlots.push_back(
          {fieldDef, fieldClass.Make, offset, simple, simple ? dynamic_cast<TSimpleFieldDef*>(fieldDef) : nullptr});
      offset += fieldClass.Size;
    }
    FBlockSize = offset;
    // A field finds its entity by a 16-bit distance.
    FFits = offset <= UINT16_MAX;
    // An oversized plan keeps its slots but builds no layout; Make sees Fits false and falls back
    // to separately made fields.
    if (!FFits) return;
    // One entry per cFieldAlign step of the block, so a field's offset divided by cFieldAlign
    // indexes its definition; entries between fields stay null.
    FLayout.DefByOffset.resize(offset / TFieldLayout::cFieldAlign + 1);
    for (const TSlot& slot : FSlots) {
      // Measured from FFieldList's own position inside the entity rather than from the block's
      // start; UsePlaced hands these to the list.
      FLayout.ListOffsets.push_back(static_cast<uint16_t>(slot.Offset - TEntity::FieldListOffset()));
      FLayout.DefByOffset[slot.Offset / TFieldLayout::cFieldAlign] = slot.FieldDef;
    }
  }

  // The plan of ADefinition, made on first use and kept by the definition.
  static const TFieldPlan& Of(TDefinition* ADefinition) {
    // The first call stores the plan in the definition as a shared pointer; later calls return
    // that same plan.
    if (!ADefinition->FieldPlan()) ADefinition->SetFieldPlan(std::make_shared<const TFieldPlan>(*ADefinition));
    return *ADefinition->FieldPlan();
  }

  const std::vector<TSlot>& Slots() const { return FSlots; }
  // The entity's head and its fields.
  size_t BlockSize() const { return FBlockSize; }
  // Every field lies within reach of a 16-bit distance: the entity can be
  // laid out by the plan.
  bool Fits() const { return FFits; }
  const TFieldLayout& Layout() const { return FLayout; }

 private:
  std::vector<TSlot> FSlots;
  TFieldLayout FLayout;
  size_t FBlockSize = 0;
  bool FFits = false;
};

// --- TFieldList ---

void TFieldDeleter::operator()(TBaseField* AField) const {
  // Read before the destructor runs, as the flag lives in the field being destroyed.
  const bool inBlock = AField->InEntityBlock();
  // A separately made field sits right after its THead, so its allocation began at the head; a
  // field in an entity block is only destroyed, as the block's memory belongs to the entity.
  auto* head = reinterpret_cast<std::byte*>(AField) - sizeof(TBaseField::THead);
  AField->~TBaseField();
  if (!inBlock) ::operator delete(head);
}

// The array is freed only when the list allocated it; a placed list's offsets belong to the plan.
TFieldList::~TFieldList() {
  clear();
  if (FOwnsItems) ::operator delete(FItems);
}

// Only a list that is empty and never allocated may switch to placed mode; the entity then counts
// each field in with AddPlaced once it is built.
void TFieldList::UsePlaced(const uint16_t* AOffsets) {
  TV_ASSERT(FSize == 0 && !FOwnsItems, QStringLiteral("Fields placed into a used list"));
  FOffsets = AOffsets;
  FPlaced = true;
}

void TFieldList::push_back(TFieldPtr AField) {
  // A placed list has no array to append to, so the first push converts it: Grow copies the placed
  // pointers into a new array of at least 4 slots.
  if (FPlaced || FSize == FCapacity) Grow(std::max<uint32_t>(4, FCapacity * 2u));
  new (&FItems[FSize++]) TFieldPtr(std::move(AField));
}

void TFieldList::Grow(uint32_t ACapacity) {
  // The new capacity is at least one above the size and at most cMaxCapacity; at the cap the
  // assertion fires rather than letting the uint16_t capacity wrap.
  const uint32_t capacity = std::min(std::max(ACapacity, FSize + 1), cMaxCapacity);
  TV_ASSERT(capacity > FSize, QStringLiteral("Too many fields in a definition"));
  auto* items = static_cast<TFieldPtr*>(::operator new(capacity * sizeof(TFieldPtr)));
  for (uint32_t i = 0; i < FSize; ++i) {
    if (FPlaced) {
      // A placed field stays where it is; its pointer knows not to free it.
      new (&items[i]) TFieldPtr((*this)[i]);
    } else {
      new (&items[i]) TFieldPtr(std::move(FItems[i]));
      FItems[i].~TFieldPtr();
    }
  }
  // After the copy the list owns its array and is no longer placed, whatever it was before.
  if (FOwnsItems) ::operator delete(FItems);
  FItems = items;
  FCapacity = static_cast<uint16_t>(capacity);
  FOwnsItems = true;
  FPlaced = false;
}

void TFieldList::clear() {
  if (FPlaced) {
    // Placed fields go through the deleter, which destroys them but leaves their memory to the
    // entity block.
    for (uint32_t i = 0; i < FSize; ++i) TFieldDeleter()((*this)[i]);
    // What comes next is kept in a heap array.
    FItems = nullptr;
    FPlaced = false;
  } else {
    for (uint32_t i = 0; i < FSize; ++i) FItems[i].~TFieldPtr();
  }
  FSize = 0;
}

// Moves every field out and leaves the list empty; pointers of placed fields are built from their
// offsets, and the list then keeps a heap array for what is pushed next, as UpdateFields needs.
std::vector<TFieldPtr> TFieldList::TakeAll() {
  std::vector<TFieldPtr> result;
  result.reserve(FSize);
  for (uint32_t i = 0; i < FSize; ++i) {
    if (FPlaced) {
      result.emplace_back((*this)[i]);
    } else {
      result.push_back(std::move(FItems[i]));
      FItems[i].~TFieldPtr();
    }
  }
  if (FPlaced) {
    FItems = nullptr;
    FPlaced = false;
  }
  FSize = 0;
  return result;
}

// --- TEntity ---

TEntity::TEntity(TDomain* ADomain, TDefinition* ADefinition)
    : TEntity(ADomain, ADefinition, ADomain && ADefinition ? ADomain->CollectionByName(ADefinition->Name()) : nullptr,
              nullptr) {}

// With a plan the fields are built inside this entity's own block, which the caller must have
// sized to the plan, as Make does; without one each field is allocated separately.
TEntity::TEntity(TDomain* ADomain, TDefinition* ADefinition, TCollection* ACollection, const TFieldPlan* APlan)
    : FDomain(ADomain), FDefinition(ADefinition), FIsNull(ADefinition == nullptr) {
  if (ACollection) SetCollection(ACollection);
  if (ADefinition) {
    FIsEnvSpecific = ADefinition->HasFlag(ccEnvSpecific);
    if (APlan)
      PlaceFields(*APlan);
    else
      CreateFields();
  } else {
    FDisplayName = QStringLiteral("< --- >");
  }
}

// Allocates BlockSize bytes holding the entity and all its fields when the plan fits, otherwise
// sizeof(TEntity) only, with fields then allocated one by one.
std::unique_ptr<TEntity> TEntity::Make(TDomain* ADomain, TDefinition* ADefinition, TCollection* ACollection) {
  const TFieldPlan* plan = ADefinition ? &TFieldPlan::Of(ADefinition) : nullptr;
  if (plan && !plan->Fits()) plan = nullptr;
  void* block = ::operator new(plan ? plan->BlockSize() : sizeof(TEntity));
  try {
    // If the constructor throws, the members already built are destroyed by the language and the
    // raw block is freed below.
    return std::unique_ptr<TEntity>(new (block) TEntity(ADomain, ADefinition, ACollection, plan));
  } catch (...) {
    ::operator delete(block);
    throw;
  }
}

TEntity::~TEntity() {
  // Views first: they must forget this entity rather than unsubscribe later.
  if (FRare)
    for (const auto& entry : FRare->UIListeners)
      entry.second->ForEach([this](TDomainListener* AView) {
        try {
          AView->SenderFreeing(this);
        } catch (...) {
        }
      });
  // Detaching is skipped while the domain is being destroyed; any exception from it is swallowed,
  // as a destructor must not throw.
  if (!FIsNull && !(Domain() && Domain()->IsDestroying())) {
    try {
      DetachReferences();
    } catch (...) {
    }
  }
  if (FRare) {
    try {
      if (FRare->Link) FRare->Link->UnlinkOwner();
    } catch (...) {
    }
    FRare->UIListeners.clear();
  }
  FListeners.Clear();
  FFieldList.clear();
  FInCollection = false;
  FDefinition = nullptr;
  FDomain = nullptr;
}

// The warning is silenced because TEntity is not standard-layout, for which offsetof is only
// conditionally supported.
size_t TEntity::FieldListOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  return offsetof(TEntity, FFieldList);
#pragma GCC diagnostic pop
}

// A factory that builds through Make, so entities made by it get the plan's single-block layout.
TEntityClass TEntity::EntityClass() {
  return [](TDomain* ADomain, TDefinition* ADefinition, TCollection* ACollection) {
    return Make(ADomain, ADefinition, ACollection);
  };
}

void TEntity::DetachReferences() {
  // Outgoing: what this entity's fields registered with others.
  // Only entity and list fields register anything; the others do nothing here.
  for (TBaseField* field : FFieldList) field->Unsubscribe();
  // Incoming: references to this entity and list memberships.
  const std::vector<TBaseField*> listeners = FListeners.Items();
  FListeners.Clear();
  for (TBaseField* field : listeners) {
    if (auto* entityField = dynamic_cast<TEntityField*>(field))
      entityField->ForgetEntity(this);
    else if (auto* listField = dynamic_cast<TListField*>(field))
      listField->ForgetEntity(this);
  }
  // Lists without a master field hold entities without registering.
  if (Domain()) {
    // Scans every entity of every collection of each owning definition, so the cost grows with the
    // size of those collections.
    for (TListFieldDef* listDef : FDefinition->OwnerLists()) {
      if (!listDef->MasterFieldName().isEmpty()) continue;
      for (TCollection* collection : Domain()->CollectionsByDefinition(listDef->Definition()))
        for (int i = 0; i < collection->Count(); ++i)
          if (auto* list = dynamic_cast<TListField*>(collection->GetEntity(i)->FindField(listDef->Name())))
            list->ForgetEntity(this);
    }
    if (FRare && !FRare->UIListeners.empty()) {
      FRare->UIListeners.clear();
      Domain()->RemoveViewSubscription(this);
    }
  }
}

TDomain* TEntity::CollectionDomain() const {
  return static_cast<const TEntity*>(FCollection)->Domain();
}

// Setting a collection marks the entity as held by it; clearing one matters only when it was held,
// and then the collection's domain is stored as the entity's own before the flag drops, so
// Domain() keeps answering.
void TEntity::SetCollection(TCollection* ACollection) {
  if (ACollection) {
    FCollection = ACollection;
    FInCollection = true;
  } else if (FInCollection) {
    FDomain = CollectionDomain();
    FInCollection = false;
  }
}

// Made on first use, even from const methods, so entities without a link, environment ID or views
// carry only a null pointer.
TEntity::TRareParts& TEntity::Rare() const {
  if (!FRare) FRare = std::make_unique<TRareParts>();
  return *FRare;
}

TLinkRef TEntity::GetLink() const {
  TRareParts& rare = Rare();
  // The link is made once and kept in the rare parts; each call returns a reference adopted from
  // it.
  if (!rare.Link) rare.Link = new TLink(const_cast<TEntity*>(this));
  return TLinkRef::Adopt(rare.Link->GetLink());
}

const QString& TEntity::EnvironmentID() const {
  static const QString cNone;
  return FRare ? FRare->EnvironmentID : cNone;
}

void TEntity::SetEnvironmentID(const QString& AEnvironmentID) {
  // An empty ID on an entity without rare parts allocates nothing.
  if (FRare || !AEnvironmentID.isEmpty()) Rare().EnvironmentID = AEnvironmentID;
  // Remote means environment-specific and tagged with an environment other than the domain's,
  // compared ignoring case; without a domain it is never remote.
  FIsRemote =
      FIsEnvSpecific && Domain() && EnvironmentID().compare(Domain()->EnvironmentID(), Qt::CaseInsensitive) != 0;
}

const QString& TEntity::CollectionName() const {
  return FDefinition ? FDefinition->Name() : cNoName;
}

// Views are told only of a real change of state.
void TEntity::SetViewState(TViewState AViewState) {
  if (FViewState == AViewState) return;
  FViewState = AViewState;
  NotifyView(dckViewStateChanged, this, QString());
}

void TEntity::CreateFields() {
  for (int i = 0; i < FDefinition->FieldCount(); ++i) CreateField(FDefinition->Field(i));
}

// Each field is constructed at its slot offset inside this entity and records that offset;
// defaults are applied only where the new field does not already hold them.
void TEntity::PlaceFields(const TFieldPlan& APlan) {
  const TFieldLayout& layout = APlan.Layout();
  FPlacedDefs = layout.DefByOffset.data();
  FFieldList.UsePlaced(layout.ListOffsets.data());
  auto* block = reinterpret_cast<std::byte*>(this);
  for (const TFieldPlan::TSlot& slot : APlan.Slots()) {
    TBaseField* field = slot.Make(block + slot.Offset, this, slot.FieldDef);
    field->FOwnerOffset = static_cast<uint16_t>(slot.Offset);
    // A field is counted only once built, so if a later constructor throws, the list covers
    // exactly the fields that must be destroyed.
    FFieldList.AddPlaced();
    if (slot.TakesDefault && slot.Defaults && !NewFieldHolds(slot.FieldDef->Kind(), slot.Defaults->DefaultValue()))
      ApplyDefault(field, slot.Defaults);
  }
}

TBaseField* TEntity::CreateField(TFieldDef* AFieldDef) {
  const TFieldClass& fieldClass = FieldClassOf(AFieldDef->Kind());
  // The field apart from the block: its owner and definition in a head before it.
  void* memory = ::operator new(sizeof(TBaseField::THead) + fieldClass.Size);
  auto* head = new (memory) TBaseField::THead{this, AFieldDef};
  TFieldPtr field;
  try {
    // If the field's constructor throws, the raw memory is freed here, as no pointer owns it yet.
    field = TFieldPtr(fieldClass.Make(head + 1, this, AFieldDef));
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
  TBaseField* result = field.get();
  FFieldList.push_back(std::move(field));
  // Separately made fields always get their default, unlike placed ones, which skip defaults a new
  // field already holds.
  FieldInitialize(result);
  return result;
}

// Brings the fields in line with a changed definition: a field stays only if the definition's
// field of its name is the very object it was made from; the rest are removed, and each definition
// field not present is made anew and appended.
void TEntity::UpdateFields() {
  if (FIsNull) return;
  std::vector<TFieldPtr> fields = FFieldList.TakeAll();
  std::vector<TFieldPtr> removed;
  for (TFieldPtr& field : fields) {
    if (FDefinition->FieldByName(field->FieldName()) == field->FieldDef())
      FFieldList.push_back(std::move(field));
    else
      removed.push_back(std::move(field));
  }
  for (int i = 0; i < FDefinition->FieldCount(); ++i) {
    TFieldDef* fieldDef = FDefinition->Field(i);
    const bool exists = std::any_of(FFieldList.begin(), FFieldList.end(),
                                    [fieldDef](const TBaseField* AField) { return AField->FieldDef() == fieldDef; });
    if (!exists) CreateField(fieldDef);
  }
  // Removed fields are unsubscribed here and freed when the vector goes out of scope at the end.
  for (auto& field : removed) field->Unsubscribe();
}

// Only simple kinds are reset; object, list and blob fields keep their values.
void TEntity::ResetToDefault() {
  for (TBaseField* field : FFieldList) FieldInitialize(field);
}

void TEntity::FieldInitialize(TBaseField* AField) {
  if (IsSimpleKind(AField->FieldKind())) ApplyDefault(AField, dynamic_cast<TSimpleFieldDef*>(AField->FieldDef()));
}

void TEntity::ApplyDefault(TBaseField* AField, const TSimpleFieldDef* AFieldDef) {
  const Variant& defaultValue = AFieldDef ? AFieldDef->DefaultValue() : NullDefault();
  // A string default on a date-time field is a relative keyword, resolved against the domain's
  // clock or, without a domain, the system clock; e.g. "tomorrow" gives the next day's date.
  if (AField->FieldDef()->Kind() == fkDateTime && VarIsStr(defaultValue)) {
    const TDateTime now = Domain() ? Domain()->Now() : ::Now();
    AField->InternalSetValue(RelativeDate(defaultValue.RawString(), now));
    return;
  }
  AField->InternalSetValue(defaultValue);
}

void TEntity::SubscribeFields() {
  for (TBaseField* field : FFieldList) field->Subscribe();
}

void TEntity::UnsubscribeFields() {
  for (TBaseField* field : FFieldList) field->Unsubscribe();
}

// Fields finish their changes before the display name is recomputed, so the name sees the new
// values.
void TEntity::ProcessFields() {
  for (TBaseField* field : FFieldList) field->AfterChanges(nullptr);
  UpdateDisplayName();
}

TBaseField* TEntity::FindField(const QString& AFieldName) const {
  if (FIsNull) return nullptr;
  // Over a few fields a scan is cheaper than hashing the name; names are
  // unique in an entity as in its definition.
  const QStringView name(AFieldName);
  if (FFieldList.size() <= cScannedFieldCount) {
    for (TBaseField* field : FFieldList)
      if (SameName(field->FieldName(), name)) return field;
    return nullptr;
  }
  const int index = FDefinition->IndexOfField(AFieldName);
  if (index < 0) return nullptr;
  // Fields follow the definition's order unless a restructuring appended some.
  if (index < FieldCount() && SameName(FFieldList[static_cast<size_t>(index)]->FieldName(), name))
    return FFieldList[static_cast<size_t>(index)];
  // The position did not match, so the whole list is scanned.
  for (TBaseField* field : FFieldList)
    if (SameName(field->FieldName(), name)) return field;
  return nullptr;
}

TBaseField* TEntity::FieldByName(const QString& AFieldName) const {
  TBaseField* field = FindField(AFieldName);
  // Unlike FindField, a missing field raises, naming the field and the collection.
  if (!field)
    throw Exception(QStringLiteral("Запрашиваемое поле [%1] отсутствует в объекте из коллекции [%2]")
                        .arg(AFieldName, CollectionName()));
  return field;
}

// Asks the definition, not the fields made so far; the small scan compares names with ==, while
// FindField uses SameName.
bool TEntity::FieldExists(const QString& AFieldName) const {
  if (!FDefinition) return false;
  if (static_cast<size_t>(FDefinition->FieldCount()) > cScannedFieldCount) return FDefinition->FieldExists(AFieldName);
  for (int i = 0; i < FDefinition->FieldCount(); ++i)
    if (FDefinition->Field(i)->Name() == AFieldName) return true;
  return false;
}

Variant TEntity::GetFieldValue(const QString& AFieldName) const {
  return FieldByName(AFieldName)->GetValue();
}

Variant TEntity::GetAnyFieldValue(const QString& AFieldName) const {
  return AnyValueOf(FieldByName(AFieldName));
}

Variant TEntity::AnyValueOf(const TBaseField* AField) {
  // The kind names the class: display names run this for every record.
  switch (AField->FieldDef()->Kind()) {
    case fkObject: {
      auto* entityField = static_cast<const TEntityField*>(AField);
      // An unresolved reference gives an empty string instead of a display name.
      return entityField->IsResolved() ? entityField->Entity()->DisplayName() : QString();
    }
    case fkList:
      return QString();
    default:
      return AField->GetValue();
  }
}

TEntity* TEntity::GetFieldEntity(const QString& AFieldName) const {
  return ExtractEntity(AFieldName);
}

// A missing field raises; an existing field that is not a blob gives nullptr.
TStream* TEntity::GetFieldBlob(const QString& AFieldName) const {
  auto* blob = dynamic_cast<TBlobField*>(FieldByName(AFieldName));
  return blob ? blob->Stream() : nullptr;
}

// Null members are left out; an existing field that is not a list gives an empty vector, and a
// missing one raises.
std::vector<TEntity*> TEntity::GetFieldList(const QString& AFieldName) const {
  std::vector<TEntity*> result;
  if (auto* list = dynamic_cast<TListField*>(FieldByName(AFieldName))) {
    for (int i = 0; i < list->Count(); ++i) {
      TEntity* real = list->GetRealEntity(i);
      if (!real->IsNull()) result.push_back(real);
    }
  }
  return result;
}

TEntity* TEntity::ExtractEntity(const QString& AFieldName) const {
  auto* field = dynamic_cast<TEntityField*>(FieldByName(AFieldName));
  TV_ASSERT(field, QStringLiteral("Not object field used for extraction"));
  return field->Entity();
}

// Walks every part but the last through object fields; e.g. "Owner.Address.City" goes through
// Owner and Address, then finds City. An unresolved or null link on the way gives nullptr, a
// non-object step fails the assertion, and a missing last field raises.
TBaseField* TEntity::ExtractFieldFromPath(const QString& AFieldPath) const {
  const QStringList parts = AFieldPath.split(QLatin1Char('.'));
  const TEntity* entity = this;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    auto* field = dynamic_cast<TEntityField*>(entity->FindField(parts[i]));
    TV_ASSERT(field, QStringLiteral("Wrong name for field path"));
    entity = field->IsResolved() ? field->Entity() : nullptr;
    if (!entity || entity->IsNull()) return nullptr;
  }
  return entity->FieldByName(parts.last());
}

// Only the first dot is split here; the rest of the path is handed to that field to continue, and
// "IsNull" is a pseudo-field answered by the entity itself.
Variant TEntity::ExtractFieldValue(const QString& AFieldName) const {
  const qsizetype dot = AFieldName.indexOf(QLatin1Char('.'));
  if (dot < 0) {
    if (AFieldName == QLatin1String("IsNull")) return FIsNull;
    if (FIsNull) return Variant::Null();
    return GetAnyFieldValue(AFieldName);
  }
  // A path through an empty reference ends here instead of failing.
  if (FIsNull) return Variant::Null();
  return FieldByName(AFieldName.left(dot))->ExtractFieldValue(AFieldName.mid(dot + 1));
}

bool TEntity::InstanceOf(const QString& ATypeName) const {
  return FDefinition && FDefinition->IsDescendantOf(ATypeName);
}

// Entities of action and report definitions count as parameter records.
bool TEntity::IsParam() const {
  return dynamic_cast<TSysAction*>(FDefinition) || dynamic_cast<TSysReport*>(FDefinition);
}

// False as soon as any required field is null.
bool TEntity::IsValid() const {
  for (TBaseField* field : FFieldList)
    if (field->FieldDef()->HasFlag(cfRequired) && field->IsNull()) return false;
  return true;
}

int TEntity::VisibleFieldCount(TUserSession* ASession) const {
  int count = 0;
  for (TBaseField* field : FFieldList)
    if (!field->InUIState(ASession, vsHidden)) ++count;
  return count;
}

QString TEntity::GetCaption() const {
  if (!FDefinition) return QString();
  // Without an interactor the domain's language answers.
  return Domain() ? Domain()->Translate(FDefinition->FullName() + QStringLiteral("@Caption"), FDefinition->_Caption())
                  : FDefinition->_Caption();
}

QString TEntity::FullText() const {
  // Empty without a domain, configuration or script to build the text.
  if (FIsNull || !Domain() || !Domain()->Configuration() || !Domain()->Configuration()->Script()) return QString();
  return Domain()->Configuration()->Script()->FullText(const_cast<TEntity*>(this));
}

TEntity* TEntity::FindSimilar(TUserSession* ASession) const {
  return Collection() ? Collection()->FindSimilarEntity(ASession, const_cast<TEntity*>(this)) : nullptr;
}

// Without a script the previous display name stays.
void TEntity::UpdateDisplayName() {
  TDomain* domain = Domain();
  if (FIsNull || !domain || !domain->Configuration() || !domain->Configuration()->Script()) return;
  FDisplayName = domain->Configuration()->Script()->DisplayName(this);
}

// The tag folds the address to 32 bits, high half XOR low half, printed as 8 upper-case hex
// digits; e.g. 0x00007F0012345678 gives 12342978.
QString TEntity::ToString() const {
  const auto address = reinterpret_cast<quintptr>(this);
  const auto identity = static_cast<uint32_t>(address ^ (static_cast<quint64>(address) >> 32));
  const QString tail = QStringLiteral(" [%1]").arg(identity, 8, 16, QLatin1Char('0')).toUpper();
  if (FIsNull) return QStringLiteral("{{EMPTY}}") + tail;
  return QStringLiteral("(%1) %2: %3").arg(FDefinition->Name()).arg(FID).arg(FDisplayName) + tail;
}

// Text for display: unlike FieldToString, an unknown name gives the display name instead of
// raising, and booleans give no text.
QString TEntity::FieldText(const QString& AFieldName) const {
  TBaseField* field = FindField(AFieldName);
  if (!field) return FDisplayName;
  const Variant value = field->GetValue();
  switch (field->FieldKind()) {
    case fkCurrency:
      return FormatCurr(QStringLiteral("#,##0.00;;0"), VarAsCurrency(value));
    case fkDateTime: {
      const TDateTime date = VarAsDateTime(value);
      if (date < 2) return QStringLiteral(" -");
      const QString& style = field->FieldDef()->StyleName();
      // Time is shown when the style name is a non-empty substring of "datetime", such as
      // "datetime" or "time"; "date" matches as well.
      const bool withTime = !style.isEmpty() && QStringLiteral("datetime").contains(style);
      return FormatDateTime(withTime ? QStringLiteral("dd.mm.yyyy  h:nn:ss") : QStringLiteral("dd.mm.yyyy"), date);
    }
    case fkBoolean:
      return QString();
    case fkObject: {
      auto* entityField = static_cast<TEntityField*>(field);
      if (!entityField->IsResolved() || entityField->Entity()->IsNull()) return QString();
      return entityField->Entity()->DisplayName();
    }
    case fkList:
    case fkBlob:
      // Object references have no text of their own.
      return QString();
    default:
      return VarToStr(value);
  }
}

// A missing field raises; a colour gives 8 upper-case hex digits, an enumeration its dictionary
// text, and a blob its stream size.
QString TEntity::FieldToString(const QString& AFieldName) const {
  TBaseField* field = FieldByName(AFieldName);
  const Variant value = field->GetValue();
  switch (field->FieldKind()) {
    case fkString:
      return VarToStr(value);
    case fkInteger:
    case fkFlag:
      return QString::number(VarAsInteger(value));
    case fkEnum: {
      auto* fieldDef = static_cast<TSimpleFieldDef*>(field->FieldDef());
      return EnumerationText(Domain() ? Domain()->Configuration() : nullptr, fieldDef->Dictionary(),
                             VarAsInteger(value), Domain() ? Domain()->Translator() : nullptr);
    }
    case fkFloat:
      return FloatToStr(VarAsFloat(value));
    case fkDateTime:
      return FormatDateTime(QStringLiteral("dd.mm.yyyy"), VarAsDateTime(value));
    case fkBoolean:
      return VarAsBoolean(value) ? QStringLiteral("Yes") : QStringLiteral("No");
    case fkColor:
      return QStringLiteral("%1").arg(static_cast<uint32_t>(VarAsColor(value)), 8, 16, QLatin1Char('0')).toUpper();
    case fkCurrency:
      return CurrToStr(VarAsCurrency(value));
    case fkObject: {
      auto* entityField = static_cast<TEntityField*>(field);
      if (!entityField->IsResolved() || entityField->Entity()->IsNull()) return QString();
      return entityField->Entity()->DisplayName();
    }
    case fkBlob: {
      TStream* stream = static_cast<TBlobField*>(field)->Stream();
      return QStringLiteral("size=") + QString::number(stream ? stream->Size() : 0);
    }
    default:
      return QString();
  }
}

// A listing such as "Name": 2 covering only the names whose view lists are not empty.
QString TEntity::UIListenerCount() const {
  QStringList parts;
  if (FRare)
    for (const auto& entry : FRare->UIListeners)
      if (!entry.second->IsEmpty()) parts << QStringLiteral("\"%1\": %2").arg(entry.first).arg(entry.second->Count());
  return parts.join(QStringLiteral(", "));
}

// Without a name the definition's state field is used; a field that is not an enumeration gives
// nullptr, and any std::exception is logged and answered with nullptr.
TState* TEntity::EntityState(const QString& AFieldName) const {
  if (FIsNull) return nullptr;
  try {
    TFieldDef* fieldDef = AFieldName.isEmpty() ? FDefinition->StateFieldDef() : FDefinition->FieldByName(AFieldName);
    if (!fieldDef || fieldDef->Kind() != fkEnum) return nullptr;
    TStateMachine* machine = FindStateMachine(Domain() ? Domain()->Configuration() : nullptr,
                                              static_cast<TSimpleFieldDef*>(fieldDef)->Dictionary());
    return machine->StateByID(VarAsInteger(GetFieldValue(fieldDef->Name())));
  } catch (const std::exception& e) {
    WorkingLog(Domain(), QStringLiteral("Ошибка получения состояния: ") + ExceptionMessage(e));
    return nullptr;
  }
}

QString TEntity::GetStateCaption(const QString& AFieldName) const {
  TState* state = EntityState(AFieldName);
  if (!state) return QStringLiteral("не определено");
  return Domain() ? Domain()->Translate(state->FullName(), state->DisplayText()) : state->DisplayText();
}

// A refused transition is logged and returns false without touching the field; an allowed one is
// written through the holder when given.
bool TEntity::_SetState(TChangeHolder* AHolder, int ANewState) {
  TState* state = EntityState();
  if (!state) return false;
  if (!state->CanTransitToState(ANewState)) {
    WorkingLog(Domain(), FDefinition->Name() + QStringLiteral(": попытка перейти из состояния ") + state->FullName() +
                             QStringLiteral(" в ") + QString::number(ANewState));
    return false;
  }
  SetValueVia(AHolder, this, FDefinition->StateFieldDef()->Name(), ANewState);
  return true;
}

// Unknown names and non-simple fields are ignored without error.
void TEntity::_SetFieldValue(TChangeHolder* AHolder, const QString& AFieldName, const Variant& AValue) {
  TBaseField* field = FindField(AFieldName);
  if (field && IsSimpleKind(field->FieldKind())) field->SetValue(AHolder, AValue);
}

void TEntity::_SetFieldEntity(TChangeHolder* AHolder, const QString& AFieldName, TEntity* AEntity) {
  if (auto* field = dynamic_cast<TEntityField*>(FindField(AFieldName)))
    field->SetEntity(AHolder, AEntity ? AEntity : NullEntity());
}

void TEntity::_SetFieldStream(TChangeHolder* AHolder, const QString& AFieldName, std::unique_ptr<TStream> AStream) {
  if (auto* field = dynamic_cast<TBlobField*>(FindField(AFieldName))) field->SetStream(AHolder, std::move(AStream));
}

// Names are split on ';' and paired with values by position, extra ones on either side ignored.
// Without APopulateAll only cfNotSave fields and names prefixed '!' are set; e.g. "A;!B" sets only
// B. Values bypass any holder, and an unknown name raises.
void TEntity::Populate(const QString& AFieldNames, const std::vector<Variant>& AValues, bool APopulateAll) {
  if (FIsNull) return;
  const QStringList names = AFieldNames.split(QLatin1Char(';'));
  const size_t count = std::min(static_cast<size_t>(names.size()), AValues.size());
  for (size_t i = 0; i < count; ++i) {
    QString name = names[static_cast<qsizetype>(i)].trimmed();
    if (name.isEmpty()) continue;
    const bool forced = name.startsWith(QLatin1Char('!'));
    if (forced) name = name.mid(1);
    TBaseField* field = FindField(name);
    if (!field)
      throw Exception(QStringLiteral("Поле [%1] не существует в коллекции [%2]").arg(name, FDefinition->Name()));
    if (APopulateAll || forced || field->FieldDef()->HasFlag(cfNotSave)) field->InternalSetValue(AValues[i]);
  }
}

// The clone is made in this entity's collection through the holder, then filled; outside a
// collection nothing is cloned.
TEntity* TEntity::Clone(TChangeHolder* AHolder, const QString& AIgnoreFields) {
  if (!Collection()) return nullptr;
  TEntity* clone = Collection()->CreateNewEntity(AHolder, -1, nullptr);
  FillEntity(AHolder, clone, AIgnoreFields);
  return clone;
}

void TEntity::FillEntity(TChangeHolder* AHolder, TEntity* ATargetEntity, const QString& AIgnoreFields) {
  if (FIsNull || !ATargetEntity || ATargetEntity->IsNull()) return;
  const QStringList ignored = SplitNameList(AIgnoreFields);
  for (TBaseField* field : FFieldList) {
    const QString& name = field->FieldName();
    // Matched by name, so the target may be of another definition; a name it lacks is skipped.
    if (ignored.contains(name) || !ATargetEntity->FieldExists(name)) continue;
    const TFieldKind kind = field->FieldKind();
    if (IsSimpleKind(kind)) {
      SetValueVia(AHolder, ATargetEntity, name, RawValue(field));
    } else if (kind == fkObject) {
      auto* entityField = static_cast<TEntityField*>(field);
      if (entityField->IsResolved()) SetEntityVia(AHolder, ATargetEntity, name, entityField->Entity());
    } else if (kind == fkBlob) {
      TStream* stream = static_cast<TBlobField*>(field)->Stream();
      SetStreamVia(AHolder, ATargetEntity, name, stream ? stream->Clone() : nullptr);
    } else if (kind == fkList) {
      auto* list = static_cast<TListField*>(field);
      auto* targetList = dynamic_cast<TListField*>(ATargetEntity->FindField(name));
      // Only strong lists are copied, each member cloned in turn with its own master field
      // ignored, then linked into the target's list.
      if (!targetList || list->RelationPower() != rpStrong) continue;
      // The list may grow while we link (a self-referencing definition).
      std::vector<TEntity*> reals;
      for (int i = 0; i < list->Count(); ++i) reals.push_back(list->GetRealEntity(i));
      for (TEntity* real : reals) {
        if (real->IsNull()) continue;
        if (TEntity* clone = real->Clone(AHolder, list->MasterFieldName())) targetList->LinkListEntity(AHolder, clone);
      }
    }
  }
}

// Outside a collection nothing happens; the collection does the marking.
void TEntity::Delete(TChangeHolder* AHolder) {
  if (Collection()) Collection()->MarkEntityAsDeleted(AHolder, this);
}

// A second call, or a call on the null entity, returns at once.
void TEntity::SetDeleted(TChangeHolder* AHolder) {
  if (FIsNull || FDeleted) return;
  FDeleted = true;
  if (AHolder) AHolder->RegisterEntityDeleting(this);
  // Referrers change their own fields meanwhile: the walk skips those that left.
  FListeners.ForEachReverse([this, AHolder](TBaseField* AField) {
    AField->OwnerInstance()->ProcessLinkedEntityDeleted(AHolder, AField->FieldName(), this);
  });
  NotifyView(dckEntityDeleted, this, QString());
  // The entity keeps its own references registered: they still hold (a
  // cancelled deletion brings them back into use) and must be cleared when a
  // referenced entity goes.
  WorkingLog(Domain(), QStringLiteral("Entity is marked for deletion: %1[%2]").arg(FDefinition->Name()).arg(FID));
}

// Environment-specific entities take the domain's environment ID with their new ID, so they are
// not remote in this domain.
void TEntity::GenerateID() {
  TV_ASSERT(Collection(), QStringLiteral("Generation of new ID for already existed entity"));
  Collection()->GenerateEntityID(this);
  if (FIsEnvSpecific && Domain()) SetEnvironmentID(Domain()->EnvironmentID());
}

void TEntity::LoadFromStorage(TStorage* AStorage) {
  FIsNew = false;
  const TBaseField* loading = nullptr;
  try {
    // The guid is read before any field; when reading it fails, loading is still null and the
    // message names the guid column.
    if (FIsEnvSpecific) SetEnvironmentID(VarToStr(AStorage->ReadValue(QStringLiteral("guid"), fkString)));
    for (TBaseField* field : FFieldList) {
      loading = field;
      field->Load(AStorage);
    }
  } catch (const EConvertError& AError) {
    // A stored value that does not read names where to mend it; nothing of
    // this is spent while values read well.
    QString column = QStringLiteral("guid");
    if (loading) {
      column = loading->StorageName();
      // Object fields are stored as their storage name plus "_id"; e.g. a field stored as Owner
      // reads column Owner_id.
      if (loading->FieldKind() == fkObject) column += QStringLiteral("_id");
    }
    const TDefinition* table = Collection() ? Collection()->ContentDefinition() : FDefinition;
    throw EConvertError(QStringLiteral("Table \"%1\", record %2, column \"%3\": %4")
                            .arg(table ? table->StorageName() : QString())
                            .arg(FID)
                            .arg(column, ExceptionMessage(AError)));
  }
}

void TEntity::FieldInternalSetValue(const QString& AFieldName, const Variant& AValue) {
  if (TBaseField* field = FindField(AFieldName)) field->InternalSetValue(AValue);
}

// Fields whose JSON() gives nothing are left out of the object.
void TEntity::ExportToJSON(TJSONObject* AJSONObject) const {
  AJSONObject->AddPair(QStringLiteral("id"), std::make_unique<TJSONNumber>(FID));
  if (FIsEnvSpecific) AJSONObject->AddPair(QStringLiteral("guid"), std::make_unique<TJSONString>(EnvironmentID()));
  for (TBaseField* field : FFieldList)
    if (std::unique_ptr<TJSONValue> value = field->JSON()) AJSONObject->AddPair(field->FieldName(), std::move(value));
}

void TEntity::FillFromJSON(const TJSONObject* AJSONObject, bool AIsNew) {
  TV_ASSERT(!FIsNull, QStringLiteral("Attempt to load NullEntity"));
  TV_ASSERT(AJSONObject, QStringLiteral("Attempt to load from empty JSON object"));
  // Everything is checked before anything changes: a refused value leaves
  // the entity as it was.
  // Each field's value is looked up once: the pass that sets uses what the
  // checking pass found.
  QVarLengthArray<const TJSONPair*, 32> pairs;
  for (TBaseField* field : FFieldList) {
    const TJSONPair* pair = AJSONObject->Get(field->FieldName());
    pairs.push_back(pair);
    if (pair) field->CheckJSON(pair->JsonValue());
  }
  // Set only after every check has passed, so a refused value leaves the guid unchanged too.
  if (FIsEnvSpecific) SetEnvironmentID(AJSONObject->ExtractString(QStringLiteral("guid")));
  qsizetype index = 0;
  for (TBaseField* field : FFieldList) {
    // The first pass stored one entry per field, so both passes pair fields and values by
    // position.
    if (index >= pairs.size()) break;
    const TJSONPair* pair = pairs[index++];
    if (!pair) continue;
    // New entities take values through DoSetJSON, existing ones through SetJSON.
    if (AIsNew)
      field->DoSetJSON(pair->JsonValue());
    else
      field->SetJSON(pair->JsonValue());
  }
}

void TEntity::AddListener(TBaseField* AField) {
  FListeners.Add(AField);
}

void TEntity::RemoveListener(TBaseField* AField) {
  // Searched from the end: references taken last are usually dropped first.
  FListeners.Remove(AField);
}

std::vector<TEntityListener> TEntity::Listeners() const {
  std::vector<TEntityListener> result;
  for (TBaseField* field : FListeners.Items()) result.push_back({field->FieldName(), field->OwnerInstance()});
  return result;
}

// Views of the whole entity sit under the empty name, as SetViewState and SetDeleted notify with
// it.
TListenerList<TDomainListener*>* TEntity::UIListenersOf(const QString& AFieldName) const {
  if (FRare)
    for (const auto& entry : FRare->UIListeners)
      if (entry.first == AFieldName) return entry.second.get();
  return nullptr;
}

// A view already listed under the name is not added again and adds no second domain subscription.
void TEntity::AddUIListener(const QString& AFieldName, TDomainListener* AView) {
  if (FIsNull || !AView) return;
  TListenerList<TDomainListener*>* views = UIListenersOf(AFieldName);
  if (!views) {
    auto& lists = Rare().UIListeners;
    lists.emplace_back(AFieldName, std::make_unique<TListenerList<TDomainListener*>>());
    views = lists.back().second.get();
  }
  if (!views->AddUnique(AView)) return;
  if (Domain()) Domain()->AddViewSubscription(this);
}

// The domain subscription is dropped only when the view was actually listed under that name.
void TEntity::RemoveUIListener(const QString& AFieldName, TDomainListener* AView) {
  if (FIsNull) return;
  TListenerList<TDomainListener*>* views = UIListenersOf(AFieldName);
  if (!views || !views->Remove(AView)) return;
  if (Domain()) Domain()->RemoveViewSubscription(this);
}

bool TEntity::HasUIListeners() const {
  return FRare && std::any_of(FRare->UIListeners.begin(), FRare->UIListeners.end(),
                              [](const auto& AEntry) { return !AEntry.second->IsEmpty(); });
}

// Views under other field names are not told; those under this name are called from the last added
// to the first.
void TEntity::NotifyView(int AChangeKind, TObject* AParameter, const QString& AFieldName) {
  TListenerList<TDomainListener*>* views = UIListenersOf(AFieldName);
  if (!views || views->IsEmpty()) return;
  const TDomainChangeMessage message{DM_DOMAIN_CHANGED, AChangeKind, this, AParameter};
  views->ForEachReverse([&message](TDomainListener* AView) { AView->DomainChanged(message); });
}

// A direct change starts at depth 1, with the chain equal to the field name.
void TEntity::ProcessFieldChanged(TChangeHolder* AHolder, int AChangeKind, const QString& AFieldName,
                                  TEntity* AInstance) {
  ProcessLinkedEntityChanged(AHolder, AChangeKind, AFieldName, AFieldName, 1, AInstance);
}

// Reactions are scheduled on the holder to run with the change, or run at once without one over a
// copy of the list, so running them cannot invalidate what is being walked.
void TEntity::ProcessLinkedEntityChanged(TChangeHolder* AHolder, int AChangeKind, const QString& AFieldChain,
                                         const QString& AFieldName, int ADepth, TEntity* AInstance) {
  if (FIsNull || FDeleted) return;
  if (TReactions* reactions = FDefinition->Reactions()) {
    if (const std::vector<TReactionRef>* found = reactions->FindReactions(AFieldChain)) {
      if (AHolder) {
        AHolder->ScheduleCalculation(AFieldChain, this, AInstance);
      } else {
        const std::vector<TReactionRef> procs = *found;
        TUserSession* session = Domain() ? Domain()->DomainSession() : nullptr;
        for (const TReactionRef& reaction : procs) reaction->Proc(session, nullptr, this, AInstance);
      }
    }
  }
  UpdateDisplayName();
  NotifyView(AChangeKind, AInstance, AFieldName);
  TBaseField* field = FindField(AFieldName);
  // A list change stops here, before the collection and the referrers are told.
  if (field && field->FieldKind() == fkList) return;
  if (Collection()) Collection()->NotifyListeners(dckEntityChanged, this);
  // Propagates one level only: referrers of a directly changed entity hear at depth 2 and go no
  // further; e.g. City changed on an Address tells a Person referring through its field Address,
  // with chain "City.Address".
  if (FDefinition->HasFlag(ccNoPropagation) || ADepth >= 2) return;
  FListeners.ForEachReverse([&](TBaseField* AField) {
    AField->OwnerInstance()->ProcessLinkedEntityChanged(AHolder, dckEntityChanged,
                                                        AFieldChain + QLatin1Char('.') + AField->FieldName(),
                                                        AField->FieldName(), ADepth + 1, this);
  });
}

// With a holder the reference is cleared through it whatever it holds; without one only a
// reference still pointing at the deleted entity is cleared, and a list unlinks the entity either
// way.
void TEntity::ProcessLinkedEntityDeleted(TChangeHolder* AHolder, const QString& AFieldName, TEntity* AInstance) {
  TBaseField* field = FindField(AFieldName);
  if (auto* entityField = dynamic_cast<TEntityField*>(field)) {
    WorkingLog(Domain(), QStringLiteral("DELETE notification ") + AFieldName);
    if (AHolder)
      AHolder->SetFieldEntity(this, AFieldName, NullEntity());
    else if (entityField->IsResolved() && entityField->Entity() == AInstance)
      // A deletion without holder is final: the reference must not outlive it.
      entityField->SetEntity(nullptr, NullEntity());
  } else if (auto* listField = dynamic_cast<TListField*>(field)) {
    listField->UnlinkListEntity(AHolder, AInstance);
  }
}

// Clears the dependent reference when its chosen entity no longer fits this entity's master field:
// for an object master the chosen entity's link field must point at the same entity, for a plain
// one it must hold an equal value of the same kind.
void TEntity::ProcessMasterFieldChanged(TChangeHolder* AHolder, TObjectFieldDef* ADependentFieldDef,
                                        const QString& AMasterFieldName, const QString& ALinkFieldName) {
  if (!ADependentFieldDef || ADependentFieldDef->Kind() != fkObject) return;
  auto* dependent = dynamic_cast<TEntityField*>(FindField(ADependentFieldDef->Name()));
  if (!dependent || !dependent->IsResolved()) return;
  TEntity* chosen = dependent->Entity();
  if (chosen->IsNull()) return;
  TBaseField* master = FindField(AMasterFieldName);
  TBaseField* link = chosen->FindField(ALinkFieldName);
  if (!master || !link) return;
  bool belongs;
  if (auto* masterEntity = dynamic_cast<TEntityField*>(master)) {
    auto* linkEntity = dynamic_cast<TEntityField*>(link);
    belongs = linkEntity && linkEntity->IsResolved() && linkEntity->Entity() == masterEntity->Entity();
  } else {
    // A plain master field: the chosen entity must hold the same value.
    belongs = link->FieldKind() == master->FieldKind() && link->Compare(RawValue(master)) == 0;
  }
  if (!belongs) SetEntityVia(AHolder, this, ADependentFieldDef->Name(), NullEntity());
}
