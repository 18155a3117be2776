/*
 * Provides a widget-free UI for the presenter tests. TTestArea nodes record their kind, id, class
 * and control name, bounds, refreshes, executed actions and modal result. TTestPresenter creates
 * main and child windows from them and logs messages, dialogs and image sizes. While laying out
 * views, the UI builder calls the DoCreateChild methods; each makes a TTestArea whose id comes
 * from the layout type or the view, so tests can find an area by kind and id or print the tree.
 * Menu areas are expanded into item and submenu areas at once. TUITest logs in as admin and builds
 * an interactor on top of TPresenterTest.
 */
#include "TestAreas.h"

#include <QFile>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/Presenter/uView.h"

TTestArea::TTestArea(TUIArea* AParent, const QString& AId, TView* AView, const QString& AKind,
                     const QString& AClassName, const QString& AControlName)
    : TUIArea(AParent, AId, AView), FKind(AKind), FClassName(AClassName), FControlName(AControlName) {}

// Counts the recorded refreshes whose kind, the first element of each pair, equals AKind.
int TTestArea::RefreshCount(int AKind) const {
  int count = 0;
  for (const auto& refresh : FRefreshes)
    if (refresh.first == AKind) ++count;
  return count;
}

// Searches depth-first with the parent before its children, so the first match in that order wins;
// children that are not TTestArea are skipped along with their subtrees.
TTestArea* TTestArea::Find(const std::function<bool(TTestArea*)>& APredicate) {
  if (APredicate(this)) return this;
  for (int i = 0; i < Count(); ++i)
    if (auto* child = dynamic_cast<TTestArea*>(Area(i)))
      if (TTestArea* found = child->Find(APredicate)) return found;
  return nullptr;
}

TTestArea* TTestArea::FindByKindAndId(const QString& AKind, const QString& AId) {
  return Find([&](TTestArea* A) { return A->Kind() == AKind && A->Id() == AId; });
}

// Lists the descendants, not this area, as "kind id" lines indented two spaces per level. For
// example, a child "area Totals" holding a list gives "area Totals" and then "  list List".
QStringList TTestArea::Tree(int ADepth) const {
  QStringList lines;
  for (int i = 0; i < Count(); ++i) {
    auto* child = static_cast<TTestArea*>(Area(i));
    lines << QString(ADepth * 2, QLatin1Char(' ')) + child->Kind() + QLatin1Char(' ') + child->Id();
    lines << child->Tree(ADepth + 1);
  }
  return lines;
}

void TTestArea::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
}

// Only records the result and the closed flag; ShowUIArea releases the window afterwards.
void TTestArea::DoClose(TDialogResult AModalResult) {
  FModalResult = AModalResult;
  FClosed = true;
}

namespace {

// A view item is keyed by the view's name. A descriptor item is keyed by its descriptor under the
// root view. An item that has only sub-items becomes a "submenu" keyed by its caption. Any other
// item gets no area and its sub-items are skipped. Each item's caption becomes the control name.
void AddItemAreas(TTestArea* AMenu, const std::vector<TMenuItemDesc>& AItems, TView* ARoot) {
  for (const TMenuItemDesc& item : AItems) {
    TTestArea* area = nullptr;
    if (item.View)
      area = new TTestArea(AMenu, item.View->Name(), item.View, QStringLiteral("item"), QStringLiteral("TMenuItem"),
                           item.Caption);
    else if (!item.Descriptor.isEmpty())
      area = new TTestArea(AMenu, item.Descriptor, ARoot, QStringLiteral("item"), QStringLiteral("TMenuItem"),
                           item.Caption);
    else if (!item.Items.empty())
      area = new TTestArea(AMenu, item.Caption, ARoot, QStringLiteral("submenu"), QStringLiteral("TMenuItem"),
                           item.Caption);
    if (!area) continue;
    AMenu->AddArea(area);
    AddItemAreas(area, item.Items, ARoot);
  }
}

}  // namespace

