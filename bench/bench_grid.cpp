// The entity grid over 100 000 records against a plain QAbstractTableModel
// over a vector of the same values in a QTableView, in the same run:
// opening (model, view, first paint), sorting by a text column and filtering
// by text. Prints ours/baseline time ratios, and the heap the open grid
// takes against the heap of the open baseline.
#include <malloc.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchDesk.h"
#include "BenchRatio.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/Presenter/VCL/Editors/vclEntityGrid.h"

namespace {

constexpr int cRecordCount = 100000;
// The filter is upper case because the baseline upper-cases each name before matching. It keeps
// Item 7, Item 70 and Item 7123, but not Item 17.
const QString cFilter = QStringLiteral("ITEM 7");

class TBenchScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("GridBench"); }
  // One collection, Items, has a text, an integer and a float field, matching the baseline's three
  // columns.
  void DoCreateDefinitions() override {
    TDefinition* items = AddDefinition(110, "Items", "", "Items", "", 0, clkLibrary);
    items->AddSimpleFieldDef("Name", "name", "Name", Variant::Null(), Variant::Null(), 100, fkString);
    items->AddSimpleFieldDef("Kind", "kind", "Kind", 0, Variant::Null(), Variant::Null(), fkInteger);
    items->AddSimpleFieldDef("Total", "total", "Total", 0.0, Variant::Null(), Variant::Null(), fkFloat);
  }
};

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The baseline: the same values in plain rows.
struct TPlainRow {
  QString Name;
  int Kind;
  double Total;
};

// A flat three-column model over its own copy of the rows.
class TPlainModel : public QAbstractTableModel {
 public:
  explicit TPlainModel(std::vector<TPlainRow> ARows) : FRows(std::move(ARows)) {}
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override {
    // A valid parent has no children, so the table stays flat.
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 3; }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    // Only display text is served. Any other role, like an invalid index, gets an empty QVariant.
    if (ARole != Qt::DisplayRole || !AIndex.isValid()) return QVariant();
    const TPlainRow& row = FRows[size_t(AIndex.row())];
    switch (AIndex.column()) {
      case 0:
        return row.Name;
      case 1:
        return row.Kind;
      default:
        return row.Total;
    }
  }
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    if (ARole != Qt::DisplayRole || AOrientation != Qt::Horizontal) return QVariant();
    // value() returns an empty string for a section past the third.
    return QStringList{"Name", "Kind", "Total"}.value(ASection);
  }
  // This always sorts by Name, whatever column is asked for. stable_sort keeps equal names in
  // their previous order, and the layout signals make the view query the rows again.
  void sort(int, Qt::SortOrder AOrder) override {
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(FRows.begin(), FRows.end(), [AOrder](const TPlainRow& A, const TPlainRow& B) {
      const int result = A.Name.compare(B.Name);
      return AOrder == Qt::AscendingOrder ? result < 0 : result > 0;
    });
    Q_EMIT layoutChanged();
  }
  // The rows are rebuilt from the full list on every call. An empty AText matches every name,
  // because contains of an empty string is true, so it restores all rows.
  void Filter(const std::vector<TPlainRow>& AAll, const QString& AText) {
    beginResetModel();
    FRows.clear();
    for (const TPlainRow& row : AAll)
      if (row.Name.toUpper().contains(AText)) FRows.push_back(row);
    endResetModel();
  }

 private:
  std::vector<TPlainRow> FRows;
};

// The grid's host: the collection grid's text filter.
class TFilterHost : public TEntityGridHost {
 public:
  QString Text;
  // Every entity the grid shows must pass the collection grid's text filter with the current Text.
  bool GridPasses(TEntity* AEntity) const override { return PassesTextFilter(AEntity, Text, 3); }
};

// The fixture is built once. It holds a domain with cRecordCount Items, the matching plain rows
// and the entity list the grids show.
struct TBench : TBenchDesk<TBenchScript> {
  std::unique_ptr<TEntityList> List;
  std::vector<TPlainRow> Rows;

