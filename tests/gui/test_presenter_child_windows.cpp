// Modal child windows of the windowed presenter: their caption, keys, the
// close question, validation, and what goes first while one is open.
#include <QDialog>
#include <QMessageBox>
#include <QTest>

#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uSession.h"
#include "test_presenter_fixture.h"

namespace {

// Adds helpers to TWindowTest's logged-in session and interactor: field requirements for Funds,
// typing into a field's line edit, and sending keys to whatever holds focus in a child window.
class TChildWindows : public TWindowTest {
 protected:
  // Funds' "Code" must be filled; an empty text is no value.
  void RequireCode() {
    auto* code = dynamic_cast<TSimpleFieldDef*>(
        FConfiguration->DefinitionByName(QStringLiteral("Funds"))->FieldByName(QStringLiteral("Code")));
    ASSERT_NE(code, nullptr);
    code->SetNullValue(QString());
    code->SetFlags(cfRequired);
  }
  QString NameOf(TEntity* AEntity) const {
    return AEntity ? VarToStr(AEntity->GetFieldValue(QStringLiteral("Name"))) : QStringLiteral("<none>");
  }
  // Types into a field's editor, which keeps the focus.
  static void Type(QDialog* AWindow, const QString& AFieldName, const QString& AText) {
    // EditOf finds the line edit whose object name equals the field name.
    QLineEdit* edit = EditOf(AWindow, AFieldName);
    ASSERT_NE(edit, nullptr) << AFieldName.toStdString();
    // A message box closed meanwhile took the activation with it.
    QApplication::setActiveWindow(AWindow);
    edit->setFocus();
    // Selecting all makes the typed text replace the old value. The editor keeps focus, so
    // editingFinished has not fired and the model still holds the old value.
    edit->selectAll();
    QTest::keyClicks(edit, AText);
  }
  static void Key(QDialog* AWindow, Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    // The key goes to the focused widget when it lies inside this window, otherwise to the window
    // itself. Both an editor's handling and the dialog's own shortcuts therefore see it.
    QTest::keyClick(target && AWindow->isAncestorOf(target) ? target : AWindow, AKey, AModifiers);
  }
};

}  // namespace

TEST_F(TChildWindows, TheCaptionSaysWhatTheWindowIsFor) {
  OpenMainForm();
  QString caption;
  TEntity* archived = AddStored(QStringLiteral("Archive"), QStringLiteral("Old"));
  // Every window the interactor opens here has a 12-point font. Closing it from the action lets
  // the blocking call below return with the caption recorded.
  const auto remember = [&](QWidget* AWindow) {
    caption = AWindow->windowTitle();
    EXPECT_EQ(AWindow->font().pointSize(), 12);
    AWindow->close();
  };
  FDriver.Next(remember);
  // ViewEntity blocks until the window closes, so the caption is set by the next line.
  FInteractor->ViewEntity(FInteractor->GetViewOfEntity(archived));
  EXPECT_EQ(caption, QStringLiteral("Просмотр: Архив"));
  FDriver.Next(remember);
  FInteractor->AtomicEditParams(RootView()->BuildView(QStringLiteral("Recalc")));
  EXPECT_EQ(caption, QStringLiteral("Параметры: Пересчитать"));
  EditNewFund([&](QDialog* AWindow) { remember(AWindow); });
  EXPECT_EQ(caption, QStringLiteral("Редактирование: Фонды"));
}

TEST_F(TChildWindows, AValueTypedIntoTheFocusedEditorIsKeptWhenCtrlEnterClosesTheWindow) {
  // The editor writes only when it is left; OK must not lose what it holds.
  RequireCode();
  OpenMainForm();
  QStringList boxes;
  TEntity* created = nullptr;
  const bool result = EditNewFund(
      [&](QDialog* AWindow) {
        FDriver.AnswerBoxes(QMessageBox::Ok, &boxes);
        Type(AWindow, QStringLiteral("Name"), QStringLiteral("Beta"));
        Type(AWindow, QStringLiteral("Code"), QStringLiteral("B-1"));
        // Ctrl+Enter is pressed while the Code editor still has focus, so B-1 only reaches the
        // stored record if OK takes the focused editor's text.
        Key(AWindow, Qt::Key_Return, Qt::ControlModifier);
        // If OK left the window open, it is rejected here so that AtomicEditEntity returns and the
        // expectations can report instead of the test hanging.
        if (AWindow->isVisible()) AWindow->reject();
      },
      &created);
  EXPECT_EQ(boxes, QStringList());
  ASSERT_TRUE(result);
  ASSERT_NE(created, nullptr);
  EXPECT_GT(created->ID(), 0) << "stored";
  EXPECT_EQ(VarToStr(created->GetFieldValue(QStringLiteral("Code"))), QStringLiteral("B-1"));
}

