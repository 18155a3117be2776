// The English dictionary the desk ships: every key the desk looks up on a
// first start, in its main window and in its fixed windows has a text; and
// with English chosen, no window the desk opens shows a Russian text that
// is not record data.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "src/GUI/DebugForm.h"
#include "src/GUI/LoginForm.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclEntityGrid.h"
#include "src/Platform/Presenter/VCL/Editors/vclUserDataSource.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uSettings.h"
#include "test_desk_fixture.h"

namespace {

class DeskEnglish : public TDeskWindowsTest {
 protected:
  void BeforeStart() override {
    // A developer's installation: it also has the debug information window.
    TIniSettings(WorkDir() + QStringLiteral("/settings.ini"))
        .SetValue(QStringLiteral("Core"), QStringLiteral("Deployment"), QStringLiteral("dev"));
  }
  static TLngDictionary Shipped(const QString& AFileName) {
    QFile file(AFileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    return TLngDictionary::FromBytes(file.readAll());
  }
};

TEST_F(DeskEnglish, EveryKeyTheDeskLooksUpHasAnEnglishText) {
  FDriver.Next([](QWidget* AWindow) {
    auto* login = dynamic_cast<TLoginFm*>(AWindow);
    ASSERT_NE(login, nullptr);
    login->edLogin->setText(QStringLiteral("admin"));
    login->edPass->setText(QStringLiteral("vyrt"));
    login->accept();
  });
  TInteractor* interactor = FPresenter.Login(FDomain.get());
  ASSERT_NE(interactor, nullptr);
  // The fixed windows record their keys too.
  for (const char* page : {"options", "about", "rtf_reports"}) {
    FDriver.Next([](QWidget* AWindow) { qobject_cast<QDialog*>(AWindow)->reject(); });
    FPresenter.ShowPage(interactor, QLatin1String(page));
  }
  FPresenter.ShowPage(interactor, QStringLiteral("debug"));
  ASSERT_NE(FPresenter.DebugForm(), nullptr);
  QStringList keys;
  Configuration()->Localizator()->FillKeys(keys);
  ASSERT_FALSE(keys.isEmpty());
  const TLngDictionary english =
      Shipped(QStringLiteral(DESK_SOLUTION_DIR) + QStringLiteral("/translations/english.lng"));
  QStringList missing;
  for (const QString& key : keys)
    if (!english.Contains(key)) missing << key;
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " keys without English text:\n"
                                 << missing.join(QLatin1Char('\n')).toStdString();
}

// A widget's place in its window: the object names (else class names) from the window down.
QString PathOf(const QObject* AObject) {
  QStringList parts;
  for (const QObject* object = AObject; object; object = object->parent()) {
    parts.prepend(object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                 : object->objectName());
    if (object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow()) break;
  }
  return parts.join(QLatin1Char('/'));
}

// Every text of a window the user reads that is not a record's value and
// still has Cyrillic letters, as "window: path: text". Editors' contents
// and grid cells are record data and are not read.
class TRussianTexts {
 public:
  void Scan(const QString& AWindowName, QWidget* AWindow) {
    FWindow = AWindowName;
    Check(AWindow, QStringLiteral("title"), AWindow->windowTitle());
    ScanActions(AWindow, AWindow->actions());
    for (QWidget* widget : AWindow->findChildren<QWidget*>()) {
      if (auto* menu = qobject_cast<QMenu*>(widget)) {
        // Pop-up menus are read though hidden: they show on a right click.
        Check(menu, QStringLiteral("title"), menu->title());
        ScanActions(menu, menu->actions());
        continue;
      }
      if (!widget->isVisibleTo(AWindow)) continue;
      ScanActions(widget, widget->actions());
      Check(widget, QStringLiteral("tool tip"), widget->toolTip());
      if (auto* label = qobject_cast<QLabel*>(widget))
        Check(widget, QString(), label->text());
      else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        Check(widget, QString(), button->text());
      else if (auto* group = qobject_cast<QGroupBox*>(widget))
        Check(widget, QString(), group->title());
      else if (auto* tabs = qobject_cast<QTabBar*>(widget))
        for (int i = 0; i < tabs->count(); ++i) Check(widget, QStringLiteral("tab %1").arg(i), tabs->tabText(i));
      else if (auto* header = qobject_cast<QHeaderView*>(widget); header && header->model())
        for (int i = 0; i < header->count(); ++i)
          if (!header->isSectionHidden(i))
            Check(widget, QStringLiteral("column %1").arg(i),
                  header->model()->headerData(i, header->orientation()).toString());
    }
  }
  // The pop-up menus a window's areas keep without a parent widget.
  void ScanMenu(QMenu* AMenu) {
    Check(AMenu, QStringLiteral("title"), AMenu->title());
    ScanActions(AMenu, AMenu->actions());
  }
  // What a grid shows besides its records: the group-by box (shown for the
  // look), the empty grid's text, the footer, and the cells whose text the
  // desk makes (Boolean and state columns).
  void ScanGrid(const QString& AWindowName, TEntityGrid* AGrid) {
    FWindow = AWindowName;
    const bool grouping = AGrid->GroupBoxVisible();
    AGrid->SetGroupBoxVisible(true);
    for (QWidget* widget : AGrid->GroupBox()->findChildren<QWidget*>())
      if (widget->isVisibleTo(AGrid)) {
        if (auto* label = qobject_cast<QLabel*>(widget)) Check(widget, QString(), label->text());
        Check(widget, QStringLiteral("tool tip"), widget->toolTip());
      }
    AGrid->SetGroupBoxVisible(grouping);
    if (auto* noData = AGrid->findChild<QLabel*>(QStringLiteral("NoDataText")))
      Check(noData, QString(), noData->text());
    TUserDataSource* data = AGrid->DataSource();
    for (int column = 0; column < data->columnCount(); ++column) {
      Check(AGrid->Footer(), QStringLiteral("footer %1").arg(column), data->FooterText(column));
      const TFieldDef* field = data->Columns()[size_t(column)].FieldDef;
      if (!field || (field->Kind() != fkBoolean && field->Kind() != fkEnum)) continue;
      for (TEntity* entity : AGrid->FilteredData())
        Check(AGrid, QStringLiteral("cell of ") + field->Name(), data->CellText(entity, column));
    }
  }
  const QStringList& Found() const { return FFound; }

