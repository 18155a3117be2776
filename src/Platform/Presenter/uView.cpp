/*
 * Keeps a tree of views, one per segment of a path such as "Orders/12/Name", each bound to what
 * that segment names under its parent: a collection, a record, a field or an action. The
 * constructor parses the segment, resolves it against the parent's kind and definition, then finds
 * its domain object and registers as a listener on it. UpdateDomainObject and DomainChanged keep
 * that object and the view state current, passing each change down to children and out to the
 * view's own listeners. BuildView grows the tree. CleanView prunes a view with no listeners and no
 * children, climbing toward the root, unless a TBusy guard holds it.
 */
#include "src/Platform/Presenter/uView.h"

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uView";

namespace {

// The eight actions whose state the parent's state does not cap.
bool IsStandardAction(const QString& AName) {
  static const QStringList names = {"Add", "Edit", "Delete", "Link", "Unlink", "View", "Close", "Refresh"};
  // Case-sensitive match: "add" is not standard and stays capped by its parent's state.
  return names.contains(AName);
}

// A decimal number above zero that fits an ID; 0 for anything else.
int32_t PositiveID(QStringView AText) {
  // At most ten characters, so the digit loop below cannot overflow int64_t; signs, blanks and
  // other characters give 0.
  if (AText.isEmpty() || AText.size() > 10) return 0;
  int64_t value = 0;
  for (QChar c : AText) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    value = value * 10 + (c.unicode() - '0');
  }
  // Example: "0042" gives 42, while "2147483648" gives 0 because it is above INT32_MAX.
  return value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

bool IsFieldKind(TDefinitionKind AKind) {
  // The kinds that name a field of the parent's entity; only these take a field subscription.
  return AKind == dkListField || AKind == dkObjectField || AKind == dkSimpleField;
}

}  // namespace

// Keeps a view in the tree while one of its walks runs: a listener or a
// child that lets go meanwhile must not free the view under the walk.
class TView::TBusy {
 public:
  // Guards nest by counting; CleanView leaves the view in place while the count is above zero.
  explicit TBusy(TView* AView) : FView(AView) { ++FView->FBusy; }
  ~TBusy() { --FView->FBusy; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  TView* FView;
};

// Kind names for Description; any kind not listed, dkUndefined included, shows as "? ? ?".
QString DefinitionKindCaption(TDefinitionKind AKind) {
  switch (AKind) {
    case dkDomain:
      return QStringLiteral("Domain");
    case dkCollection:
      return QStringLiteral("Collection");
    case dkEntity:
      return QStringLiteral("Entity");
    case dkAction:
      return QStringLiteral("Action");
    case dkListField:
      return QStringLiteral("List field");
    case dkObjectField:
      return QStringLiteral("Object field");
    case dkSimpleField:
      return QStringLiteral("Simple field");
    default:
      return QStringLiteral("? ? ?");
  }
}

// --- creation ---

TView::TView(TAbstractInteractor* AInteractor, const QString& AName, TView* AParent)
    : FInteractor(AInteractor), FParent(AParent), FSegment(AName) {
  // The root stands for the whole domain: it resolves nothing, owns no object and starts with full
  // access.
  if (!FParent) {
    FDefinitionKind = dkDomain;
    FState = vsFullAccess;
    return;
  }
  // Stops CleanView from acting on this view while it is being built; AddChildView stores it in
  // the parent's items only afterwards.
  TBusy busy(this);
  ParseName(AName);
  // Resolve sets this to null when the name falls back to the configuration as a whole, so the
  // steps below then see no parent entity.
  TObject* parentEntity = FParent->FDomainObject;
  try {
    Resolve(parentEntity);
    // Resolve sets FFullName only on its configuration-wide fallback, and it is then joined to the
    // parent's path: parent "A" and name "B" give "A/B", an empty parent path gives "B".
    if (!FFullName.isEmpty())
      FFullName = FParent->FFullName.isEmpty() ? FName : FParent->FFullName + QLatin1Char('/') + FName;

    TDomain* domain = Domain();
    switch (FDefinitionKind) {
      case dkCollection:
      case dkListField:
        // Collection and list-field views own the list they show; UpdateDomainObject refills it
        // and ClearContent frees it.
        FOwnedList = std::make_unique<TEntityList>(domain, Session());
        if (FDefinitionKind == dkCollection)
          FOwnedList->SetDefinition(FDefinition);
        else
          FOwnedList->SetDefinition(static_cast<TObjectFieldDef*>(FFieldDef));
        FDomainObject = FOwnedList.get();
        SubscribeDomainObject();
        break;
      case dkAction: {
        auto* action = static_cast<TDefinition*>(FDefinition);
        // An action with fields gets an entity that holds its parameter values as this view's
        // domain object; without fields or a domain it has none but still registers with the
        // domain's action.
        if (domain && action->FieldCount() > 0) {
          FParams = std::make_unique<TEntity>(domain, action);
          FParams->SubscribeFields();
          FParams->ProcessFields();
          FDomainObject = FParams.get();
        }
        SubscribeDomainObject();
        break;
      }
      case dkEntity:
      case dkObjectField:
        SubscribeDomainObject();
        break;
      default:
        break;
    }
    // Field views register with the parent's entity under their field name; a parent object that
    // is not an entity, or a null entity, leaves them unregistered.
    if (IsFieldKind(FDefinitionKind)) SubscribeField(dynamic_cast<TEntity*>(parentEntity));
    // Fills the owned list or finds the record, computes the state, notifies listeners and updates
    // children.
    UpdateDomainObject(parentEntity);
  } catch (...) {
    // A failing step leaves no registration behind; errors while undoing are dropped so the first
    // one is rethrown and AddChildView stores nothing.
    try {
      UnsubscribeField();
      UnsubscribeDomainObject();
    } catch (...) {
    }
    ClearContent();
    throw;
  }
}

TView::~TView() {
  // Registrations end first, while the objects they point at still exist; the empty catch keeps
  // the destructor from throwing.
  try {
    UnsubscribeField();
    UnsubscribeDomainObject();
  } catch (...) {
  }
  ClearContent();
}

void TView::ClearContent() {
  // Areas still listening lose their view now rather than point at it.
  FListeners.ForEach([this](TDomainListener* AListener) { AListener->SenderFreeing(this); });
  FListeners.Clear();
  FDomainObject = nullptr;
  // Children unsubscribe from this view's objects, which still exist.
  std::vector<std::pair<QString, std::unique_ptr<TView>>> items = std::move(FItems);
  // FItems is already empty when the children are freed, so a walk over this view's items during
  // their teardown finds none; FParams and FOwnedList go only after every child.
  FItems.clear();
  items.clear();
  FParams.reset();
  FOwnedList.reset();
}

void TView::DomainFreeing() {
  UnsubscribeField();
  UnsubscribeDomainObject();
  // The view stays in the tree; with the owned list gone, a later UpdateDomainObject leaves
  // collection and list-field views empty.
  ClearContent();
  // The root returns to full access; every other view is hidden.
  FState = FParent ? vsHidden : vsFullAccess;
}

// Splits a segment: "Orders#grid?a=1&b=2" gives name "Orders", context "grid" and query ["a=1",
// "b=2"].
void TView::ParseName(const QString& ASegment) {
  FName = ASegment;
  const qsizetype question = ASegment.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    FName = ASegment.left(question);
    const QString query = ASegment.mid(question + 1);
    // A query shorter than two characters is ignored: "X?a" keeps no query.
    if (query.size() >= 2) FQuery = query.split(QLatin1Char('&'));
  }
  const qsizetype tilde = FName.indexOf(QLatin1Char('~'));
  // Everything from "~" on is dropped, a "#context" after it included: "Orders~2#grid" gives just
  // "Orders".
  if (tilde >= 0) FName.truncate(tilde);
  // A leading "#" belongs to the name ("#ExportToCsv").
  const qsizetype hash = FName.indexOf(QLatin1Char('#'), 1);
  if (hash >= 0) {
    FUIContext = FName.mid(hash + 1);
    FName.truncate(hash);
  }
}

