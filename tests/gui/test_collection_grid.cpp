// The collection grid and the column list editor on the presentation desk:
// what they show, filter, group and total, how they follow the records
// while they are open, and their ".col" files.
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uSettings.h"
#include "test_areas_fixture.h"
#include "test_presenter_fixture.h"

namespace {

// Collection grids opened from the paged work area, plus helpers that change records through the
// domain session so the open grid must follow them.
class CollectionGrid : public AreasTest {
 protected:
  void TearDown() override {
    // The modal driver is stopped before the base teardown releases the areas.
    FDriver.Stop();
    AreasTest::TearDown();
  }

  // Opens the main form when it is not open yet, so several grids can be opened in one test, each
  // on its own page.
  TCollectionEditor* OpenGrid(const QString& ACollection) {
    if (!Main()) OpenMain();
    // Navigates to the collection in the work area, asking for a collection page.
    Builder()->Navigate(RootView()->BuildView(ACollection), QStringLiteral("WorkArea"), TNavigateCallback(), nullptr,
                        QString(), QStringLiteral("Collection"));
    TUIArea* page = Builder()->PagedArea();
    // The page taken is the paged area's last one, and the grid is its child with the id "List".
    auto* grid = page ? dynamic_cast<TCollectionEditor*>(FindById(page->Area(page->Count() - 1), "List")) : nullptr;
    // A missing grid is a non-fatal failure here and the helper returns nullptr, so callers follow
    // up with ASSERT_NE.
    EXPECT_NE(grid, nullptr) << "no grid for " << ACollection.toStdString();
    return grid;
  }
  // Creates a letter in a single atomic modification and returns it, or nullptr when creation did
  // not get that far.
  TEntity* AddLetter(const QString& AName, TDateTime ADate = TDateTime(), double ATotal = 0, TEntity* AFund = nullptr) {
    TEntity* letter = nullptr;
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      letter = Coll(QStringLiteral("Letters"))->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(letter, QStringLiteral("Name"), AName);
      // The date is written only when it is positive, so the default TDateTime() leaves DocDate
      // unset; the total is always written, 0 by default.
      if (ADate > 0) AHolder->SetFieldValue(letter, QStringLiteral("DocDate"), ADate);
      AHolder->SetFieldValue(letter, QStringLiteral("TotalAmount"), ATotal);
      if (AFund) AHolder->SetFieldEntity(letter, QStringLiteral("Fund"), AFund);
      return true;
    }));
    return letter;
  }
  // The column list of a fund's reports, on APanel and refreshed.
  TColumnListEditor* FundReportsEditor(TVCLArea* APanel, TEntity* AFund, TView** AView) {
    *AView =
        RootView()->BuildView(QStringLiteral("Funds/") + QString::number(AFund->ID()) + QStringLiteral("/Reports"));
    // Builds the view of the fund's Reports field and a column list editor over it, returning
    // nullptr when the editor made is of another type. AView is set before that check, so the
    // caller gets the view either way. The editor is added to APanel and refreshed with a field
    // change so that its list is loaded.
    auto* editor = dynamic_cast<TColumnListEditor*>(CreateColumnListEditor(APanel, QString(), *AView));
    if (!editor) return nullptr;
    APanel->AddArea(editor);
    editor->Refresh(dckFieldChanged, nullptr);
    return editor;
  }
  // Marks the record deleted inside an atomic modification, as a deletion committed elsewhere
  // would arrive.
  void Delete(TEntity* AEntity) {
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      AEntity->SetDeleted(AHolder);
      return true;
    }));
  }
  // Points the letter at another fund in one committed change.
  void SetFund(TEntity* ALetter, TEntity* AFund) {
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldEntity(ALetter, QStringLiteral("Fund"), AFund);
      return true;
    }));
  }
  // Runs a UI action of the grid with its parameters.
  static void Act(TCollectionEditor* AGrid, const QString& AName, const QList<QPair<QString, Variant>>& AParams) {
    // The action is a view built under the grid's view, and its parameters are the fields of that
    // view's entity.
    TView* action = AGrid->View()->BuildView(AName);
    TEntity* params = action->DomainEntity();
    // The parameters are written with a null holder, as plain values of the action's entity rather
    // than as a change.
    for (const auto& [name, value] : AParams) params->_SetFieldValue(nullptr, name, value);
    AGrid->DoExecuteUIAction(action);
  }
  // Applies the text filter, as typing in the grid's filter would.
  static void FilterText(TCollectionEditor* AGrid, const QString& AText) {
    Act(AGrid, QStringLiteral("#FilterByText"), {{QStringLiteral("Text"), AText}});
  }
  // The names shown, in display order; every cell of every row read (and painted) on the way.
  static QStringList Shown(TCollectionEditor* AGrid) {
    // The grid's data source gives the records in the order they are shown.
    TUserDataSource* model = AGrid->Grid()->DataSource();
    QStringList names;
    for (TEntity* entity : model->DisplayOrder()) {
      // Formatting every cell touches every record a row refers to, so a row left on a freed
      // record would show up here.
      for (int column = 0; column < model->columnCount(); ++column) model->CellText(entity, column);
      names << entity->DisplayName();
    }
    // grab() paints the whole grid, reaching the painting code as well.
    AGrid->Grid()->grab();
    return names;
  }
  // The texts of the outermost groups, in the model's order.
  static QStringList Groups(TCollectionEditor* AGrid) {
    QStringList groups;
    for (int i = 0; i < AGrid->Grid()->DataSource()->GroupCount(); ++i)
      groups << AGrid->Grid()->DataSource()->GroupText(i);
    return groups;
  }
  // Closes the grid's page, as its tab's close button does.
  void ClosePage(TCollectionEditor* AGrid) {
    // Climbs from the grid to the ancestor directly under the paged area, which is the page.
    TUIArea* page = AGrid;
    while (page->Parent() && page->Parent() != Builder()->PagedArea()) page = page->Parent();
    // If the grid is not under the paged area the assertion fails and nothing is removed.
    ASSERT_EQ(page->Parent(), Builder()->PagedArea());
    Builder()->PagedArea()->RemoveArea(page);
  }
  // The rows as the tree holds them: group rows by their text, records by
  // name, two blanks of indent per level.
  static QStringList Tree(TCollectionEditor* AGrid) {
    // The tree is read through the model's own indexes, the way the view sees it.
    TUserDataSource* model = AGrid->Grid()->DataSource();
    QStringList lines;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& AParent, int ADepth) {
      for (int i = 0; i < model->rowCount(AParent); ++i) {
        const QModelIndex at = model->index(i, 0, AParent);
        // Every child must report the index it was reached from as its parent, or the view would
        // misplace it.
        EXPECT_EQ(model->parent(at), AParent);
        TEntity* entity = model->EntityAt(at);
        // A row with no record is a group row and shows the group's text; a record row shows the
        // record's name.
        lines << QString(ADepth * 2, QLatin1Char(' ')) + (entity ? entity->DisplayName() : model->GroupText(at));
        // Only group rows are descended into; record rows are leaves.
        if (!entity) walk(at, ADepth + 1);
      }
    };
    walk(QModelIndex(), 0);
    // Painting after the walk makes the view draw the same tree.
    AGrid->Grid()->grab();
    return lines;
  }
  // The model index of the column with that name, or -1 when the grid has no such column.
  static int Column(TCollectionEditor* AGrid, const char* AName) {
    return AGrid->Grid()->DataSource()->ColumnIndex(QLatin1String(AName));
  }
  // The captions of the group box's buttons for grouped columns, in the order findChildren returns
  // them.
  static QStringList GroupButtons(TCollectionEditor* AGrid) {
    QStringList texts;
    for (auto* button : AGrid->Grid()->GroupBox()->findChildren<QToolButton*>(QStringLiteral("GroupedColumn")))
      texts << button->text();
    return texts;
  }
  // The cell's text exactly as the model formats it for display.
  static QString Cell(TCollectionEditor* AGrid, TEntity* AEntity, const QString& AColumn) {
    TUserDataSource* model = AGrid->Grid()->DataSource();
    return model->CellText(AEntity, model->ColumnIndex(AColumn));
  }
  // The user's ".col" file for a layout name, kept per configuration in the layouts folder of the
  // user data directory.
  QString UserColFile(const QString& AName) const {
    return GetUserDataDir(FDomain->Configuration()->Name()) + QStringLiteral("/layouts/") + AName +
           QStringLiteral(".col");
  }

  // Answers the dialogs and message boxes the grid opens.
  TModalDriver FDriver;
};