TUIArea* TTestArea::DoCreateChildArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  (void)AParams;
  const QString type = ALayout ? ALayout->Type() : QStringLiteral("TPanel");
  // The id depends on the layout type: a panel's trimmed caption, a tab sheet's layout name,
  // "Menu" or "Popup" for menus, or a button's caption as is; any other type keeps an empty id.
  QString id;
  if (type == QLatin1String("TPanel"))
    id = ALayout->ParamString(QStringLiteral("Caption")).trimmed();
  else if (type == QLatin1String("TTabSheet"))
    id = ALayout->Name();
  else if (type == QLatin1String("TMainMenu"))
    id = QStringLiteral("Menu");
  else if (type == QLatin1String("TPopupMenu"))
    id = QStringLiteral("Popup");
  else if (type == QLatin1String("TToolButton") || type == QLatin1String("TBitBtn"))
    id = ALayout->ParamString(QStringLiteral("Caption"));
  auto* area = new TTestArea(this, id, AView, QStringLiteral("area"), type, ALayout ? ALayout->Name() : QString());
  // Menu areas fetch their item descriptions from the builder at once and keep them in FMenuItems;
  // popup items are requested with this area as the owner.
  if (type == QLatin1String("TMainMenu") || type == QLatin1String("TPopupMenu")) {
    area->FMenuItems = type == QLatin1String("TMainMenu") ? UIBuilder()->MainMenuItems(ALayout)
                                                          : UIBuilder()->PopupMenuItems(this, ALayout);
    AddItemAreas(area, area->FMenuItems, UIBuilder()->RootView());
  }
  return area;
}

TUIArea* TTestArea::DoCreateChildAction(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  (void)AParams;
  // An action area is keyed by its view's definition name when the view has a definition,
  // otherwise by the view name.
  return new TTestArea(this, AView->Definition() ? AView->Definition()->Name() : AView->Name(), AView,
                       QStringLiteral("action"), QStringLiteral("TButton"), ALayout ? ALayout->Name() : QString());
}

TUIArea* TTestArea::DoCreateChildList(TUILayout* ALayout, TView* AView) {
  return new TTestArea(this, QStringLiteral("List"), AView, QStringLiteral("list"), QStringLiteral("TGrid"),
                       ALayout ? ALayout->Name() : QString());
}

TUIArea* TTestArea::DoCreateChildEditor(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  (void)AParams;
  // An editor is keyed by its field definition's name when there is one, otherwise by the view
  // name.
  return new TTestArea(this, AView->FieldDef() ? AView->FieldDef()->Name() : AView->Name(), AView,
                       QStringLiteral("editor"), QStringLiteral("TEdit"), ALayout ? ALayout->Name() : QString());
}

TUIArea* TTestArea::DoCreateChildEmptyArea(TView* AView) {
  return new TTestArea(this, QStringLiteral("empty"), AView, QStringLiteral("empty"), QStringLiteral("TPanel"),
                       QString());
}

void TTestArea::AppendServiceArea(const QString& ALayoutName) {
  // A service area has an empty id and its caption holds the layout name; it is added to the tree
  // before the builder applies the layout to it.
  auto* area = new TTestArea(this, QString(), View(), QStringLiteral("service"), QStringLiteral("TPanel"), QString());
  AddArea(area);
  area->FCaption = ALayoutName;
  UIBuilder()->ApplyLayout(area, View(), ALayoutName);
}

// For example, a list area is named "TGrid: List".
QString TTestArea::GetName() const {
  return FClassName + QStringLiteral(": ") + Id();
}

void TTestArea::AssignFromLayout(TUILayout* ALayout) {
  if (!ALayout) return;
  SetBounds(static_cast<int>(ALayout->ParamInteger(QStringLiteral("Left"))),
            static_cast<int>(ALayout->ParamInteger(QStringLiteral("Top"))),
            static_cast<int>(ALayout->ParamInteger(QStringLiteral("Width"))),
            static_cast<int>(ALayout->ParamInteger(QStringLiteral("Height"))));
}

// Every refresh is kept with its parameter, and then the view's current state is applied again
// when there is a view.
void TTestArea::Refresh(int AKind, TObject* AParameter) {
  FRefreshes.emplace_back(AKind, AParameter);
  if (View()) ApplyViewState(View()->State());
}

