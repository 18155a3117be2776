/*
 * Implements TEntityGrid, the widget that shows an entity list as a sortable, groupable tree
 * table, and the helpers that paint it. Rebuild copies the entities that pass the filter into
 * FFilteredData, which the TUserDataSource model presents to a TGridTreeView; Refresh applies
 * single-entity domain changes in place and rebuilds for any kind it does not handle. Column
 * order, widths, visibility and sort come from a ".col" file in CreateColumns and are written back
 * on each column change once FColumnEvents is on. Helper classes paint group rows, cells with grid
 * lines and row check boxes, the header's check box, and a footer of totals; the event filter
 * turns clicks on those boxes, and headers dropped on the group-by box, into selection and
 * grouping. FSelecting keeps the host from hearing selection changes the grid makes itself.
 */
#include "src/Platform/Presenter/VCL/Editors/vclEntityGrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "src/GUI/dmGUI.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uEntityPrefetch.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uPaths.h"

namespace {

// The grouped column is hidden and is often the first, where a group row's
// text would sit: a group row is painted as its expander in the column that
// carries the tree, followed by its text across the row.
class TGridTreeView : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  // Non-group rows, and any model that is not a TUserDataSource, are painted as usual.
  void drawRow(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    auto* source = dynamic_cast<TUserDataSource*>(model());
    if (!source || !source->IsGroup(AIndex)) {
      QTreeView::drawRow(APainter, AOption, AIndex);
      return;
    }
    // The tree column if one is set, otherwise the logical index of the first visual column.
    const int column = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
    // A nested group steps in by one indentation per level above it.
    const int left = columnViewportPosition(column) + indentation() * std::max(0, source->GroupLevel(AIndex));
    drawBranches(APainter, QRect(left, AOption.rect.top(), indentation(), AOption.rect.height()), AIndex);
    APainter->save();
    QFont font = AOption.font;
    font.setBold(true);
    APainter->setFont(font);
    APainter->setPen(AOption.palette.color(QPalette::Text));
    const int textLeft = left + indentation() + 4;
    APainter->drawText(QRect(textLeft, AOption.rect.top(), viewport()->width() - textLeft, AOption.rect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, source->GroupText(AIndex));
    APainter->restore();
  }
};

// Widths a ".col" file may set: narrower cannot be grabbed, wider is junk.
constexpr int cMinColumnWidth = 16;
// Upper bound applied to widths read from a ".col" file; cMinColumnWidth is also the header's
// minimum section size.
constexpr int cMaxColumnWidth = 2000;
// Lines of a ".col" file worth reading; a longer file is damaged.
constexpr int cMaxLayoutLines = 1000;

// A TColor of 0x0000FF gives QColor(255, 0, 0); a negative value gives an invalid QColor, which
// callers treat as no colour.
QColor ColorOf(TColor AColor) {
  // The classic layout: red in the low byte; negative values are system colours.
  if (AColor < 0) return QColor();
  return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

// Keeps a channel shifted by a background offset within 0 to 255.
int ClampChannel(int AValue) {
  return std::clamp(AValue, 0, 255);
}

}  // namespace

// The row of totals under the grid, each under its column.
class TGridFooter : public QWidget {
 public:
  // One text line high plus 8 pixels of margin.
  TGridFooter(TEntityGrid* AGrid, QWidget* AParent) : QWidget(AParent), FGrid(AGrid) {
    setFixedHeight(fontMetrics().height() + 8);
  }
  // The texts painted, by column (for tests and the export).
  QStringList Texts;

 protected:
  // Each text is drawn under its logical column's header section, inset 3 pixels on both sides;
  // hidden columns and empty texts are skipped.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    QHeaderView* header = FGrid->MasterTableView()->header();
    // The viewport's left edge, in this row's coordinates (both are the grid's).
    const int offset = FGrid->MasterTableView()->viewport()->mapTo(FGrid, QPoint(0, 0)).x() - x();
    for (int column = 0; column < Texts.size(); ++column) {
      if (header->isSectionHidden(column) || Texts[column].isEmpty()) continue;
      const QRect cell(offset + header->sectionViewportPosition(column) + 3, 0, header->sectionSize(column) - 6,
                       height());
      // Numeric columns are right-aligned, like their cells.
      const bool numeric = FGrid->DataSource()->Columns()[size_t(column)].Numeric();
      painter.drawText(cell, Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft), Texts[column]);
    }
  }

 private:
  TEntityGrid* FGrid;
};

namespace {

// Where the check box of a row or of the header sits in a cell.
QRect CheckBoxRect(const QWidget* AWidget, const QRect& ACell) {
  // The style's indicator size, 3 pixels in from the cell's left edge and centred vertically.
  const int width = AWidget->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, AWidget);
  const int height = AWidget->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, AWidget);
  return QRect(ACell.left() + 3, ACell.center().y() - height / 2, width, height);
}

// PartiallyChecked is drawn as the style's no-change state.
void DrawCheckBox(QPainter* APainter, const QWidget* AWidget, const QRect& ABox, Qt::CheckState AState) {
  QStyleOptionButton box;
  box.initFrom(AWidget);
  box.rect = ABox;
  box.state = QStyle::State_Enabled |
              (AState == Qt::Checked ? QStyle::State_On
                                     : (AState == Qt::PartiallyChecked ? QStyle::State_NoChange : QStyle::State_Off));
  AWidget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, APainter, AWidget);
}

}  // namespace

