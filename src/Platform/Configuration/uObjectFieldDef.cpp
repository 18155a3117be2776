/*
 * Defines the fields of a configuration definition: plain fields with an optional dictionary, blob
 * fields, hidden system fields, and reference fields to one record or to a list of records. Each
 * constructor computes the field's full name and storage name, and the setters return the object
 * so that calls can be chained. A reference field parses its dependency text as soon as it is
 * built, so the owner fields it names must already be in its definition; it then registers itself
 * on each of them as a dependent. CreateRelations runs later, once the configuration holds the
 * content definition, and resolves types and the query object. A transit list field builds its
 * query over the targets of a further field instead of over its own content.
 */
#include "src/Platform/Configuration/uObjectFieldDef.h"

#include <QRegularExpression>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/uException.h"
#include "src/Platform/uNameList.h"

static constexpr const char* cModulePath = "src/Platform/Configuration/uObjectFieldDef";

namespace {

// With no owner, or an owner whose full name is empty, the name stands alone; owner "Orders" and
// name "Client" give "Orders.Client".
QString BuildFullName(const TDefinition* AOwner, const QString& AName) {
  if (!AOwner || AOwner->FullName().isEmpty()) return AName;
  return AOwner->FullName() + QLatin1Char('.') + AName;
}

// Marks the name part of a dependency: letters, digits and dots. Anything else ends it, such as
// the "=" in "City=Town", and so does an underscore.
bool IsNameChar(QChar ACh) {
  return ACh.isLetterOrNumber() || ACh == QLatin1Char('.');
}

}  // namespace

// --- TFieldDef ---

TFieldDef::TFieldDef(TDefinition* AOwner, const QString& AName, TFieldKind AKind, TViewState AUIState, int AFlags,
                     int ASize)
    : FName(AName),
      FKind(AKind),
      FSize(ASize),
      FFullName(BuildFullName(AOwner, AName)),
      FStorageName(ToStorageName(AName)),
      FFlags(AFlags),
      FUIState(AUIState),
      FOwner(AOwner) {}

TFieldDef::TFieldDef(TDefinition* AOwner, TFieldKind AFieldKind, const QString& AFieldName, const QString& AStorageName,
                     const QString& ACaption, const QString& AHint, const QString& AViewName, TViewState AUIState,
                     int AFlags)
    : TFieldDef(AOwner, AFieldName, AFieldKind, AUIState, AFlags, -1) {
  FCaption = ACaption;
  FHint = AHint;
  FStyleName = AViewName;
  // Overwrites the name-derived storage name set by the delegated constructor, and does so without
  // the owner's CheckFieldStorageName check.
  FStorageName = AStorageName;
}

TFieldDef::~TFieldDef() = default;

TFieldDef* TFieldDef::SetCaption(const QString& ACaption) {
  FCaption = ACaption;
  return this;
}
TFieldDef* TFieldDef::SetHint(const QString& AHint) {
  FHint = AHint;
  return this;
}
TFieldDef* TFieldDef::SetStorageName(const QString& AStorageName) {
  // The owner checks the new name before it is stored; a field without an owner skips the check.
  if (FOwner) FOwner->CheckFieldStorageName(this, AStorageName);
  FStorageName = AStorageName;
  return this;
}
TFieldDef* TFieldDef::SetStyleName(const QString& AStyleName) {
  FStyleName = AStyleName;
  return this;
}
TFieldDef* TFieldDef::SetFlags(int AFlags) {
  FFlags = AFlags;
  return this;
}
TFieldDef* TFieldDef::SetUIState(TViewState AUIState) {
  FUIState = AUIState;
  return this;
}

void TFieldDef::AddDependentField(const QString& AFieldName, TObjectFieldDef* AField) {
  // No de-duplication: adding the same pair twice keeps two entries.
  FDependentFields.push_back({AFieldName, AField});
}

void TFieldDef::ForgetDependentFieldsOf(const TDefinition* ADefinition) {
  // Each entry's Field is dereferenced here, so the reference fields listed must still exist when
  // this runs.
  std::erase_if(FDependentFields,
                [ADefinition](const TDependentField& AEntry) { return AEntry.Field->Definition() == ADefinition; });
}

// --- TServiceFieldDef ---

TServiceFieldDef::TServiceFieldDef(TDefinition* AOwner, const QString& AName, TFieldKind AKind, int ASize,
                                   const QString& ACaption)
    : TFieldDef(AOwner, AName, AKind, vsHidden, cfSystem, ASize) {
  // Service fields are always hidden and carry cfSystem, whatever the caller passes.
  SetCaption(ACaption);
}

