#pragma once

#include <QFrame>

class QPushButton;
class TAbstractInteractor;

// The OK/Cancel strip that dialogs embed: 43 pixels high at the bottom of
// its window, OK left of Cancel at the right; OK closes the window with
// QDialog::Accepted, Cancel with QDialog::Rejected.
class TOkCancelFrm : public QFrame {
 public:
  explicit TOkCancelFrm(QWidget* AParent = nullptr);
  // Texts through the interactor when one is given, else the platform's.
  void Init(TAbstractInteractor* AInteractor);
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};