bool TView::FindAction(TDefinition* ADefinition, const QString& AName) {
  // Looks in the given definition first, then in the whole configuration; on a miss FDefinition
  // becomes null and the kind dkUndefined.
  TSysAction* action = ADefinition ? ADefinition->ActionByName(AName) : nullptr;
  if (!action && Configuration()) action = Configuration()->ActionByName(AName);
  FDefinition = action;
  FDefinitionKind = action ? dkAction : dkUndefined;
  return action != nullptr;
}

bool TView::FindField(TDefinition* ADefinition, const QString& AName) {
  // FieldByName is called only for a name that FieldExists reports.
  FFieldDef = ADefinition && ADefinition->FieldExists(AName) ? ADefinition->FieldByName(AName) : nullptr;
  if (!FFieldDef) {
    FDefinitionKind = dkUndefined;
    return false;
  }
  // Object and list fields get their own kinds; every other field kind, blobs and enumerations
  // included, is a simple field.
  switch (FFieldDef->Kind()) {
    case fkObject:
      FDefinitionKind = dkObjectField;
      break;
    case fkList:
      FDefinitionKind = dkListField;
      break;
    default:
      FDefinitionKind = dkSimpleField;
      break;
  }
  return true;
}

void TView::Resolve(TObject*& AParentEntity) {
  // Sets FDefinition, FFieldDef and FDefinitionKind from the name and the parent's kind; a name
  // nothing knows stays dkUndefined, which UpdateDomainObject turns into a hidden view.
  FDefinition = nullptr;
  FFieldDef = nullptr;
  FDefinitionKind = dkUndefined;
  TConfiguration* configuration = Configuration();
  const QString& name = FName;
  // The definition records of a parent: its own, or a real entity's own when
  // the definition has descendants.
  const auto actualDefinition = [](TDefinition* ADefinition, TObject* AEntity) -> TDefinition* {
    auto* entity = dynamic_cast<TEntity*>(AEntity);
    if (ADefinition && !ADefinition->Descendants().empty() && entity && !entity->IsNull()) return entity->Definition();
    return ADefinition;
  };

  switch (FParent->FDefinitionKind) {
    case dkDomain:
      // Under the root a name is a configuration action or a definition, the latter opening a
      // collection view.
      if (!FindAction(nullptr, name) && configuration) {
        if (TDefinition* definition = configuration->DefinitionByName(name)) {
          FDefinition = definition;
          FDefinitionKind = dkCollection;
        }
      }
      break;
    case dkCollection: {
      auto* content = dynamic_cast<TDefinition*>(FParent->FDefinition);
      // After the collection's actions, only "Selected", "Current", names starting with "New" and
      // positive IDs name records, matched case-sensitively: "12" and "New3" do, "0" and "abc" do
      // not.
      if (!FindAction(content, name) && (name == QLatin1String("Selected") || name == QLatin1String("Current") ||
                                         name.startsWith(QLatin1String("New")) || PositiveID(name) > 0)) {
        FDefinition = content;
        FDefinitionKind = dkEntity;
      }
      break;
    }
    case dkEntity:
    case dkObjectField: {
      TDefinition* definition = FParent->FDefinitionKind == dkEntity
                                    ? dynamic_cast<TDefinition*>(FParent->FDefinition)
                                    : static_cast<TObjectFieldDef*>(FParent->FFieldDef)->_ContentDefinition();
      definition = actualDefinition(definition, AParentEntity);
      // An action of the definition wins over a field of the same name.
      if (name != QLatin1String("[]")) {
        if (!FindAction(definition, name)) FindField(definition, name);
      } else if (configuration && definition && definition == configuration->RootDefinition()) {
        FDefinitionKind = dkCollection;
        FDefinition = definition;
        auto* collection = dynamic_cast<TCollection*>(AParentEntity);
        if (collection && collection->ContentDefinition()) FDefinition = collection->ContentDefinition();
      }
      break;
    }
    case dkAction: {
      auto* action = dynamic_cast<TDefinition*>(FParent->FDefinition);
      // Under an action, names are its own actions or its parameter fields.
      if (!FindAction(action, name)) FindField(action, name);
      break;
    }
    case dkListField: {
      TDefinition* content = static_cast<TObjectFieldDef*>(FParent->FFieldDef)->_ContentDefinition();
      // Under a list field, "Selected" is a record of the field's content definition; any other
      // name can only be an action.
      if (name == QLatin1String("Selected")) {
        FDefinition = content;
        FDefinitionKind = dkEntity;
      } else {
        FindAction(content, name);
      }
      break;
    }
    default:
      // Children of simple-field or undefined views fail here.
      TV_FAIL(QStringLiteral("Unsupported type, control [") + name + QLatin1Char(']'));
  }

  if (FDefinitionKind != dkUndefined) return;
  // A name the parent does not know may still name something of the whole
  // configuration; then the parent's entity has nothing to say about it.
  if (!FindAction(nullptr, name) && configuration) {
    TDefinition* definition = configuration->DefinitionByName(name);
    // Nothing found: the view stays dkUndefined and the parent entity is kept as passed.
    if (!definition) return;
    FDefinition = definition;
    FDefinitionKind = dkCollection;
  }
  // The path starts anew here; the constructor joins it to the parent's path.
  FFullName = name;
  AParentEntity = nullptr;
}