// Cells with the grid's lines, the rows' check boxes, and no selection
// painted while the grid has not the focus.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit TGridCellDelegate(TEntityGrid* AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

  // Selection highlight is dropped while the view lacks the focus.
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    QTreeView* view = FGrid->MasterTableView();
    QStyleOptionViewItem option(AOption);
    if (!view->hasFocus()) option.state &= ~QStyle::State_Selected;
    // Only record rows of the check box column get a box, checked while the row is selected; group
    // rows have no entity and get none.
    if (FGrid->ShowsCheckBoxes() && AIndex.column() == FGrid->CheckBoxColumn() &&
        FGrid->DataSource()->EntityAt(AIndex)) {
      QStyleOptionViewItem panel(option);
      initStyleOption(&panel, AIndex);
      view->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, APainter, view);
      const QRect box = CheckBoxRect(view, option.rect);
      DrawCheckBox(APainter, view, box, view->selectionModel()->isSelected(AIndex) ? Qt::Checked : Qt::Unchecked);
      // The cell's text starts 3 pixels right of the box.
      option.rect.setLeft(box.right() + 3);
    }
    QStyledItemDelegate::paint(APainter, option, AIndex);
    APainter->save();
    APainter->setPen(TEntityGrid::cLineColor);
    // The lines use the undivided cell rect: the right edge always, the bottom only while
    // horizontal lines are on.
    const QRect& cell = AOption.rect;
    APainter->drawLine(cell.topRight(), cell.bottomRight());
    if (FGrid->ShowsHorzLines()) APainter->drawLine(cell.bottomLeft(), cell.bottomRight());
    APainter->restore();
  }

 private:
  TEntityGrid* FGrid;
};

// The header with the check box that selects every record, or none.
class TGridHeader : public QHeaderView {
 public:
  TGridHeader(TEntityGrid* AGrid, QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent), FGrid(AGrid) {}

 protected:
  // The painter state is restored after the base paint, so the box is drawn from a known state.
  void paintSection(QPainter* APainter, const QRect& ARect, int ASection) const override {
    APainter->save();
    QHeaderView::paintSection(APainter, ARect, ASection);
    APainter->restore();
    if (FGrid->ShowsCheckBoxes() && ASection == FGrid->CheckBoxColumn())
      DrawCheckBox(APainter, this, CheckBoxRect(this, ARect), FGrid->HeaderCheckState());
  }

 private:
  TEntityGrid* FGrid;
};

// The model is created before the view and pointed at FFilteredData, which it reads from then on;
// Rebuild and Forget keep that vector and re-init the model after changing it.
TEntityGrid::TEntityGrid(TVCLArea* AArea, TEntityGridHost* AHost, bool ACollectionGrid)
    : FArea(AArea), FHost(AHost), FCollectionGrid(ACollectionGrid) {
  setFrameShape(QFrame::NoFrame);
  setProperty("vclClass", QStringLiteral("TcxGrid"));
  TInteractor* interactor = AArea ? AArea->Interactor() : nullptr;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The group-by box: the grouped column, or the hint to drag one here.
  FGroupBox = new QFrame(this);
  FGroupBox->setObjectName(QStringLiteral("GroupByBox"));
  FGroupBox->setFrameShape(QFrame::StyledPanel);
  auto* boxLayout = new QHBoxLayout(FGroupBox);
  boxLayout->setContentsMargins(6, 4, 6, 4);
  FGroupHint = new QLabel(
      UIText(interactor, "txtMoveColumnForGrouping", QStringLiteral("Перетащите сюда колонку для группировки")),
      FGroupBox);
  FGroupHint->setEnabled(false);
  boxLayout->addWidget(FGroupHint);
  boxLayout->addStretch();
  FGroupBox->hide();
  layout->addWidget(FGroupBox);

  FMasterDS = new TUserDataSource(this);
  FMasterDS->SetDomain(interactor ? interactor->Domain() : nullptr);
  FMasterDS->SetCellColors([this](TEntity* AEntity, const TGridColumn& AColumn, const Variant& AValue) {
    return CellColors(AEntity, AColumn, AValue);
  });
  FMasterDS->Init(&FFilteredData, nullptr);

  FMasterTableView = new TGridTreeView(this);
  FMasterTableView->setObjectName(QStringLiteral("MasterTableView"));
  FMasterTableView->setHeader(new TGridHeader(this, FMasterTableView));
  FMasterTableView->setItemDelegate(new TGridCellDelegate(this));
  FHorzLines = CoreUserSetting(interactor, QStringLiteral("ShowHorzLines"), true);
  FMasterTableView->setUniformRowHeights(true);
  FMasterTableView->setRootIsDecorated(false);
  FMasterTableView->setItemsExpandable(true);
  FMasterTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FMasterTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Collection grids allow extended selection; other grids select one row.
  FMasterTableView->setSelectionMode(ACollectionGrid ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
  FMasterTableView->setAllColumnsShowFocus(true);
  FMasterTableView->setModel(FMasterDS);
  FMasterTableView->setFrameShape(QFrame::NoFrame);
  QHeaderView* header = FMasterTableView->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // No sort column until a layout or the user sets one.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(cMinColumnWidth);
  header->setContextMenuPolicy(Qt::PreventContextMenu);
  // The header viewport, the view's viewport and the view itself all report to eventFilter.
  header->viewport()->installEventFilter(this);
  FMasterTableView->viewport()->installEventFilter(this);
  FMasterTableView->installEventFilter(this);
  QFont headerFont = header->font();
  headerFont.setPointSize(10);
  header->setFont(headerFont);
  QPalette headerPalette = header->palette();
  headerPalette.setColor(QPalette::ButtonText, QColor(128, 128, 128));
  headerPalette.setColor(QPalette::WindowText, QColor(128, 128, 128));
  header->setPalette(headerPalette);
  QFont gridFont = FMasterTableView->font();
  gridFont.setPointSize(12);
  FMasterTableView->setFont(gridFont);
  layout->addWidget(FMasterTableView, 1);
  FNoData =
      new QLabel(UIText(interactor, "@Grid@NoDataText", QStringLiteral("<Нет данных>")), FMasterTableView->viewport());
  FNoData->setObjectName(QStringLiteral("NoDataText"));
  FNoData->setEnabled(false);
  FNoData->move(8, 8);
  FNoData->adjustSize();

  FFooter = new TGridFooter(this, this);
  FFooter->setObjectName(QStringLiteral("Footer"));
  FFooter->hide();
  layout->addWidget(FFooter);

  // A moved column may change the first shown column, which carries the group rows.
  connect(header, &QHeaderView::sectionMoved, this, [this] {
    PlaceGroupRows();
    ColumnsChanged();
  });
  connect(header, &QHeaderView::sectionResized, this, [this] { ColumnsChanged(); });
  // Ignored while columns are being built and after DetachHost; groups are expanded again after
  // the model sorts.
  connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int ASection, Qt::SortOrder AOrder) {
    if (!FColumnEvents) return;
    FMasterDS->sort(ASection, AOrder);
    ExpandGroups();
    ColumnsChanged();
  });
  connect(header, &QHeaderView::geometriesChanged, FFooter, qOverload<>(&QWidget::update));
  connect(FMasterTableView->horizontalScrollBar(), &QScrollBar::valueChanged, FFooter, qOverload<>(&QWidget::update));
  connect(FMasterTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionChanged(); });
  // Skipped for changes the grid makes itself and for group rows, which have no entity.
  connect(FMasterTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& ACurrent) {
            if (FSelecting || !FHost) return;
            if (TEntity* entity = FMasterDS->EntityAt(ACurrent)) FHost->GridFocusChanged(entity);
          });
  connect(FMasterTableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& AIndex) {
    if (FHost && FMasterDS->EntityAt(AIndex)) FHost->GridDoubleClicked();
  });
  // Totals follow the records.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FMasterDS, signal, this, [this] { UpdateFooter(); });
  // The footer texts and the no-data label follow resets and changed cells as well.
  connect(FMasterDS, &QAbstractItemModel::modelReset, this, [this] { UpdateFooter(); });
  connect(FMasterDS, &QAbstractItemModel::dataChanged, this, [this] { UpdateFooter(); });
}

