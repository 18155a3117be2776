/*
 * Implements the base behaviour every entity field shares. SetValue and SetJSON are the change
 * paths: each takes the entity out of the search indexes and owner lists that depend on the field,
 * stores the value, puts the entity back and then runs the entity's change processing. SetValue
 * also records the old data in the change holder, updates dependent fields and sets the validation
 * status. Loading, transfer, captions, hints, UI state and the texts used in change logs are
 * resolved here through the field's definition and its domain.
 */
#include "src/Platform/Domain/Fields/uBaseField.h"

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uMD5.h"
#include "src/Platform/uTextCodec.h"

static constexpr const char* cModulePath = "src/Platform/Domain/Fields/uBaseField";

namespace {

// Tells the owner lists that this field feeds that the entity leaves
// (before a change) or joins (after it). Kept out of line: most records feed
// none, and the check below is all they pay.
[[gnu::noinline]] void FeedOwnerListsOf(TBaseField* AField, TChangeHolder* AHolder, bool AJoin, TEntity* AEntity,
                                        TDefinition* ADefinition, TCollection* AIndexed) {
  if (AIndexed) {
    if (AJoin)
      AIndexed->AddToSearchIndexes(AEntity, AField->FieldName());
    else
      AIndexed->RemoveFromSearchIndexes(AEntity, AField->FieldName());
  }
  for (TListFieldDef* listDef : ADefinition->OwnerLists()) {
    // Only lists that select by this field can gain or lose the entity when the field changes.
    if (!listDef->IsSelectiveField(AField->FieldName())) continue;
    // Skips a missing or null owner and an owner without a list field of the list definition's
    // name.
    auto tell = [&](TEntity* AOwner) {
      if (!AOwner || AOwner->IsNull()) return;
      auto* list = dynamic_cast<TListField*>(AOwner->FindField(listDef->Name()));
      if (!list) return;
      if (AJoin)
        list->AddToList(AHolder, AEntity);
      else
        list->DeleteFromList(AHolder, AEntity);
    };
    // With a master field only the one record it resolves to holds the list; without one, every
    // record of every collection of the list's definition in the domain is told.
    if (!listDef->MasterFieldName().isEmpty()) {
      auto* master = dynamic_cast<TEntityField*>(AEntity->FindField(listDef->MasterFieldName()));
      if (master && master->IsResolved()) tell(master->Entity());
    } else if (TDomain* domain = AEntity->Domain()) {
      for (TCollection* collection : domain->CollectionsByDefinition(listDef->Definition()))
        for (int i = 0; i < collection->Count(); ++i) tell(collection->GetEntity(i));
    }
  }
}

void FeedOwnerLists(TBaseField* AField, TChangeHolder* AHolder, bool AJoin) {
  TEntity* entity = AField->OwnerInstance();
  TDefinition* definition = entity->Definition();
  // A record without definition feeds nothing.
  if (!definition) return;
  TCollection* collection = entity->Collection();
  TCollection* indexed = collection && collection->HasSearchIndexes() ? collection : nullptr;
  // The common case of no search indexes and no owner lists costs only this test.
  if (indexed || !definition->OwnerLists().empty())
    FeedOwnerListsOf(AField, AHolder, AJoin, entity, definition, indexed);
}

// The value cut to 32 bits as eight upper-case hex digits: 255 gives "#000000FF", -1 gives
// "#FFFFFFFF".
QString HexColor(int64_t AValue) {
  return QStringLiteral("#") +
         QStringLiteral("%1").arg(static_cast<uint32_t>(AValue), 8, 16, QLatin1Char('0')).toUpper();
}

// 0 for anything that is not a JSON number, including none.
double NumberOf(const TJSONValue* AValue) {
  auto* number = dynamic_cast<const TJSONNumber*>(AValue);
  return number ? number->AsDouble() : 0;
}

}  // namespace

// Only the definition's UI state is taken here; the owner and definition are recorded by the
// entity (see the header).
TBaseField::TBaseField(TEntity* AInstance, TFieldDef* AFieldDef) : FUIState(AFieldDef->UIState()) {
  (void)AInstance;
}

TDomain* TBaseField::Domain() const {
  return OwnerInstance()->Domain();
}

std::unique_ptr<TJSONValue> TBaseField::JSON() const {
  return DoGetJSON();
}

void TBaseField::SetJSON(const TJSONValue* AValue) {
  // Holder-less change: the entity leaves and rejoins the owner lists around the new value, and
  // subscriptions are renewed before the entity is told.
  DoBeforeChanges(nullptr);
  DoSetJSON(AValue);
  DoSubscribe();
  DoAfterChanges(nullptr);
  OwnerInstance()->ProcessFieldChanged(nullptr, dckFieldChanged, FieldName(), nullptr);
}

