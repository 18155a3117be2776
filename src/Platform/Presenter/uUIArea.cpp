// The abstract area, its style and area lists (part of the UI builder).
#include <algorithm>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUIBuilder.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/uConsts.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uUIBuilder";

// --- TUIStyle ---

void TUIStyle::Changed() {
  // Every change of enabled state, visibility, text or a property ends here: the owning area
  // refreshes as a view state change, and a style without an owner does nothing.
  if (FOwner) FOwner->Refresh(dckViewStateChanged, nullptr);
}

void TUIStyle::SetEnabled(bool AEnabled) {
  // An unchanged value sends no refresh.
  if (FEnabled == AEnabled) return;
  FEnabled = AEnabled;
  Changed();
}

void TUIStyle::SetVisible(bool AVisible) {
  if (FVisible == AVisible) return;
  FVisible = AVisible;
  Changed();
}

QString TUIStyle::Text() const {
  return FProps ? FProps->join(QStringLiteral("\r\n")) : QString();
}

void TUIStyle::SetText(const QString& AText) {
  // Lines are split on CRLF first. A single piece that still holds "\n" means the text used bare
  // line feeds, so it is split on those: "a=1\nb=2" gives ["a=1", "b=2"]. Empty lines are dropped
  // either way.
  QStringList lines = AText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  if (lines.size() == 1 && lines.front().contains(QLatin1Char('\n')))
    lines = AText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // A missing list counts as empty, so an empty text on a style without properties creates no list
  // and sends no refresh.
  if ((FProps ? *FProps : QStringList()) == lines) return;
  if (!FProps) FProps = std::make_unique<QStringList>();
  *FProps = lines;
  Changed();
}

QString TUIStyle::Prop(const QString& AName) const {
  return FProps ? LayoutParamValue(*FProps, AName) : QString();
}

void TUIStyle::SetProp(const QString& AName, const QString& AValue) {
  const QString name = AName.trimmed();
  if (!FProps) FProps = std::make_unique<QStringList>();
  for (QString& line : *FProps) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The name is matched without regard to case against the part before the first "=", and lines
    // without "=" are skipped. A match is rewritten with the trimmed name as given now, so setting
    // "width" on "Width=1" leaves "width=...".
    if (eq < 0 || QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) != 0) continue;
    // The same value gives no rewrite and no refresh.
    if (line.mid(eq + 1) == AValue) return;
    line = name + QLatin1Char('=') + AValue;
    Changed();
    return;
  }
  // When no line has the name, it is appended.
  FProps->append(name + QLatin1Char('=') + AValue);
  Changed();
}

// --- TUIAreaList ---

void TUIAreaList::SetEnabled(bool AEnabled) {
  for (TUIArea* area : FItems) area->Style()->SetEnabled(AEnabled);
}

void TUIAreaList::SetVisible(bool AVisible) {
  for (TUIArea* area : FItems) area->Style()->SetVisible(AVisible);
}

// --- TUIArea ---

TUIArea::TUIArea(TUIArea* AParent, const QString& AId, TView* AView)
    : FId(AId), FUId(AId), FView(AView), FStyle(std::make_unique<TUIStyle>(this)) {
  if (FView) {
    // The builder comes from the view's interactor. An area made without a view has no builder, so
    // Presenter and Interactor answer null and Click does nothing.
    if (FView->Interactor()) FUIBuilder = dynamic_cast<TUIBuilder*>(FView->Interactor()->UIBuilder());
    FView->AddListener(this);
  }
  // Not virtual yet while constructing: the base behaviour only.
  TUIArea::SetParent(AParent);
}

TUIArea::~TUIArea() = default;

// After Release the pointer must not be used. The builder forgets the area as last area before the
// delete, so it keeps no pointer to freed memory.
void TUIArea::Release() {
  if (!FDetached) Detach();
  if (FUIBuilder) FUIBuilder->ForgetLastArea(this);
  // While the object is still whole: a destructor would only reach the
  // base's version of the hook.
  BeforeFree();
  delete this;
}

