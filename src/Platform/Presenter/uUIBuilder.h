#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/Presenter/uView.h"

class TUIArea;
class TUIBuilder;
class TInteractor;
class TView;
class TUILayout;
class TFieldDef;
class TChangeHolder;

// Switches and free properties of an area; every change that takes effect
// makes the area refresh its state (dckViewStateChanged).
class TUIStyle {
 public:
  explicit TUIStyle(TUIArea* AOwner) : FOwner(AOwner) {}
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AEnabled);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AVisible);
  // All properties as "name=value" lines.
  QString Text() const;
  void SetText(const QString& AText);
  QString Prop(const QString& AName) const;
  void SetProp(const QString& AName, const QString& AValue);

 private:
  void Changed();

  TUIArea* FOwner;  // not owned
  std::unique_ptr<QStringList> FProps;
  bool FEnabled = true;
  bool FVisible = true;
};

// Areas picked together (Select); setting a switch sets it on each.
class TUIAreaList {
 public:
  void Add(TUIArea* AArea) { FItems.push_back(AArea); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TUIArea* Item(int AIndex) const { return FItems[static_cast<size_t>(AIndex)]; }
  const std::vector<TUIArea*>& Items() const { return FItems; }
  void SetEnabled(bool AEnabled);
  void SetVisible(bool AVisible);

 private:
  std::vector<TUIArea*> FItems;  // not owned: a list is read at once
};

// What SaveAutoLayout writes of an area's control.
struct TAreaControl {
  QString Name;       // the control's name; may be empty
  QString ClassName;  // the control's class ("TPanel", "TLabel", a form's class)
  bool IsForm = false;
  bool IsWindowed = false;
  bool IsPageControl = false;
  int PagePosition = 0;
  bool IsImage = false;
  bool Stretch = false;
  bool IsPanel = false;
  bool ParentColor = true;
  int32_t Color = 0;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// One visible element of a user interface bound to one view, of which it is
// a listener. Area kinds (windowed, a test's) implement the slots; the
// builder decides what to create from a layout.
//
// Lifetimes: an area owns its children. Release detaches it (from its
// parent, its view, the builder) and frees it; an area whose click may still
// be running (the builder's last area) is only detached when its parent
// goes, and freed by the builder later.
class TUIArea : public TDomainListener {
 public:
  TUIArea(TUIArea* AParent, const QString& AId, TView* AView);
  TUIArea(const TUIArea&) = delete;
  TUIArea& operator=(const TUIArea&) = delete;

  void Release();
  void AddArea(TUIArea* AArea);
  void RemoveArea(TUIArea* AArea);
  // Releases every child but the builder's last area, which is only detached.
  void ReleaseChildren();
  bool Contains(const TUIArea* AArea) const;
  int Count() const { return static_cast<int>(FAreas.size()); }
  TUIArea* Area(int AIndex) const { return FAreas[static_cast<size_t>(AIndex)]; }
  TUIArea* Parent() const { return FParent; }
  TUIBuilder* UIBuilder() const { return FUIBuilder; }
  TView* View() const { return FView; }
  // Listens to AView instead of the view it had.
  void SetView(TView* AView);
  TPresenter* Presenter() const;
  TInteractor* Interactor() const;
  QString Name() const { return GetName(); }
  const QString& Id() const { return FId; }
  const QString& UId() const { return FUId; }
  void SetUId(const QString& AUId) { FUId = AUId; }
  TUIStyle* Style() const { return FStyle.get(); }
  // The own holder, else the nearest ancestor's.
  TChangeHolder* Holder() const;
  TChangeHolder* OwnHolder() const { return FHolder; }
  void SetHolder(TChangeHolder* AHolder) { FHolder = AHolder; }
  bool IsDetached() const { return FDetached; }

  void Close(TDialogResult AModalResult) { DoClose(AModalResult); }
  void Activate() { DoActivate(); }
  // None for an empty id and for "child"; this area when its id matches
  // (ignoring case), else the first match depth first.
  TUIArea* AreaById(const QString& AId);
  QString QueryParameter(const QString& AName, const QString& ADefault = QString()) const;
  const QStringList& Params() const { return FParams; }
  void AddParams(const QStringList& AParams) { FParams = AParams; }

  // An action of AView activated here: with a UI context, the area of that
  // id above this one handles it; otherwise the interactor runs it with
  // this area's holder ("Save" only where it saves an embedded edit).
  void ExecuteUIAction(TView* AView);
  // The click of a button made for an action or collection view: opens the
  // collection, or runs the action.
  void Click();
  // The choice of a content definition on an "Add" with several: the
  // action's "SelectedIndex" parameter, then the action.
  void ClickAddItem(int AIndex);
  QString TextHierarchy(const QString& AIndent = QString()) const;