// A day of one fixed month, at noon unless an hour is given.
TDateTime Day(int ADay, int AHour = 12) {
  return EncodeDateTime(2026, 3, ADay, AHour, 0, 0, 0);
}

}  // namespace

TEST_F(CollectionGrid, ShowsTheColumnsTheDefinitionOffersWithTheirValuesAndTotals) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  // The total 1.234567 checks the rounding of cells; "Undated" has a date of 1.5, below 2, a total
  // of -2.5 and no fund.
  TEntity* dated = AddLetter(QStringLiteral("Dated"), Day(10, 15), 1.234567, fund);
  TEntity* empty = AddLetter(QStringLiteral("Undated"), TDateTime(1.5), -2.5);
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // The grid's model; its headers give the captions and its cells the texts.
  TUserDataSource* model = grid->Grid()->DataSource();
  QStringList captions;
  for (int i = 0; i < model->columnCount(); ++i) captions << model->headerData(i, Qt::Horizontal).toString();
  EXPECT_EQ(captions, (QStringList{"Имя", "Дата", "Фонд", "Итого"}));
  // The header's section sizes are the widths of the columns as the grid opens.
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  EXPECT_EQ(header->sectionSize(model->ColumnIndex("Name")), 96);
  EXPECT_EQ(header->sectionSize(model->ColumnIndex("DocDate")), 80);
  EXPECT_EQ(header->sectionSize(model->ColumnIndex("TotalAmount")), 70);

  const struct {
    TEntity* Entity;
    const char* Column;
    QString Text;
  } cells[] = {
      {dated, "DocDate", "10.03.2026"},  // a date field without the "datetime" style: the day only
      {empty, "DocDate", ""},            // below 2: no date
      {dated, "TotalAmount", "1,2346"},  // four decimals
      {dated, "Fund", "Alpha"},          // a reference: its display name
      {empty, "Fund", "< --- >"},        // the empty reference as the desk names it
  };
  // Each cell is read through the model's formatting and compared with the text the desk must
  // show.
  for (const auto& cell : cells)
    EXPECT_EQ(Cell(grid, cell.Entity, cell.Column), cell.Text)
        << cell.Column << " of " << cell.Entity->DisplayName().toStdString();

  // Negative totals are red; the rest keep the view's colour.
  const QModelIndex negative = model->IndexOf(empty, model->ColumnIndex("TotalAmount"));
  const QModelIndex positive = model->IndexOf(dated, model->ColumnIndex("TotalAmount"));
  // A negative value is painted red.
  EXPECT_EQ(model->data(negative, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  // A positive value returns no foreground, so the view's own colour is used; numbers are aligned
  // right.
  EXPECT_FALSE(model->data(positive, Qt::ForegroundRole).isValid());
  EXPECT_EQ(model->data(positive, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

  // The footer row is shown.
  EXPECT_TRUE(grid->Grid()->Footer()->isVisibleTo(grid->Grid()));
  // The Name column's footer counts the records, 2. The total column's footer sums them to two
  // decimals: 1.234567 - 2.5 = -1.265433, shown as "-1,27". The date column's footer stays empty.
  EXPECT_EQ(model->FooterText(model->ColumnIndex("Name")), "2");
  EXPECT_EQ(model->FooterText(model->ColumnIndex("TotalAmount")), "-1,27");
  EXPECT_EQ(model->FooterText(model->ColumnIndex("DocDate")), "");
}

TEST_F(CollectionGrid, SortsByTheClickedHeaderWithTheKindOfItsColumn) {
  AddLetter(QStringLiteral("b"), Day(3), 10);
  AddLetter(QStringLiteral("B"), Day(1), 9);
  AddLetter(QStringLiteral("a"), Day(2), 100);
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // Sorting is driven through the header, as a user's clicks would drive it.
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  TUserDataSource* model = grid->Grid()->DataSource();
  // Each case is a column and the names it puts in ascending order.
  const struct {
    const char* Column;
    QStringList Ascending;
  } cases[] = {
      {"Name", {"B", "a", "b"}},         // ordinal, case-sensitive
      {"DocDate", {"B", "a", "b"}},      // as dates
      {"TotalAmount", {"B", "b", "a"}},  // as numbers, not texts
  };
  // With names B, a and b: ordinal order puts 'B' (0x42) before 'a' (0x61) and 'b'. The dates 1,
  // 2, 3 give the same order. The totals 9, 10, 100 give B, b, a, where comparing them as texts
  // would put "10" and "100" before "9".
  for (const auto& c : cases) {
    const int column = model->ColumnIndex(c.Column);
    // A point 5 pixels inside the column's section, halfway down the header.
    const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    // A click may toggle a column already sorted into descending order, so the ascending order is
    // set outright when the click did not give it.
    if (header->sortIndicatorSection() != column || header->sortIndicatorOrder() != Qt::AscendingOrder)
      header->setSortIndicator(column, Qt::AscendingOrder);
    EXPECT_EQ(Shown(grid), c.Ascending) << c.Column;
    // Descending is the exact reverse of ascending.
    header->setSortIndicator(column, Qt::DescendingOrder);
    QStringList descending = c.Ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Shown(grid), descending) << c.Column;
  }
}

// Texts are ordered by their first units where those differ and in full
// where they do not: long shared beginnings, one text the beginning of
// another, units past the surrogates and Cyrillic must all come out as the
// ordinal comparison orders them.
TEST_F(CollectionGrid, SortingByTextKeepsTheOrdinalOrderWhereTextsShareTheirBeginning) {
  const QStringList names = {
      QStringLiteral("Отчёт за март 2026 года, фонд 2"),
      QStringLiteral("Отчёт за март 2026 года, фонд 10"),
      QStringLiteral("Отчёт за март"),
      QStringLiteral("abcdefghijklm"),
      QStringLiteral("abcdefghijkl"),
      QStringLiteral("abcdefghijkla"),
      QStringLiteral("ab"),
      QStringLiteral("ab!"),
      QStringLiteral("az"),
      QStringLiteral("b"),
      QStringLiteral("B"),
      QString::fromUtf16(u"\uFF5E wide tilde"),
      QString::fromUtf16(u"\U0001F600 face"),
      QStringLiteral("Ёж"),
      QStringLiteral("Еж"),
  };
  // The letters are added in the listed order, not in sorted order.
  for (const QString& name : names) AddLetter(name);
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  QStringList ascending = names;
  // The expected order comes from QString::compare with case sensitivity, which compares UTF-16
  // code units. U+1F600 is stored as the surrogate pair D83D DE00, which sorts below U+FF5E, so
  // "face" comes before "wide tilde" although its code point is higher. Ё (U+0401) comes before Е
  // (U+0415), and a text comes right before every longer text it begins.
  std::sort(ascending.begin(), ascending.end(),
            [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseSensitive) < 0; });
  QStringList descending = ascending;
  std::reverse(descending.begin(), descending.end());
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  const int column = Column(grid, "Name");
  // The sort indicator is set directly, so the order comes from the grid's own comparison.
  header->setSortIndicator(column, Qt::AscendingOrder);
  EXPECT_EQ(Shown(grid), ascending);
  header->setSortIndicator(column, Qt::DescendingOrder);
  EXPECT_EQ(Shown(grid), descending);
}

TEST_F(CollectionGrid, TheTextFilterMatchesTheNameWithOneColumnAndTheFullTextWithMore) {
  AddLetter(QStringLiteral("Annual report"));
  AddLetter(QStringLiteral("Report to the bank"));
  AddLetter(QStringLiteral("Letter"));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // Each case gives whether the grid has the Name column only, the typed text, and the names left
  // shown.
  const struct {
    bool OneColumn;
    const char* Text;
    QStringList Shown;
  } cases[] = {
      {false, " report ", {"Annual report", "Report to the bank"}},  // contains, trimmed, any case
      {true, "report", {"Report to the bank"}},                      // starts with
      {true, "", {"Annual report", "Report to the bank", "Letter"}},
      {false, "nothing", {}},
  };
  // The columns are rebuilt for each case, since the filter's rule depends on the number of
  // columns.
  for (const auto& c : cases) {
    grid->Grid()->CreateColumns(grid->View()->DomainList(), c.OneColumn ? QStringLiteral("Name") : QString(),
                                QStringLiteral("Letters"));
    // Filtering by "-" first means each case's text differs from the one before it, so every case
    // changes the filter text.
    FilterText(grid, QStringLiteral("-"));
    // With more columns the text is trimmed and matched anywhere in any case; with Name alone it
    // must begin the name, and an empty text shows everything.
    FilterText(grid, QString::fromUtf8(c.Text));
    QStringList shown = Shown(grid);
    // Both lists are sorted because only which rows are shown matters here, not their order.
    shown.sort();
    QStringList expected = c.Shown;
    expected.sort();
    EXPECT_EQ(shown, expected) << c.Text << (c.OneColumn ? " (one column)" : "");
  }
}

TEST_F(CollectionGrid, ThePeriodFilterComparesWholeDaysOfDocDate) {
  AddLetter(QStringLiteral("First"), Day(1, 9));
  // The tenth is at 23:00 and the twentieth at midnight, so a compare of whole days and a compare
  // of moments give different answers.
  AddLetter(QStringLiteral("Tenth"), Day(10, 23));
  AddLetter(QStringLiteral("Twentieth"), Day(20, 0));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // A default TDateTime stands for a bound left empty.
  const TDateTime none;
  // Each case gives both bounds, whether the filter is active, and the names it must leave. A "to"
  // of the tenth keeps the letter from that evening because whole days are compared; 2 to 19 keeps
  // only the tenth; an inactive filter or two empty bounds keep everything.
  const struct {
    TDateTime From, To;
    bool Active;
    QStringList Shown;
  } cases[] = {
      {none, TDateTime(DateOf(Day(10))), true, {"First", "Tenth"}},  // only "to": the tenth's evening counts
      {TDateTime(DateOf(Day(10))), none, true, {"Tenth", "Twentieth"}},
      {TDateTime(DateOf(Day(2))), TDateTime(DateOf(Day(19))), true, {"Tenth"}},
      {TDateTime(DateOf(Day(2))), TDateTime(DateOf(Day(19))), false, {"First", "Tenth", "Twentieth"}},
      {none, none, true, {"First", "Tenth", "Twentieth"}},
  };
  // The period filter takes its bounds and its on/off switch as the action's parameters.
  for (const auto& c : cases) {
    Act(grid, QStringLiteral("#FilterByPeriod"),
        {{QStringLiteral("FromDate"), c.From},
         {QStringLiteral("ToDate"), c.To},
         {QStringLiteral("IsActive"), c.Active}});
    QStringList shown = Shown(grid);
    shown.sort();
    QStringList expected = c.Shown;
    expected.sort();
    EXPECT_EQ(shown, expected) << double(c.From) << ".." << double(c.To) << (c.Active ? "" : " inactive");
  }

  // Records without "DocDate" are not filtered by a period.
  AddStored(QStringLiteral("Reports"), QStringLiteral("Report"));
  // Reports have no DocDate field, so a period that would leave out every date still shows the
  // report.
  TCollectionEditor* reports = OpenGrid(QStringLiteral("Reports"));
  ASSERT_NE(reports, nullptr);
  Act(reports, QStringLiteral("#FilterByPeriod"),
      {{QStringLiteral("FromDate"), Day(2)}, {QStringLiteral("ToDate"), Day(3)}, {QStringLiteral("IsActive"), true}});
  EXPECT_EQ(Shown(reports), QStringList{"Report"});
}

TEST_F(CollectionGrid, AnAddedRecordIsAppendedAndFocusedWithoutARebuildAndADeletedOneLeaves) {
  AddLetter(QStringLiteral("First"));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // The spy counts model resets; none at all shows the new record was inserted as a row rather
  // than by rebuilding the model.
  QSignalSpy resets(grid->Grid()->DataSource(), &QAbstractItemModel::modelReset);
  TEntity* second = AddLetter(QStringLiteral("Second"));
  EXPECT_EQ(Shown(grid), (QStringList{"First", "Second"}));
  EXPECT_EQ(resets.count(), 0);
  QTreeView* table = grid->Grid()->MasterTableView();
  // The added record becomes the current row and the only selected one.
  EXPECT_EQ(grid->Grid()->DataSource()->EntityAt(table->currentIndex()), second);
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);

  Delete(second);
  EXPECT_EQ(Shown(grid), QStringList{"First"});
  // Once the current record is deleted nothing stays selected, so no selection is left on a record
  // that has gone.
  EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

// Records added, changed and deleted (by this desk or another workstation)
// while the grid is filtered and grouped: the filter and the groups hold,
// and no row is left pointing at a record that went.
TEST_F(CollectionGrid, AFilteredGroupedGridFollowsRecordsAddedChangedAndDeleted) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* beta = AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
  TEntity* kept = AddLetter(QStringLiteral("Report one"), Day(1), 1, alpha);
  AddLetter(QStringLiteral("Other"), Day(1), 1, alpha);
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // The filter "report" matches "Report one" but not "Other".
  FilterText(grid, QStringLiteral("report"));
  // The action with no parameters shows the group box, which must be visible before grouping by a
  // column.
  Act(grid, QStringLiteral("#GroupByColumn"), {});
  ASSERT_TRUE(grid->Grid()->GroupBoxVisible());
  grid->Grid()->GroupBy(grid->Grid()->DataSource()->ColumnIndex(QStringLiteral("Fund")));
  // A group text is the column's caption, the group's value and the number of shown records in it.
  EXPECT_EQ(Groups(grid), QStringList{"Фонд: Alpha (1)"});

  // The beta letter without "report" in its name must not get through the filter; only "Report
  // two" comes in, opening a group for Beta.
  AddLetter(QStringLiteral("Not shown"), Day(1), 1, beta);
  TEntity* added = AddLetter(QStringLiteral("Report two"), Day(1), 2, beta);
  EXPECT_EQ(Shown(grid), (QStringList{"Report one", "Report two"}));
  EXPECT_EQ(Groups(grid), (QStringList{"Фонд: Alpha (1)", "Фонд: Beta (1)"}));

  // A record moved to another fund moves to that group; the empty group goes.
  SetFund(kept, beta);
  // Alpha lost its only shown record, so its group goes and Beta's counts 2.
  EXPECT_EQ(Groups(grid), QStringList{"Фонд: Beta (2)"});
  // A record renamed out of the filter leaves; one renamed into it comes.
  SetStored(added, QStringLiteral("Name"), QStringLiteral("Renamed"));
  // Renamed to "Renamed", the record no longer matches the filter and leaves; renamed back into
  // it, it returns.
  EXPECT_EQ(Shown(grid), QStringList{"Report one"});
  SetStored(added, QStringLiteral("Name"), QStringLiteral("Report again"));
  EXPECT_EQ(Shown(grid), (QStringList{"Report one", "Report again"}));

  // The deleted record leaves its group, whose count drops to 1.
  Delete(kept);
  EXPECT_EQ(Shown(grid), QStringList{"Report again"});
  EXPECT_EQ(Groups(grid), QStringList{"Фонд: Beta (1)"});
  // The footer of column 0 counts the shown records, now 1.
  EXPECT_EQ(grid->Grid()->DataSource()->FooterText(0), "1");
}

