#pragma once

// The grid the collection grid and the column list editor share: a tree
// view over a TUserDataSource, a group-by box above it and a footer row of
// totals under it; its columns, row colours, sorting, grouping, the answers
// to the view's notifications and the ".col" file of its column layout.
//
// Ownership: the grid is the control of its area (the area deletes it); the
// tree view, the model, the box and the footer are its children. The area
// is the grid's host: it detaches itself (DetachHost) before it goes, so
// nothing the widgets still do calls back into it. The grid points at the
// view's entity list (FAllData) and at entities in it; the area tells it to
// forget them (Forget) when the view goes first, and the list's
// notifications take an entity out before it is freed.

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "src/Platform/Presenter/VCL/Editors/vclGridExport.h"
#include "src/Platform/Presenter/VCL/Editors/vclUserDataSource.h"

class QLabel;
class QToolButton;
class QTreeView;
class TEntity;
class TEntityList;
class TVCLArea;
class TGridFooter;
class TDefinition;

// What the grid asks of the editor that shows it.
class TEntityGridHost {
 public:
  virtual ~TEntityGridHost() = default;
  // The user changed the selected rows / the focused row.
  virtual void GridSelectionChanged(const std::vector<TEntity*>& ASelected) { (void)ASelected; }
  virtual void GridFocusChanged(TEntity* AEntity) { (void)AEntity; }
  virtual void GridDoubleClicked() {}
  // Whether a record passes the editor's filter.
  virtual bool GridPasses(TEntity* AEntity) const {
    (void)AEntity;
    return true;
  }
  // The group-by box was shown or hidden by the user.
  virtual void GridGroupBoxChanged(bool AVisible) { (void)AVisible; }
};

class TEntityGrid : public QFrame {
 public:
  // ACollectionGrid: boolean texts "Да"/"Нет" and multi-select.
  TEntityGrid(TVCLArea* AArea, TEntityGridHost* AHost, bool ACollectionGrid);
  ~TEntityGrid() override;
  // The area goes: nothing calls back into it any more.
  void DetachHost();

  // Columns of AList's main definition: AFields (";"-separated paths) or
  // every field the interactor shows as a column. Then the ".col" file.
  void CreateColumns(TEntityList* AList, const QString& AFields, const QString& ALayoutName);
  // The grouping a definition asks for (its group field), when filled from it.
  bool ApplyDefinitionGrouping(TEntityList* AList);

  // The view's notifications.
  void Refresh(int AKind, TObject* AParameter, TEntityList* AList);
  // Everything again from AList (filtered by the host).
  void Rebuild(TEntityList* AList);
  // The list or the view goes first: nothing of it is kept.
  void Forget();

  // Grouping: GroupBy adds a level under those there are; Ungroup takes
  // one column's level out, or every level with -1.
  void GroupBy(int AColumn);
  void Ungroup(int AColumn = -1);
  void SetGroupColumns(const std::vector<int>& AColumns);
  void SetGroupBoxVisible(bool AVisible);
  bool GroupBoxVisible() const;

  // The ".col" file: where it is saved, and its reading.
  QString UserLayoutFile() const;
  void LoadLayout();
  void SaveLayout() const;

  // The sheet of an export: visible columns in display order, every group
  // expanded, typed values and the footer.
  TGridSheet Sheet(const QString& ATitle) const;

  // Lines between the columns always; between the rows by the user setting
  // "ShowHorzLines" (on by default).
  bool ShowsHorzLines() const { return FHorzLines; }
  static inline const QColor cLineColor = QColor(0xD8, 0xD8, 0xD8);
  // Check boxes of the records and of the header, in the first column shown,
  // while more than one record of the collection grid is selected.
  bool ShowsCheckBoxes() const { return FCheckBoxes; }
  int CheckBoxColumn() const { return FirstShownColumn(); }
  // The logical index of the leftmost column shown, -1 when none is.
  int FirstShownColumn() const;
  Qt::CheckState HeaderCheckState() const;
  int SelectedRecordCount() const;

  QTreeView* MasterTableView() const { return FMasterTableView; }
  TUserDataSource* DataSource() const { return FMasterDS; }
  const std::vector<TEntity*>& FilteredData() const { return FFilteredData; }
  TEntityList* AllData() const { return FAllData; }
  QWidget* GroupBox() const;
  QWidget* Footer() const;
  // The background of a definition over a base colour.
  static QColor DefinitionBackground(const TDefinition* ADefinition, const QColor& ABase);

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  bool Accepts(TEntity* AEntity) const;
  TCellColors CellColors(TEntity* AEntity, const TGridColumn& AColumn, const Variant& AValue) const;
  void SelectOnly(TEntity* AEntity);
  void SelectionChanged();
  void UpdateCheckBoxes();
  void ColumnsChanged();
  void UpdateGroupBox();
  void ExpandGroups();
  void PlaceGroupRows();
  void UpdateFooter();
  void ApplyLayoutLines(const QStringList& ALines);

  TVCLArea* FArea = nullptr;  // not owned: the host area
  TEntityGridHost* FHost = nullptr;
  bool FCollectionGrid;
  QTreeView* FMasterTableView = nullptr;  // child
  TUserDataSource* FMasterDS = nullptr;   // child
  QFrame* FGroupBox = nullptr;            // child
  QLabel* FGroupHint = nullptr;
  std::vector<QToolButton*> FGroupButtons;  // children of the box, one per level
  TGridFooter* FFooter = nullptr;
  QLabel* FNoData = nullptr;  // the empty grid's text, on the viewport
  std::vector<TEntity*> FFilteredData;
  TEntityList* FAllData = nullptr;  // not owned: the view's
  QString FLayoutName;
  QString FConfigurationName;
  QString FConfigurationLayoutFile;
  bool FColumnEvents = false;
  bool FSelecting = false;
  int FPressedSection = -1;
  bool FHorzLines = true;
  bool FCheckBoxes = false;
  bool FCheckPressed = false;
  int FSelectedCount = 0;  // records selected, as of the last change
};