// DetachHost first, so signals raised during teardown reach no host.
TEntityGrid::~TEntityGrid() {
  DetachHost();
  // The view lets go of the model before either goes.
  FMasterTableView->setModel(nullptr);
}

// After this no host callback runs and column changes no longer save the layout.
void TEntityGrid::DetachHost() {
  FHost = nullptr;
  FArea = nullptr;
  FColumnEvents = false;
}

QWidget* TEntityGrid::GroupBox() const {
  return FGroupBox;
}

QWidget* TEntityGrid::Footer() const {
  return FFooter;
}

// --- columns ---

void TEntityGrid::CreateColumns(TEntityList* AList, const QString& AFields, const QString& ALayoutName) {
  // Column events are off while columns are built and the layout is applied, so those resizes and
  // moves do not save the layout half-done.
  FColumnEvents = false;
  FAllData = AList;
  TInteractor* interactor = FArea ? FArea->Interactor() : nullptr;
  TWinVCLPresenter* presenter = FArea ? FArea->WinPresenter() : nullptr;
  TDefinition* main = AList ? AList->MainDefinition() : nullptr;
  std::vector<TFieldDef*> fields;
  if (main) {
    // An explicit ';' list resolves each path against the main definition and drops unknown ones;
    // an empty list takes every field the interactor does not skip, none without an interactor.
    if (!AFields.trimmed().isEmpty()) {
      for (const QString& path : AFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (TFieldDef* field = main->ExtractFieldDef(path.trimmed())) fields.push_back(field);
    } else {
      for (int i = 0; i < main->FieldCount(); ++i)
        if (interactor && !interactor->NeedSkipColumn(AList, main->Field(i))) fields.push_back(main->Field(i));
    }
  }
  std::vector<TGridColumn> columns;
  QStringList paths = AFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDef* field = fields[i];
    TGridColumn column;
    // With an explicit list the column keeps its path as written; each matched path is removed, so
    // a field named twice takes both of its paths in turn.
    column.FieldPath = AFields.trimmed().isEmpty() ? field->Name() : QString();
    if (column.FieldPath.isEmpty()) {
      // The path as given (a dotted path keeps its dots).
      for (const QString& path : paths)
        if (main->ExtractFieldDef(path.trimmed()) == field) {
          column.FieldPath = path.trimmed();
          paths.removeOne(path);
          break;
        }
    }
    column.FieldDef = field;
    // "Client.Name" gives the column name "Client__Name", the form a ".col" file uses.
    column.Name = QString(column.FieldPath).replace(QLatin1Char('.'), QStringLiteral("__"));
    column.Caption = FieldCaption(interactor, field);
    // Width by field type from the presenter, or 96 without one.
    column.Width = presenter ? presenter->GetWidthByType(100, field) : 96;
    if (FCollectionGrid) {
      column.TrueText = UIText(interactor, "txtYes", QStringLiteral("Да"));
      column.FalseText = UIText(interactor, "txtNo", QStringLiteral("Нет"));
    }
    column.Aggregation = main->AggregationForField(column.FieldPath);
    columns.push_back(column);
  }
  FMasterDS->SetColumns(std::move(columns));
  QHeaderView* header = FMasterTableView->header();
  for (int i = 0; i < FMasterDS->columnCount(); ++i) header->resizeSection(i, FMasterDS->Columns()[size_t(i)].Width);
  header->setSortIndicator(-1, Qt::AscendingOrder);
  FLayoutName = ALayoutName;
  TConfiguration* configuration = interactor ? interactor->Configuration() : nullptr;
  FConfigurationName = configuration ? configuration->Name() : QString();
  // The configuration's own layout for this name, used when the user has none.
  FConfigurationLayoutFile =
      configuration && !ALayoutName.isEmpty()
          ? configuration->FindLeafFile(QStringLiteral("layouts/") + ALayoutName + QStringLiteral(".col"))
          : QString();
  // Loaded after the columns are sized, so the file's widths win over the defaults.
  LoadLayout();
  FColumnEvents = true;
  UpdateFooter();
}

