// The journal of reports on the real desk, used as a person would: found,
// filtered, grouped, totalled, sorted, arranged and exported through its
// grid; a record's fund picked from the pop-up list and a fund's manager
// added through the add button; and a report the robot journaled taken
// through signing, sending and the status request from the grid's menu.
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "application/uBankServiceDemo.h"
#include "application/uCryptoProfiles.h"
#include "application/uFileRobot.h"
#include "src/Common/uDomainTask.h"
#include "src/Common/uMainThread.h"
#include "src/Common/uTask.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/Presenter/VCL/Editors/vclEntityEditors.h"
#include "src/Platform/Presenter/VCL/Editors/vclPopupWindow.h"
#include "src/Platform/Presenter/uView.h"
#include "support/TestEnv.h"
#include "test_desk_fixture.h"
#include "test_sheet_reader.h"

namespace {

class DeskJournal : public TDeskWindowsTest {
 protected:
  // Three reports of two funds, made on the 3rd, 7th and 12th of March.
  void SeedReports() {
    SetNow(At(2026, 3, 20));
    TEntity* first = AddFund(QStringLiteral("Первый"), QStringLiteral("0001-00000001"));
    TEntity* second = AddFund(QStringLiteral("Второй"), QStringLiteral("0001-00000002"));
    const struct {
      const char* File;
      const char* Number;
      TEntity* Fund;
      const char* FundID;
      int Day;
    } reports[] = {{"a.xtdd", "N-1", first, "0001-00000001", 3},
                   {"b.xtdd", "N-2", first, "0001-00000001", 12},
                   {"c.xtdd", "N-3", second, "0001-00000002", 7}};
    for (const auto& report : reports) {
      TEntity* record =
          AddReport(WriteReport(QString::fromLatin1(report.File), QString::fromLatin1(report.Number),
                                QStringLiteral("2026-03-01"), QString(), QString::fromLatin1(report.FundID)),
                    report.Fund);
      ASSERT_NE(record, nullptr);
      ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(record, QStringLiteral("DocDate"), At(2026, 3, report.Day));
      }));
    }
  }

  // A push button of a page by its hint (action buttons show an icon only).
  static QPushButton* ActionButton(QWidget* APage, const QString& AHint) {
    for (QPushButton* button : APage->findChildren<QPushButton*>())
      if (button->toolTip() == AHint && button->isVisible()) return button;
    ADD_FAILURE() << "no button " << AHint.toStdString();
    return nullptr;
  }
  // The page of the main window that holds the grid.
  static QWidget* PageOf(TCollectionEditor* AGrid) {
    QWidget* page = AGrid->Grid();
    while (page->parentWidget() && !qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
      page = page->parentWidget();
    return page;
  }
  // A click on the row of AEntity.
  static void ClickRow(TCollectionEditor* AGrid, TEntity* AEntity) {
    QTreeView* table = AGrid->Grid()->MasterTableView();
    const QModelIndex index = AGrid->Grid()->DataSource()->IndexOf(AEntity);
    ASSERT_TRUE(index.isValid());
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
  }
  // The grid's context menu over the row of AEntity, and a click on its item AText.
  static void RunFromMenu(TCollectionEditor* AGrid, TEntity* AEntity, const QString& AText) {
    QTreeView* table = AGrid->Grid()->MasterTableView();
    const QPoint at = table->visualRect(AGrid->Grid()->DataSource()->IndexOf(AEntity)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no context menu";
    QAction* item = nullptr;
    QStringList texts;
    for (QAction* action : menu->actions()) {
      texts << action->text();
      if (action->text() == AText) item = action;
    }
    ASSERT_NE(item, nullptr) << "no item " << AText.toStdString() << " in " << texts.join(" | ").toStdString();
    ASSERT_TRUE(item->isEnabled()) << AText.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
  }
  // What an entity editor of a window shows, by its field.
  static TVCLEntityFieldEditor* EntityEditor(QWidget* AWindow, const char* AFieldName) {
    QWidget* control = AWindow->findChild<QWidget*>(QLatin1String(AFieldName));
    auto* editor = control ? dynamic_cast<TVCLEntityFieldEditor*>(TVCLArea::AreaOf(control)) : nullptr;
    EXPECT_NE(editor, nullptr) << AFieldName;
    return editor;
  }
  // Rows of a query on the desk's database through the sqlite3 shell;
  // columns joined by "|".
  QStringList Sql(const QString& AQuery) const {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-readonly"), WorkDir() + QStringLiteral("/database.sqlite"), AQuery});
    EXPECT_TRUE(sqlite.waitForFinished(30000)) << "sqlite3 did not answer";
    EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

// The cells of a sheet read back, a row a line: "|" between cells, a group
// row as "<level>:<text>", a date as "D:" + its ISO text, a number as "N:".
QStringList SheetLines(const QJsonObject& ABook) {
  QStringList lines;
  for (const QJsonValue& row : ABook[QStringLiteral("rows")].toArray()) {
    QStringList cells;
    for (const QJsonValue& value : row.toObject()[QStringLiteral("cells")].toArray()) {
      const QJsonObject cell = value.toObject();
      const QString kind = cell[QStringLiteral("kind")].toString();
      if (kind == QLatin1String("datetime"))
        cells << QStringLiteral("D:") + cell[QStringLiteral("value")].toString();
      else if (kind == QLatin1String("number"))
        cells << QStringLiteral("N:") + QString::number(cell[QStringLiteral("value")].toDouble());
      else
        cells << cell[QStringLiteral("value")].toString();
    }
    while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
    lines << QString::number(row.toObject()[QStringLiteral("level")].toInt()) + QLatin1Char(':') +
                 cells.join(QLatin1Char('|'));
  }
  return lines;
}

}  // namespace

TEST_F(DeskJournal, AManagerFiltersGroupsTotalsSortsArrangesAndExportsTheJournal) {
  SeedReports();
  QWidget* main = LogIn();
  ASSERT_NE(main, nullptr);
  TCollectionEditor* grid = OpenJournal(main);
  ASSERT_NE(grid, nullptr);
  TUserDataSource* model = grid->Grid()->DataSource();
  EXPECT_EQ(model->RecordCount(), 3);
  QWidget* page = PageOf(grid);

  // By text in the bar's filter box (QTest types ASCII keys only): an outgoing number.
  auto* text = Control<QLineEdit>(page, "Text");
  ASSERT_NE(text, nullptr);
  Type(text, QStringLiteral("N-2"));
  QTest::keyClick(text, Qt::Key_Tab);
  EXPECT_EQ(model->RecordCount(), 1);
  Type(text, QString());
  QTest::keyClick(text, Qt::Key_Tab);
  EXPECT_EQ(model->RecordCount(), 3);
  // By a period from the 5th to the 10th, then the period switched off.
  QWidget* from = Control<QWidget>(page, "FromDate");
  QWidget* to = Control<QWidget>(page, "ToDate");
  auto* active = Control<QCheckBox>(page, "IsActive");
  ASSERT_TRUE(from && to && active);
  EXPECT_TRUE(active->isChecked());
  Type(from->findChild<QLineEdit*>(), QStringLiteral("05.03.2026"));
  Type(to->findChild<QLineEdit*>(), QStringLiteral("10.03.2026"));
  EXPECT_EQ(model->RecordCount(), 1);
  QTest::mouseClick(active, Qt::LeftButton);
  EXPECT_EQ(model->RecordCount(), 3);
  EXPECT_FALSE(from->isVisible());

  // Grouped by fund: the box shown from the grid's menu, the fund's header dropped on it.
  QTreeView* table = grid->Grid()->MasterTableView();
  {
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* group = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Группировка данных")) group = action;
    ASSERT_NE(group, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(group).center());
  }
  ASSERT_TRUE(grid->Grid()->GroupBoxVisible());
  QHeaderView* header = table->header();
  const int fund = model->ColumnIndex(QStringLiteral("Fund"));
  ASSERT_GE(fund, 0);
  const QPoint fromHeader(header->sectionViewportPosition(fund) + 5, header->height() / 2);
  const QPoint onBox = header->viewport()->mapFromGlobal(grid->Grid()->GroupBox()->mapToGlobal(QPoint(10, 5)));
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, fromHeader);
  QTest::mouseMove(header->viewport(), onBox);
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, onBox);
  QCoreApplication::processEvents();
  ASSERT_EQ(model->GroupColumn(), fund);
  QStringList groups;
  for (int i = 0; i < model->GroupCount(); ++i) groups << model->GroupText(i);
  EXPECT_EQ(groups, (QStringList{"ПИФ: Второй (1)", "ПИФ: Первый (2)"}));
  // The fund's column, the first, is hidden: the groups' expanders and texts
  // go to the first column shown.
  const int shown = header->logicalIndex(header->visualIndex(fund) == 0 ? 1 : 0);
  ASSERT_FALSE(header->isSectionHidden(shown));
  EXPECT_EQ(model->index(0, shown).data().toString(), QStringLiteral("ПИФ: Второй (1)"));
  EXPECT_EQ(table->treePosition(), shown);
  // The footer counts the journal's records.
  const int date = model->ColumnIndex(QStringLiteral("DocDate"));
  EXPECT_TRUE(grid->Grid()->Footer()->isVisible());
  EXPECT_EQ(model->FooterText(date), QStringLiteral("3"));

  // Sorted by date with a click on its header: newest first after the second click.
  const QPoint dateHeader(header->sectionViewportPosition(date) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, dateHeader);
  if (header->sortIndicatorOrder() == Qt::AscendingOrder)
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, dateHeader);
  QStringList order;
  for (TEntity* entity : model->DisplayOrder()) order << model->CellText(entity, date);
  EXPECT_EQ(order, (QStringList{"07.03.2026 12:00:00", "12.03.2026 12:00:00", "03.03.2026 12:00:00"}));

  // Exported by the bar's button: the file chosen in the dialog, No to opening it.
  const QString exported = FTemp.Path() + QStringLiteral("/журнал.xlsx");
  QStringList asked;
  FDriver.Next([&](QWidget* AWindow) {
    auto* dialog = qobject_cast<QFileDialog*>(AWindow);
    ASSERT_NE(dialog, nullptr);
    FDriver.AnswerBoxes(QMessageBox::No, &asked);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(exported);
    QTest::keyClick(name, Qt::Key_Return);
  });
  QPushButton* exportButton = ActionButton(page, QStringLiteral("Экспорт в Excel"));
  ASSERT_NE(exportButton, nullptr);
  QTest::mouseClick(exportButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  FDriver.Stop();
  EXPECT_EQ(asked, QStringList{QStringLiteral("Хотите открыть этот файл?")});
  ASSERT_TRUE(QFile::exists(exported));
  // The visible columns as shown: fund hidden by its grouping, the date
  // typed, the groups as outline rows, the count below.
  QStringList captions;
  for (int visual = 0; visual < header->count(); ++visual)
    if (!header->isSectionHidden(header->logicalIndex(visual)))
      captions << model->headerData(header->logicalIndex(visual), Qt::Horizontal).toString();
  const QStringList lines = SheetLines(ReadBack(exported));
  ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("0:") + captions.join(QLatin1Char('|')));
  const struct {
    int Line;
    const char* Start;
  } rows[] = {{1, "0:ПИФ: Второй (1)"},
              {2, "1:D:2026-03-07T12:00:00|Новое"},
              {3, "0:ПИФ: Первый (2)"},
              {4, "1:D:2026-03-12T12:00:00|Новое"},
              {5, "1:D:2026-03-03T12:00:00|Новое"},
              {6, "0:N:3"}};
  ASSERT_EQ(captions.mid(0, 2), (QStringList{"Дата создания", "Этап отправки"}));
  for (const auto& row : rows)
    EXPECT_TRUE(lines[row.Line].startsWith(QString::fromUtf8(row.Start))) << lines[row.Line].toStdString();

  // A column moved and widened by dragging: the ".col" file has it, and the next opening reads it.
  const int dateEdge = header->sectionViewportPosition(date) + header->sectionSize(date) - 1;
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(dateEdge, header->height() / 2));
  QTest::mouseMove(header->viewport(), QPoint(dateEdge + 60, header->height() / 2));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(dateEdge + 60, header->height() / 2));
  const int width = header->sectionSize(date);
  EXPECT_GT(width, 100);
  header->moveSection(header->visualIndex(date), 0);
  const QString colFile = grid->Grid()->UserLayoutFile();
  EXPECT_TRUE(colFile.endsWith(QStringLiteral("/layouts/BankReports.col"))) << colFile.toStdString();
  QFile file(colFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << colFile.toStdString();
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("DocDate=%1,0,0,-1,2").arg(width)));
  file.close();

  // The page closed with its tab's close button, as the user does.
  QTabWidget* tabs = nullptr;
  for (QWidget* parent = grid->Grid(); parent && !tabs; parent = parent->parentWidget())
    tabs = qobject_cast<QTabWidget*>(parent);
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->tabBar();
  QWidget* close = bar->tabButton(tabs->currentIndex(), QTabBar::RightSide);
  if (!close) close = bar->tabButton(tabs->currentIndex(), QTabBar::LeftSide);
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  QCoreApplication::processEvents();
  TCollectionEditor* again = OpenJournal(main);
  ASSERT_NE(again, nullptr);
  QHeaderView* reread = again->Grid()->MasterTableView()->header();
  EXPECT_EQ(reread->sectionSize(date), width);
  EXPECT_EQ(reread->visualIndex(date), 0);
  EXPECT_EQ(reread->sortIndicatorSection(), date);
}

