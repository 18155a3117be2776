// The interactor of one logged-in user: settings and images, dialogs under
// the lock, actions and their failures, views of entities, the edit of one
// entity in a child window, the fields generated forms and grids leave out,
// and the session that goes first.
#include <QStringList>
#include <stdexcept>

#include "TestAreas.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

namespace {

// The interactors run on TUITest's domain and admin session. Each test opens the main form itself
// when it needs child windows, because the builder has no root area until then.
class Interactors : public TUITest {
 protected:
  // Fills a field of the window's entity through its editor, then clicks a
  // button of the bottom panel.
  static void Answer(TTestArea* AWindow, const QString& AField, const Variant& AValue, const QString& AButton) {
    // ASSERT_NE inside a void helper returns only from the helper. A missing editor or button
    // therefore skips the click, while the calling test goes on and then fails on its own checks.
    TTestArea* editor = AWindow->FindByKindAndId(QStringLiteral("editor"), AField);
    ASSERT_NE(editor, nullptr) << AField.toStdString();
    editor->View()->SetFieldValue(editor->Holder(), AValue);
    TTestArea* button = AWindow->FindByKindAndId(QStringLiteral("action"), AButton);
    ASSERT_NE(button, nullptr) << AButton.toStdString();
    button->Click();
  }
  // A fund made in a holder has a negative ID until the holder is stored, as ViewsOfEntities
  // asserts.
  TEntity* NewFund(TChangeHolder* AHolder) { return Coll(QStringLiteral("Funds"))->CreateNewEntity(AHolder); }
};

TEST_F(Interactors, SettingsTitleAndImages) {
  EXPECT_EQ(FInteractor->AppTitle(), QStringLiteral("Presenter desk"));
  EXPECT_EQ(FInteractor->SysImagesResolution(), 16);
  EXPECT_EQ(FInteractor->Layout(), QString());
  EXPECT_EQ(FSession->Interactor(), FInteractor.get());
  // The 16-pixel list is made at once and kept; others on demand.
  EXPECT_EQ(FPresenter.ImageSizes, std::vector<int>{16});
  TImageList* images = FInteractor->GetImages(16);
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(FInteractor->GetImages(16), images);
  EXPECT_EQ(FInteractor->GetImages(32)->Size(), 32);
  EXPECT_EQ(FPresenter.ImageSizes, (std::vector<int>{16, 32}));

  const struct {
    const char* Resolution;
    int Expected;
  } cases[] = {{"24", 24}, {" 48 ", 48}, {"abc", 16}, {"", 16}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Resolution);
    FDomain->Settings()->SetValue(QStringLiteral("Core"), QStringLiteral("SysImagesResolution"),
                                  QString::fromUtf8(entry.Resolution));
    FDomain->Settings()->SetValue(QStringLiteral("Core"), QStringLiteral("Layout"), QStringLiteral("Wide"));
    // An interactor of its own session: the one that goes logs its session out.
    TUserSession* session = FDomain->Sessions()->AddSession(QStringLiteral("other"), FAdmin);
    {
      // The scoped interactor takes the new session. Destroying it at the closing brace logs
      // "other" out, which the next check relies on.
      TInteractor other(&FPresenter, nullptr, session);
      EXPECT_EQ(other.SysImagesResolution(), entry.Expected);
      EXPECT_EQ(other.Layout(), QStringLiteral("Wide"));
      EXPECT_EQ(session->Interactor(), &other);
    }
    EXPECT_EQ(FDomain->Sessions()->SessionByLogin(QStringLiteral("other")), nullptr);
  }
  // Making and dropping the other interactors leaves the fixture's session bound to its own
  // interactor.
  EXPECT_EQ(FSession->Interactor(), FInteractor.get());
}