void TTestArea::DoExecuteUIAction(TView* AView) {
  FExecuted << AView->Name();
}

void TTestArea::CreateCaption(TFieldDef* AFieldDef) {
  if (AFieldDef) FCaption = AFieldDef->_Caption();
}

// Only "main" and "child" areas count as forms; every kind except "item" counts as windowed, and
// panels are recognised by class name.
bool TTestArea::DescribeControl(TAreaControl& AControl) const {
  AControl.Name = FControlName;
  AControl.ClassName = FClassName;
  AControl.IsForm = FKind == QLatin1String("main") || FKind == QLatin1String("child");
  AControl.IsWindowed = FKind != QLatin1String("item");
  AControl.IsPanel = FClassName == QLatin1String("TPanel");
  AControl.Left = FLeft;
  AControl.Top = FTop;
  AControl.Width = FWidth;
  AControl.Height = FHeight;
  return true;
}

// --- presenter ---

TUIArea* TTestPresenter::CreateUIArea(TAbstractInteractor*, TUIArea*, TView* AView, const QString& AAreaName,
                                      const TNavigateCallback&) {
  // An empty area name makes the main window and "child" makes a child window, both without a
  // parent and logged in Windows; any other name gets nullptr.
  if (AAreaName.isEmpty()) {
    Windows << QStringLiteral("main");
    return new TTestArea(nullptr, QString(), AView, QStringLiteral("main"), QStringLiteral("TMainForm"), QString());
  }
  if (AAreaName == QLatin1String("child")) {
    Windows << QStringLiteral("child");
    return new TTestArea(nullptr, QString(), AView, QStringLiteral("child"), QStringLiteral("TChildForm"), QString());
  }
  return nullptr;
}

TDialogResult TTestPresenter::ShowUIArea(TAbstractInteractor*, const QString& AAreaName, TUIArea* AArea) {
  // Only child windows are shown; anything else returns drNone. OnModal acts for the user, and the
  // window is released on both the normal and the throwing path before the result or exception
  // goes back.
  if (AAreaName != QLatin1String("child") || !AArea) return drNone;
  auto* window = static_cast<TTestArea*>(AArea);
  TDialogResult result = drNone;
  try {
    if (OnModal) OnModal(window);
    result = window->ModalResult();
  } catch (...) {
    window->SetHolder(nullptr);
    window->Release();
    throw;
  }
  // The window goes; its edit is ended by whoever opened it.
  window->SetHolder(nullptr);
  window->Release();
  return result;
}

void TTestPresenter::DoShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) {
  Messages << ACaption + QLatin1Char('|') + AText + QLatin1Char('|') + QString::number(AMessageType);
}

TDialogResult TTestPresenter::DoShowDialog(const QString& ACaption, const QString& AText, TDialogActions) {
  Dialogs << ACaption + QLatin1Char('|') + AText;
  // Queued answers are used in order; once none are left, every dialog answers drYes.
  if (Answers.empty()) return drYes;
  const TDialogResult answer = Answers.front();
  Answers.pop_front();
  return answer;
}

std::unique_ptr<TImageList> TTestPresenter::DoCreateImages(TAbstractInteractor*, int ASize) {
  ImageSizes.push_back(ASize);
  return std::make_unique<TImageList>(ASize);
}

// --- fixture ---

void TUITest::SetUp() {
  TPresenterTest::SetUp();
  // Logs in as the admin made by TPresenterTest::SetUp; on a failed login the assertion stops
  // before any interactor is built.
  FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
  ASSERT_NE(FSession, nullptr);
  FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
}

void TUITest::TearDown() {
  // The interactor goes before the domain its session belongs to.
  FInteractor.reset();
  TPresenterTest::TearDown();
}

void TUITest::OpenMainForm() {
  Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QStringLiteral("MainForm"));
}

void TUITest::WriteLayout(const QString& AFileName, const QString& AText) const {
  QFile file(LayoutsDir() + QLatin1Char('/') + AFileName);
  // Truncate replaces any layout file of the same name, including one of the shipped files copied
  // in SetUp.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(AText.toUtf8());
}
