#pragma once

// The windowed areas: an area of the UI builder over one Qt component (a
// window, panel, page control, tab page, button, menu item, tool bar, label,
// image, bevel, splitter, scroll box), and the base of every field editor.
//
// Ownership (one owner each):
// - An area owns its child areas (the builder's rule) and its control. When
//   an area is released, its children go first (their controls with them),
//   then its own control is deleted. A window's control is the exception:
//   the presenter that made the window frees it.
// - The area holds its control through a QPointer. Qt deletes child widgets
//   with their parent widget; when that happens before the area goes (a
//   window closed by the desktop, a parent control deleted), the pointer
//   turns null and the area neither touches nor deletes it again.
// - A detached area (the builder's last area, whose click may still run) has
//   its control taken out of the widget tree, so the control survives the
//   deletion of its former parent until the area itself is freed.
// - Caption labels, drop-down menus and other helper widgets of an area are
//   the area's too (QPointer, deleted with it).

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "src/Platform/Presenter/uUIBuilder.h"

class QObject;
class QWidget;
class QFont;
class TFieldDef;
class TEntity;
class TWinVCLPresenter;
class TVCLImageList;
class TDefinition;

enum TLabelPosition { lpTop, lpLeft };

class TVCLArea;
TVCLArea* CreateNavigationBar(TVCLArea* AParent);

class TVCLArea : public TUIArea {
 public:
  // Binds the component (its "area" property points back here; focus in
  // and out make the area the builder's active one) and, for a widget,
  // parents it to the parent area's control.
  TVCLArea(TUIArea* AParent, QObject* AControl, const QString& AId, TView* AView);

  // The wrapped component, and the same as a widget (none for menu items).
  QObject* Component() const { return FControl.data(); }
  QWidget* Control() const;
  TLabelPosition LabelPosition() const { return FLabelPosition; }
  void SetLabelPosition(TLabelPosition APosition);
  QLabel* CaptionLabel() const { return FCaption.data(); }
  TWinVCLPresenter* WinPresenter() const;
  // The interactor's image list of a resolution, as icons.
  TVCLImageList* Images(int AResolution) const;
  // The area a component belongs to, or none.
  static TVCLArea* AreaOf(const QObject* AComponent);
  // A window the presenter made (a main window or a dialog).
  bool IsForm() const;
  // The widget the children of a control go into (a main window's central
  // widget, a scroll box's content).
  static QWidget* ContainerOf(QWidget* AControl);

  // Slots.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void DoClose(TDialogResult AModalResult) override;
  TUIArea* DoCreateChildArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) override;
  TUIArea* DoCreateChildAction(TUILayout* ALayout, TView* AView, const QStringList& AParams) override;
  TUIArea* DoCreateChildList(TUILayout* ALayout, TView* AView) override;
  TUIArea* DoCreateChildEditor(TUILayout* ALayout, TView* AView, const QStringList& AParams) override;
  TUIArea* DoCreateChildEmptyArea(TView* AView) override;
  void AppendServiceArea(const QString& ALayoutName) override;
  QString GetName() const override;
  void SetParent(TUIArea* AParent) override;
  void AssignFromLayout(TUILayout* ALayout) override;
  void ArrangeChildAreas() override;
  void Refresh(int AKind, TObject* AParameter) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void DoActivate() override;
  void ApplyViewState(TViewState AState) override;
  void CreateCaption(TFieldDef* AFieldDef) override;
  QString GetDebugState() const override;
  bool DescribeControl(TAreaControl& AControl) const override;
  virtual bool NeedCaption() const { return true; }
  virtual void TakeCaptionLayout(TUILayout* ALayout);
  virtual void RefreshContent();

 protected:
  friend TVCLArea* CreateNavigationBar(TVCLArea* AParent);
  ~TVCLArea() override;
  // Re-places the caption label beside the control.
  void PlaceCaption();
  // Creation of runtime controls (vclAreaCreate.cpp, vclNavigation.cpp).
  TUIArea* CreateDesignArea(TUILayout* ALayout, TView* AView, const QStringList& AParams);
  TUIArea* CreatePagedArea(TUILayout* ALayout, TView* AView, const QStringList& AParams);
  TUIArea* CreateDescriptorButton(TUILayout* ALayout, TView* AView, bool AToolButton);
  TUIArea* CreateMenuArea(TUILayout* ALayout, TView* AView, bool AMainMenu);
  void AddMenuItemAreas(QWidget* AMenu, const std::vector<TMenuItemDesc>& AItems);
  void AddNavigationButtons(QWidget* AToolBar, int AResolution);
  void ApplyPanelLayout(TUILayout* ALayout);
  // For editors that make their control after the base construction.
  void BindComponent(QObject* AComponent);

  int FOriginLeft = 0;
  int FOriginTop = 0;
  TLabelPosition FLabelPosition = lpTop;
  bool FShowCaption = true;
  QPointer<QLabel> FCaption;
  QPointer<QObject> FControl;
  QPointer<QMenu> FPopupMenu;
  // Deleting the control is the presenter's for windows.
  bool FOwnsControl = true;
  int FUpdateCount = 0;
  // What the content of an entity panel was built for: rebuilt only when
  // the record's kind changes or it comes or goes, never under an editor
  // that is writing to it.
  bool FContentBuilt = false;
  const TBaseDefinition* FContentDefinition = nullptr;  // configuration's
};

