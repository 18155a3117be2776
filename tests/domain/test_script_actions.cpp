// The script's action states and the standard actions it executes, with the
// user interface played by stand-ins that write down what they are asked.
#include <QDir>
#include <QFile>

#include "ScriptDesk.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/uSettings.h"

namespace {

class ScriptActions : public TScriptTest {
 protected:
  // Root -> collection view of ACollection (state AListState, over a list of
  // its records with ASelected selected) -> "Selected" (state ARecordState).
  struct TTree {
    TFakeView* ListView;
    TFakeView* Selected;
    // The list shown by ListView. Tests change its selection afterwards to change what "Selected"
    // stands for.
    TEntityList* List;
  };
  TTree Tree(TFakeInteractor* AUI, const QString& ACollection, TViewState AListState, TViewState ARecordState,
             const std::vector<TEntity*>& ASelected = {}) {
    // The list is made with ASelected already selected; "Selected" shows only the first of them,
    // or nothing when ASelected is empty.
    TEntityList* list = List(ACollection, ASelected);
    TFakeView* listView =
        AUI->Root()->Add(ACollection, dkCollection, FConfiguration->DefinitionByName(ACollection), list, AListState);
    TFakeView* selected = listView->Add("Selected", dkEntity, FConfiguration->DefinitionByName(ACollection),
                                        ASelected.empty() ? nullptr : ASelected.front(), ARecordState);
    return {listView, selected, list};
  }
  // An action view under AParent for the configuration's or AParent's
  // definition's action of that name (none for an undeclared name).
  TFakeView* ActionView(TFakeView* AParent, const QString& AName) {
    // A configuration-wide action is taken first. Otherwise the action is looked up on the
    // parent's definition, but only when that definition has no enclosing Definition() and really
    // is a TDefinition. In every other case the action stays null, and the view is added with no
    // definition.
    TSysAction* action = ConfigAction(AName);
    if (!action && AParent->Definition() && AParent->Definition()->Definition() == nullptr)
      if (auto* definition = dynamic_cast<TDefinition*>(AParent->Definition()))
        action = definition->ActionByName(AName);
    return AParent->Add(AName, dkAction, action);
  }
  // The parameter record of an action, as its view makes it.
  std::unique_ptr<TEntity> Params(const QString& AAction) {
    // Built on the action as its definition. Fields are subscribed before they are processed, in
    // the order the view itself uses.
    auto params = std::make_unique<TEntity>(FDomain.get(), ConfigAction(AAction));
    params->SubscribeFields();
    params->ProcessFields();
    return params;
  }
};

// Every row of the platform's states, where the application leaves the state open.
TEST_F(ScriptActions, TheStatesOfTheStandardActions) {
  // A second user with the login "robot". Only the "service user" row selects it, and there
  // GeneratePassword is expected disabled, while the signed-in FUser gets full access.
  TEntity* service = Coll("SysUsers")->CreateDefaultEntity(FHolder.get(), 50, true, "Login", {"robot"});
  struct TRow {
    const char* Action;
    const char* Where;  // "root", "list" (under the collection view), "selected" (under "Selected")
    const char* Collection;
    int ListState;    // S, the state of the context view
    int RecordState;  // the state of "Selected"
    bool Admin;
    int Expected;
  };
  // Pairs of rows that differ in one state mark where the result changes. For example, "Add" under
  // a list is offered at 15 but hidden at 7, while "Link" is offered at 7 and hidden at 3. "Edit"
  // under "Selected" reaches full access only when both states are 15.
  const TRow rows[] = {
      {"Save", "root", "Docs", 15, 15, false, vsFullAccess},
      {"#FilterByPeriod", "list", "Docs", 15, 15, false, vsFullAccess},
      {"#FilterByPeriod", "list", "Plain", 15, 15, false, vsHidden},  // no DocDate
      {"#FilterByPeriod", "selected", "Docs", 15, 15, false, vsHidden},
      {"Add", "list", "Docs", 15, 15, false, vsFullAccess},
      {"Add", "list", "Docs", 7, 15, false, vsHidden},
      {"Delete", "selected", "Docs", 15, 3, false, vsFullAccess},
      {"Delete", "selected", "Docs", 7, 15, false, vsHidden},
      {"Link", "list", "Docs", 7, 15, false, vsFullAccess},
      {"Link", "list", "Docs", 3, 15, false, vsHidden},
      {"Edit", "selected", "Docs", 7, 15, false, vsHidden},
      {"Edit", "selected", "Docs", 15, 0, false, vsDisabled},
      {"Edit", "selected", "Docs", 15, 7, false, vsHidden},
      {"Edit", "selected", "Docs", 15, 3, false, vsHidden},
      {"Edit", "selected", "Docs", 15, 15, false, vsFullAccess},
      {"Unlink", "selected", "Docs", 15, 15, false, vsHidden},
      {"View", "selected", "Docs", 3, 0, false, vsDisabled},
      {"View", "selected", "Docs", 3, 7, false, vsFullAccess},
      {"View", "selected", "Docs", 7, 3, false, vsFullAccess},
      {"View", "selected", "Docs", 3, 15, false, vsHidden},
      {"View", "selected", "Docs", 15, 3, false, vsFullAccess},
      {"View", "selected", "Docs", 15, 7, false, vsFullAccess},
      {"View", "selected", "Docs", 15, 15, false, vsHidden},
      {"View", "selected", "Docs", 15, 0, false, vsHidden},
      {"View", "selected", "Docs", 1, 7, false, vsHidden},
      {"Refresh", "list", "Docs", 0, 0, false, vsFullAccess},
      {"ChangePassword", "root", "Docs", 15, 15, true, vsDisabled},
      {"ShowSysUsers", "root", "Docs", 15, 15, true, vsFullAccess},
      {"ShowSysUsers", "root", "Docs", 15, 15, false, vsHidden},
      {"ShowSysLog", "root", "Docs", 15, 15, true, vsFullAccess},
      {"ShowSysLog", "root", "Docs", 15, 15, false, vsHidden},
      {"SetupRTFReports", "root", "Docs", 15, 15, true, vsFullAccess},
      {"SetupRTFReports", "root", "Docs", 15, 15, false, vsHidden},
      {"ShowStartPage", "root", "Docs", 15, 15, true, vsFullAccess},
      {"ShowStartPage", "root", "Docs", 15, 15, false, vsHidden},
      {"ShowSettings", "root", "Docs", 15, 15, false, vsFullAccess},
      {"ShowAbout", "root", "Docs", 15, 15, false, vsFullAccess},
      {"GeneratePassword", "service user", "SysUsers", 15, 15, true, vsDisabled},
      {"GeneratePassword", "user", "SysUsers", 15, 15, true, vsFullAccess},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(QStringLiteral("%1 %2 S=%3 PS=%4%5")
                     .arg(row.Action, row.Where)
                     .arg(row.ListState)
                     .arg(row.RecordState)
                     .arg(row.Admin ? " admin" : "")
                     .toStdString());
    TFakeInteractor* ui = row.Admin ? FAdminUI.get() : FUserUI.get();
    const QString where = QLatin1String(row.Where);
    // The record that "Selected" shows depends on the row: the service user, the signed-in user,
    // or the Doc named "doc".
    TEntity* record = where == "service user" ? service : (where == "user" ? FUser : Doc("doc"));
    TTree tree = Tree(ui, row.Collection, row.ListState, row.RecordState, {record});
    TFakeView* parent = where == "root" ? ui->Root() : (where == "list" ? tree.ListView : tree.Selected);
    TFakeView* view = ActionView(parent, row.Action);
    // The action's name and its context are passed explicitly: the context is the domain object of
    // the view the action sits under.
    EXPECT_EQ(Script()->InternalCheckActionFlags(view, row.Action, parent->DomainObject(), nullptr), row.Expected);
  }
  // Without a session nothing can be saved.
  TFakeInteractor sessionless(nullptr);
  // An interactor with no session, whose root holds a "Save" action.
  TFakeView* save = ActionView(sessionless.Root(), "Save");
  EXPECT_EQ(Script()->InternalCheckActionFlags(save, "Save", nullptr, nullptr), vsDisabled);
}

TEST_F(ScriptActions, ANonAdministratorSeesNoneOfTheAdministratorsActions) {
  // Every one of these administrator actions is asked of both interactors.
  for (const char* name : {"ShowSysLog", "SetupRTFReports", "ShowStartPage", "ShowSysUsers"}) {
    SCOPED_TRACE(name);
    for (TFakeInteractor* ui : {FUserUI.get(), FAdminUI.get()}) {
      TFakeView* view = ActionView(ui->Root(), name);
      // Declared or not, the state is the same.
      if (view->Definition()) {
        // Checked through the view's definition only when the action is declared. Both paths must
        // give 15 for the administrator and 0 for anyone else.
        EXPECT_EQ(Script()->CheckActionFlags(view), ui == FAdminUI.get() ? 15 : 0);
      }
      EXPECT_EQ(Script()->InternalCheckActionFlags(view, name, nullptr, nullptr), ui == FAdminUI.get() ? 15 : 0);
    }
  }
}

// An action on every selected record: the records' states combined; a
// deletion starts disabled when the list may be changed.
TEST_F(ScriptActions, ASelectionActionCombinesTheRecordsStates) {
  TEntity* refused = Doc("refused one");
  TEntity* fine = Doc("fine");
  TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess, {refused});
  TFakeView* approve = ActionView(tree.Selected, "Approve");
  // With only the refused record selected, the action is disabled.
  EXPECT_EQ(Script()->CheckActionFlags(approve), vsDisabled);
  tree.List->SelectEntities({refused, fine});
  // One allowed record among those selected is enough to allow the action.
  EXPECT_EQ(Script()->CheckActionFlags(approve), vsFullAccess);
  tree.List->SelectEntities({});
  // With nothing selected, the action is hidden.
  EXPECT_EQ(Script()->CheckActionFlags(approve), vsHidden);
  TFakeView* remove = ActionView(tree.Selected, "Delete");
  // The list may still be changed, so the deletion starts disabled.
  EXPECT_EQ(Script()->CheckActionFlags(remove), vsDisabled);
  tree.ListView->SetState(vsSelectOnly);
  // Once the list only allows selection, deletion is hidden.
  EXPECT_EQ(Script()->CheckActionFlags(remove), vsHidden);

