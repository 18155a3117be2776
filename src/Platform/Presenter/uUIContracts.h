#pragma once

// What the script (and later the areas) ask of the user interface: a view of
// the view tree, the interactor of one logged-in user and its UI builder.
// The views, the interactor and the UI builder implement these; the script
// is written against them alone, so it runs headless and under test doubles.

#include <QString>
#include <cstdint>
#include <functional>

#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uConsts.h"

class TBaseDefinition;
class TChangeHolder;
class TDomain;
class TEntity;
class TObject;
class TUserSession;
class TAbstractInteractor;

// What a view stands for.
enum TDefinitionKind : uint8_t {
  dkUndefined,
  dkDomain,
  dkCollection,
  dkEntity,
  dkAction,
  dkListField,
  dkObjectField,
  dkSimpleField,
};

// Results of the presenter's dialogs; a set of them is a bit set (bit n for value n).
enum TDialogResult : uint8_t { drNone, drOk, drCancel, drYes, drNo };

// Kinds of the presenter's messages.
enum TMessageType : uint8_t { msNone, msInfo, msQuestion, msWarning, msError };

// What the script asks of a user interface kind: its fixed windows. The
// presenters implement it.
class TAbstractPresenter {
 public:
  virtual ~TAbstractPresenter() = default;
  // A fixed window of the interactor: "about", "options", "rtf_reports",
  // "debug"; other page types do nothing.
  virtual void ShowPage(TAbstractInteractor* AInteractor, const QString& APageType) = 0;
  // Releases every page area of the interactor's paged area, the last first.
  virtual void CloseAllPages(TAbstractInteractor* AInteractor) = 0;
  // Opens the file with the desktop's program for it; ADefaultApp, when
  // given, opens it where the desktop has none.
  virtual void OpenFile(const QString& AFileName, const QString& ADefaultApp) = 0;
  // Puts the text on the clipboard.
  virtual void SetClipboardText(const QString& AText) = 0;
};

// A node of the view tree. It never keeps its domain object alive.
class TAbstractView {
 public:
  virtual ~TAbstractView() = default;
  // The resolved name of the path segment ("Selected", "Edit", "Reports").
  virtual const QString& Name() const = 0;
  // None for the root.
  virtual TAbstractView* Parent() const = 0;
  virtual TDefinitionKind DefinitionKind() const = 0;
  // The collection definition, the action, or an entity's own definition;
  // none for field views and the root.
  virtual TBaseDefinition* Definition() const = 0;
  // The entity list, entity or parameter entity the view presents, or none.
  virtual TObject* DomainObject() const = 0;
  virtual TViewState State() const = 0;
  virtual TAbstractInteractor* Interactor() const = 0;
  // The child created with exactly this segment, or none.
  virtual TAbstractView* ViewByName(const QString& AName) const = 0;
  // Walks (and creates) the child views along a "/"-separated path.
  virtual TAbstractView* BuildView(const QString& AViewPath) = 0;
  // Only for an action view: hands it to the interactor.
  virtual bool ExecuteAction(TChangeHolder* AParentHolder) = 0;
};

// Builds and navigates the areas of one interactor.
class TAbstractUIBuilder {
 public:
  virtual ~TAbstractUIBuilder() = default;
  virtual TAbstractView* RootView() const = 0;
  // Shows AView (or only a layout, without view) in the named area; the
  // result of a modal child window, else drNone.
  virtual TDialogResult Navigate(TAbstractView* AView, const QString& AAreaName, const QString& ALayoutName,
                                 TChangeHolder* AChangeHolder = nullptr, const QString& AOptions = QString()) = 0;
  virtual void CloseCurrentArea(TDialogResult AModalResult) = 0;
  // Refreshes the debug page, where there is one.
  virtual void PrintHierarchy() = 0;
};

// The controller of one logged-in user's interface. The change manager's
// yes/no question (AskYesNo) is part of it.
class TAbstractInteractor : public TDomainInteractor {
 public:
  // Makes the view an edit shows, given the edit's holder.
  using TGetViewFunc = std::function<TAbstractView*(TChangeHolder*)>;

  virtual TUserSession* Session() const = 0;
  virtual TDomain* Domain() const = 0;
  virtual TAbstractUIBuilder* UIBuilder() const = 0;
  virtual TAbstractPresenter* Presenter() const = 0;
  virtual QString Translate(const QString& AKey, const QString& ADefault) const = 0;
  virtual void ShowMessage(const QString& AText, TMessageType AMessageType = msInfo) = 0;
  // Runs an action view through the script; the failure of an action comes
  // back as one exception naming the action. True when it was carried out;
  // an interactor that runs no actions answers false.
  virtual bool ExecuteAction(TAbstractView* AView, TChangeHolder* AParentHolder) {
    (void)AView;
    (void)AParentHolder;
    return false;
  }
  virtual TDialogResult ShowYesNoDialog(const QString& ACaption, const QString& AText, bool AWithCancel = false) = 0;
  // The edit of one entity in a modal window within a holder of its own
  // under AParentHolder; true when the user confirmed.
  virtual bool AtomicEditEntity(const TGetViewFunc& AGetViewFunc, TChangeHolder* AParentHolder) = 0;
  bool AtomicEditEntity(TAbstractView* AView, TChangeHolder* AParentHolder) {
    return AtomicEditEntity([AView](TChangeHolder*) { return AView; }, AParentHolder);
  }
  // The parameter form of an action view; true when confirmed.
  virtual bool AtomicEditParams(TAbstractView* AView) = 0;
  // Shows an entity view without a holder.
  virtual void ViewEntity(TAbstractView* AView) = 0;
  // The view of an entity addressed from the root; none for ID 0.
  virtual TAbstractView* GetViewOfEntity(TEntity* AEntity) = 0;
};
