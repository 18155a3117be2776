// The desk as a member of staff uses it: the real configuration, its
// layouts and editors, driven through the widgets only, and what it stored
// read back from the SQLite file.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "CorvalisDesk.h"
#include "src/GUI/LoginForm.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uPaths.h"
#include "test_presenter_fixture.h"

namespace {

class DeskWindows : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    // The configuration's folder gets the desk's layouts, as an installation has them.
    QDir().mkpath(WorkDir() + QStringLiteral("/layouts"));
    const QDir layouts(QStringLiteral(DESK_LAYOUTS_DIR));
    for (const QString& name : layouts.entryList({QStringLiteral("*.dfm")}, QDir::Files))
      QFile::copy(layouts.filePath(name), WorkDir() + QStringLiteral("/layouts/") + name);
    Start();
    // A signing profile to choose: the settings cannot be saved without one.
    Add(QStringLiteral("CryptoARMProfiles"), {{QStringLiteral("Name"), QStringLiteral("Профиль ГОСТ")}});
    FPresenter.RegisterEditorClasses();
  }
  void TearDown() override {
    FDriver.Stop();
    FPresenter.Stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TCorvalisDeskTest::TearDown();
  }

  static void Type(QWidget* AWidget, const QString& AText) {
    AWidget->setFocus();
    QTest::keyClick(AWidget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(AWidget, Qt::Key_Delete);
    QTest::keyClicks(AWidget, AText);
  }
  template <class T>
  static T* Control(QWidget* AWindow, const char* AFieldName) {
    T* control = AWindow->findChild<T*>(QLatin1String(AFieldName));
    EXPECT_NE(control, nullptr) << AFieldName;
    return control;
  }
  void AnswerLogin(QWidget* AWindow, const QString& APassword) {
    auto* login = dynamic_cast<TLoginFm*>(AWindow);
    ASSERT_NE(login, nullptr);
    login->edLogin->setFocus();
    Type(login->edLogin, QStringLiteral("admin"));
    Type(login->edPass, APassword);
    QTest::keyClick(login->edPass, Qt::Key_Return);
  }
  // Opens the settings from the main window's "Система" menu; AInWindow
  // runs in the settings window.
  void OpenSettings(const std::function<void(QDialog*)>& AInWindow) {
    auto* main = qobject_cast<QMainWindow*>(FPresenter.MainForm());
    ASSERT_NE(main, nullptr);
    QMenuBar* bar = main->menuBar();
    QAction* system = nullptr;
    for (QAction* action : bar->actions())
      if (action->text() == QStringLiteral("Система")) system = action;
    ASSERT_NE(system, nullptr) << "no \"Система\" menu";
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(system).center());
    QMenu* menu = system->menu();
    ASSERT_TRUE(menu && menu->isVisible());
    QAction* settings = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Настройки")) settings = action;
    ASSERT_NE(settings, nullptr) << "no \"Настройки\" item";
    FDriver.Next([AInWindow](QWidget* AWindow) {
      auto* window = qobject_cast<QDialog*>(AWindow);
      ASSERT_NE(window, nullptr);
      AInWindow(window);
    });
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(settings).center());
  }
  // What is stored, as another program reads it.
  QString Stored(const QString& AColumn) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-readonly"), WorkDir() + QStringLiteral("/database.sqlite"),
                  QStringLiteral("select %1 from sys_constants;").arg(AColumn)});
    EXPECT_TRUE(sqlite.waitForFinished(30000)) << "sqlite3 did not answer";
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
  }

  TWinVCLPresenter FPresenter;
  TModalDriver FDriver;
};

}  // namespace