TEST_F(CollectionGrid, EveryRefreshKindKeepsTheFilterAndTheGrouping) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* first = AddLetter(QStringLiteral("Report one"), Day(1), 1, alpha);
  TEntity* other = AddLetter(QStringLiteral("Other"), Day(1), 1, alpha);
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  FilterText(grid, QStringLiteral("report"));
  grid->Grid()->SetGroupBoxVisible(true);
  grid->Grid()->GroupBy(grid->Grid()->DataSource()->ColumnIndex(QStringLiteral("Fund")));
  // Every refresh kind, with or without a record, is sent to the grid in turn.
  const struct {
    int Kind;
    TEntity* Parameter;
  } kinds[] = {
      {dckEntityChanged, first},    {dckEntityChanged, nullptr},
      {dckSelectionChanged, first}, {dckEntityAdded, other},
      {dckEntityAdded, first},      {dckViewStateChanged, nullptr},
      {dckFieldChanged, nullptr},   {TCollectionEditor::cFilterRefresh, nullptr},
      {dckEntityRemoved, first},
  };
  // The expected rows after each kind: the filtered row stays throughout, and only the removal of
  // "Report one" takes it out of the grid.
  const QStringList expected[] = {{"Report one"}, {"Report one"}, {"Report one"},
                                  {"Report one"}, {"Report one"}, {"Report one"},
                                  {"Report one"}, {"Report one"}, {}};
  // The kinds and their expected rows are paired by index, so both arrays must keep the same
  // length and order.
  for (size_t i = 0; i < std::size(kinds); ++i) {
    grid->Refresh(kinds[i].Kind, kinds[i].Parameter);
    EXPECT_EQ(Shown(grid), expected[i]) << "kind " << kinds[i].Kind;
    // A grouped column remains after every kind.
    EXPECT_GE(grid->Grid()->DataSource()->GroupColumn(), 0) << "kind " << kinds[i].Kind;
  }
  // A selection notice for the record just removed must find no row to act on.
  grid->Refresh(dckSelectionChanged, first);
}

