#include "test_presenter_fixture.h"

#include <QDialog>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>

#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Presenter/uView.h"

namespace {

void PressButton(QWidget* ABox, int AButton) {
  auto* box = qobject_cast<QMessageBox*>(ABox);
  // ASSERT_NE returns only from this helper. The message names the window that appeared instead of
  // a box.
  ASSERT_NE(box, nullptr) << "not a message box: " << ABox->metaObject()->className();
  QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(AButton));
  ASSERT_NE(button, nullptr) << "no such button in: " << box->text().toStdString();
  button->click();
}

}  // namespace

QWidget* ParentControl(TUIArea* AArea) {
  auto* area = dynamic_cast<TVCLArea*>(AArea);
  // nullptr when the area is not a TVCLArea, so the widget is then made without a parent.
  return area ? area->Control() : nullptr;
}

void TProbeTextEditor::FillEditor() {
  Edit()->setText(VarToStr(View()->FieldValue()));
}

void TProbeTextEditor::FillModel() {
  const QString text = Edit()->text();
  // An empty text is stored as Null, not as an empty string.
  View()->SetFieldValue(Holder(), text.isEmpty() ? Variant::Null() : Variant(text));
}

void TProbeTextEditor::SwitchChangeHandler(bool AAttach) {
  // Disconnecting first means attaching twice leaves one connection, and detaching leaves none.
  QObject::disconnect(FConnection);
  if (AAttach && Edit()) FConnection = QObject::connect(Edit(), &QLineEdit::editingFinished, [this] { OnChange(); });
}

void TProbeFrameEditor::DoCreateControl() {
  FControl = new QFrame(ParentControl(Parent()));
}

void RegisterProbeEditors(TWinVCLPresenter& APresenter) {
  APresenter.RegisterUIClass(uiTextEdit, QString(), CreateFieldEditor<TProbeTextEditor>);
  for (TUIItemType type : {uiBoolEdit, uiEntityEdit, uiIntegerEdit, uiEnumEdit, uiFlagEdit, uiFloatEdit, uiDateEdit,
                           uiCurrencyEdit, uiListEdit, uiBLOBEdit, uiColorEdit})
    APresenter.RegisterUIClass(type, QString(), CreateFieldEditor<TProbeFrameEditor>);
}

void TModalDriver::Stop() {
  // Timers that already fired deleted themselves, and their QPointer is then null. Only those
  // still waiting are deleted here.
  for (const QPointer<QTimer>& timer : FTimers) delete timer.data();
  FTimers.clear();
}

void TModalDriver::Next(std::function<void(QWidget*)> AAction) {
  // Captured now, so the action skips the window that is already modal and waits for one opened
  // above it.
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto* timer = new QTimer();
  timer->setInterval(0);
  FTimers.emplace_back(timer);
  QObject::connect(timer, &QTimer::timeout, [timer, before, AAction = std::move(AAction)] {
    QWidget* modal = QApplication::activeModalWidget();
    // Polling continues while there is no modal window, while it is still the remembered one, or
    // while it is hidden.
    if (!modal || modal == before.data() || !modal->isVisible()) return;
    timer->stop();
    // deleteLater is used because the timer is inside its own timeout slot.
    timer->deleteLater();
    // The window system activates a new window later; keys and focus need it now.
    QApplication::setActiveWindow(modal);
    AAction(modal);
  });
  timer->start();
}

void TModalDriver::AnswerBoxes(int AButton, QStringList* ATexts) {
  Next([this, AButton, ATexts](QWidget* ABox) {
    if (ATexts)
      if (auto* box = qobject_cast<QMessageBox*>(ABox)) *ATexts << box->text();
    // Re-arming before pressing makes the new Next remember this box as the one to skip, so it
    // waits for the next window after it.
    AnswerBoxes(AButton, ATexts);
    PressButton(ABox, AButton);
  });
}

void TWindowTest::SetUp() {
  TPresenterTest::SetUp();
  RegisterProbeEditors(FPresenter);
  FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
  ASSERT_NE(FSession, nullptr);
  FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
}

void TWindowTest::TearDown() {
  // The interactor goes first, then its deferred deletes are flushed, before the base TearDown
  // runs.
  FInteractor.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TPresenterTest::TearDown();
}

void TWindowTest::OpenMainForm() {
  Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QStringLiteral("MainForm"));
}

QLineEdit* TWindowTest::EditOf(QWidget* AWindow, const QString& AFieldName) {
  return AWindow ? AWindow->findChild<QLineEdit*>(AFieldName) : nullptr;
}

void TWindowTest::Press(QWidget* ABox, int AButton) {
  PressButton(ABox, AButton);
}

bool TWindowTest::EditNewFund(const std::function<void(QDialog*)>& AInWindow, TEntity** ACreated) {
  FDriver.Next([AInWindow](QWidget* AWindow) {
    auto* dialog = qobject_cast<QDialog*>(AWindow);
    ASSERT_NE(dialog, nullptr);
    AInWindow(dialog);
  });
  return FInteractor->AtomicEditEntity(
      [&](TChangeHolder* AHolder) -> TAbstractView* {
        TEntity* created = Coll(QStringLiteral("Funds"))->CreateNewEntity(AHolder);
        // *ACreated is set while the window is opening, so the caller's pointer is valid inside
        // AInWindow and after the edit.
        if (ACreated) *ACreated = created;
        return FInteractor->GetViewOfEntity(created);
      },
      nullptr);
}

bool TWindowTest::EditEntity(TEntity* AEntity, const std::function<void(QDialog*)>& AInWindow) {
  FDriver.Next([AInWindow](QWidget* AWindow) {
    auto* dialog = qobject_cast<QDialog*>(AWindow);
    ASSERT_NE(dialog, nullptr);
    AInWindow(dialog);
  });
  return FInteractor->AtomicEditEntity([&](TChangeHolder*) { return FInteractor->GetViewOfEntity(AEntity); }, nullptr);
}