TEST_F(DeskWindows, TheAdministratorChangesTheSettingsInTheirWindowAndAnUnsavedChangeIsDropped) {
  // A wrong password first: the desk asks whether to try again.
  QStringList questions;
  FDriver.Next([&](QWidget* AWindow) {
    FDriver.Next([&](QWidget* ABox) {
      questions << qobject_cast<QMessageBox*>(ABox)->text();
      FDriver.Next([&](QWidget* AAgain) { AnswerLogin(AAgain, QStringLiteral("vyrt")); });
      qobject_cast<QMessageBox*>(ABox)->button(QMessageBox::Yes)->click();
    });
    AnswerLogin(AWindow, QStringLiteral("wrong"));
  });
  ASSERT_NE(FPresenter.Login(FDomain.get()), nullptr);
  EXPECT_EQ(questions,
            QStringList{QStringLiteral("Введены некорректные имя пользователя или пароль\r\nПопробовать ещё раз?")});
  QWidget* main = FPresenter.MainForm();
  ASSERT_TRUE(main && main->isVisible());
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral(" (admin)"))) << main->windowTitle().toStdString();

  // A text, a number, a choice from a list and a Boolean; Ctrl+Enter saves.
  // (QTest types ASCII keys only.)
  OpenSettings([&](QDialog* AWindow) {
    EXPECT_TRUE(AWindow->windowTitle().startsWith(QStringLiteral("Редактирование: ")));
    Type(Control<QLineEdit>(AWindow, "ReporterName"), QStringLiteral("Corvalis AM"));
    Type(Control<QLineEdit>(AWindow, "BankAPILogin"), QStringLiteral("corvalis"));
    Type(Control<QLineEdit>(AWindow, "BankAPIPassword"), QStringLiteral("s3cret"));
    auto* interval = Control<QSpinBox>(AWindow, "BankAPIRequestInterval");
    Type(interval, QStringLiteral("25"));
    auto* profile = Control<QComboBox>(AWindow, "CryptoARMProfile");
    profile->setFocus();
    QTest::keyClick(profile, Qt::Key_Down);
    auto* notify = Control<QCheckBox>(AWindow, "NotifyManagers");
    QTest::mouseClick(notify, Qt::LeftButton);
    QTest::keyClick(interval, Qt::Key_Return, Qt::ControlModifier);
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(Stored(QStringLiteral("reporter_name")), QStringLiteral("Corvalis AM"));
  EXPECT_EQ(Stored(QStringLiteral("request_interval")), QStringLiteral("25"));
  EXPECT_EQ(Stored(QStringLiteral("crypto_arm_profile")), QStringLiteral("Профиль ГОСТ"));
  EXPECT_EQ(Stored(QStringLiteral("notify_managers")), QStringLiteral("1"));

  // Changed again, then closed with the window's own close button and
  // "No" to saving: nothing is stored.
  QStringList asked;
  OpenSettings([&](QDialog* AWindow) {
    EXPECT_EQ(Control<QLineEdit>(AWindow, "ReporterName")->text(), QStringLiteral("Corvalis AM"));
    Type(Control<QLineEdit>(AWindow, "ReporterName"), QStringLiteral("Other"));
    QTest::mouseClick(Control<QCheckBox>(AWindow, "NotifyManagers"), Qt::LeftButton);
    FDriver.Next([&](QWidget* ABox) {
      asked << qobject_cast<QMessageBox*>(ABox)->text();
      qobject_cast<QMessageBox*>(ABox)->button(QMessageBox::No)->click();
    });
    AWindow->close();
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, QStringList{QStringLiteral("Сохранить изменения перед закрытием формы?")});
  EXPECT_EQ(Stored(QStringLiteral("reporter_name")), QStringLiteral("Corvalis AM"));
  EXPECT_EQ(Stored(QStringLiteral("notify_managers")), QStringLiteral("1"));
}

namespace {

// The journal's grid in the main window's current page.
TCollectionEditor* JournalGrid(QWidget* AMain) {
  // The grid has no meta-object of its own: found by its C++ type.
  TCollectionEditor* found = nullptr;
  for (QWidget* widget : AMain->findChildren<QWidget*>())
    if (auto* grid = dynamic_cast<TEntityGrid*>(widget); grid && grid->isVisible())
      found = dynamic_cast<TCollectionEditor*>(TVCLArea::AreaOf(grid));
  return found;
}

QToolButton* Button(QWidget* AWindow, const QString& AText) {
  for (QToolButton* button : AWindow->findChildren<QToolButton*>())
    if (button->text() == AText) return button;
  return nullptr;
}

}  // namespace

TEST_F(DeskWindows, AManagerFiltersGroupsTotalsAndArrangesTheJournal) {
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
  // The desk's question about funds without prepared reports is not this test's.
  QStringList asked;
  FDriver.Next([&](QWidget* AWindow) {
    FDriver.AnswerBoxes(QMessageBox::No, &asked);
    AnswerLogin(AWindow, QStringLiteral("vyrt"));
  });
  ASSERT_NE(FPresenter.Login(FDomain.get()), nullptr);
  QWidget* main = FPresenter.MainForm();
  ASSERT_TRUE(main && main->isVisible());

  const auto openJournal = [&]() -> TCollectionEditor* {
    QToolButton* journal = Button(main, QStringLiteral("Журнал обмена с ЦБ"));
    EXPECT_NE(journal, nullptr);
    if (!journal) return nullptr;
    QTest::mouseClick(journal, Qt::LeftButton);
    QCoreApplication::processEvents();
    return JournalGrid(main);
  };
  TCollectionEditor* grid = openJournal();
  ASSERT_NE(grid, nullptr);
  TUserDataSource* model = grid->Grid()->DataSource();
  EXPECT_EQ(model->RecordCount(), 3);
  const auto action = [&](const char* AName, const QList<QPair<QString, Variant>>& AParams) {
    TView* view = grid->View()->BuildView(QLatin1String(AName) + QStringLiteral("#List"));
    for (const auto& [name, value] : AParams) view->DomainEntity()->_SetFieldValue(nullptr, name, value);
    grid->ExecuteUIAction(view);
  };

  // By text, then by a period that ends on the 7th.
  action("#FilterByText", {{QStringLiteral("Text"), QStringLiteral("первый")}});
  EXPECT_EQ(model->RecordCount(), 2);
  action("#FilterByText", {{QStringLiteral("Text"), QString()}});
  action("#FilterByPeriod", {{QStringLiteral("IsActive"), true},
                             {QStringLiteral("FromDate"), TDateTime()},
                             {QStringLiteral("ToDate"), At(2026, 3, 7, 0)}});
  EXPECT_EQ(model->RecordCount(), 2);
  action("#FilterByPeriod", {{QStringLiteral("IsActive"), false}});
  EXPECT_EQ(model->RecordCount(), 3);

  // Grouped by fund: the box shown, the fund's header dropped on it.
  action("#GroupByColumn", {});
  ASSERT_TRUE(grid->Grid()->GroupBoxVisible());
  QHeaderView* header = grid->Grid()->MasterTableView()->header();
  const int fund = model->ColumnIndex(QStringLiteral("Fund"));
  ASSERT_GE(fund, 0);
  header->setSectionsMovable(true);
  const QPoint from(header->sectionViewportPosition(fund) + 5, header->height() / 2);
  const QPoint onBox = header->viewport()->mapFromGlobal(grid->Grid()->GroupBox()->mapToGlobal(QPoint(10, 5)));
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(header->viewport(), onBox);
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, onBox);
  QCoreApplication::processEvents();
  ASSERT_EQ(model->GroupColumn(), fund);
  QStringList groups;
  for (int i = 0; i < model->GroupCount(); ++i) groups << model->GroupText(i);
  EXPECT_EQ(groups, (QStringList{"ПИФ: Второй (1)", "ПИФ: Первый (2)"}));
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
  TCollectionEditor* again = openJournal();
  ASSERT_NE(again, nullptr);
  QHeaderView* reread = again->Grid()->MasterTableView()->header();
  EXPECT_EQ(reread->sectionSize(date), width);
  EXPECT_EQ(reread->visualIndex(date), 0);
  EXPECT_EQ(reread->sortIndicatorSection(), date);
}