void TBaseField::SetFromJSON(const TJSONObject* AJSONObject, bool AIsNew) {
  if (!AJSONObject) return;
  TJSONPair* pair = AJSONObject->Get(FieldName());
  if (!pair) return;
  // A new record's value is only stored: no list feeding, subscription or change processing.
  if (AIsNew)
    DoSetJSON(pair->JsonValue());
  else
    SetJSON(pair->JsonValue());
}

TViewState TBaseField::UIState() const {
  // A system field keeps only the read-only bit of its own state.
  return FieldDef()->HasFlag(cfSystem) ? static_cast<TViewState>(FUIState & vsReadOnly) : FUIState;
}

void TBaseField::SetUIState(TViewState AUIState) {
  // An unchanged state sends no view notification.
  if (FUIState == AUIState) return;
  FUIState = AUIState;
  OwnerInstance()->NotifyView(dckViewStateChanged, nullptr, FieldName());
}

void TBaseField::SetValue(TChangeHolder* AHolder, const Variant& AValue) {
  // May raise before anything changes; an equal value then returns without any notification.
  DoCheckValue(AValue);
  if (IsSameValue(AValue)) return;
  DoBeforeChanges(AHolder);
  bool repeated = false;
  // Only a stored (not new) record with a holder keeps its old data; the result tells whether the
  // holder already had this field, and then the change is registered again after the value is set.
  if (!OwnerInstance()->IsNew() && AHolder) repeated = AHolder->KeepOldData(OwnerInstance(), FieldName());
  DoSetValue(AValue);
  if (repeated) AHolder->RegisterFieldChanges(OwnerInstance(), FieldName());
  DoAfterChanges(AHolder);
  // A local copy, walked to pass this field's change to each dependent field of the definition.
  const std::vector<TDependentField> dependents = FieldDef()->DependentFields();
  for (const TDependentField& dependent : dependents)
    OwnerInstance()->ProcessMasterFieldChanged(AHolder, dependent.Field, FieldName(), dependent.FieldName);
  // A required field left Null is marked vsRequiredIsNull without running the script check.
  if (FieldDef()->HasFlag(cfRequired) && IsNull())
    FValidationStatus = vsRequiredIsNull;
  else
    FValidationStatus = DoValidate() ? vsValid : vsInvalid;
  OwnerInstance()->ProcessFieldChanged(AHolder, dckFieldChanged, FieldName(), ChangedEntityParameter());
}

bool TBaseField::IsSameValue(const Variant& AValue) const {
  // Equality with no modifier, so a text differing only in case or spaces still counts as a
  // change.
  return DoCheckValuedCondition(AValue, ckEqualTo, cmNone);
}

void TBaseField::Load(TStorage* AStorage) {
  // Not-stored fields are never read from storage.
  if (!FieldDef()->HasFlag(cfNotSave)) DoLoad(AStorage);
}

void TBaseField::Transfer(TStorage* AStorage) {
  if (FieldDef()->HasFlag(cfNotSave)) return;
  // Each transferred field is logged as ">> name: kind" when the domain has a logger.
  if (Domain() && Domain()->Logger())
    Domain()->Logger()->AddMessage(QStringLiteral(">> ") + FieldName() + QStringLiteral(": ") +
                                   FieldKindName(FieldKind()));
  DoTransfer(AStorage);
}

bool TBaseField::InUIState(TUserSession* ASession, TViewState AState) const {
  // Access rights per session come with the sessions; until then the
  // definition's state and the field's own state decide.
  (void)ASession;
  // The definition's state and the field's state are combined bitwise; the result must equal
  // AState exactly, not just contain it.
  return static_cast<TViewState>(FieldDef()->UIState() & UIState()) == AState;
}

QString TBaseField::GetCaption() const {
  TDomain* domain = Domain();
  // Translated under the key of the definition's full name plus "@Caption", with the definition's
  // caption as the default; untranslated without a domain.
  return domain ? domain->Translate(FieldDef()->FullName() + QStringLiteral("@Caption"), FieldDef()->_Caption())
                : FieldDef()->_Caption();
}

QString TBaseField::GetHint() const {
  TDomain* domain = Domain();
  return domain ? domain->Translate(FieldDef()->FullName() + QStringLiteral("@Hint"), FieldDef()->_Hint())
                : FieldDef()->_Hint();
}