TEST_F(CollectionGrid, TheGridForgetsItsRecordsWhenItsViewGoesFirst) {
  AddLetter(QStringLiteral("Report"));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // QPointer shows whether the grid widget survives its view.
  QPointer<TEntityGrid> control = grid->Grid();
  control->SetGroupBoxVisible(true);
  control->GroupBy(0);
  // The session's end reaches the view first: its list goes, the grid stays.
  grid->View()->DomainFreeing();
  // Freeing the domain through the view releases the view's list but keeps the grid widget alive.
  ASSERT_FALSE(control.isNull());
  // The editor has let go of its view and its data; the grid reports no records and no list.
  EXPECT_EQ(grid->View(), nullptr);
  EXPECT_EQ(control->DataSource()->RecordCount(), 0);
  EXPECT_EQ(control->AllData(), nullptr);
  // Painting and refreshing a grid with no view must work, and the grid stays empty afterwards.
  control->grab();
  grid->Refresh(dckEntityChanged, nullptr);
  grid->Refresh(TCollectionEditor::cFilterRefresh, nullptr);
  EXPECT_EQ(control->DataSource()->RecordCount(), 0);
}

TEST_F(CollectionGrid, GroupingFromTheDefinitionAndThroughTheActionAndTheBox) {
  AddStored(QStringLiteral("Archive"), QStringLiteral("B"));
  AddStored(QStringLiteral("Archive"), QStringLiteral("A"));
  TCollectionEditor* archive = OpenGrid(QStringLiteral("Archive"));
  ASSERT_NE(archive, nullptr);
  // Its definition groups by "Name": grouped, that column hidden, the box shown and the action checked.
  TEntityGrid* grid = archive->Grid();
  // The Archive definition groups by Name; its two records become two groups of one.
  EXPECT_TRUE(grid->GroupBoxVisible());
  EXPECT_EQ(Groups(archive), (QStringList{"Имя: A (1)", "Имя: B (1)"}));
  // The grouped column is hidden from the header, since the groups show its value.
  EXPECT_TRUE(grid->MasterTableView()->header()->isSectionHidden(0));
  // The grouping action of the grid's List; its IsChecked field follows the grouping.
  TView* action = archive->View()->BuildView(QStringLiteral("#GroupByColumn#List"));
  EXPECT_TRUE(VarAsBoolean(action->DomainEntity()->GetFieldValue(QStringLiteral("IsChecked"))));
  // The action again: the box goes and the column comes back ungrouped.
  archive->DoExecuteUIAction(action);
  // Running the action again hides the box, removes the grouping and shows the column again.
  EXPECT_FALSE(grid->GroupBoxVisible());
  EXPECT_EQ(grid->DataSource()->GroupColumn(), -1);
  EXPECT_FALSE(grid->MasterTableView()->header()->isSectionHidden(0));

  // A header dragged onto the box groups by its column.
  archive->DoExecuteUIAction(action);
  // The box must be visible to receive a dropped header.
  ASSERT_TRUE(grid->GroupBoxVisible());
  // The grid is shown so that the mouse events and the mapped coordinates below are real.
  grid->show();
  QHeaderView* header = grid->MasterTableView()->header();
  const QPoint from(header->sectionViewportPosition(0) + 5, header->height() / 2);
  // A point inside the group box, taken into the header viewport's coordinates, since every event
  // of the drag is sent to that viewport.
  const QPoint onBox = header->viewport()->mapFromGlobal(grid->GroupBox()->mapToGlobal(QPoint(10, 5)));
  // Press, move and release on the header make the drag that drops column 0 onto the box.
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(header->viewport(), onBox);
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, onBox);
  QApplication::processEvents();
  // The drop groups by the dragged column.
  EXPECT_EQ(grid->DataSource()->GroupColumn(), 0);
}