// --- the tree ---

TView* TView::AddChildView(const QString& AName) {
  // The child is stored under the whole segment, query and context included, and only after its
  // constructor succeeds; a throw leaves FItems unchanged.
  auto child = std::make_unique<TView>(FInteractor, AName, this);
  TView* result = child.get();
  FItems.emplace_back(AName, std::move(child));
  return result;
}

TView* TView::BuildView(const QString& AViewPath) {
  TView* view = this;
  // Example: "$/Orders/ 12 /Name" walks Orders, 12, Name: parts are trimmed, empty parts and "$"
  // skipped, existing children reused and missing ones created.
  for (const QString& part : AViewPath.split(QLatin1Char('/'))) {
    const QString segment = part.trimmed();
    if (segment.isEmpty() || segment == QLatin1String("$")) continue;
    TView* child = view->ViewByName(segment);
    view = child ? child : view->AddChildView(segment);
  }
  return view;
}

TView* TView::ViewByName(const QString& AName) const {
  // Exact, case-sensitive match on the stored segment, so "Orders" and "Orders?a=1" are different
  // children.
  for (const auto& item : FItems)
    if (item.first == AName) return item.second.get();
  return nullptr;
}

void TView::RemoveChildView(TView* AView) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (it->second.get() != AView) continue;
    // The child is moved out, its entry erased, and it is freed on return, when it is no longer
    // among the items; an unknown view changes nothing.
    std::unique_ptr<TView> child = std::move(it->second);
    FItems.erase(it);
    return;
  }
}

void TView::AddListener(TDomainListener* AListener) {
  // A null listener is ignored.
  if (AListener) FListeners.AddUnique(AListener);
}

