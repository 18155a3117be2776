/*
 * Builds the controller of one user's interface around a session: the constructor takes the
 * domain, configuration, title and image settings from the session and registers itself with it,
 * while the destructor or SessionFreeing unlinks it again. Message and dialog calls first check
 * that the session is not locked, then go to the presenter. An edit goes through AtomicEditEntity,
 * which retains a change holder, shows the view in a modal child window through the UI builder and
 * releases the holder with the window's result. NeedSkipField and NeedSkipColumn decide which
 * fields generated forms and grids leave out.
 */
#include "src/Platform/Presenter/uInteractor.h"

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uObjectField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uInteractor";

TInteractor::TInteractor(TPresenter* APresenter, TStyle* AStyle, TUserSession* ASession)
    : FPresenter(APresenter),
      FSession(ASession),
      FDomain(ASession ? ASession->Domain() : nullptr),
      FConfiguration(FDomain ? FDomain->Configuration() : nullptr),
      FStyle(AStyle) {
  // The configuration's caption is the default; a translation under "AppTitle" overrides it.
  FAppTitle = Translate(QStringLiteral("AppTitle"), FConfiguration ? FConfiguration->_Caption() : QString());
  FUIBuilder = std::make_unique<TUIBuilder>(this);
  if (TSettings* settings = FDomain ? FDomain->Settings() : nullptr) {
    bool ok = false;
    // A missing or non-numeric setting falls back to 16: " 24 " gives 24, "abc" gives 16.
    const int resolution =
        settings->GetValue(QStringLiteral("Core"), QStringLiteral("SysImagesResolution")).trimmed().toInt(&ok);
    FSysImagesResolution = ok ? resolution : 16;
    FLayout = settings->GetValue(QStringLiteral("Core"), QStringLiteral("Layout"));
  }
  if (FSession) FSession->SetInteractor(this);
  // The 16-pixel list is made at once and cached in FImages.
  GetImages(16);
}

TInteractor::~TInteractor() {
  FImages.clear();
  FUIBuilder.reset();
  // The back pointer is cleared only if it still points here, so another interactor set on the
  // same session stays linked.
  if (FSession && FSession->Interactor() == this) FSession->SetInteractor(nullptr);
}

void TInteractor::SessionFreeing(TUserSession* ASession) {
  // Calls about other sessions are ignored.
  if (ASession != FSession) return;
  // The builder releases its areas and views first, while the domain pointers are still set.
  FUIBuilder->SessionFreeing();
  FSession = nullptr;
  FDomain = nullptr;
  FConfiguration = nullptr;
}

TImageList* TInteractor::GetImages(int AResolution) {
  auto it = FImages.find(AResolution);
  if (it != FImages.end()) return it->second.get();
  // A null list is cached as well, so a presenter that makes none is not asked again.
  std::unique_ptr<TImageList> images = FPresenter ? FPresenter->CreateImages(this, AResolution) : nullptr;
  TImageList* result = images.get();
  FImages.emplace(AResolution, std::move(images));
  return result;
}

QString TInteractor::Translate(const QString& AKey, const QString& ADefault) const {
  return FDomain ? FDomain->Translate(AKey, ADefault) : ADefault;
}

void TInteractor::CheckUnlocked() const {
  if (FSession) FSession->CheckLocking(false);
}

void TInteractor::ShowMessage(const QString& AText, TMessageType AMessageType) {
  CheckUnlocked();
  if (FPresenter) FPresenter->ShowMessage(FAppTitle, AText, AMessageType);
}

TDialogResult TInteractor::ShowYesNoDialog(const QString& ACaption, const QString& AText, bool AWithCancel) {
  CheckUnlocked();
  return FPresenter ? FPresenter->ShowYesNoDialog(ACaption, AText, AWithCancel) : drNone;
}

bool TInteractor::AskYesNo(const QString& ACaption, const QString& AText) {
  // No CheckUnlocked here, so this question can be asked while the lock is held.
  return FPresenter && FPresenter->ShowYesNoDialog(ACaption, AText, false) == drYes;
}

bool TInteractor::ExecuteAction(TAbstractView* AView, TChangeHolder* AParentHolder) {
  TScript* script = FConfiguration ? FConfiguration->Script() : nullptr;
  if (!script || !AView) return false;
  try {
    // Only Exception is rewrapped with the view's name; other exception types pass through
    // unchanged.
    return script->ExecuteAction(AView, AParentHolder);
  } catch (const Exception& AError) {
    throw Exception(QStringLiteral("Ошибка при выполнении [%1]. Причина: %2").arg(AView->Name(), AError.Message()));
  }
}

bool TInteractor::ExecuteAction(const QString& AActionName, TChangeHolder* AParentHolder) {
  return ExecuteAction(FUIBuilder->RootView()->BuildView(AActionName), AParentHolder);
}

