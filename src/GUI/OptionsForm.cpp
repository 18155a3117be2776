/*
 * Builds and runs the user options dialog. The constructor lays out a language list with two
 * buttons, three check boxes and the OK/Cancel strip. Init translates the captions through the
 * interactor, reads the check boxes from the user settings and fills the language list, and
 * SaveSettings writes the boxes back. Edit ties these together: it builds a form on the stack,
 * calls Init, runs it modally and saves only on OK. The check boxes are matched to their setting
 * names by index, in the order of cSettingNames.
 */
#include "src/GUI/OptionsForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/GUI/OkCancelFrame.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uSettings.h"

namespace {

// These names are in the same order as the check box arrays in Init and SaveSettings, so
// reordering one without the other mixes up the settings. All of them live in the "Core" section.
const char* const cSettingNames[] = {"ShowStartPage", "ShowHorzLines", "ShowBordersForDisabled"};

// No interactor, no domain or no settings all give null. ReadFlag reads null as on, and
// SaveSettings treats it as nothing to write.
TSettings* UserSettings(TAbstractInteractor* AInteractor) {
  TDomain* domain = AInteractor ? AInteractor->Domain() : nullptr;
  return domain ? domain->UserSettings() : nullptr;
}

// A setting that is missing or not a boolean counts as on.
bool ReadFlag(TSettings* ASettings, const QString& AName) {
  // Without settings, every box starts checked.
  if (!ASettings) return true;
  // Numbers count by their value, and any other text is on unless it is "false" in any letter
  // case. For example, "0" is off, " 2 " and "-1" are on, "FALSE" is off and "no" is on.
  const QString text = ASettings->GetValue(QStringLiteral("Core"), AName).trimmed();
  bool isNumber = false;
  const qlonglong number = text.toLongLong(&isNumber);
  if (isNumber) return number != 0;
  return text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

QCheckBox* CheckBox(QWidget* AParent, const QString& AName, const QString& AText) {
  auto* box = new QCheckBox(AText, AParent);
  box->setObjectName(AName);
  return box;
}

}  // namespace

TOptionsFm::TOptionsFm(QWidget* AParent)
    : TInteractorForm(AParent,
                      Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("OptionsFm"));
  setWindowTitle(QStringLiteral("Опции"));
  lblLanguage = new QLabel(QStringLiteral("Языки приложения"), this);
  lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
  lbxLanguages = new QListWidget(this);
  lbxLanguages->setObjectName(QStringLiteral("lbxLanguages"));
  btnAddLanguage = new QPushButton(QStringLiteral("Добавить язык"), this);
  btnAddLanguage->setObjectName(QStringLiteral("btnAddLanguage"));
  btnAddLanguage->setEnabled(false);
  btnEditDictionaries = new QPushButton(QStringLiteral("Редактировать словари"), this);
  btnEditDictionaries->setObjectName(QStringLiteral("btnEditDictionaries"));
  btnEditDictionaries->setEnabled(false);
  chbShowStartPage = CheckBox(this, QStringLiteral("chbShowStartPage"),
                              QStringLiteral("Показывать стартовую страницу при запуске приложения"));
  chbShowHorzLinesInGrids = CheckBox(this, QStringLiteral("chbShowHorzLinesInGrids"),
                                     QStringLiteral("Показывать горизонтальные линии в таблицах"));
  chbShowBordersForDisabled = CheckBox(this, QStringLiteral("chbShowBordersForDisabled"),
                                       QStringLiteral("Показывать обводку границ у неактивных полей"));
  OkCancelFrm1 = new TOkCancelFrm(this);
  OkCancelFrm1->btnOk->setDefault(true);

  auto* content = new QGridLayout();
  content->setContentsMargins(12, 12, 12, 8);
  content->setVerticalSpacing(8);
  content->addWidget(lblLanguage, 0, 0, 1, 2);
  // The list spans rows 1 to 3, and row 3 takes the extra height. The list therefore grows while
  // the two buttons stay at the top beside it.
  content->addWidget(lbxLanguages, 1, 0, 3, 1);
  content->addWidget(btnAddLanguage, 1, 1);
  content->addWidget(btnEditDictionaries, 2, 1);
  content->setRowStretch(3, 1);
  content->addWidget(chbShowStartPage, 4, 0, 1, 2);
  content->addWidget(chbShowHorzLinesInGrids, 5, 0, 1, 2);
  content->addWidget(chbShowBordersForDisabled, 6, 0, 1, 2);
  // Column 0 takes the extra width, so the button column keeps its size.
  content->setColumnStretch(0, 1);
  auto* layout = new QVBoxLayout(this);
  // There are no outer margins because the grid has its own, and the OK/Cancel strip runs the full
  // width at the bottom.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(content, 1);
  layout->addWidget(OkCancelFrm1);
  resize(444, 324);
}