  // No action view, no definition: hidden.
  EXPECT_EQ(Script()->CheckActionFlags(nullptr), vsHidden);
  // A view that is not an action gets no state of its own.
  EXPECT_EQ(Script()->CheckActionFlags(tree.Selected), vsHidden);
  // An action view whose name has no declared action.
  EXPECT_EQ(Script()->CheckActionFlags(FUserUI->Root()->Add("Nothing", dkAction)), vsHidden);
}

TEST_F(ScriptActions, TheContextViewAndItsFailures) {
  TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess);
  // For an action directly under the collection view, the context is that view. Under "Selected",
  // it is the collection view one level further up.
  EXPECT_EQ(TScript::ContextView(ActionView(tree.ListView, "Add")), tree.ListView);
  EXPECT_EQ(TScript::ContextView(ActionView(tree.Selected, "Edit")), tree.ListView);
  // "Edit" placed directly under the root has no list above it. Both ContextView and the state
  // check fail with the same assertion text.
  TFakeView* lost = ActionView(FUserUI->Root(), "Edit");
  EXPECT_EQ(AssertionText([&] { TScript::ContextView(lost); }), "Wrong context for action Edit");
  EXPECT_EQ(AssertionText([&] { Script()->InternalCheckActionFlags(lost, "Edit", nullptr, nullptr); }),
            "Wrong context for action Edit");
  // A "Selected" view without a list above it.
  TFakeView* orphan = FUserUI->Root()->Add("Selected", dkEntity);
  // Under a "Selected" view with no list above it, the state check fails with a message that names
  // the action.
  TFakeView* approve = orphan->Add("Approve", dkAction, DefAction("Docs", "Approve"));
  EXPECT_EQ(AssertionText([&] { Script()->CheckActionFlags(approve); }),
            "Список записей отсутствует для действия [Approve]");
}