void TView::RemoveListener(TDomainListener* AListener) {
  FListeners.Remove(AListener);
  // Losing the last listener may free this view and then its empty ancestors; the caller must not
  // touch the view afterwards.
  CleanView();
}

void TView::CleanView() {
  // The root, a busy view, and a view with listeners or children all stay.
  if (!FParent || FBusy > 0 || !FListeners.IsEmpty() || !FItems.empty()) return;
  TView* parent = FParent;
  parent->RemoveChildView(this);  // frees this view
  // Only the saved parent is used once this view is freed; when the last listener of Name in
  // "Orders/12/Name" goes, Name, then 12, then Orders leave if each has nothing else.
  parent->CleanView();
}

QString TView::QueryParameter(const QString& AName, const QString& ADefault) const {
  // Looks AName up in the query list that ParseName took from the segment.
  return LayoutParamValue(FQuery, AName, ADefault);
}

bool TView::ExecuteAction(TChangeHolder* AParentHolder) {
  TV_ASSERT(FDefinitionKind == dkAction,
            QStringLiteral("Попытка вызова на исполнение не предназначенного для этого объекта"));
  // Only action views may run; the interactor does the work with this view.
  return FInteractor->ExecuteAction(this, AParentHolder);
}

// --- context ---

TUserSession* TView::Session() const {
  // A view without an interactor has no session, domain or configuration; callers check for null.
  return FInteractor ? FInteractor->Session() : nullptr;
}

TDomain* TView::Domain() const {
  return FInteractor ? FInteractor->Domain() : nullptr;
}

TConfiguration* TView::Configuration() const {
  TDomain* domain = Domain();
  return domain ? domain->Configuration() : nullptr;
}

TEntity* TView::DomainEntity() const {
  return dynamic_cast<TEntity*>(FDomainObject);
}

TEntityList* TView::DomainList() const {
  return dynamic_cast<TEntityList*>(FDomainObject);
}

TEntity* TView::ParentEntity() const {
  auto* entity = dynamic_cast<TEntity*>(ParentDomainObject());
  // A null entity counts as none, so field access and action state see null.
  return entity && !entity->IsNull() ? entity : nullptr;
}

// --- the domain object ---

TEntity* TView::EntityByName(TObject* AParentObject) const {
  TDomain* domain = Domain();
  auto* definition = dynamic_cast<TDefinition*>(FDefinition);
  // Maps the record names Resolve accepts to an entity; a name that fits no rule, or a missing
  // domain or definition, gives NullEntity.
  if (!domain || !definition) return NullEntity();
  const auto byID = [domain, definition](int32_t AID) -> TEntity* {
    // Tries each collection of the definition in turn; the first that has the ID wins.
    for (TCollection* collection : domain->CollectionsByDefinition(definition)) {
      TEntity* entity = nullptr;
      try {
        entity = collection->EntityByID(AID);
      } catch (const EAssertionFailed&) {
        // "New<n>" beyond every record made so far: a path, not a fault.
      }
      if (entity) return entity;
    }
    return NullEntity();
  };

  // Here "Current" and "Selected" match in any case, "New" only as written.
  if (FName.compare(QLatin1String("Current"), Qt::CaseInsensitive) == 0) {
    if (definition->IsDescendantOf(QStringLiteral("SysUsers"))) {
      TUserSession* session = Session();
      return session ? session->CurrentUser() : NullEntity();
    }
    const QString& name = definition->Name();
    // These single-record definitions take the first record of the collection of that name;
    // "Current" for any other definition fails.
    if (name == QLatin1String("SysConstants") || name == QLatin1String("Settings3") ||
        name == QLatin1String("Settings") || definition->HasFlag(ccEnvSpecific) || definition->HasFlag(ccNotSave)) {
      TCollection* collection = domain->CollectionByName(name);
      TEntity* first = collection ? collection->First() : nullptr;
      return first ? first : NullEntity();
    }
    TV_FAIL(QStringLiteral("Property \"Current\" doesn't supported for collection [%1]").arg(name));
  }
  if (FName.startsWith(QLatin1String("New"))) {
    // "New3" looks up ID -3; "New", "New0" and "Newer" give NullEntity.
    const int32_t number = PositiveID(QStringView(FName).mid(3));
    return number > 0 ? byID(-number) : NullEntity();
  }
  if (FName.compare(QLatin1String("Selected"), Qt::CaseInsensitive) == 0) {
    auto* list = dynamic_cast<TEntityList*>(AParentObject);
    TEntity* selected = list ? list->Selected() : nullptr;
    return selected ? selected : NullEntity();
  }
  const int32_t id = PositiveID(FName);
  return id > 0 ? byID(id) : NullEntity();
}

