#pragma once

// The grids of entity lists: the collection grid (area "List" of a
// collection view) and the column list editor of list fields. Both show
// their list through a TEntityGrid, the area's control.
//
// Lifetimes: the area owns the grid (its control) and detaches itself from
// it before going. The view's entity list is the view's: when the view
// goes first (log-out, the window closed), the area hears it (SenderFreeing)
// and the grid forgets the list and its entities.

#include <QPointer>
#include <QString>
#include <vector>

#include "src/Platform/Presenter/VCL/Editors/vclEntityGrid.h"
#include "src/Platform/Presenter/VCL/vclArea.h"

class TWinVCLPresenter;

// The text filter: ATrimmedUpper empty passes everything; with one column
// the display name must start with it, otherwise the full text contain it.
bool PassesTextFilter(TEntity* AEntity, const QString& ATrimmedUpper, int AColumnCount);

// Runs "Selected/#HandleDblClick" under AView with the area's holder.
void OpenSelected(TUIArea* AArea, TView* AView);

class TCollectionEditor : public TVCLArea, public TEntityGridHost {
 public:
  TCollectionEditor(TUIArea* AParent, const QString& AId, TView* AView, TUILayout* ALayout);

  void Refresh(int AKind, TObject* AParameter) override;
  void DoExecuteUIAction(TView* AView) override;
  void SenderFreeing(TObject* ASender) override;
  void BeforeFree() override;

  TEntityGrid* Grid() const { return FGrid.data(); }
  const QString& FilterText() const { return FFilterText; }
  // Whether an entity passes the text and period filters.
  bool Passes(TEntity* AEntity) const;
  // The kind of the rebuild the filters ask for.
  static constexpr int cFilterRefresh = 128;

  // TEntityGridHost.
  void GridSelectionChanged(const std::vector<TEntity*>& ASelected) override;
  void GridDoubleClicked() override;
  bool GridPasses(TEntity* AEntity) const override { return Passes(AEntity); }

 protected:
  ~TCollectionEditor() override;

 private:
  void PopupOpening(QMenu* AMenu);
  void ExportToFile();
  TView* GroupActionView() const;

  // The control; Qt may delete it first with its parent widget.
  QPointer<TEntityGrid> FGrid;
  TEntityList* FAllData = nullptr;
  QString FFilterText;
  double FFilterDateFrom = -700000;
  double FFilterDateTo = -700000;
  bool FFilterDateActive = false;
};

class TColumnListEditor : public TVCLFieldArea, public TEntityGridHost {
 public:
  TColumnListEditor(TUIArea* AParent, const QString& AParams, TView* AView);
  int LayoutPositionCount() const override { return 3; }
  void Refresh(int AKind, TObject* AParameter) override;
  void SenderFreeing(TObject* ASender) override;
  TEntityGrid* Grid() const { return FGrid.data(); }

  // TEntityGridHost.
  void GridFocusChanged(TEntity* AEntity) override;
  void GridDoubleClicked() override;
  bool GridPasses(TEntity* AEntity) const override;

 protected:
  ~TColumnListEditor() override;
  void DoCreateControl() override;
  void DoAfterCreate() override;
  void DoBeforeFreeControl() override;

 private:
  // AEntity while its row may be acted on: in the view's list and still an
  // item of the list field; otherwise none.
  TEntity* Held(TEntity* AEntity) const;

  // The control; Qt may delete it first with its parent widget.
  QPointer<TEntityGrid> FGrid;
};

// The column list editor of a list field view; an assertion failure
// without a field definition.
TVCLFieldArea* CreateColumnListEditor(TUIArea* AParent, const QString& AParams, TView* AView);
void RegisterGridEditors(TWinVCLPresenter* APresenter);