TEST_F(Interactors, DialogsAreRefusedInsideAnAtomicWrite) {
  FInteractor->ShowMessage(QStringLiteral("Готово"), msWarning);
  EXPECT_EQ(FPresenter.Messages, QStringList{"Presenter desk|Готово|3"});
  FPresenter.Answers = {drNo};
  EXPECT_EQ(FInteractor->ShowYesNoDialog(QStringLiteral("Вопрос"), QStringLiteral("Да?")), drNo);

  // While the session holds its lock, all three ways of opening a window fail with the lock-state
  // message. AskYesNo still reaches the presenter. Afterwards the counts are one message and two
  // dialogs (the earlier yes/no dialog and the AskYesNo), and no window, since ViewEntity was
  // refused.
  FSession->AtomicWrite([&] {
    for (const auto& open : std::vector<std::function<void()>>{
             [&] { FInteractor->ShowMessage(QStringLiteral("x")); },
             [&] { FInteractor->ShowYesNoDialog(QStringLiteral("c"), QStringLiteral("t")); },
             [&] { FInteractor->ViewEntity(RootView()->BuildView(QStringLiteral("SysUsers/Current"))); }})
      EXPECT_TRUE(MessageUpToLine(open).startsWith(QStringLiteral("Неожиданное состояние блокировки")));
    // The change manager asks while it holds the lock.
    FPresenter.Answers = {drYes};
    EXPECT_TRUE(FInteractor->AskYesNo(QStringLiteral("c"), QStringLiteral("t")));
  });
  EXPECT_EQ(FPresenter.Messages.size(), 1);
  EXPECT_EQ(FPresenter.Dialogs.size(), 2);
  EXPECT_EQ(FPresenter.Windows, QStringList());
}

TEST_F(Interactors, ActionFailuresComeBackNamingTheAction) {
  // DeskActions records each action that ran, and DeskActionFailure makes the next run fail with
  // the given text.
  EXPECT_TRUE(FInteractor->ExecuteAction(QStringLiteral("Ping"), nullptr));
  EXPECT_EQ(DeskActions(), QStringList{"Ping"});
  DeskActionFailure() = QStringLiteral("Нет связи");
  try {
    FInteractor->ExecuteAction(QStringLiteral("Ping"), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed&) {
    ADD_FAILURE() << "the replacement is a plain exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Ошибка при выполнении [Ping]. Причина: Нет связи"));
  }
  // What is no exception of the system passes as it is.
  DeskActionFailure() = QStringLiteral("std:broken");
  EXPECT_THROW(
      try { FInteractor->ExecuteAction(QStringLiteral("Ping"), nullptr); } catch (const Exception&) {
        ADD_FAILURE() << "wrapped";
      },
      std::runtime_error);
}

TEST_F(Interactors, ViewsOfEntities) {
  TEntity* stored = AddStored(QStringLiteral("Funds"), QStringLiteral("Stored"));
  TChangeHolder* holder = FSession->Edit(nullptr);
  TEntity* fresh = nullptr;
  FSession->AtomicWrite([&] { fresh = NewFund(holder); });
  // A fresh entity's key is "New" followed by its ID without the sign, so an ID of -3 is reached
  // as "Funds/New3".
  ASSERT_LT(fresh->ID(), 0);
  EXPECT_EQ(FInteractor->GetViewOfEntity(nullptr), nullptr);
  EXPECT_EQ(FInteractor->GetViewOfEntity(NullEntity()), nullptr);
  const struct {
    TEntity* Entity;
    QString Key;
  } cases[] = {{stored, QString::number(stored->ID())}, {fresh, "New" + QString::number(-fresh->ID())}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Key.toStdString());
    TView* view = FInteractor->GetViewOfEntity(entry.Entity);
    ASSERT_NE(view, nullptr);
    // The interactor's view of an entity is the same object BuildView returns for that entity's
    // path under the root view.
    EXPECT_EQ(view, RootView()->BuildView(QStringLiteral("Funds/") + entry.Key));
    EXPECT_EQ(view->DomainObject(), entry.Entity);
  }
  // Cancelling the holder drops the unsaved fund and leaves the session without holders for the
  // fixture's teardown.
  FSession->Cancel(holder);
}