void TView::UpdateDomainObject(TObject* AParentObject) {
  TBusy busy(this);
  auto* parentEntity = dynamic_cast<TEntity*>(AParentObject);
  // A null entity counts as no parent: field views then show nothing.
  const bool realParent = parentEntity && !parentEntity->IsNull();
  switch (FDefinitionKind) {
    case dkCollection:
      // Refills the owned list from the domain; without a domain, list or session nothing is
      // fetched.
      if (TDomain* domain = Domain(); domain && FOwnedList && Session()) {
        if (auto* definition = dynamic_cast<TDefinition*>(FDefinition))
          domain->GetEntityList(Session(), definition, -1, FOwnedList.get());
      }
      break;
    case dkEntity:
      SetDomainEntity(EntityByName(AParentObject));
      break;
    case dkObjectField: {
      // An object field shows the entity of its resolved field, and the null entity otherwise.
      TEntity* target = NullEntity();
      if (realParent) {
        auto* field = dynamic_cast<TEntityField*>(parentEntity->FindField(FFieldDef->Name()));
        if (field && field->IsResolved()) target = field->Entity();
      }
      SetDomainObject(target);
      break;
    }
    case dkListField:
      if (!FOwnedList) break;
      if (!realParent) {
        // Without a real parent the list empties rather than keep the previous owner's records.
        FOwnedList->Clear();
      } else if (auto* field = dynamic_cast<TListField*>(parentEntity->FindField(FFieldDef->Name()))) {
        if (Session()) field->GetEntityList(Session(), FOwnedList.get());
      }
      break;
    default:
      break;
  }
  // The root needs no state or notice; an undefined view is hidden and its children are not
  // updated.
  if (FDefinitionKind == dkDomain || FDefinitionKind == dkUndefined) {
    if (FDefinitionKind == dkUndefined) FState = vsHidden;
    return;
  }
  UpdateState();
  // List fields announce a field change, the others an entity change; children refresh last,
  // against the new object and state.
  NotifyListeners(FDefinitionKind == dkListField ? dckFieldChanged : dckEntityChanged, nullptr);
  UpdateChildViews(dkUndefined);
}

void TView::SetDomainEntity(TEntity* AEntity) {
  SetDomainObject(AEntity);
  // The view takes the real entity's own definition, which may descend from the one resolved.
  if (AEntity && !AEntity->IsNull()) FDefinition = AEntity->Definition();
}

void TView::SetDomainObject(TObject* AObject) {
  // The same object again does nothing: no re-registration and no child update.
  if (AObject == FDomainObject) return;
  TBusy busy(this);
  UnsubscribeDomainObject();
  FDomainObject = AObject;
  // Children re-resolve against the new object before this view registers with it.
  UpdateChildViews(dkUndefined);
  SubscribeDomainObject();
}

void TView::UpdateChildViews(TDefinitionKind AKind) {
  TBusy busy(this);
  // A child may leave meanwhile: the walk goes by position.
  for (size_t i = 0; i < FItems.size(); ++i) {
    TView* child = FItems[i].second.get();
    // dkUndefined updates every child; any other kind updates only children of that kind.
    if (AKind == dkUndefined || AKind == child->FDefinitionKind) child->UpdateDomainObject(FDomainObject);
  }
}

// --- subscription ---

void TView::SubscribeDomainObject() {
  // An action view also listens to the domain's action of the same name.
  if (FDefinitionKind == dkAction && FDefinition) {
    TDomain* domain = Domain();
    if (TDomainAction* action = domain ? domain->ActionByName(FDefinition->Name()) : nullptr) {
      action->AddViewListener(this);
      FActionSubscription = action;
    }
  }
  if (!FDomainObject) return;
  if (auto* list = dynamic_cast<TEntityList*>(FDomainObject)) {
    list->AddUIListener(this);
    FObjectSubscription = list;
  } else if (auto* entity = dynamic_cast<TEntity*>(FDomainObject)) {
    // Field children register under their own names; SubscribeField skips other kinds of child.
    for (const auto& item : FItems) item.second->SubscribeField(entity);
    // A null entity is not registered with, so FObjectSubscription stays null for it.
    if (!entity->IsNull()) {
      entity->AddUIListener(QString(), this);
      FObjectSubscription = entity;
    }
  } else {
    // Only lists and entities can be shown; any other object fails.
    TV_FAIL(QStringLiteral("Тип доменного объекта не поддерживается для отписки"));
  }
}

void TView::UnsubscribeDomainObject() {
  if (FActionSubscription) {
    FActionSubscription->RemoveViewListener(this);
    FActionSubscription = nullptr;
  }
  if (!FDomainObject) return;
  if (auto* list = dynamic_cast<TEntityList*>(FDomainObject)) {
    // Ends only a registration this view made.
    if (FObjectSubscription == list) list->RemoveUIListener(this);
  } else if (auto* entity = dynamic_cast<TEntity*>(FDomainObject)) {
    for (const auto& item : FItems)
      if (item.second->FFieldSubscription == entity) item.second->UnsubscribeField();
    if (FObjectSubscription == entity) entity->RemoveUIListener(QString(), this);
  } else {
    TV_FAIL(QStringLiteral("Тип доменного объекта не поддерживается для отписки"));
  }
  // Cleared in every case; FDomainObject is left for the caller to change.
  FObjectSubscription = nullptr;
}

