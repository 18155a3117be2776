#pragma once

#include <QDialog>

class TWinVCLPresenter;

// The choice of configuration and platform language when the platform runs several domains.
class TStartFm : public QDialog {
 public:
  explicit TStartFm(QWidget* AParent = nullptr);
  void Init(TWinVCLPresenter* APresenter);
  void Deinit();
};
