/*
 * Shares between entity and list fields the lookups into their field definition, a per-field
 * override of the content definition, and the building of selection candidates. A candidate list
 * comes from the definition's query object, run with bindings for the session and the owner, and
 * is then narrowed by a filter text. Rarely used state lives in a TExtras that is created on first
 * need, and the entity lists this field filled are told when it is destroyed.
 */
#include "src/Platform/Domain/Fields/uObjectField.h"

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Domain/Fields/uObjectField";

TObjectField::~TObjectField() {
  // Each list is told through SenderFreeing, so none keeps a pointer to this field.
  if (FExtras) FExtras->FilledLists.ForEach([this](TEntityList* AList) { AList->SenderFreeing(this); });
}

TObjectField::TExtras& TObjectField::Extras() {
  if (!FExtras) FExtras = std::make_unique<TExtras>();
  return *FExtras;
}

TObjectFieldDef* TObjectField::ObjectFieldDef() const {
  return static_cast<TObjectFieldDef*>(FieldDef());
}

TDefinition* TObjectField::ContentDefinition() const {
  // Checks FExtras without creating it, so a const read never allocates.
  return FExtras && FExtras->ContentDefinition ? FExtras->ContentDefinition : ObjectFieldDef()->_ContentDefinition();
}

void TObjectField::SetContentDefinition(TDefinition* ADefinition) {
  TV_ASSERT(ADefinition, QStringLiteral("New content definition should not be empty!"));
  Extras().ContentDefinition = ADefinition;
}

const std::vector<TDefinition*>& TObjectField::ContentDefinitions() const {
  // With an override, the override's inner definitions are used in place of the definition's list.
  if (FExtras && FExtras->ContentDefinition) return FExtras->ContentDefinition->InnerDefinitions();
  return ObjectFieldDef()->ContentDefinitions();
}

QString TObjectField::DefaultDefinitionName() const {
  return ObjectFieldDef()->DefaultDefinitionName();
}

bool TObjectField::IsSelector() const {
  return ObjectFieldDef()->IsSelector();
}

TEntitySortType TObjectField::SortType() const {
  return ObjectFieldDef()->SortType();
}

TSearchType TObjectField::SearchType() const {
  return ObjectFieldDef()->SearchType();
}

const QString& TObjectField::ViewName() const {
  return FieldDef()->StyleName();
}

std::vector<TEntity*> TObjectField::Filtered(TUserSession* ASession, const QString& AFilter,
                                             const std::vector<TEntity*>& AEntities) const {
  // An empty filter returns the input unchanged. Otherwise one bound query is built for all
  // records, with the session and the owner as parameters.
  if (AFilter.isEmpty()) return AEntities;
  const TBoundQuery filter(AFilter, ASession, OwnerInstance());
  std::vector<TEntity*> result;
  for (TEntity* entity : AEntities)
    if (filter.IsMatch(ASession, entity)) result.push_back(entity);
  return result;
}

std::vector<TEntity*> TObjectField::SelectCandidates(TUserSession* ASession, const QString& AFilter) const {
  TQueryObject* query = ObjectFieldDef()->QueryObject();
  // Without a query object there are no candidates, and the filter is not evaluated.
  if (!query) return {};
  // The query belongs to the configuration: this call's values stay here.
  TQueryBindings bindings(*query);
  bindings.SetParameters(ASession, OwnerInstance());
  return Filtered(ASession, AFilter, query->Select(ASession, bindings));
}

// Empty parts are dropped first. For example, {"a", "", "b"} gives "&(a,b)" and {"a", ""} gives
// "a", or "&(a)" when AAlwaysGroup is true. All parts empty give an empty text.
QString TObjectField::AndText(const QStringList& AParts, bool AAlwaysGroup) {
  QStringList parts;
  for (const QString& part : AParts)
    if (!part.isEmpty()) parts << part;
  if (parts.size() == 1 && !AAlwaysGroup) return parts.first();
  return parts.isEmpty() ? QString() : QStringLiteral("&(") + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}
