// Descriptors and the items of menus (part of the UI builder).
#include <QCollator>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUIBuilder.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/Presenter/uView.h"

namespace {

// Builds the descriptor that opens a collection as '@'-separated Name=Value pairs. For the name
// "Orders" it gives "View=Orders@WorkArea=WorkArea@Layout=Collection".
QString CollectionDescriptor(const QString& AName) {
  return QStringLiteral("View=") + AName + QStringLiteral("@WorkArea=WorkArea@Layout=Collection");
}

// The caption in the user's language.
QString Caption(const TInteractor* AInteractor, const TBaseDefinition* ADefinition) {
  // The translation key is the definition's full name followed by "@Caption", with the
  // untranslated caption as the fallback. Without an interactor the definition's own caption is
  // used as it is.
  return AInteractor
             ? AInteractor->Translate(ADefinition->FullName() + QStringLiteral("@Caption"), ADefinition->_Caption())
             : ADefinition->_Caption();
}

// Menu entry for one collection definition: it has a translated caption and the collection
// descriptor, and it carries no view.
TMenuItemDesc CollectionItem(const TInteractor* AInteractor, const TDefinition* ADefinition) {
  TMenuItemDesc item;
  item.Caption = Caption(AInteractor, ADefinition);
  item.Descriptor = CollectionDescriptor(ADefinition->Name());
  return item;
}

// The "-" caption matches the "-" captions that AddMenuItems and PopupMenuItems read as
// separators, and the Separator flag marks it as one as well.
TMenuItemDesc Separator() {
  TMenuItemDesc item;
  item.Caption = QStringLiteral("-");
  item.Separator = true;
  return item;
}

}  // namespace

// Reads the area's Id as a button descriptor. With a non-empty Layout it navigates to the work
// area, with a view built from View when one is named and with only the layout otherwise. With no
// Layout, a View starting with '#' is built and run as the area's action. Any other descriptor
// does nothing. SetLastArea is called first in every case.
void TUIBuilder::ActivateDescriptor(TUIArea* AArea) {
  const TButtonDesc descriptor(AArea->Id());
  SetLastArea(AArea);
  if (!descriptor.Layout.isEmpty()) {
    Navigate(descriptor.View.isEmpty() ? nullptr : FRootView->BuildView(descriptor.View), descriptor.WorkArea,
             TNavigateCallback(), nullptr, descriptor.Options, descriptor.Layout);
  } else if (descriptor.View.startsWith(QLatin1Char('#'))) {
    AArea->ExecuteViewAction(FRootView->BuildView(descriptor.View));
  }
}

// Turns a built view into a menu item. An action item takes the definition's translated caption
// only when that caption is non-empty, else it keeps ACaption. A collection item gets its
// translated caption and descriptor. Every other kind gives a disabled item with ACaption.
TMenuItemDesc TUIBuilder::ViewItem(TView* AView, const QString& ACaption) {
  TMenuItemDesc item;
  item.Caption = ACaption;
  switch (AView->DefinitionKind()) {
    // An action returns here and skips CleanView below, so the item still holds the view.
    case dkAction:
      item.View = AView;
      if (AView->Definition() && !AView->Definition()->_Caption().isEmpty())
        item.Caption = Caption(FInteractor, AView->Definition());
      return item;
    case dkCollection:
      item.Caption = Caption(FInteractor, AView->Definition());
      item.Descriptor = CollectionDescriptor(AView->Definition()->Name());
      break;
    default:
      item.Enabled = false;
      break;
  }
  // Only an action keeps its view: a collection is opened by its descriptor.
  AView->CleanView();
  return item;
}

