// Logging in and out through the windowed presenter: the login dialog, the
// retry question, the main window, and what goes first while windows are open.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "src/GUI/LoginForm.h"
#include "src/GUI/OkCancelFrame.h"
#include "src/GUI/StartForm.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uSettings.h"
#include "test_presenter_fixture.h"

namespace {

class TLogins : public TPresenterTest {
 protected:
  void SetUp() override {
    TPresenterTest::SetUp();
    RegisterProbeEditors(FPresenter);
  }
  // The driver is stopped before the presenter so that no waiting action fires on windows the
  // presenter closes while it stops. Flushing deferred deletes then frees the windows that were
  // released that way, before the base TearDown runs.
  void TearDown() override {
    FDriver.Stop();
    FPresenter.Stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TPresenterTest::TearDown();
  }
  // Reads the name the presenter saved under Core/LastLogin in the domain's user settings. A
  // successful login writes it, and a cancelled or failed one must leave it as it was.
  QString LastLogin() const {
    return FDomain->UserSettings()->GetValue(QStringLiteral("Core"), QStringLiteral("LastLogin"));
  }
  int SessionCount() const { return FDomain->Sessions()->Count(); }
  // Fills the login dialog and confirms it with Enter in the password.
  static void Answer(QWidget* AWindow, const QString& AName, const QString& APassword) {
    // ASSERT_NE only returns from Answer. The failure message names the class of whatever modal
    // window appeared in place of the login dialog.
    auto* login = dynamic_cast<TLoginFm*>(AWindow);
    ASSERT_NE(login, nullptr) << AWindow->metaObject()->className();
    login->edLogin->setText(AName);
    // Focus goes to the password edit before typing because Return is then pressed there, and that
    // key click is what accepts the dialog.
    login->edPass->setFocus();
    QTest::keyClicks(login->edPass, APassword);
    QTest::keyClick(login->edPass, Qt::Key_Return);
  }
  // The answer is queued before Login is called, because Login blocks in the dialog's modal loop
  // and the driver's zero-interval timer only fires inside that loop. The result is the
  // interactor, or nullptr when nobody got in.
  TInteractor* LoginAs(const QString& AName, const QString& APassword) {
    FDriver.Next([=](QWidget* AWindow) { Answer(AWindow, AName, APassword); });
    return FPresenter.Login(FDomain.get());
  }

  TWinVCLPresenter FPresenter;
  TModalDriver FDriver;
};

}  // namespace