TEST_F(ScriptActions, TheDeleteQuestionNamesOneRecordOrCountsThem) {
  const struct {
    int Count;
    const char* Question;
  } cases[] = {
      {1, "ask Подтвердите: Вы действительно хотите удалить запись [doc 1]?"},
      {2, "ask Подтвердите: Вы действительно хотите удалить 2 записи?"},
      {3, "ask Подтвердите: Вы действительно хотите удалить 3 записи?"},
      {4, "ask Подтвердите: Вы действительно хотите удалить 4 записи?"},
      {5, "ask Подтвердите: Вы действительно хотите удалить 5 записей?"},
      {11, "ask Подтвердите: Вы действительно хотите удалить 11 записей?"},
      {12, "ask Подтвердите: Вы действительно хотите удалить 12 записей?"},
      {21, "ask Подтвердите: Вы действительно хотите удалить 21 запись?"},
      {22, "ask Подтвердите: Вы действительно хотите удалить 22 записи?"},
  };
  std::vector<TEntity*> docs;
  // Twenty-two docs, so the largest case can take its first 22.
  for (int i = 1; i <= 22; ++i) docs.push_back(Doc(QStringLiteral("doc %1").arg(i)));
  // Every question is answered No, so no case deletes anything. ExecuteAction returns false, and
  // the question is the only call recorded.
  FUserUI->Answer = drNo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    FUserUI->Calls.clear();
    // The first Count docs are selected. With one record, the question names "doc 1"; with more,
    // it gives the count and a plural form.
    TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess,
                      std::vector<TEntity*>(docs.begin(), docs.begin() + c.Count));
    EXPECT_FALSE(Script()->ExecuteAction(ActionView(tree.Selected, "Delete"), nullptr));
    EXPECT_EQ(FUserUI->Calls, QStringList{c.Question});
  }
  for (int count : {111, 114, 101, 102, 1000}) {
    SCOPED_TRACE(count);
    // Traced for the counts below: 111 and 114 end in 11 to 14 and take "записей"; 101 takes
    // "запись"; 102 takes "записи"; and 1000 takes "записей".
    const char* expected = count % 100 >= 11 && count % 100 <= 14 ? "записей"
                           : count % 10 == 1                      ? "запись"
                           : count % 10 == 2                      ? "записи"
                                                                  : "записей";
    EXPECT_EQ(TScript::RecordsWord(count), QString::fromUtf8(expected));
  }
  // A translation is text, not a format: what it holds besides %d and %s stays.
  FUserUI->Translations["msgWantDeleteNRecords"] = "Удалить %s: %d (%x%%)?";
  FUserUI->Calls.clear();
  TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess, {docs[0], docs[1]});
  Script()->ExecuteAction(ActionView(tree.Selected, "Delete"), nullptr);
  // "%s" became the plural word for 2, and "%d" became 2. "%x" stayed as typed, and "%%" ended up
  // as a single "%".
  EXPECT_EQ(FUserUI->Calls, QStringList{"ask Подтвердите: Удалить записи: 2 (%x%)?"});
  // Yes deletes them, and nothing of them is reached afterwards.
  FUserUI->Answer = drYes;
  // The same two docs are still selected, so the Yes answer deletes exactly them.
  EXPECT_TRUE(Script()->ExecuteAction(ActionView(tree.Selected, "Delete"), nullptr));
  EXPECT_EQ(Coll("Docs")->EntityByID(101), nullptr);
  EXPECT_EQ(Coll("Docs")->EntityByID(102), nullptr);
  // An empty selection does nothing.
  tree.List->SelectEntities({});
  FUserUI->Calls.clear();
  // With nothing selected, the delete returns false and asks nothing.
  EXPECT_FALSE(Script()->ExecuteAction(ActionView(tree.Selected, "Delete"), nullptr));
  EXPECT_TRUE(FUserUI->Calls.isEmpty());
}

