/*
 * Provides fakes for a view tree, a UI builder and an interactor. Each one records its calls as
 * text in the interactor's Calls list, and answers from fields a test sets, such as ExecuteResult,
 * EditAnswer and ParamsAnswer. Views own their children through FChildren. A child pointer stays
 * valid while its parent lives, and the builder's root owns the whole tree.
 */
#include "support/UIFakes.h"

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uEntity.h"

// --- TFakeView ---

TFakeView* TFakeView::Add(const QString& AName, TDefinitionKind AKind, TBaseDefinition* ADefinition,
                          TObject* ADomainObject, TViewState AState) {
  // The parent owns the new child. The returned pointer lasts as long as the parent does.
  FChildren.push_back(std::make_unique<TFakeView>(FInteractor, this, AName, AKind, ADefinition, ADomainObject, AState));
  return FChildren.back().get();
}

TAbstractInteractor* TFakeView::Interactor() const {
  return FInteractor;
}

TAbstractView* TFakeView::ViewByName(const QString& AName) const {
  // The first child with that name wins.
  for (const auto& child : FChildren)
    if (child->Name() == AName) return child.get();
  return nullptr;
}

TAbstractView* TFakeView::BuildView(const QString& AViewPath) {
  FInteractor->Calls << "build " + AViewPath;
  // The call is recorded even when an existing child is returned.
  if (TAbstractView* existing = ViewByName(AViewPath)) return existing;
  return Add(AViewPath, dkUndefined);
}

bool TFakeView::ExecuteAction(TChangeHolder*) {
  FInteractor->Calls << "execute " + FName;
  return ExecuteResult;
}

// --- TFakeUIBuilder ---

TFakeUIBuilder::TFakeUIBuilder(TFakeInteractor* AInteractor)
    : FInteractor(AInteractor), FRoot(std::make_unique<TFakeView>(AInteractor, nullptr, QString(), dkDomain)) {}

TDialogResult TFakeUIBuilder::Navigate(TAbstractView* AView, const QString& AAreaName, const QString& ALayoutName,
                                       TChangeHolder*, const QString&) {
  // A null view is recorded as "-".
  FInteractor->Calls << QStringLiteral("navigate %1 in %2 as %3")
                            .arg(AView ? AView->Name() : QStringLiteral("-"), AAreaName, ALayoutName);
  return drNone;
}

void TFakeUIBuilder::CloseCurrentArea(TDialogResult AModalResult) {
  // The modal result is recorded as its number.
  FInteractor->Calls << QStringLiteral("close %1").arg(AModalResult);
}

void TFakeUIBuilder::PrintHierarchy() {
  FInteractor->Calls << "hierarchy";
}

// --- TFakeInteractor ---

TFakeInteractor::TFakeInteractor(TUserSession* ASession)
    : FSession(ASession),
      FBuilder(std::make_unique<TFakeUIBuilder>(this)),
      FPresenter(std::make_unique<TFakePresenter>(&Calls)) {}

bool TFakeInteractor::AtomicEditEntity(const TGetViewFunc& AGetViewFunc, TChangeHolder* AParentHolder) {
  // The edit runs inside the session's AtomicModification. The lambda answers with EditAnswer, and
  // whatever AtomicModification returns is passed on.
  return FSession->AtomicModification(
      [&](TChangeHolder* AHolder) {
        TAbstractView* view = AGetViewFunc(AHolder);
        Calls << "edit " + (view ? view->Name() : QStringLiteral("-"));
        return EditAnswer;
      },
      AParentHolder);
}

bool TFakeInteractor::AtomicEditParams(TAbstractView* AView) {
  Calls << "params " + AView->Name();
  // OnParams lets a test fill the parameters before the answer is given.
  if (OnParams) OnParams(AView);
  return ParamsAnswer;
}

TAbstractView* TFakeInteractor::GetViewOfEntity(TEntity* AEntity) {
  // ID 0 gives no view. A card with ID 12 gives "Cards/12" and one with ID -3 gives "Cards/New3".
  // Each call adds a new child under the root, even when that path already exists.
  if (!AEntity || AEntity->ID() == 0) return nullptr;
  const QString path = AEntity->ID() > 0
                           ? QStringLiteral("%1/%2").arg(AEntity->Definition()->Name()).arg(AEntity->ID())
                           : QStringLiteral("%1/New%2").arg(AEntity->Definition()->Name()).arg(-AEntity->ID());
  return Root()->Add(path, dkEntity, AEntity->Definition(), AEntity);
}
