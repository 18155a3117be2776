/*
 * Builds and changes the tree of UI areas of one interactor. Navigate asks the presenter for a
 * window area; when it gives none, NavigateInArea refills an existing area found by id or opens a
 * page in a paged one. Content comes from a layout file found by FindLayoutFile and applied by
 * ApplyReadLayout, which makes child areas through CreateChildAreas and CreateChildArea, recursing
 * into nested controls and nested layouts, or from BuildAutoLayout when no file exists. The
 * builder tracks the root, current, active, paged and last areas and the managed ids, and
 * ProcessAreaDeleting clears whichever of these a detached area held.
 */
#include "src/Platform/Presenter/uUIBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uLayoutReader.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/uException.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uSettings.h"
#include "src/Platform/uTextCodec.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uUIBuilder";

namespace {

// Listens to nothing in particular: keeps a view in the tree while its area
// is rebuilt.
class TKeepAlive : public TDomainListener {
 public:
  void DomainChanged(const TDomainChangeMessage& AMessage) override { (void)AMessage; }
};

class TKeepViewAlive {
 public:
  // The listener is added for the object's scope and removed in the destructor.
  explicit TKeepViewAlive(TView* AView) : FView(AView) { FView->AddListener(&FListener); }
  ~TKeepViewAlive() {
    // Removal errors are swallowed, because a destructor that throws while an exception unwinds
    // ends the program.
    try {
      FView->RemoveListener(&FListener);
    } catch (...) {
    }
  }
  TKeepViewAlive(const TKeepViewAlive&) = delete;
  TKeepViewAlive& operator=(const TKeepViewAlive&) = delete;

 private:
  TView* FView;
  TKeepAlive FListener;
};

// An area a kind made is its parent's at once: nothing that fails later
// can leave it without an owner.
TUIArea* Take(TUIArea* AParent, TUIArea* AArea) {
  // A null area is passed through without being added.
  if (AArea) AParent->AddArea(AArea);
  return AArea;
}

QString DuplicateAreaText(const QString& AId) {
  return QStringLiteral("Область с именем \"") + AId + QStringLiteral("\" уже определена.");
}

bool SameText(const QString& A, const char* B) {
  return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

// "dfm" in every case: layouts copied from other systems keep upper-case
// extensions, and Linux file names keep case.
const QStringList& LayoutExtensions() {
  static const QStringList extensions = [] {
    QStringList result;
    // Each of the eight masks upper-cases the letters whose bits are set: 0 gives "dfm", 1 "Dfm",
    // 5 "DfM" and 7 "DFM". Lookups try them in this order.
    for (int mask = 0; mask < 8; ++mask) {
      QString extension = QStringLiteral("dfm");
      for (int i = 0; i < 3; ++i)
        if (mask & (1 << i)) extension[i] = extension[i].toUpper();
      result << extension;
    }
    return result;
  }();
  return extensions;
}

// A layout name as a file name: anything but letters, digits, "_" and "-" is "_".
QString SafeFileName(const QString& AName) {
  QString result = AName;
  // "Orders/List 2" becomes "Orders_List_2". Letters of any script count as letters, and an empty
  // name becomes "_".
  for (QChar& c : result)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))) c = QLatin1Char('_');
  return result.isEmpty() ? QStringLiteral("_") : result;
}

}  // namespace

// Holds the file found and its parsed tree; both are empty when no file was found. ApplyReadLayout
// frees the tree once it is used.
struct TUIBuilder::TLayoutFile {
  QString FileName;
  std::unique_ptr<TUILayout> Tree;
};

// --- life ---

TUIBuilder::TUIBuilder(TInteractor* AInteractor)
    : FInteractor(AInteractor),
      FPresenter(AInteractor ? AInteractor->Presenter() : nullptr),
      FRootView(std::make_unique<TView>(AInteractor, QString(), nullptr)) {}

TUIBuilder::~TUIBuilder() {
  // A detached last area belongs to nobody and is released here; one still in the tree goes with
  // the root. Each pointer is cleared before its Release, so ProcessAreaDeleting finds it already
  // gone.
  TUIArea* last = FLastArea;
  FLastArea = nullptr;
  if (last && last->IsDetached()) last->Release();
  FCurrentArea = nullptr;
  FPagedArea = nullptr;
  if (TUIArea* root = FRootArea) {
    FRootArea = nullptr;
    // Errors of releasing the root are swallowed in the destructor.
    try {
      root->Release();
    } catch (...) {
    }
  }
  FActiveArea = nullptr;
  FRootView.reset();
  FManagedAreas.clear();
}

