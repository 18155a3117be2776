#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "src/Common/uScheduler.h"
#include "src/Platform/uConsts.h"

class TConfiguration;
class TDefinition;
class TSysAction;
class TExtension;
class TScript;
class TEntity;
class TObject;
class TChangeHolder;
class TCollection;
class TDomain;
class TUserSession;
class TWebIntegrations;
class TAbstractView;
class TAbstractInteractor;
class TAbstractReportData;
struct TReportValue;

// Makes the script of one application for a configuration: what a class
// reference with a virtual constructor does elsewhere.
using TScriptClass = std::function<std::unique_ptr<TScript>(TConfiguration*)>;

// The answer of DoCheckActionFlags that leaves the state to the platform.
constexpr int cActionStateNotDecided = 128;

// One call of an action, as the dispatch tables hand it on: the action view,
// the action's name, the record or entity list it works on (or none), its
// parameters and, when executing, the holder it runs under.
struct TActionCall {
  TAbstractView* View;
  const QString& Name;
  TObject* Context;
  TEntity* Params;
  TChangeHolder* ParentHolder;
};
// Action name -> handler; true when the action was handled.
using TActionHandler = bool (*)(TScript& AScript, const TActionCall& ACall);
using TActionHandlerTable = QHash<QString, TActionHandler>;

// Base of every application's logic. It declares what every configuration
// shares (the standard actions, the system collections, their reactions and
// default records), computes the states of actions and executes the
// standard ones; an application adds its own part through the hooks below.
class TScript {
 public:
  explicit TScript(TConfiguration* AConfiguration);
  virtual ~TScript();
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;

  // The process-wide script registry, filled explicitly at start-up (main,
  // or a test's set-up). Names are compared without regard to case.
  static void RegisterScript(const QString& AName, TScriptClass AScriptClass);
  template <class T>
  static void RegisterScript(const QString& AName) {
    RegisterScript(AName, [](TConfiguration* AConfiguration) -> std::unique_ptr<TScript> {
      return std::make_unique<T>(AConfiguration);
    });
  }
  // The registered names, in registration order (duplicates kept).
  static QStringList GetRegisteredScripts();
  static bool ScriptExists(const QString& AName);
  // Empties the registry (program end, test isolation).
  static void ClearScripts();
  // Creates the script registered under the configuration's name and lets it
  // initialise (DoInit). "There is no script for configuration [name]" when
  // none is registered.
  static std::unique_ptr<TScript> AddScript(TConfiguration* AConfiguration);

  // Declares the configuration: the system part first, then the
  // application's; returns the version.
  QString CreateConfiguration();