TEST_F(CollectionGrid, ThePopupMenuCountsTheRecordsAndChecksGrouping) {
  AddLetter(QStringLiteral("One"));
  AddLetter(QStringLiteral("Two"));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  // The filter leaves one of the two letters shown.
  FilterText(grid, QStringLiteral("One"));
  QTreeView* table = grid->Grid()->MasterTableView();
  ASSERT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);
  // The signal is emitted directly, as a right click would emit it, and the menu is then looked
  // for among the visible top-level windows.
  Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
  QMenu* menu = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* popup = qobject_cast<QMenu*>(widget); popup && popup->isVisible()) menu = popup;
  ASSERT_NE(menu, nullptr);
  // The count is of the whole list, not of what the filter shows.
  ASSERT_FALSE(menu->actions().isEmpty());
  // The last item counts the whole list, 2, although the filter shows only 1.
  EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Записей: 2"));
  QAction* group = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Группировка данных")) group = action;
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(group->isChecked());
  // The menu is hidden before its item is triggered, as it would close on a click.
  menu->hide();
  // Its item shows the box; the next opening has it checked.
  group->trigger();
  // The grouping item shows the group box.
  EXPECT_TRUE(grid->Grid()->GroupBoxVisible());
  Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
  // The same action object serves the next opening, and now it is checked.
  EXPECT_TRUE(group->isChecked());
  menu->hide();
}