// Refused records are skipped; after the first failure no record is executed.
TEST_F(ScriptActions, ASelectionActionSkipsRefusedRecordsAndStopsAtTheFirstFailure) {
  const struct {
    std::vector<const char*> Names;
    bool Result;
    // The expected "Approve <name>" lines, in run order.
    QStringList Runs;
  } cases[] = {
      {{"refused a", "b", "c"}, true, {"Approve b", "Approve c"}},
      {{"refused a", "fails b", "c"}, false, {"Approve fails b"}},
      {{"fails a", "refused b", "c"}, false, {"Approve fails a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Runs.join(", ").toStdString());
    std::vector<TEntity*> records;
    for (const char* name : c.Names) records.push_back(Doc(name));
    // The record of handled runs is shared across rows, so it is emptied before each row.
    ScriptDeskRuns().clear();
    TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess, records);
    // The rows differ only in where a refused or failing record stands. A refused record is passed
    // over, and the first failure ends the run with false.
    EXPECT_EQ(Script()->ExecuteAction(ActionView(tree.Selected, "Approve"), nullptr), c.Result);
    EXPECT_EQ(ScriptDeskRuns(), c.Runs);
  }
}

// Parameters asked only because they were invalid are reset afterwards;
// parameters an action always asks for keep what was typed.
TEST_F(ScriptActions, TheParameterDialogAndTheResetOfItsValues) {
  // Both records come from the actions' own definitions. "Fill" starts invalid and "Ask" starts
  // valid, as the asserts below check.
  std::unique_ptr<TEntity> fillParams = Params("Fill");
  std::unique_ptr<TEntity> askParams = Params("Ask");
  TFakeView* fill = FUserUI->Root()->Add("Fill", dkAction, ConfigAction("Fill"), fillParams.get());
  TFakeView* ask = FUserUI->Root()->Add("Ask", dkAction, ConfigAction("Ask"), askParams.get());
  FUserUI->OnParams = [](TAbstractView* AView) {
    static_cast<TEntity*>(AView->DomainObject())->_SetFieldValue(nullptr, "Count", 7);
  };

  ASSERT_FALSE(fillParams->IsValid());
  // The dialog was shown only because the parameters were invalid, so after the run they are reset
  // and become invalid again.
  EXPECT_FALSE(Script()->ExecuteAction(fill, nullptr));  // asked, then nothing handles "Fill"
  EXPECT_EQ(FUserUI->Calls, QStringList{"params Fill"});
  EXPECT_FALSE(fillParams->IsValid());  // reset
  FUserUI->ParamsAnswer = false;
  FUserUI->Calls.clear();
  EXPECT_FALSE(Script()->ExecuteAction(fill, nullptr));
  EXPECT_EQ(FUserUI->Calls, QStringList{"params Fill"});
  EXPECT_FALSE(fillParams->IsValid());  // reset after a cancel too

  FUserUI->ParamsAnswer = true;
  FUserUI->Calls.clear();
  ASSERT_TRUE(askParams->IsValid());
  // "Ask" shows its dialog even though its parameters are valid.
  Script()->ExecuteAction(ask, nullptr);
  EXPECT_EQ(FUserUI->Calls, QStringList{"params Ask"});
  EXPECT_EQ(askParams->GetFieldValue("Count"), Variant(7));  // kept for the next call
  FUserUI->ParamsAnswer = false;
  // A cancelled dialog makes the run return false, and the 7 that was typed earlier stays.
  EXPECT_FALSE(Script()->ExecuteAction(ask, nullptr));
  EXPECT_EQ(askParams->GetFieldValue("Count"), Variant(7));

  // Valid parameters of an action that does not ask: no dialog.
  fillParams->_SetFieldValue(nullptr, "Count", 3);
  FUserUI->Calls.clear();
  // With valid parameters and an action that does not always ask, no dialog call is recorded, and
  // the value is not reset.
  Script()->ExecuteAction(fill, nullptr);
  EXPECT_TRUE(FUserUI->Calls.isEmpty());
  EXPECT_EQ(fillParams->GetFieldValue("Count"), Variant(3));
}

// The actions that need no record, by what the user interface is asked.
TEST_F(ScriptActions, TheActionsOfTheUserInterface) {
  const struct {
    const char* Action;
    bool Result;
    QStringList Calls;
  } rows[] = {
      {"Exit", true, {"close 0"}},
      {"Close", true, {"close 0"}},
      {"Quit", true, {"close 0"}},
      {"Cancel", true, {"close 2"}},
      {"Ok", true, {"close 1"}},
      {"ShowAbout", true, {"page about"}},
      {"SetupRTFReports", true, {"page rtf_reports"}},
      {"ShowOptions", true, {"page options"}},
      {"CloseAllWindows", true, {"close pages", "hierarchy"}},
      {"Logout", true, {"message Смена пользователя"}},
      {"ActualizeData", true, {}},
      {"ShowSettings", true, {}},   // no settings record: nothing to edit
      {"ShowStartPage", true, {}},  // no start page set
      {"Save", true, {}},           // no holder
      {"Link", false, {}},          // needs a context
      {"Nothing", false, {}},
  };
  // Each action is run without a context, list or holder. Its result and the interactor's calls
  // must both match the row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Action);
    FAdminUI->Calls.clear();
    TFakeView* view = ActionView(FAdminUI->Root(), row.Action);
    EXPECT_EQ(Script()->InternalExecuteAction(view, row.Action, nullptr, nullptr, nullptr), row.Result);
    EXPECT_EQ(FAdminUI->Calls, row.Calls);
  }
}

