// The desk as a member of staff uses it: the real configuration, its
// layouts and editors, driven through the widgets only, and what it stored
// read back from the SQLite file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "test_desk_fixture.h"

namespace {

class DeskWindows : public TDeskWindowsTest {
 protected:
  void SetUp() override {
    TDeskWindowsTest::SetUp();
    // A signing profile to choose: the settings cannot be saved without one.
    Add(QStringLiteral("CryptoARMProfiles"), {{QStringLiteral("Name"), QStringLiteral("Профиль ГОСТ")}});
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