// Only for lists filled from a definition whose source names a group field; false when that field
// has no column.
bool TEntityGrid::ApplyDefinitionGrouping(TEntityList* AList) {
  const TBaseDefinition* source = AList ? AList->SrcDefinition() : nullptr;
  if (!source || source->GroupFieldName().isEmpty() || AList->FillerKind() != lfkDefinition) return false;
  const int column =
      FMasterDS->ColumnIndex(QString(source->GroupFieldName()).replace(QLatin1Char('.'), QStringLiteral("__")));
  if (column < 0) return false;
  SetGroupBoxVisible(true);
  GroupBy(column);
  return true;
}

// --- the ".col" file ---

QString TEntityGrid::UserLayoutFile() const {
  // Empty without a layout name or a configuration name, so such grids neither load nor save a
  // layout.
  if (FLayoutName.isEmpty() || FConfigurationName.isEmpty()) return QString();
  return GetUserDataDir(FConfigurationName) + QStringLiteral("/layouts/") + FLayoutName + QStringLiteral(".col");
}

void TEntityGrid::LoadLayout() {
  QString fileName = UserLayoutFile();
  if (fileName.isEmpty()) return;
  // The configuration's file is tried only when the user's file does not exist.
  if (!QFileInfo::exists(fileName)) fileName = FConfigurationLayoutFile;
  if (fileName.isEmpty()) return;
  QFile file(fileName);
  // A layout is a few lines; anything big is not one.
  if (file.size() > 256 * 1024 || !file.open(QIODevice::ReadOnly)) return;
  QStringList lines;
  while (!file.atEnd() && lines.size() < cMaxLayoutLines) lines << QString::fromUtf8(file.readLine(4096)).trimmed();
  ApplyLayoutLines(lines);
}

// Each line is "name=width,position,x,visible,sort": "Sum=120,2,0,-1,1" gives column Sum 120
// pixels wide at position 2, shown (the fourth value is not "0") and sorted ascending. The third
// value is not read.
void TEntityGrid::ApplyLayoutLines(const QStringList& ALines) {
  struct TColumnLayout {
    int Width = 50;
    int Position = 0;
    bool Visible = true;
    int SortOrder = 0;
  };
  std::map<int, TColumnLayout> found;
  // Parses as a double, so "1e12" becomes 1000000 rather than the default; text that is not a
  // finite number gives ADefault.
  const auto number = [](const QStringList& AParts, int AIndex, int ADefault) {
    if (AIndex >= AParts.size()) return ADefault;
    // Beyond what an integer holds is still a number: clamped, not dropped.
    bool ok = false;
    const double value = AParts[AIndex].trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return ADefault;
    return static_cast<int>(std::clamp(value, -1000000.0, 1000000.0));
  };
  for (const QString& line : ALines) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // A line with no name before its '=' is skipped.
    if (equals <= 0) continue;
    const int column = FMasterDS->ColumnIndex(line.left(equals).trimmed());
    // Unknown columns, and a column named twice, are left as they are.
    if (column < 0 || found.count(column)) continue;
    const QStringList parts = line.mid(equals + 1).split(QLatin1Char(','));
    TColumnLayout layout;
    layout.Width = std::clamp(number(parts, 0, 50), cMinColumnWidth, cMaxColumnWidth);
    layout.Position = number(parts, 1, 0);
    layout.Visible = parts.size() < 4 || parts[3].trimmed() != QLatin1String("0");
    layout.SortOrder = number(parts, 4, 0);
    // Sort values: 1 ascending, 2 descending, anything else none.
    if (layout.SortOrder < 0 || layout.SortOrder > 2) layout.SortOrder = 0;
    found[column] = layout;
  }
  if (found.empty()) return;
  QHeaderView* header = FMasterTableView->header();
  const int count = FMasterDS->columnCount();
  // Positions: named columns where the file puts them, the others where they were.
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[size_t(i)] = i;
  // Named columns are keyed by their file position, others by their logical index. With three
  // columns and the file placing column 2 at 0, the keys are 0, 1, 0 and the stable order is 0, 2,
  // 1.
  std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
    const int a = found.count(A) ? found[A].Position : A;
    const int b = found.count(B) ? found[B].Position : B;
    return a < b;
  });
  // Sections are placed from the left; each move only shifts sections to the right, so those
  // already placed stay put.
  for (int visual = 0; visual < count; ++visual) {
    const int logical = order[size_t(visual)];
    const int from = header->visualIndex(logical);
    if (from != visual) header->moveSection(from, visual);
  }
  int sortColumn = -1;
  Qt::SortOrder sortOrder = Qt::AscendingOrder;
  // The map runs in logical column order, so the first column with a sort value sets the grid's
  // sort.
  for (const auto& [column, layout] : found) {
    header->resizeSection(column, layout.Width);
    header->setSectionHidden(column, !layout.Visible);
    if (layout.SortOrder != 0 && sortColumn < 0) {
      sortColumn = column;
      sortOrder = layout.SortOrder == 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
  }
  // A grid with every column hidden could never be set right again.
  if (header->hiddenSectionCount() == count)
    for (int i = 0; i < count; ++i) header->setSectionHidden(i, false);
  // The model is sorted here as well, because the indicator's signal is ignored while column
  // events are off.
  if (sortColumn >= 0) {
    header->setSortIndicator(sortColumn, sortOrder);
    FMasterDS->sort(sortColumn, sortOrder);
  }
}