void TUIBuilder::SessionFreeing() {
  // Every edit is the session's to revert: no area cancels one now.
  std::vector<TUIArea*> pending;
  // The walk also covers the detached last area, which is not in the root's tree.
  if (FRootArea) pending.push_back(FRootArea);
  if (FLastArea) pending.push_back(FLastArea);
  while (!pending.empty()) {
    TUIArea* area = pending.back();
    pending.pop_back();
    area->SetHolder(nullptr);
    for (int i = 0; i < area->Count(); ++i) pending.push_back(area->Area(i));
  }
  TUIArea* last = FLastArea;
  FLastArea = nullptr;
  // Releasing works as in the destructor, but here errors of releasing the root reach the caller.
  if (last && last->IsDetached()) last->Release();
  if (TUIArea* root = FRootArea) {
    FRootArea = nullptr;
    root->Release();
  }
  FCurrentArea = FActiveArea = FPagedArea = nullptr;
  FManagedAreas.clear();
  FRootView->DomainFreeing();
}

// --- areas of the builder ---

void TUIBuilder::SetPagedArea(TUIArea* AArea) {
  // Setting the same area again is allowed; a second, different area fails.
  TV_ASSERT(!FPagedArea || FPagedArea == AArea, QStringLiteral("Область страниц инициализирована дважды!"));
  FPagedArea = AArea;
}

void TUIBuilder::SetLastArea(TUIArea* AArea) {
  if (FLastArea == AArea) return;
  TUIArea* old = FLastArea;
  FLastArea = AArea;
  // Only a detached old last area is released; one in the tree stays its parent's.
  if (old && old->IsDetached()) old->Release();
}

void TUIBuilder::AddManagedArea(const QString& AId, TUIArea* AArea) {
  // Ids compare exactly, case included. A duplicate fails before anything is stored.
  TV_ASSERT(!ManagedArea(AId), DuplicateAreaText(AId));
  FManagedAreas.emplace_back(AId, AArea);
}

TUIArea* TUIBuilder::ManagedArea(const QString& AId) const {
  for (const auto& entry : FManagedAreas)
    if (entry.first == AId) return entry.second;
  return nullptr;
}

void TUIBuilder::ProcessAreaDeleting(TUIArea* AArea) {
  if (FRootArea == AArea) FRootArea = nullptr;
  if (FCurrentArea == AArea) FCurrentArea = nullptr;
  if (FActiveArea == AArea) FActiveArea = nullptr;
  if (FPagedArea == AArea) FPagedArea = nullptr;
  // Every managed entry of the area is removed, whatever its id.
  std::erase_if(FManagedAreas, [AArea](const auto& AEntry) { return AEntry.second == AArea; });
}

bool TUIBuilder::IsInTree(const TUIArea* AArea) const {
  // The walk is depth first over the root's tree only, so a detached area is never found.
  std::vector<const TUIArea*> pending;
  if (FRootArea) pending.push_back(FRootArea);
  while (!pending.empty()) {
    const TUIArea* area = pending.back();
    pending.pop_back();
    if (area == AArea) return true;
    for (int i = 0; i < area->Count(); ++i) pending.push_back(area->Area(i));
  }
  return false;
}

void TUIBuilder::CloseCurrentArea(TDialogResult AModalResult) {
  if (FCurrentArea) FCurrentArea->Close(AModalResult);
}

TUIArea* TUIBuilder::CreateChildEmptyArea(const QString& AParentAreaName) {
  TUIArea* target = FRootArea ? FRootArea->AreaById(AParentAreaName) : nullptr;
  TV_ASSERT(target, QStringLiteral("Область [") + AParentAreaName + QStringLiteral("] не найдена"));
  // The root view is held while the target's children are released. The new empty area is made for
  // that view and added to the target.
  TKeepViewAlive keep(FRootView.get());
  target->ReleaseChildren();
  return Take(target, target->DoCreateChildEmptyArea(FRootView.get()));
}

std::unique_ptr<TUIAreaList> TUIBuilder::Select(const QString& AQuery) {
  auto list = std::make_unique<TUIAreaList>();
  Select(AQuery, *list);
  return list;
}

void TUIBuilder::Select(const QString& AQuery, TUIAreaList& AList) {
  const QString query = AQuery.trimmed();
  // Only "#uid" queries select anything. Any other query, or a missing root, leaves the list as it
  // was.
  if (!query.startsWith(QLatin1Char('#')) || !FRootArea) return;
  // "#" alone selects the root.
  if (query.size() == 1) {
    AList.Add(FRootArea);
    return;
  }
  const QString uid = query.mid(1);
  std::vector<TUIArea*> pending{FRootArea};
  while (!pending.empty()) {
    TUIArea* area = pending.front();
    pending.erase(pending.begin());
    if (area->UId().compare(uid, Qt::CaseInsensitive) == 0) AList.Add(area);
    // Children go to the front in their own order, so areas are visited in document order: root R
    // with children A (holding A1) and B gives R, A, A1, B. Every area whose UId matches without
    // regard to case is added.
    for (int i = area->Count() - 1; i >= 0; --i) pending.insert(pending.begin(), area->Area(i));
  }
}

void TUIBuilder::PrintHierarchy() {
  // The presenter shows its "debug" page; the base TPresenter does nothing there.
  if (FPresenter && FInteractor) FPresenter->ShowPage(FInteractor, QStringLiteral("debug"));
}

QString TUIBuilder::TextHierarchy() const {
  return FRootArea ? FRootArea->TextHierarchy() : QString();
}

