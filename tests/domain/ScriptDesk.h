#pragma once

// The script tests' desk, with the stand-ins for the user interface of
// support/UIFakes.h.
//
// "ScriptDesk": the system part, then
// 150 Docs    Name, DocDate (date), Note, Owner -> Docs, Parts (strong list of
//             Docs by Owner); action "Approve" on every selected
//             record: refused (DoCheckActionFlags) for a name starting with
//             "refused", failing (DoExecuteAction) for one starting with "fails"
// 151 Plain   Name, Note (no DocDate)
// 152 Kinds   Name: a second content definition of the list "Plain" offers
// actions "Fill" (a required Count, no dialog flag) and "Ask" (a Count with
// ccAskParams)
// Its application defaults run ScriptDeskDefaults() when set.

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "DomainDesk.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Script/uScript.h"
#include "support/UIFakes.h"

void RegisterScriptDesk();
// The application's part of the default records, given the domain and holder.
std::function<void(TDomain*, TChangeHolder*)>& ScriptDeskDefaults();
// Asked first by the application's DoExecuteAction with the action's name;
// true: handled.
std::function<bool(const QString&)>& ScriptDeskHandler();
// The script's own actions as they ran: "Approve <name>".
QStringList& ScriptDeskRuns();
// SetAccessRights of a script, as an application calls it.
void ScriptDeskSetAccessRights(TScript* AScript, TCollection* ACollection, TChangeHolder* AHolder,
                               const QString& ARoleCodes, const QString& AObjectNames, const QString& AStateNames,
                               int AAccessFlags);

// A domain test on the script desk, with an interactor for each of the two
// sessions.
class TScriptTest : public TDomainTest {
 protected:
  TScriptTest() : TDomainTest(QStringLiteral("ScriptDesk")) {}
  void RegisterScripts() override { RegisterScriptDesk(); }
  void SetUp() override;
  void TearDown() override;

  TScript* Script() const { return FConfiguration->Script(); }
  TSysAction* ConfigAction(const QString& AName) const;
  TSysAction* DefAction(const QString& ADefinition, const QString& AName) const;
  // A list of the collection's records, the named ones selected.
  TEntityList* List(const QString& ACollection, const std::vector<TEntity*>& ASelected = {});
  // A stored record of Docs with a name.
  TEntity* Doc(const QString& AName);

  std::unique_ptr<TFakeInteractor> FUserUI;
  std::unique_ptr<TFakeInteractor> FAdminUI;
  std::vector<std::unique_ptr<TEntityList>> FLists;
  int FLastDocID = 100;
};