// Writes one line per logical column in the form ApplyLayoutLines reads: width, visual index, 0,
// "0" when hidden or "-1" when shown, then 0, 1 or 2 for the sort.
void TEntityGrid::SaveLayout() const {
  const QString fileName = UserLayoutFile();
  if (fileName.isEmpty()) return;
  MakeOwnerOnlyPath(QFileInfo(fileName).absolutePath());
  QHeaderView* header = FMasterTableView->header();
  QString text;
  for (int i = 0; i < FMasterDS->columnCount(); ++i) {
    const TGridColumn& column = FMasterDS->Columns()[size_t(i)];
    int sortOrder = 0;
    if (FMasterDS->SortColumn() == i) sortOrder = FMasterDS->SortOrder() == Qt::DescendingOrder ? 2 : 1;
    text += QStringLiteral("%1=%2,%3,0,%4,%5\n")
                .arg(column.Name)
                .arg(header->sectionSize(i))
                .arg(header->visualIndex(i))
                .arg(header->isSectionHidden(i) ? QStringLiteral("0") : QStringLiteral("-1"))
                .arg(sortOrder);
  }
  // A new name, then renamed: a kill meanwhile leaves the old file whole.
  QSaveFile file(fileName);
  // A file that cannot be opened leaves the layout unsaved without a message.
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(text.toUtf8());
  file.commit();
}

void TEntityGrid::ColumnsChanged() {
  // Saves the layout and repaints the footer only once column events are on.
  if (!FColumnEvents) return;
  SaveLayout();
  if (FFooter) FFooter->update();
}

// --- data ---

bool TEntityGrid::Accepts(TEntity* AEntity) const {
  if (!AEntity) return false;
  TEntity* real = FAllData ? FAllData->GetRealEntity(AEntity) : AEntity;
  if (real && real->Deleted()) return false;
  return AEntity->IsNull() || !FHost || FHost->GridPasses(AEntity);
}

// The list is resorted first, so the rows follow its order.
void TEntityGrid::Rebuild(TEntityList* AList) {
  FAllData = AList;
  setUpdatesEnabled(false);
  FFilteredData.clear();
  if (FAllData) {
    FAllData->Resort();
    const std::vector<TEntity*>& all = FAllData->Entities();
    FFilteredData.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      // Entities a fixed distance ahead are prefetched while the current one is filtered.
      if (i + cEntityPrefetchDistance < all.size()) PrefetchEntity(all[i + cEntityPrefetchDistance]);
      if (Accepts(all[i])) FFilteredData.push_back(all[i]);
    }
  }
  // The selection is cleared quietly before the model re-inits, since its old rows are gone; the
  // first column's field definition goes to Init, or none without columns.
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FMasterDS->Init(&FFilteredData, FMasterDS->Columns().empty() ? nullptr : FMasterDS->Columns()[0].FieldDef);
  ExpandGroups();
  FSelecting = false;
  setUpdatesEnabled(true);
  UpdateGroupBox();
  UpdateFooter();
}

// For a list that is gone: drops the pointer and the rows without reading the list.
void TEntityGrid::Forget() {
  FAllData = nullptr;
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FFilteredData.clear();
  FMasterDS->Init(&FFilteredData, nullptr);
  FSelecting = false;
  UpdateFooter();
}

