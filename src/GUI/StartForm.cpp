/*
 * Builds the start dialog, which lists the platform's domains and languages and lets the user log
 * in to one domain. Init stores the presenter and fills the language combo from the platform's
 * localizator. It selects the current language, then calls Refresh. Refresh retranslates the
 * captions and refills the domain list with the domains whose configuration supports that
 * language. Each list item carries its TDomain pointer in Qt::UserRole, and the Run button or a
 * double click passes it to the presenter's Login. Choosing a language sets it on the platform and
 * the presenter, then refreshes again.
 */
#include "src/GUI/StartForm.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uPlatform.h"

namespace {

// Falls back to ADefault when there is no platform, so the form can be built and refreshed without
// one.
QString PlatformText(const QString& AKey, const QString& ADefault) {
  return ThePlatform ? ThePlatform->Translate(AKey, ADefault) : ADefault;
}

}  // namespace

// Every widget is parented to the dialog, so Qt frees them with it. The captions set here are
// untranslated defaults until Refresh replaces them.
TStartFm::TStartFm(QWidget* AParent) : QDialog(AParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("StartFm"));
  setWindowTitle(QStringLiteral("Стартовая форма"));
  lblAvailableConfigurations = new QLabel(QStringLiteral("Доступные конфигурации"), this);
  lblAvailableConfigurations->setObjectName(QStringLiteral("lblAvailableConfigurations"));
  lbxActiveDomains = new QListWidget(this);
  lbxActiveDomains->setObjectName(QStringLiteral("lbxActiveDomains"));
  lbxActiveDomains->setStyleSheet(QStringLiteral("QListWidget::item { height: 19px; }"));
  btnRun = new QPushButton(QStringLiteral("Запуск"), this);
  btnRun->setObjectName(QStringLiteral("btnRun"));
  btnRun->setDefault(true);
  lblLanguage = new QLabel(QStringLiteral("Язык платформы"), this);
  lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
  cbxLanguage = new QComboBox(this);
  cbxLanguage->setObjectName(QStringLiteral("cbxLanguage"));

  // The label and the list span both columns, and the combo and Run button share row 3. Column 0
  // stretches, so the combo takes the spare width.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(lblAvailableConfigurations, 0, 0, 1, 2);
  layout->addWidget(lbxActiveDomains, 1, 0, 1, 2);
  layout->addWidget(lblLanguage, 2, 0, 1, 2);
  layout->addWidget(cbxLanguage, 3, 0);
  layout->addWidget(btnRun, 3, 1);
  layout->setColumnStretch(0, 1);
  resize(448, 287);

  connect(btnRun, &QPushButton::clicked, this, [this] { RunSelected(); });
  connect(lbxActiveDomains, &QListWidget::itemDoubleClicked, this, [this] { RunSelected(); });
  // activated fires only on a user's choice, not on the setCurrentIndex in Init, so selecting the
  // current language there does not set it again on the platform.
  connect(cbxLanguage, &QComboBox::activated, this, [this](int AIndex) { LanguageChanged(AIndex); });
  // The start form is the main window: the application ends with it.
  connect(this, &QDialog::finished, qApp, &QCoreApplication::quit);
}

// Until this runs, FPresenter is null and RunSelected does nothing. Calling it again rebuilds both
// the language combo and the domain list.
void TStartFm::Init(TWinVCLPresenter* APresenter) {
  FPresenter = APresenter;
  // The platform's languages with a dictionary, then "Русский": no translation.
  FLanguages.clear();
  cbxLanguage->clear();
  if (ThePlatform && ThePlatform->Localizator())
    for (const auto& [name, display] : ThePlatform->Localizator()->Languages()) {
      FLanguages.append(name);
      cbxLanguage->addItem(display);
    }
  cbxLanguage->addItem(QStringLiteral("Русский"));
  const QString current = ThePlatform ? ThePlatform->Language() : QString();
  // Example: with names {"en","de"} and current "DE", index 1 is selected. A current language not
  // among them, or an empty one, selects the last entry, "Русский".
  qsizetype index = -1;
  for (qsizetype i = 0; i < FLanguages.size() && index < 0; ++i)
    if (FLanguages[i].compare(current, Qt::CaseInsensitive) == 0) index = i;
  cbxLanguage->setCurrentIndex(index >= 0 ? static_cast<int>(index) : cbxLanguage->count() - 1);
  Refresh();
}

void TStartFm::Deinit() {
  FPresenter = nullptr;
}

// The list is cleared and rebuilt, so the selection returns to the first row after every call. A
// domain without a configuration or without a localizator is always listed.
void TStartFm::Refresh() {
  setWindowTitle(PlatformText(QStringLiteral("@TStartFm@Caption"), QStringLiteral("Выбор конфигурации")));
  lblLanguage->setText(PlatformText(QStringLiteral("@TStartFm.lblLanguage@Caption"), QStringLiteral("Язык платформы")));
  lblAvailableConfigurations->setText(PlatformText(QStringLiteral("@TStartFm.lblAvailableConfigurations@Caption"),
                                                   QStringLiteral("Доступные конфигурации")));
  btnRun->setText(PlatformText(QStringLiteral("@TStartFm.btnRun@Caption"), QStringLiteral("Запуск")));
  lbxActiveDomains->clear();
  const QString language = ThePlatform ? ThePlatform->Language() : QString();
  if (ThePlatform && ThePlatform->Domains()) {
    for (TDomain* domain : *ThePlatform->Domains()) {
      TConfiguration* configuration = domain->Configuration();
      // A domain without a dictionary for the language is not offered.
      if (configuration && configuration->Localizator() && !configuration->Localizator()->SupportLanguage(language))
        continue;
      // The domain is switched to the platform language before its title is read, so the item
      // shows AppTitle in that language, with the configuration caption as the fallback.
      domain->SetLanguage(language);
      auto* item = new QListWidgetItem(
          domain->Translate(QStringLiteral("AppTitle"), configuration ? configuration->_Caption() : QString()),
          lbxActiveDomains);
      // The raw domain pointer is what RunSelected reads back and hands to Login.
      item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(domain)));
    }
  }
  if (lbxActiveDomains->count() > 0) lbxActiveDomains->setCurrentRow(0);
}

void TStartFm::RunSelected() {
  QListWidgetItem* item = lbxActiveDomains->currentItem();
  if (!item || !FPresenter) return;
  FPresenter->Login(static_cast<TDomain*>(item->data(Qt::UserRole).value<void*>()));
}

void TStartFm::LanguageChanged(int AIndex) {
  // An index past FLanguages is the trailing "Русский" entry, and it maps to an empty language
  // name.
  const QString language = AIndex >= 0 && AIndex < FLanguages.size() ? FLanguages[AIndex] : QString();
  if (ThePlatform) ThePlatform->SetLanguage(language);
  if (FPresenter) FPresenter->ApplyLanguage(language);
  Refresh();
}

void TStartFm::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  // Run gets focus only when a domain is selected, so Enter starts it at once.
  if (lbxActiveDomains->currentItem()) btnRun->setFocus();
}