TEST_F(ScriptActions, TheSystemLogSettingsAndStartPage) {
  TFakeView* view = ActionView(FAdminUI->Root(), "ShowSysLog");
  // The two system log collections are loaded first. Then their page is built and opened in the
  // work area.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "ShowSysLog", nullptr, nullptr, nullptr));
  EXPECT_EQ(FAdminUI->Calls, QStringList({"build SysLog", "navigate SysLog in WorkArea as Collection"}));
  EXPECT_TRUE(Coll("SysLog")->Loaded());
  EXPECT_TRUE(Coll("SysLogActions")->Loaded());

  // With a settings record stored, "ShowSettings" has something to edit. Its result follows
  // whether the edit dialog was confirmed.
  Stored("SysConstants", 1, "");
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed);
    FAdminUI->Calls.clear();
    FAdminUI->EditAnswer = confirmed;
    EXPECT_EQ(Script()->InternalExecuteAction(view, "ShowSettings", nullptr, nullptr, nullptr), confirmed);
    EXPECT_EQ(FAdminUI->Calls, QStringList({"build SysConstants/Current", "edit SysConstants/Current"}));
  }

  // The start page is shown only when its layout file is there.
  FDomain->Settings()->SetValue("Core", "StartPage", "Welcome");
  FAdminUI->Calls.clear();
  // The start page is named, but its layout file does not exist yet, so nothing is opened, though
  // the action still succeeds.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "ShowStartPage", nullptr, nullptr, nullptr));
  EXPECT_TRUE(FAdminUI->Calls.isEmpty());
  // An empty layout file is enough for the page to be opened under the configuration's name for
  // it.
  QDir().mkpath(FConfiguration->ConfigurationDir() + "/layouts");
  QFile layout(FConfiguration->ConfigurationDir() + "/layouts/Welcome.dfm");
  ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
  layout.close();
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "ShowStartPage", nullptr, nullptr, nullptr));
  EXPECT_EQ(FAdminUI->Calls, QStringList{"navigate - in WorkArea as Welcome"});
}