void TView::SubscribeField(TEntity* AEntity) {
  // Only a field view with a field definition and a real entity registers.
  if (!IsFieldKind(FDefinitionKind) || !AEntity || AEntity->IsNull() || !FFieldDef) return;
  if (FFieldSubscription == AEntity) return;
  // One field registration at a time: any older one ends first.
  UnsubscribeField();
  AEntity->AddUIListener(FFieldDef->Name(), this);
  FFieldSubscription = AEntity;
}

void TView::UnsubscribeField() {
  if (!FFieldSubscription) return;
  TEntity* entity = FFieldSubscription;
  // Cleared before the call, so a re-entrant UnsubscribeField returns at once.
  FFieldSubscription = nullptr;
  entity->RemoveUIListener(FFieldDef->Name(), this);
}

void TView::SenderFreeing(TObject* ASender) {
  // Drops every pointer to the sender being freed, so nothing later unregisters from it.
  if (!ASender) return;
  if (ASender == FActionSubscription) FActionSubscription = nullptr;
  if (ASender == FFieldSubscription) FFieldSubscription = nullptr;
  // Children registered with the same entity under their field names; they
  // are told too, but this view may reach them first.
  for (const auto& item : FItems)
    if (item.second->FFieldSubscription == ASender) item.second->FFieldSubscription = nullptr;
  if (ASender != FDomainObject) return;
  FObjectSubscription = nullptr;
  // The registration ended with the object: nothing to unsubscribe from.
  TBusy busy(this);
  // Nulled before LoseEntity, so SetDomainObject finds no old object to unregister from.
  FDomainObject = nullptr;
  LoseEntity();
  // Listeners hear of the loss only after the view holds the null entity and a new state.
  NotifyListeners(dckEntityChanged, nullptr);
}

void TView::LoseEntity() {
  // An entity view without its entity is hidden before its children look
  // at it, so that they resolve to nothing too.
  if (FDefinitionKind == dkEntity) FState = vsHidden;
  SetDomainObject(NullEntity());
  UpdateState();
}

// --- state ---

void TView::UpdateState() {
  // The parent's state caps most kinds below; the root has no parent.
  const TViewState parentState = FParent ? FParent->FState : vsFullAccess;
  TUserSession* session = Session();
  // Without a session every view but the root is hidden.
  if (!session && FDefinitionKind != dkDomain) {
    FState = vsHidden;
    return;
  }
  switch (FDefinitionKind) {
    case dkDomain:
      FState = vsFullAccess;
      break;
    case dkCollection: {
      TEntityList* list = DomainList();
      if (!list || !FDefinition) {
        FState = vsHidden;
        break;
      }
      // Combines the parent's state, the list's own, read-only for a read-only definition, the
      // definition's UI state and the session's rule for its full name.
      TViewState state = parentState & list->ViewState();
      if (FDefinition->HasFlag(ccReadOnly)) state &= vsReadOnly;
      state &= FDefinition->UIState();
      state &= session->GetUIState(FDefinition->FullName());
      FState = state;
      break;
    }
    case dkEntity: {
      TEntity* entity = DomainEntity();
      if (!entity || entity->IsNull()) {
        FState = vsHidden;
        break;
      }
      // A service entity is combined with vsReadOnly, any other with vsFullAccess.
      FState = parentState & entity->ViewState() & (entity->IsService() ? vsReadOnly : vsFullAccess);
      break;
    }
    case dkAction: {
      QString fullName = FDefinition->FullName();
      TState* context = nullptr;
      if (FParent && (FParent->FDefinitionKind == dkEntity || FParent->FDefinitionKind == dkObjectField)) {
        if (TEntity* entity = ParentEntity()) {
          context = entity->EntityState();
          // An undotted name is qualified on a real record: "Approve" under an "Orders" record is
          // asked for as "Orders.Approve", with the record's state as context.
          if (!fullName.contains(QLatin1Char('.')))
            fullName = entity->Definition()->Name() + QLatin1Char('.') + fullName;
        }
      }
      TViewState state = vsFullAccess;
      if (TScript* script = Configuration() ? Configuration()->Script() : nullptr)
        state = script->CheckActionFlags(this);
      state &= session->GetUIState(fullName, context);
      state &= static_cast<TViewState>(Domain()->GetActionState(FDefinition->Name()));
      // Standard actions skip this; others are disabled under a read-only or select-only parent
      // and otherwise combined with its state.
      if (!IsStandardAction(FName))
        state &= parentState == vsReadOnly || parentState == vsSelectOnly ? vsDisabled : parentState;
      FState = state;
      break;
    }
    case dkListField:
    case dkObjectField:
    case dkSimpleField: {
      // A select-only parent gives its fields read-only.
      const TViewState cappedParent = parentState == vsSelectOnly ? vsReadOnly : parentState;
      TEntity* entity = ParentEntity();
      TBaseField* field = entity ? entity->FindField(FFieldDef->Name()) : nullptr;
      if (!field) {
        FState = vsHidden;
        break;
      }
      const TViewState access = session->GetUIState(FFieldDef->FullName(), entity->EntityState()) & field->UIState();
      // Parameter fields of an action keep their own access; only a hidden action hides them.
      if (FParent->FDefinitionKind == dkAction) {
        if (parentState == vsHidden) {
          FState = vsHidden;
        } else {
          FState = access;
          // Every new value of a parameter decides the action's state anew.
          FParent->StateChanged(nullptr);
        }
      } else {
        FState = access & cappedParent;
      }
      break;
    }
    default:
      FState = vsHidden;
      break;
  }
}

