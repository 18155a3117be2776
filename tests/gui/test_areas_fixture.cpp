/*
 * Gives the window tests a presenter that builds a QMainWindow for the unnamed area and a QDialog
 * for the "child" area, records every window it makes, and replaces the modal run with the test's
 * OnModal hook followed by freeing the area and its dialog. SetUp logs in as admin, builds the
 * interactor over that presenter and registers probe editors for the field types. The lookup
 * helpers walk the area tree depth first. TearDown drops the interactor before deleting the
 * windows that are still alive.
 */
#include "test_areas_fixture.h"

#include <QApplication>
#include <QFile>

TUIArea* TAreasPresenter::CreateUIArea(TAbstractInteractor*, TUIArea*, TView* AView, const QString& AAreaName,
                                       const TNavigateCallback&) {
  QWidget* form = nullptr;
  // Any other area name yields nullptr, so only the main window and child dialogs can be made.
  if (AAreaName.isEmpty())
    form = new QMainWindow();
  else if (AAreaName == QLatin1String("child"))
    form = new QDialog();
  else
    return nullptr;
  // Held as a QPointer so TearDown skips windows that are already deleted.
  Windows.push_back(form);
  return new TVCLArea(nullptr, form, QString(), AView);
}

TDialogResult TAreasPresenter::ShowUIArea(TAbstractInteractor*, const QString& AAreaName, TUIArea* AArea) {
  if (AAreaName != QLatin1String("child") || !AArea) return drNone;
  auto* area = static_cast<TVCLArea*>(AArea);
  // A QPointer because OnModal may close and delete the dialog.
  QPointer<QDialog> dialog = qobject_cast<QDialog*>(area->Control());
  const auto finish = [&] {
    // The area may have gone meanwhile (the session freed): its form forgets it.
    if (dialog && TVCLArea::AreaOf(dialog) == area) {
      area->SetHolder(nullptr);
      if (area->Parent())
        area->Parent()->RemoveArea(area);
      else
        area->Release();
    }
    delete dialog.data();
  };
  try {
    if (OnModal) OnModal(area);
  } catch (...) {
    finish();
    throw;
  }
  // The result is read before finish deletes the dialog, and is drNone when the hook already
  // deleted it.
  const TDialogResult result = dialog ? DialogResultOf(dialog->result()) : drNone;
  finish();
  return result;
}

void AreasTest::SetUp() {
  TPresenterTest::SetUp();
  if (HasFatalFailure()) return;
  FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
  ASSERT_NE(FSession, nullptr);
  FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
  // probe(n) makes editor creators with n units: the listed field types get a 1-unit probe, and
  // text edits with the "memo" parameter get 2 units.
  const auto probe = [](int AUnits) {
    return [AUnits](TUIArea* AParent, const QString& AParams, TView* AView) -> TVCLFieldArea* {
      auto* editor = static_cast<TAreaProbe*>(CreateFieldEditor<TAreaProbe>(AParent, AParams, AView));
      editor->Units = AUnits;
      return editor;
    };
  };
  for (TUIItemType type : {uiTextEdit, uiBoolEdit, uiEntityEdit, uiIntegerEdit, uiEnumEdit, uiFlagEdit, uiFloatEdit,
                           uiDateEdit, uiCurrencyEdit, uiListEdit, uiBLOBEdit, uiColorEdit})
    FPresenter.RegisterUIClass(type, QString(), probe(1));
  FPresenter.RegisterUIClass(uiTextEdit, QStringLiteral("memo"), probe(2));
}

void AreasTest::TearDown() {
  // The interactor goes first, then each window still alive, and queued events run before the base
  // teardown.
  FInteractor.reset();
  for (const QPointer<QWidget>& window : FPresenter.Windows) delete window.data();
  FPresenter.Windows.clear();
  QApplication::processEvents();
  TPresenterTest::TearDown();
}

void AreasTest::OpenMain(const QString& ALayout) {
  Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), ALayout);
}

void AreasTest::WriteLayout(const QString& AName, const QString& AText) const {
  QFile file(LayoutsDir() + QLatin1Char('/') + AName + QStringLiteral(".dfm"));
  // The layout is written as a UTF-8 .dfm in the layouts folder, replacing any earlier file of
  // that name.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(AText.toUtf8());
}

TVCLArea* AreasTest::FindByControl(TUIArea* AFrom, const QString& AObjectName) {
  auto* area = dynamic_cast<TVCLArea*>(AFrom);
  if (area && area->Component() && area->Component()->objectName() == AObjectName) return area;
  // A null AFrom yields nullptr, because the cast gives null and the loop checks AFrom.
  for (int i = 0; AFrom && i < AFrom->Count(); ++i)
    if (TVCLArea* found = FindByControl(AFrom->Area(i), AObjectName)) return found;
  return nullptr;
}

TVCLArea* AreasTest::FindById(TUIArea* AFrom, const QString& AId) {
  auto* area = dynamic_cast<TVCLArea*>(AFrom);
  if (area && area->Id() == AId) return area;
  for (int i = 0; AFrom && i < AFrom->Count(); ++i)
    if (TVCLArea* found = FindById(AFrom->Area(i), AId)) return found;
  return nullptr;
}

TVCLArea* AreasTest::NewPanel() {
  auto* frame = new QFrame();
  // The area has no parent, so it stays outside the builder's tree.
  return new TVCLArea(nullptr, frame, QStringLiteral("Panel"), RootView());
}
