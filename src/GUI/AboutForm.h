#pragma once

#include "src/GUI/InteractorForm.h"

class QLabel;
class QPushButton;

// The about window: the application's title and version, the maker's
// addresses and rights notice.
class TAboutFm : public TInteractorForm {
 public:
  explicit TAboutFm(QWidget* AParent = nullptr);
  // Shows the window modally and frees it.
  static void ShowAbout(TAbstractInteractor* AInteractor);
  void Init(TAbstractInteractor* AInteractor);

  QLabel* Image1 = nullptr;
  QLabel* lblName = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblWeb = nullptr;
  QLabel* lblSite = nullptr;
  QLabel* lblEmail = nullptr;
  QLabel* lblMail = nullptr;
  QLabel* lblCopyright = nullptr;
  QLabel* lblAllRightsReserved = nullptr;
  QPushButton* btnFeedback = nullptr;
  QPushButton* btnOk = nullptr;

  static QString SiteAddress() { return QStringLiteral("https://corvalis.example"); }
  static QString MailAddress() { return QStringLiteral("support@corvalis.example"); }
};