TEST_F(CollectionGrid, ADamagedColFileIsReadLineByLine) {
  // The file is written before the grid opens, because it is read when the grid opens.
  QFile file(UserColFile(QStringLiteral("Letters")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Only lines of the form name=values for a known column count; each line stands on its own, so
  // one bad line does not spoil the others.
  file.write(
      "\x01\xff\xfe garbage\n"
      "Name=120\n"                            // only a width
      "Name=300,3,0,0,2\n"                    // the same column again: ignored
      "DocDate=-40,1,0,-1,0\n"                // negative width: clamped
      "Fund=999999999999999999999,2,0,0,0\n"  // huge width: clamped, hidden
      "TotalAmount 77,0,0,-1,1\n"             // no "="
      "Gone=50,0,0,-1,1\n");                  // no such column
  file.close();
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  TUserDataSource* model = grid->Grid()->DataSource();
  // For each column, the width and hidden flag it must end up with: DocDate's -40 becomes 16,
  // Fund's huge width becomes 2000 and hidden, and TotalAmount keeps its 70 because its line has
  // no "=".
  const struct {
    const char* Column;
    int Width;
    bool Hidden;
  } cases[] = {{"Name", 120, false}, {"DocDate", 16, false}, {"Fund", 2000, true}, {"TotalAmount", 70, false}};
  for (const auto& c : cases) {
    const int column = model->ColumnIndex(c.Column);
    EXPECT_EQ(header->isSectionHidden(column), c.Hidden) << c.Column;
    // A hidden section reports a size of 0, so the section is shown before its width is read.
    header->setSectionHidden(column, false);
    EXPECT_EQ(header->sectionSize(column), c.Width) << c.Column;
  }
  // The second number of a line is the visual position, and Name's 1 still leaves it first.
  EXPECT_EQ(header->visualIndex(model->ColumnIndex("Name")), 0);
  // No line asks for sorting, so no sort indicator is set.
  EXPECT_EQ(header->sortIndicatorSection(), -1);
}

TEST_F(CollectionGrid, MovingResizingAndSortingSaveTheColFileReadAtTheNextOpening) {
  AddLetter(QStringLiteral("One"));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  // Each header change is written to the file at once; it is read back below without closing the
  // grid.
  header->resizeSection(0, 150);
  header->moveSection(3, 0);
  header->setSortIndicator(1, Qt::DescendingOrder);
  QFile file(UserColFile(QStringLiteral("Letters")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The second number of each line is the column's visual position: TotalAmount moved to 0 pushes
  // the rest one place right. The last number is non-zero only on the sorted column, 2 for DocDate
  // sorted descending.
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            "Name=150,1,0,-1,0\nDocDate=80,2,0,-1,2\nFund=96,3,0,-1,0\nTotalAmount=70,0,0,-1,0\n");
  file.close();

  // Closing the page and opening the grid again makes it read the file just written.
  ClosePage(grid);
  TCollectionEditor* again = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(again, nullptr);
  QHeaderView* reread = again->Grid()->MasterTableView()->header();
  // The width, the moved column's position and the sort order all come back from the file.
  EXPECT_EQ(reread->sectionSize(0), 150);
  EXPECT_EQ(reread->visualIndex(3), 0);
  EXPECT_EQ(reread->sortIndicatorSection(), 1);
  EXPECT_EQ(reread->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(CollectionGrid, TheExportSheetHoldsVisibleColumnsGroupsAndTotalsAndAFailedExportIsShown) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  AddLetter(QStringLiteral("One"), Day(5), 2.5, alpha);
  AddLetter(QStringLiteral("Two"), Day(6), 1, alpha);
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  grid->Grid()->SetGroupBoxVisible(true);
  grid->Grid()->GroupBy(grid->Grid()->DataSource()->ColumnIndex(QStringLiteral("Fund")));
  // TotalAmount is moved to the front before the sheet is taken.
  grid->Grid()->MasterTableView()->header()->moveSection(3, 0);
  // The sheet is what an export writes: the visible columns in their visual order, the rows and
  // the footer.
  const TGridSheet sheet = grid->Grid()->Sheet(QStringLiteral("Письма"));
  // Fund is hidden by the grouping, which leaves three columns, the total first and the date last.
  ASSERT_EQ(sheet.Columns.size(), 3);
  EXPECT_EQ(sheet.Columns[0].Caption, "Итого");
  EXPECT_EQ(sheet.Columns[0].Kind, TGridCellKind::Float);
  EXPECT_EQ(sheet.Columns[2].Kind, TGridCellKind::Date);
  // One group row and the two records below it.
  ASSERT_EQ(sheet.Rows.size(), 3);
  EXPECT_EQ(sheet.Rows[0].GroupLevel, 0);
  EXPECT_EQ(sheet.Rows[0].GroupText, "Фонд: Alpha (2)");
  // A record row holds typed values, a number, a text and a date, rather than display texts.
  EXPECT_EQ(sheet.Rows[1].Values, (QList<QVariant>{2.5, QString("One"), QDate(2026, 3, 5)}));
  // The footer sums the total, 2.5 + 1 = 3.5, counts the names, 2, and leaves the date empty.
  EXPECT_EQ(sheet.Footer, (QList<QVariant>{3.5, 2, QVariant()}));

  // A folder that does not exist: the error is shown and nothing else happens.
  QStringList boxes;
  // The driver answers the file dialog by typing a path in a folder that does not exist and
  // accepting.
  FDriver.Next([](QWidget* AWindow) {
    auto* dialog = qobject_cast<QFileDialog*>(AWindow);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
        ->setText(QStringLiteral("/nonexistent/folder/letters"));
    static_cast<QDialog*>(dialog)->accept();
  });
  // Message boxes are answered OK and their texts collected, so the error shows as exactly one
  // box.
  FDriver.AnswerBoxes(QMessageBox::Ok, &boxes);
  Act(grid, QStringLiteral("#ExportToCsv"), {});
  ASSERT_EQ(boxes.size(), 1);
  // The box names the chosen path with ".xlsx" added.
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("/nonexistent/folder/letters.xlsx"))) << boxes[0].toStdString();
}

TEST_F(CollectionGrid, ADoubleClickRunsTheSelectedRecordsDoubleClickAction) {
  AddLetter(QStringLiteral("One"));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  QTreeView* table = grid->Grid()->MasterTableView();
  // The grid is shown so that its rows have real positions to click.
  grid->Grid()->show();
  const QRect row = table->visualRect(grid->Grid()->DataSource()->index(0, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
  // A single click selects the record in the view's list.
  EXPECT_EQ(grid->View()->DomainList()->Selected()->DisplayName(), "One");
  TEntity* opened = nullptr;
  // The double-click action opens a modal window over the selected record, and the callback
  // catches that record.
  FPresenter.OnModal = [&](TVCLArea* AArea) { opened = AArea->View()->DomainEntity(); };
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->DisplayName(), "One");
}

// Grouped by two columns: a level of groups per column, outermost first,
// each counting the records below it, and every record under the groups of
// its values while records come, move and go.
TEST_F(CollectionGrid, GroupsNestOneLevelPerGroupedColumnAndFollowTheRecords) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* beta = AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
  AddLetter(QStringLiteral("a1"), Day(1), 1, alpha);
  TEntity* a2 = AddLetter(QStringLiteral("a2"), Day(2), 1, alpha);
  AddLetter(QStringLiteral("a3"), Day(1), 1, alpha);
  TEntity* b1 = AddLetter(QStringLiteral("b1"), Day(1), 1, beta);
  TEntity* b2 = nullptr;
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  grid->Grid()->SetGroupBoxVisible(true);
  // Each GroupBy adds a level: Fund outside and DocDate inside; a column grouped already is left
  // as it is.
  grid->Grid()->GroupBy(Column(grid, "Fund"));
  grid->Grid()->GroupBy(Column(grid, "DocDate"));
  grid->Grid()->GroupBy(Column(grid, "Fund"));  // grouped already: nothing changes
  // A grouped column's button shows its caption followed by a close mark.
  EXPECT_EQ(GroupButtons(grid), (QStringList{"Фонд  ✕", "Дата  ✕"}));
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  // Both grouped columns are hidden from the header.
  EXPECT_TRUE(header->isSectionHidden(Column(grid, "Fund")));
  EXPECT_TRUE(header->isSectionHidden(Column(grid, "DocDate")));

  // A step: its name, what it does, and the tree expected after it.
  struct TStep {
    const char* What;
    std::function<void()> Act;
    QStringList Tree;
  };
  // The groups count the records beneath them at every level. An emptied inner group goes on its
  // own, and a fund that lost its last record takes both its levels with it.
  const TStep steps[] = {
      {"opened",
       [] {},
       {"Фонд: Alpha (3)", "  Дата: 01.03.2026 (2)", "    a1", "    a3", "  Дата: 02.03.2026 (1)", "    a2",
        "Фонд: Beta (1)", "  Дата: 01.03.2026 (1)", "    b1"}},
      {"added to a new inner group",
       [&] { b2 = AddLetter(QStringLiteral("b2"), Day(3), 1, beta); },
       {"Фонд: Alpha (3)", "  Дата: 01.03.2026 (2)", "    a1", "    a3", "  Дата: 02.03.2026 (1)", "    a2",
        "Фонд: Beta (2)", "  Дата: 01.03.2026 (1)", "    b1", "  Дата: 03.03.2026 (1)", "    b2"}},
      {"moved to the other fund",
       [&] { SetFund(b1, alpha); },
       {"Фонд: Alpha (4)", "  Дата: 01.03.2026 (3)", "    a1", "    a3", "    b1", "  Дата: 02.03.2026 (1)", "    a2",
        "Фонд: Beta (1)", "  Дата: 03.03.2026 (1)", "    b2"}},
      {"the last of an inner group deleted",
       [&] { Delete(a2); },
       {"Фонд: Alpha (3)", "  Дата: 01.03.2026 (3)", "    a1", "    a3", "    b1", "Фонд: Beta (1)",
        "  Дата: 03.03.2026 (1)", "    b2"}},
      {"the last of a fund moved: both its levels go",
       [&] { SetFund(b2, alpha); },
       {"Фонд: Alpha (4)", "  Дата: 01.03.2026 (3)", "    a1", "    a3", "    b1", "  Дата: 03.03.2026 (1)", "    b2"}},
      {"sorted by name, descending: the groups stay",
       [&] { header->setSortIndicator(Column(grid, "Name"), Qt::DescendingOrder); },
       {"Фонд: Alpha (4)", "  Дата: 01.03.2026 (3)", "    b1", "    a3", "    a1", "  Дата: 03.03.2026 (1)", "    b2"}},
      {"the outer level's button",
       [&] { grid->Grid()->GroupBox()->findChild<QToolButton*>(QStringLiteral("GroupedColumn"))->click(); },
       {"Дата: 01.03.2026 (3)", "  b1", "  a3", "  a1", "Дата: 03.03.2026 (1)", "  b2"}},
  };
  // The steps run in order, each starting from the state the previous one left.
  for (const TStep& step : steps) {
    step.Act();
    // Events are processed so the view's updates are done before the tree is read.
    QApplication::processEvents();
    EXPECT_EQ(Tree(grid), step.Tree) << step.What;
    // One group value per record, the record's own.
    TUserDataSource* model = grid->Grid()->DataSource();
    // The model keeps one group value per record, in the order of the filtered records.
    ASSERT_EQ(model->GroupValues().size(), model->RecordCount()) << step.What;
    for (int i = 0; i < model->RecordCount(); ++i) {
      TEntity* record = grid->Grid()->FilteredData()[size_t(i)];
      QStringList values;
      for (int column : model->GroupColumns()) values << model->CellText(record, column);
      // A record's group value is its group columns' cell texts joined by " / ", outer column
      // first.
      EXPECT_EQ(model->GroupValues()[i], values.join(QStringLiteral(" / "))) << step.What;
    }
  }
  // The outer level's button took Fund out of the grouping; Date stays, and Fund is shown again.
  EXPECT_EQ(GroupButtons(grid), QStringList{"Дата  ✕"});
  EXPECT_FALSE(header->isSectionHidden(Column(grid, "Fund")));
  EXPECT_TRUE(grid->Grid()->GroupBoxVisible());

  // The export keeps the levels; the action takes every level out.
  grid->Grid()->GroupBy(Column(grid, "Fund"));
  // Fund is grouped again as the inner level under Date.
  const TGridSheet sheet = grid->Grid()->Sheet(QStringLiteral("Письма"));
  QList<int> levels;
  for (const TGridSheetRow& row : sheet.Rows) levels << row.GroupLevel;
  // The sheet marks group rows with their level and record rows with -1: Date, then Fund, three
  // records, and the same again for the second date with its single record.
  EXPECT_EQ(levels, (QList<int>{0, 1, -1, -1, -1, 0, 1, -1}));
  // The grouping action takes out every level, the group values with them, and shows every column
  // again.
  Act(grid, QStringLiteral("#GroupByColumn"), {});
  EXPECT_FALSE(grid->Grid()->GroupBoxVisible());
  EXPECT_TRUE(grid->Grid()->DataSource()->GroupColumns().empty());
  EXPECT_TRUE(grid->Grid()->DataSource()->GroupValues().isEmpty());
  EXPECT_EQ(header->hiddenSectionCount(), 0);
}

// Lines between the rows by the user's setting, read when the grid opens.
TEST_F(CollectionGrid, RowLinesFollowTheUserSetting) {
  AddLetter(QStringLiteral("One"));
  AddLetter(QStringLiteral("Two"));
  // Each case is a value of the setting and whether row lines follow from it: only "0" and "false"
  // turn them off, while empty or unknown values keep them.
  const struct {
    const char* Value;
    bool Lines;
  } cases[] = {{"", true}, {"1", true}, {"0", false}, {"false", false}, {"maybe", true}};
  // The setting is read when a grid opens, so each case opens its own grid and closes its page
  // afterwards.
  for (const auto& c : cases) {
    FDomain->UserSettings()->SetValue(QStringLiteral("Core"), QStringLiteral("ShowHorzLines"),
                                      QString::fromLatin1(c.Value));
    TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Grid()->ShowsHorzLines(), c.Lines) << c.Value;
    // What is painted: the row's bottom edge, and the column's right edge always.
    QTreeView* table = grid->Grid()->MasterTableView();
    // The window is sized and shown, and events processed, so the grabbed viewport is really
    // painted.
    grid->Grid()->window()->resize(900, 600);
    grid->Grid()->window()->show();
    QApplication::processEvents();
    // A cell of the first row, in the total column.
    const QRect cell = table->visualRect(grid->Grid()->DataSource()->index(0, Column(grid, "TotalAmount")));
    const QImage image = table->viewport()->grab().toImage();
    // The line colour on the cell's bottom edge is there only with row lines on; the column's
    // right edge always has it.
    EXPECT_EQ(image.pixelColor(cell.center().x(), cell.bottom()) == TEntityGrid::cLineColor, c.Lines) << c.Value;
    EXPECT_EQ(image.pixelColor(cell.right(), cell.center().y()), TEntityGrid::cLineColor) << c.Value;
    ClosePage(grid);
  }
}

// Check boxes come once more than one record is chosen; a row's box adds
// it to the selection or takes it out, the header's chooses all or none.
// The selection is painted only while the grid has the focus.
TEST_F(CollectionGrid, CheckBoxesChooseRecordsAndTheSelectionShowsOnlyWithTheFocus) {
  for (const char* name : {"One", "Two", "Three"}) AddLetter(QString::fromLatin1(name));
  TCollectionEditor* grid = OpenGrid(QStringLiteral("Letters"));
  ASSERT_NE(grid, nullptr);
  QWidget* window = grid->Grid()->window();
  window->show();
  // The window is made active and the table given the focus, because the selection is painted only
  // while the grid has the focus.
  QApplication::setActiveWindow(window);
  window->activateWindow();
  QApplication::processEvents();
  QTreeView* table = grid->Grid()->MasterTableView();
  QHeaderView* header = table->header();
  TUserDataSource* model = grid->Grid()->DataSource();
  table->setFocus();
  // row gives the rectangle of a row's check box column, and box a point 6 pixels inside its left
  // edge, where the box is drawn.
  const auto row = [&](int ARow) { return table->visualRect(model->index(ARow, grid->Grid()->CheckBoxColumn())); };
  const auto box = [&](int ARow) { return QPoint(row(ARow).left() + 6, row(ARow).center().y()); };
  // The matching point on the header's check box.
  const QPoint headerBox(header->sectionViewportPosition(grid->Grid()->CheckBoxColumn()) + 6, header->height() / 2);
  // The names selected in the view's list, sorted so the comparisons do not depend on the
  // selection's order.
  const auto selected = [&] {
    QStringList names;
    for (TEntity* entity : grid->View()->DomainList()->Selection()) names << entity->DisplayName();
    names.sort();
    return names;
  };
  struct TStep {
    const char* What;
    std::function<void()> Act;
    bool Boxes;
    Qt::CheckState Header;
    QStringList Selected;
  };
  // A step: what it does, whether check boxes show, the header's state and the selection after it.
  // One record chosen gives a partial header without boxes; a ctrl click choosing a second brings
  // the boxes. A row's box toggles that record alone; the header's box chooses all, then none,
  // which takes the boxes away.
  const TStep steps[] = {
      {"a click",
       [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row(0).center()); },
       false,
       Qt::PartiallyChecked,
       {"One"}},
      {"a ctrl click",
       [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row(1).center()); },
       true,
       Qt::PartiallyChecked,
       {"One", "Two"}},
      {"a row's box",
       [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box(2)); },
       true,
       Qt::Checked,
       {"One", "Three", "Two"}},
      {"a row's box again",
       [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box(0)); },
       true,
       Qt::PartiallyChecked,
       {"Three", "Two"}},
      {"the header's box",
       [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerBox); },
       true,
       Qt::Checked,
       {"One", "Three", "Two"}},
      {"the header's box again",
       [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerBox); },
       false,
       Qt::Unchecked,
       {}},
  };
  // The steps run in order on the same grid, each starting from the selection the previous one
  // left.
  for (const TStep& step : steps) {
    step.Act();
    EXPECT_EQ(grid->Grid()->ShowsCheckBoxes(), step.Boxes) << step.What;
    EXPECT_EQ(grid->Grid()->HeaderCheckState(), step.Header) << step.What;
    EXPECT_EQ(selected(), step.Selected) << step.What;
  }
  // The header's box went with the boxes: a click there chooses nothing.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerBox);
  // With the boxes gone the header has no box, so clicking there changes nothing.
  EXPECT_EQ(selected(), QStringList{});

  // A plain click chooses one record and gives the table the focus.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row(0).center());
  ASSERT_TRUE(table->hasFocus());
  // The style shades the highlight a little: near it is highlighted.
  const QColor highlight = table->palette().color(QPalette::Active, QPalette::Highlight);
  // A point 3 pixels inside the row's right end, on the row's background.
  const QPoint inside(row(0).right() - 3, row(0).center().y());
  // The style may shade the highlight, so a pixel counts as highlighted when its red, green and
  // blue differ from the palette's highlight by less than 24 in total.
  const auto highlighted = [&] {
    const QColor painted = table->viewport()->grab().toImage().pixelColor(inside);
    return std::abs(painted.red() - highlight.red()) + std::abs(painted.green() - highlight.green()) +
               std::abs(painted.blue() - highlight.blue()) <
           24;
  };
  EXPECT_TRUE(highlighted());
  // A line edit in the same window takes the focus away from the table.
  auto* elsewhere = new QLineEdit(window);
  elsewhere->show();
  elsewhere->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(table->hasFocus());
  // Without the focus the selection is no longer painted, yet the record stays selected.
  EXPECT_FALSE(highlighted());
  EXPECT_EQ(selected(), QStringList{"One"});
  // The line edit is deleted by hand, since the window outlives this test's checks.
  delete elsewhere;
}