void TView::StateChanged(TObject* AParameter) {
  TBusy busy(this);
  // Recomputes this view only; children are not revisited.
  UpdateState();
  NotifyListeners(dckViewStateChanged, AParameter);
  PrintHierarchy();
}

void TView::NotifyListeners(int AKind, TObject* AParameter) {
  if (FListeners.IsEmpty()) return;
  // Keeps this view in the tree while a listener reacts, even one that removes itself.
  TBusy busy(this);
  const TDomainChangeMessage message{DM_VIEW_CHANGED, AKind, this, AParameter};
  FListeners.ForEach([&message](TDomainListener* AListener) { AListener->DomainChanged(message); });
}

void TView::PrintHierarchy() const {
  if (TAbstractUIBuilder* builder = FInteractor ? FInteractor->UIBuilder() : nullptr) builder->PrintHierarchy();
}

// --- domain notifications ---

void TView::DomainChanged(const TDomainChangeMessage& AMessage) {
  TBusy busy(this);
  // Collection and list-field views show lists.
  const bool listView = FDefinitionKind == dkCollection || FDefinitionKind == dkListField;
  switch (AMessage.Kind) {
    case dckFieldChanged:
      TV_ASSERT(FDefinitionKind == dkObjectField || FDefinitionKind == dkSimpleField,
                QStringLiteral("Изменение поля получено не представлением поля [%1]").arg(FName));
      if (FDefinitionKind == dkObjectField) {
        auto* entity = dynamic_cast<TEntity*>(AMessage.Parameter);
        // An object field follows the entity carried as parameter; anything else there gives the
        // null entity.
        SetDomainObject(entity ? entity : NullEntity());
      }
      UpdateState();
      PrintHierarchy();
      NotifyListeners(dckFieldChanged, nullptr);
      break;
    case dckEntityChanged:
      NotifyListeners(dckEntityChanged, AMessage.Parameter);
      // In a list, record children showing the changed record refresh their action children.
      if (listView) {
        for (size_t i = 0; i < FItems.size(); ++i) {
          TView* child = FItems[i].second.get();
          if (child->FDefinitionKind == dkEntity && child->FDomainObject == AMessage.Parameter)
            child->UpdateChildViews(dkAction);
        }
        PrintHierarchy();
      }
      break;
    case dckSelectionChanged:
      TV_ASSERT(listView, QStringLiteral("Изменение выделения получено не представлением списка [%1]").arg(FName));
      // Only a child stored exactly as "Selected" follows the selection.
      if (TView* selected = ViewByName(QStringLiteral("Selected"))) selected->UpdateDomainObject(FDomainObject);
      PrintHierarchy();
      break;
    case dckEntityAdded:
    case dckEntityRemoved:
      // Object-field views ignore list changes; every other kind must be a list view.
      if (FDefinitionKind == dkObjectField) break;
      TV_ASSERT(listView, QStringLiteral("Изменение списка получено не представлением списка [%1]").arg(FName));
      NotifyListeners(AMessage.Kind, AMessage.Parameter);
      break;
    case dckEntityDeleted:
      TV_ASSERT(FDefinitionKind == dkEntity || FDefinitionKind == dkObjectField,
                QStringLiteral("Удаление записи получено не представлением записи [%1]").arg(FName));
      // The deleted record gives way to the null entity, and the state is recomputed.
      LoseEntity();
      break;
    case dckViewStateChanged:
      StateChanged(AMessage.Parameter);
      break;
    default:
      NotifyListeners(AMessage.Kind, AMessage.Parameter);
      break;
  }
}

// --- field access ---

TEntity* TView::FieldOwner(TDefinitionKind AKind, const char* AMismatch) const {
  // Every field accessor checks kind and field definition first; a missing or null owner gives
  // null.
  TV_ASSERT(FDefinitionKind == AKind && FFieldDef, QString::fromUtf8(AMismatch));
  return ParentEntity();
}

Variant TView::FieldValue() const {
  TEntity* entity = FieldOwner(dkSimpleField, "Несоответствие типа поля и данных");
  // No owner entity gives an unassigned Variant.
  return entity ? entity->GetFieldValue(FFieldDef->Name()) : Variant();
}

void TView::SetFieldValue(TChangeHolder* AHolder, const Variant& AValue) {
  TEntity* entity = FieldOwner(dkSimpleField, "Несоответствие типа поля и данных");
  // Writes go through the session with the caller's change holder; without an owner or session
  // nothing is written.
  if (entity && Session()) Session()->AtomicSetFieldValue(entity, FFieldDef->Name(), AValue, AHolder);
}