// Entities not shown are ignored; the row becomes current and the only selection and is scrolled
// into view, with the host left unnotified.
void TEntityGrid::SelectOnly(TEntity* AEntity) {
  const QModelIndex at = FMasterDS->IndexOf(AEntity);
  if (!at.isValid()) return;
  FSelecting = true;
  FMasterTableView->selectionModel()->setCurrentIndex(at,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FMasterTableView->scrollTo(at);
  FSelecting = false;
}

void TEntityGrid::Refresh(int AKind, TObject* AParameter, TEntityList* AList) {
  auto* entity = dynamic_cast<TEntity*>(AParameter);
  switch (AKind) {
    // With no entity the whole model updates. A shown entity is updated or, once the filter
    // rejects it, removed; an unshown one in the list is added when it now passes.
    case dckEntityChanged:
      if (!entity) {
        FMasterDS->Update();
        ExpandGroups();
      } else if (FMasterDS->IndexOf(entity).isValid()) {
        // A record changed so that it no longer passes the filter leaves;
        // one that does stays, in the group of its new value.
        if (Accepts(entity))
          FMasterDS->UpdateEntity(entity);
        else
          FMasterDS->Remove(entity);
      } else if (FAllData && FAllData->Contains(entity) && Accepts(entity)) {
        FMasterDS->Add(entity);
      }
      FMasterTableView->viewport()->update();
      UpdateFooter();
      break;
    case dckSelectionChanged:
      // Selects only when the entity is not already current.
      if (entity && FMasterDS->EntityAt(FMasterTableView->currentIndex()) != entity) SelectOnly(entity);
      break;
    case dckEntityAdded: {
      // A record that fails the filter stays out of sight.
      if (!entity || !Accepts(entity)) break;
      FSelecting = true;
      FMasterTableView->selectionModel()->clearSelection();
      FSelecting = false;
      const QModelIndex at = FMasterDS->Add(entity);
      // A record that lands in a collapsed group has that group opened, so it can be seen.
      if (at.parent().isValid()) FMasterTableView->expand(at.parent());
      SelectOnly(entity);
      // The list follows the row shown selected, or its actions would see
      // nothing chosen while the user sees the new row chosen.
      SelectionChanged();
      break;
    }
    case dckEntityRemoved:
      FSelecting = true;
      // The selection is cleared quietly first, so the host never hears of a selection holding the
      // record being removed.
      FMasterTableView->selectionModel()->clear();
      FSelecting = false;
      if (entity) FMasterDS->Remove(entity);
      break;
    case dckViewStateChanged:
      break;
    default:
      // Any other kind, a filter change included, rebuilds the rows from AList.
      Rebuild(AList);
      break;
  }
}

// The check boxes follow every change; the host hears only changes the grid did not make, with
// group rows left out.
void TEntityGrid::SelectionChanged() {
  UpdateCheckBoxes();
  if (FSelecting || !FHost) return;
  std::vector<TEntity*> selected;
  for (const QModelIndex& row : FMasterTableView->selectionModel()->selectedRows())
    if (TEntity* entity = FMasterDS->EntityAt(row)) selected.push_back(entity);
  FHost->GridSelectionChanged(selected);
}

// --- grouping ---

void TEntityGrid::SetGroupColumns(const std::vector<int>& AColumns) {
  QHeaderView* header = FMasterTableView->header();
  for (int old : FMasterDS->GroupColumns()) header->setSectionHidden(old, false);
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FMasterDS->SetGroupColumns(AColumns);
  FSelecting = false;
  // A grouped column shows in its group rows, not beside them.
  for (int column : FMasterDS->GroupColumns()) header->setSectionHidden(column, true);
  FMasterTableView->setRootIsDecorated(FMasterDS->GroupColumn() >= 0);
  if (FMasterDS->GroupColumn() >= 0) FMasterTableView->expandAll();
  PlaceGroupRows();
  UpdateGroupBox();
}

// Out-of-range or already grouped columns are ignored; a new column becomes the innermost level.
void TEntityGrid::GroupBy(int AColumn) {
  if (AColumn < 0 || AColumn >= FMasterDS->columnCount()) return;
  std::vector<int> columns = FMasterDS->GroupColumns();
  if (std::find(columns.begin(), columns.end(), AColumn) != columns.end()) return;
  columns.push_back(AColumn);
  SetGroupColumns(columns);
}

// A negative column ungroups everything; otherwise only that level goes. Nothing happens when
// nothing is grouped.
void TEntityGrid::Ungroup(int AColumn) {
  if (FMasterDS->GroupColumns().empty()) return;
  std::vector<int> columns;
  if (AColumn >= 0) {
    columns = FMasterDS->GroupColumns();
    columns.erase(std::remove(columns.begin(), columns.end(), AColumn), columns.end());
  }
  SetGroupColumns(columns);
}

void TEntityGrid::ExpandGroups() {
  // A flat grid has nothing to expand; walking its rows would cost the opening.
  if (FMasterDS->GroupColumn() < 0) return;
  FMasterTableView->expandAll();
  PlaceGroupRows();
}

void TEntityGrid::PlaceGroupRows() {
  // The grouped column is hidden, often the first: the tree, and with it a
  // group's expander and text, goes to the first column shown.
  const int first = std::max(0, FirstShownColumn());
  FMasterDS->SetGroupTextColumn(first);
  FMasterTableView->setTreePosition(first);
  FMasterTableView->viewport()->update();
}

void TEntityGrid::SetGroupBoxVisible(bool AVisible) {
  FGroupBox->setVisible(AVisible);
  // Hiding the box also drops all grouping.
  if (!AVisible) Ungroup();
  UpdateGroupBox();
}

bool TEntityGrid::GroupBoxVisible() const {
  return !FGroupBox->isHidden();
}

void TEntityGrid::UpdateGroupBox() {
  const std::vector<int>& columns = FMasterDS->GroupColumns();
  FGroupHint->setVisible(columns.empty());
  // One button per level, outermost first; a click takes its level out.
  // Later: the button clicked may be the one going.
  for (QToolButton* button : FGroupButtons) {
    button->hide();
    button->setObjectName(QString());
    button->deleteLater();
  }
  FGroupButtons.clear();
  auto* boxLayout = static_cast<QHBoxLayout*>(FGroupBox->layout());
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = columns[i];
    auto* button = new QToolButton(FGroupBox);
    button->setObjectName(QStringLiteral("GroupedColumn"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setText(FMasterDS->Columns()[size_t(column)].Caption + QStringLiteral("  ✕"));
    connect(button, &QToolButton::clicked, this, [this, column] { Ungroup(column); });
    // Inserted after the hint at i + 1, so the buttons keep the order of the levels.
    boxLayout->insertWidget(int(i) + 1, button);
    FGroupButtons.push_back(button);
  }
}

bool TEntityGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
  QHeaderView* header = FMasterTableView->header();
  const QEvent::Type type = AEvent->type();
  if (AWatched == FMasterTableView && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
    // The selection shows only while the grid has the focus.
    FMasterTableView->viewport()->update();
  } else if (AWatched == FMasterTableView->viewport() &&
             (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
    // A click on a row's check box adds the row to the selection or takes it out.
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    // The hit area ends 2 pixels past the box's right edge.
    const QPoint at = mouse->position().toPoint();
    const QModelIndex index = FMasterTableView->indexAt(at);
    if (mouse->button() == Qt::LeftButton && ShowsCheckBoxes() && index.column() == CheckBoxColumn() &&
        FMasterDS->EntityAt(index) &&
        at.x() <= CheckBoxRect(FMasterTableView, FMasterTableView->visualRect(index)).right() + 2) {
      // Only the press toggles the row; a double-click on the box is swallowed without a second
      // toggle.
      if (type == QEvent::MouseButtonPress)
        FMasterTableView->selectionModel()->setCurrentIndex(index,
                                                            QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
      // Marks the press as the box's, so the matching release is swallowed as well.
      FCheckPressed = true;
      return true;
    }
  } else if (AWatched == FMasterTableView->viewport() && type == QEvent::MouseButtonRelease && FCheckPressed) {
    // The release of a check box's press is the box's too.
    FCheckPressed = false;
    return true;
  } else if (AWatched == header->viewport()) {
    if (type == QEvent::MouseButtonPress) {
      const QPoint at = static_cast<QMouseEvent*>(AEvent)->position().toPoint();
      // Any other press remembers its section for the release.
      FPressedSection = header->logicalIndexAt(at);
      if (ShowsCheckBoxes() && FPressedSection == CheckBoxColumn()) {
        const QRect section(header->sectionViewportPosition(FPressedSection), 0, header->sectionSize(FPressedSection),
                            header->height());
        if (at.x() <= CheckBoxRect(header, section).right() + 2) {
          // Every record, or none when every one is selected already.
          FPressedSection = -1;
          // Uses the count kept by UpdateCheckBoxes.
          if (HeaderCheckState() == Qt::Checked)
            FMasterTableView->selectionModel()->clearSelection();
          else
            FMasterTableView->selectAll();
          return true;
        }
      }
    } else if (type == QEvent::MouseButtonRelease && FPressedSection >= 0) {
      const int section = FPressedSection;
      FPressedSection = -1;
      // A header dropped on the visible group-by box groups by its column.
      const QPoint at = FGroupBox->mapFromGlobal(static_cast<QMouseEvent*>(AEvent)->globalPosition().toPoint());
      if (GroupBoxVisible() && FGroupBox->rect().contains(at))
        QTimer::singleShot(0, this, [this, section] { GroupBy(section); });
    }
  }
  // All events not taken above go on to their widget.
  return QFrame::eventFilter(AWatched, AEvent);
}

// --- check boxes ---

int TEntityGrid::FirstShownColumn() const {
  QHeaderView* header = FMasterTableView->header();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical)) return logical;
  }
  return -1;
}

