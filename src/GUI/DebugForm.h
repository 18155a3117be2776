#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QPlainTextEdit;
class QTabWidget;
class TInteractor;

// The debug information window of a "dev" deployment: for every registered
// interactor its area and view trees, the domain's view subscriptions and
// the session's change holders. The presenter registers interactors as
// users log in and removes them when they log out, before they go.
class TDebugFm : public QDialog {
 public:
  explicit TDebugFm(QWidget* AParent = nullptr);
  void AddInteractor(TInteractor* AInteractor);
  void RemoveInteractor(TInteractor* AInteractor);
  int InteractorCount() const { return static_cast<int>(FInteractors.size()); }
  void UpdateDebugInfo();
  static QString HoldersInfo(TInteractor* AInteractor);

  QTabWidget* pcPages = nullptr;
  QPlainTextEdit* mmAreas = nullptr;
  QPlainTextEdit* mmViews = nullptr;
  QPlainTextEdit* mmDomain = nullptr;
  QPlainTextEdit* mmHolders = nullptr;

 private:
  // Configuration name -> interactor (not owned).
  std::vector<std::pair<QString, TInteractor*>> FInteractors;
};
