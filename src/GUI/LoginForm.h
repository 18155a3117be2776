#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class TOkCancelFrm;

// The login dialog: user name, password and a hidden card code. Enter in
// any field, the OK button and a card read close it with OK.
class TLoginFm : public QDialog {
 public:
  explicit TLoginFm(QWidget* AParent = nullptr);
  // The caption (the application title); texts through the platform.
  void Init(const QString& ACaption);
  QString LoginName() const;
  void SetLoginName(const QString& AName);
  QString Pass() const;
  void SetPass(const QString& APass);
  QString RFID() const;
  void SetRFID(const QString& ARFID);
  // A card was read: its code, and the dialog closes with OK.
  void OnRFIDReceived(const QString& ANewRFID);

  QLabel* lblLogin = nullptr;
  QLineEdit* edLogin = nullptr;
  QLabel* lblPassword = nullptr;
  QLineEdit* edPass = nullptr;
  QLineEdit* edRFID = nullptr;
  TOkCancelFrm* OkCancelFrm1 = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;
};