// Group rows can be selected too, but only rows with an entity are counted.
int TEntityGrid::SelectedRecordCount() const {
  int count = 0;
  for (const QModelIndex& row : FMasterTableView->selectionModel()->selectedRows())
    if (FMasterDS->EntityAt(row)) ++count;
  return count;
}

Qt::CheckState TEntityGrid::HeaderCheckState() const {
  // With 3 of 10 records selected the state is partial; with 10 of 10 it is checked.
  if (FSelectedCount == 0) return Qt::Unchecked;
  return FSelectedCount >= FMasterDS->RecordCount() ? Qt::Checked : Qt::PartiallyChecked;
}

void TEntityGrid::UpdateCheckBoxes() {
  // Counted once per change, not per paint of the header.
  FSelectedCount = SelectedRecordCount();
  // Shown once the user is choosing more than one record.
  const bool shown = FCollectionGrid && FSelectedCount > 1;
  // Returns early only while the boxes stay hidden; while they are shown each change repaints, so
  // the boxes and the header state follow the selection.
  if (shown == FCheckBoxes && !shown) return;
  FCheckBoxes = shown;
  FMasterTableView->viewport()->update();
  FMasterTableView->header()->viewport()->update();
}

// --- style ---

QColor TEntityGrid::DefinitionBackground(const TDefinition* ADefinition, const QColor& ABase) {
  QColor color = ABase;
  if (!ADefinition) return color;
  const TBackground& background = ADefinition->Background();
  if (background.Color != cNoColor) {
    const QColor own = ColorOf(background.Color);
    if (own.isValid()) color = own;
  }
  if (background.RedOffset != 0 || background.GreenOffset != 0 || background.BlueOffset != 0)
    color =
        QColor(ClampChannel(color.red() + background.RedOffset), ClampChannel(color.green() + background.GreenOffset),
               ClampChannel(color.blue() + background.BlueOffset));
  return color;
}

