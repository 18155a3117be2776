#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TWinVCLPresenter;

// The choice of configuration and platform language when the platform runs
// several domains. It is the application's main window: closing it ends
// the application.
class TStartFm : public QDialog {
 public:
  explicit TStartFm(QWidget* AParent = nullptr);
  void Init(TWinVCLPresenter* APresenter);
  // Forgets the presenter (it stops or goes).
  void Deinit();
  // Texts and the domains offered in the current language.
  void Refresh();
  // Logs in to the selected domain; nothing without a selection.
  void RunSelected();

  QLabel* lblAvailableConfigurations = nullptr;
  QListWidget* lbxActiveDomains = nullptr;
  QPushButton* btnRun = nullptr;
  QLabel* lblLanguage = nullptr;
  QComboBox* cbxLanguage = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  void LanguageChanged(int AIndex);

  TWinVCLPresenter* FPresenter = nullptr;  // not owned
  QStringList FLanguages;                  // language names of the entries before "Русский"
};