// "GetAllUpdates" writes the whole change log to a file; "ApplyAllUpdates"
// brings such a file in; "LoadChanges" and a "Refresh" of a collection list
// import what others logged.
TEST_F(ScriptActions, TheChangeLogActions) {
  QStringList asked;
  // The change source is asked from log 0. It answers with one update, log 3, that brings record
  // 40 of "Plain" named "imported".
  FStorage->GetChangesFunc = [&asked](int ALogID) -> std::unique_ptr<TJSONObject> {
    asked << QString::number(ALogID);
    return TJSONObject::LoadFromText(
        R"({"last_log_id":3,"updates":[{"log_id":3,"log_time":"","user_name":"other","actions":[)"
        R"({"change_id":9,"action_kind_id":1,"collection":"Plain","entity_id":40,"fields":{"Name":"imported"}}]}]})");
  };
  TFakeView* view = ActionView(FAdminUI->Root(), "GetAllUpdates");
  QFile::remove("all_changes.txt");
  // The whole log is asked for from 0 and written to all_changes.txt in the current directory.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "GetAllUpdates", nullptr, nullptr, nullptr));
  EXPECT_EQ(asked, QStringList{"0"});
  QFile written(QDir::current().filePath("all_changes.txt"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains("imported"));
  written.close();

  FStorage->GetChangesFunc = nullptr;
  // The source is removed, so record 40 can only come from the file.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "ApplyAllUpdates", nullptr, nullptr, nullptr));
  ASSERT_NE(Coll("Plain")->EntityByID(40), nullptr);
  EXPECT_EQ(Coll("Plain")->EntityByID(40)->GetFieldValue("Name"), Variant("imported"));
  QFile::remove("all_changes.txt");
  // With the file gone, the action still reports success.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "ApplyAllUpdates", nullptr, nullptr, nullptr));

  asked.clear();
  // From here on, every call asks for changes but receives none.
  FStorage->GetChangesFunc = [&asked](int ALogID) -> std::unique_ptr<TJSONObject> {
    asked << QString::number(ALogID);
    return nullptr;
  };
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "LoadChanges", nullptr, nullptr, nullptr));
  TTree tree = Tree(FAdminUI.get(), "Plain", vsFullAccess, vsFullAccess);
  // A "Refresh" of a collection list asks for changes too, which is the second "0".
  EXPECT_TRUE(
      Script()->InternalExecuteAction(ActionView(tree.ListView, "Refresh"), "Refresh", tree.List, nullptr, nullptr));
  // An imported file comes from another database: its log numbers do not move
  // this domain's place in its own change log.
  EXPECT_EQ(asked, QStringList({"0", "0"}));
}