// A report's fund chosen from the pop-up list of its record window, and a
// fund's new manager made through the add button of its field: OK in both
// windows, each stored once.
TEST_F(DeskJournal, AFundIsPickedFromThePopupAndAManagerAddedThroughTheAddButton) {
  SeedReports();
  QWidget* main = LogIn();
  ASSERT_NE(main, nullptr);
  TCollectionEditor* grid = OpenJournal(main);
  ASSERT_NE(grid, nullptr);
  TEntity* report = nullptr;
  for (TEntity* entity : grid->Grid()->DataSource()->DisplayOrder())
    if (VarToStr(entity->GetFieldValue(QStringLiteral("SourceFile"))).endsWith(QLatin1String("/c.xtdd")))
      report = entity;
  ASSERT_NE(report, nullptr);
  ClickRow(grid, report);

  // The record window: the box opened with Down, the last fund chosen by keys.
  QStringList listed;
  FDriver.Next([&](QWidget* AWindow) {
    TVCLEntityFieldEditor* editor = EntityEditor(AWindow, "Fund");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->SelectButton()->Text(), QStringLiteral("Второй"));
    QTest::keyClick(editor->SelectButton(), Qt::Key_Down);
    ASSERT_TRUE(editor->PopupOpen());
    QTreeWidget* list = editor->SelectPopup()->List();
    for (int i = 0; i < list->topLevelItemCount(); ++i) listed << list->topLevelItem(i)->text(0);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(editor->PopupOpen());
    EXPECT_EQ(editor->SelectButton()->Text(), QStringLiteral("Первый"));
    QTest::keyClick(editor->SelectButton(), Qt::Key_Return, Qt::ControlModifier);
  });
  QPushButton* edit = ActionButton(PageOf(grid), QStringLiteral("Редактировать"));
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  QCoreApplication::processEvents();
  FDriver.Stop();
  EXPECT_EQ(listed, (QStringList{"Второй", "Первый"}));
  EXPECT_EQ(Sql(QStringLiteral("select f.name from bank_reports r join mutual_funds f on f.id = r.fund_id "
                               "order by r.source_file")),
            (QStringList{"Первый", "Первый", "Первый"}));

  // The funds' page: the first fund's window, a new employee from the
  // manager's add button, OK in the employee's window and in the fund's.
  QToolButton* funds = Button(main, QStringLiteral("Фонды"));
  ASSERT_NE(funds, nullptr);
  QTest::mouseClick(funds, Qt::LeftButton);
  QCoreApplication::processEvents();
  TCollectionEditor* fundGrid = JournalGrid(main);
  ASSERT_NE(fundGrid, nullptr);
  TEntity* fund = Coll(QStringLiteral("MutualFunds"))->FindOne(FDomain->DomainSession(), "Name=:N", {"Первый"});
  ASSERT_NE(fund, nullptr);
  ClickRow(fundGrid, fund);
  QString employeeWindow;
  FDriver.Next([&](QWidget* AWindow) {
    TVCLEntityFieldEditor* manager = EntityEditor(AWindow, "Manager");
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->AddButton()->isVisible());
    FDriver.Next([&](QWidget* AChild) {
      employeeWindow = AChild->windowTitle();
      Type(Control<QLineEdit>(AChild, "Login"), QStringLiteral("ivanov"));
      Type(Control<QLineEdit>(AChild, "Name"), QStringLiteral("Ivanov I.I."));
      QTest::keyClick(AChild->focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    });
    QTest::mouseClick(manager->AddButton(), Qt::LeftButton);
    EXPECT_EQ(manager->SelectButton()->Text(), QStringLiteral("Ivanov I.I."));
    EXPECT_FALSE(manager->AddButton()->isVisible());
    QTest::keyClick(manager->SelectButton(), Qt::Key_Return, Qt::ControlModifier);
  });
  edit = ActionButton(PageOf(fundGrid), QStringLiteral("Редактировать"));
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  QCoreApplication::processEvents();
  FDriver.Stop();
  EXPECT_FALSE(employeeWindow.isEmpty());
  EXPECT_EQ(Sql(QStringLiteral("select count(*) from employees where login = 'ivanov'")), QStringList{"1"});
  EXPECT_EQ(Sql(QStringLiteral("select e.name from mutual_funds f join employees e on e.id = f.manager_id "
                               "where f.name = 'Первый'")),
            QStringList{"Ivanov I.I."});
}

