// The windowed presenter's message boxes and the hourglass of long operations.
#include <QMessageBox>
#include <QPushButton>

#include "test_presenter_fixture.h"

namespace {

using TDialogs = TWindowTest;

// Records a box's state inside the driver's action, because the box is gone by the time the
// presenter call returns. Default defaults to NoButton for message boxes.
struct TBoxSeen {
  QMessageBox::StandardButtons Buttons;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;
  QString Title;
};

}  // namespace

TEST_F(TDialogs, EachSetOfActionsHasItsButtonsIconAndDefaultAndThePressedButtonIsMapped) {
  using B = QMessageBox;
  const TDialogActions ok = DialogAction(drOk), cancel = DialogAction(drCancel), yes = DialogAction(drYes),
                       no = DialogAction(drNo);
  const struct {
    const char* Name;
    TDialogActions Actions;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::Icon Icon;
    QMessageBox::StandardButton Default;
  } sets[] = {
      {"ok/cancel", TDialogActions(ok | cancel), B::Ok | B::Cancel, B::Warning, B::Cancel},
      {"ok alone", ok, B::Ok | B::Cancel, B::Warning, B::Cancel},
      {"yes/no", TDialogActions(yes | no), B::Yes | B::No, B::Question, B::Yes},
      {"yes/no/cancel", TDialogActions(yes | no | cancel), B::Yes | B::No | B::Cancel, B::Question, B::Yes},
  };
  const struct {
    QMessageBox::StandardButton Button;
    TDialogResult Result;
  } answers[] = {{B::Ok, drOk}, {B::Cancel, drCancel}, {B::Yes, drYes}, {B::No, drNo}};
  for (const auto& set : sets) {
    for (const auto& answer : answers) {
      // Only answers whose button the box has are tried: 2 + 2 + 2 + 3 = 9 runs over the four
      // sets.
      if (!(set.Buttons & answer.Button)) continue;
      SCOPED_TRACE(std::string(set.Name) + " pressing " + std::to_string(answer.Result));
      TBoxSeen seen;
      FDriver.Next([&](QWidget* AWindow) {
        auto* box = qobject_cast<QMessageBox*>(AWindow);
        ASSERT_NE(box, nullptr);
        // standardButton(defaultButton()) turns the default push button back into its standard
        // button for comparison.
        seen = {box->standardButtons(), box->icon(), box->standardButton(box->defaultButton()), box->windowTitle()};
        box->button(answer.Button)->click();
      });
      EXPECT_EQ(FPresenter.ShowDialog(QStringLiteral("Вопрос"), QStringLiteral("Текст"), set.Actions), answer.Result);
      EXPECT_EQ(seen.Buttons, set.Buttons);
      EXPECT_EQ(seen.Icon, set.Icon);
      EXPECT_EQ(seen.Default, set.Default);
      EXPECT_EQ(seen.Title, QStringLiteral("Вопрос"));
    }
  }
  // Nothing to choose from: no box, and the answer is Cancel.
  for (TDialogActions actions : {TDialogActions(0), cancel, no, TDialogActions(cancel | no)}) {
    SCOPED_TRACE(actions);
    EXPECT_EQ(FPresenter.ShowDialog(QStringLiteral("Вопрос"), QStringLiteral("Текст"), actions), drCancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(TDialogs, AMessageShowsTheIconOfItsTypeAndACaptionEvenWithoutOne) {
  const struct {
    TMessageType Type;
    QMessageBox::Icon Icon;
  } cases[] = {{msNone, QMessageBox::NoIcon},
               {msInfo, QMessageBox::Information},
               {msQuestion, QMessageBox::Question},
               {msWarning, QMessageBox::Warning},
               {msError, QMessageBox::Critical}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    TBoxSeen seen;
    QString text;
    FDriver.Next([&](QWidget* AWindow) {
      auto* box = qobject_cast<QMessageBox*>(AWindow);
      ASSERT_NE(box, nullptr);
      seen = {box->standardButtons(), box->icon(), QMessageBox::NoButton, box->windowTitle()};
      text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    // With an empty caption, the box's title is expected to be "Message".
    FPresenter.ShowMessage(QString(), QStringLiteral("Готово"), c.Type);
    EXPECT_EQ(seen.Icon, c.Icon);
    EXPECT_EQ(seen.Title, QStringLiteral("Message"));
    EXPECT_EQ(text, QStringLiteral("Готово"));
  }
}

TEST_F(TDialogs, LongOperationsNestAndABoxShowsTheNormalPointerWhileOpen) {
  // -1 stands for "no override cursor", which distinguishes that from any real shape.
  const auto shape = [] { return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1; };
  FPresenter.LongOperationStarted();
  FPresenter.LongOperationStarted();
  // Two starts and one end leave a count of 1, so the hourglass must stay.
  FPresenter.LongOperationEnded();
  EXPECT_EQ(shape(), Qt::WaitCursor) << "the outer operation still runs";

  int inBox = -1;
  FDriver.Next([&](QWidget* ABox) {
    inBox = shape();
    Press(ABox, QMessageBox::Yes);
  });
  FPresenter.ShowYesNoDialog(QStringLiteral("Вопрос"), QStringLiteral("Продолжить?"), false);
  // While the box is open the pointer is the normal arrow, and the hourglass returns once the box
  // closes.
  EXPECT_EQ(inBox, Qt::ArrowCursor) << "the user answers with the normal pointer";
  EXPECT_EQ(shape(), Qt::WaitCursor) << "the hourglass is back after the box";
  FDriver.Next([&](QWidget* ABox) {
    inBox = shape();
    Press(ABox, QMessageBox::Ok);
  });
  FPresenter.ShowMessage(QStringLiteral("Сообщение"), QStringLiteral("Готово"), msInfo);
  EXPECT_EQ(inBox, Qt::ArrowCursor);
  EXPECT_EQ(shape(), Qt::WaitCursor);

  FPresenter.LongOperationEnded();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // An unbalanced end changes nothing.
  FPresenter.LongOperationEnded();
  EXPECT_EQ(FPresenter.LongOperationCount(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Without a long operation a box leaves the pointer alone.
  FDriver.Next([&](QWidget* ABox) {
    inBox = shape();
    Press(ABox, QMessageBox::Ok);
  });
  FPresenter.ShowMessage(QStringLiteral("Сообщение"), QStringLiteral("Готово"), msInfo);
  EXPECT_EQ(inBox, -1);
}

TEST_F(TDialogs, WidthsByFieldKind) {
  TDefinition* reports = FConfiguration->DefinitionByName(QStringLiteral("Reports"));
  // Given 200, the numeric Amount field gets 70 while the text Name field gets 196.
  EXPECT_EQ(FPresenter.GetWidthByType(200, reports->FieldByName(QStringLiteral("Amount"))), 70);
  EXPECT_EQ(FPresenter.GetWidthByType(200, reports->FieldByName(QStringLiteral("Name"))), 196);
}