// Builds one item from a menu-item layout node and appends it to AItems, recursing into child menu
// items so they land in item.Items. A caption of "-" is a separator. A caption without '@' is a
// view path built from the root. Any other caption is split on '@', and its Id and Caption values
// are looked up.
void TUIBuilder::AddMenuItems(TUILayout* AItem, std::vector<TMenuItemDesc>& AItems) {
  const QString caption = AItem->ParamString(QStringLiteral("Caption"));
  TMenuItemDesc item;
  if (caption == QLatin1String("-")) {
    item = Separator();
  } else if (!caption.contains(QLatin1Char('@'))) {
    item = ViewItem(FRootView->BuildView(caption), caption);
  } else {
    const QStringList pairs = caption.split(QLatin1Char('@'));
    const QString id = LayoutParamValue(pairs, QStringLiteral("Id"));
    const QString text = LayoutParamValue(pairs, QStringLiteral("Caption"));
    // The Id doubles as the translation key and text is its fallback. The text stays untranslated
    // when there is no Id or no interactor.
    item.Caption = id.isEmpty() || !FInteractor ? text : FInteractor->Translate(id, text);
    TConfiguration* configuration = FInteractor ? FInteractor->Configuration() : nullptr;
    std::vector<TDefinition*> definitions;
    // The Id "Documents", in any case, fills the submenu with the document definitions in the
    // order the configuration returns them.
    if (configuration && id.compare(QLatin1String("Documents"), Qt::CaseInsensitive) == 0)
      configuration->GetDefinitionsByKind(definitions, clkDocument);
    // The Id "Libraries" lists library definitions sorted by translated caption, ignoring case.
    // stable_sort keeps the configuration's order for equal captions.
    if (configuration && id.compare(QLatin1String("Libraries"), Qt::CaseInsensitive) == 0) {
      configuration->GetDefinitionsByKind(definitions, clkLibrary);
      std::stable_sort(definitions.begin(), definitions.end(), [this](const TDefinition* A, const TDefinition* B) {
        return Caption(FInteractor, A).compare(Caption(FInteractor, B), Qt::CaseInsensitive) < 0;
      });
    }
    for (const TDefinition* definition : definitions) item.Items.push_back(CollectionItem(FInteractor, definition));
  }
  // Child menu items come after any generated definition entries.
  for (int i = 0; i < AItem->ChildCount(); ++i)
    if (DesignClassKind(AItem->Child(i)->Type()) == dcMenuItem) AddMenuItems(AItem->Child(i), item.Items);
  AItems.push_back(std::move(item));
}

// Only direct children that are menu items become top-level items, in layout order.
std::vector<TMenuItemDesc> TUIBuilder::MainMenuItems(TUILayout* AMenu) {
  std::vector<TMenuItemDesc> items;
  for (int i = 0; i < AMenu->ChildCount(); ++i)
    if (DesignClassKind(AMenu->Child(i)->Type()) == dcMenuItem) AddMenuItems(AMenu->Child(i), items);
  return items;
}

// An area without a view gets an empty menu. Captions are resolved against the area's view, not
// the root, except for the placeholder.
std::vector<TMenuItemDesc> TUIBuilder::PopupMenuItems(TUIArea* AArea, TUILayout* AMenu) {
  std::vector<TMenuItemDesc> items;
  TView* areaView = AArea->View();
  if (!areaView) return items;
  for (int i = 0; i < AMenu->ChildCount(); ++i) {
    TUILayout* design = AMenu->Child(i);
    if (DesignClassKind(design->Type()) != dcMenuItem) continue;
    const QString caption = design->ParamString(QStringLiteral("Caption"));
    // "#Placeholder" expands to the actions of the area's collection. It is skipped when the view
    // is not a collection or its definition is not a TDefinition. For collection "Orders", an
    // action "Print" flagged ccContextAction gives the path "Orders/Selected/Print", and an
    // unflagged one gives "Orders/Print".
    if (caption.compare(QLatin1String("#Placeholder"), Qt::CaseInsensitive) == 0) {
      auto* definition = dynamic_cast<TDefinition*>(areaView->Definition());
      if (areaView->DefinitionKind() != dkCollection || !definition) continue;
      // Every action of the records, those on a record under "Selected".
      const QString collection = definition->Name();
      for (int k = 0; k < definition->ActionCount(); ++k) {
        TSysAction* action = definition->Action(k);
        const QString path = collection +
                             (action->HasFlag(ccContextAction) ? QStringLiteral("/Selected/") : QStringLiteral("/")) +
                             action->Name();
        TView* view = FRootView->BuildView(path);
        // Paths that do not resolve to an action are cleaned and left out of the menu.
        if (view->DefinitionKind() == dkAction)
          items.push_back(ViewItem(view, Caption(FInteractor, action)));
        else
          view->CleanView();
      }
      // The separator depends on the definition's action count, not on how many items were pushed.
      if (definition->ActionCount() > 0) items.push_back(Separator());
      continue;
    }
    if (caption == QLatin1String("-")) {
      items.push_back(Separator());
      continue;
    }
    TView* view = areaView->BuildView(caption);
    // The parent's list is read before ViewItem, which may clean the view.
    TEntityList* list = view->Parent() ? view->Parent()->DomainList() : nullptr;
    TMenuItemDesc item = ViewItem(view, caption);  // frees a view that is no action
    // "Add" over several kinds of records: one choice per kind.
    if (item.View && item.View->Name() == QLatin1String("Add") && list && list->ContentDefinitions().size() >= 2) {
      const auto& definitions = list->ContentDefinitions();
      for (size_t k = 0; k < definitions.size(); ++k) {
        TMenuItemDesc choice;
        choice.Caption = Caption(FInteractor, definitions[k]);
        choice.View = view;
        choice.SelectedIndex = static_cast<int>(k);
        item.Items.push_back(choice);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}