  TBench() : TBenchDesk("GridBench") {
    TCollection* items = Domain->CollectionByName("Items");
    // Names in a scrambled order, so that sorting has work to do.
    for (int i = 1; i <= cRecordCount; ++i) {
      TEntity* entity = items->InternalCreateEntity(i, false);
      // n = i × 7919 mod 100 000, so i = 1 gives 7919, i = 2 gives 15 838 and i = 13 gives 2947.
      const int n = int((qint64(i) * 7919) % cRecordCount);
      entity->FieldInternalSetValue("Name", QStringLiteral("Item %1").arg(n));
      entity->FieldInternalSetValue("Kind", i % 5);
      entity->FieldInternalSetValue("Total", i * 0.5);
      entity->UpdateDisplayName();
      // The plain row gets the same values in the same order as the entity.
      Rows.push_back({QStringLiteral("Item %1").arg(n), i % 5, i * 0.5});
    }
    List = std::make_unique<TEntityList>(Domain.get(), Domain->DomainSession());
    // Fills List with the Items the domain session gets. Every grid opened in the run shows this
    // same list.
    Domain->GetEntityList(Domain->DomainSession(), items->ContentDefinition(), -1, List.get());
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

// Covers everything up to the first paint: columns, rows, show and the events that paint them. The
// caller owns the grid.
std::unique_ptr<TEntityGrid> OpenGrid(TFilterHost* AHost) {
  auto grid = std::make_unique<TEntityGrid>(nullptr, AHost, true);
  grid->CreateColumns(Bench().List.get(), QStringLiteral("Name;Kind;Total"), QString());
  grid->Rebuild(Bench().List.get());
  grid->resize(800, 600);
  grid->show();
  QApplication::processEvents();
  return grid;
}

// View is declared after Model, so when the struct is destroyed the view goes first.
struct TBaselineView {
  std::unique_ptr<TPlainModel> Model;
  std::unique_ptr<QTableView> View;
};

TBaselineView OpenBaseline() {
  TBaselineView result;
  // The model takes a copy of the fixture's rows, so sorting or filtering it never changes
  // Bench().Rows.
  result.Model = std::make_unique<TPlainModel>(Bench().Rows);
  result.View = std::make_unique<QTableView>();
  result.View->setModel(result.Model.get());
  result.View->resize(800, 600);
  result.View->show();
  QApplication::processEvents();
  return result;
}

void BM_GridOpen(benchmark::State& AState) {
  TFilterHost host;
  for (auto _ : AState) {
    auto grid = OpenGrid(&host);
    // Destroying the grid is kept out of the timing.
    AState.PauseTiming();
    grid.reset();
    AState.ResumeTiming();
  }
}

void BM_BaselineOpen(benchmark::State& AState) {
  for (auto _ : AState) {
    TBaselineView view = OpenBaseline();
    AState.PauseTiming();
    // The view is destroyed before the model, the same order the struct's own destruction uses.
    view.View.reset();
    view.Model.reset();
    AState.ResumeTiming();
  }
}

void BM_GridSort(benchmark::State& AState) {
  TFilterHost host;
  // The grid is opened once, outside the loop, so only the sorts are timed.
  auto grid = OpenGrid(&host);
  bool descending = false;
  for (auto _ : AState) {
    grid->DataSource()->sort(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QApplication::processEvents();
    // Alternating the direction makes each sort reorder the rows instead of finding them already
    // sorted.
    descending = !descending;
  }
}

void BM_BaselineSort(benchmark::State& AState) {
  TBaselineView view = OpenBaseline();
  bool descending = false;
  for (auto _ : AState) {
    view.Model->sort(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QApplication::processEvents();
    descending = !descending;
  }
}

void BM_GridFilter(benchmark::State& AState) {
  TFilterHost host;
  auto grid = OpenGrid(&host);
  bool on = false;
  for (auto _ : AState) {
    // Odd iterations filter, and even ones clear the filter so the grid shows every row again.
    on = !on;
    host.Text = on ? cFilter : QString();
    // Rebuild applies the host's GridPasses again to every entity in the list.
    grid->Rebuild(Bench().List.get());
    QApplication::processEvents();
  }
}

void BM_BaselineFilter(benchmark::State& AState) {
  TBaselineView view = OpenBaseline();
  bool on = false;
  for (auto _ : AState) {
    on = !on;
    view.Model->Filter(Bench().Rows, on ? cFilter : QString());
    QApplication::processEvents();
  }
}

BENCHMARK(BM_GridOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFilter)->Unit(benchmark::kMillisecond);

// MeasureHeap sets these before the runs, and main prints them.
size_t GridHeap = 0;
size_t BaselineHeap = 0;

void MeasureHeap() {
  // The fixture is built first, so its domain and rows are not counted in either figure.
  Bench();
  TFilterHost host;
  size_t before = HeapInUse();
  {
    auto grid = OpenGrid(&host);
    // Taken while the grid is still alive; it is destroyed at the closing brace.
    GridHeap = HeapInUse() - before;
  }
  before = HeapInUse();
  {
    TBaselineView view = OpenBaseline();
    // Includes the model's copy of all cRecordCount rows.
    BaselineHeap = HeapInUse() - before;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is created, so the widgets can show and paint without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RunRatioBenchmarks(
      argc, argv,
      {{"BM_GridOpen", "BM_BaselineOpen", "open / baseline"},
       {"BM_GridSort", "BM_BaselineSort", "sort by text / baseline"},
       {"BM_GridFilter", "BM_BaselineFilter", "filter by text / baseline"}},
      [] {
        std::printf("%d records; goal: every ratio <= 2\n", cRecordCount);
        // The ratio prints 0 when the baseline heap is 0 rather than dividing by zero.
        std::printf("%-40s = %.2f (%zu / %zu bytes)\n", "heap of the open grid / baseline",
                    BaselineHeap ? double(GridHeap) / double(BaselineHeap) : 0.0, GridHeap, BaselineHeap);
      },
      MeasureHeap);
}
