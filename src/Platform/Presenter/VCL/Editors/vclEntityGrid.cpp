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
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "src/GUI/dmGUI.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uPaths.h"

namespace {

// Widths a ".col" file may set: narrower cannot be grabbed, wider is junk.
constexpr int cMinColumnWidth = 16;
constexpr int cMaxColumnWidth = 2000;
// Lines of a ".col" file worth reading; a longer file is damaged.
constexpr int cMaxLayoutLines = 1000;

QColor ColorOf(TColor AColor) {
  // The classic layout: red in the low byte; negative values are system colours.
  if (AColor < 0) return QColor();
  return QColor(AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
}

int ClampChannel(int AValue) {
  return std::clamp(AValue, 0, 255);
}

}  // namespace

// The row of totals under the grid, each under its column.
class TGridFooter : public QWidget {
 public:
  TGridFooter(TEntityGrid* AGrid, QWidget* AParent) : QWidget(AParent), FGrid(AGrid) {
    setFixedHeight(fontMetrics().height() + 8);
  }
  // The texts painted, by column (for tests and the export).
  QStringList Texts;

 protected:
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
      const bool numeric = FGrid->DataSource()->Columns()[size_t(column)].Numeric();
      painter.drawText(cell, Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft), Texts[column]);
    }
  }

 private:
  TEntityGrid* FGrid;
};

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
  FGroupButton = new QToolButton(FGroupBox);
  FGroupButton->setObjectName(QStringLiteral("GroupedColumn"));
  FGroupButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(FGroupButton, &QToolButton::clicked, this, [this] { Ungroup(); });
  boxLayout->addWidget(FGroupHint);
  boxLayout->addWidget(FGroupButton);
  boxLayout->addStretch();
  FGroupBox->hide();
  layout->addWidget(FGroupBox);

  FMasterDS = new TUserDataSource(this);
  FMasterDS->SetDomain(interactor ? interactor->Domain() : nullptr);
  FMasterDS->SetCellColors([this](TEntity* AEntity, const TGridColumn& AColumn, const Variant& AValue) {
    return CellColors(AEntity, AColumn, AValue);
  });
  FMasterDS->Init(&FFilteredData, nullptr);

  FMasterTableView = new QTreeView(this);
  FMasterTableView->setObjectName(QStringLiteral("MasterTableView"));
  FMasterTableView->setUniformRowHeights(true);
  FMasterTableView->setRootIsDecorated(false);
  FMasterTableView->setItemsExpandable(true);
  FMasterTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FMasterTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FMasterTableView->setSelectionMode(ACollectionGrid ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
  FMasterTableView->setAllColumnsShowFocus(true);
  FMasterTableView->setModel(FMasterDS);
  FMasterTableView->setFrameShape(QFrame::NoFrame);
  QHeaderView* header = FMasterTableView->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(cMinColumnWidth);
  header->setContextMenuPolicy(Qt::PreventContextMenu);
  header->viewport()->installEventFilter(this);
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

  connect(header, &QHeaderView::sectionMoved, this, [this] { ColumnsChanged(); });
  connect(header, &QHeaderView::sectionResized, this, [this] { ColumnsChanged(); });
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
  connect(FMasterDS, &QAbstractItemModel::modelReset, this, [this] { UpdateFooter(); });
  connect(FMasterDS, &QAbstractItemModel::dataChanged, this, [this] { UpdateFooter(); });
}

TEntityGrid::~TEntityGrid() {
  DetachHost();
  // The view lets go of the model before either goes.
  FMasterTableView->setModel(nullptr);
}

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
  FColumnEvents = false;
  FAllData = AList;
  TInteractor* interactor = FArea ? FArea->Interactor() : nullptr;
  TWinVCLPresenter* presenter = FArea ? FArea->WinPresenter() : nullptr;
  TDefinition* main = AList ? AList->MainDefinition() : nullptr;
  std::vector<TFieldDef*> fields;
  if (main) {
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
    column.Name = QString(column.FieldPath).replace(QLatin1Char('.'), QStringLiteral("__"));
    column.Caption = FieldCaption(interactor, field);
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
  FConfigurationLayoutFile =
      configuration && !ALayoutName.isEmpty()
          ? configuration->FindLeafFile(QStringLiteral("layouts/") + ALayoutName + QStringLiteral(".col"))
          : QString();
  LoadLayout();
  FColumnEvents = true;
  UpdateFooter();
}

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
  if (FLayoutName.isEmpty() || FConfigurationName.isEmpty()) return QString();
  return GetUserDataDir(FConfigurationName) + QStringLiteral("/layouts/") + FLayoutName + QStringLiteral(".col");
}

