// The desk as a member of staff uses it: the real configuration, its
// layouts and editors, driven through the widgets only, and what it stored
// read back from the SQLite file.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "CorvalisDesk.h"
#include "src/GUI/LoginForm.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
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
