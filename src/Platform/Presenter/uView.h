#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uListenerList.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uVariant.h"

class TBaseDefinition;
class TDefinition;
class TFieldDef;
class TConfiguration;
class TEntity;
class TEntityList;
class TListField;
class TObjectField;
class TStream;
class TDomainAction;

// A node of the view tree between the domain and the generated user
// interface. It stands for a collection, an entity, an action or a field,
// presents the domain object that fills it now, knows what the user may do
// with it and tells the areas that listen (DM_VIEW_CHANGED, Sender = the
// view) about every change the domain tells it.
//
// Views are addressed by "/"-separated paths of segments: a name, then
// optionally "#" and a UI context, "~" and a tag (a distinct child for the
// same object), "?" and a query of name=value pairs joined by "&".
//
// Lifetimes: a view owns its children, the entity list of a collection or
// list-field view and the parameter entity of an action view; everything
// else it only points at. An entity, list or domain action that goes first
// tells the view (SenderFreeing): the view forgets it and shows the null
// entity instead. A view freed while areas listen tells them the same way.
class TView : public TObject, public TAbstractView, public TDomainListener {
 public:
  // A root (kind dkDomain, full access) when AParent is none; otherwise the
  // segment AName is parsed and resolved against the parent.
  TView(TAbstractInteractor* AInteractor, const QString& AName, TView* AParent);
  ~TView() override;
  TView(const TView&) = delete;
  TView& operator=(const TView&) = delete;

  // The tree.
  TView* AddChildView(const QString& AName);
  // Walks the path from this view, creating what is missing; blank segments
  // are skipped, "$" stays where it is. A name that cannot be resolved gives
  // a view of kind dkUndefined.
  TView* BuildView(const QString& AViewPath) override;
  TView* GetView(int AIndex) const { return FItems[static_cast<size_t>(AIndex)].second.get(); }
  // The child created with exactly this segment (case-sensitive), or none.
  TView* ViewByName(const QString& AName) const override;
  int ViewCount() const { return static_cast<int>(FItems.size()); }
  // The segment text the child was created with.
  const QString& ChildKey(int AIndex) const { return FItems[static_cast<size_t>(AIndex)].first; }

  // Areas (or anything else) that get DM_VIEW_CHANGED.
  void AddListener(TDomainListener* AListener);
  // Removes the listener, then prunes the tree upwards (CleanView).
  void RemoveListener(TDomainListener* AListener);
  int ListenerCount() const { return FListeners.Count(); }
  bool HasListener(TDomainListener* AListener) const { return FListeners.Contains(AListener); }
  // Without listeners and children, a view leaves its parent, which then
  // looks at itself the same way; the root stays. A view busy telling its
  // listeners or children stays until it is looked at again.
  void CleanView();

  // The value of a query parameter of the segment; ADefault when absent.
  QString QueryParameter(const QString& AName, const QString& ADefault = QString()) const;
  const QStringList& Query() const { return FQuery; }

  // Only for action views: hands the view to the interactor.
  bool ExecuteAction(TChangeHolder* AParentHolder) override;

  // Field access on the parent's entity; nothing when it is absent or the
  // null entity. A view of another kind is an assertion failure.
  Variant FieldValue() const;
  void SetFieldValue(TChangeHolder* AHolder, const Variant& AValue);
  TEntity* FieldEntity() const;
  void SetFieldEntity(TChangeHolder* AHolder, TEntity* AEntity);
  TStream* FieldStream() const;
  void SetFieldStream(TChangeHolder* AHolder, std::unique_ptr<TStream> AStream);
  QString StateCaption() const;
  TListField* ExtractList() const;
  TObjectField* ExtractObjectField() const;