 private:
  void ScanActions(const QObject* AOwner, const QList<QAction*>& AActions) {
    for (QAction* action : AActions) {
      Check(AOwner, QStringLiteral("action"), action->text());
      if (QMenu* menu = action->menu(); menu && menu != AOwner && !FSeen.contains(menu)) {
        FSeen << menu;
        ScanActions(menu, menu->actions());
      }
    }
  }
  void Check(const QObject* AObject, const QString& AWhat, const QString& AText) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    if (!AText.contains(cyrillic)) return;
    const QString line = FWindow + QStringLiteral(": ") + PathOf(AObject) +
                         (AWhat.isEmpty() ? QString() : QStringLiteral(" (") + AWhat + QLatin1Char(')')) +
                         QStringLiteral(": ") + AText;
    if (!FFound.contains(line)) FFound << line;
  }

  QString FWindow;
  QStringList FFound;
  QList<const QMenu*> FSeen;
};

class DeskInEnglish : public DeskEnglish {
 protected:
  void SetUp() override {
    DeskEnglish::SetUp();
    // The shipped dictionary in a folder of the test's own: lookups of keys
    // it lacks are recorded there.
    const QString dir = FTemp.Path() + QStringLiteral("/english");
    QDir().mkpath(dir);
    QFile::copy(QStringLiteral(DESK_SOLUTION_DIR) + QStringLiteral("/translations/english.lng"),
                dir + QStringLiteral("/english.lng"));
    FEnglish = std::make_unique<TLocalizator>(dir, QString());
    FDomain->SetTranslator(std::make_unique<TTranslator>(FEnglish.get(), QStringLiteral("english")));
  }
  void TearDown() override {
    DeskEnglish::TearDown();
    FEnglish.reset();
  }
  std::unique_ptr<TLocalizator> FEnglish;
};

// The button of a page's action view named AName.
QAbstractButton* ActionButton(QWidget* APage, const QString& AName) {
  for (QAbstractButton* button : APage->findChildren<QAbstractButton*>()) {
    TVCLArea* area = TVCLArea::AreaOf(button);
    if (area && area->View() && area->View()->Name() == AName && button->isVisible()) return button;
  }
  return nullptr;
}

TEntityGrid* VisibleGrid(QWidget* AWindow) {
  for (QFrame* frame : AWindow->findChildren<QFrame*>())
    if (auto* grid = dynamic_cast<TEntityGrid*>(frame); grid && grid->isVisible()) return grid;
  return nullptr;
}

TEST_F(DeskInEnglish, NoWindowShowsARussianTextThatIsNotRecordData) {
  // Record data in Latin letters: any Cyrillic text left is the desk's own.
  AddFund(QStringLiteral("First fund"));
  TRussianTexts russian;
  int answered = 0;
  // Every modal window opened meanwhile is read; message boxes are answered No.
  std::function<void()> answerBoxes = [&] {
    FDriver.Next([&](QWidget* AWindow) {
      answerBoxes();
      ++answered;
      russian.Scan(QStringLiteral("message box"), AWindow);
      auto* box = qobject_cast<QMessageBox*>(AWindow);
      QAbstractButton* button = box ? box->button(QMessageBox::No) : nullptr;
      if (box && !button) button = box->escapeButton();
      if (button)
        button->click();
      else if (auto* dialog = qobject_cast<QDialog*>(AWindow))
        dialog->reject();
    });
  };
  FDriver.Next([&](QWidget* AWindow) {
    auto* login = dynamic_cast<TLoginFm*>(AWindow);
    ASSERT_NE(login, nullptr);
    login->edLogin->setText(QStringLiteral("admin"));
    login->edPass->setText(QStringLiteral("vyrt"));
    login->accept();
    // Questions the desk asks on its own.
    answerBoxes();
  });
  TInteractor* interactor = FPresenter.Login(FDomain.get());
  ASSERT_NE(interactor, nullptr);
  FDriver.Stop();
  QWidget* main = FPresenter.MainForm();
  ASSERT_TRUE(main && main->isVisible());
  russian.Scan(QStringLiteral("main window"), main);

  // A window the next click opens modally is read and closed.
  const auto openAndRead = [&](QAbstractButton* AButton, const QString& AName) {
    FDriver.Next([&, AName](QWidget* AWindow) {
      russian.Scan(AName, AWindow);
      answerBoxes();
      AWindow->close();
    });
    // An "Add" over several kinds of records asks for the kind in a pop-up menu first.
    QTimer popups;
    popups.setInterval(0);
    QObject::connect(&popups, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        russian.ScanMenu(menu);
        menu->close();
      }
    });
    popups.start();
    QTest::mouseClick(AButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    popups.stop();
    FDriver.Stop();
  };