TView* TInteractor::GetViewOfEntity(TEntity* AEntity) {
  if (!AEntity || AEntity->IsNull() || AEntity->ID() == 0 || !AEntity->Definition()) return nullptr;
  const QString name = AEntity->Definition()->Name();
  const int64_t id = AEntity->ID();
  // ID 42 of "Order" gives "Order/42"; ID -3 gives "Order/New3".
  return FUIBuilder->RootView()->BuildView(id > 0 ? name + QLatin1Char('/') + QString::number(id)
                                                  : name + QStringLiteral("/New") + QString::number(-id));
}

bool TInteractor::ShowInChildWindow(TAbstractView* AView, TChangeHolder* AHolder) {
  CheckUnlocked();
  auto* view = dynamic_cast<TView*>(AView);
  // A view that is not a TView gives dkUndefined, which fails the assertion.
  const TDefinitionKind kind = view ? view->DefinitionKind() : dkUndefined;
  TV_ASSERT(kind == dkEntity || kind == dkAction || kind == dkObjectField, QStringLiteral("Показываем непонятно что"));
  auto* entity = view->DomainEntity();
  if (!entity || entity->IsNull() || !entity->Definition()) return false;
  // The form name is the definition name plus "EditForm"; only drOk counts as confirmed.
  return FUIBuilder->Navigate(view, QStringLiteral("child"), TNavigateCallback(), AHolder, QString(),
                              entity->Definition()->Name() + QStringLiteral("EditForm")) == drOk;
}

bool TInteractor::AtomicEditEntity(const TGetViewFunc& AGetViewFunc, TChangeHolder* AParentHolder) {
  TV_ASSERT(FSession, QStringLiteral("Редактирование без сессии"));
  TChangeHolder* holder = nullptr;
  TAbstractView* view = nullptr;
  const auto release = [this, &holder](bool AResult) {
    // A session that went while the window was open has reverted its
    // holders itself.
    if (!FSession) return;
    // The release runs in its own atomic write, apart from the one that retained the holder.
    FSession->AtomicWrite([&] { FSession->ReleaseChangeHolder(holder, AResult, false); });
  };
  try {
    FSession->AtomicWrite([&] {
      holder = FSession->RetainChangeHolder(AParentHolder);
      view = AGetViewFunc(holder);
    });
  } catch (...) {
    // What the view function made before it failed goes with its holder.
    if (holder) release(false);
    throw;
  }
  bool result = false;
  try {
    result = ShowInChildWindow(view, holder);
  } catch (...) {
    release(false);
    throw;
  }
  // The session went while the window was open; it has reverted its holders itself, so the edit
  // reports false.
  if (!FSession) return false;
  release(result);
  return result;
}

bool TInteractor::AtomicEditParams(TAbstractView* AView) {
  return ShowInChildWindow(AView, nullptr);
}

void TInteractor::ViewEntity(TAbstractView* AView) {
  ShowInChildWindow(AView, nullptr);
}

bool TInteractor::NeedSkipField(TEntityList* ASource, TFieldDef* AFieldDef) const {
  if (!AFieldDef || dynamic_cast<TServiceFieldDef*>(AFieldDef)) return true;
  // Without a session every field counts as fully accessible.
  const TViewState access = FSession ? FSession->GetUIState(AFieldDef->FullName()) : vsFullAccess;
  // A field is hidden when the session's access and the field's own UI state share no bits, the
  // result being vsHidden.
  if ((access & AFieldDef->UIState()) == vsHidden) return true;
  if (AFieldDef->HasFlag(cfHideInEditor)) return true;
  // The object field named by the current context is left out of forms opened in that context.
  if (AFieldDef->Kind() == fkObject && !FCurrentContext.isEmpty() && AFieldDef->Name() == FCurrentContext) return true;
  if (ASource && ASource->FillerKind() == lfkList && ASource->FillerField()) {
    TObjectFieldDef* listDef = ASource->FillerField()->ObjectFieldDef();
    // The owning list field can hide fields of its items.
    if (listDef && listDef->IsFieldHidden(AFieldDef->Name())) return true;
  }
  return false;
}

bool TInteractor::NeedSkipColumn(TEntityList* ASource, TFieldDef* AFieldDef) const {
  if (!AFieldDef) return true;
  // Fields hidden only in editors still count as shown for grids.
  const bool shown = !NeedSkipField(ASource, AFieldDef) || AFieldDef->HasFlag(cfHideInEditor);
  if (!shown || AFieldDef->HasFlag(cfHideInGrid)) return true;
  switch (AFieldDef->Kind()) {
    // List and blob fields never get a column.
    case fkList:
    case fkBlob:
      return true;
    case fkObject: {
      // In a list field's grid the column pointing back to the owner says nothing.
      if (!ASource || ASource->FillerKind() != lfkList || !ASource->FillerField()) return false;
      auto* listDef = dynamic_cast<TListFieldDef*>(ASource->FillerField()->ObjectFieldDef());
      return listDef && listDef->MasterFieldName() == AFieldDef->Name();
    }
    default:
      return false;
  }
}