// --- TSimpleFieldDef ---

TSimpleFieldDef::TSimpleFieldDef(TDefinition* ACollection, TFieldKind AFieldKind, const QString& AFieldName,
                                 const QString& AStorageName, const QString& ACaption, const QString& AHint,
                                 const QString& AViewName, const Variant& AMinValue, const Variant& AMaxValue,
                                 const Variant& ADefaultValue, TViewState AUIState, int AFlags,
                                 const QString& ADictionary, TSearchType ASearchType)
    : TFieldDef(ACollection, AFieldKind, AFieldName, AStorageName, ACaption, AHint, AViewName, AUIState, AFlags),
      FMinValue(AMinValue),
      FMaxValue(AMaxValue),
      FDefaultValue(ADefaultValue),
      FSearchType(stSearchNone),
      FInitialSearchType(ASearchType) {
  // "Cities.Name&Rank" gives dictionary "Cities", field "Name" and rank "Rank"; "Colors" gives
  // only the dictionary "Colors", with the field and rank left empty.
  const int point = ADictionary.indexOf(QLatin1Char('.'));
  if (point < 0) {
    FDictionary = ADictionary;
  } else {
    FDictionary = ADictionary.left(point);
    const QString rest = ADictionary.mid(point + 1);
    const int amp = rest.indexOf(QLatin1Char('&'));
    FDictionaryField = amp < 0 ? rest : rest.left(amp);
    if (amp >= 0) FRankField = rest.mid(amp + 1);
  }
  // The search type stays stSearchNone unless a dictionary field was parsed, so "Cities." with an
  // empty field part also gets none.
  if (!FDictionaryField.isEmpty()) FSearchType = ASearchType;
}

TSimpleFieldDef* TSimpleFieldDef::SetDefaultValue(const Variant& AValue) {
  FDefaultValue = AValue;
  return this;
}

TSimpleFieldDef* TSimpleFieldDef::SetNullValue(const Variant& ANullValue) {
  FNullValue = ANullValue;
  FCanBeNull = true;
  return this;
}

// --- TBlobFieldDef ---

TBlobFieldDef::TBlobFieldDef(TDefinition* ACollection, const QString& AFieldName, const QString& AStorageName,
                             const QString& ACaption, const QString& AHint, const QString& ANullString,
                             const QString& AViewName, TViewState AUIState, int AFlags)
    : TFieldDef(ACollection, fkBlob, AFieldName, AStorageName, ACaption, AHint, AViewName, AUIState, AFlags),
      FNullString(ANullString) {}

// --- TObjectFieldDef ---

TObjectFieldDef::TObjectFieldDef(TDefinition* AOwner, TFieldKind AFieldKind, const QString& AFieldName,
                                 const QString& AStorageName, const QString& ACaption, const QString& AHint,
                                 const QString& ANullString, const QString& AContentTypeName, const QString& AViewName,
                                 TViewState AUIState, int AFlags, TEntitySortType ASortType,
                                 const QString& AHiddenFields, const QString& ADependencies, TSearchType ASearchType)
    : TFieldDef(AOwner, AFieldKind, AFieldName, AStorageName, ACaption, AHint, AViewName, AUIState, AFlags),
      FHiddenFields(SplitNameList(AHiddenFields)),
      FContentDefinitionName(AContentTypeName.trimmed()),
      FNullString(ANullString),
      FHiddenFieldsText(AHiddenFields),
      FDependenciesText(ADependencies),
      FSortType(ASortType),
      FSearchType(ASearchType) {
  // Runs during construction: the owner fields named in the dependencies are looked up in
  // Definition() right away.
  ProcessDependencies();
}

TObjectFieldDef::~TObjectFieldDef() = default;