void TOptionsFm::Init(TAbstractInteractor* AInteractor, TLocalizator* ALocalizator) {
  // The interactor is kept so that SaveSettings can reach the user settings later.
  FInteractor = AInteractor;
  FLocalizator = ALocalizator;
  // Each key is "@TOptionsFm" followed by the suffix. Without an interactor the built-in text is
  // used, while the OK/Cancel strip falls back to the platform's translation instead.
  const auto text = [AInteractor](const char* ASuffix, const QString& ADefault) {
    const QString key = QStringLiteral("@TOptionsFm") + QLatin1String(ASuffix);
    return AInteractor ? AInteractor->Translate(key, ADefault) : ADefault;
  };
  OkCancelFrm1->Init(AInteractor);
  setWindowTitle(text("@Caption", QStringLiteral("Опции")));
  lblLanguage->setText(text(".lblLanguages@Caption", QStringLiteral("Языки приложения")));
  btnAddLanguage->setText(text(".btnAddLanguage@Caption", QStringLiteral("Добавить язык")));
  btnEditDictionaries->setText(text(".btnEditDictionaries@Caption", QStringLiteral("Редактировать словари")));
  chbShowStartPage->setText(
      text(".chbShowStartPage@Caption", QStringLiteral("Показывать стартовую страницу при запуске приложения")));
  chbShowHorzLinesInGrids->setText(
      text(".chbShowHorzLinesInGrids@Caption", QStringLiteral("Показывать горизонтальные линии в таблицах")));
  chbShowBordersForDisabled->setText(
      text(".chbShowBordersForDisabled@Caption", QStringLiteral("Показывать обводку границ у неактивных полей")));

  TSettings* settings = UserSettings(AInteractor);
  QCheckBox* const boxes[] = {chbShowStartPage, chbShowHorzLinesInGrids, chbShowBordersForDisabled};
  // Boxes and setting names pair by index i.
  for (int i = 0; i < 3; ++i) boxes[i]->setChecked(ReadFlag(settings, QLatin1String(cSettingNames[i])));

  // Clearing first keeps a repeated Init from duplicating entries, and the default-language entry
  // is always the first row.
  lbxLanguages->clear();
  const QString russian = QStringLiteral("По умолчанию (русский)");
  lbxLanguages->addItem(AInteractor ? AInteractor->Translate(QStringLiteral("txtDefaultLanguage_Russian"), russian)
                                    : russian);
  if (FLocalizator)
    for (const auto& [name, display] : FLocalizator->Languages()) lbxLanguages->addItem(display);
  // Texts are not cut: the window grows with a longer translation.
  resize(size().expandedTo(sizeHint()));
}

void TOptionsFm::SaveSettings() {
  TSettings* settings = UserSettings(FInteractor);
  // Without user settings nothing is written.
  if (!settings) return;
  const QCheckBox* const boxes[] = {chbShowStartPage, chbShowHorzLinesInGrids, chbShowBordersForDisabled};
  // The values are stored as "1" or "0", which ReadFlag reads back as numbers.
  for (int i = 0; i < 3; ++i)
    settings->SetValue(QStringLiteral("Core"), QLatin1String(cSettingNames[i]),
                       boxes[i]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TOptionsFm::Edit(TAbstractInteractor* AInteractor) {
  TDomain* domain = AInteractor ? AInteractor->Domain() : nullptr;
  TConfiguration* configuration = domain ? domain->Configuration() : nullptr;
  // The form lives on the stack for the single modal run.
  TOptionsFm form;
  form.Init(AInteractor, configuration ? configuration->Localizator() : nullptr);
  // Cancel, or having no interactor to reach the settings through, answers false and saves
  // nothing.
  if (ExecInteractorForm(&form) != QDialog::Accepted || !form.Interactor()) return false;
  form.SaveSettings();
  return true;
}
