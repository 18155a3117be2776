#pragma once

#include "src/GUI/InteractorForm.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TAbstractInteractor;
class TLocalizator;
class TOkCancelFrm;

// The user's own settings of the desk: the start page, grid lines and the
// borders of inactive fields. The language list only shows what the
// configuration offers.
class TOptionsFm : public TInteractorForm {
 public:
  explicit TOptionsFm(QWidget* AParent = nullptr);
  // Shows the dialog modally; on OK writes the three settings and answers true.
  static bool Edit(TAbstractInteractor* AInteractor);
  // Texts, the settings read and the language list; ALocalizator lists the
  // languages (none: only the default one).
  void Init(TAbstractInteractor* AInteractor, TLocalizator* ALocalizator);
  // Writes the three check boxes to the user settings as "1" or "0".
  void SaveSettings();

  QLabel* lblLanguage = nullptr;
  QListWidget* lbxLanguages = nullptr;
  QPushButton* btnAddLanguage = nullptr;
  QPushButton* btnEditDictionaries = nullptr;
  QCheckBox* chbShowStartPage = nullptr;
  QCheckBox* chbShowHorzLinesInGrids = nullptr;
  QCheckBox* chbShowBordersForDisabled = nullptr;
  TOkCancelFrm* OkCancelFrm1 = nullptr;

 private:
  TLocalizator* FLocalizator = nullptr;  // not owned
};
