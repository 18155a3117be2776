#pragma once

// The item model of the entity grids: values of entities by column, rows
// made on demand from the list it serves (no widget or cached text per row).
// Flat, the records are the top-level rows; grouped by one or more columns,
// the groups of the first are, each with the groups of the next column as
// children, and the records under the groups of the last.
//
// Lifetimes: the model points at the list it serves (the grid's own) and
// at entities in it; the grid takes an entity out (Remove) when its entity
// list tells it the entity goes, and clears the model (Init with nothing)
// when the list or view goes first.

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "src/Platform/uConsts.h"
#include "src/Platform/uVariant.h"

class TEntity;
class TFieldDef;
class TDomain;

// One column of an entity grid.
struct TGridColumn {
  QString Name;       // the field path with "." replaced by "__"
  QString FieldPath;  // empty: the display name
  TFieldDef* FieldDef = nullptr;
  QString Caption;
  int Width = 100;
  TAggregationKind Aggregation = akNotDefined;
  // Boolean cells as these texts (true, false) instead of a check box;
  // without them a check box.
  QString TrueText;
  QString FalseText;
  bool BooleanTexts() const { return !TrueText.isEmpty(); }
  bool Numeric() const;
};

// Colours of one cell; invalid leaves the view's own.
struct TCellColors {
  QColor Background;
  QColor Text;
};

class TUserDataSource : public QAbstractItemModel {
 public:
  // The typed value of a cell (dates as QDate/QDateTime, amounts as double).
  static constexpr int TypedValueRole = Qt::UserRole + 1;

  explicit TUserDataSource(QObject* AParent = nullptr);

  // Serves AEntities (not owned; may be none) from now on; FFieldDef is kept
  // for whoever made the grid.
  void Init(std::vector<TEntity*>* AEntities, TFieldDef* AFieldDef);
  // Appends an entity not yet served; the index of its row (also when it was there).
  QModelIndex Add(TEntity* AEntity);
  // Takes an entity's row out; false when it was not served.
  bool Remove(TEntity* AEntity);
  // Everything may have changed: repaint, and regroup what moved.
  void Update();
  // One entity changed: its row repaints, and changes group when its
  // grouped value changed.
  void UpdateEntity(TEntity* AEntity);

  void SetColumns(std::vector<TGridColumn> AColumns);
  const std::vector<TGridColumn>& Columns() const { return FColumns; }
  int ColumnIndex(const QString& AName) const;
  void SetDomain(TDomain* ADomain) { FDomain = ADomain; }
  void SetCellColors(std::function<TCellColors(TEntity*, const TGridColumn&, const Variant&)> AColors) {
    FCellColors = std::move(AColors);
  }

  // Grouping, outermost level first; columns out of range or named twice
  // are dropped. SetGroupColumn: one level, -1 for none.
  void SetGroupColumns(std::vector<int> AColumns);
  void SetGroupColumn(int AColumn);
  const std::vector<int>& GroupColumns() const { return FGroupColumns; }
  // The outermost grouped column, -1 when flat.
  int GroupColumn() const { return FGroupColumns.empty() ? -1 : FGroupColumns.front(); }
  // Groups of the outermost level, and the text of one of them.
  int GroupCount() const { return static_cast<int>(FRoot.Children.size()); }
  QString GroupText(int AGroup) const;
  bool IsGroup(const QModelIndex& AIndex) const;
  // "<caption>: <value> (<records>)" of a group row at any level.
  QString GroupText(const QModelIndex& AIndex) const;
  // The level of a group row (0 = outermost), -1 for a record row.
  int GroupLevel(const QModelIndex& AIndex) const;
  // One entry per record, in the order of the list served: the record's
  // grouped values (" / " between levels); empty while the grid is flat.
  const QStringList& GroupValues() const { return FGroupValues; }
  // The column whose cell of a group row shows the group's text (besides
  // the first): the grid's first column shown, as the grouped one is hidden.
  void SetGroupTextColumn(int AColumn) { FGroupTextColumn = AColumn; }

