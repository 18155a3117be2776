// The windowed area: main and popup menus, the navigation buttons of a tool
// bar and the navigation bar with the system menu.
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/VCL/vclAlign.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/VCL/vclAreaPrivate.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/uSettings.h"

namespace {

// Nav buttons and system menu items both use this to open a collection view in the work area.
QString CollectionDescriptor(const QString& AName) {
  return QStringLiteral("View=") + AName + QStringLiteral("@WorkArea=WorkArea@Layout=Collection");
}

// A menu item's click: the area is found through its action, so a click
// after the area went does nothing.
void ConnectItem(QAction* AAction, int ASelectedIndex) {
  // The action itself is the connection's context. A non-negative selected index wins; otherwise
  // an action view is clicked; otherwise the builder activates the area, which is how descriptor
  // items open their collection.
  QObject::connect(AAction, &QAction::triggered, AAction, [AAction, ASelectedIndex] {
    TVCLArea* area = TVCLArea::AreaOf(AAction);
    if (!area) return;
    if (ASelectedIndex >= 0)
      area->ClickAddItem(ASelectedIndex);
    else if (area->View() && area->View()->DefinitionKind() == dkAction)
      area->Click();
    else if (area->UIBuilder())
      area->UIBuilder()->ActivateDescriptor(area);
  });
}

// Only menu bars and menus receive the action; any other widget gets nothing.
void AddMenuAction(QWidget* AMenu, QAction* AAction) {
  if (auto* bar = qobject_cast<QMenuBar*>(AMenu))
    bar->addAction(AAction);
  else if (auto* menu = qobject_cast<QMenu*>(AMenu))
    menu->addAction(AAction);
}

}  // namespace

// Collects document, library and mixin definitions whose UI state has every vsFullAccess bit set,
// ordered by OrderNum. The stable sort keeps that kind order among equal OrderNums. The result is
// empty without a configuration or session.
std::vector<TDefinition*> NavigationItems(TInteractor* AInteractor) {
  std::vector<TDefinition*> result;
  TConfiguration* configuration = AInteractor ? AInteractor->Configuration() : nullptr;
  TUserSession* session = AInteractor ? AInteractor->Session() : nullptr;
  if (!configuration || !session) return result;
  std::vector<TDefinition*> all;
  for (TCollectionKind kind : {clkDocument, clkLibrary, clkMixin}) configuration->GetDefinitionsByKind(all, kind);
  for (TDefinition* definition : all)
    if ((session->GetUIState(definition->Name()) & vsFullAccess) == vsFullAccess) result.push_back(definition);
  std::stable_sort(result.begin(), result.end(),
                   [](const TDefinition* A, const TDefinition* B) { return A->OrderNum() < B->OrderNum(); });
  return result;
}

TUIArea* TVCLArea::CreateMenuArea(TUILayout* ALayout, TView* AView, bool AMainMenu) {
  TUIBuilder* builder = UIBuilder();
  if (AMainMenu) {
    auto* bar = new QMenuBar();
    bar->setProperty("vclClass", QStringLiteral("TMainMenu"));
    auto* area = new TVCLArea(this, bar, QStringLiteral("Menu"), AView);
    // Only a bar that ended up inside a widget which is not a main window is sized and docked at
    // the top.
    if (bar->parentWidget() && !qobject_cast<QMainWindow*>(Control())) {
      bar->adjustSize();
      SetVCLAlign(bar, alTop);
    }
    if (builder) area->AddMenuItemAreas(bar, builder->MainMenuItems(ALayout));
    return area;
  }
  auto* menu = new QMenu();
  menu->setProperty("vclClass", QStringLiteral("TPopupMenu"));
  auto* area = new TVCLArea(this, menu, QStringLiteral("Popup"), AView);
  if (QWidget* owner = Control()) {
    // Right-clicking the owner opens the popup at the cursor, and the connection ends when the
    // menu goes.
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(owner, &QWidget::customContextMenuRequested, menu,
                     [owner, menu](const QPoint& APos) { menu->popup(owner->mapToGlobal(APos)); });
  }
  if (builder) area->AddMenuItemAreas(menu, builder->PopupMenuItems(this, ALayout));
  return area;
}

// Recurses through the items: separators become menu separators, items with children become
// submenus with their own area, and each leaf becomes an action with an area. Icons come from the
// 16-pixel list.
void TVCLArea::AddMenuItemAreas(QWidget* AMenu, const std::vector<TMenuItemDesc>& AItems) {
  TUIBuilder* builder = UIBuilder();
  TInteractor* interactor = Interactor();
  TVCLImageList* images = Images(16);
  for (const TMenuItemDesc& item : AItems) {
    if (item.Separator) {
      if (auto* menu = qobject_cast<QMenu*>(AMenu))
        menu->addSeparator();
      else if (auto* bar = qobject_cast<QMenuBar*>(AMenu))
        bar->addSeparator();
      continue;
    }
    if (!item.Items.empty()) {
      auto* sub = new QMenu(item.Caption, AMenu);
      AddMenuAction(AMenu, sub->menuAction());
      auto* area = new TVCLArea(this, sub, item.Caption, builder ? builder->RootView() : View());
      AddArea(area);
      area->AddMenuItemAreas(sub, item.Items);
      continue;
    }
    auto* action = new QAction(item.Caption, AMenu);
    action->setEnabled(item.Enabled);
    AddMenuAction(AMenu, action);
    TVCLArea* area = nullptr;
    if (item.View) {
      // The definition's image ID is turned into a list position, so configuration images land at
      // the right place.
      if (images && item.View->Definition())
        action->setIcon(images->Icon(ImagePosition(interactor, item.View->Definition()->_ImageID())));
      area = new TVCLArea(this, action, item.View->Name(), item.View);
    } else {
      // An item without a view keeps its descriptor as the area's name, under the root view, for
      // ConnectItem to activate.
      area = new TVCLArea(this, action, item.Descriptor, builder ? builder->RootView() : View());
    }
    AddArea(area);
    ConnectItem(action, item.SelectedIndex);
    if (item.View) area->Refresh(dckViewStateChanged, nullptr);
  }
}

