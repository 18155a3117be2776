/*
 * Holds a process-wide list of presenter kinds and their factories, from which TPresenters::Init
 * makes one presenter per kind; kinds must be registered before Init runs.
 */
#include "src/Platform/Presenter/uPresenter.h"

#include <vector>

#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUIBuilder.h"

namespace {
struct TPresenterKind {
  QString Name;
  TPresenterFactory Factory;
};
std::vector<TPresenterKind>& Kinds() {
  static std::vector<TPresenterKind> kinds;
  return kinds;
}
}  // namespace

void RegisterPresenterKind(const QString& AName, TPresenterFactory AFactory) {
  Kinds().push_back({AName, std::move(AFactory)});
}

void ClearPresenterKinds() {
  Kinds().clear();
}

void TPresenters::Init() {
  for (const TPresenterKind& kind : Kinds()) {
    // Non-"Web" kinds go to the front one at a time, so they end up reversed: kinds A, Web, B give
    // B, A, Web.
    if (kind.Name.compare(QLatin1String("Web"), Qt::CaseInsensitive) == 0)
      Add(kind.Name, kind.Factory());
    else
      Insert(0, kind.Name, kind.Factory());
  }
}

void TPresenter::CloseAllPages(TAbstractInteractor* AInteractor) {
  auto* interactor = dynamic_cast<TInteractor*>(AInteractor);
  TUIArea* paged = interactor ? interactor->UIBuilder()->PagedArea() : nullptr;
  while (paged && paged->Count() > 0) paged->RemoveArea(paged->Area(paged->Count() - 1));
}