  // Every collection the navigation opens: its grid with a record, the
  // grid's pop-up menu, a new record, and the record's edit and view windows.
  QStringList opened, withoutRecord;
  bool exported = false;
  for (QToolButton* item : main->findChildren<QToolButton*>()) {
    TVCLArea* area = TVCLArea::AreaOf(item);
    if (!item->isVisible() || !area || !area->View() || area->View()->DefinitionKind() == dkAction) continue;
    const QString name = item->text();
    QTest::mouseClick(item, Qt::LeftButton);
    QCoreApplication::processEvents();
    opened << name;
    TEntityGrid* grid = VisibleGrid(main);
    if (grid && grid->FilteredData().empty() && grid->AllData() && grid->AllData()->MainDefinition()) {
      russian.ScanGrid(QStringLiteral("empty grid of ") + name, grid);
      // The numerators and the catalogue of collections are no collections to add to.
      if (TCollection* collection = Coll(grid->AllData()->MainDefinition()->Name())) {
        Add(collection->Name(), {});
        QCoreApplication::processEvents();
      }
    }
    russian.Scan(QStringLiteral("page ") + name, main);
    for (QMenu* menu : main->findChildren<QMenu*>()) russian.ScanMenu(menu);
    if (!grid) continue;
    russian.ScanGrid(QStringLiteral("grid of ") + name, grid);
    QTreeView* table = grid->MasterTableView();
    if (table->contextMenuPolicy() == Qt::CustomContextMenu) {
      Q_EMIT table->customContextMenuRequested(QPoint(4, 4));
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        russian.ScanMenu(menu);
        menu->close();
      }
    }
    if (QAbstractButton* add = ActionButton(main, QStringLiteral("Add")))
      openAndRead(add, QStringLiteral("new record of ") + name);
    if (grid->FilteredData().empty()) {
      if (Coll(grid->AllData()->MainDefinition()->Name())) withoutRecord << name;
      continue;
    }
    const QModelIndex first = grid->DataSource()->index(0, 0);
    table->setCurrentIndex(first);
    table->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    for (const char* action : {"Edit", "View"})
      if (QAbstractButton* button = ActionButton(main, QLatin1String(action)); button && button->isEnabled())
        openAndRead(button, QLatin1String(action) + QStringLiteral(" window of ") + name);
    // The question after an export.
    if (QAbstractButton* exportButton = ActionButton(main, QStringLiteral("#ExportToCsv")); exportButton && !exported) {
      exported = true;
      const QString file = FTemp.Path() + QStringLiteral("/export.xlsx");
      FDriver.Next([&](QWidget* AWindow) {
        auto* dialog = qobject_cast<QFileDialog*>(AWindow);
        ASSERT_NE(dialog, nullptr);
        answerBoxes();
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();  // a file dialog hides accept()
      });
      const int before = answered;
      QTest::mouseClick(exportButton, Qt::LeftButton);
      QCoreApplication::processEvents();
      FDriver.Stop();
      EXPECT_EQ(answered, before + 1) << "no question after the export";
    }
  }
  EXPECT_FALSE(opened.isEmpty());
  EXPECT_TRUE(exported);
  EXPECT_TRUE(withoutRecord.isEmpty()) << "no record to open in: " << withoutRecord.join(", ").toStdString();

  // The fixed windows.
  for (const char* page : {"options", "about", "rtf_reports"}) {
    FDriver.Next([&](QWidget* AWindow) {
      russian.Scan(QLatin1String(page), AWindow);
      qobject_cast<QDialog*>(AWindow)->reject();
    });
    FPresenter.ShowPage(interactor, QLatin1String(page));
  }
  FPresenter.ShowPage(interactor, QStringLiteral("debug"));
  ASSERT_NE(FPresenter.DebugForm(), nullptr);
  russian.Scan(QStringLiteral("debug"), FPresenter.DebugForm());
  FPresenter.DebugForm()->close();

  // The keys looked up without an English text name what to add.
  QStringList missing;
  FEnglish->FillKeys(missing);
  EXPECT_TRUE(russian.Found().isEmpty()) << "opened: " << opened.join(QStringLiteral(", ")).toStdString() << "\n"
                                         << russian.Found().size() << " Russian texts:\n"
                                         << russian.Found().join(QLatin1Char('\n')).toStdString()
                                         << "\nkeys without English text:\n"
                                         << missing.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