TEntity* TView::FieldEntity() const {
  TEntity* entity = FieldOwner(dkObjectField, "Несоответствие типа поля и данных");
  return entity ? entity->ExtractEntity(FFieldDef->Name()) : nullptr;
}

void TView::SetFieldEntity(TChangeHolder* AHolder, TEntity* AEntity) {
  TEntity* entity = FieldOwner(dkObjectField, "Несоответствие типа поля и данных");
  if (entity && Session()) Session()->AtomicSetFieldEntity(entity, FFieldDef->Name(), AEntity, AHolder);
}

TStream* TView::FieldStream() const {
  // Blob fields only: a simple field of another kind fails.
  TV_ASSERT(FDefinitionKind == dkSimpleField && FFieldDef && FFieldDef->Kind() == fkBlob,
            QStringLiteral("Несоответствие типа поля и данных"));
  TEntity* entity = ParentEntity();
  return entity ? entity->GetFieldBlob(FFieldDef->Name()) : nullptr;
}

void TView::SetFieldStream(TChangeHolder* AHolder, std::unique_ptr<TStream> AStream) {
  TV_ASSERT(FDefinitionKind == dkSimpleField && FFieldDef && FFieldDef->Kind() == fkBlob,
            QStringLiteral("Несоответствие типа поля и данных"));
  TEntity* entity = ParentEntity();
  if (entity && Session()) Session()->AtomicSetFieldStream(entity, FFieldDef->Name(), std::move(AStream), AHolder);
}

QString TView::StateCaption() const {
  TV_ASSERT(FDefinitionKind == dkSimpleField && FFieldDef && FFieldDef->Kind() == fkEnum,
            QStringLiteral("Несоответствие типа поля и данных"));
  TEntity* entity = ParentEntity();
  return entity ? entity->GetStateCaption(FFieldDef->Name()) : QString();
}

TListField* TView::ExtractList() const {
  TEntity* entity = FieldOwner(dkListField, "Несоответствие типа поля и данных - LIST");
  // Null also when the field found is not a TListField.
  return entity ? dynamic_cast<TListField*>(entity->FindField(FFieldDef->Name())) : nullptr;
}

TObjectField* TView::ExtractObjectField() const {
  TEntity* entity = FieldOwner(dkObjectField, "Несоответствие типа поля и данных - OBJECT");
  return entity ? dynamic_cast<TObjectField*>(entity->FindField(FFieldDef->Name())) : nullptr;
}

// --- debug texts ---

QString TView::Description() const {
  const auto listText = [](const TEntityList* AList) {
    if (!AList) return QStringLiteral("???");
    return QLatin1Char('[') + (AList->MainDefinition() ? AList->MainDefinition()->Name() : QStringLiteral("???")) +
           QLatin1Char(']');
  };
  const auto objectText = [](const TObject* AObject) {
    auto* entity = dynamic_cast<const TEntity*>(AObject);
    return entity ? entity->DisplayName() : QStringLiteral("???");
  };
  QString detail;
  switch (FDefinitionKind) {
    case dkUndefined:
      detail = QStringLiteral(" - ???");
      break;
    case dkEntity:
    case dkObjectField:
      detail = QStringLiteral(" - ") + objectText(FDomainObject);
      break;
    case dkAction: {
      TObject* context = ParentDomainObject();
      if (!context)
        detail = QStringLiteral(" - CTX: domain");
      else if (auto* list = dynamic_cast<TEntityList*>(context))
        detail = QStringLiteral(" - CTX: ") + listText(list);
      else
        detail = QStringLiteral(" - CTX: ") + objectText(context);
      // An action shows its context (domain, list or record) and whether it holds parameters.
      detail += FParams ? QStringLiteral(", PARAMETERS") : QStringLiteral(", < no params >");
      break;
    }
    case dkSimpleField:
      try {
        // A failed read or conversion shows "can't convert"; only exceptions derived from
        // std::exception are caught.
        detail = QStringLiteral(" - ") + VarToStr(FieldValue());
      } catch (const std::exception&) {
        detail = QStringLiteral(" - can't convert");
      }
      break;
    case dkCollection:
    case dkListField:
      detail = QStringLiteral(" - ") + listText(DomainList());
      break;
    default:
      break;
  }
  // Example: a simple field "Name" with two listeners gives its state code, then "(2) Name: Simple
  // field - " and its value.
  return ViewStateCode(FState) + QStringLiteral("(%1) ").arg(FListeners.Count()) + FName + QStringLiteral(": ") +
         DefinitionKindCaption(FDefinitionKind) + detail;
}

QString TView::TextHierarchy(const QString& AIndent) const {
  // Each level indents four more blanks; lines end with "\r\n", children follow their parent depth
  // first.
  QString text = AIndent + Description() + QStringLiteral("\r\n");
  for (const auto& item : FItems) text += item.second->TextHierarchy(AIndent + QStringLiteral("    "));
  return text;
}
