#pragma once

// The editors of list fields that need no grid: a one-column tree of the
// items ("simple") and two check lists for choosing members ("selector",
// "multiselect").
//
// Ownership: the tree or check list is the editor's control (its area owns
// it, see vclArea.h). The simple editor shows the view's own entity list;
// the check lists own the candidate list they fill and the watcher that
// keeps them in step, and free both before the control. A row keeps only the
// address of its entity and is looked up in the live list before any use,
// so an entity deleted or freed meanwhile (by another workstation, or with
// the session) is never touched.

#include <QListWidget>
#include <QPointer>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "src/Platform/Presenter/VCL/vclArea.h"

class TEntity;
class TEntityList;
class TListField;
class TWinVCLPresenter;

// Whether AEntity still belongs to AList's list field: the list keeps an
// item that left its field until it is filled again, and a row of it must
// not be acted on meanwhile. Lists not filled from a list field: true.
bool InListField(TEntityList* AList, TEntity* AEntity);

// "simple": the items' display names in a one-column tree; a double click
// edits or views the selected item, the selection is the list's.
class TListEditor : public TVCLFieldArea {
 public:
  TListEditor(TUIArea* AParent, const QString& AParams, TView* AView);
  int LayoutPositionCount() const override { return 3; }
  QTreeWidget* List() const { return FList.data(); }
  // The entity of a node while the view's list still holds it.
  TEntity* NodeEntity(QTreeWidgetItem* ANode) const;
  QTreeWidgetItem* NodeOf(TEntity* AEntity) const;
  void Refresh(int AKind, TObject* AParameter) override;
  void RefreshContent() override;
  // Runs "Edit" of the selected item at full access, else "View", with the
  // holder of the area the click came from.
  void OpenSelected(QObject* ASender);

 protected:
  ~TListEditor() override;
  void DoCreateControl() override;
  void FillEditor() override;
  void DoDeinit() override;
  void SwitchChangeHandler(bool AAttach) override;

 private:
  TEntityList* Entities() const;
  // Whether an entity of the list gets a node.
  bool Shows(TEntity* AEntity) const;
  void AppendNode(TEntity* AEntity);
  void SelectionChanged();

  QPointer<QTreeWidget> FList;
  QMetaObject::Connection FSelectionConnection;
  // Cleared when the editor goes: an action run from it may take it along.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The common part of the two check lists: a check list box over a candidate
// list the editor fills and owns.
class TCheckListEditor : public TVCLFieldArea {
 public:
  TCheckListEditor(TUIArea* AParent, const QString& AParams, TView* AView);
  int LayoutPositionCount() const override { return 5; }
  QListWidget* ListBox() const { return FListBox.data(); }
  TEntityList* Entities() const { return FEntityList.get(); }
  // The entity of a row while the candidates still hold it.
  TEntity* ItemEntity(QListWidgetItem* AItem) const;
  // Ctrl+A: every row checked and written.
  void CheckAll();
  void RefreshContent() override;

 protected:
  ~TCheckListEditor() override;
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
  void DoBeforeFreeControl() override;
  bool IsNull() const override;

  // Fills the candidates.
  virtual void LoadEntities(TListField* AField, TEntityList* AList) = 0;
  // Writes the rows' check states into the list field, under the lock.
  virtual void WriteChecks(TListField* AField, const std::vector<std::pair<TEntity*, bool>>& AChecks) = 0;

 private:
  class TListWatcher;
  // The rows anew from the candidates, checked where the field holds them.
  void ListRows();

  QPointer<QListWidget> FListBox;
  std::unique_ptr<TEntityList> FEntityList;
  std::unique_ptr<TListWatcher> FWatcher;
  QMetaObject::Connection FChangeConnection;
  // While the editor writes, the candidates' own changes wait for the end.
  bool FWriting = false;
  bool FRelistPending = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// "selector": the candidates that are not members yet; each row's check
// adds it to the list or takes it out.
class TEntityListSelector : public TCheckListEditor {
 public:
  using TCheckListEditor::TCheckListEditor;

 protected:
  void LoadEntities(TListField* AField, TEntityList* AList) override;
  void WriteChecks(TListField* AField, const std::vector<std::pair<TEntity*, bool>>& AChecks) override;
};

// "multiselect": every candidate, checked when it is a member; checking
// links it, unchecking unlinks it.
class TEntityListSelector2 : public TCheckListEditor {
 public:
  using TCheckListEditor::TCheckListEditor;

 protected:
  void LoadEntities(TListField* AField, TEntityList* AList) override;
  void WriteChecks(TListField* AField, const std::vector<std::pair<TEntity*, bool>>& AChecks) override;
};

// Registers the list editors above with the presenter's registry.
void RegisterListEditors(TWinVCLPresenter* APresenter);