// The base of every field editor: the life cycle of its control and the
// protocol between control and model. Editors implement DoCreateControl,
// FillEditor, FillModel and SwitchChangeHandler; the change handler they
// attach calls OnChange.
class TVCLFieldArea : public TVCLArea {
 public:
  // AParams: the style's parameters ("rows=5&x=y"), or empty.
  TVCLFieldArea(TUIArea* AParent, const QString& AParams, TView* AView);
  // The second half of creation, run by the factory once the object is
  // complete: DoCreateControl, binding, parent, caption, DoAfterCreate.
  void Create();

  TFieldDef* FieldDef() const { return FFieldDef; }
  // The creation parameters as name=value lines (empty without any).
  const QStringList& CreateParams() const { return FCreateParams; }
  QString CreateParam(const QString& AName, const QString& ADefault = QString()) const;
  bool Focused() const;
  void SetFocused(bool AFocused);
  virtual int LayoutPositionCount() const { return 1; }
  virtual int LayoutRowCount() const { return 1; }
  // The entity whose field this is, when it is a real one.
  TEntity* ParentEntity() const;

  void RefreshContent() override;
  void BeforeFree() override;
  // Within what the view state allows, the editor's fill decides (an
  // empty value disables, read-only below full access): the state only
  // hides and disables.
  void ApplyViewState(TViewState AState) override;
  void Deinit() { DoDeinit(); }
  // The user changed the control's value: asks the script, then writes
  // the value through the view (see the protocol in vclArea.cpp).
  void OnChange();
  virtual void UpdateCaptionPlace(bool AForce) {
    (void)AForce;
    PlaceCaption();
  }

 protected:
  ~TVCLFieldArea() override;
  virtual void FillEditor() {}
  virtual void DoCreateControl() {}
  virtual void DoAfterCreate() {}
  virtual void DoBeforeFreeControl() {}
  virtual void DoDeinit() {}
  virtual void FillModel() {}
  virtual void SwitchChangeHandler(bool AAttach) { (void)AAttach; }
  virtual bool IsNull() const;
  virtual QWidget* GetFocusTarget() const { return Control(); }
  // False while the content hides the control (an idle activity indicator).
  virtual bool ContentVisible() const { return true; }

  TFieldDef* FFieldDef = nullptr;
  QStringList FCreateParams;
};

// The navigable collections: documents, libraries and mixins the session
// has full access to, by order number.
std::vector<TDefinition*> NavigationItems(TInteractor* AInteractor);
// The navigation bar ("NavBar"): the main-menu bar with the system menu
// and a tool bar of navigable collections, made for AParent.
TVCLArea* CreateNavigationBar(TVCLArea* AParent);

// Modal results as a dialog's done() takes them, and back.
int ModalResultOf(TDialogResult AResult);
TDialogResult DialogResultOf(int AModalResult);

// Makes an editor of class T and completes its creation.
template <class T>
TVCLFieldArea* CreateFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView) {
  T* editor = new T(AParent, AParams, AView);
  editor->Create();
  return editor;
}

// A text of the presentation under its key; ADefault without an interactor.
QString UIText(TAbstractInteractor* AInteractor, const char* AKey, const QString& ADefault);
// Translated captions: the field's "<full name>@Caption", a definition's.
QString FieldCaption(TAbstractInteractor* AInteractor, const TFieldDef* AFieldDef);
QString FieldHint(TAbstractInteractor* AInteractor, const TFieldDef* AFieldDef);
QString DefinitionCaption(TAbstractInteractor* AInteractor, const TBaseDefinition* ADefinition);
// User setting "Core"/AName of the interactor's domain (trimmed; empty when absent).
QString CoreUserValue(TAbstractInteractor* AInteractor, const QString& AName);
// User setting "Core"/AName of the interactor's domain as a Boolean (ADefault when absent or not one).
bool CoreUserSetting(TAbstractInteractor* AInteractor, const QString& AName, bool ADefault);