  // Slots.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) = 0;
  virtual void DoClose(TDialogResult AModalResult) = 0;
  // The area for one design control, one button, one grid, one editor, an
  // empty client panel; none when the kind makes nothing of it.
  virtual TUIArea* DoCreateChildArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) = 0;
  virtual TUIArea* DoCreateChildAction(TUILayout* ALayout, TView* AView, const QStringList& AParams) = 0;
  virtual TUIArea* DoCreateChildList(TUILayout* ALayout, TView* AView) = 0;
  virtual TUIArea* DoCreateChildEditor(TUILayout* ALayout, TView* AView, const QStringList& AParams) = 0;
  virtual TUIArea* DoCreateChildEmptyArea(TView* AView) = 0;
  // The bottom button panel of a child window, from a named layout.
  virtual void AppendServiceArea(const QString& ALayoutName) = 0;
  virtual QString GetName() const { return QStringLiteral("[area]"); }
  // None first takes the children's parent away too.
  virtual void SetParent(TUIArea* AParent);
  virtual void AssignFromLayout(TUILayout* ALayout) { (void)ALayout; }
  virtual void ArrangeChildAreas() {}
  virtual void Refresh(int AKind, TObject* AParameter) { (void)AKind, (void)AParameter; }
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual void DoActivate() {}
  virtual void DoExecuteUIAction(TView* AView) { (void)AView; }
  virtual void ApplyViewState(TViewState AState) = 0;
  virtual void CreateCaption(TFieldDef* AFieldDef) { (void)AFieldDef; }
  virtual QString GetDebugState() const { return QString(); }
  // What a dump of the layout writes of this area; false for an area
  // without a control of its own (then nothing of a window is written).
  virtual bool DescribeControl(TAreaControl& AControl) const {
    (void)AControl;
    return false;
  }

  // Runs once, just before Release frees the area.
  virtual void BeforeFree() {}

  // DM_VIEW_CHANGED of the view.
  void DomainChanged(const TDomainChangeMessage& AMessage) override;
  void SenderFreeing(TObject* ASender) override;

 protected:
  // Only Release frees an area.
  ~TUIArea() override;

 private:
  friend class TUIBuilder;
  void Detach();
  // ExecuteUIAction without a UI context: the holder decision and the run.
  void ExecuteViewAction(TView* AView);

  QString FId;
  QString FUId;
  TUIArea* FParent = nullptr;
  std::vector<TUIArea*> FAreas;  // owned
  QStringList FParams;
  TChangeHolder* FHolder = nullptr;  // not owned: the session's
  TUIBuilder* FUIBuilder = nullptr;
  TView* FView = nullptr;
  std::unique_ptr<TUIStyle> FStyle;
  bool FDetached = false;
};

// One item of a main or popup menu, as the layout's items expand.
struct TMenuItemDesc {
  QString Caption;
  // The action an item runs, or none.
  TView* View = nullptr;
  // The descriptor of an item that opens a collection.
  QString Descriptor;
  bool Enabled = true;
  bool Separator = false;
  // For the sub-items of an "Add" over several content definitions.
  int SelectedIndex = -1;
  std::vector<TMenuItemDesc> Items;
};

// Turns a view and a layout name into areas, and navigates: every window,
// work-area page and embedded content is made by Navigate.
class TUIBuilder : public TAbstractUIBuilder {
 public:
  explicit TUIBuilder(TInteractor* AInteractor);
  ~TUIBuilder() override;
  TUIBuilder(const TUIBuilder&) = delete;
  TUIBuilder& operator=(const TUIBuilder&) = delete;

  TView* RootView() const override { return FRootView.get(); }
  TUIArea* RootArea() const { return FRootArea; }
  TUIArea* CurrentArea() const { return FCurrentArea; }
  TUIArea* PagedArea() const { return FPagedArea; }
  // "Область страниц инициализирована дважды!" for a second one.
  void SetPagedArea(TUIArea* AArea);
  TUIArea* LastArea() const { return FLastArea; }
  // The area replaced is freed when it was detached meanwhile.
  void SetLastArea(TUIArea* AArea);
  TUIArea* ActiveArea() const { return FActiveArea; }
  void SetActiveArea(TUIArea* AArea) { FActiveArea = AArea; }
  TPresenter* Presenter() const { return FPresenter; }
  TInteractor* Interactor() const { return FInteractor; }