  // Domain life. The default records after the data is loaded, in one
  // modification of the domain's own session without logging.
  void CreateDefaultEntities(TDomain* ADomain);
  void ActualizeData(TDomain* ADomain) { DoActualizeData(ADomain); }
  void DomainReady(TDomain* ADomain) { DoDomainReady(ADomain); }
  void DomainStopped() { DoDomainStopped(); }
  // A text handed over by another start of the program; true when handled.
  bool ExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) {
    return DoExecuteDefaultAction(ASession, AParameter);
  }

  // The user interface's life.
  void Logined(TAbstractInteractor* AInteractor) { DoLogined(AInteractor); }
  // False keeps the main window open.
  bool BeforeUIClosing(TAbstractInteractor* AInteractor) { return DoBeforeUIClosing(AInteractor); }

  // Records. The display text: empty outside a collection, the system
  // collections' own fields, else DoDisplayName; "REMOTE: " before a remote one.
  QString DisplayName(TEntity* AEntity) const;
  QString FullText(TEntity* AEntity) const { return DoFullText(AEntity); }
  // The row colour of a definition whose colour field is "script"; 1 is the
  // definition's own colour.
  TColor CalculateStyle(const QString& ADefinitionName, TEntity* AEntity) const {
    return DoCalculateStyle(ADefinitionName, AEntity);
  }
  // True outside a collection; else the hook.
  bool CheckField(TEntity* AEntity, const QString& AFieldName) const;
  bool CanChangeField(TAbstractInteractor* AInteractor, TEntity* AEntity, const QString& AFieldName) const;
  // Nothing outside a collection; else DoAfterEntityCreation.
  void AfterEntityCreation(TChangeHolder* AHolder, TEntity* AEntity);
  // An empty text of kind fkString unless the report data names a report.
  TReportValue GetReportValue(TAbstractReportData* AReportData, const QString& AParamName, int AIndex1, int AIndex2);
  QString GetParamValue(TEntity* AEntity, const QString& AParamName) const {
    return DoGetParamValue(AEntity, AParamName);
  }

  // Actions. The state of an action view; for an action on every selected
  // record, the states of the records combined.
  TViewState CheckActionFlags(TAbstractView* AView);
  // True when the action was carried out.
  bool ExecuteAction(TAbstractView* AView, TChangeHolder* AParentHolder);
  // The view holding the records an action works on: the action view's
  // collection or list-field parent, or the one above its "Selected" view.
  static TAbstractView* ContextView(TAbstractView* AView);
  // The state of one action on one context (a record or an entity list).
  TViewState InternalCheckActionFlags(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                      TEntity* AParams);
  bool InternalExecuteAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                             TChangeHolder* AParentHolder);

  // The stored form of a new password: a salted, slow hash (uPassword).
  static QString PasswordHash(const QString& APassword);
  // 8 characters of letters, digits, "_" and "#", drawn from the system's
  // cryptographic source.
  static QString GeneratePassword();
  // "запись", "записи" or "записей" for ACount records.
  static QString RecordsWord(int ACount);

  const QString& AppTitle() const { return FAppTitle; }
  const QString& Version() const { return FVersion; }
  TConfiguration* Configuration() const { return FConfiguration; }
  // The e-mail service; replaced by the e-mail client, or a test's stand-in.
  TWebIntegrations* WebHelper() const { return FWebHelper.get(); }
  void SetWebHelper(std::unique_ptr<TWebIntegrations> AWebHelper);

 protected:
  // Sets the title and version. Runs right after construction: a virtual
  // call from the constructor would not reach the application's override.
  virtual void DoInit() = 0;
  // The application's definitions, enumerations, actions, reactions...
  virtual void DoCreateDefinitions() {}
  virtual void DoFinishConfiguration() {}
  // The application's default records, made through AHolder.
  virtual void DoCreateDefaultEntities(TDomain* ADomain, TChangeHolder* AHolder) {
    (void)ADomain;
    (void)AHolder;
  }
  virtual void DoActualizeData(TDomain* ADomain) { (void)ADomain; }
  // The field "Name" when the record has one, else empty.
  virtual QString DoDisplayName(TEntity* AEntity) const;
  virtual QString DoFullText(TEntity* AEntity) const { return DoDisplayName(AEntity); }
  virtual TColor DoCalculateStyle(const QString& ADefinitionName, TEntity* AEntity) const {
    (void)ADefinitionName;
    (void)AEntity;
    return 1;
  }
  // cActionStateNotDecided leaves the state to the platform.
  virtual int DoCheckActionFlags(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                 TEntity* AParams) {
    (void)AView;
    (void)AActionName;
    (void)AContext;
    (void)AParams;
    return cActionStateNotDecided;
  }
  virtual bool DoCheckField(TEntity* AEntity, const QString& AFieldName) const {
    (void)AEntity;
    (void)AFieldName;
    return true;
  }
  virtual bool DoCanChangeField(TAbstractInteractor* AInteractor, TEntity* AEntity, const QString& AFieldName) const {
    (void)AInteractor;
    (void)AEntity;
    (void)AFieldName;
    return true;
  }
  virtual void DoAfterEntityCreation(TChangeHolder* AHolder, TEntity* AEntity) {
    (void)AHolder;
    (void)AEntity;
  }
  virtual void DoGetReportValue(TAbstractReportData* AReportData, const QString& AParamName, TReportValue& AResult,
                                int AIndex2, int AIndex1) {
    (void)AReportData;
    (void)AParamName;
    (void)AResult;
    (void)AIndex2;
    (void)AIndex1;
  }
  virtual QString DoGetParamValue(TEntity* AEntity, const QString& AParamName) const {
    (void)AEntity;
    (void)AParamName;
    return QString();
  }
  // True when the application handled the action.
  virtual bool DoExecuteAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                               TChangeHolder* AParentHolder) {
    (void)AView;
    (void)AActionName;
    (void)AContext;
    (void)AParams;
    (void)AParentHolder;
    return false;
  }
  virtual bool DoExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) {
    (void)ASession;
    (void)AParameter;
    return false;
  }
  virtual void DoDomainReady(TDomain* ADomain) { (void)ADomain; }
  virtual void DoDomainStopped() {}
  virtual void DoLogined(TAbstractInteractor* AInteractor) { (void)AInteractor; }
  // Asks "Вы действительно хотите выйти?"; true only for Yes.
  virtual bool DoBeforeUIClosing(TAbstractInteractor* AInteractor);

  // Declarations, forwarded to the configuration.
  TSysAction* AddAction(const QString& AName, const QString& ACaption, int AImageID, int AFlags);
  TDefinition* AddDefinition(int AID, const QString& AName, const QString& AAncestors, const QString& ACaption,
                             const QString& AEmptyValue, int AFlags, TCollectionKind AKind);
  TExtension* AddExtension(const QString& AName);
  void AddPlannedTask(int APeriod, TSchedulerHandler AHandler);
  TDefinition* DefinitionByName(const QString& AName) const;
  void RegisterReaction(const QString& ADefinitionNames, const QString& AFieldChain, TReactionProc AReactionProc);
  // Access-right records in ACollection ("SysSecuredObjects"): one per role
  // code, object name and state name. Object and state names may start with
  // a prefix and ":" ("Reports:Send;Print" is "Reports.Send", "Reports.Print").
  // A role code no role has fails after the records of the codes before it.
  void SetAccessRights(TCollection* ACollection, TChangeHolder* AHolder, const QString& ARoleCodes,
                       const QString& AObjectNames, const QString& AStateNames, int AAccessFlags);
  // The same for a role record itself: rights that must follow the role
  // whatever its code was changed to.
  void SetAccessRights(TCollection* ACollection, TChangeHolder* AHolder, TEntity* ARole, const QString& AObjectNames,
                       const QString& AStateNames, int AAccessFlags);

  QString FAppTitle;
  QString FVersion;

 private:
  // The standard actions, the system collections and their reactions, in
  // this order: identifiers, names and field order are stored data.
  void CreateSystemPart();
  void CreateStandardActions();
  void CreateSystemCollections();
  void CreateSystemReactions();
  void CreateSystemRecords(TDomain* ADomain, TChangeHolder* AHolder);
  bool ExecuteOnSelection(TAbstractView* AView, const QString& AActionName, TEntity* AParams,
                          TChangeHolder* AParentHolder);
  bool ExecuteSystemAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                           TChangeHolder* AParentHolder);
  bool ExecuteRecordAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                           TChangeHolder* AParentHolder);
  static const TActionHandlerTable& SystemActionHandlers();
  static const TActionHandlerTable& RecordActionHandlers();
  void ExecuteGeneratePassword(TAbstractInteractor* AInteractor, TEntity* AUser, TChangeHolder* AParentHolder);
  void ExecuteCheckEmailConnection(TAbstractInteractor* AInteractor, TEntity* AConstants, TChangeHolder* AParentHolder);

  TConfiguration* FConfiguration;  // not owned
  std::unique_ptr<TWebIntegrations> FWebHelper;
};