// --- navigation ---

TDialogResult TUIBuilder::Navigate(TAbstractView* AView, const QString& AAreaName, const QString& ALayoutName,
                                   TChangeHolder* AChangeHolder, const QString& AOptions) {
  auto* view = dynamic_cast<TView*>(AView);
  // A view of another kind fails the assertion. Null passes and means the root view.
  TV_ASSERT(view || !AView, QStringLiteral("Представление другого построителя"));
  return Navigate(view, AAreaName, TNavigateCallback(), AChangeHolder, AOptions, ALayoutName);
}

TDialogResult TUIBuilder::Navigate(TView* AView, const QString& AAreaName, const TNavigateCallback& ACallback,
                                   TChangeHolder* AChangeHolder, const QString& AOptions, const QString& ALayoutName) {
  // The current area on entry is the one a closed window returns to.
  TUIArea* savedCurrent = FCurrentArea;
  TView* view = AView ? AView : FRootView.get();
  TUIArea* area = nullptr;
  // An empty name or "child" names a window.
  const bool windowName = AAreaName.isEmpty() || AAreaName == QLatin1String("child");
  // A window's layout is read before the window exists.
  TLayoutFile layout;
  if (windowName) layout = ReadLayout(ALayoutName);
  area = FPresenter ? FPresenter->CreateUIArea(FInteractor, FCurrentArea, view, AAreaName, ACallback) : nullptr;
  if (area) {
    area->SetHolder(AChangeHolder);
    try {
      if (FRootArea) {
        (FCurrentArea ? FCurrentArea : FRootArea)->AddArea(area);
        // For a window name the layout was read above, and a missing file is not searched for
        // again here.
        if (!layout.Tree && !windowName) layout = ReadLayout(ALayoutName);
        ApplyReadLayout(area, view, ALayoutName, layout);
        // Without a callback, a child window gets a service area: "Close" when the view has less
        // than full access, else "OkCancel".
        if (!ACallback)
          area->AppendServiceArea(view->State() != vsFullAccess ? QStringLiteral("Close") : QStringLiteral("OkCancel"));
      } else {
        FRootArea = area;
        if (!layout.Tree && !windowName) layout = ReadLayout(ALayoutName);
        ApplyReadLayout(area, view, ALayoutName, layout);
      }
    } catch (...) {
      // No half-built window; the edit it was given stays its giver's.
      area->SetHolder(nullptr);
      area->Release();
      // When the failed area was the new root, its release has already cleared FRootArea, so the
      // current area becomes null.
      FCurrentArea = savedCurrent && IsInTree(savedCurrent) ? savedCurrent : FRootArea;
      throw;
    }
    // Only a new window becomes current; navigating inside an area leaves the current area
    // unchanged.
    FCurrentArea = area;
  } else {
    // NavigateInArea asserts that the named area exists.
    NavigateInArea(AView, AAreaName, AOptions, ALayoutName, area);
  }
  PrintHierarchy();
  // The window closed (a result) or went: the area it was opened from is
  // current again.
  const auto restoreCurrent = [this, savedCurrent] {
    FCurrentArea = savedCurrent && IsInTree(savedCurrent) ? savedCurrent : FRootArea;
  };
  TDialogResult result = drNone;
  try {
    // For a child window this returns once the window closes, with its result.
    result = FPresenter ? FPresenter->ShowUIArea(FInteractor, AAreaName, area) : drNone;
  } catch (...) {
    // On an error, the current area is restored only if it has gone.
    if (!FCurrentArea || !IsInTree(FCurrentArea)) restoreCurrent();
    throw;
  }
  // drNone with a current area still set keeps the new window current, whether it is the main
  // window shown or an in-area navigation.
  if (result != drNone || !FCurrentArea) restoreCurrent();
  PrintHierarchy();
  return result;
}

