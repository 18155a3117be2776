// The English dictionary the desk ships: every key the desk looks up on a
// first start, in its main window and in its fixed windows has a text; and
// with English chosen, no window the desk opens shows a Russian text that
// is not record data.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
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

#include "src/GUI/LoginForm.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "test_desk_fixture.h"

namespace {

class DeskEnglish : public TDeskWindowsTest {
 protected:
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

// The "Add" button of a collection's page.
QAbstractButton* AddButton(QWidget* APage) {
  for (QAbstractButton* button : APage->findChildren<QAbstractButton*>()) {
    TVCLArea* area = TVCLArea::AreaOf(button);
    if (area && area->View() && area->View()->Name() == QLatin1String("Add") && button->isVisible()) return button;
  }
  return nullptr;
}

TEST_F(DeskInEnglish, NoWindowShowsARussianTextThatIsNotRecordData) {
  AddFund(QStringLiteral("Первый"));
  FDriver.Next([](QWidget* AWindow) {
    auto* login = dynamic_cast<TLoginFm*>(AWindow);
    ASSERT_NE(login, nullptr);
    login->edLogin->setText(QStringLiteral("admin"));
    login->edPass->setText(QStringLiteral("vyrt"));
    login->accept();
  });
  // Questions the desk asks on its own are not this test's.
  FDriver.AnswerBoxes(QMessageBox::No);
  TInteractor* interactor = FPresenter.Login(FDomain.get());
  ASSERT_NE(interactor, nullptr);
  FDriver.Stop();
  QWidget* main = FPresenter.MainForm();
  ASSERT_TRUE(main && main->isVisible());
  TRussianTexts russian;
  russian.Scan(QStringLiteral("main window"), main);

  // Every collection the navigation opens, and a new record of it.
  QStringList opened;
  for (QToolButton* item : main->findChildren<QToolButton*>()) {
    TVCLArea* area = TVCLArea::AreaOf(item);
    if (!item->isVisible() || !area || !area->View() || area->View()->DefinitionKind() == dkAction) continue;
    const QString name = item->text();
    QTest::mouseClick(item, Qt::LeftButton);
    QCoreApplication::processEvents();
    opened << name;
    russian.Scan(QStringLiteral("page ") + name, main);
    for (QMenu* menu : main->findChildren<QMenu*>()) russian.ScanMenu(menu);
    QAbstractButton* add = AddButton(main);
    if (!add) continue;
    FDriver.Next([&](QWidget* AWindow) {
      russian.Scan(QStringLiteral("new record of ") + name, AWindow);
      FDriver.AnswerBoxes(QMessageBox::No);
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
    QTest::mouseClick(add, Qt::LeftButton);
    QCoreApplication::processEvents();
    popups.stop();
    FDriver.Stop();
  }
  EXPECT_FALSE(opened.isEmpty());

  // The fixed windows.
  for (const char* page : {"options", "about", "rtf_reports"}) {
    FDriver.Next([&](QWidget* AWindow) {
      russian.Scan(QLatin1String(page), AWindow);
      qobject_cast<QDialog*>(AWindow)->reject();
    });
    FPresenter.ShowPage(interactor, QLatin1String(page));
  }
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
