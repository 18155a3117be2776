// Test entry of the window tests: a widgets application (offscreen), so
// real windows, focus and message boxes work; tests drain events by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A modal window that nobody answers would hold the run until CI's limit:
// one left open for longer than any test drives one fails the test and is
// closed.
class TModalWatchdog : public QObject {
 public:
  TModalWatchdog() {
    FTimer.setInterval(250);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
    FTimer.start();
  }

 private:
  void Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != FModal.data()) {
      FModal = modal;
      FSince.restart();
      return;
    }
    if (!modal || FSince.elapsed() < cPatienceMs) return;
    QString text = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) text += QStringLiteral(": ") + box->text();
    ADD_FAILURE() << "a modal window was left open with nobody to answer it: " << text.toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    FModal = nullptr;
  }

  static constexpr int cPatienceMs = 10000;
  QTimer FTimer;
  QPointer<QWidget> FModal;
  QElapsedTimer FSince;
};

}  // namespace

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TModalWatchdog watchdog;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