// --- the column list editor ---

TEST_F(CollectionGrid, TheColumnListEditorShowsTheListFieldAndSelectsTheFocusedRow) {
  // The report points at the fund, so it is in the fund's reports list.
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* report = AddStored(QStringLiteral("Reports"), QStringLiteral("Q1"));
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldEntity(report, QStringLiteral("Fund"), fund);
    return true;
  }));
  TVCLArea* panel = NewPanel();
  // Without a field definition there is no list to show.
  try {
    // A view of a collection rather than of a field gives no list field, and creating the editor
    // must throw.
    CreateColumnListEditor(panel, QString(), RootView()->BuildView(QStringLiteral("Funds")));
    ADD_FAILURE() << "no assertion";
  } catch (const std::exception& e) {
    // The message starts with the text for a missing list field.
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Не указано поле для списка ("))) << e.what();
  }

  // FundReportsEditor fills in the view of the fund's Reports field.
  TView* view = nullptr;
  TColumnListEditor* editor = FundReportsEditor(panel, fund, &view);
  ASSERT_NE(editor, nullptr);
  TUserDataSource* model = editor->Grid()->DataSource();
  ASSERT_EQ(model->RecordCount(), 1);
  // The column pointing back to the fund says nothing here.
  EXPECT_EQ(model->ColumnIndex(QStringLiteral("Fund")), -1);
  // Making a row current selects its record in the view's list.
  editor->Grid()->MasterTableView()->setCurrentIndex(model->index(0, 0));
  EXPECT_EQ(view->DomainList()->Selected(), report);

  // The record deleted elsewhere: its row goes with it.
  Delete(report);
  // The deletion reaches the editor and takes the row out; painting after it must not touch the
  // record.
  EXPECT_EQ(model->RecordCount(), 0);
  editor->Grid()->grab();
  panel->Release();
}