  // Shows AView (the root view when none) in the named area with a layout:
  // a new window for an empty name or "child" (the presenter decides), a
  // page of the paged area, or new content of an area found by id. The
  // layout file is read before anything changes; a window that cannot be
  // built is not left half-built. Answers the result of a modal window.
  TDialogResult Navigate(TView* AView, const QString& AAreaName, const TNavigateCallback& ACallback,
                         TChangeHolder* AChangeHolder, const QString& AOptions, const QString& ALayoutName);
  TDialogResult Navigate(TAbstractView* AView, const QString& AAreaName, const QString& ALayoutName,
                         TChangeHolder* AChangeHolder = nullptr, const QString& AOptions = QString()) override;
  // Fills an area from the layout file, or generates its content.
  void ApplyLayout(TUIArea* AArea, TView* AView, const QString& ALayoutName);
  // The areas for the children of a design container, in creation order:
  // menus (the last first), non-windowed controls, windowed ones by tab order.
  void CreateChildAreas(TUIArea* AArea, TUILayout* AContainer);
  // The area for one design control of AParent's layout (the caption
  // grammar of panels); none when it makes none.
  TUIArea* CreateChildArea(TUIArea* AParent, TUILayout* AControl);
  TUIArea* CreateChildEmptyArea(const QString& AParentAreaName);
  void CloseCurrentArea(TDialogResult AModalResult) override;
  // "#" the root area, "#X" every area whose UId is X ignoring case.
  std::unique_ptr<TUIAreaList> Select(const QString& AQuery);
  void Select(const QString& AQuery, TUIAreaList& AList);
  void AddManagedArea(const QString& AId, TUIArea* AArea);
  TUIArea* ManagedArea(const QString& AId) const;
  // Every released area passes here.
  void ProcessAreaDeleting(TUIArea* AArea);
  void PrintHierarchy() override;
  QString TextHierarchy() const;

  // The layout file for a name: the first of the current user's roles that
  // has its own ("<name>_<role code>.dfm"), else "<name>.dfm"; the extension
  // in any case. Empty when there is none (content is then generated).
  QString FindLayoutFile(const QString& ALayoutName) const;
  // "mode=edit" gives the area an edit of its own; its former edit is cancelled.
  void ApplyOptions(TUIArea* AArea, const QString& AOptions);
  // Editors and buttons from the view's metadata.
  void BuildAutoLayout(TUIArea* AArea, TView* AView);
  // Writes the area tree as a layout (APath + ".dfm") and a frame skeleton
  // beside it; false when it cannot, which never stops anything.
  bool SaveAutoLayout(TUIArea* AArea, const QString& APath);
  // Where a generated layout is dumped in the "dev" deployment: the user
  // data folder's "auto_layouts".
  QString AutoLayoutPath(const QString& ALayoutName) const;

  // A descriptor button or item clicked: AArea's own id is the descriptor.
  void ActivateDescriptor(TUIArea* AArea);
  // The items of a layout's main menu / popup menu for an area.
  std::vector<TMenuItemDesc> MainMenuItems(TUILayout* AMenu);
  std::vector<TMenuItemDesc> PopupMenuItems(TUIArea* AArea, TUILayout* AMenu);

  // The session goes: every area is released (its edit is the session's to
  // revert) and the view tree keeps only its root.
  void SessionFreeing();

 private:
  friend class TUIArea;
  // An area being freed stops being the last one.
  void ForgetLastArea(TUIArea* AArea) {
    if (FLastArea == AArea) FLastArea = nullptr;
  }
  struct TLayoutFile;
  TLayoutFile ReadLayout(const QString& ALayoutName) const;
  void ApplyReadLayout(TUIArea* AArea, TView* AView, const QString& ALayoutName, TLayoutFile& ALayout);
  TUIArea* CreateAreaForView(TUIArea* AParent, TUILayout* AControl, TView* AView, const QStringList& AParams);
  TUIArea* CreateAreaWithLayout(TUIArea* AParent, TUILayout* AControl, TView* AView, const QStringList& AParams,
                                const QString& ADefaultLayout);
  void Adopt(TUIArea* AArea, const QStringList& AParams);
  void RegisterPagedArea(TUIArea* AArea);
  bool IsInTree(const TUIArea* AArea) const;
  TDialogResult NavigateInArea(TView* AView, const QString& AAreaName, const QString& AOptions,
                               const QString& ALayoutName, TUIArea*& AArea);
  void AddMenuItems(TUILayout* AItem, std::vector<TMenuItemDesc>& AItems);
  TMenuItemDesc ViewItem(TView* AView, const QString& ACaption);
  void SaveAutoLayoutFile(TUIArea* AArea, const QString& ALayoutName);

  TInteractor* FInteractor;      // not owned
  TPresenter* FPresenter;        // not owned
  TUIArea* FRootArea = nullptr;  // owned (released)
  TUIArea* FCurrentArea = nullptr;
  std::unique_ptr<TView> FRootView;
  TUIArea* FLastArea = nullptr;
  TUIArea* FActiveArea = nullptr;
  TUIArea* FPagedArea = nullptr;
  std::vector<std::pair<QString, TUIArea*>> FManagedAreas;
};