TEST_F(TChildWindows, RequiredFieldsAreReportedBeforeADuplicateAndBothKeepTheWindowOpen) {
  RequireCode();
  FConfiguration->DefinitionByName(QStringLiteral("Funds"))->AddUniqueIndex(QStringLiteral("Name"));
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  OpenMainForm();
  QStringList boxes;
  bool openAfterRequired = false, openAfterDuplicate = false;
  TEntity* created = nullptr;
  // In order: Name "Alpha" with Code empty gives the required message; Code "A-2" then hits the
  // unique index on Name against the stored "Alpha"; Name "Gamma" then saves. The order of the two
  // texts shows that required fields are checked before the duplicate.
  const bool result = EditNewFund(
      [&](QDialog* AWindow) {
        FDriver.AnswerBoxes(QMessageBox::Ok, &boxes);
        Type(AWindow, QStringLiteral("Name"), QStringLiteral("Alpha"));
        Key(AWindow, Qt::Key_Return, Qt::ControlModifier);
        openAfterRequired = AWindow->isVisible();
        Type(AWindow, QStringLiteral("Code"), QStringLiteral("A-2"));
        Key(AWindow, Qt::Key_Return, Qt::ControlModifier);
        openAfterDuplicate = AWindow->isVisible();
        Type(AWindow, QStringLiteral("Name"), QStringLiteral("Gamma"));
        Key(AWindow, Qt::Key_Return, Qt::ControlModifier);
        if (AWindow->isVisible()) AWindow->reject();
      },
      &created);
  EXPECT_EQ(boxes, (QStringList{QStringLiteral("Не заполнены обязательные поля. \r\nКод"),
                                QStringLiteral("Такая запись уже существует [Alpha]")}));
  EXPECT_TRUE(openAfterRequired);
  EXPECT_TRUE(openAfterDuplicate);
  ASSERT_TRUE(result);
  EXPECT_EQ(NameOf(created), QStringLiteral("Gamma"));
}