TEST_F(TLogins, AWrongPasswordIsAskedAboutAndTheRightOneOpensTheMainWindow) {
  QStringList questions;
  QString nameShownAgain, passwordShownAgain;
  // Each Next remembers the modal window active when it is called. The Next queued inside the
  // dialog's action therefore waits for the box opened above the dialog, and the Next queued
  // inside the box's action waits for whatever opens after the box: the login dialog shown again.
  FDriver.Next([&](QWidget* AWindow) {
    FDriver.Next([&](QWidget* ABox) {
      auto* box = qobject_cast<QMessageBox*>(ABox);
      ASSERT_NE(box, nullptr);
      questions << box->windowTitle() + QLatin1Char('|') + box->text();
      FDriver.Next([&](QWidget* AAgain) {
        auto* login = dynamic_cast<TLoginFm*>(AAgain);
        ASSERT_NE(login, nullptr);
        nameShownAgain = login->LoginName();
        passwordShownAgain = login->Pass();
        Answer(AAgain, QStringLiteral("admin"), QStringLiteral("secret"));
      });
      // Clicking Yes closes the box, and the presenter reopens the login dialog. The innermost
      // action then reads what the dialog kept and answers with the right password.
      box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(AWindow->windowTitle(), FDomain->AppTitle());
    Answer(AWindow, QStringLiteral("admin"), QStringLiteral("wrong"));
  });
  TInteractor* interactor = FPresenter.Login(FDomain.get());
  ASSERT_NE(interactor, nullptr);
  EXPECT_EQ(
      questions,
      QStringList{QStringLiteral("Ошибка|Введены некорректные имя пользователя или пароль\r\nПопробовать ещё раз?")});
  EXPECT_EQ(nameShownAgain, QStringLiteral("admin"));
  // The retry keeps the typed name but clears the password.
  EXPECT_EQ(passwordShownAgain, QString());
  EXPECT_EQ(LastLogin(), QStringLiteral("admin"));
  EXPECT_EQ(interactor->Session()->CurrentUserName(), QStringLiteral("admin"));
  EXPECT_EQ(FPresenter.InteractorCount(), 1);
  QWidget* main = FPresenter.MainForm();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isVisible());
  // After login, the main window's caption is the application title followed by the user name in
  // parentheses.
  EXPECT_EQ(main->windowTitle(), FDomain->AppTitle() + QStringLiteral(" (admin)"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), FDomain->AppTitle());
}

TEST_F(TLogins, CancelOrGivingUpLogsNobodyIn) {
  // Seeding "user" checks two things at once: that the dialog offers the last login, and that the
  // failed attempts below do not overwrite it.
  FDomain->UserSettings()->SetValue(QStringLiteral("Core"), QStringLiteral("LastLogin"), QStringLiteral("user"));
  QString offered;
  FDriver.Next([&](QWidget* AWindow) {
    offered = dynamic_cast<TLoginFm*>(AWindow)->LoginName();
    // reject() is the Cancel path, so Login returns nullptr without asking anything.
    static_cast<QDialog*>(AWindow)->reject();
  });
  EXPECT_EQ(FPresenter.Login(FDomain.get()), nullptr);
  EXPECT_EQ(offered, QStringLiteral("user")) << "the last login is offered";
  // A wrong password, and No to trying again.
  FDriver.Next([&](QWidget* AWindow) {
    // The box handler is queued before Answer, because the box opens during Answer's Return key
    // and runs its own modal loop, where this handler's timer fires.
    FDriver.Next([&](QWidget* ABox) { static_cast<QMessageBox*>(ABox)->button(QMessageBox::No)->click(); });
    Answer(AWindow, QStringLiteral("admin"), QStringLiteral("wrong"));
  });
  EXPECT_EQ(FPresenter.Login(FDomain.get()), nullptr);
  EXPECT_EQ(FPresenter.InteractorCount(), 0);
  EXPECT_EQ(SessionCount(), 0);
  EXPECT_EQ(LastLogin(), QStringLiteral("user"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Платформа"));
}

TEST_F(TLogins, ClosingTheMainWindowAsksThenLogsOut) {
  ASSERT_NE(LoginAs(QStringLiteral("admin"), QStringLiteral("secret")), nullptr);
  QPointer<QWidget> main = FPresenter.MainForm();
  ASSERT_TRUE(main);
  // Answering No to the close question keeps the window open and the interactor alive.
  FDriver.Next([](QWidget* ABox) { static_cast<QMessageBox*>(ABox)->button(QMessageBox::No)->click(); });
  main->close();
  EXPECT_TRUE(main && main->isVisible()) << "the user stays";
  EXPECT_EQ(FPresenter.InteractorCount(), 1);
  FDriver.Next([](QWidget* ABox) { static_cast<QMessageBox*>(ABox)->button(QMessageBox::Yes)->click(); });
  main->close();
  // The main window is only deleted once the deferred deletes are flushed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(main) << "the window is freed";
  EXPECT_EQ(FPresenter.InteractorCount(), 0);
  EXPECT_EQ(SessionCount(), 0);
}

// The user's session ends while an edit window is modal (a logout from the
// script, the domain stopping): the window ends, and nothing below it
// touches what went.
TEST_F(TLogins, TheSessionGoingWhileAChildWindowIsOpenEndsTheWindow) {
  // The same scenario runs once ending the session by logout and once by stopping the domain.
  // Stopping the presenter at the end of each pass lets the next pass log in afresh.
  for (const bool stopDomain : {false, true}) {
    SCOPED_TRACE(stopDomain ? "domain stopped" : "logged out");
    TInteractor* interactor = LoginAs(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(interactor, nullptr);
    TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
    bool closed = false;
    FDriver.Next([&](QWidget* AWindow) {
      QPointer<QWidget> window = AWindow;
      if (stopDomain)
        StopDomain();
      else
        FPresenter.Logout(interactor);
      // The check runs right after the session ends, so the window must have been deleted or
      // hidden synchronously rather than later.
      closed = !window || !window->isVisible();
    });
    bool result = true;
    // AtomicEditEntity blocks in the edit window's modal loop until that window ends. The initial
    // true is there so that a call that returns without setting the result cannot pass.
    try {
      result = interactor->AtomicEditEntity([&](TChangeHolder*) { return interactor->GetViewOfEntity(fund); }, nullptr);
    } catch (const std::exception& e) {
      // The edit cannot end in a session that went; saying so is fine.
      result = false;
      SUCCEED() << e.what();
    }
    EXPECT_FALSE(result);
    EXPECT_TRUE(closed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Counts are checked only in the logout pass. The stopped-domain pass checks just the result
    // and the closed window.
    if (!stopDomain) {
      EXPECT_EQ(FPresenter.InteractorCount(), 0);
      EXPECT_EQ(SessionCount(), 0);
    }
    FPresenter.Stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(TLoginForm, EnterOkAndACardReadCloseItWithOkAndTheTextsAreThePlatforms) {
  TLoginFm form;
  form.Init(QStringLiteral("Заголовок"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Заголовок"));
  EXPECT_EQ(form.lblLogin->text(), QStringLiteral("Пользователь"));
  EXPECT_EQ(form.lblPassword->text(), QStringLiteral("Пароль"));
  EXPECT_EQ(form.OkCancelFrm1->btnOk->text(), QStringLiteral("Ок"));
  EXPECT_EQ(form.OkCancelFrm1->btnCancel->text(), QStringLiteral("Отмена"));
  EXPECT_EQ(form.edPass->echoMode(), QLineEdit::Password);
  // isVisibleTo checks the card-reader edit against the form, so it works before the form is
  // shown.
  EXPECT_FALSE(form.edRFID->isVisibleTo(&form));
  form.show();
  // The sizes are minimums because showing the form may let its layout grow it. The button frame's
  // height is exact.
  EXPECT_GE(form.width(), 386);
  EXPECT_GE(form.height(), 193);
  EXPECT_EQ(form.OkCancelFrm1->height(), 43);
  EXPECT_GE(form.OkCancelFrm1->btnOk->width(), 73);
  EXPECT_LT(form.OkCancelFrm1->btnOk->x(), form.OkCancelFrm1->btnCancel->x());

  // These are four ways to accept the dialog: Return in the login edit, keypad Enter in the
  // password edit, the OK button, and a card read.
  const std::function<void()> closers[] = {
      [&] { QTest::keyClick(form.edLogin, Qt::Key_Return); },
      [&] { QTest::keyClick(form.edPass, Qt::Key_Enter, Qt::KeypadModifier); },
      [&] { form.OkCancelFrm1->btnOk->click(); },
      [&] { form.OnRFIDReceived(QStringLiteral("CARD-7")); },
  };
  for (size_t i = 0; i < std::size(closers); ++i) {
    SCOPED_TRACE(i);
    // The result is reset to Rejected and the form reshown on each pass, so an Accepted result can
    // only come from that pass's closer.
    form.setResult(QDialog::Rejected);
    form.show();
    // Key clicks need an active window, and the window system would activate the form too late.
    QApplication::setActiveWindow(&form);
    closers[i]();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  // The card text read by the last closer stays available after the dialog has closed.
  EXPECT_EQ(form.RFID(), QStringLiteral("CARD-7"));
  form.show();
  form.OkCancelFrm1->btnCancel->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST(TStartForm, TextsAndTheLanguageListAreThePlatformsAndRunNeedsASelection) {
  TWinVCLPresenter presenter;
  TStartFm form;
  form.Init(&presenter);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Выбор конфигурации"));
  EXPECT_EQ(form.lblAvailableConfigurations->text(), QStringLiteral("Доступные конфигурации"));
  EXPECT_EQ(form.lblLanguage->text(), QStringLiteral("Язык платформы"));
  EXPECT_EQ(form.btnRun->text(), QStringLiteral("Запуск"));
  ASSERT_EQ(form.cbxLanguage->count(), 1);
  EXPECT_EQ(form.cbxLanguage->currentText(), QStringLiteral("Русский"));
  // This presenter was never given a platform, so the domain list is empty and nothing can be
  // selected.
  EXPECT_EQ(form.lbxActiveDomains->count(), 0) << "no platform, no domains";
  // Nothing selected: nothing runs (a login would open its dialog).
  form.btnRun->click();
  // No login dialog exists, which shows that Run did not reach a login.
  EXPECT_EQ(presenter.LoginForm(), nullptr);
  form.Deinit();
}