// A record that leaves the list field stays in the view's list until it is
// filled again; its row goes at once, and it is neither selected nor opened.
TEST_F(CollectionGrid, TheColumnListEditorDropsARecordThatLeftTheListField) {
  TEntity* alpha = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TEntity* beta = AddStored(QStringLiteral("Funds"), QStringLiteral("Beta"));
  TEntity* q1 = AddStored(QStringLiteral("Reports"), QStringLiteral("Q1"));
  TEntity* q2 = AddStored(QStringLiteral("Reports"), QStringLiteral("Q2"));
  // Moves a report to a fund in one committed change.
  const auto setFund = [&](TEntity* AReport, TEntity* AFund) {
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldEntity(AReport, QStringLiteral("Fund"), AFund);
      return true;
    }));
  };
  setFund(q1, alpha);
  setFund(q2, alpha);
  // A bare panel for the editor, released at the end.
  TVCLArea* panel = NewPanel();
  TView* view = nullptr;
  TColumnListEditor* editor = FundReportsEditor(panel, alpha, &view);
  ASSERT_NE(editor, nullptr);
  TUserDataSource* model = editor->Grid()->DataSource();
  ASSERT_EQ(model->RecordCount(), 2);
  // The focused row selects q1 in the view's list.
  editor->Grid()->MasterTableView()->setCurrentIndex(model->IndexOf(q1));
  ASSERT_EQ(view->DomainList()->Selected(), q1);

  setFund(q2, beta);
  // Moved to Beta, q2 leaves Alpha's reports, and its row goes at once, leaving q1 alone.
  EXPECT_EQ(model->DisplayOrder(), std::vector<TEntity*>{q1});
  // The focus given to it anyway (as a row kept by a stale notice would be): nothing follows.
  editor->GridFocusChanged(q2);
  // A focus change to a record no longer in the list is ignored, and the selection stays on q1.
  EXPECT_EQ(view->DomainList()->Selected(), q1);
  // A change notice for q2 does not bring its row back.
  editor->Refresh(dckEntityChanged, q2);
  EXPECT_EQ(model->RecordCount(), 1);
  // Painting after the drop must not reach q2.
  editor->Grid()->grab();
  // Releasing the panel frees the editor with it.
  panel->Release();
}
