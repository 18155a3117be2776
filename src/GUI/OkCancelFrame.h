#pragma once

#include <QFrame>

class QPushButton;
class TAbstractInteractor;

// The OK/Cancel strip that dialogs embed.
class TOkCancelFrm : public QFrame {
 public:
  explicit TOkCancelFrm(QWidget* AParent = nullptr);
  void Init(TAbstractInteractor* AInteractor);
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};