// The record actions of a list: add, edit, view, delete, double click.
TEST_F(ScriptActions, TheRecordActionsOfAList) {
  TEntity* doc = Doc("first");
  TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess, {doc});

  // "Add" makes a record of the content definition the parameter names.
  TEntityList* plain = List("Plain");
  // "Plain" lists two content definitions, so index 0 and index 1 are the only valid choices.
  ASSERT_EQ(plain->ContentDefinitions().size(), 2u);
  std::unique_ptr<TEntity> addParams = Params("Add");
  TFakeView* add = FUserUI->Root()->Add("Add", dkAction, ConfigAction("Add"), addParams.get());
  for (int index : {1, 0, 2, -1}) {
    SCOPED_TRACE(index);
    addParams->_SetFieldValue(nullptr, "SelectedIndex", index);
    FUserUI->Calls.clear();
    const int kinds = Coll("Kinds")->Count();
    EXPECT_TRUE(Script()->InternalExecuteAction(add, "Add", plain, addParams.get(), nullptr));
    // Index 1 names the second content definition, and a record is made in "Kinds". Index 0 edits
    // a new "Plain" record. Indexes 2 and -1 make nothing, yet still return true.
    if (index == 1) {
      EXPECT_EQ(Coll("Kinds")->Count(), kinds + 1);
      ASSERT_EQ(FUserUI->Calls.size(), 1);
      EXPECT_TRUE(FUserUI->Calls[0].startsWith("edit Kinds/")) << FUserUI->Calls[0];
    } else if (index == 0) {
      EXPECT_TRUE(FUserUI->Calls.value(0).startsWith("edit Plain/")) << FUserUI->Calls.value(0);
    } else {
      EXPECT_TRUE(FUserUI->Calls.isEmpty());  // beyond the content definitions
    }
  }
  // The context is a record, not a list, so nothing is added, and the result is still true.
  EXPECT_TRUE(Script()->InternalExecuteAction(add, "Add", doc, nullptr, nullptr));  // not a list: nothing

  FUserUI->Calls.clear();
  TFakeView* edit = ActionView(tree.Selected, "Edit");
  EXPECT_TRUE(Script()->InternalExecuteAction(edit, "Edit", doc, nullptr, nullptr));
  EXPECT_TRUE(Script()->InternalExecuteAction(edit, "View", doc, nullptr, nullptr));
  EXPECT_TRUE(Script()->InternalExecuteAction(edit, "Link", doc, nullptr, nullptr));
  // The null record is handled without any call to the interface.
  EXPECT_TRUE(Script()->InternalExecuteAction(edit, "Edit", NullEntity(), nullptr, nullptr));  // nothing
  // The only false result here comes from a name the script does not know.
  EXPECT_FALSE(Script()->InternalExecuteAction(edit, "Unknown", doc, nullptr, nullptr));
  // "Link" on a record only shows this message.
  EXPECT_EQ(FUserUI->Calls, QStringList({"edit Selected", "view Selected",
                                         "message Не реализовано. Решить, как работать с контекстом листового поля"}));

  // A double click edits through the "Edit" view when it may, else views.
  FUserUI->Calls.clear();
  TFakeView* click = ActionView(tree.Selected, "#HandleDblClick");
  // The "Edit" view made above is allowed, so the double click runs it.
  EXPECT_TRUE(Script()->InternalExecuteAction(click, "#HandleDblClick", doc, nullptr, nullptr));
  // With "Edit" disabled, the same double click falls back to showing the record.
  static_cast<TFakeView*>(tree.Selected->ViewByName("Edit"))->SetState(vsDisabled);
  EXPECT_TRUE(Script()->InternalExecuteAction(click, "#HandleDblClick", doc, nullptr, nullptr));
  EXPECT_EQ(FUserUI->Calls, QStringList({"execute Edit", "view Selected"}));

  // "Delete" takes the record out of the list's collection.
  EXPECT_TRUE(Script()->InternalExecuteAction(ActionView(tree.Selected, "Delete"), "Delete", doc, nullptr, nullptr));
  EXPECT_EQ(Coll("Docs")->EntityByID(101), nullptr);
}

