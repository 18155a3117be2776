/*
 * Runs a configuration's script. A registry maps configuration names to script factories, and the
 * script object declares the configuration, gives records their display names, and decides and
 * runs actions. An action's state comes from InternalCheckActionFlags, which asks the script's
 * DoCheckActionFlags first and falls back to a table of standard rules. Execution follows the same
 * order: DoExecuteAction, then the table of context-free system actions, then the table of record
 * actions. ExecuteAction is the entry point: it has the action's parameters filled in, then runs
 * the action on the parent view's object or, for a list action under a "Selected" view, on each
 * selected record.
 */
#include "src/Platform/Script/uScript.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <utility>
#include <vector>

#include "src/Common/uWebIntegrations.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/Fields/uSimpleField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uPassword.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Script/uScript";

namespace {

// The registry is built on first use, so a registration made from any static initializer finds it
// already constructed. Entries keep registration order and duplicates; lookups take the first name
// that matches regardless of case.
std::vector<std::pair<QString, TScriptClass>>& Registry() {
  static std::vector<std::pair<QString, TScriptClass>> registry;
  return registry;
}

// False for a null pointer, a null record, or a record with no collection name. The public record
// hooks below use this test to skip the script's overrides for such entities.
bool InCollection(const TEntity* AEntity) {
  return AEntity && !AEntity->IsNull() && !AEntity->CollectionName().isEmpty();
}

// Whether the name begins with "Sys" in any letter case, as a case-insensitive
// comparison would say, without its cost: every record's display name asks.
bool IsSystemName(const QString& AName) {
  // Names shorter than three characters cannot carry the prefix.
  if (AName.size() < 3) return false;
  const char16_t prefix[] = u"sys";
  for (int i = 0; i < 3; ++i) {
    // For ASCII, OR-ing 0x20 lowers only the letter's case bit: 'S' (0x53) becomes 's' (0x73), and
    // 's' stays the same. Only 0x53 and 0x73 can give 's', so no other ASCII character passes.
    const char16_t c = AName[i].unicode();
    // Latin letters fold by one bit; only other letters need the table
    // (the Kelvin sign folds to "k", the long s to "s").
    if (c < 0x80 ? (c | 0x20) != prefix[i] : QChar(c).toCaseFolded() != QChar(prefix[i])) return false;
  }
  return true;
}

// One lookup of the field: every record's display name comes here. A field
// the definition has and the record lacks still fails as it always did.
QString FieldText(TEntity* AEntity, const QString& AFieldName) {
  // A field the record holds is read directly. A string field gives its shown text, and any other
  // kind gives its value turned into a string.
  if (const TBaseField* field = AEntity->FindField(AFieldName)) {
    if (field->FieldKind() == fkString) return static_cast<const TStringField*>(field)->ShownText();
    return VarToStr(TEntity::AnyValueOf(field));
  }
  // The record lacks the field. A field the record still reports as existing goes through the
  // generic getter, and any other name gives an empty string.
  return AEntity->FieldExists(AFieldName) ? VarToStr(AEntity->GetAnyFieldValue(AFieldName)) : QString();
}

bool IsListView(const TAbstractView* AView) {
  // Both a collection view and a list field's view count as lists of records.
  return AView && (AView->DefinitionKind() == dkCollection || AView->DefinitionKind() == dkListField);
}

// The entity view a list offers for its selected records.
bool IsSelectedView(const TAbstractView* AView) {
  return AView && AView->DefinitionKind() == dkEntity && AView->Name() == QLatin1String("Selected");
}

// Null for a null view, or for a view whose definition is not an action.
TSysAction* ActionOf(const TAbstractView* AView) {
  return AView ? dynamic_cast<TSysAction*>(AView->Definition()) : nullptr;
}

// An action on every selected record of the list above its "Selected" view.
bool IsSelectionAction(const TAbstractView* AView) {
  // The action must carry ccListAction, and its parent view must be the entity view named
  // "Selected".
  const TSysAction* action = ActionOf(AView);
  return action && action->HasFlag(ccListAction) && IsSelectedView(AView->Parent());
}

TEntityList* SelectionList(const TAbstractView* AView, const QString& AActionName) {
  // The view's grandparent is the list that owns the "Selected" view. The assertion fails with the
  // action's name when that list's domain object is not an entity list.
  const TAbstractView* listView = AView->Parent()->Parent();
  auto* list = listView ? dynamic_cast<TEntityList*>(listView->DomainObject()) : nullptr;
  TV_ASSERT(list, QStringLiteral("Список записей отсутствует для действия [") + AActionName + QLatin1Char(']'));
  return list;
}

// A record's definition of a collection view: the definition itself, or the
// one a presentation shows.
TDefinition* RecordDefinition(TBaseDefinition* ADefinition) {
  // An action is also a TDefinition, so it is excluded here and resolved through Definition() like
  // any other non-definition.
  if (!ADefinition) return nullptr;
  if (auto* definition = dynamic_cast<TDefinition*>(ADefinition); definition && !dynamic_cast<TSysAction*>(definition))
    return definition;
  return ADefinition->Definition();
}

// "%d" and "%s" of a translated text filled in order, "%%" a percent sign;
// a translation is data, never a printf format.
QString FillCountText(const QString& AText, int ACount, const QString& AWord) {
  // Each of "%d" and "%s" is replaced only once; later ones stay as literal text. A '%' at the
  // very end is kept. Example: "Delete %d %s? %d%%" with 3 and "records" gives "Delete 3 records?
  // %d%".
  QString result;
  bool numberDone = false;
  bool wordDone = false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == QLatin1Char('%') && i + 1 < AText.size()) {
      const QChar next = AText[i + 1];
      if (next == QLatin1Char('%')) {
        result += QLatin1Char('%');
        ++i;
        continue;
      }
      if (next == QLatin1Char('d') && !numberDone) {
        result += QString::number(ACount);
        numberDone = true;
        ++i;
        continue;
      }
      if (next == QLatin1Char('s') && !wordDone) {
        result += AWord;
        wordDone = true;
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

}  // namespace

// The web helper is created here, and SetWebHelper never replaces it with null.
// ExecuteCheckEmailConnection depends on it being present.
TScript::TScript(TConfiguration* AConfiguration)
    : FConfiguration(AConfiguration), FWebHelper(std::make_unique<TWebIntegrations>()) {}

TScript::~TScript() {
  // The web helper is released before the configuration pointer is cleared.
  FWebHelper.reset();
  FConfiguration = nullptr;
}

void TScript::SetWebHelper(std::unique_ptr<TWebIntegrations> AWebHelper) {
  // A null helper is ignored, so the existing one stays in place.
  if (AWebHelper) FWebHelper = std::move(AWebHelper);
}

// --- registry ---

void TScript::RegisterScript(const QString& AName, TScriptClass AScriptClass) {
  // Duplicates are not rejected. Lookups by name take the earliest registration of a name.
  Registry().emplace_back(AName, std::move(AScriptClass));
}

QStringList TScript::GetRegisteredScripts() {
  QStringList names;
  for (const auto& entry : Registry()) names << entry.first;
  return names;
}

bool TScript::ScriptExists(const QString& AName) {
  // The comparison ignores case, matching the lookup in AddScript.
  for (const auto& entry : Registry())
    if (entry.first.compare(AName, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void TScript::ClearScripts() {
  // Empties the registry, after which AddScript fails for every configuration until scripts are
  // registered again.
  Registry().clear();
}

std::unique_ptr<TScript> TScript::AddScript(TConfiguration* AConfiguration) {
  // The script is chosen by the configuration's name, compared without regard to case. The first
  // match is created through its factory and initialized with DoInit before the caller receives
  // it.
  const QString& name = AConfiguration->Name();
  for (const auto& entry : Registry()) {
    if (entry.first.compare(name, Qt::CaseInsensitive) != 0) continue;
    std::unique_ptr<TScript> script = entry.second(AConfiguration);
    script->DoInit();
    return script;
  }
  // Reached only when no registered name matches.
  TV_FAIL(QStringLiteral("There is no script for configuration [%1]").arg(name));
}

// --- declaration ---

QString TScript::CreateConfiguration() {
  // The system part is declared first, so the script's own definitions can refer to the system
  // collections. Finishing comes last, once every definition exists.
  CreateSystemPart();
  DoCreateDefinitions();
  DoFinishConfiguration();
  // No migration can be registered in this system, so none raises the version.
  return FVersion;
}

TSysAction* TScript::AddAction(const QString& AName, const QString& ACaption, int AImageID, int AFlags) {
  return FConfiguration->AddAction(AName, ACaption, AImageID, AFlags);
}

TDefinition* TScript::AddDefinition(int AID, const QString& AName, const QString& AAncestors, const QString& ACaption,
                                    const QString& AEmptyValue, int AFlags, TCollectionKind AKind) {
  // Each setter returns the definition, which lets caption, empty value and flags be chained onto
  // the new definition and returned.
  return FConfiguration->AddDefinition(AID, AName, AAncestors, AKind)
      ->SetCaption(ACaption)
      ->SetEmptyValue(AEmptyValue)
      ->SetFlags(AFlags);
}

TExtension* TScript::AddExtension(const QString& AName) {
  return FConfiguration->Extensions()->AddExtension(AName);
}

void TScript::AddPlannedTask(int APeriod, TSchedulerHandler AHandler) {
  FConfiguration->Scheduler()->AddPlannedTask(APeriod, std::move(AHandler));
}

TDefinition* TScript::DefinitionByName(const QString& AName) const {
  return FConfiguration->DefinitionByName(AName);
}

void TScript::RegisterReaction(const QString& ADefinitionNames, const QString& AFieldChain,
                               TReactionProc AReactionProc) {
  FConfiguration->RegisterReaction(ADefinitionNames, AFieldChain, std::move(AReactionProc));
}

// --- records ---

QString TScript::DisplayName(TEntity* AEntity) const {
  // Null records, null records of a type, and entities outside a collection have no display name.
  if (!InCollection(AEntity)) return QString();
  const QString& name = AEntity->CollectionName();
  // Collection names are matched regardless of case. For example, "sysusers" is handled as
  // SysUsers and shows the Login field.
  auto is = [&name](const char* AName) { return name.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0; };
  QString text;
  // Every record's display name comes here: application records skip the
  // system names.
  if (!IsSystemName(name))
    text = DoDisplayName(AEntity);
  else if (is("SysRoles") || is("SysNotificationStates") || is("SysNotificationSeverities") || is("SysLogActionKinds"))
    text = FieldText(AEntity, QStringLiteral("Name"));
  else if (is("SysConstants"))
    text = FieldText(AEntity, QStringLiteral("Code"));
  else if (is("SysUsers"))
    text = FieldText(AEntity, QStringLiteral("Login"));
  else if (is("SysUsersRoles"))
    text =
        FieldText(AEntity, QStringLiteral("User")) + QStringLiteral(" : ") + FieldText(AEntity, QStringLiteral("Role"));
  else if (is("SysNotifications"))
    text = FieldText(AEntity, QStringLiteral("Message"));
  else
    text = DoDisplayName(AEntity);
  // Remote records are marked with a prefix. For example, a remote SysUsersRoles record for user
  // "ann" and role "admin" shows "REMOTE: ann : admin".
  return AEntity->IsRemote() ? QStringLiteral("REMOTE: ") + text : text;
}

QString TScript::DoDisplayName(TEntity* AEntity) const {
  // The default display name is the Name field, or an empty string when there is none.
  return FieldText(AEntity, QStringLiteral("Name"));
}

bool TScript::CheckField(TEntity* AEntity, const QString& AFieldName) const {
  // Entities outside a collection always pass the check, and the script's override is not asked.
  return !InCollection(AEntity) || DoCheckField(AEntity, AFieldName);
}

bool TScript::CanChangeField(TAbstractInteractor* AInteractor, TEntity* AEntity, const QString& AFieldName) const {
  // Entities outside a collection can always be changed, and the script's override is not asked.
  return !InCollection(AEntity) || DoCanChangeField(AInteractor, AEntity, AFieldName);
}

void TScript::AfterEntityCreation(TChangeHolder* AHolder, TEntity* AEntity) {
  // Only entities in a collection reach the script's creation hook.
  if (InCollection(AEntity)) DoAfterEntityCreation(AHolder, AEntity);
}

TReportValue TScript::GetReportValue(TAbstractReportData* AReportData, const QString& AParamName, int AIndex1,
                                     int AIndex2) {
  TReportValue result;
  // Without report data, or with a report that has no name, the default-constructed value is
  // returned and the script is not asked.
  if (AReportData && !AReportData->ReportName().isEmpty())
    DoGetReportValue(AReportData, AParamName, result, AIndex2, AIndex1);
  return result;
}

bool TScript::DoBeforeUIClosing(TAbstractInteractor* AInteractor) {
  // With no interactor to ask, closing is allowed. Otherwise only a "yes" answer lets the UI
  // close.
  if (!AInteractor) return true;
  return AInteractor->ShowYesNoDialog(
             AInteractor->Translate(QStringLiteral("cptPrompt"), QStringLiteral("Подтвердите")),
             AInteractor->Translate(QStringLiteral("msgPromptExit"),
                                    QStringLiteral("Вы действительно хотите выйти?"))) == drYes;
}

// --- action states ---

TAbstractView* TScript::ContextView(TAbstractView* AView) {
  // An action sits directly under its list. A list action can also sit under the list's "Selected"
  // view, in which case the list is one level higher. Any other placement fails.
  TAbstractView* parent = AView ? AView->Parent() : nullptr;
  if (IsListView(parent)) return parent;
  if (IsSelectedView(parent) && IsListView(parent->Parent())) return parent->Parent();
  TV_FAIL(QStringLiteral("Wrong context for action ") + (AView ? AView->Name() : QString()));
}

TViewState TScript::CheckActionFlags(TAbstractView* AView) {
  TSysAction* action = ActionOf(AView);
  // A view that is not an action view, or that has no action definition, is hidden.
  if (!action || AView->DefinitionKind() != dkAction) return vsHidden;
  const QString& name = action->Name();
  auto* params = dynamic_cast<TEntity*>(AView->DomainObject());
  TAbstractView* parent = AView->Parent();
  if (IsSelectionAction(AView)) {
    TEntityList* list = SelectionList(AView, name);
    // A Delete on a list above select-only access starts as disabled, and every other action
    // starts as hidden. Each selected record's state is then combined into this starting value,
    // which is what an empty selection returns.
    TViewState result =
        name == QLatin1String("Delete") && parent->Parent()->State() > vsSelectOnly ? vsDisabled : vsHidden;
    // The records' checks may change the selection: they run over a copy.
    const std::vector<TEntity*> selection = list->Selection();
    for (TEntity* entity : selection) result |= InternalCheckActionFlags(AView, name, entity, params);
    return result;
  }
  // An ordinary action is checked against the parent view's object, which is null for a view with
  // no parent.
  return InternalCheckActionFlags(AView, name, parent ? parent->DomainObject() : nullptr, params);
}

namespace {

TUserSession* SessionOf(const TAbstractView* AView) {
  TAbstractInteractor* interactor = AView->Interactor();
  // Null when the view has no interactor or the interactor has no session.
  return interactor ? interactor->Session() : nullptr;
}

TViewState ParentState(const TAbstractView* AView) {
  // A view without a parent is treated as if its parent were hidden.
  return AView->Parent() ? AView->Parent()->State() : vsHidden;
}

// Only the list actions have a context view: the others are offered
// anywhere, and asking them for one would fail.
TViewState ContextState(const TActionCall& ACall) {
  return TScript::ContextView(ACall.View)->State();
}

TViewState AdminOnly(const TActionCall& ACall) {
  TUserSession* session = SessionOf(ACall.View);
  return session && session->IsAdmin() ? vsFullAccess : vsHidden;
}

TViewState Always(const TActionCall&) {
  return vsFullAccess;
}

TViewState EditState(const TActionCall& ACall) {
  // For example, with a full-access list and a full-access parent record, Edit takes the record's
  // state. With a read-only list, Edit is hidden. With a hidden parent, Edit is disabled rather
  // than hidden.
  if (ContextState(ACall) <= vsSelectOnly) return vsHidden;
  const TViewState parentState = ParentState(ACall.View);
  if (parentState == vsHidden) return vsDisabled;
  return parentState <= vsSelectOnly ? vsHidden : parentState;
}

TViewState ViewState(const TActionCall& ACall) {
  // View is offered where Edit is not. With a read-only or select-only list, View is shown at full
  // access when the parent is also at most select-only. With a full-access list, View is shown
  // only when the parent is read-only or select-only.
  const TViewState state = ContextState(ACall);
  const TViewState parentState = ParentState(ACall.View);
  if (state == vsReadOnly || state == vsSelectOnly) {
    if (parentState == vsHidden) return vsDisabled;
    return parentState <= vsSelectOnly ? vsFullAccess : vsHidden;
  }
  if (state >= vsFullAccess) return parentState == vsReadOnly || parentState == vsSelectOnly ? vsFullAccess : vsHidden;
  return vsHidden;
}

using TStateRule = TViewState (*)(const TActionCall&);

// The platform's state of each standard action; an action not listed is
// fully accessible.
const QHash<QString, TStateRule>& StandardActionStates() {
  // Built once on first call. The names match those of the handler tables below, and the script
  // can override any of them through DoCheckActionFlags.
  static const QHash<QString, TStateRule> rules{
      {QStringLiteral("Save"),
       [](const TActionCall& ACall) { return SessionOf(ACall.View) ? vsFullAccess : vsDisabled; }},
      {QStringLiteral("#FilterByPeriod"),
       [](const TActionCall& ACall) {
         TAbstractView* parent = ACall.View->Parent();
         // Filtering by period needs the parent collection's records to have a DocDate field. A
         // parent that is not a collection hides the action.
         TDefinition* records =
             parent && parent->DefinitionKind() == dkCollection ? RecordDefinition(parent->Definition()) : nullptr;
         return records && records->FieldExists(QStringLiteral("DocDate")) ? vsFullAccess : vsHidden;
       }},
      {QStringLiteral("Add"),
       [](const TActionCall& ACall) { return ContextState(ACall) >= vsFullAccess ? vsFullAccess : vsHidden; }},
      {QStringLiteral("Delete"),
       [](const TActionCall& ACall) { return ContextState(ACall) >= vsFullAccess ? vsFullAccess : vsHidden; }},
      {QStringLiteral("Link"),
       [](const TActionCall& ACall) { return ContextState(ACall) >= vsSelectOnly ? vsFullAccess : vsHidden; }},
      {QStringLiteral("Edit"), EditState},
      {QStringLiteral("Unlink"), [](const TActionCall&) { return vsHidden; }},
      {QStringLiteral("View"), ViewState},
      {QStringLiteral("Refresh"), Always},
      {QStringLiteral("ChangePassword"), [](const TActionCall&) { return vsDisabled; }},
      {QStringLiteral("ShowSysUsers"), AdminOnly},
      {QStringLiteral("ShowSysLog"), AdminOnly},
      {QStringLiteral("SetupRTFReports"), AdminOnly},
      {QStringLiteral("ShowStartPage"), AdminOnly},
      {QStringLiteral("ShowSettings"), Always},
      {QStringLiteral("GeneratePassword"),
       [](const TActionCall& ACall) {
         auto* record = dynamic_cast<TEntity*>(ACall.Context);
         // Service records cannot get a generated password. Every other context, including none,
         // allows it.
         return record && !record->IsNull() && record->IsService() ? vsDisabled : vsFullAccess;
       }},
  };
  return rules;
}

}  // namespace

TViewState TScript::InternalCheckActionFlags(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                             TEntity* AParams) {
  // The script decides first. Any value other than cActionStateNotDecided is used as it is, even
  // for a standard action.
  const int decided = DoCheckActionFlags(AView, AActionName, AContext, AParams);
  if (decided != cActionStateNotDecided) return static_cast<TViewState>(decided);
  const auto& rules = StandardActionStates();
  auto rule = rules.constFind(AActionName);
  // The call carries no change holder, because checking a state changes nothing.
  return rule == rules.constEnd() ? vsFullAccess : (*rule)(TActionCall{AView, AActionName, AContext, AParams, nullptr});
}

// --- execution ---

bool TScript::ExecuteAction(TAbstractView* AView, TChangeHolder* AParentHolder) {
  TSysAction* action = ActionOf(AView);
  if (!action) return false;
  const QString name = action->Name();
  TAbstractInteractor* interactor = AView->Interactor();
  auto* params = dynamic_cast<TEntity*>(AView->DomainObject());
  // The parameters belong to the view: a link tells whether they are still
  // there to be reset when the action is done.
  TLinkRef paramsLink = params ? params->GetLink() : TLinkRef();
  // Set only when the parameters are invalid and are not shown to the user anyway. The guard then
  // resets them on every exit after the edit, including an early return or an exception.
  bool reset = false;
  struct TResetOnExit {
    const TLinkRef& Params;
    const bool& Reset;
    ~TResetOnExit() {
      if (Reset)
        if (TEntity* entity = Params.Owner()) entity->ResetToDefault();
    }
  } resetOnExit{paramsLink, reset};

  if (params) {
    const bool ask =
        params->VisibleFieldCount(interactor ? interactor->Session() : nullptr) > 0 && action->HasFlag(ccAskParams);
    const bool valid = params->IsValid();
    if (!valid || ask) {
      reset = !valid && !ask;
      // A refused or failed parameter edit stops the action without running it.
      if (!interactor || !interactor->AtomicEditParams(AView)) return false;
    }
  }
  // A list action under "Selected" runs once per selected record, and each record is checked on
  // its own.
  if (IsSelectionAction(AView)) return ExecuteOnSelection(AView, name, params, AParentHolder);
  TAbstractView* parent = AView->Parent();
  TObject* context = parent ? parent->DomainObject() : nullptr;
  // Anything short of full access, including a disabled state, blocks the action.
  if (InternalCheckActionFlags(AView, name, context, params) != vsFullAccess) return false;
  return InternalExecuteAction(AView, name, context, params, AParentHolder);
}

bool TScript::ExecuteOnSelection(TAbstractView* AView, const QString& AActionName, TEntity* AParams,
                                 TChangeHolder* AParentHolder) {
  TEntityList* list = SelectionList(AView, AActionName);
  const int count = static_cast<int>(list->Selection().size());
  // An empty selection runs nothing and reports failure.
  if (count == 0) return false;
  if (AActionName == QLatin1String("Delete")) {
    TAbstractInteractor* interactor = AView->Interactor();
    QString question;
    // One record is named in the question. More records use the translated count text, for example
    // 5 records filled in with RecordsWord(5).
    if (count == 1)
      question = interactor->Translate(QStringLiteral("msgWantDeleteRecord"),
                                       QStringLiteral("Вы действительно хотите удалить запись")) +
                 QStringLiteral(" [") + list->Selection().front()->DisplayName() + QStringLiteral("]?");
    else
      question = FillCountText(interactor->Translate(QStringLiteral("msgWantDeleteNRecords"),
                                                     QStringLiteral("Вы действительно хотите удалить %d %s?")),
                               count, RecordsWord(count));
    const QString caption = interactor->Translate(QStringLiteral("cptPrompt"), QStringLiteral("Подтвердите"));
    // Only a "no" answer stops the deletion; any other dialog result goes ahead.
    if (interactor->ShowYesNoDialog(caption, question) == drNo) return false;
  }
  // The actions may change the selection and free records (a deletion
  // frees what it took along): each record is reached through its link.
  std::vector<TLinkRef> records;
  records.reserve(list->Selection().size());
  // Links are taken before any action runs, so records freed by earlier steps show up as null
  // owners.
  for (TEntity* entity : list->Selection()) records.push_back(entity->GetLink());
  bool result = true;
  for (const TLinkRef& link : records) {
    TEntity* entity = link.Owner();
    // Freed records are skipped. After the first failed execution, the remaining records are
    // skipped and the result stays false.
    if (!entity || !result) continue;
    if (InternalCheckActionFlags(AView, AActionName, entity, AParams) == vsFullAccess)
      result = InternalExecuteAction(AView, AActionName, entity, AParams, AParentHolder);
  }
  return result;
}

bool TScript::InternalExecuteAction(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                    TEntity* AParams, TChangeHolder* AParentHolder) {
  // The script's own handler comes first, then the context-free system actions. Record actions
  // need a context, so without one the action ends as not handled.
  if (DoExecuteAction(AView, AActionName, AContext, AParams, AParentHolder)) return true;
  if (ExecuteSystemAction(AView, AActionName, AContext, AParams, AParentHolder)) return true;
  if (!AContext) return false;
  return ExecuteRecordAction(AView, AActionName, AContext, AParams, AParentHolder);
}

namespace {

// Runs the handler ATable has for ACall's name; false when it has none.
bool RunHandler(const TActionHandlerTable& ATable, TScript& AScript, const TActionCall& ACall) {
  // A handler that returns false counts the same as no handler, which lets the next step in
  // InternalExecuteAction try the action.
  auto handler = ATable.constFind(ACall.Name);
  return handler != ATable.constEnd() && (*handler)(AScript, ACall);
}

bool CloseCurrentArea(TScript&, const TActionCall& ACall) {
  // Ok closes with drOk and Cancel with drCancel. Exit, Close and Quit close with drNone.
  const TDialogResult result =
      ACall.Name == QLatin1String("Ok") ? drOk : (ACall.Name == QLatin1String("Cancel") ? drCancel : drNone);
  ACall.View->Interactor()->UIBuilder()->CloseCurrentArea(result);
  return true;
}

// A string literal cannot be a template argument, so each page name below is a named character
// array.
template <const char* APage>
bool ShowPage(TScript&, const TActionCall& ACall) {
  TAbstractInteractor* interactor = ACall.View->Interactor();
  if (TAbstractPresenter* presenter = interactor->Presenter()) presenter->ShowPage(interactor, QLatin1String(APage));
  return true;
}
constexpr char cAboutPage[] = "about";
constexpr char cOptionsPage[] = "options";
constexpr char cRTFReportsPage[] = "rtf_reports";

}  // namespace

// The actions that need no context.
const TActionHandlerTable& TScript::SystemActionHandlers() {
  // Built once on first call. Each of these handlers ends the search with true once it has run,
  // even when it did nothing.
  static const TActionHandlerTable handlers{
      {QStringLiteral("Exit"), CloseCurrentArea},
      {QStringLiteral("Close"), CloseCurrentArea},
      {QStringLiteral("Cancel"), CloseCurrentArea},
      {QStringLiteral("Quit"), CloseCurrentArea},
      {QStringLiteral("Ok"), CloseCurrentArea},
      {QStringLiteral("ShowAbout"), ShowPage<cAboutPage>},
      {QStringLiteral("ShowOptions"), ShowPage<cOptionsPage>},
      {QStringLiteral("SetupRTFReports"), ShowPage<cRTFReportsPage>},
      {QStringLiteral("ShowSysLog"),
       [](TScript&, const TActionCall& ACall) {
         TAbstractInteractor* interactor = ACall.View->Interactor();
         TDomain* domain = interactor->Domain();
         // Both log collections are loaded before the log view is built on them.
         domain->LoadCollection(QStringLiteral("SysLog"));
         domain->LoadCollection(QStringLiteral("SysLogActions"));
         TAbstractUIBuilder* builder = interactor->UIBuilder();
         builder->Navigate(builder->RootView()->BuildView(QStringLiteral("SysLog")), QStringLiteral("WorkArea"),
                           QStringLiteral("Collection"));
         return true;
       }},
      {QStringLiteral("ShowSettings"),
       [](TScript&, const TActionCall& ACall) {
         TAbstractInteractor* interactor = ACall.View->Interactor();
         TCollection* constants = interactor->Domain()->CollectionByName(QStringLiteral("SysConstants"));
         // Without a SysConstants collection, or without a first record in it, there is nothing to
         // edit. The action still counts as handled.
         if (!constants || !constants->First()) return true;
         TAbstractView* view = interactor->UIBuilder()->RootView()->BuildView(QStringLiteral("SysConstants/Current"));
         return interactor->AtomicEditEntity(view, ACall.ParentHolder);
       }},
      {QStringLiteral("LoadChanges"),
       [](TScript&, const TActionCall& ACall) {
         TAbstractInteractor* interactor = ACall.View->Interactor();
         interactor->Domain()->ReloadChanges(interactor, nullptr);
         return true;
       }},
      {QStringLiteral("ShowStartPage"),
       [](TScript& AScript, const TActionCall& ACall) {
         TAbstractInteractor* interactor = ACall.View->Interactor();
         TDomain* domain = interactor->Domain();
         // The start page comes from the Core/StartPage setting. An empty value, or no settings,
         // does nothing.
         const QString page = domain->Settings()
                                  ? domain->Settings()->GetValue(QStringLiteral("Core"), QStringLiteral("StartPage"))
                                  : QString();
         if (page.isEmpty()) return true;
         const QString file =
             AScript.FConfiguration->FindLeafFile(QStringLiteral("/layouts/") + page + QStringLiteral(".dfm"));
         // The page opens only when its layout file is found and exists on disk.
         if (!file.isEmpty() && QFileInfo::exists(file))
           interactor->UIBuilder()->Navigate(nullptr, QStringLiteral("WorkArea"), page);
         return true;
       }},
      {QStringLiteral("GetAllUpdates"),
       [](TScript&, const TActionCall& ACall) {
         TDomain* domain = ACall.View->Interactor()->Domain();
         // GetChanges(0) asks the storage for its changes from zero. Without storage, or with no
         // result, nothing is written.
         std::unique_ptr<TJSONObject> changes = domain->Storage() ? domain->Storage()->GetChanges(0) : nullptr;
         if (!changes) return true;
         // The changes are written as UTF-8 JSON text to a file in the working directory,
         // replacing any earlier one. ApplyAllUpdates reads the same file.
         QFile file(QStringLiteral("all_changes.txt"));
         if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
           throw EInOutError(QStringLiteral("Unable to write %1").arg(file.fileName()));
         file.write(changes->ToString().toUtf8());
         return true;
       }},
      {QStringLiteral("ApplyAllUpdates"),
       [](TScript&, const TActionCall& ACall) {
         TAbstractInteractor* interactor = ACall.View->Interactor();
         QFile file(QStringLiteral("all_changes.txt"));
         // A missing file is not an error: the action counts as done.
         if (!file.exists()) return true;
         if (!file.open(QIODevice::ReadOnly))
           throw EInOutError(QStringLiteral("Unable to read %1").arg(file.fileName()));
         std::unique_ptr<TJSONObject> changes = TJSONObject::LoadFromText(QString::fromUtf8(file.readAll()));
         // Text that does not load as JSON imports nothing.
         if (changes) interactor->Domain()->ImportChanges(interactor, changes.get());
         return true;
       }},
      {QStringLiteral("ActualizeData"),
       [](TScript& AScript, const TActionCall& ACall) {
         AScript.ActualizeData(ACall.View->Interactor()->Domain());
         return true;
       }},
      {QStringLiteral("CloseAllWindows"),
       [](TScript&, const TActionCall& ACall) {
         TAbstractInteractor* interactor = ACall.View->Interactor();
         if (TAbstractPresenter* presenter = interactor->Presenter()) presenter->CloseAllPages(interactor);
         interactor->UIBuilder()->PrintHierarchy();
         return true;
       }},
      {QStringLiteral("Logout"),
       [](TScript&, const TActionCall& ACall) {
         ACall.View->Interactor()->ShowMessage(QStringLiteral("Смена пользователя"), msInfo);
         return true;
       }},
      {QStringLiteral("Save"),
       [](TScript&, const TActionCall& ACall) {
         if (ACall.ParentHolder && ACall.ParentHolder->IsModified())
           ACall.View->Interactor()->Session()->Save(ACall.ParentHolder);
         return true;
       }},
  };
  return handlers;
}

bool TScript::ExecuteSystemAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                                  TChangeHolder* AParentHolder) {
  return RunHandler(SystemActionHandlers(), *this, TActionCall{AView, AActionName, AContext, AParams, AParentHolder});
}

namespace {

// The record an action on a "Selected" view works on, and the list it was
// selected in.
struct TRecordContext {
  // The record is the call's context, and its parent view is the "Selected" view. The list is the
  // domain object of the view above that, if it is an entity list.
  explicit TRecordContext(const TActionCall& ACall)
      : Interactor(ACall.View->Interactor()),
        Parent(ACall.View->Parent()),
        Record(dynamic_cast<TEntity*>(ACall.Context)) {
    TAbstractView* listView = Parent ? Parent->Parent() : nullptr;
    List = listView ? dynamic_cast<TEntityList*>(listView->DomainObject()) : nullptr;
  }
  TEntity* RealRecord() const {
    // The selected record is mapped to the list's real entity. A missing list or record, or a null
    // real entity, gives null.
    TEntity* real = List && Record ? List->GetRealEntity(Record) : nullptr;
    return real && !real->IsNull() ? real : nullptr;
  }
  bool View() const {
    // Opens the parent view's record when the list has a real entity for it. The result is always
    // true, so the action counts as handled even when nothing opened.
    if (List && RealRecord()) Interactor->ViewEntity(Parent);
    return true;
  }

  TAbstractInteractor* Interactor;
  TAbstractView* Parent;
  TEntity* Record;
  TEntityList* List = nullptr;
};

}  // namespace

// The actions on a context: a record or an entity list.
const TActionHandlerTable& TScript::RecordActionHandlers() {
  // Built once on first call. These handlers run only when the action has a context, after the
  // script and the system actions have passed on it.
  static const TActionHandlerTable handlers{
      {QStringLiteral("#HandleDblClick"),
       [](TScript&, const TActionCall& ACall) {
         const TRecordContext record(ACall);
         // A double click edits when the sibling Edit action is at full access, and otherwise just
         // views the record.
         TAbstractView* edit = record.Parent ? record.Parent->ViewByName(QStringLiteral("Edit")) : nullptr;
         if (edit && edit->State() == vsFullAccess) return edit->ExecuteAction(ACall.ParentHolder);
         return record.View();
       }},
      {QStringLiteral("Add"),
       [](TScript&, const TActionCall& ACall) {
         auto* target = dynamic_cast<TEntityList*>(ACall.Context);
         if (!target) return true;
         // SelectedIndex picks which of the list's content definitions to create, and defaults to
         // the first. For example, index 1 on a list of two definitions adds a record of the
         // second. An index out of range, or a list with no content definitions, adds nothing.
         const int index = ACall.Params && ACall.Params->FieldExists(QStringLiteral("SelectedIndex"))
                               ? VarAsInteger(ACall.Params->GetFieldValue(QStringLiteral("SelectedIndex")))
                               : 0;
         const std::vector<TDefinition*>& definitions = target->ContentDefinitions();
         if (index < 0 || index >= static_cast<int>(definitions.size())) return true;
         const QString definitionName = definitions[static_cast<size_t>(index)]->Name();
         TAbstractInteractor* interactor = ACall.View->Interactor();
         interactor->AtomicEditEntity(
             [interactor, target, definitionName](TChangeHolder* AHolder) {
               // The record is created inside the edit's own holder, so cancelling the edit undoes
               // the addition.
               return interactor->GetViewOfEntity(target->AddEntity(AHolder, definitionName));
             },
             ACall.ParentHolder);
         return true;
       }},
      {QStringLiteral("Link"),
       [](TScript&, const TActionCall& ACall) {
         ACall.View->Interactor()->ShowMessage(
             QStringLiteral("Не реализовано. Решить, как работать с контекстом листового поля"), msInfo);
         return true;
       }},
      {QStringLiteral("Edit"),
       [](TScript&, const TActionCall& ACall) {
         const TRecordContext record(ACall);
         // Only a record that resolves to a real, non-null entity of the list is edited.
         if (record.RealRecord()) record.Interactor->AtomicEditEntity(record.Parent, ACall.ParentHolder);
         return true;
       }},
      {QStringLiteral("Delete"),
       [](TScript&, const TActionCall& ACall) {
         const TRecordContext record(ACall);
         // The removal goes into the parent holder, so it is undone or saved along with the
         // parent's other changes.
         if (record.List) record.List->RemoveEntity(ACall.ParentHolder, record.List->GetRealEntity(record.Record));
         return true;
       }},
      {QStringLiteral("Refresh"),
       [](TScript&, const TActionCall& ACall) {
         auto* target = dynamic_cast<TEntityList*>(ACall.Context);
         TAbstractInteractor* interactor = ACall.View->Interactor();
         // Only lists filled from a definition reload the domain's changes. For other contexts the
         // action is handled without doing anything.
         if (target && target->FillerKind() == lfkDefinition) interactor->Domain()->ReloadChanges(interactor, nullptr);
         return true;
       }},
      {QStringLiteral("View"), [](TScript&, const TActionCall& ACall) { return TRecordContext(ACall).View(); }},
      {QStringLiteral("GeneratePassword"),
       [](TScript& AScript, const TActionCall& ACall) {
         auto* record = dynamic_cast<TEntity*>(ACall.Context);
         // Returning false for anything but a SysUsers record leaves the action unhandled.
         if (!record || !record->InstanceOf(QStringLiteral("SysUsers"))) return false;
         AScript.ExecuteGeneratePassword(ACall.View->Interactor(), record, ACall.ParentHolder);
         return true;
       }},
      {QStringLiteral("CheckEmailConnection"),
       [](TScript& AScript, const TActionCall& ACall) {
         auto* record = dynamic_cast<TEntity*>(ACall.Context);
         // Returning false for anything but a SysConstants record leaves the action unhandled.
         if (!record || !record->InstanceOf(QStringLiteral("SysConstants"))) return false;
         AScript.ExecuteCheckEmailConnection(ACall.View->Interactor(), record, ACall.ParentHolder);
         return true;
       }},
  };
  return handlers;
}

bool TScript::ExecuteRecordAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                                  TChangeHolder* AParentHolder) {
  return RunHandler(RecordActionHandlers(), *this, TActionCall{AView, AActionName, AContext, AParams, AParentHolder});
}

QString TScript::GeneratePassword() {
  static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_#");
  QString password;
  // bounded(64) yields 0 to 63, one index per character of the 64-character alphabet. Eight draws
  // from the system generator give eight characters.
  for (int i = 0; i < 8; ++i) password += alphabet[static_cast<qsizetype>(QRandomGenerator::system()->bounded(64))];
  return password;
}

void TScript::ExecuteGeneratePassword(TAbstractInteractor* AInteractor, TEntity* AUser, TChangeHolder* AParentHolder) {
  const QString password = GeneratePassword();
  // The reaction on PasswordText stores its hash in Password.
  const bool done = AInteractor->Session()->AtomicModification(
      [AUser, &password](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(AUser, QStringLiteral("PasswordText"), password);
        return true;
      },
      AParentHolder);
  // When the modification is refused, the password is neither kept nor shown.
  if (!done) return;
  AInteractor->ShowMessage(AInteractor->Translate(QStringLiteral("txtNewPassword"), QStringLiteral("Новый пароль")) +
                               QStringLiteral(": ") + password,
                           msInfo);
}

void TScript::ExecuteCheckEmailConnection(TAbstractInteractor* AInteractor, TEntity* AConstants,
                                          TChangeHolder* AParentHolder) {
  // An empty message means the connection check passed. Otherwise the message is the error text,
  // which is shown to the user as it is.
  QString message = FWebHelper->CheckEmailConnection(AInteractor->Domain());
  const bool verified = message.isEmpty();
  // The verification flag is stored whether the check passed or failed, so a failure clears an
  // earlier success.
  AInteractor->Session()->AtomicModification(
      [AConstants, verified](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(AConstants, QStringLiteral("IsMailVerified"), verified);
        return true;
      },
      AParentHolder);
  if (verified)
    message =
        AInteractor->Translate(QStringLiteral("msgSMTPVerified"), QStringLiteral("SMTP сервер настроен правильно"));
  AInteractor->ShowMessage(message, msInfo);
}

QString TScript::RecordsWord(int ACount) {
  // Picks the Russian plural form. Counts ending in 11 to 14 take the "many" form; otherwise a
  // last digit of 1 takes the singular, 2 to 4 the "few" form, and the rest the "many" form. For
  // example, 1 and 21 give singular, 3 gives "few", and 11, 12 and 25 give "many".
  const int lastTwo = ACount % 100;
  const int last = ACount % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return QStringLiteral("записей");
  if (last == 1) return QStringLiteral("запись");
  if (last >= 2 && last <= 4) return QStringLiteral("записи");
  return QStringLiteral("записей");
}

QString TScript::PasswordHash(const QString& APassword) {
  // Delegates to the hashing helper, so the script hashes passwords the same way that helper does.
  return HashPassword(APassword);
}