  // The entity of a record row, none for a group row.
  TEntity* EntityAt(const QModelIndex& AIndex) const;
  QModelIndex IndexOf(TEntity* AEntity, int AColumn = 0) const;
  // Records served, in display order (groups expanded).
  std::vector<TEntity*> DisplayOrder() const;
  int RecordCount() const { return FEntities ? static_cast<int>(FEntities->size()) : 0; }

  // A cell as shown, and as typed for export; empty on a read error (logged).
  QString CellText(TEntity* AEntity, int AColumn) const;
  QVariant CellValue(TEntity* AEntity, int AColumn) const;
  // Footer text and value of a column; empty without an aggregation.
  QString FooterText(int AColumn) const;
  QVariant FooterValue(int AColumn) const;
  bool HasFooter() const;

  // Order of two entities by a column (ascending): negative, zero, positive.
  int Compare(TEntity* A, TEntity* B, int AColumn) const;
  int SortColumn() const { return FSortColumn; }
  Qt::SortOrder SortOrder() const { return FSortOrder; }

  // QAbstractItemModel.
  QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& AIndex) const override;
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
  // -1 clears the order and keeps the rows as they are.
  void sort(int AColumn, Qt::SortOrder AOrder = Qt::AscendingOrder) override;

 private:
  // A group row; the root stands for the top level. An index's internal id
  // is the group it lies in (0 when flat).
  struct TGroup {
    QString Key;  // the grouped cell's text
    TGroup* Parent = nullptr;
    int Level = -1;                                 // the root: -1
    int Row = 0;                                    // in its parent
    int Count = 0;                                  // records at every depth below
    std::vector<std::unique_ptr<TGroup>> Children;  // groups of the next level
    std::vector<TEntity*> Rows;                     // records, on the last level
  };
  // A sort key read once per row, so that sorting does not read fields
  // n log n times.
  struct TSortKey {
    int Rank = 0;  // null entity, service, other
    int Kind = 0;  // 0 text, 1 number, 2 none
    double Number = 0;
    QString Text;
  };

  Variant ReadValue(TEntity* AEntity, const TGridColumn& AColumn, bool& AOk) const;
  TSortKey KeyOf(TEntity* AEntity, int AColumn) const;
  static int CompareKeys(const TSortKey& A, const TSortKey& B);
  void SortRows();
  void Regroup();
  bool Grouped() const { return !FGroupColumns.empty(); }
  // Whether the children of AGroup are groups (else records).
  bool HoldsGroups(const TGroup* AGroup) const { return AGroup->Level + 1 < int(FGroupColumns.size()); }
  int ChildCount(const TGroup* AGroup) const;
  TGroup* GroupOfIndex(const QModelIndex& AIndex) const;  // the group a row lies in
  TGroup* GroupAt(const QModelIndex& AIndex) const;       // the group a group row is
  QModelIndex IndexOfGroup(const TGroup* AGroup) const;
  QString GroupText(const TGroup* AGroup) const;
  QStringList GroupKeys(TEntity* AEntity) const;
  static QStringList PathOf(const TGroup* AGroup);
  // A group of the next level under AParent, not yet among its children.
  static std::unique_ptr<TGroup> NewGroup(TGroup* AParent, const QString& AKey);
  // A record's entry of the group values: its keys, outermost first.
  static QString GroupValue(const QStringList& AKeys);
  static void Renumber(TGroup* AGroup, int AFrom);
  void CountAlong(TGroup* AGroup, int ADelta);
  void GroupsChanged(TGroup* AGroup);
  void ForEachGroup(const TGroup* AGroup, const std::function<void(const TGroup*)>& AVisit) const;

  std::vector<TEntity*>* FEntities = nullptr;  // not owned: the grid's list
  TFieldDef* FFieldDef = nullptr;
  TDomain* FDomain = nullptr;
  std::vector<TGridColumn> FColumns;
  std::function<TCellColors(TEntity*, const TGridColumn&, const Variant&)> FCellColors;
  int FSortColumn = -1;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  std::vector<int> FGroupColumns;
  TGroup FRoot;
  QHash<TEntity*, TGroup*> FGroupOfEntity;  // the last-level group of a record
  QStringList FGroupValues;
  int FGroupTextColumn = 0;
};
