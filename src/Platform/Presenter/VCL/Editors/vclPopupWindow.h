#pragma once

// The framework's drop-down windows: a pop-up form and the pop-up list of
// entities to choose from.
//
// Ownership: a pop-up window owns its form (a top-level widget without
// parent, deleted with the window). The form only points back at its
// window, and that pointer is cleared before the form goes, so a form event
// never reaches a freed window. A window freed from inside one of its own
// callbacks (the chooser's editor released by the choice) lets the form go
// later, from the event loop, and touches nothing of itself afterwards.

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "src/Platform/Domain/uDomainUtils.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TAbstractInteractor;
class TDefinition;
class TEntity;
class TEntityList;
class TUIPopupWindow;

// The form of a pop-up: a window without caption frame; the window it
// drops from keeps its title bar active while it is open, and it closes
// when the application is deactivated.
class TPopupForm : public QFrame {
 public:
  explicit TPopupForm(TUIPopupWindow* AOwner);
  // The window it belongs to; none once the window has gone.
  TUIPopupWindow* Owner() const { return FOwner; }
  void Forget() { FOwner = nullptr; }

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;

 private:
  TUIPopupWindow* FOwner;  // not owned
};

class TUIPopupWindow {
 public:
  explicit TUIPopupWindow(TAbstractInteractor* AInteractor);
  virtual ~TUIPopupWindow();
  TUIPopupWindow(const TUIPopupWindow&) = delete;
  TUIPopupWindow& operator=(const TUIPopupWindow&) = delete;

  // Shows the form under AElement (above it when it would pass the bottom
  // of the desktop), as wide as the element when the kind wants so.
  void ShowFor(QWidget* AElement, const QString& AContext);
  // Hides the form and fires the close event, when it is open.
  void Close();
  // The form was deactivated: the close query may keep it open.
  void Deactivate();
  bool Visible() const;
  // The control it was last shown for; none when that control has gone.
  QWidget* InvokedBy() const { return FInvokedBy.data(); }
  TPopupForm* Form() const { return FInnerControl.data(); }
  TAbstractInteractor* Interactor() const { return FInteractor; }
  bool Sizeable() const { return FSizeable; }
  void SetSizeable(bool ASizeable);
  QColor Color() const;
  void SetColor(const QColor& AColor);

  std::function<void()> OnClose;
  // False keeps the form open on deactivation.
  std::function<bool()> OnCloseQuery;

  // The form's hooks: events of the form's children it watches, and its
  // new size.
  virtual bool FilterEvent(QObject* AWatched, QEvent* AEvent) {
    (void)AWatched;
    (void)AEvent;
    return false;
  }
  virtual void FormResized() {}

 protected:
  virtual void DoBeforeShow() {}
  virtual void DoAfterShow() {}
  // Runs a callback that may free this window; false when it did, and then
  // nothing of this window may be touched any more.
  bool RunCallback(const std::function<void()>& ACallback);

  QPointer<TPopupForm> FInnerControl;
  QPointer<QWidget> FInvokedBy;
  TAbstractInteractor* FInteractor;  // not owned

 private:
  QMetaObject::Connection FInvokedConnection;
  bool FSizeable = true;
  int FCallbackDepth = 0;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The pop-up list of entities to choose one from: a caption line, the list
// and a line with the count.
//
// It shows an entity list it does not own and listens to it, so a
// candidate that leaves the list (deleted, freed) leaves the rows at once.
// The list must outlive the pop-up, or be handed over again (Init).
class TSelectEntityPopup : public TUIPopupWindow, public TDomainListener {
 public:
  explicit TSelectEntityPopup(TAbstractInteractor* AInteractor);
  ~TSelectEntityPopup() override;

  void Init(TEntityList* AItems, bool AIsSelectMode, const QString& AFilter, TEntity* ASelectedEntity, bool ASelectOnly,
            bool AReadOnly);
  // Enter or double click: the focused row's entity goes to the selection
  // event, then the pop-up closes.
  void ChooseFocused();

  QLabel* TopLabel() const { return FTopLabel; }
  QTreeWidget* List() const { return FList; }
  QLabel* BottomLabel() const { return FBottomLabel; }
  TEntityList* AllData() const { return FAllData; }
  const QString& Filter() const { return FFilter; }
  TEntity* SelectedEntity() const { return FSelectedEntity; }
  bool ReadOnly() const { return FReadOnly; }
  bool SelectOnly() const { return FSelectOnly; }
  // The entity of a row, when it is still one of the list's.
  TEntity* RowEntity(QTreeWidgetItem* AItem) const;

  std::function<void(TEntity*)> OnEntitySelected;

  void DomainChanged(const TDomainChangeMessage& AMessage) override;

 protected:
  void DoBeforeShow() override;

 private:
  void FillList(bool AResort);
  void FormResized() override;
  bool FilterEvent(QObject* AWatched, QEvent* AEvent) override;
  // The form's size for the rows and labels shown.
  void FitSize();
  void DetachList();
  QString EmptyValueText() const;

  QLabel* FTopLabel = nullptr;      // owned by the form
  QTreeWidget* FList = nullptr;     // owned by the form
  QLabel* FBottomLabel = nullptr;   // owned by the form
  TEntityList* FAllData = nullptr;  // not owned
  QString FFilter;
  TEntity* FSelectedEntity = nullptr;  // not owned; forgotten when it leaves the list
  bool FReadOnly = false;
  bool FSelectOnly = false;
  bool FIsSelectMode = true;
};

// A definition's empty-value text, translated ("<full name>@EmptyValue").
QString DefinitionEmptyValue(TAbstractInteractor* AInteractor, const TDefinition* ADefinition);

// "<caption> отсутствуют ": what the pop-up shows for a list without
// entities; translated.
QString EmptyListText(TAbstractInteractor* AInteractor, const QString& ACaption);