  // TAbstractView.
  const QString& Name() const override { return FName; }
  // The path segment the view was made with (its key in the parent).
  const QString& Segment() const { return FSegment; }
  TView* Parent() const override { return FParent; }
  TDefinitionKind DefinitionKind() const override { return FDefinitionKind; }
  // The collection definition, the action, or an entity's own definition.
  TBaseDefinition* Definition() const override { return FDefinition; }
  TObject* DomainObject() const override { return FDomainObject; }
  TViewState State() const override { return FState; }
  TAbstractInteractor* Interactor() const override { return FInteractor; }

  // Empty unless the name had to be resolved from the configuration root.
  const QString& FullName() const { return FFullName; }
  const QString& UIContext() const { return FUIContext; }
  // The field definition of a field view; none for other kinds.
  TFieldDef* FieldDef() const { return FFieldDef; }
  TObject* ParentDomainObject() const { return FParent ? FParent->FDomainObject : nullptr; }
  // The domain object as an entity / entity list, or none.
  TEntity* DomainEntity() const;
  TEntityList* DomainList() const;

  // Debug texts: "<state>(<listeners>) <Name>: <kind><detail>", and the
  // tree below with four more blanks per level.
  QString Description() const;
  QString TextHierarchy(const QString& AIndent = QString()) const;

  // Domain notifications (DM_DOMAIN_CHANGED).
  void DomainChanged(const TDomainChangeMessage& AMessage) override;
  void SenderFreeing(TObject* ASender) override;
  // The session goes: owned domain objects are freed, nothing is watched
  // any more, the children go. Only the root is left to free.
  void DomainFreeing();

 private:
  class TBusy;

  void ParseName(const QString& ASegment);
  void Resolve(TObject*& AParentEntity);
  bool FindAction(TDefinition* ADefinition, const QString& AName);
  bool FindField(TDefinition* ADefinition, const QString& AName);
  void RemoveChildView(TView* AView);

  void UpdateDomainObject(TObject* AParentObject);
  void SetDomainObject(TObject* AObject);
  void SetDomainEntity(TEntity* AEntity);
  // The entity shown is deleted or freed: the null entity takes its place.
  void LoseEntity();
  TEntity* EntityByName(TObject* AParentObject) const;
  void UpdateChildViews(TDefinitionKind AKind);
  void UpdateState();
  void StateChanged(TObject* AParameter);
  void NotifyListeners(int AKind, TObject* AParameter);
  void PrintHierarchy() const;

  void SubscribeDomainObject();
  void UnsubscribeDomainObject();
  void SubscribeField(TEntity* AEntity);
  void UnsubscribeField();
  void ClearContent();

  // The parent's entity when it is a real one.
  TEntity* ParentEntity() const;
  TEntity* FieldOwner(TDefinitionKind AKind, const char* AMismatch) const;
  TUserSession* Session() const;
  TDomain* Domain() const;
  TConfiguration* Configuration() const;

  TAbstractInteractor* FInteractor;  // not owned
  TView* FParent;                    // not owned
  QStringList FQuery;
  QString FSegment;
  QString FName;
  QString FFullName;
  TObject* FDomainObject = nullptr;  // owned only when it is FOwnedList or FParams
  TBaseDefinition* FDefinition = nullptr;
  TFieldDef* FFieldDef = nullptr;
  TDefinitionKind FDefinitionKind = dkUndefined;
  std::vector<std::pair<QString, std::unique_ptr<TView>>> FItems;
  TListenerList<TDomainListener*> FListeners;  // not owned
  TViewState FState = vsHidden;
  QString FUIContext;
  std::unique_ptr<TEntityList> FOwnedList;
  std::unique_ptr<TEntity> FParams;
  // What this view is registered with, so that it unregisters from exactly
  // that, and forgets it when it goes first.
  TEntity* FFieldSubscription = nullptr;  // the parent's entity, for field views
  TObject* FObjectSubscription = nullptr;
  TDomainAction* FActionSubscription = nullptr;
  int FBusy = 0;
};

// "? ? ?", "Domain", "Collection", "Entity", "Action", "List field",
// "Object field", "Simple field".
QString DefinitionKindCaption(TDefinitionKind AKind);
