#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/uConsts.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uVariant.h"

class TDomain;
class TEntity;
class TFieldDef;
class TChangeHolder;
class TUserSession;
class TStorage;
class TJSONValue;
class TJSONObject;

enum TValidateStatus : uint8_t { vsValid, vsInvalid, vsRequiredIsNull };

// One value of an entity. SetValue is the single path through which a
// change reaches the change holder and the notifications.
// A field keeps neither its owner nor its definition: a record holds one
// field per definition field, and two pointers each were most of a small
// field. One placed in its entity's block knows its distance from the
// entity, whose layout gives the definition by that distance; one made apart
// has both in a head just before it (see TEntity).
class TBaseField : public TObject {
 public:
  // AInstance and AFieldDef: the owner and definition, which the owner
  // records where the field can find them (see above).
  TBaseField(TEntity* AInstance, TFieldDef* AFieldDef);
  ~TBaseField() override = default;
  TBaseField(const TBaseField&) = delete;
  TBaseField& operator=(const TBaseField&) = delete;

  // The owner's domain: a field never outlives or changes its owner.
  TDomain* Domain() const;
  const QString& FieldName() const { return FieldDef()->Name(); }
  const QString& StorageName() const { return FieldDef()->StorageName(); }
  TFieldKind FieldKind() const { return FieldDef()->Kind(); }
  TEntity* OwnerInstance() const {
    if (FOwnerOffset) return reinterpret_cast<TEntity*>(const_cast<std::byte*>(Bytes() - FOwnerOffset));
    return Head().Owner;
  }
  TFieldDef* FieldDef() const {
    if (FOwnerOffset) return OwnerInstance()->PlacedFieldDef(FOwnerOffset);
    return Head().FieldDef;
  }
  virtual bool IsNull() const { return false; }
  // The value as the application sees it (a localisable text translated).
  virtual Variant GetValue() const { return Variant::Null(); }
  Variant Value() const { return GetValue(); }

  // The field's JSON value, or none; the caller owns it.
  std::unique_ptr<TJSONValue> JSON() const;
  // An outside change without holder (synchronisation, revert): detaches,
  // takes the value, resolves, attaches and runs the entity's change processing.
  void SetJSON(const TJSONValue* AValue);
  // Raises what SetJSON would raise for AValue, changing nothing: an entity
  // checks all its received values before any field takes one.
  virtual void CheckJSON(const TJSONValue* AValue) const { (void)AValue; }
  // With AIsNew the value is only stored; otherwise as SetJSON. Nothing
  // without a pair of the field's name.
  void SetFromJSON(const TJSONObject* AJSONObject, bool AIsNew);

  TViewState UIState() const;
  void SetUIState(TViewState AUIState);
  TValidateStatus ValidationStatus() const { return FValidationStatus; }
  void SetValidationStatus(TValidateStatus AStatus) { FValidationStatus = AStatus; }

  // EConvertError for a value the kind cannot hold (an infinite or NaN
  // number), before anything changes.
  void SetValue(TChangeHolder* AHolder, const Variant& AValue);
  void AfterChanges(TChangeHolder* AHolder) { DoAfterChanges(AHolder); }
  // Stores a value without holder or notification (defaults, Populate).
  virtual void InternalSetValue(const Variant& AValue) { DoSetValue(AValue); }

  void Load(TStorage* AStorage);
  // The JSON value the storage's current item holds for this field, the
  // field left as it is; none for kinds that are not read this way.
  virtual std::unique_ptr<TJSONValue> StoredJSON(TStorage* AStorage) const {
    (void)AStorage;
    return nullptr;
  }
  void Transfer(TStorage* AStorage);
  void Subscribe() { DoSubscribe(); }
  void Unsubscribe() { DoUnsubscribe(); }

  Variant ExtractFieldValue(const QString& AFieldName) const { return DoExtractFieldValue(AFieldName); }
  // Negative, 0 or positive.
  int Compare(const Variant& AValue) const { return DoCompare(AValue); }
  // The field's value on the left, AValue on the right; "Compare criteria
  // doesn't supported" for a combination the kind does not know.
  bool CheckValuedCondition(const Variant& AValue, TConditionKind ACondition, TConditionModifier AModifier) const {
    return DoCheckValuedCondition(AValue, ACondition, AModifier);
  }
  bool InUIState(TUserSession* ASession, TViewState AState) const;
  QString GetCaption() const;
  QString GetHint() const;
  // "[caption]: old => new\r\n"; empty for not-stored and list fields.
  QString LogInfo(const TJSONValue* AOldValue = nullptr) const;
  // The text of a JSON value of this field's kind in change descriptions;
  // "***" for a secret.
  QString LogText(const TJSONValue* AValue) const;
  // Not stored, or shown masked: its value appears in no log text.
  bool IsSecret() const;

 protected:
  virtual void DoSetValue(const Variant& AValue) { (void)AValue; }
  // Refuses what SetValue must not take; nothing by default.
  virtual void DoCheckValue(const Variant& AValue) const { (void)AValue; }
  virtual void DoBeforeChanges(TChangeHolder* AHolder);
  virtual void DoAfterChanges(TChangeHolder* AHolder);
  virtual std::unique_ptr<TJSONValue> DoGetJSON() const;
  virtual void DoSetJSON(const TJSONValue* AValue) { (void)AValue; }
  virtual void DoLoad(TStorage* AStorage) = 0;
  virtual void DoTransfer(TStorage* AStorage) = 0;
  virtual void DoSubscribe() {}
  virtual void DoUnsubscribe() {}
  virtual bool DoValidate() const;
  virtual Variant DoExtractFieldValue(const QString& AFieldName) const;
  virtual int DoCompare(const Variant& AValue) const = 0;
  virtual bool DoCheckValuedCondition(const Variant& AValue, TConditionKind ACondition,
                                      TConditionModifier AModifier) const = 0;
  // The "value did not change" test of SetValue; exact for every kind.
  virtual bool IsSameValue(const Variant& AValue) const;
  // The entity SetValue passes on to the change processing.
  virtual TEntity* ChangedEntityParameter() const { return nullptr; }

  [[noreturn]] void UnsupportedCondition() const;

  // What precedes a field made apart from its entity's block.
  struct THead {
    TEntity* Owner;       // not owned
    TFieldDef* FieldDef;  // not owned
  };
  const std::byte* Bytes() const { return reinterpret_cast<const std::byte*>(this); }
  // Only for a field made apart.
  const THead& Head() const { return reinterpret_cast<const THead*>(Bytes())[-1]; }
  bool InEntityBlock() const { return FOwnerOffset != 0; }

  // The distance from the owner when placed inside its block (so freed with
  // it); 0 for a field made apart. Set by the entity.
  uint16_t FOwnerOffset = 0;
  TValidateStatus FValidationStatus = vsValid;
  TViewState FUIState;

  friend class TEntity;
  friend struct TFieldDeleter;
};