TEST_F(TChildWindows, ClosingAsksAboutChangesOnlyWhenThereAreSome) {
  OpenMainForm();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  // Answer is the button AnswerBoxes presses, Result is what EditEntity must return, and Stored is
  // the name the fund must have afterwards.
  const struct {
    const char* Name;
    bool Change;
    QMessageBox::StandardButton Answer;
    bool Result;
    const char* Stored;
  } cases[] = {
      {"unchanged", false, QMessageBox::Cancel, false, "Alpha"},  // no question: the answer is never given
      {"discard", true, QMessageBox::No, false, "Alpha"},
      {"save", true, QMessageBox::Yes, true, "Changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList questions;
    const bool result = EditEntity(fund, [&](QDialog* AWindow) {
      FDriver.AnswerBoxes(c.Answer, &questions);
      if (c.Change) Type(AWindow, QStringLiteral("Name"), QStringLiteral("Changed"));
      Key(AWindow, Qt::Key_Escape);
      // done() with the Cancel result is a fallback for when Escape left the window open, so the
      // loop cannot hang.
      if (AWindow->isVisible()) AWindow->done(ModalResultOf(drCancel));
    });
    // AnswerBoxes keeps re-arming itself. Stopping the driver drops the waiting timer so it cannot
    // act on the next case's window.
    FDriver.Stop();
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(questions,
              c.Change ? QStringList{QStringLiteral("Сохранить изменения перед закрытием формы?")} : QStringList());
    EXPECT_EQ(NameOf(fund), QString::fromUtf8(c.Stored));
  }
  // A new record closed at once is not asked about either.
  QStringList questions;
  // Closing an untouched new record must add nothing to Funds.
  const int before = Coll(QStringLiteral("Funds"))->Count();
  EXPECT_FALSE(EditNewFund([&](QDialog* AWindow) {
    FDriver.AnswerBoxes(QMessageBox::Yes, &questions);
    AWindow->close();
  }));
  EXPECT_EQ(questions, QStringList());
  EXPECT_EQ(Coll(QStringLiteral("Funds"))->Count(), before);
}

TEST_F(TChildWindows, CancellingTheQuestionKeepsTheWindowOpen) {
  OpenMainForm();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  bool openAfterCancel = false;
  int questions = 0;
  const bool result = EditEntity(fund, [&](QDialog* AWindow) {
    Type(AWindow, QStringLiteral("Name"), QStringLiteral("Changed"));
    // Each handler is queued just before close(), because close() opens the question synchronously
    // in its own modal loop.
    FDriver.Next([&](QWidget* ABox) {
      ++questions;
      Press(ABox, QMessageBox::Cancel);
    });
    AWindow->close();
    openAfterCancel = AWindow->isVisible();
    FDriver.Next([&](QWidget* ABox) {
      ++questions;
      Press(ABox, QMessageBox::No);
    });
    AWindow->close();
  });
  EXPECT_TRUE(openAfterCancel);
  EXPECT_EQ(questions, 2);
  EXPECT_FALSE(result);
  EXPECT_EQ(NameOf(fund), QStringLiteral("Alpha"));
}

TEST_F(TChildWindows, EnterMovesOnShiftEnterDoesNothingEscapeCloses) {
  OpenMainForm();
  QWidget *name = nullptr, *afterEnter = nullptr, *afterShiftEnter = nullptr;
  bool openAfterShiftEnter = false;
  EditNewFund([&](QDialog* AWindow) {
    name = EditOf(AWindow, QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // Return is sent to the Name editor, which Key finds focused inside the window.
    Key(AWindow, Qt::Key_Return);
    afterEnter = QApplication::focusWidget();
    Key(AWindow, Qt::Key_Return, Qt::ShiftModifier);
    afterShiftEnter = QApplication::focusWidget();
    openAfterShiftEnter = AWindow->isVisible();
    Key(AWindow, Qt::Key_Escape);
  });
  EXPECT_NE(afterEnter, nullptr);
  EXPECT_NE(afterEnter, name) << "Enter moves to the next control";
  EXPECT_TRUE(openAfterShiftEnter);
  EXPECT_EQ(afterShiftEnter, afterEnter);
}

// Another workstation (or the domain itself) deletes the record while its
// window is open: closing the window, with OK or without, neither fails
// nor brings the record back.
TEST_F(TChildWindows, TheRecordDeletedWhileItsWindowIsOpenIsNotWrittenBack) {
  OpenMainForm();
  // Ctrl+Return is the OK path and Escape the cancel path. A fresh "Doomed" fund is stored for
  // each.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Ctrl+Enter" : "Escape");
    TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Doomed"));
    const int32_t id = static_cast<int32_t>(fund->ID());
    const int before = Coll(QStringLiteral("Funds"))->Count();
    QStringList boxes;
    bool result = true;
    try {
      result = EditEntity(fund, [&](QDialog* AWindow) {
        FDriver.AnswerBoxes(QMessageBox::No, &boxes);
        Type(AWindow, QStringLiteral("Name"), QStringLiteral("Edited"));
        // The domain session deletes the fund in its own committed modification while this
        // session's edit window is still open.
        TUserSession* other = FDomain->DomainSession();
        other->AtomicModification([&](TChangeHolder* AHolder) {
          fund->Delete(AHolder);
          return true;
        });
        Key(AWindow, key, key == Qt::Key_Return ? Qt::ControlModifier : Qt::NoModifier);
        if (AWindow->isVisible()) AWindow->done(ModalResultOf(drCancel));
      });
    } catch (const std::exception& e) {
      result = false;
      SUCCEED() << "refused: " << e.what();
    }
    FDriver.Stop();
    EXPECT_FALSE(result);
    // One fewer fund than before: the deletion stands, and closing the window did not store the
    // record again.
    EXPECT_EQ(Coll(QStringLiteral("Funds"))->Count(), before - 1);
    EXPECT_EQ(Coll(QStringLiteral("Funds"))->EntityByID(id), nullptr);
    // No change holder may be left open in the editing session.
    EXPECT_TRUE(FSession->Holders().empty());
  }
}

// A progress window: no close handling, and a timer the callback starts and
// is then called by, while the window is shown.
TEST_F(TChildWindows, AProgressWindowRunsOnItsCallbacksTimer) {
  OpenMainForm();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  int calls = 0;
  QPointer<QDialog> window;
  const TNavigateCallback callback = [&](TObject* ATimer) {
    auto* timer = dynamic_cast<TVCLTimer*>(ATimer);
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(timer->Timer(), nullptr);
    if (++calls == 1) {
      EXPECT_FALSE(timer->Timer()->isActive()) << "the timer waits for the callback";
      timer->Timer()->start(0);
      return;
    }
    window = qobject_cast<QDialog*>(timer->Timer()->parent());
    ASSERT_TRUE(window);
    if (calls == 3) window->done(ModalResultOf(drOk));
  };
  const TDialogResult result = Builder()->Navigate(FInteractor->GetViewOfEntity(fund), QStringLiteral("child"),
                                                   callback, nullptr, QString(), QStringLiteral("FundsEditForm"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(result, drOk) << "closed without any question";
  EXPECT_FALSE(window) << "the window is freed";
}