namespace {

// The text colour of a cell; invalid when the row keeps the default.
QColor TextColour(TUserDataSource* AModel, TEntity* AEntity, int AColumn) {
  const QVariant value = AModel->data(AModel->IndexOf(AEntity, AColumn), Qt::ForegroundRole);
  if (value.canConvert<QBrush>()) return value.value<QBrush>().color();
  return value.value<QColor>();
}

}  // namespace

// A report the robot journals while the journal is open is signed, sent and
// asked about from the grid's menu; its state, status and colour follow, and
// the main window's status panel tells what the status request is doing.
TEST_F(DeskJournal, ARobotJournaledReportIsSignedSentAndFollowedFromTheJournal) {
  // Our own keys; neither we nor openssl rely on the machine's configuration.
  QFile(FTemp.Path() + QStringLiteral("/openssl.cnf")).open(QIODevice::WriteOnly);
  TEnvironmentGuard openssl("OPENSSL_CONF", QFile::encodeName(FTemp.Path() + QStringLiteral("/openssl.cnf")));
  TCryptoProfileOptions rsa;
  rsa.KeyAlgorithm = QStringLiteral("rsa");
  CreateCryptoProfile(WorkDir() + QStringLiteral("/Profiles"), QStringLiteral("Main"), rsa);
  StartTaskEngine();
  SetNow(At(2020, 3, 5));
  const QString folder = FTemp.Path() + QStringLiteral("/funds/alpha");
  QDir().mkpath(folder);
  TEntity* fund = AddFund(QStringLiteral("Альфа"));
  TEntity* robot = AddEmployee(QStringLiteral("robot"), QStringLiteral("pw"));
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(fund, QStringLiteral("RootFolder"), folder);
    AHolder->SetFieldValue(Coll(QStringLiteral("SysConstants"))->First(), QStringLiteral("CryptoARMProfile"),
                           QStringLiteral("Main"));
    AHolder->Session()->AddUserRole(AHolder, robot, cRoleServices);
  }));
  auto* bank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension(QStringLiteral("BankService")));
  ASSERT_NE(bank, nullptr);
  // Long enough for the request's text to be seen, short for the test.
  bank->SetPauses(std::chrono::milliseconds(300), std::chrono::milliseconds(0));

  QWidget* main = LogIn();
  ASSERT_NE(main, nullptr);
  TCollectionEditor* grid = OpenJournal(main);
  ASSERT_NE(grid, nullptr);
  TUserDataSource* model = grid->Grid()->DataSource();
  ASSERT_EQ(model->RecordCount(), 0);

  // The robot's round over the fund's folder.
  QFile file(folder + QStringLiteral("/r.xtdd"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ReportFileXml(QStringLiteral("200305/1"), QStringLiteral("2020-03-05T10:00:00"),
                           QStringLiteral("2020-03-05"), QStringLiteral("0001-00000001"),
                           QStringLiteral("04.03.2020")));
  file.close();
  TUserSession* robotSession = LoginAs(QStringLiteral("robot"), QStringLiteral("pw"));
  ASSERT_NE(robotSession, nullptr);
  TKnownFiles known(FDomain.get());
  ProcessFundFolder(robotSession, &known, fund);
  QCoreApplication::processEvents();
  ASSERT_EQ(model->RecordCount(), 1);
  TEntity* report = model->DisplayOrder().front();
  const int state = model->ColumnIndex(QStringLiteral("State"));
  const int status = model->ColumnIndex(QStringLiteral("Status"));
  ASSERT_TRUE(state >= 0 && status >= 0);
  EXPECT_EQ(model->CellText(report, state), QStringLiteral("Новое"));
  // The new row is the selected one, as the grid shows it.
  EXPECT_EQ(grid->View()->DomainList()->Selection(), std::vector<TEntity*>{report});

  // The status panel's text in the main window's bottom bar.
  QWidget* progress = main->findChild<QWidget*>(QStringLiteral("ProgressPanel"));
  ASSERT_NE(progress, nullptr);
  auto* panelText = progress->findChild<QLabel*>(QStringLiteral("Text"));
  ASSERT_NE(panelText, nullptr);
  // Runs a status request from the menu and waits until the answer is in
  // and the request has ended; the texts the panel showed meanwhile.
  const auto checkStatus = [&](const QString& AStatus) {
    QStringList shown;
    RunFromMenu(grid, report, QStringLiteral("Проверить статус"));
    const bool done = QTest::qWaitFor(
        [&] {
          MainThread().ProcessQueue();
          if (!panelText->text().isEmpty() && !shown.contains(panelText->text())) shown << panelText->text();
          return model->CellText(report, status) == AStatus && FDomain->Tasks()->RunningCount() == 0 &&
                 panelText->text().isEmpty();
        },
        20000);
    EXPECT_TRUE(done) << "the status request did not end";
    return shown;
  };

  const struct {
    const char* Action;
    int Day, Hour;
    const char* State;
    const char* Status;  // none: not asked for yet
    QColor Colour;       // invalid: the default
  } steps[] = {{"Подписать и зашифровать", 5, 12, "Подготовлено к отправке", nullptr, QColor()},
               {"Отправить в банк", 6, 11, "Обрабатывается банком", "Черновик", QColor(0xD9, 0xA8, 0x00)},
               {"Проверить статус", 6, 14, "Обрабатывается банком", "Принято в обработку", QColor(0xD9, 0xA8, 0x00)},
               {"Проверить статус", 7, 9, "Принято банком", "Зарегистрировано", QColor(0x00, 0x80, 0x40)}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Action);
    SetNow(At(2020, 3, step.Day, step.Hour));
    const QString action = QString::fromUtf8(step.Action);
    if (action == QStringLiteral("Проверить статус")) {
      const QStringList shown = checkStatus(QString::fromUtf8(step.Status));
      EXPECT_TRUE(shown.contains(QStringLiteral("Отправляю запрос к REST API Банка")))
          << shown.join(" | ").toStdString();
    } else {
      RunFromMenu(grid, report, action);
    }
    EXPECT_EQ(model->CellText(report, state), QString::fromUtf8(step.State));
    if (step.Status) {
      EXPECT_EQ(model->CellText(report, status), QString::fromUtf8(step.Status));
    }
    EXPECT_EQ(TextColour(model, report, state), step.Colour);
  }
  EXPECT_EQ(Sql(QStringLiteral("select doc_state_id from bank_reports")), QStringList{"9"});
}