void TBaseField::DoBeforeChanges(TChangeHolder* AHolder) {
  FeedOwnerLists(this, AHolder, false);
}

void TBaseField::DoAfterChanges(TChangeHolder* AHolder) {
  FeedOwnerLists(this, AHolder, true);
}

std::unique_ptr<TJSONValue> TBaseField::DoGetJSON() const {
  return nullptr;
}

bool TBaseField::DoValidate() const {
  TScript* script = Domain() && Domain()->Configuration() ? Domain()->Configuration()->Script() : nullptr;
  // A field passes when there is no domain, configuration or script.
  return !script || script->CheckField(OwnerInstance(), FieldName());
}

Variant TBaseField::DoExtractFieldValue(const QString& AFieldName) const {
  TV_FAIL(QStringLiteral("There is no field value \"%1\"").arg(AFieldName));
}

void TBaseField::UnsupportedCondition() const {
  TV_FAIL(QStringLiteral("Compare criteria doesn't supported"));
}

QString TBaseField::LogText(const TJSONValue* AValue) const {
  // A secret (a not-stored typed password, a field shown masked) never
  // reaches a log, a change description or a question text.
  if (IsSecret()) return QStringLiteral("***");
  switch (FieldKind()) {
    case fkString:
      return AValue ? AValue->Value() : QString();
    case fkInteger:
    case fkEnum:
    case fkFlag: {
      auto* number = dynamic_cast<const TJSONNumber*>(AValue);
      // Only a JSON number gives text; anything else gives an empty text.
      return number ? number->NumberText() : QString();
    }
    case fkFloat:
      return AValue ? FormatFloat(QStringLiteral("0.######"), NumberOf(AValue)) : QString();
    case fkDateTime:
      // Only the date part is shown.
      return AValue ? FormatDateTime(QStringLiteral("dd.mm.yyyy"), TDateTime(NumberOf(AValue))) : QString();
    case fkBoolean:
      return AValue ? (NumberOf(AValue) != 0 ? QStringLiteral("Yes") : QStringLiteral("No")) : QString();
    case fkColor:
      return AValue ? HexColor(static_cast<int64_t>(NumberOf(AValue))) : QString();
    case fkCurrency: {
      // From the decimal text: a double cannot hold the ends of the range.
      if (auto* number = dynamic_cast<const TJSONNumber*>(AValue)) return CurrToStr(number->AsCurrency());
      return AValue ? CurrToStr(Currency::FromDouble(NumberOf(AValue))) : QString();
    }
    case fkObject: {
      if (auto* object = dynamic_cast<const TJSONObject*>(AValue)) {
        const int id = object->ExtractInteger(QStringLiteral("id"));
        // An object with no positive "id" is an empty reference.
        if (id <= 0) return QStringLiteral("[EMPTY]");
        const int typeID = object->ExtractInteger(QStringLiteral("type_id"));
        TCollection* collection = Domain() ? Domain()->CollectionByID(typeID) : nullptr;
        // The collection is found by "type_id"; an unknown one leaves the name empty, as in "[:
        // 5]".
        return QStringLiteral("[%1: %2]").arg(collection ? collection->Name() : QString()).arg(id);
      }
      // A non-object value is printed as a plain ID, 0 when it is not a number.
      return QStringLiteral("[ID: %1]").arg(static_cast<int64_t>(NumberOf(AValue)));
    }
    case fkBlob:
      // A blob is logged by the MD5 of its text in Windows-1251 bytes, never its content.
      return AValue ? QStringLiteral("md5(") + MD5Hex(EncodeWin1251(AValue->ToString())) + QLatin1Char(')')
                    : QStringLiteral("[empty]");
    default:
      return QString();
  }
}

bool TBaseField::IsSecret() const {
  // Masked means the definition's style name is "mask".
  return FieldDef()->HasFlag(cfNotSave) || FieldDef()->StyleName() == QLatin1String("mask");
}

QString TBaseField::LogInfo(const TJSONValue* AOldValue) const {
  // Not-stored and list fields give no log line at all, not even "***".
  if (FieldDef()->HasFlag(cfNotSave) || FieldKind() == fkList) return QString();
  const std::unique_ptr<TJSONValue> current = DoGetJSON();
  QString text = QLatin1Char('[') + FieldDef()->_Caption() + QStringLiteral("]: ");
  // The old part appears only when an old value is passed; the new part is the field's current
  // JSON.
  if (AOldValue) text += LogText(AOldValue) + QStringLiteral(" => ");
  return text + LogText(current.get()) + QStringLiteral("\r\n");
}