TDialogResult TUIBuilder::NavigateInArea(TView* AView, const QString& AAreaName, const QString& AOptions,
                                         const QString& ALayoutName, TUIArea*& AArea) {
  TView* view = AView ? AView : FRootView.get();
  TUIArea* target = FRootArea ? FRootArea->AreaById(AAreaName) : nullptr;
  TV_ASSERT(target, QStringLiteral("Область [") + AAreaName + QStringLiteral("] не найдена"));
  // Any target not marked ViewType=Paged has its whole content replaced.
  if (!SameText(target->QueryParameter(QStringLiteral("ViewType")), "Paged")) {
    // The old content goes only once the new layout could be read.
    TLayoutFile layout = ReadLayout(ALayoutName);
    TKeepViewAlive keep(view);
    // BeginUpdate and EndUpdate pair up on both paths, so a failed rebuild still ends the update.
    target->BeginUpdate();
    try {
      target->ReleaseChildren();
      ApplyReadLayout(target, view, ALayoutName, layout);
      // Options apply after the new content is built; ApplyOptions cancels the area's edit and may
      // start a new one.
      ApplyOptions(target, AOptions);
    } catch (...) {
      target->EndUpdate();
      throw;
    }
    target->EndUpdate();
    AArea = target;
    return drNone;
  }

  // A page is named by the view's segment without its query, so that a
  // tagged path ("Reports~2") opens a page of its own.
  const QString pageName = AView ? view->Segment().section(QLatin1Char('?'), 0, 0) : ALayoutName;
  TUIArea* page = nullptr;
  for (int i = 0; i < target->Count() && !page; ++i)
    if (target->Area(i)->Id().compare(pageName, Qt::CaseInsensitive) == 0) page = target->Area(i);
  if (!page) {
    TLayoutFile layout = ReadLayout(ALayoutName);
    QString caption = QStringLiteral("Стартовая страница");
    int64_t image = -1;
    const TDefinitionKind kind = view->DefinitionKind();
    if ((kind == dkCollection || kind == dkAction) && view->Definition()) {
      // The translation key is the definition's full name followed by "@Caption", with the
      // definition's caption as the default.
      caption = FInteractor ? FInteractor->Translate(view->Definition()->FullName() + QStringLiteral("@Caption"),
                                                     view->Definition()->_Caption())
                            : view->Definition()->_Caption();
      // The Caption parameter of the last clicked area wins when that area shows this same view.
      if (FLastArea && FLastArea->View() == view)
        caption = FLastArea->QueryParameter(QStringLiteral("Caption"), caption);
      image = view->Definition()->_ImageID();
    }
    // A temporary tab sheet: the design control of the page.
    TUILayout sheet;
    sheet.SetName(pageName);
    sheet.SetType(QStringLiteral("TTabSheet"));
    sheet.AddParam(QStringLiteral("Caption"), TLayoutValue::String(caption));
    sheet.AddParam(QStringLiteral("ImageIndex"), TLayoutValue::Integer(image));
    // The page is made like any layout control, so every rule of CreateChildArea applies to it.
    page = CreateChildArea(target, &sheet);
    if (page) {
      try {
        ApplyReadLayout(page, view, ALayoutName, layout);
      } catch (...) {
        // A page whose content fails is removed from the target and released.
        target->RemoveArea(page);
        throw;
      }
    }
  }
  if (page) page->Activate();
  AArea = page;
  return drNone;
}

void TUIBuilder::ApplyOptions(TUIArea* AArea, const QString& AOptions) {
  TUserSession* session = FInteractor ? FInteractor->Session() : nullptr;
  // The area's own edit is cancelled first, so options without "mode=edit" leave the area without
  // one. Errors of Cancel reach the caller.
  if (TChangeHolder* holder = AArea->OwnHolder()) {
    AArea->SetHolder(nullptr);
    if (session) session->Cancel(holder);
  }
  QStringList pairs;
  // Pairs are trimmed around the first "=": " mode = Edit ;x=1" gives "mode=Edit" and "x=1". A
  // piece without "=" becomes "name=". "mode=edit" in any case starts a new edit as the area's
  // holder.
  for (const QString& pair : AOptions.split(QLatin1Char(';')))
    pairs << pair.section(QLatin1Char('='), 0, 0).trimmed() + QLatin1Char('=') +
                 pair.section(QLatin1Char('='), 1).trimmed();
  if (session && SameText(LayoutParamValue(pairs, QStringLiteral("mode")), "edit"))
    AArea->SetHolder(session->Edit(nullptr));
}

// --- layouts ---