void TObjectFieldDef::ProcessDependencies() {
  static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
  // "City=Town; !Active" splits into "City=Town" and "!Active" and gives the query
  // "&(City=Town,!Active)". A single dependency stays unwrapped. Empty text returns with the query
  // string left empty.
  FDependencies = FDependenciesText.split(separators, Qt::SkipEmptyParts);
  if (FDependencies.isEmpty()) return;
  FQueryString = FDependencies.join(QLatin1Char(','));
  if (FDependencies.size() > 1) FQueryString = QStringLiteral("&(") + FQueryString + QLatin1Char(')');

  for (const QString& dependency : FDependencies) {
    QString entry = dependency.trimmed();
    // The negation is dropped only for parsing, so a negated comparison still links its fields.
    if (entry.startsWith(QLatin1Char('!'))) entry.remove(0, 1);
    int pos = 0;
    while (pos < entry.size() && IsNameChar(entry[pos])) ++pos;
    // The candidate field is the leading run of name characters, for example "City" in
    // "City>=Town"; a dotted name fails the assertion that follows.
    const QString left = entry.left(pos);
    TV_ASSERT(!left.contains(QLatin1Char('.')), QStringLiteral("Selection fields can't be multilevel!"));
    while (pos < entry.size() && !entry[pos].isLetter()) ++pos;
    // Everything up to the next letter is skipped as the operator, so "City>=Town" gives "Town".
    // In "City=5" the digit is skipped as well, right comes out empty, and nothing is linked.
    const QString right = entry.mid(pos).trimmed();
    TV_ASSERT(!right.contains(QLatin1Char('.')), QStringLiteral("Selection fields can't be multilevel!"));
    // A bare condition ("IsActive") only narrows the query: nothing to link.
    if (right.isEmpty()) continue;
    // A missing owner or an unknown owner field fails the assertion below.
    TFieldDef* ownerField = Definition() ? Definition()->FieldByName(right) : nullptr;
    TV_ASSERT(ownerField, QStringLiteral("Dependency [") + dependency + QStringLiteral("] of field [") + FullName() +
                              QStringLiteral("] does not name a field of [") +
                              (Definition() ? Definition()->Name() : QString()) + QLatin1Char(']'));
    // Registered under the candidate name, so a change of the owner field can reach this
    // reference.
    ownerField->AddDependentField(left, this);
    // Recorded as "City=Town", which is the form that TListFieldDef later splits at "=".
    FSelectiveFields << left + QLatin1Char('=') + right;
  }
}

const std::vector<TDefinition*>& TObjectFieldDef::ContentDefinitions() const {
  // The static empty vector lets callers get a valid reference before CreateRelations has run.
  static const std::vector<TDefinition*> none;
  return FContentDefinition ? FContentDefinition->InnerDefinitions() : none;
}

QString TObjectFieldDef::ContentDefinitionsText() const {
  QStringList names;
  // The ";"-joined names are what CreateQueryObject passes to the query object.
  for (TDefinition* definition : ContentDefinitions()) names << definition->Name();
  return names.join(QLatin1Char(';'));
}

QString TObjectFieldDef::DefaultDefinitionName() const {
  const auto& definitions = ContentDefinitions();
  // The first inner definition is the default, the same one whose ID becomes FDefaultTypeID.
  return definitions.empty() ? QString() : definitions.front()->Name();
}

void TObjectFieldDef::CreateRelations() {
  // Without a concrete content definition there is no type to default to and
  // no collection to choose from: a declaration error, not a silent null.
  TV_ASSERT(!FContentDefinitionName.isEmpty(),
            QStringLiteral("Content type is not defined for field [") + FullName() + QLatin1Char(']'));
  // Definition() is dereferenced without a check, so this needs an owner that belongs to a
  // configuration.
  FContentDefinition = Definition()->Configuration()->DefinitionByName(FContentDefinitionName);
  TV_ASSERT(FContentDefinition,
            QStringLiteral("Wrong content type name [") + FContentDefinitionName + QLatin1Char(']'));
  const auto& inner = FContentDefinition->InnerDefinitions();
  TV_ASSERT(!inner.empty(), QStringLiteral("Content type [") + FContentDefinitionName + QStringLiteral("] of field [") +
                                FullName() + QStringLiteral("] has no concrete definition"));
  // The first inner definition is the default type, and more than one makes the field a selector:
  // with one inner definition FIsSelector is false.
  FDefaultTypeID = inner.front()->ID();
  FIsSelector = inner.size() > 1;
  // The query object is built only on the first call; later calls refresh the content definition
  // and the type fields but keep that query.
  if (!FQueryObject) FQueryObject = CreateQueryObject();
}

std::unique_ptr<TQueryObject> TObjectFieldDef::CreateQueryObject() {
  return std::make_unique<TQueryObject>(ContentDefinitionsText(), FQueryString, QString());
}

// --- TEntityFieldDef ---

