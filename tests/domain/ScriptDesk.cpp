/*
 * Defines the script desk's application script and the process-wide hooks that tests set to steer
 * it. The script builds definitions 150 to 152 and two configuration actions. Its default-entity
 * step and its action execution first consult the static hooks ScriptDeskDefaults and
 * ScriptDeskHandler, and each Approve it runs is appended to ScriptDeskRuns. TScriptTest clears
 * those hooks before and after each test, because the statics outlive any one fixture. It then
 * builds a fake interactor per session and keeps every entity list it makes alive until teardown.
 */
#include "ScriptDesk.h"

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uSession.h"

namespace {

// The using-declarations make the protected SetAccessRights callable from
// ScriptDeskSetAccessRights, and inherit the base constructors unchanged.
class TScriptDeskScript : public TScript {
 public:
  using TScript::SetAccessRights;
  using TScript::TScript;

 protected:
  void DoInit() override {
    FAppTitle = QStringLiteral("Script desk");
    FVersion = QStringLiteral("1.0");
  }

  // Kinds (152) passes Plain as its second argument, which is what makes it a second content
  // definition of the Plain list. Parts lists Docs by their Owner field, sorted by ID, with
  // rpStrong.
  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* docs = AddDefinition(150, "Docs", "", "Документы", "", 0, clkLibrary);
    docs->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    docs->AddSimpleFieldDef("DocDate", "doc_date", "Дата", null, null, null, fkDateTime);
    docs->AddSimpleFieldDef("Note", "note", "Заметка", null, null, 50, fkString);
    docs->AddEntityFieldDef("Owner", "owner", "Владелец", "", "Docs");
    docs->AddListFieldDef("Parts", "Owner", "Части", "Docs", "", "", vsFullAccess, 0, estSortByID, "", rpStrong);
    docs->AddAction("Approve", "Утвердить", 1, ccListAction);
    TDefinition* plain = AddDefinition(151, "Plain", "", "Простые", "", 0, clkLibrary);
    plain->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    plain->AddSimpleFieldDef("Note", "note", "Заметка", null, null, 50, fkString);
    AddDefinition(152, "Kinds", "Plain", "Виды", "", 0, clkLibrary);
    // Fill gets a required Count whose null value is 0 and passes no flags. Ask passes ccAskParams
    // and gives its Count 1 in the slot where Fill passes null.
    AddAction("Fill", "Заполнить", -1, 0)
        ->AddSimpleFieldDef("Count", "count", "Количество", null, null, null, fkInteger, "", "", vsFullAccess,
                            cfRequired)
        ->SetNullValue(0);
    AddAction("Ask", "Спросить", -1, ccAskParams)
        ->AddSimpleFieldDef("Count", "count", "Количество", 1, null, null, fkInteger);
  }

  void DoCreateDefaultEntities(TDomain* ADomain, TChangeHolder* AHolder) override {
    if (ScriptDeskDefaults()) ScriptDeskDefaults()(ADomain, AHolder);
  }

  // Only Approve on an entity context whose Name starts with "refused" is disabled. Every other
  // action, context or name gets cActionStateNotDecided.
  int DoCheckActionFlags(TAbstractView*, const QString& AActionName, TObject* AContext, TEntity*) override {
    auto* record = dynamic_cast<TEntity*>(AContext);
    if (AActionName == QLatin1String("Approve") && record &&
        VarToStr(record->GetFieldValue("Name")).startsWith(QLatin1String("refused")))
      return vsDisabled;
    return cActionStateNotDecided;
  }

  bool DoExecuteAction(TAbstractView*, const QString& AActionName, TObject* AContext, TEntity*,
                       TChangeHolder*) override {
    // A set handler that answers true claims the action before the script's own handling, so no
    // Approve run is recorded in that case.
    if (ScriptDeskHandler() && ScriptDeskHandler()(AActionName)) return true;
    auto* record = dynamic_cast<TEntity*>(AContext);
    // Anything but Approve on an entity context answers false. Approve is recorded before its
    // result is decided, so a name starting with "fails" is still logged and then answers false.
    if (AActionName != QLatin1String("Approve") || !record) return false;
    const QString name = VarToStr(record->GetFieldValue("Name"));
    ScriptDeskRuns() << "Approve " + name;
    return !name.startsWith(QLatin1String("fails"));
  }
};

}  // namespace

void RegisterScriptDesk() {
  TScript::RegisterScript<TScriptDeskScript>(QStringLiteral("ScriptDesk"));
}

// These are function-local statics: one hook per process, shared by every test, which is why SetUp
// and TearDown reset them.
std::function<void(TDomain*, TChangeHolder*)>& ScriptDeskDefaults() {
  static std::function<void(TDomain*, TChangeHolder*)> defaults;
  return defaults;
}

std::function<bool(const QString&)>& ScriptDeskHandler() {
  static std::function<bool(const QString&)> handler;
  return handler;
}

QStringList& ScriptDeskRuns() {
  static QStringList runs;
  return runs;
}

// The static_cast requires AScript to be the script of the ScriptDesk configuration.
void ScriptDeskSetAccessRights(TScript* AScript, TCollection* ACollection, TChangeHolder* AHolder,
                               const QString& ARoleCodes, const QString& AObjectNames, const QString& AStateNames,
                               int AAccessFlags) {
  static_cast<TScriptDeskScript*>(AScript)->SetAccessRights(ACollection, AHolder, ARoleCodes, AObjectNames, AStateNames,
                                                            AAccessFlags);
}

// --- TScriptTest ---

void TScriptTest::SetUp() {
  // The hooks and runs are reset before the base SetUp, so nothing left by an earlier test is seen
  // while the domain is being built.
  ScriptDeskDefaults() = nullptr;
  ScriptDeskHandler() = nullptr;
  ScriptDeskRuns().clear();
  TDomainTest::SetUp();
  FUserUI = std::make_unique<TFakeInteractor>(FSession.get());
  FAdminUI = std::make_unique<TFakeInteractor>(FAdminSession.get());
}

// Lists and interactors are dropped first, while the domain and sessions they were built with are
// still in place.
void TScriptTest::TearDown() {
  FLists.clear();
  FUserUI.reset();
  FAdminUI.reset();
  TDomainTest::TearDown();
  ScriptDeskDefaults() = nullptr;
  ScriptDeskHandler() = nullptr;
}

TSysAction* TScriptTest::ConfigAction(const QString& AName) const {
  return FConfiguration->ActionByName(AName);
}

TSysAction* TScriptTest::DefAction(const QString& ADefinition, const QString& AName) const {
  return FConfiguration->DefinitionByName(ADefinition)->ActionByName(AName);
}

// The list is filled for the plain session, with -1 passed to GetEntityList as it stands. FLists
// owns the list, so the returned pointer stays valid until TearDown.
TEntityList* TScriptTest::List(const QString& ACollection, const std::vector<TEntity*>& ASelected) {
  auto list = std::make_unique<TEntityList>(FDomain.get(), FSession.get());
  TDefinition* definition = FConfiguration->DefinitionByName(ACollection);
  FDomain->GetEntityList(FSession.get(), definition, -1, list.get());
  list->SelectEntities(ASelected);
  FLists.push_back(std::move(list));
  return FLists.back().get();
}

// With FLastDocID starting at 100, the first Doc gets ID 101 and each later call the next one, so
// every Doc has a distinct positive ID.
TEntity* TScriptTest::Doc(const QString& AName) {
  return Stored("Docs", ++FLastDocID, AName);
}