QString TUIBuilder::FindLayoutFile(const QString& ALayoutName) const {
  QString name = ALayoutName.trimmed();
  // Backslashes become slashes before the ".." check, so "..\x" is rejected too.
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (name.isEmpty()) return QString();
  // A layout name stays inside the layouts folders.
  for (const QString& part : name.split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return QString();
  TConfiguration* configuration = FInteractor ? FInteractor->Configuration() : nullptr;
  if (!configuration) return QString();
  const auto find = [configuration](const QString& ABase) {
    for (const QString& extension : LayoutExtensions()) {
      const QString file = configuration->FindLeafFile(ABase + QLatin1Char('.') + extension);
      if (!file.isEmpty()) return file;
    }
    return QString();
  };
  const QString base = QStringLiteral("/layouts/") + name;
  TUserSession* session = FInteractor->Session();
  TEntity* user = session ? session->CurrentUser() : nullptr;
  // Each role of the current user is tried, in role order, before the plain name. Layout "Orders"
  // with role code "admin" tries "/layouts/Orders_admin" with every extension, then
  // "/layouts/Orders". Roles with no entity or a null one are skipped.
  if (user && !user->IsNull() && user->FieldExists(QStringLiteral("Roles"))) {
    for (TEntity* item : user->GetFieldList(QStringLiteral("Roles"))) {
      TEntity* role = item->FieldExists(QStringLiteral("Role")) ? item->ExtractEntity(QStringLiteral("Role")) : nullptr;
      if (!role || role->IsNull()) continue;
      const QString code = VarToStr(role->GetFieldValue(QStringLiteral("Code")));
      const QString file = find(base + QLatin1Char('_') + code);
      if (!file.isEmpty()) return file;
    }
  }
  return find(base);
}

TUIBuilder::TLayoutFile TUIBuilder::ReadLayout(const QString& ALayoutName) const {
  TLayoutFile result;
  result.FileName = FindLayoutFile(ALayoutName);
  // When no file is found there is no tree, and ApplyReadLayout then generates content.
  if (!result.FileName.isEmpty()) result.Tree = ReadLayoutFile(result.FileName);
  return result;
}

void TUIBuilder::ApplyLayout(TUIArea* AArea, TView* AView, const QString& ALayoutName) {
  TLayoutFile layout = ReadLayout(ALayoutName);
  ApplyReadLayout(AArea, AView, ALayoutName, layout);
}

void TUIBuilder::ApplyReadLayout(TUIArea* AArea, TView* AView, const QString& ALayoutName, TLayoutFile& ALayout) {
  if (ALayout.Tree) {
    // Layout properties are assigned before the view is set and before any children are made.
    AArea->AssignFromLayout(ALayout.Tree.get());
    AArea->SetView(AView);
    CreateChildAreas(AArea, ALayout.Tree.get());
    // The tree is freed once used, so the same TLayoutFile cannot be applied twice; a second call
    // would generate content instead.
    ALayout.Tree.reset();
    return;
  }
  // Generated content is made for the view it shows.
  AArea->SetView(AView);
  BuildAutoLayout(AArea, AView);
  TDomain* domain = FInteractor ? FInteractor->Domain() : nullptr;
  TAreaControl control;
  // Generated content is dumped only in the "dev" deployment, and only when the area describes a
  // control.
  if (domain && domain->DeploymentType() == QLatin1String("dev") && AArea->DescribeControl(control))
    SaveAutoLayoutFile(AArea, ALayoutName);
}

void TUIBuilder::CreateChildAreas(TUIArea* AArea, TUILayout* AContainer) {
  std::vector<TUILayout*> menus, graphics, windowed;
  for (int i = 0; i < AContainer->ChildCount(); ++i) {
    TUILayout* child = AContainer->Child(i);
    switch (DesignClassKind(child->Type())) {
      case dcMenu:
        // Menus are made first, in reverse of file order because each goes to the front. Other
        // non-windowed controls follow in file order, then windowed controls and frames by
        // TabOrder.
        menus.insert(menus.begin(), child);
        break;
      case dcWindowed:
      case dcFrame:
        windowed.push_back(child);
        break;
      default:
        graphics.push_back(child);
        break;
    }
  }
  // stable_sort keeps file order among equal TabOrder values. Menus M1, M2 and panels P (TabOrder
  // 1) and Q (TabOrder 0) are made as M2, M1, the graphic controls, Q, P.
  std::stable_sort(windowed.begin(), windowed.end(), [](const TUILayout* A, const TUILayout* B) {
    return A->ParamInteger(QStringLiteral("TabOrder")) < B->ParamInteger(QStringLiteral("TabOrder"));
  });
  for (const auto* group : {&menus, &graphics, &windowed})
    for (TUILayout* control : *group) CreateChildArea(AArea, control);
}

void TUIBuilder::Adopt(TUIArea* AArea, const QStringList& AParams) {
  // Parameters are given only to an area that has none, so an area whose kind already set some
  // keeps only those.
  if (AArea && !AParams.isEmpty() && AArea->Params().isEmpty()) AArea->AddParams(AParams);
}

void TUIBuilder::RegisterPagedArea(TUIArea* AArea) {
  // Only one paged area is allowed; a second fails in SetPagedArea.
  SetPagedArea(AArea);
  TDomain* domain = FInteractor ? FInteractor->Domain() : nullptr;
  TConfiguration* configuration = FInteractor ? FInteractor->Configuration() : nullptr;
  if (!domain || !configuration || !domain->Settings()) return;
  const QString startPage = domain->Settings()->GetValue(QStringLiteral("Core"), QStringLiteral("StartPage"));
  TIniSettings user(GetUserDataDir(configuration->Name()) + QStringLiteral("/settings.ini"));
  // The start page opens only when three things hold: the Core/StartPage setting names one, the
  // user's settings.ini does not turn Core/ShowStartPage off (it defaults to on), and the start
  // page's layout file exists.
  if (startPage.isEmpty() || !user.GetBool(QStringLiteral("Core"), QStringLiteral("ShowStartPage"), true)) return;
  if (FindLayoutFile(startPage).isEmpty()) return;
  // The start page opens in it at once (the area stays the paged one).
  QStringList params;
  // The list is the area's parameters without Layout and View, then Layout set to the start page
  // and an empty View. CreateChildArea reads the "layout" parameter after this call.
  for (const QString& item : AArea->Params()) {
    const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
    if (!SameText(name, "Layout") && !SameText(name, "View")) params << item;
  }
  params << QStringLiteral("Layout=") + startPage << QStringLiteral("View=");
  AArea->AddParams(params);
}

TUIArea* TUIBuilder::CreateChildArea(TUIArea* AParent, TUILayout* AControl) {
  TView* parentView = AParent->View();
  TUIArea* area = nullptr;
  if (AControl->Type().compare(QLatin1String("TPanel"), Qt::CaseInsensitive) == 0) {
    const TLayoutCaption caption = ParseLayoutCaption(AControl->ParamString(QStringLiteral("Caption")));
    switch (caption.Kind) {
      case lcManaged: {
        // A duplicate fails before anything is made.
        TV_ASSERT(!ManagedArea(caption.Name), DuplicateAreaText(caption.Name));
        // The Caption parameter is replaced by the bare name, so the area is made from a control
        // without the caption markup.
        AControl->AddParam(QStringLiteral("Caption"), TLayoutValue::String(caption.Name));
        area = Take(AParent, AParent->DoCreateChildArea(AControl, parentView, caption.Params));
        if (!area) break;
        Adopt(area, caption.Params);
        AddManagedArea(caption.Name, area);
        // ViewType=Paged in the caption registers the area as the paged one.
        if (SameText(LayoutParamValue(caption.Params, QStringLiteral("ViewType")), "Paged")) RegisterPagedArea(area);
        break;
      }
      case lcSelf:
        // A self panel shows the parent's own view: a list for a collection, an editor for a list
        // field, and a plain area otherwise.
        if (parentView->DefinitionKind() == dkCollection) {
          area = Take(AParent, AParent->DoCreateChildList(AControl, parentView));
          if (area) area->Refresh(dckFieldChanged, nullptr);
        } else if (parentView->DefinitionKind() == dkListField) {
          area = Take(AParent, AParent->DoCreateChildEditor(AControl, parentView, QStringList()));
          if (area) area->Refresh(dckFieldChanged, nullptr);
        } else {
          area = Take(AParent, AParent->DoCreateChildArea(AControl, parentView, QStringList()));
        }
        break;
      case lcViewPath: {
        // The view is built under the parent's view. If no area is made for it, the view is
        // cleaned away and the control yields no area.
        TView* view = parentView->BuildView(caption.Name);
        area = CreateAreaForView(AParent, AControl, view, caption.Params);
        if (!area) {
          view->CleanView();
          return nullptr;
        }
        break;
      }
      case lcContainer:
        area = Take(AParent, AParent->DoCreateChildArea(AControl, parentView, QStringList()));
        break;
    }
  } else {
    area = Take(AParent, AParent->DoCreateChildArea(AControl, parentView, QStringList()));
  }
  if (!area) return nullptr;
  // Layout properties are assigned after creation, so the area's parameters are complete before
  // "layout" is read below.
  area->AssignFromLayout(AControl);
  const QString layout = area->QueryParameter(QStringLiteral("layout"));
  if (!layout.isEmpty()) {
    // A work area navigates into itself by its UId. It shows the view named by its "view"
    // parameter, built from the root view, or the root view when none is named.
    if (area->UId().startsWith(QLatin1String("WorkArea"))) {
      const QString viewPath = area->QueryParameter(QStringLiteral("view"));
      Navigate(viewPath.isEmpty() ? nullptr : FRootView->BuildView(viewPath), area->UId(), TNavigateCallback(), nullptr,
               QString(), layout);
    } else {
      // The layout shows the area's own view: a list field's panel shows the list.
      ApplyLayout(area, area->View(), layout);
    }
  } else if (DesignClassKind(AControl->Type()) != dcMenu && AControl->ChildCount() > 0) {
    // A menu's child controls are not made into areas here, and neither are the children of a
    // control that names a layout.
    CreateChildAreas(area, AControl);
  }
  return area;
}

TUIArea* TUIBuilder::CreateAreaForView(TUIArea* AParent, TUILayout* AControl, TView* AView,
                                       const QStringList& AParams) {
  TUIArea* area = nullptr;
  // The area depends on the view kind. Collections get an action area when ViewType=Action, else
  // an area with the "Collection" layout. Entities get a plain area and actions an action area.
  // List fields get an area with "DefaultList" and a caption, object and simple fields an editor.
  // Any other kind gets none.
  switch (AView->DefinitionKind()) {
    case dkCollection:
      if (SameText(LayoutParamValue(AParams, QStringLiteral("ViewType")), "Action"))
        area = Take(AParent, AParent->DoCreateChildAction(AControl, AView, AParams));
      else
        area = CreateAreaWithLayout(AParent, AControl, AView, AParams, QStringLiteral("Collection"));
      break;
    case dkEntity:
      area = Take(AParent, AParent->DoCreateChildArea(AControl, AView, AParams));
      break;
    case dkAction:
      area = Take(AParent, AParent->DoCreateChildAction(AControl, AView, AParams));
      break;
    case dkListField:
      area = CreateAreaWithLayout(AParent, AControl, AView, AParams, QStringLiteral("DefaultList"));
      if (area) area->CreateCaption(AView->FieldDef());
      break;
    case dkObjectField:
    case dkSimpleField: {
      const bool underAction = AView->Parent() && AView->Parent()->DefinitionKind() == dkAction;
      // A field the interactor skips is left out, except under an action: an action's parameter
      // fields always get an editor.
      if (!underAction && FInteractor && FInteractor->NeedSkipField(nullptr, AView->FieldDef())) break;
      area = Take(AParent, AParent->DoCreateChildEditor(AControl, AView, AParams));
      break;
    }
    default:
      break;
  }
  if (!area) return nullptr;
  Adopt(area, AParams);
  area->Refresh(dckFieldChanged, nullptr);
  return area;
}

TUIArea* TUIBuilder::CreateAreaWithLayout(TUIArea* AParent, TUILayout* AControl, TView* AView,
                                          const QStringList& AParams, const QString& ADefaultLayout) {
  TUIArea* area = Take(AParent, AParent->DoCreateChildArea(AControl, AView, AParams));
  if (!area) return nullptr;
  Adopt(area, AParams);
  // A "layout" of the caption is applied once the area stands (by the caller).
  if (!LayoutParamValue(AParams, QStringLiteral("layout")).isEmpty()) return area;
  // The layout is the view's "layout" parameter, else the caption's "childlayout", else the
  // default. A list field with neither gets "DefaultList".
  QString layout = AView->QueryParameter(QStringLiteral("layout"));
  if (layout.isEmpty()) layout = LayoutParamValue(AParams, QStringLiteral("childlayout"));
  if (layout.isEmpty()) layout = ADefaultLayout;
  ApplyLayout(area, AView, layout);
  return area;
}

void TUIBuilder::BuildAutoLayout(TUIArea* AArea, TView* AView) {
  const TDefinitionKind kind = AView->DefinitionKind();
  // Only entities, actions and object fields get generated content; any other view leaves the area
  // empty.
  if (kind != dkEntity && kind != dkAction && kind != dkObjectField) return;
  TDefinition* definition = nullptr;
  if (kind == dkObjectField) {
    auto* fieldDef = dynamic_cast<TObjectFieldDef*>(AView->FieldDef());
    // An object field is laid out by its first content definition; without one, nothing is
    // generated.
    if (fieldDef && !fieldDef->ContentDefinitions().empty()) definition = fieldDef->ContentDefinitions().front();
  } else {
    definition = dynamic_cast<TDefinition*>(AView->Definition());
  }
  if (!definition) return;
  TView* view = AArea->View();
  // The design control every generated area is made from.
  TUILayout panel;
  panel.SetName(QStringLiteral("AutoPanel"));
  panel.SetType(QStringLiteral("TPanel"));
  panel.AddParam(QStringLiteral("BevelOuter"), TLayoutValue::Ident(QStringLiteral("bvNone")));

  for (int i = 0; i < definition->ActionCount(); ++i) {
    TView* action = view->BuildView(definition->Action(i)->Name());
    if (action->State() == vsHidden) {
      action->CleanView();
      continue;
    }
    // Visible actions get an embedded action area; hidden ones have their view cleaned.
    if (TUIArea* area = Take(AArea, AArea->DoCreateChildAction(&panel, action, {QStringLiteral("place=embedded")}))) {
      Adopt(area, {QStringLiteral("place=embedded")});
      area->Refresh(dckViewStateChanged, nullptr);
    }
  }
  for (int i = 0; i < definition->FieldCount(); ++i) {
    TFieldDef* fieldDef = definition->Field(i);
    TView* field = view->BuildView(fieldDef->Name());
    // Skipped fields, and fields that get no area, have their view cleaned, so no built view stays
    // without an area.
    if (FInteractor && FInteractor->NeedSkipField(nullptr, fieldDef)) {
      field->CleanView();
      continue;
    }
    TUIArea* area = nullptr;
    if (fieldDef->Kind() == fkList) {
      // A list field uses the existing view of that name when there is one, else the view just
      // built.
      TView* list = AView->ViewByName(fieldDef->Name());
      area = CreateAreaWithLayout(AArea, &panel, list ? list : field, QStringList(), QStringLiteral("DefaultList"));
      if (area) area->CreateCaption(fieldDef);
    } else {
      // Other fields get an editor made without a design control.
      area = Take(AArea, AArea->DoCreateChildEditor(nullptr, field, QStringList()));
    }
    if (!area) {
      field->CleanView();
      continue;
    }
    area->Refresh(dckFieldChanged, nullptr);
  }
  if (AArea->Count() > 0) AArea->ArrangeChildAreas();
}

// --- dumps of generated layouts ---

QString TUIBuilder::AutoLayoutPath(const QString& ALayoutName) const {
  TConfiguration* configuration = FInteractor ? FInteractor->Configuration() : nullptr;
  const QString name = configuration ? configuration->Name() : QStringLiteral("default");
  // Layout "Orders/List" gives ".../auto_layouts/Orders_List_auto", and SaveAutoLayout adds ".dfm"
  // and ".h". Without a configuration, the user data folder of "default" is used.
  return GetUserDataDir(name) + QStringLiteral("/auto_layouts/") + SafeFileName(ALayoutName) + QStringLiteral("_auto");
}

void TUIBuilder::SaveAutoLayoutFile(TUIArea* AArea, const QString& ALayoutName) {
  // A dump is a developer's aid: it never stops a navigation.
  QString failure;
  try {
    // A false answer and a std::exception both become the logged text; without a domain the
    // failure is dropped.
    if (!SaveAutoLayout(AArea, AutoLayoutPath(ALayoutName))) failure = QStringLiteral("cannot write");
  } catch (const std::exception& AError) {
    failure = ExceptionMessage(AError);
  }
  TDomain* domain = FInteractor ? FInteractor->Domain() : nullptr;
  if (!failure.isEmpty() && domain)
    domain->Log(QStringLiteral("Generated layout [%1] not saved: %2").arg(ALayoutName, failure), mkError);
}

bool TUIBuilder::SaveAutoLayout(TUIArea* AArea, const QString& APath) {
  TAreaControl rootControl;
  // Nothing is written unless the area itself describes a control.
  if (!AArea || !AArea->DescribeControl(rootControl)) return false;
  TUILayout root;
  const auto fill = [](TUILayout* ANode, const TAreaControl& AControl, int ALevel, TUILayout* AParent) {
    // A node's name is the control's name when that is a valid identifier. Otherwise it is the
    // class name without its first letter plus the level ("TButton" at level 2 gives "Button2"),
    // else "Control" plus the level. "a" is appended until no sibling has the name ("Button2a").
    QString name = IsLayoutIdent(AControl.Name) ? AControl.Name : QString();
    if (name.isEmpty()) {
      name = AControl.ClassName.mid(1) + QString::number(ALevel);
      if (!IsLayoutIdent(name)) name = QStringLiteral("Control") + QString::number(ALevel);
      const auto taken = [AParent, ANode](const QString& AName) {
        if (!AParent) return false;
        for (int i = 0; i < AParent->ChildCount(); ++i)
          if (AParent->Child(i) != ANode && AParent->Child(i)->Name() == AName) return true;
        return false;
      };
      while (taken(name)) name += QLatin1Char('a');
    }
    ANode->SetName(name);
    // The class name is kept only for a form whose class is a valid identifier; everything else is
    // written as a TPanel.
    ANode->SetType(AControl.IsForm && IsLayoutIdent(AControl.ClassName) ? AControl.ClassName
                                                                        : QStringLiteral("TPanel"));
    ANode->AddParam(QStringLiteral("Width"), TLayoutValue::Integer(AControl.Width));
    ANode->AddParam(QStringLiteral("Height"), TLayoutValue::Integer(AControl.Height));
    ANode->AddParam(QStringLiteral("Left"), TLayoutValue::Integer(AControl.Left));
    ANode->AddParam(QStringLiteral("Top"), TLayoutValue::Integer(AControl.Top));
    if (AControl.IsWindowed && !AControl.IsForm) ANode->AddParam(QStringLiteral("Caption"), TLayoutValue::String(name));
    if (AControl.IsPageControl)
      ANode->AddParam(QStringLiteral("PagePosition"), TLayoutValue::Integer(AControl.PagePosition));
    if (AControl.IsImage) ANode->AddParam(QStringLiteral("Stretch"), TLayoutValue::Boolean(AControl.Stretch));
    if (AControl.IsPanel && !AControl.ParentColor)
      ANode->AddParam(QStringLiteral("Color"), TLayoutValue::Integer(AControl.Color));
  };
  fill(&root, rootControl, 0, nullptr);
  // Depth first; an area without a control lends its place to its children.
  struct TItem {
    TUIArea* Area;
    TUILayout* Node;
  };
  std::vector<TItem> pending{{AArea, &root}};
  while (!pending.empty()) {
    const TItem item = pending.back();
    pending.pop_back();
    // Children are taken from last to first, so nodes are added under their parent in reverse of
    // area order, while the stack processes the first child's subtree first.
    for (int i = item.Area->Count() - 1; i >= 0; --i) {
      TUIArea* child = item.Area->Area(i);
      TAreaControl control;
      if (!child->DescribeControl(control)) {
        pending.push_back({child, item.Node});
        continue;
      }
      TUILayout* node = item.Node->AddChild(QStringLiteral("emptyname"), QStringLiteral("TPanel"));
      fill(node, control, node->Level(), item.Node);
      pending.push_back({child, node});
    }
  }
  const QString folder = QFileInfo(APath).absolutePath();
  // Any failure to make the folder or to write a file answers false, which SaveAutoLayoutFile
  // logs.
  if (!QDir().mkpath(folder)) return false;
  if (!WriteLayoutFile(root, APath + QStringLiteral(".dfm"))) return false;
  // A skeleton of the frame class the layout would be designed in.
  QFile skeleton(APath + QStringLiteral(".h"));
  if (!skeleton.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QStringLiteral(
                           "// A frame for the layout \"%1\", dumped from generated content.\n"
                           "#pragma once\n\nclass T%1 : public TFrame {\n public:\n  using TFrame::TFrame;\n};\n")
                           .arg(root.Name());
  // write answers -1 on failure, which makes the result false.
  return skeleton.write(text.toUtf8()) >= 0;
}