void TVCLArea::AddNavigationButtons(QWidget* AToolBar, int AResolution) {
  (void)AResolution;
  for (TDefinition* definition : NavigationItems(Interactor())) {
    // Each permitted definition gets a temporary layout node for a tool button whose caption is
    // the collection descriptor; CreateDescriptorButton turns it into an area.
    TUILayout design;
    design.SetName(QStringLiteral("NavButton"));
    design.SetType(QStringLiteral("TToolButton"));
    design.AddParam(QStringLiteral("Caption"), TLayoutValue::String(CollectionDescriptor(definition->Name())));
    (void)AToolBar;
    AddArea(CreateDescriptorButton(&design, View(), true));
  }
}

// Returns null without an interactor or builder. Otherwise it builds a holder with a menu-bar area
// and a tool-bar area, adds it to AParent and docks it at the top.
TVCLArea* CreateNavigationBar(TVCLArea* AParent) {
  TInteractor* interactor = AParent ? AParent->Interactor() : nullptr;
  TUIBuilder* builder = AParent ? AParent->UIBuilder() : nullptr;
  if (!interactor || !builder) return nullptr;
  TView* root = builder->RootView();
  auto* holder = new QWidget();
  holder->setProperty("vclClass", QStringLiteral("TdxBarManager"));
  auto* navBar = new TVCLArea(AParent, holder, QStringLiteral("NavBar"), root);
  AParent->AddArea(navBar);

  auto* menuBar = new QMenuBar();
  menuBar->setProperty("vclClass", QStringLiteral("TdxBar"));
  auto* menuArea = new TVCLArea(navBar, menuBar, QStringLiteral("NavMainMenu"), root);
  navBar->AddArea(menuArea);
  menuBar->adjustSize();

  // The items: a configuration action, else a collection, else the name alone.
  const auto item = [&](const QString& AName) {
    TMenuItemDesc desc;
    desc.Caption = AName;
    TView* view = root->BuildView(AName);
    if (view->DefinitionKind() == dkAction) {
      desc.View = view;
      if (view->Definition()) desc.Caption = DefinitionCaption(interactor, view->Definition());
      return desc;
    }
    if (view->DefinitionKind() == dkCollection && view->Definition()) {
      desc.Caption = DefinitionCaption(interactor, view->Definition());
      desc.Descriptor = CollectionDescriptor(view->Definition()->Name());
    }
    // Only action views stay referenced through desc.View; every other view is cleaned once its
    // caption and descriptor are taken.
    view->CleanView();
    return desc;
  };
  TMenuItemDesc system;
  system.Caption = interactor->Translate(QStringLiteral("cptSystem"), QStringLiteral("Система"));
  TUserSession* session = interactor->Session();
  // Administrators get the maintenance items, plus ShowStartPage only when the Core/StartPage
  // setting is non-empty.
  if (session && session->IsAdmin()) {
    for (const char* name : {"ChangePassword", "GetAllUpdates", "ApplyAllUpdates", "ActualizeData", "ShowSysLog",
                             "SetupRTFReports", "ShowSettings", "ShowOptions"})
      system.Items.push_back(item(QString::fromLatin1(name)));
    TDomain* domain = interactor->Domain();
    if (domain && domain->Settings() &&
        !domain->Settings()->GetValue(QStringLiteral("Core"), QStringLiteral("StartPage")).isEmpty())
      system.Items.push_back(item(QStringLiteral("ShowStartPage")));
  }
  // Every user gets LoadChanges, a separator and Quit.
  system.Items.push_back(item(QStringLiteral("LoadChanges")));
  TMenuItemDesc separator;
  separator.Separator = true;
  system.Items.push_back(separator);
  system.Items.push_back(item(QStringLiteral("Quit")));
  // The bar gets two top entries: the System submenu and ShowAbout.
  menuArea->AddMenuItemAreas(menuBar, {system, item(QStringLiteral("ShowAbout"))});

  auto* toolBar = new QToolBar();
  toolBar->setProperty("vclClass", QStringLiteral("TdxBar"));
  // Icon size comes from the user setting, defaulting to 32.
  const int resolution = CoreUserInteger(interactor, QStringLiteral("CfgImagesResolution"), 32);
  toolBar->setIconSize(QSize(resolution, resolution));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto* toolArea = new TVCLArea(navBar, toolBar, QStringLiteral("NavToolBar"), root);
  navBar->AddArea(toolArea);
  toolArea->AddNavigationButtons(toolBar, resolution);
  // The tool bar sits below the menu bar, as wide as the parent (or 640 without a control), and is
  // resolution + 24 pixels tall. For example, with resolution 32 and a 22-pixel menu it spans y 22
  // to 77.
  toolBar->setGeometry(0, menuBar->sizeHint().height(), AParent->Control() ? AParent->Control()->width() : 640,
                       resolution + 24);
  menuBar->setGeometry(0, 0, toolBar->width(), menuBar->sizeHint().height());
  // The holder's height is the tool bar's bottom plus one, which is 78 in the example above.
  holder->resize(toolBar->width(), toolBar->geometry().bottom() + 1);
  SetVCLAlign(holder, alTop);
  return navBar;
}