void TEntityGrid::LoadLayout() {
  QString fileName = UserLayoutFile();
  if (fileName.isEmpty()) return;
  if (!QFileInfo::exists(fileName)) fileName = FConfigurationLayoutFile;
  if (fileName.isEmpty()) return;
  QFile file(fileName);
  // A layout is a few lines; anything big is not one.
  if (file.size() > 256 * 1024 || !file.open(QIODevice::ReadOnly)) return;
  QStringList lines;
  while (!file.atEnd() && lines.size() < cMaxLayoutLines) lines << QString::fromUtf8(file.readLine(4096)).trimmed();
  ApplyLayoutLines(lines);
}

void TEntityGrid::ApplyLayoutLines(const QStringList& ALines) {
  struct TColumnLayout {
    int Width = 50;
    int Position = 0;
    bool Visible = true;
    int SortOrder = 0;
  };
  std::map<int, TColumnLayout> found;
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
    if (layout.SortOrder < 0 || layout.SortOrder > 2) layout.SortOrder = 0;
    found[column] = layout;
  }
  if (found.empty()) return;
  QHeaderView* header = FMasterTableView->header();
  const int count = FMasterDS->columnCount();
  // Positions: named columns where the file puts them, the others where they were.
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
    const int a = found.count(A) ? found[A].Position : A;
    const int b = found.count(B) ? found[B].Position : B;
    return a < b;
  });
  for (int visual = 0; visual < count; ++visual) {
    const int logical = order[size_t(visual)];
    const int from = header->visualIndex(logical);
    if (from != visual) header->moveSection(from, visual);
  }
  int sortColumn = -1;
  Qt::SortOrder sortOrder = Qt::AscendingOrder;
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
  if (sortColumn >= 0) {
    header->setSortIndicator(sortColumn, sortOrder);
    FMasterDS->sort(sortColumn, sortOrder);
  }
}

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
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(text.toUtf8());
  file.commit();
}

void TEntityGrid::ColumnsChanged() {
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

void TEntityGrid::Rebuild(TEntityList* AList) {
  FAllData = AList;
  setUpdatesEnabled(false);
  FFilteredData.clear();
  if (FAllData) {
    FAllData->Resort();
    FFilteredData.reserve(size_t(FAllData->Count()));
    for (TEntity* entity : FAllData->Entities())
      if (Accepts(entity)) FFilteredData.push_back(entity);
  }
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FMasterDS->Init(&FFilteredData, FMasterDS->Columns().empty() ? nullptr : FMasterDS->Columns()[0].FieldDef);
  ExpandGroups();
  FSelecting = false;
  setUpdatesEnabled(true);
  UpdateGroupBox();
  UpdateFooter();
}

void TEntityGrid::Forget() {
  FAllData = nullptr;
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FFilteredData.clear();
  FMasterDS->Init(&FFilteredData, nullptr);
  FSelecting = false;
  UpdateFooter();
}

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
      if (entity && FMasterDS->EntityAt(FMasterTableView->currentIndex()) != entity) SelectOnly(entity);
      break;
    case dckEntityAdded: {
      // A record that fails the filter stays out of sight.
      if (!entity || !Accepts(entity)) break;
      FSelecting = true;
      FMasterTableView->selectionModel()->clearSelection();
      FSelecting = false;
      const QModelIndex at = FMasterDS->Add(entity);
      if (at.parent().isValid()) FMasterTableView->expand(at.parent());
      SelectOnly(entity);
      break;
    }
    case dckEntityRemoved:
      FSelecting = true;
      FMasterTableView->selectionModel()->clear();
      FSelecting = false;
      if (entity) FMasterDS->Remove(entity);
      break;
    case dckViewStateChanged:
      break;
    default:
      Rebuild(AList);
      break;
  }
}

