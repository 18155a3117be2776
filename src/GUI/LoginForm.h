#pragma once

#include <QDialog>

// The login dialog.
class TLoginFm : public QDialog {
 public:
  explicit TLoginFm(QWidget* AParent = nullptr);
  void Init(const QString& ACaption);
  QString LoginName() const;
  void SetLoginName(const QString& AName);
  QString Pass() const;
  void SetPass(const QString& APass);
  QString RFID() const;
  void SetRFID(const QString& ARFID);
  void OnRFIDReceived(const QString& ANewRFID);
};
