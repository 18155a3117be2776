/*
 * Builds the OK/Cancel button strip and wires each button to accept or reject the QDialog that is
 * its top-level window. Init later replaces the built-in captions with translated ones.
 */
#include "src/GUI/OkCancelFrame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uPlatform.h"

namespace {

QPushButton* StripButton(QWidget* AParent, const QString& AName, const QString& AText) {
  auto* button = new QPushButton(AText, AParent);
  button->setObjectName(AName);
  // 73 x 33 unless a translation needs more room.
  button->setMinimumSize(73, 33);
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  return button;
}

}  // namespace

TOkCancelFrm::TOkCancelFrm(QWidget* AParent) : QFrame(AParent) {
  setObjectName(QStringLiteral("OkCancelFrm"));
  // The fixed 43-pixel height and fixed vertical policy keep the strip the same height in any
  // layout, while it still stretches sideways.
  setFixedHeight(43);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  btnOk = StripButton(this, QStringLiteral("btnOk"), QStringLiteral("Ок"));
  btnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btnCancel = StripButton(this, QStringLiteral("btnCancel"), QStringLiteral("Отмена"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(5);
  // The stretch pushes both buttons to the right edge.
  layout->addStretch(1);
  layout->addWidget(btnOk);
  layout->addWidget(btnCancel);
  // The window is looked up at click time, so the strip works in whichever dialog embeds it.
  // Outside a QDialog, a click does nothing.
  connect(btnOk, &QPushButton::clicked, this, [this] {
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
  });
}

void TOkCancelFrm::Init(TAbstractInteractor* AInteractor) {
  // Each caption falls back from the interactor to the platform's translation, then to the
  // built-in text.
  const auto text = [AInteractor](const QString& AKey, const QString& ADefault) {
    if (AInteractor) return AInteractor->Translate(AKey, ADefault);
    return ThePlatform ? ThePlatform->Translate(AKey, ADefault) : ADefault;
  };
  btnOk->setText(text(QStringLiteral("@btnOk@Caption"), QStringLiteral("Ок")));
  btnCancel->setText(text(QStringLiteral("@btnCancel@Caption"), QStringLiteral("Отмена")));
}
