// The presenter's registry of editor classes: which class a field view and a
// style name give, and what the editor is handed.
#include <gtest/gtest.h>

#include <QFrame>

#include "PresenterDesk.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

namespace {

// Remembers the class it was registered as and the parameters it got.
class TProbeEditor : public TVCLFieldArea {
 public:
  // Passes the parent, the style's parameters and the view straight to the base area without
  // changes, so `CreateParams()` and `Id()` in the tests come from the base class.
  TProbeEditor(TUIArea* AParent, const QString& AParams, TView* AView) : TVCLFieldArea(AParent, AParams, AView) {}
  // Set by the factory `Probe` returns right after construction. The tests read it to tell which
  // registration the presenter picked.
  QString Kind;

 protected:
  // A bare frame is enough: the registry tests look only at the editor object, never at its
  // widget.
  void DoCreateControl() override { FControl = new QFrame(); }
};

// Builds the factory for one registration. Each call captures its own `AKind`, so two
// registrations of `TProbeEditor` can still be told apart afterwards.
TEditorFactory Probe(const QString& AKind) {
  return [AKind](TUIArea* AParent, const QString& AParams, TView* AView) -> TVCLFieldArea* {
    // The static cast holds because `CreateFieldEditor` is instantiated with `TProbeEditor`
    // itself.
    auto* editor = static_cast<TProbeEditor*>(CreateFieldEditor<TProbeEditor>(AParent, AParams, AView));
    editor->Kind = AKind;
    return editor;
  };
}

class EditorRegistry : public TPresenterTest {
 protected:
  void SetUp() override {
    TPresenterTest::SetUp();
    FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(FSession, nullptr);
    FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
    // The registration with an empty style name is the one the cases below expect for an empty or
    // unknown style.
    FPresenter.RegisterUIClass(uiTextEdit, QString(), Probe(QStringLiteral("text")));
    // Same editor type, but keyed by the style name "memo", so a style starting "memo" gets this
    // factory and no other.
    FPresenter.RegisterUIClass(uiTextEdit, QStringLiteral("memo"), Probe(QStringLiteral("memo")));
  }
  void TearDown() override {
    // The interactor is dropped while the base fixture's domain still exists, because it was built
    // on a session of that domain.
    FInteractor.reset();
    TPresenterTest::TearDown();
  }
  // Builds the view for a path such as "Funds/Selected/Name" from the interactor's root view.
  TView* FieldView(const QString& APath) { return FInteractor->UIBuilder()->RootView()->BuildView(APath); }

  TWinVCLPresenter FPresenter;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
};

}  // namespace

TEST_F(EditorRegistry, TheStyleBeforeTheQueryChoosesTheClassAndTheQueryIsHandedOver) {
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  const struct {
    QString Style, Kind, Params;
  } cases[] = {
      {QStringLiteral("memo?rows=5"), QStringLiteral("memo"), QStringLiteral("rows=5")},
      {QStringLiteral("memo?r"), QStringLiteral("memo"), QString()},  // one character is no query
      {QStringLiteral("nosuchstyle"), QStringLiteral("text"), QString()},
      {QString(), QStringLiteral("text"), QString()},
  };
  // A fresh area per case, released at the end of the loop body, so one case's editor never shows
  // up in another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Style.toStdString());
    // The view goes with its last listener.
    TVCLFieldArea* area =
        FPresenter.CreateFieldArea(nullptr, c.Style, FieldView(QStringLiteral("Funds/Selected/Name")));
    ASSERT_NE(area, nullptr);
    // Every registration here produces a `TProbeEditor`, so the cast is sound. An unknown style is
    // expected to fall back to the empty-name registration ("text").
    EXPECT_EQ(static_cast<TProbeEditor*>(area)->Kind, c.Kind);
    // The parameters after the "?" are joined with '&': "memo?rows=5" gives "rows=5", while
    // "nosuchstyle" gives nothing.
    EXPECT_EQ(area->CreateParams().join(QLatin1Char('&')), c.Params);
    // The area's id is the last segment of the field path.
    EXPECT_EQ(area->Id(), QStringLiteral("Name"));
    area->Release();
  }
}

TEST_F(EditorRegistry, AMissingClassAndASecondRegistrationAreRefusedByName) {
  AddStored(QStringLiteral("Funds"), QStringLiteral("Alpha"));
  TView* amount = FieldView(QStringLiteral("Reports/Selected/Amount"));
  try {
    // Amount's field type is expected to need `uiIntegerEdit`. Nothing is registered for that type
    // here, so creation must throw and name the type, the style and the presenter.
    FPresenter.CreateFieldArea(nullptr, QStringLiteral("info"), amount);
    FAIL() << "created an editor without a class";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
        QStringLiteral("UI Class not found for type: \"uiIntegerEdit\", View Name: \"info\" in UI: TWinVCLPresenter")))
        << e.what();
  }
  try {
    // "memo" for `uiTextEdit` is already taken in `SetUp`, so the second registration must throw
    // instead of replacing the first.
    FPresenter.RegisterUIClass(uiTextEdit, QStringLiteral("memo"), Probe(QStringLiteral("again")));
    FAIL() << "registered twice";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
        QStringLiteral("UI Class already registered for type: \"uiTextEdit\", View Name: \"memo\"")))
        << e.what();
  }
}
