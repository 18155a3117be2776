#include "src/Platform/Script/uScript.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <utility>
#include <vector>

#include "src/Common/uWebIntegrations.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uPassword.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Script/uScript";

namespace {

std::vector<std::pair<QString, TScriptClass>>& Registry() {
  static std::vector<std::pair<QString, TScriptClass>> registry;
  return registry;
}

bool InCollection(const TEntity* AEntity) {
  return AEntity && !AEntity->IsNull() && !AEntity->CollectionName().isEmpty();
}

QString FieldText(TEntity* AEntity, const QString& AFieldName) {
  return AEntity->FieldExists(AFieldName) ? VarToStr(AEntity->GetAnyFieldValue(AFieldName)) : QString();
}

bool IsListView(const TAbstractView* AView) {
  return AView && (AView->DefinitionKind() == dkCollection || AView->DefinitionKind() == dkListField);
}

// The entity view a list offers for its selected records.
bool IsSelectedView(const TAbstractView* AView) {
  return AView && AView->DefinitionKind() == dkEntity && AView->Name() == QLatin1String("Selected");
}

TSysAction* ActionOf(const TAbstractView* AView) {
  return AView ? dynamic_cast<TSysAction*>(AView->Definition()) : nullptr;
}

// An action on every selected record of the list above its "Selected" view.
bool IsSelectionAction(const TAbstractView* AView) {
  const TSysAction* action = ActionOf(AView);
  return action && action->HasFlag(ccListAction) && IsSelectedView(AView->Parent());
}

TEntityList* SelectionList(const TAbstractView* AView, const QString& AActionName) {
  const TAbstractView* listView = AView->Parent()->Parent();
  auto* list = listView ? dynamic_cast<TEntityList*>(listView->DomainObject()) : nullptr;
  TV_ASSERT(list, QStringLiteral("Список записей отсутствует для действия [") + AActionName + QLatin1Char(']'));
  return list;
}

// A record's definition of a collection view: the definition itself, or the
// one a presentation shows.
TDefinition* RecordDefinition(TBaseDefinition* ADefinition) {
  if (!ADefinition) return nullptr;
  if (auto* definition = dynamic_cast<TDefinition*>(ADefinition); definition && !dynamic_cast<TSysAction*>(definition))
    return definition;
  return ADefinition->Definition();
}

// "%d" and "%s" of a translated text filled in order, "%%" a percent sign;
// a translation is data, never a printf format.
QString FillCountText(const QString& AText, int ACount, const QString& AWord) {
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

TScript::TScript(TConfiguration* AConfiguration)
    : FConfiguration(AConfiguration), FWebHelper(std::make_unique<TWebIntegrations>()) {}

TScript::~TScript() {
  FWebHelper.reset();
  FConfiguration = nullptr;
}

void TScript::SetWebHelper(std::unique_ptr<TWebIntegrations> AWebHelper) {
  if (AWebHelper) FWebHelper = std::move(AWebHelper);
}

// --- registry ---

void TScript::RegisterScript(const QString& AName, TScriptClass AScriptClass) {
  Registry().emplace_back(AName, std::move(AScriptClass));
}

QStringList TScript::GetRegisteredScripts() {
  QStringList names;
  for (const auto& entry : Registry()) names << entry.first;
  return names;
}

bool TScript::ScriptExists(const QString& AName) {
  for (const auto& entry : Registry())
    if (entry.first.compare(AName, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void TScript::ClearScripts() {
  Registry().clear();
}

std::unique_ptr<TScript> TScript::AddScript(TConfiguration* AConfiguration) {
  const QString& name = AConfiguration->Name();
  for (const auto& entry : Registry()) {
    if (entry.first.compare(name, Qt::CaseInsensitive) != 0) continue;
    std::unique_ptr<TScript> script = entry.second(AConfiguration);
    script->DoInit();
    return script;
  }
  TV_FAIL(QStringLiteral("There is no script for configuration [%1]").arg(name));
}

// --- declaration ---

QString TScript::CreateConfiguration() {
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
  if (!InCollection(AEntity)) return QString();
  const QString& name = AEntity->CollectionName();
  auto is = [&name](const char* AName) { return name.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0; };
  QString text;
  // Every record's display name comes here: application records skip the
  // system names.
  if (!name.startsWith(QLatin1String("Sys"), Qt::CaseInsensitive))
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
  return AEntity->IsRemote() ? QStringLiteral("REMOTE: ") + text : text;
}

QString TScript::DoDisplayName(TEntity* AEntity) const {
  return FieldText(AEntity, QStringLiteral("Name"));
}

bool TScript::CheckField(TEntity* AEntity, const QString& AFieldName) const {
  return !InCollection(AEntity) || DoCheckField(AEntity, AFieldName);
}

bool TScript::CanChangeField(TAbstractInteractor* AInteractor, TEntity* AEntity, const QString& AFieldName) const {
  return !InCollection(AEntity) || DoCanChangeField(AInteractor, AEntity, AFieldName);
}

void TScript::AfterEntityCreation(TChangeHolder* AHolder, TEntity* AEntity) {
  if (InCollection(AEntity)) DoAfterEntityCreation(AHolder, AEntity);
}

TReportValue TScript::GetReportValue(TAbstractReportData* AReportData, const QString& AParamName, int AIndex1,
                                     int AIndex2) {
  TReportValue result;
  if (AReportData && !AReportData->ReportName().isEmpty())
    DoGetReportValue(AReportData, AParamName, result, AIndex2, AIndex1);
  return result;
}

bool TScript::DoBeforeUIClosing(TAbstractInteractor* AInteractor) {
  if (!AInteractor) return true;
  return AInteractor->ShowYesNoDialog(
             AInteractor->Translate(QStringLiteral("cptPrompt"), QStringLiteral("Подтвердите")),
             AInteractor->Translate(QStringLiteral("msgPromptExit"),
                                    QStringLiteral("Вы действительно хотите выйти?"))) == drYes;
}

// --- action states ---

TAbstractView* TScript::ContextView(TAbstractView* AView) {
  TAbstractView* parent = AView ? AView->Parent() : nullptr;
  if (IsListView(parent)) return parent;
  if (IsSelectedView(parent) && IsListView(parent->Parent())) return parent->Parent();
  TV_FAIL(QStringLiteral("Wrong context for action ") + (AView ? AView->Name() : QString()));
}

TViewState TScript::CheckActionFlags(TAbstractView* AView) {
  TSysAction* action = ActionOf(AView);
  if (!action || AView->DefinitionKind() != dkAction) return vsHidden;
  const QString& name = action->Name();
  auto* params = dynamic_cast<TEntity*>(AView->DomainObject());
  TAbstractView* parent = AView->Parent();
  if (IsSelectionAction(AView)) {
    TEntityList* list = SelectionList(AView, name);
    TViewState result =
        name == QLatin1String("Delete") && parent->Parent()->State() > vsSelectOnly ? vsDisabled : vsHidden;
    // The records' checks may change the selection: they run over a copy.
    const std::vector<TEntity*> selection = list->Selection();
    for (TEntity* entity : selection) result |= InternalCheckActionFlags(AView, name, entity, params);
    return result;
  }
  return InternalCheckActionFlags(AView, name, parent ? parent->DomainObject() : nullptr, params);
}

TViewState TScript::InternalCheckActionFlags(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                             TEntity* AParams) {
  const int decided = DoCheckActionFlags(AView, AActionName, AContext, AParams);
  if (decided != cActionStateNotDecided) return static_cast<TViewState>(decided);
  TAbstractInteractor* interactor = AView->Interactor();
  TUserSession* session = interactor ? interactor->Session() : nullptr;
  TAbstractView* parent = AView->Parent();
  // Only the list actions have a context view: the others are offered
  // anywhere, and asking them for one would fail.
  const auto contextState = [AView] { return ContextView(AView)->State(); };
  const TViewState parentState = parent ? parent->State() : vsHidden;
  const QString& name = AActionName;

  if (name == QLatin1String("Save")) return session ? vsFullAccess : vsDisabled;
  if (name == QLatin1String("#FilterByPeriod")) {
    TDefinition* records =
        parent && parent->DefinitionKind() == dkCollection ? RecordDefinition(parent->Definition()) : nullptr;
    return records && records->FieldExists(QStringLiteral("DocDate")) ? vsFullAccess : vsHidden;
  }
  if (name == QLatin1String("Add") || name == QLatin1String("Delete"))
    return contextState() >= vsFullAccess ? vsFullAccess : vsHidden;
  if (name == QLatin1String("Link")) return contextState() >= vsSelectOnly ? vsFullAccess : vsHidden;
  if (name == QLatin1String("Edit")) {
    if (contextState() <= vsSelectOnly) return vsHidden;
    if (parentState == vsHidden) return vsDisabled;
    return parentState <= vsSelectOnly ? vsHidden : parentState;
  }
  if (name == QLatin1String("Unlink")) return vsHidden;
  if (name == QLatin1String("View")) {
    const TViewState state = contextState();
    if (state == vsReadOnly || state == vsSelectOnly) {
      if (parentState == vsHidden) return vsDisabled;
      return parentState <= vsSelectOnly ? vsFullAccess : vsHidden;
    }
    if (state >= vsFullAccess)
      return parentState == vsReadOnly || parentState == vsSelectOnly ? vsFullAccess : vsHidden;
    return vsHidden;
  }
  if (name == QLatin1String("Refresh")) return vsFullAccess;
  if (name == QLatin1String("ChangePassword")) return vsDisabled;
  if (name == QLatin1String("ShowSysUsers") || name == QLatin1String("ShowSysLog") ||
      name == QLatin1String("SetupRTFReports") || name == QLatin1String("ShowStartPage"))
    return session && session->IsAdmin() ? vsFullAccess : vsHidden;
  if (name == QLatin1String("ShowSettings")) return vsFullAccess;
  if (name == QLatin1String("GeneratePassword")) {
    auto* record = dynamic_cast<TEntity*>(AContext);
    if (record && !record->IsNull() && record->IsService()) return vsDisabled;
  }
  return vsFullAccess;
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
      if (!interactor || !interactor->AtomicEditParams(AView)) return false;
    }
  }
  if (IsSelectionAction(AView)) return ExecuteOnSelection(AView, name, params, AParentHolder);
  TAbstractView* parent = AView->Parent();
  TObject* context = parent ? parent->DomainObject() : nullptr;
  if (InternalCheckActionFlags(AView, name, context, params) != vsFullAccess) return false;
  return InternalExecuteAction(AView, name, context, params, AParentHolder);
}

bool TScript::ExecuteOnSelection(TAbstractView* AView, const QString& AActionName, TEntity* AParams,
                                 TChangeHolder* AParentHolder) {
  TEntityList* list = SelectionList(AView, AActionName);
  const int count = static_cast<int>(list->Selection().size());
  if (count == 0) return false;
  if (AActionName == QLatin1String("Delete")) {
    TAbstractInteractor* interactor = AView->Interactor();
    QString question;
    if (count == 1)
      question = interactor->Translate(QStringLiteral("msgWantDeleteRecord"),
                                       QStringLiteral("Вы действительно хотите удалить запись")) +
                 QStringLiteral(" [") + list->Selection().front()->DisplayName() + QStringLiteral("]?");
    else
      question = FillCountText(interactor->Translate(QStringLiteral("msgWantDeleteNRecords"),
                                                     QStringLiteral("Вы действительно хотите удалить %d %s?")),
                               count, RecordsWord(count));
    const QString caption = interactor->Translate(QStringLiteral("cptPrompt"), QStringLiteral("Подтвердите"));
    if (interactor->ShowYesNoDialog(caption, question) == drNo) return false;
  }
  // The actions may change the selection and free records (a deletion
  // frees what it took along): each record is reached through its link.
  std::vector<TLinkRef> records;
  records.reserve(list->Selection().size());
  for (TEntity* entity : list->Selection()) records.push_back(entity->GetLink());
  bool result = true;
  for (const TLinkRef& link : records) {
    TEntity* entity = link.Owner();
    if (!entity || !result) continue;
    if (InternalCheckActionFlags(AView, AActionName, entity, AParams) == vsFullAccess)
      result = InternalExecuteAction(AView, AActionName, entity, AParams, AParentHolder);
  }
  return result;
}

bool TScript::InternalExecuteAction(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                    TEntity* AParams, TChangeHolder* AParentHolder) {
  if (DoExecuteAction(AView, AActionName, AContext, AParams, AParentHolder)) return true;
  if (ExecuteSystemAction(AView, AActionName, AContext, AParams, AParentHolder)) return true;
  if (!AContext) return false;
  return ExecuteRecordAction(AView, AActionName, AContext, AParams, AParentHolder);
}

// The actions that need no context. False for any other name.
bool TScript::ExecuteSystemAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                                  TChangeHolder* AParentHolder) {
  (void)AContext;
  (void)AParams;
  TAbstractInteractor* interactor = AView->Interactor();
  const QString& name = AActionName;
  const auto is = [&name](const char* AName) { return name == QLatin1String(AName); };
  if (is("Exit") || is("Close") || is("Cancel") || is("Quit") || is("Ok")) {
    interactor->UIBuilder()->CloseCurrentArea(is("Ok") ? drOk : (is("Cancel") ? drCancel : drNone));
    return true;
  }
  if (is("ShowAbout") || is("SetupRTFReports") || is("ShowOptions")) {
    const QString page = is("ShowAbout")
                             ? QStringLiteral("about")
                             : (is("ShowOptions") ? QStringLiteral("options") : QStringLiteral("rtf_reports"));
    if (TPresenter* presenter = interactor->Presenter()) presenter->ShowPage(interactor, page);
    return true;
  }
  TDomain* domain = interactor->Domain();
  if (is("ShowSysLog")) {
    domain->LoadCollection(QStringLiteral("SysLog"));
    domain->LoadCollection(QStringLiteral("SysLogActions"));
    TAbstractUIBuilder* builder = interactor->UIBuilder();
    builder->Navigate(builder->RootView()->BuildView(QStringLiteral("SysLog")), QStringLiteral("WorkArea"),
                      QStringLiteral("Collection"));
    return true;
  }
  if (is("ShowSettings")) {
    TCollection* constants = domain->CollectionByName(QStringLiteral("SysConstants"));
    if (!constants || !constants->First()) return true;
    TAbstractView* view = interactor->UIBuilder()->RootView()->BuildView(QStringLiteral("SysConstants/Current"));
    return interactor->AtomicEditEntity(view, AParentHolder);
  }
  if (is("LoadChanges")) {
    domain->ReloadChanges(interactor, nullptr);
    return true;
  }
  if (is("ShowStartPage")) {
    const QString page = domain->Settings()
                             ? domain->Settings()->GetValue(QStringLiteral("Core"), QStringLiteral("StartPage"))
                             : QString();
    if (page.isEmpty()) return true;
    const QString file = FConfiguration->FindLeafFile(QStringLiteral("/layouts/") + page + QStringLiteral(".dfm"));
    if (!file.isEmpty() && QFileInfo::exists(file))
      interactor->UIBuilder()->Navigate(nullptr, QStringLiteral("WorkArea"), page);
    return true;
  }
  if (is("GetAllUpdates")) {
    std::unique_ptr<TJSONObject> changes = domain->Storage() ? domain->Storage()->GetChanges(0) : nullptr;
    if (!changes) return true;
    QFile file(QStringLiteral("all_changes.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw EInOutError(QStringLiteral("Unable to write %1").arg(file.fileName()));
    file.write(changes->ToString().toUtf8());
    return true;
  }
  if (is("ApplyAllUpdates")) {
    QFile file(QStringLiteral("all_changes.txt"));
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Unable to read %1").arg(file.fileName()));
    std::unique_ptr<TJSONObject> changes = TJSONObject::LoadFromText(QString::fromUtf8(file.readAll()));
    if (changes) domain->ImportChanges(interactor, changes.get());
    return true;
  }
  if (is("ActualizeData")) {
    ActualizeData(domain);
    return true;
  }
  if (is("CloseAllWindows")) {
    if (TPresenter* presenter = interactor->Presenter()) presenter->CloseAllPages(interactor);
    interactor->UIBuilder()->PrintHierarchy();
    return true;
  }
  if (is("Logout")) {
    interactor->ShowMessage(QStringLiteral("Смена пользователя"), msInfo);
    return true;
  }
  if (is("Save")) {
    if (AParentHolder && AParentHolder->IsModified()) interactor->Session()->Save(AParentHolder);
    return true;
  }
  return false;
}

// The actions on a context: a record or an entity list.
bool TScript::ExecuteRecordAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                                  TChangeHolder* AParentHolder) {
  TAbstractInteractor* interactor = AView->Interactor();
  TAbstractView* parent = AView->Parent();
  const QString& name = AActionName;
  const auto is = [&name](const char* AName) { return name == QLatin1String(AName); };
  auto* record = dynamic_cast<TEntity*>(AContext);
  // The list the record was selected in.
  TAbstractView* listView = parent ? parent->Parent() : nullptr;
  auto* list = listView ? dynamic_cast<TEntityList*>(listView->DomainObject()) : nullptr;
  const auto realRecord = [&]() -> TEntity* {
    TEntity* real = list && record ? list->GetRealEntity(record) : nullptr;
    return real && !real->IsNull() ? real : nullptr;
  };
  const auto view = [&] {
    if (list && realRecord()) interactor->ViewEntity(parent);
    return true;
  };

  if (is("#HandleDblClick")) {
    TAbstractView* edit = parent ? parent->ViewByName(QStringLiteral("Edit")) : nullptr;
    if (edit && edit->State() == vsFullAccess) return edit->ExecuteAction(AParentHolder);
    return view();
  }
  if (is("Add")) {
    auto* target = dynamic_cast<TEntityList*>(AContext);
    if (!target) return true;
    const int index = AParams && AParams->FieldExists(QStringLiteral("SelectedIndex"))
                          ? VarAsInteger(AParams->GetFieldValue(QStringLiteral("SelectedIndex")))
                          : 0;
    const std::vector<TDefinition*>& definitions = target->ContentDefinitions();
    if (index < 0 || index >= static_cast<int>(definitions.size())) return true;
    const QString definitionName = definitions[static_cast<size_t>(index)]->Name();
    interactor->AtomicEditEntity(
        [interactor, target, definitionName](TChangeHolder* AHolder) {
          return interactor->GetViewOfEntity(target->AddEntity(AHolder, definitionName));
        },
        AParentHolder);
    return true;
  }
  if (is("Link")) {
    interactor->ShowMessage(QStringLiteral("Не реализовано. Решить, как работать с контекстом листового поля"), msInfo);
    return true;
  }
  if (is("Edit")) {
    if (realRecord()) interactor->AtomicEditEntity(parent, AParentHolder);
    return true;
  }
  if (is("Delete")) {
    if (list) list->RemoveEntity(AParentHolder, list->GetRealEntity(record));
    return true;
  }
  if (is("Refresh")) {
    auto* target = dynamic_cast<TEntityList*>(AContext);
    if (target && target->FillerKind() == lfkDefinition) interactor->Domain()->ReloadChanges(interactor, nullptr);
    return true;
  }
  if (is("View")) return view();
  if (is("GeneratePassword") && record && record->InstanceOf(QStringLiteral("SysUsers"))) {
    ExecuteGeneratePassword(interactor, record, AParentHolder);
    return true;
  }
  if (is("CheckEmailConnection") && record && record->InstanceOf(QStringLiteral("SysConstants"))) {
    ExecuteCheckEmailConnection(interactor, record, AParentHolder);
    return true;
  }
  return false;
}

QString TScript::GeneratePassword() {
  static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_#");
  QString password;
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
  if (!done) return;
  AInteractor->ShowMessage(AInteractor->Translate(QStringLiteral("txtNewPassword"), QStringLiteral("Новый пароль")) +
                               QStringLiteral(": ") + password,
                           msInfo);
}

void TScript::ExecuteCheckEmailConnection(TAbstractInteractor* AInteractor, TEntity* AConstants,
                                          TChangeHolder* AParentHolder) {
  QString message = FWebHelper->CheckEmailConnection(AInteractor->Domain());
  const bool verified = message.isEmpty();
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
  const int lastTwo = ACount % 100;
  const int last = ACount % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return QStringLiteral("записей");
  if (last == 1) return QStringLiteral("запись");
  if (last >= 2 && last <= 4) return QStringLiteral("записи");
  return QStringLiteral("записей");
}

QString TScript::PasswordHash(const QString& APassword) {
  return HashPassword(APassword);
}
