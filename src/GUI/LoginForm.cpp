/*
 * Builds the login dialog: a user name field, a masked password field and a hidden RFID field,
 * above an OK/Cancel frame. Init applies the caption and the translated labels. The caller runs
 * the dialog and reads LoginName, Pass and RFID afterwards. A received RFID fills the hidden field
 * and accepts the dialog at once, so a card can stand in for pressing OK.
 */
#include "src/GUI/LoginForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/GUI/OkCancelFrame.h"
#include "src/Platform/uPlatform.h"

namespace {

QString PlatformText(const QString& AKey, const QString& ADefault) {
  // Without a platform object the default text is used.
  return ThePlatform ? ThePlatform->Translate(AKey, ADefault) : ADefault;
}

}  // namespace

TLoginFm::TLoginFm(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("LoginFm"));
  lblLogin = new QLabel(QStringLiteral("Пользователь"), this);
  lblLogin->setObjectName(QStringLiteral("lblLogin"));
  lblLogin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edLogin = new QLineEdit(this);
  edLogin->setObjectName(QStringLiteral("edLogin"));
  lblPassword = new QLabel(QStringLiteral("Пароль"), this);
  lblPassword->setObjectName(QStringLiteral("lblPassword"));
  lblPassword->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edPass = new QLineEdit(this);
  edPass->setObjectName(QStringLiteral("edPass"));
  edPass->setEchoMode(QLineEdit::Password);
  // Every character shows as "*", as in the desk's other masked fields.
  edPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  edRFID = new QLineEdit(this);
  edRFID->setObjectName(QStringLiteral("edRFID"));
  // Never shown; it only carries the value set by SetRFID or OnRFIDReceived.
  edRFID->hide();
  OkCancelFrm1 = new TOkCancelFrm(this);
  // Marked as the dialog's default button, so Enter presses it.
  OkCancelFrm1->btnOk->setDefault(true);
  lblLogin->setBuddy(edLogin);
  lblPassword->setBuddy(edPass);

  auto* fields = new QGridLayout();
  fields->setContentsMargins(24, 24, 24, 8);
  fields->setHorizontalSpacing(8);
  fields->setVerticalSpacing(12);
  fields->addWidget(lblLogin, 0, 0);
  fields->addWidget(edLogin, 0, 1);
  fields->addWidget(lblPassword, 1, 0);
  fields->addWidget(edPass, 1, 1);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(fields);
  // The stretch keeps the fields at the top and the buttons at the bottom when the window grows.
  layout->addStretch(1);
  layout->addWidget(OkCancelFrm1);
  resize(386, 193);
}

void TLoginFm::Init(const QString& ACaption) {
  setWindowTitle(ACaption);
  lblLogin->setText(PlatformText(QStringLiteral("@TLoginFm.lblLogin@Caption"), QStringLiteral("Пользователь")));
  lblPassword->setText(PlatformText(QStringLiteral("@TLoginFm.lblPassword@Caption"), QStringLiteral("Пароль")));
  OkCancelFrm1->Init(nullptr);
  // Texts are not cut: the window grows with a longer translation.
  resize(size().expandedTo(sizeHint()));
}

QString TLoginFm::LoginName() const {
  return edLogin->text();
}

void TLoginFm::SetLoginName(const QString& AName) {
  edLogin->setText(AName);
}

QString TLoginFm::Pass() const {
  return edPass->text();
}

void TLoginFm::SetPass(const QString& APass) {
  edPass->setText(APass);
}

QString TLoginFm::RFID() const {
  return edRFID->text();
}

void TLoginFm::SetRFID(const QString& ARFID) {
  edRFID->setText(ARFID);
}

void TLoginFm::OnRFIDReceived(const QString& ANewRFID) {
  SetRFID(ANewRFID);
  // Closes as accepted without waiting for a click; the caller then reads RFID().
  accept();
}

void TLoginFm::showEvent(QShowEvent* AEvent) {
  // The base handler runs first; focus is chosen once the dialog is shown.
  QDialog::showEvent(AEvent);
  // The password is what is typed next when the name is known.
  (edLogin->text().isEmpty() ? edLogin : edPass)->setFocus();
}