TEST_F(Interactors, AnEditInAChildWindowKeepsOrDropsItsChanges) {
  OpenMainForm();
  // The main form's child count is taken before the edits, to show that each child window is
  // removed again.
  const int mainAreas = Main()->Count();
  TEntity* created = nullptr;
  const auto makeFund = [&](TChangeHolder* AHolder) -> TAbstractView* {
    created = NewFund(AHolder);
    return FInteractor->GetViewOfEntity(created);
  };
  const struct {
    const char* Name;
    TDialogResult Button;  // drNone: the window fails
    bool Result;
  } cases[] = {{"Ok", drOk, true}, {"Cancel", drCancel, false}, {"Close", drNone, false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Name);
    FPresenter.OnModal = [&](TTestArea* AWindow) {
      EXPECT_NE(AWindow->Holder(), nullptr);
      EXPECT_EQ(AWindow->Find([](TTestArea* A) { return A->Kind() == "service"; })->CaptionOf(),
                QStringLiteral("OkCancel"));
      if (entry.Button == drNone) {
        // The field is changed before the throw, so the test also shows that a failing window's
        // changes are discarded.
        AWindow->View()->BuildView(QStringLiteral("Name"))->SetFieldValue(AWindow->Holder(), QStringLiteral("x"));
        throw std::runtime_error("window failed");
      }
      // The Name editor gets the case's own name, which is why the stored fund of the Ok case
      // reads "Ok".
      Answer(AWindow, QStringLiteral("Name"), QString::fromUtf8(entry.Name),
             entry.Button == drOk ? QStringLiteral("Ok") : QStringLiteral("Cancel"));
    };
    const int before = Coll(QStringLiteral("Funds"))->Count();
    bool result = false;
    if (entry.Button == drNone)
      EXPECT_THROW(FInteractor->AtomicEditEntity(makeFund, nullptr), std::runtime_error);
    else
      result = FInteractor->AtomicEditEntity(makeFund, nullptr);
    // In the throwing case the result keeps its initial false.
    EXPECT_EQ(result, entry.Result);
    EXPECT_TRUE(FSession->Holders().empty());
    EXPECT_EQ(Main()->Count(), mainAreas) << "no window is left open";
    EXPECT_EQ(Builder()->CurrentArea(), Main());
    // Only the Ok case adds a record to the collection.
    EXPECT_EQ(Coll(QStringLiteral("Funds"))->Count(), before + (entry.Result ? 1 : 0));
    if (entry.Result) {
      // Storing replaces the fund's negative ID with a positive one.
      EXPECT_GT(created->ID(), 0);
      EXPECT_EQ(VarToStr(created->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Ok"));
    }
  }

  // A view without a real entity shows nothing; the holder is released.
  FPresenter.Windows.clear();
  // Funds/999 names no existing entity, so no window is made, the call returns false and its
  // holder is not left in the session.
  EXPECT_FALSE(FInteractor->AtomicEditEntity(
      [&](TChangeHolder*) { return RootView()->BuildView(QStringLiteral("Funds/999")); }, nullptr));
  EXPECT_EQ(FPresenter.Windows, QStringList());
  EXPECT_TRUE(FSession->Holders().empty());
  // A view function that fails takes what it made with it.
  const int before = Coll(QStringLiteral("Funds"))->Count();
  // The fund created before the view function throws belongs to the edit's holder, so it is
  // discarded with it and the count is unchanged.
  EXPECT_THROW(FInteractor->AtomicEditEntity(
                   [&](TChangeHolder* AHolder) -> TAbstractView* {
                     NewFund(AHolder);
                     throw std::runtime_error("no view");
                   },
                   nullptr),
               std::runtime_error);
  EXPECT_TRUE(FSession->Holders().empty());
  EXPECT_EQ(Coll(QStringLiteral("Funds"))->Count(), before);
  // Only entities, actions and reference fields are shown.
  EXPECT_EQ(MessageUpToLine([&] { FInteractor->ViewEntity(RootView()->BuildView(QStringLiteral("Funds"))); }),
            QStringLiteral("Показываем непонятно что (src/Platform/Presenter/uInteractor"));
}

// New options for the window cancel its edit while it is open: closing the
// window releases nothing a second time, and the edit's changes are gone.
TEST_F(Interactors, AnEditCancelledWhileItsWindowIsOpenIsReleasedOnce) {
  OpenMainForm();
  const int mainAreas = Main()->Count();
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("before"));
  // The name is changed through the window's own holder. Applying empty options then cancels that
  // edit while the window is still open and clears its holder, so closing the window has nothing
  // left to release.
  FPresenter.OnModal = [&](TTestArea* AWindow) {
    TChangeHolder* holder = AWindow->Holder();
    ASSERT_NE(holder, nullptr);
    FSession->AtomicWrite([&] { holder->SetFieldValue(fund, QStringLiteral("Name"), QStringLiteral("edited")); });
    Builder()->ApplyOptions(AWindow, QString());
    EXPECT_EQ(AWindow->Holder(), nullptr);
  };
  // The result is not checked. What matters is that no holder remains and the name is back to
  // "before".
  FInteractor->AtomicEditEntity([&](TChangeHolder*) { return FInteractor->GetViewOfEntity(fund); }, nullptr);
  EXPECT_TRUE(FSession->Holders().empty());
  EXPECT_EQ(VarToStr(fund->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("before"));
  EXPECT_EQ(Main()->Count(), mainAreas) << "no window is left open";
}

TEST_F(Interactors, ReadOnlyAndParameterWindows) {
  OpenMainForm();
  // The window shown for the stored Archive record has only a Close button and no holder.
  TEntity* archived = AddStored(QStringLiteral("Archive"), QStringLiteral("Old"));
  QString bottom;
  FPresenter.OnModal = [&](TTestArea* AWindow) {
    bottom = AWindow->Find([](TTestArea* A) { return A->Kind() == "service"; })->CaptionOf();
    EXPECT_EQ(AWindow->Holder(), nullptr);
  };
  FInteractor->ViewEntity(FInteractor->GetViewOfEntity(archived));
  EXPECT_EQ(bottom, QStringLiteral("Close"));
  // The parameters of an action in their own form, confirmed by "Ok".
  FPresenter.OnModal = [&](TTestArea* AWindow) {
    bottom = AWindow->Find([](TTestArea* A) { return A->Kind() == "service"; })->CaptionOf();
    Answer(AWindow, QStringLiteral("Level"), 7, QStringLiteral("Ok"));
  };
  // The action's button keeps its view while the form is shown and after.
  TView* recalc = RootView()->BuildView(QStringLiteral("Recalc"));
  TRecordingListener button;
  recalc->AddListener(&button);
  // AtomicEditParams returns true after Ok. The value 7 typed in the form is read back from the
  // action view's own entity.
  EXPECT_TRUE(FInteractor->AtomicEditParams(recalc));
  EXPECT_EQ(bottom, QStringLiteral("OkCancel"));
  EXPECT_EQ(VarToInt64(dynamic_cast<TEntity*>(recalc->DomainObject())->GetFieldValue(QStringLiteral("Level"))), 7);
  recalc->RemoveListener(&button);
  // The windows are the main form, the read-only view and the parameter form.
  EXPECT_EQ(FPresenter.Windows, (QStringList{"main", "child", "child"}));
}

TEST_F(Interactors, FieldsAndColumnsOfGeneratedFormsAndGrids) {
  TEntity* fund = AddStored(QStringLiteral("Funds"), QStringLiteral("F"));
  // The reports of one fund come from its list field, so the list's filler kind is lfkList, unlike
  // the plain "Reports" list.
  TView* reportsOfFund = RootView()->BuildView(QStringLiteral("Funds/") + QString::number(fund->ID()) + "/Reports");
  TEntityList* fromListField = reportsOfFund->DomainList();
  ASSERT_EQ(fromListField->FillerKind(), lfkList);
  TEntityList* allReports = RootView()->BuildView(QStringLiteral("Reports"))->DomainList();
  TConfiguration* configuration = FConfiguration;
  const auto field = [configuration](const char* ADefinition, const char* AField) {
    return configuration->DefinitionByName(QString::fromUtf8(ADefinition))->FieldByName(QString::fromUtf8(AField));
  };
  TFieldDef* serviceField = configuration->DefinitionByName(QStringLiteral("Reports"))->ServiceField(0);
  // SkipField applies to generated forms and SkipColumn to grids. In a grid filled from a fund's
  // list field, the Fund reference holds the same master for every row, so only its column is
  // dropped. A current context naming the reference "Fund" drops it in both places, while a
  // context naming the plain field "Name" changes nothing.
  const struct {
    const char* Trace;
    TFieldDef* Field;
    TEntityList* Source;
    QString Context;
    bool SkipField;
    bool SkipColumn;
  } cases[] = {
      {"plain", field("Reports", "Name"), nullptr, "", false, false},
      {"flag 0x4000: a column only", field("Reports", "Secret"), nullptr, "", true, false},
      {"flag 0x1000: never a column", field("Reports", "Trace"), nullptr, "", false, true},
      {"blob", field("Reports", "Data"), nullptr, "", false, true},
      {"list", field("Funds", "Reports"), nullptr, "", false, true},
      {"reference", field("Reports", "Fund"), allReports, "", false, false},
      {"master field of a list field's grid", field("Reports", "Fund"), fromListField, "", false, true},
      {"other field of a list field's grid", field("Reports", "Name"), fromListField, "", false, false},
      {"current context", field("Reports", "Fund"), nullptr, "Fund", true, true},
      {"current context names no reference", field("Reports", "Name"), nullptr, "Name", false, false},
      {"hidden for everybody", field("SysUsers", "Password"), nullptr, "", true, true},
      {"service field", serviceField, nullptr, "", true, true},
      {"no field", nullptr, nullptr, "", true, true},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Trace);
    // Each case sets the context anew, so a case never inherits the previous one's.
    FInteractor->SetCurrentContext(entry.Context);
    EXPECT_EQ(FInteractor->NeedSkipField(entry.Source, entry.Field), entry.SkipField);
    EXPECT_EQ(FInteractor->NeedSkipColumn(entry.Source, entry.Field), entry.SkipColumn);
  }
}

// The interactor goes (its last window closed): the user logs out.
TEST_F(Interactors, TheInteractorGoingLogsItsSessionOut) {
  ASSERT_EQ(FDomain->Sessions()->SessionByLogin(QStringLiteral("admin")), FSession);
  ASSERT_TRUE(VarAsBoolean(FAdmin->GetFieldValue(QStringLiteral("Online"))));
  // Destroying the only interactor logs its session out: the session list empties and the user's
  // Online flag is cleared.
  FInteractor.reset();
  EXPECT_EQ(FDomain->Sessions()->SessionByLogin(QStringLiteral("admin")), nullptr);
  EXPECT_EQ(FDomain->Sessions()->Count(), 0);
  EXPECT_FALSE(VarAsBoolean(FAdmin->GetFieldValue(QStringLiteral("Online"))));
}

TEST_F(Interactors, TheSessionGoingFirstTakesTheInterfaceWithIt) {
  OpenMainForm();
  TTestArea* item =
      Main()->FindByKindAndId(QStringLiteral("item"), QStringLiteral("View=Funds@WorkArea=WorkArea@Layout=Collection"));
  ASSERT_NE(item, nullptr);
  Builder()->ActivateDescriptor(item);
  TTestArea* workArea = Main()->FindByKindAndId(QStringLiteral("area"), QStringLiteral("WorkArea"));
  ASSERT_EQ(workArea->Count(), 1);
  // An edit open in the work area belongs to the session.
  Builder()->ApplyOptions(workArea->Area(0), QStringLiteral("mode=edit"));
  ASSERT_EQ(FSession->Holders().size(), 1u);
  // The domain stops while the interactor still lives. The interactor loses its session, domain,
  // root area and views, and an action then returns false instead of running.
  StopDomain();
  EXPECT_EQ(FInteractor->Session(), nullptr);
  EXPECT_EQ(FInteractor->Domain(), nullptr);
  EXPECT_EQ(Builder()->RootArea(), nullptr);
  EXPECT_EQ(RootView()->ViewCount(), 0);
  EXPECT_FALSE(FInteractor->ExecuteAction(QStringLiteral("Ping"), nullptr));
}

}  // namespace