// "Save" stores an edit that goes on; nothing without changes.
TEST_F(ScriptActions, SaveStoresTheOpenEdit) {
  TFakeView* view = ActionView(FUserUI->Root(), "Save");
  TEntity* plain = nullptr;
  // The whole change happens in one atomic write on the session's edit holder, and "Save" is given
  // that holder.
  TChangeHolder* edit = FSession->Edit(nullptr);
  FSession->AtomicWrite([&] {
    plain = Coll("Plain")->CreateNewEntity(edit);
    edit->SetFieldValue(plain, "Name", "kept");
  });
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "Save", nullptr, nullptr, edit));
  ASSERT_GT(plain->ID(), 0);
  // After the save, the record has a stored ID, and the "plain" table's "name" column holds the
  // value.
  EXPECT_EQ(FStorage->Tables["plain"][plain->ID()].Values.value("name"), Variant("kept"));
  EXPECT_FALSE(edit->IsModified());
  const int writes = FStorage->Writes;
  // Nothing is left unsaved, so the storage's write count stays the same.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "Save", nullptr, nullptr, edit));
  EXPECT_EQ(FStorage->Writes, writes);
  // Ends the edit the session opened above.
  FSession->Cancel(edit);
}

// What the script holds while an action runs may go meanwhile: a deletion
// takes selected records along, the view frees its parameters.
TEST_F(ScriptActions, RecordsAndParametersThatGoDuringTheActionAreLeftAlone) {
  TEntity* whole = Doc("whole");
  TEntity* part = Doc("part");
  // "part" is owned by "whole", so deleting "whole" takes "part" along. The script must not use
  // "part" again even though it is still in the selection.
  part->_SetFieldEntity(nullptr, "Owner", whole);
  TTree tree = Tree(FUserUI.get(), "Docs", vsFullAccess, vsFullAccess, {whole, part});
  EXPECT_TRUE(Script()->ExecuteAction(ActionView(tree.Selected, "Delete"), nullptr));
  EXPECT_EQ(Coll("Docs")->Count(), 0);

  std::unique_ptr<TEntity> params = Params("Fill");
  TFakeView* fill = FUserUI->Root()->Add("Fill", dkAction, ConfigAction("Fill"), params.get());
  FUserUI->OnParams = [](TAbstractView* AView) {
    static_cast<TEntity*>(AView->DomainObject())->_SetFieldValue(nullptr, "Count", 7);
  };
  // "Fill" starts with invalid parameters, so they are asked for and would normally be reset after
  // the run. Here the handler frees them first, and the run must still succeed without touching
  // them.
  ScriptDeskHandler() = [&params](const QString& AAction) {
    if (AAction != QLatin1String("Fill")) return false;
    params.reset();  // the window closed with its view
    return true;
  };
  EXPECT_TRUE(Script()->ExecuteAction(fill, nullptr));
  EXPECT_EQ(params, nullptr);
}

TEST_F(ScriptActions, ClosingTheDeskAsksFirst) {
  FUserUI->Answer = drNo;
  // Both No and Cancel keep the desk open.
  EXPECT_FALSE(Script()->BeforeUIClosing(FUserUI.get()));
  FUserUI->Answer = drCancel;
  EXPECT_FALSE(Script()->BeforeUIClosing(FUserUI.get()));
  FUserUI->Answer = drYes;
  EXPECT_TRUE(Script()->BeforeUIClosing(FUserUI.get()));
  // The first recorded call is the confirmation question.
  EXPECT_EQ(FUserUI->Calls.value(0), "ask Подтвердите: Вы действительно хотите выйти?");
}

}  // namespace