// Detach leaves the object allocated but outside every tree. It leaves its parent's list, frees
// its children, drops its parameters, cancels its own edit, stops listening to its view and has
// the builder clear its references.
void TUIArea::Detach() {
  FDetached = true;
  if (FParent) {
    auto& siblings = FParent->FAreas;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  SetParent(nullptr);
  ReleaseChildren();
  FParams.clear();
  if (FHolder) {
    // An edit closed without saving is cancelled.
    TChangeHolder* holder = FHolder;
    // The holder is cleared before Cancel, so a second Detach cannot cancel the same edit again.
    FHolder = nullptr;
    TUserSession* session = Interactor() ? Interactor()->Session() : nullptr;
    if (session) {
      try {
        // Errors of cancelling are swallowed so that detaching still reaches the view and the
        // builder.
        session->Cancel(holder);
      } catch (const std::exception&) {
      }
    }
  }
  if (FView) {
    TView* view = FView;
    FView = nullptr;
    view->RemoveListener(this);
  }
  if (FUIBuilder) FUIBuilder->ProcessAreaDeleting(this);
}

void TUIArea::ReleaseChildren() {
  // The children are moved into a local list, because each Release changes lists. clear() makes
  // the moved-from vector surely empty.
  std::vector<TUIArea*> children = std::move(FAreas);
  FAreas.clear();
  TUIArea* last = FUIBuilder ? FUIBuilder->LastArea() : nullptr;
  for (TUIArea* child : children) {
    // With its parent cleared, the child's Detach does not search this area's list.
    child->FParent = nullptr;
    // The last activated area may still be running its click: it stays
    // allocated, detached, until the builder lets it go.
    if (child == last)
      child->Detach();
    else
      child->Release();
  }
}

void TUIArea::SetParent(TUIArea* AParent) {
  // A null parent is passed down to every descendant, but they stay in their lists. No parent's
  // list changes here: AddArea does that.
  if (!AParent)
    for (TUIArea* child : FAreas) child->SetParent(nullptr);
  FParent = AParent;
}

void TUIArea::AddArea(TUIArea* AArea) {
  // Null areas and areas already held are ignored. The area is not taken out of another parent's
  // list.
  if (!AArea || Contains(AArea)) return;
  AArea->SetParent(this);
  FAreas.push_back(AArea);
}

void TUIArea::RemoveArea(TUIArea* AArea) {
  // Only direct children are removed, and removing frees the child. Its FParent is cleared first,
  // so its Detach does not search this list again.
  if (!Contains(AArea)) return;
  FAreas.erase(std::remove(FAreas.begin(), FAreas.end(), AArea), FAreas.end());
  AArea->FParent = nullptr;
  AArea->Release();
}

bool TUIArea::Contains(const TUIArea* AArea) const {
  return std::find(FAreas.begin(), FAreas.end(), AArea) != FAreas.end();
}

void TUIArea::SetView(TView* AView) {
  if (AView == FView) return;
  TView* old = FView;
  FView = AView;
  // The new view is listened to before the old one is left.
  if (FView) FView->AddListener(this);
  if (old) old->RemoveListener(this);
}

TPresenter* TUIArea::Presenter() const {
  return FUIBuilder ? FUIBuilder->Presenter() : nullptr;
}

TInteractor* TUIArea::Interactor() const {
  return FUIBuilder ? FUIBuilder->Interactor() : nullptr;
}

TChangeHolder* TUIArea::Holder() const {
  // This finds the nearest edit up the parents, starting with this area.
  for (const TUIArea* area = this; area; area = area->FParent)
    if (area->FHolder) return area->FHolder;
  return nullptr;
}

TUIArea* TUIArea::AreaById(const QString& AId) {
  // Empty and "child" never match, because Navigate uses those names for windows. Otherwise the
  // search is depth first, this area before its children, and ids compare without regard to case.
  if (AId.isEmpty() || AId == QLatin1String("child")) return nullptr;
  if (FId.compare(AId, Qt::CaseInsensitive) == 0) return this;
  for (TUIArea* child : FAreas)
    if (TUIArea* found = child->AreaById(AId)) return found;
  return nullptr;
}

QString TUIArea::QueryParameter(const QString& AName, const QString& ADefault) const {
  return LayoutParamValue(FParams, AName, ADefault);
}

void TUIArea::DomainChanged(const TDomainChangeMessage& AMessage) {
  // Messages are ignored without a view and for a domain-kind view. From any other view, the
  // sender must be this area's view.
  if (!FView || FView->DefinitionKind() == dkDomain) return;
  TV_ASSERT(AMessage.Sender == static_cast<TObject*>(FView), QStringLiteral("Sender and UI view are mismatch"));
  // The local keeps the sending view for the instant-action check, even if Refresh changes FView.
  TView* view = FView;
  Refresh(AMessage.Kind, AMessage.Parameter);
  // An instant action runs whenever its state or a parameter changes.
  if (view->DefinitionKind() == dkAction && view->Definition() && view->Definition()->HasFlag(ccInstantExecution))
    ExecuteUIAction(view);
}

void TUIArea::SenderFreeing(TObject* ASender) {
  if (ASender == static_cast<TObject*>(FView)) FView = nullptr;
}

void TUIArea::ExecuteUIAction(TView* AView) {
  if (!AView) return;
  if (!AView->UIContext().isEmpty()) {
    // With a UI context, the target is searched for in the subtree of each ancestor, from the
    // parent upward. The first match runs the action. When none is found nothing runs, not even
    // the view's own action.
    for (TUIArea* area = FParent; area; area = area->FParent) {
      if (TUIArea* target = area->AreaById(AView->UIContext())) {
        target->DoExecuteUIAction(AView);
        return;
      }
    }
    return;
  }
  ExecuteViewAction(AView);
}

void TUIArea::ExecuteViewAction(TView* AView) {
  TChangeHolder* holder = Holder();
  // Save keeps the edit only when this area is embedded ("place=embedded") or the view's parent or
  // grandparent shows an entity list filled as a list. Otherwise it runs without a holder. Every
  // other action gets the nearest edit.
  if (AView->Name() == QLatin1String("Save")) {
    const auto filledFromList = [](const TView* AOwner) {
      auto* list = AOwner ? dynamic_cast<TEntityList*>(AOwner->DomainObject()) : nullptr;
      return list && list->FillerKind() == lfkList;
    };
    TView* parent = AView->Parent();
    const bool embedded =
        QueryParameter(QStringLiteral("place")).compare(QLatin1String("embedded"), Qt::CaseInsensitive) == 0;
    if (!embedded && !filledFromList(parent) && !filledFromList(parent ? parent->Parent() : nullptr)) holder = nullptr;
  }
  if (TInteractor* interactor = Interactor()) interactor->ExecuteAction(AView, holder);
}

void TUIArea::Click() {
  TView* view = FView;
  if (!view || !FUIBuilder) return;
  // Only collections and actions respond. Both record this area as last first, so releasing it
  // during the click leaves it allocated. A collection opens in the area named by ContentWorkArea
  // (default "WorkArea") with ContentLayout (default "Collection").
  if (view->DefinitionKind() == dkCollection) {
    FUIBuilder->SetLastArea(this);
    FUIBuilder->Navigate(view, view->QueryParameter(QStringLiteral("ContentWorkArea"), QStringLiteral("WorkArea")),
                         TNavigateCallback(), nullptr, QString(),
                         view->QueryParameter(QStringLiteral("ContentLayout"), QStringLiteral("Collection")));
  } else if (view->DefinitionKind() == dkAction) {
    FUIBuilder->SetLastArea(this);
    ExecuteUIAction(view);
  }
}

void TUIArea::ClickAddItem(int AIndex) {
  TView* view = FView;
  if (!view || view->DefinitionKind() != dkAction) return;
  auto* list = view->Parent() ? view->Parent()->DomainList() : nullptr;
  // The index must fall within the content definitions of the parent view's list. It is stored as
  // the action's "SelectedIndex" before the action runs.
  TV_ASSERT(list && AIndex >= 0 && AIndex < static_cast<int>(list->ContentDefinitions().size()),
            QStringLiteral("Выбран неизвестный пункт меню"));
  if (TEntity* params = view->DomainEntity()) params->_SetFieldValue(nullptr, QStringLiteral("SelectedIndex"), AIndex);
  if (FUIBuilder) FUIBuilder->SetLastArea(this);
  ExecuteUIAction(view);
}

QString TUIArea::TextHierarchy(const QString& AIndent) const {
  // The markers are "[+]" for an own edit, "C" for current, "L" for last and "A" for active, so an
  // area both current and last reads ">>CL: name". Each level indents by four spaces, and each
  // line ends with CRLF.
  QString markers;
  if (FHolder) markers += QStringLiteral("[+]");
  if (FUIBuilder) {
    if (FUIBuilder->CurrentArea() == this) markers += QLatin1Char('C');
    if (FUIBuilder->LastArea() == this) markers += QLatin1Char('L');
    if (FUIBuilder->ActiveArea() == this) markers += QLatin1Char('A');
  }
  QString text = AIndent;
  if (!markers.isEmpty()) text += QStringLiteral(">>") + markers + QStringLiteral(": ");
  text += GetName();
  if (FView && !FView->FullName().isEmpty()) text += QStringLiteral(", view: ") + FView->FullName();
  text += GetDebugState() + QStringLiteral("\r\n");
  for (const TUIArea* child : FAreas) text += child->TextHierarchy(AIndent + QStringLiteral("    "));
  return text;
}
