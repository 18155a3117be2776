#include "src/GUI/LoginForm.h"

TLoginFm::TLoginFm(QWidget* AParent) : QDialog(AParent) {}
void TLoginFm::Init(const QString&) {}
QString TLoginFm::LoginName() const {
  return QString();
}
void TLoginFm::SetLoginName(const QString&) {}
QString TLoginFm::Pass() const {
  return QString();
}
void TLoginFm::SetPass(const QString&) {}
QString TLoginFm::RFID() const {
  return QString();
}
void TLoginFm::SetRFID(const QString&) {}
void TLoginFm::OnRFIDReceived(const QString&) {}