TEntityFieldDef::TEntityFieldDef(TDefinition* AOwner, const QString& AFieldName, const QString& AStorageName,
                                 const QString& ACaption, const QString& AHint, const QString& ANullString,
                                 const QString& AContentTypeName, const QString& AViewName, int ADefaultEntityID,
                                 TViewState AUIState, int AFlags, TEntitySortType ASortType,
                                 const QString& ADependencies, const QString& AHiddenFields, TSearchType ASearchType,
                                 const QString& AFilter)
    : TObjectFieldDef(AOwner, fkObject, AFieldName, AStorageName, ACaption, AHint, ANullString, AContentTypeName,
                      AViewName, AUIState, AFlags, ASortType, AHiddenFields, ADependencies, ASearchType),
      FDefaultEntityID(ADefaultEntityID),
      FSelectorStorageName(AStorageName + QStringLiteral("_typeid")),
      FFilter(AFilter),
      FIDStorageName(StorageName() + QStringLiteral("_id")),
      FIDStorageNameOf(StorageName()) {}

// Rebuilds the cached name when the storage name no longer shares data with the copy kept at the
// last build. SetStorageName assigns new string data, so the pointer changes: "client" then yields
// "client_id".
const QString& TEntityFieldDef::IDStorageName() const {
  const QString& storageName = StorageName();
  if (FIDStorageNameOf.constData() != storageName.constData() || FIDStorageNameOf.size() != storageName.size()) {
    FIDStorageNameOf = storageName;
    FIDStorageName = storageName + QStringLiteral("_id");
  }
  return FIDStorageName;
}

// --- TListFieldDef ---

TListFieldDef::TListFieldDef(TDefinition* AOwner, const QString& AFieldName, const QString& AMasterFieldName,
                             const QString& ACaption, const QString& AHint, const QString& ANullString,
                             const QString& AContentTypeName, const QString& ATransitFieldName,
                             const QString& AViewName, TViewState AUIState, int AFlags, TEntitySortType ASortType,
                             const QString& AColorFieldName, TRelationPower ARelationPower,
                             const QString& AHiddenFields, const QString& ADependencies, TSearchType ASearchType,
                             const QString& AFilter)
    : TObjectFieldDef(AOwner, fkList, AFieldName, QString(), ACaption, AHint, ANullString, AContentTypeName, AViewName,
                      AUIState, AFlags, ASortType, AHiddenFields, ADependencies, ASearchType),
      FMasterFieldName(AMasterFieldName),
      FTransitFieldName(ATransitFieldName),
      FColorFieldName(AColorFieldName),
      FRelationPower(ARelationPower),
      FFilter(AFilter),
      FIsTransit(!ATransitFieldName.isEmpty()) {
  // The base constructor has already filled SelectiveFields, so the candidate part of "City=Town",
  // which is "City", is cached here along with the master field.
  FCachedSelectiveFields.insert(FMasterFieldName);
  for (const QString& line : SelectiveFields()) FCachedSelectiveFields.insert(line.section(QLatin1Char('='), 0, 0));
}

std::unique_ptr<TQueryObject> TListFieldDef::CreateQueryObject() {
  // A list without a transit field queries its content definitions as any reference does.
  if (!FIsTransit) return TObjectFieldDef::CreateQueryObject();
  // Cleared on each call so that rebuilding does not accumulate targets.
  FTransitDefinitions.clear();
  for (TDefinition* definition : ContentDefinitions()) {
    // Each content definition must declare the transit field as a reference; a missing field or a
    // non-reference field fails the assertion.
    auto* transit = dynamic_cast<TObjectFieldDef*>(definition->FieldByName(FTransitFieldName));
    TV_ASSERT(transit, QStringLiteral("Transit field [") + FTransitFieldName + QStringLiteral("] of field [") +
                           FullName() + QStringLiteral("] is not a reference of [") + definition->Name() +
                           QLatin1Char(']'));
    // The transit field may not have run CreateRelations yet, so its content is then looked up by
    // name.
    TDefinition* target = transit->_ContentDefinition();
    if (!target) target = definition->Configuration()->DefinitionByName(transit->ContentDefinitionName());
    // Targets are de-duplicated by pointer and keep the order of first appearance; a name that
    // resolves to nothing is skipped.
    if (target &&
        std::find(FTransitDefinitions.begin(), FTransitDefinitions.end(), target) == FTransitDefinitions.end())
      FTransitDefinitions.push_back(target);
  }
  QStringList names;
  for (TDefinition* definition : FTransitDefinitions) names << definition->Name();
  // The query runs over the transit targets, but with this field's own dependency conditions.
  return std::make_unique<TQueryObject>(names.join(QLatin1Char(';')), QueryString(), QString());
}