void TEntityGrid::SelectionChanged() {
  if (FSelecting || !FHost) return;
  std::vector<TEntity*> selected;
  for (const QModelIndex& row : FMasterTableView->selectionModel()->selectedRows())
    if (TEntity* entity = FMasterDS->EntityAt(row)) selected.push_back(entity);
  FHost->GridSelectionChanged(selected);
}

// --- grouping ---

void TEntityGrid::GroupBy(int AColumn) {
  if (AColumn < 0 || AColumn >= FMasterDS->columnCount()) return;
  const int old = FMasterDS->GroupColumn();
  if (old >= 0) FMasterTableView->header()->setSectionHidden(old, false);
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FMasterDS->SetGroupColumn(AColumn);
  FSelecting = false;
  FMasterTableView->header()->setSectionHidden(AColumn, true);
  FMasterTableView->setRootIsDecorated(true);
  FMasterTableView->expandAll();
  UpdateGroupBox();
}

void TEntityGrid::ExpandGroups() {
  // A flat grid has nothing to expand; walking its rows would cost the opening.
  if (FMasterDS->GroupColumn() >= 0) FMasterTableView->expandAll();
}

void TEntityGrid::Ungroup() {
  const int old = FMasterDS->GroupColumn();
  if (old < 0) return;
  FSelecting = true;
  FMasterTableView->selectionModel()->clear();
  FMasterDS->SetGroupColumn(-1);
  FSelecting = false;
  FMasterTableView->header()->setSectionHidden(old, false);
  FMasterTableView->setRootIsDecorated(false);
  UpdateGroupBox();
}

void TEntityGrid::SetGroupBoxVisible(bool AVisible) {
  FGroupBox->setVisible(AVisible);
  if (!AVisible) Ungroup();
  UpdateGroupBox();
}

bool TEntityGrid::GroupBoxVisible() const {
  return !FGroupBox->isHidden();
}

void TEntityGrid::UpdateGroupBox() {
  const int column = FMasterDS->GroupColumn();
  FGroupHint->setVisible(column < 0);
  FGroupButton->setVisible(column >= 0);
  if (column >= 0) FGroupButton->setText(FMasterDS->Columns()[size_t(column)].Caption + QStringLiteral("  ✕"));
}

bool TEntityGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
  QHeaderView* header = FMasterTableView->header();
  if (AWatched == header->viewport()) {
    if (AEvent->type() == QEvent::MouseButtonPress) {
      FPressedSection = header->logicalIndexAt(static_cast<QMouseEvent*>(AEvent)->position().toPoint());
    } else if (AEvent->type() == QEvent::MouseButtonRelease && FPressedSection >= 0) {
      const int section = FPressedSection;
      FPressedSection = -1;
      // A header dropped on the visible group-by box groups by its column.
      const QPoint at = FGroupBox->mapFromGlobal(static_cast<QMouseEvent*>(AEvent)->globalPosition().toPoint());
      if (GroupBoxVisible() && FGroupBox->rect().contains(at))
        QTimer::singleShot(0, this, [this, section] { GroupBy(section); });
    }
  }
  return QFrame::eventFilter(AWatched, AEvent);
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
  if (AColumn.Name == QLatin1String("TotalAmount") && VarIsNumeric(AValue) && VarAsFloat(AValue) < 0)
    result.Text = QColor(Qt::red);
  if (!(target == ctBackground && background == defaultRow)) background = DefinitionBackground(definition, background);
  if (background != defaultRow) result.Background = background;
  return result;
}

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
  if (FMasterDS->GroupColumn() < 0) {
    for (TEntity* entity : FFilteredData) addRecord(entity);
  } else {
    for (int group = 0; group < FMasterDS->GroupCount(); ++group) {
      TGridSheetRow row;
      row.GroupLevel = 0;
      row.GroupText = FMasterDS->GroupText(group);
      sheet.Rows << row;
      const QModelIndex parent = FMasterDS->index(group, 0);
      for (int i = 0; i < FMasterDS->rowCount(parent); ++i)
        addRecord(FMasterDS->EntityAt(FMasterDS->index(i, 0, parent)));
    }
  }
  if (FMasterDS->HasFooter())
    for (int column : columns) sheet.Footer << FMasterDS->FooterValue(column);
  return sheet;
}
