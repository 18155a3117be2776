#pragma once

#include <QDialog>

class TAbstractInteractor;

// A fixed modal window of one logged-in user. When the user's interactor
// goes while the window is open (log-out), the presenter tells it first: the
// window forgets the interactor and closes as cancelled.
class TInteractorForm : public QDialog {
 public:
  using QDialog::QDialog;
  TAbstractInteractor* Interactor() const { return FInteractor; }
  virtual void InteractorGone() {
    FInteractor = nullptr;
    reject();
  }

 protected:
  TAbstractInteractor* FInteractor = nullptr;  // not owned
};

// Runs the window modally, centred on the desk's main window; the
// presenter of the interactor knows it is open meanwhile. QDialog::Rejected
// when the interactor went while it was open.
int ExecInteractorForm(TInteractorForm* AForm);