// Returns no overrides without an entity or list. The row colour comes from the script when the
// colour field is "script" (any case), else from a colour field's value or an enum field's state
// colour; it goes to the text or the background as the source's colour target says.
TCellColors TEntityGrid::CellColors(TEntity* AEntity, const TGridColumn& AColumn, const Variant& AValue) const {
  TCellColors result;
  if (!AEntity || !FAllData) return result;
  TWinVCLPresenter* presenter = FArea ? FArea->WinPresenter() : nullptr;
  TdmGUI* gui = presenter ? presenter->GUIData() : nullptr;
  const QColor defaultRow = gui ? gui->stRowDefault.Color : palette().color(QPalette::Base);
  QColor background = defaultRow;
  TEntity* real = FAllData->GetRealEntity(AEntity);
  if (!real) real = AEntity;
  const TBaseDefinition* source = FAllData->SrcDefinition();
  const TDefinition* definition = FAllData->MainDefinition();
  const TColorTarget target = source ? source->ColorTarget() : ctNone;
  const QString colorField = source ? source->ColorFieldName() : QString();
  const auto apply = [&](const QColor& AColor) {
    if (target == ctText)
      result.Text = AColor;
    else
      background = AColor;
  };
  try {
    if (colorField.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0) {
      TInteractor* interactor = FArea ? FArea->Interactor() : nullptr;
      TScript* script = interactor && interactor->Configuration() ? interactor->Configuration()->Script() : nullptr;
      if (script && definition && !real->IsNull()) {
        const TColor color = script->CalculateStyle(definition->Name(), real);
        // A script that returns no colour leaves the definition's background.
        apply(color == cNoColor ? DefinitionBackground(definition, defaultRow) : ColorOf(color));
      }
    } else if (target != ctNone && !colorField.isEmpty() && definition && !real->IsNull()) {
      TColor color = cNoColor;
      if (const TFieldDef* field = definition->ExtractFieldDef(colorField)) {
        if (field->Kind() == fkColor) {
          color = VarAsColor(real->ExtractFieldValue(colorField));
        } else if (field->Kind() == fkEnum) {
          const TState* state = real->EntityState(colorField);
          color = state ? state->Color() : cNoColor;
        }
      }
      if (color != cNoColor && ColorOf(color).isValid()) apply(ColorOf(color));
    }
  } catch (const std::exception&) {
    // A colour that cannot be read leaves the row as it is.
  }
  // Negative numbers in a column named TotalAmount are drawn red.
  if (AColumn.Name == QLatin1String("TotalAmount") && VarIsNumeric(AValue) && VarAsFloat(AValue) < 0)
    result.Text = QColor(Qt::red);
  // The definition's background is applied except when the target is the background and no row
  // colour changed it; a background equal to the default is not returned.
  if (!(target == ctBackground && background == defaultRow)) background = DefinitionBackground(definition, background);
  if (background != defaultRow) result.Background = background;
  return result;
}

// The no-data label follows the number of top-level rows; the footer shows only when the model has
// one, and its texts are refreshed per logical column.
void TEntityGrid::UpdateFooter() {
  if (!FFooter) return;
  FNoData->setVisible(FMasterDS->rowCount() == 0);
  const bool shown = FMasterDS->HasFooter();
  FFooter->setVisible(shown);
  if (!shown) return;
  QStringList texts;
  for (int i = 0; i < FMasterDS->columnCount(); ++i) texts << FMasterDS->FooterText(i);
  FFooter->Texts = texts;
  FFooter->update();
}

// --- export ---

TGridSheet TEntityGrid::Sheet(const QString& ATitle) const {
  TGridSheet sheet;
  sheet.Title = ATitle;
  QHeaderView* header = FMasterTableView->header();
  // Visible columns in their visual order, as the user sees them.
  std::vector<int> columns;
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical)) columns.push_back(logical);
  }
  for (int column : columns) {
    const TGridColumn& source = FMasterDS->Columns()[size_t(column)];
    TGridSheetColumn target;
    target.Caption = source.Caption;
    target.Width = header->sectionSize(column);
    // A date-time field exports as DateTime only with the "datetime" style, otherwise as Date;
    // kinds not listed, and columns without a field, keep the column's default kind.
    switch (source.FieldDef ? source.FieldDef->Kind() : fkString) {
      case fkInteger:
        target.Kind = TGridCellKind::Integer;
        break;
      case fkFloat:
        target.Kind = TGridCellKind::Float;
        break;
      case fkCurrency:
        target.Kind = TGridCellKind::Currency;
        break;
      case fkBoolean:
        target.Kind = TGridCellKind::Boolean;
        break;
      case fkDateTime:
        target.Kind = source.FieldDef->StyleName().compare(QLatin1String("datetime"), Qt::CaseInsensitive) == 0
                          ? TGridCellKind::DateTime
                          : TGridCellKind::Date;
        break;
      default:
        break;
    }
    sheet.Columns << target;
  }
  const auto addRecord = [&](TEntity* AEntity) {
    TGridSheetRow row;
    for (int column : columns) row.Values << FMasterDS->CellValue(AEntity, column);
    sheet.Rows << row;
  };
  // Rows as the tree holds them, every group expanded.
  std::function<void(const QModelIndex&)> addRows = [&](const QModelIndex& AParent) {
    for (int i = 0; i < FMasterDS->rowCount(AParent); ++i) {
      const QModelIndex at = FMasterDS->index(i, 0, AParent);
      if (TEntity* entity = FMasterDS->EntityAt(at)) {
        addRecord(entity);
        continue;
      }
      TGridSheetRow row;
      row.GroupLevel = FMasterDS->GroupLevel(at);
      row.GroupText = FMasterDS->GroupText(at);
      sheet.Rows << row;
      addRows(at);
    }
  };
  addRows(QModelIndex());
  // Footer values only when the model has a footer, for the same columns.
  if (FMasterDS->HasFooter())
    for (int column : columns) sheet.Footer << FMasterDS->FooterValue(column);
  return sheet;
}
