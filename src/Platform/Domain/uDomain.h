#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uListenerList.h"
#include "src/Platform/uConsts.h"
#include "src/Platform/uLogger.h"
#include "src/Platform/uRegistry.h"
#include "src/Platform/uVariant.h"

class TPlatformContext;
class TConfiguration;
class TDefinition;
class TSettings;
class TUser;
class TUserSession;
class TUserSessions;
class TDomainLock;
class TDomainInteractor;
class TChangeHolder;
class TCollection;
class TEntity;
class TStorage;
class TTranslator;
class TEntityList;
class TDomainTasks;
class TBaseExtension;
class TJSONObject;
class TJSONArray;
class TSysAction;
class TDomain;
class TDomainSync;

// The runtime state of one configuration action in a domain; views that show
// the action listen to it.
class TDomainAction : public TObject {
 public:
  TDomainAction(TDomain* ADomain, TSysAction* AAction) : FDomain(ADomain), FAction(AAction) {}
  // Views still listening are told that the action goes.
  ~TDomainAction() override;
  TDomainAction(const TDomainAction&) = delete;
  TDomainAction& operator=(const TDomainAction&) = delete;

  TDomain* Domain() const { return FDomain; }
  TSysAction* Action() const { return FAction; }
  int State() const { return FState; }
  // A different state is kept and told to the views, the last first.
  void SetState(int AState);
  void AddViewListener(TDomainListener* AView) { FListeners.AddUnique(AView); }
  void RemoveViewListener(TDomainListener* AView) { FListeners.Remove(AView); }
  int ViewListenerCount() const { return FListeners.Count(); }

 private:
  TDomain* FDomain;                            // not owned
  TSysAction* FAction;                         // the configuration's
  TListenerList<TDomainListener*> FListeners;  // not owned
  int FState = 15;
};

// The running instance of one configuration: its collections of entities,
// its logs, settings and translator. Storage, loading and synchronisation
// build on this.
class TDomain {
 public:
  // AConfiguration may be none (a domain without data). With a configuration
  // the domain reads its work folder's settings (the environment ID is made
  // and written back when empty), opens its two logs in the user data folder
  // and creates one collection per definition that holds records.
  TDomain(TUser* AOwner, TConfiguration* AConfiguration, TSettings* ASettings, const QString& AStyleName,
          const QString& AUid);
  virtual ~TDomain();
  TDomain(const TDomain&) = delete;
  TDomain& operator=(const TDomain&) = delete;

  TConfiguration* Configuration() const { return FConfiguration; }
  TUser* Owner() const { return FOwner; }
  const QString& Uid() const { return FUid; }
  // "Domain [<configuration>], owner: <owner>, style: <style>".
  QString Name() const;
  const QString& StyleName() const { return FStyleName; }
  const QString& EnvironmentID() const { return FEnvironmentID; }
  const QString& DomainWorkDir() const { return FDomainWorkDir; }
  // "[Core] SharedFolder": the folder the workstations share.
  const QString& SharedFolder() const { return FSharedFolder; }
  // The window title: "AppTitle" translated (else the caption) + " - " + version,
  // in the language chosen now: the start form switches it after creation.
  QString AppTitle() const;
  // The configuration's settings file (none without a configuration).
  TSettings* Settings() const { return FSettings.get(); }
  // The user's own settings file, "settings.ini" in the user data folder
  // (none without a configuration).
  TSettings* UserSettings() const { return FUserSettings.get(); }
  // The settings given by the platform.
  TSettings* PlatformSettings() const { return FPlatformSettings; }

  // "log.txt": storage, change manager, synchronisation.
  TLogger* Logger() const { return FLogger.get(); }
  // "domain_log.txt": the application's log.
  TLogger* DomainLogger() const { return FDomainLogger.get(); }
  void Log(const QString& AMessage, TMessageKind AMessageKind = mkAny);
  void LogEnter(const QString& AMessage);
  void LogExit(const QString& AMessage);

  TTranslator* Translator() const { return FTranslator.get(); }
  // Replaces the translator (another translation store).
  void SetTranslator(std::unique_ptr<TTranslator> ATranslator);
  QString Language() const;
  void SetLanguage(const QString& ALanguage);
  QString Translate(const QString& AKey, const QString& ADefault) const;

  // The domain's own session, without user.
  TUserSession* DomainSession() const { return FDomainSession.get(); }
  // The sessions of logged-in users; they go before the data they change.
  TUserSessions* Sessions() const { return FSessions.get(); }
  // Every session made on this domain, registered or not; each is told
  // before the domain's data goes.
  void AttachSession(TUserSession* ASession) { FAttachedSessions.AddUnique(ASession); }
  void DetachSession(TUserSession* ASession) { FAttachedSessions.Remove(ASession); }
  bool HasSession(TUserSession* ASession) const { return FAttachedSessions.Contains(ASession); }
  // The data lock every change is made under.
  TDomainLock* Lock() const { return FLock.get(); }
  // The change-log ID up to which other workstations' changes are in memory.
  int ActualLogID() const;
  // Raises the log ID; a lower one is ignored.
  void UpdateLogID(int ANewLogID);
  // A change set this domain wrote itself. The log ID moves past it at once
  // only when nothing can lie between; otherwise the next import skips it,
  // so another workstation's change set committed meanwhile is not jumped.
  // AWrittenFields: the fields it wrote of records stored before, by
  // RecordKey; an older set imported later leaves them as they are.
  void RegisterOwnLogID(int ALogID, const QHash<QString, QStringList>& AWrittenFields = {});
  // "<collection name, case-folded>:<id>".
  static QString RecordKey(const QString& ACollectionName, int32_t AID);
  // The synchronisation below is TDomainSync's; these forward to it.
  // Imports what other workstations logged after ActualLogID, resolving
  // conflicts with AHolder's changes. Outside an atomic write it runs in one
  // of the domain's own session.
  void ReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder);
  // Brings the change sets of AChanges ("updates") into memory, in order;
  // each set is applied whole or not at all, and a failing set stops the
  // import to be tried again by the next one.
  void ApplyChanges(TDomainInteractor* AInteractor, TJSONObject* AChanges, TChangeHolder* AHolder);
  // Copies a saved change log into this domain's storage.
  void ImportChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges);

  // The live notification with that action link; none.
  TEntity* NotificationByLink(const QString& AActionLink) const;
  // A notification with that action link, made once (without logging).
  TEntity* CreateNotification(const QString& AMessage, const QString& AActionLink);
  // Gives the user the notification unless the user has it already.
  void NotifyUser(TEntity* AUser, TEntity* ANotification);

  // "[Core] Deployment" of the configuration's settings ("prod" when absent):
  // which resolver of an extension serves this domain.
  const QString& DeploymentType() const { return FDeploymentType; }
  // The domain's instance of a declared extension, made on first use with
  // AParams and kept (later AParams are ignored); none when the configuration
  // declares no extension of that name.
  TBaseExtension* ResolveExtension(const QString& AName, const QString& AParams = QString());
  // Hands a card-reader handler (or none) to the extension "ProbePrepares"
  // when the configuration declares one.
  void SetRFIDHandler(std::function<void(const QString&)> AHandler);

  // The storage's clock when there is a storage, else the local clock.
  TDateTime Now() const;
  TStorage* Storage() const { return FStorage.get(); }
  void SetStorage(std::unique_ptr<TStorage> AStorage);
  // Creates the storage the settings choose, connects it ("Ошибка подключения
  // к хранилищу данных. " + the reason when it cannot) and brings its
  // structures in line as the versions ask. A storage recorded by a newer
  // configuration is left as it is: this program must not drop what a newer
  // one added.
  void OpenStorage();
  // Every definition's structure, each tried twice with a rebuild between;
  // true when all were brought in line.
  bool SyncStructures();
  // Loads every stored collection that does not load on demand, tells the
  // storage the highest identifier each collection knows (UpdateNumerator)
  // and resolves the references between the loaded records.
  void LoadData();

  // Collections. The root collection is the catalogue and owns the others.
  TCollection* RootCollection() const { return FRootCollection.get(); }
  TCollection* CollectionByName(const QString& AName) const;
  TCollection* CollectionByID(int AID) const;
  bool CollectionExists(const QString& AName) const { return CollectionByName(AName) != nullptr; }
  int CollectionCount() const { return static_cast<int>(FCollections.size()); }
  TCollection* GetCollection(int AIndex) const { return FCollections[static_cast<size_t>(AIndex)]; }
  // The collections of the definition and of all its descendants, depth first.
  std::vector<TCollection*> CollectionsByDefinition(TDefinition* ADefinition) const;

  // Entities that views watch, by definition name (diagnostics).
  void AddViewSubscription(TEntity* AEntity);
  // Drops the entity once none of its fields is watched; "Отписывается
  // неподписанная запись!" for a definition without subscriptions.
  void RemoveViewSubscription(TEntity* AEntity);
  QString TextHierarchy() const;

  // Entity lists made on this domain; each is told before the domain goes.
  void AddEntityList(TEntityList* AList) { FEntityLists.AddUnique(AList); }
  void RemoveEntityList(TEntityList* AList) { FEntityLists.Remove(AList); }

  // True while the domain frees its data: entities then skip detaching from
  // one another, since all of them go.
  bool IsDestroying() const { return FDestroying; }

  // The domain tasks started on this domain; the destructor cancels them and
  // waits for them before it frees anything they may reach.
  const std::shared_ptr<TDomainTasks>& Tasks() const { return FTasks; }

  // Users. A new session of the user of "SysUsers" (or a descendant) whose
  // "Login" is AName in any case and whose "Password" is a hash of APassword
  // (salted, or the older MD5, which is then replaced by a salted one);
  // none otherwise. Neither the password nor its hash reaches a log.
  TUserSession* Login(const QString& AName, const QString& APassword);
  // A new session of the first user whose "RFID" is ARFID in any case; none otherwise.
  TUserSession* LoginByRFID(const QString& ARFID);
  // Unregisters and frees the session.
  void Logout(TUserSession* ASession);

  // "Collection:ID": the entity, the NullEntity for ID 0, none when the text
  // or the collection is unknown.
  TEntity* EntityFromString(const QString& AText) const;
  // A field of the first "SysConstants" record; "" without one.
  Variant GetConstant(const QString& AFieldName) const;
  TCollection* CollectionByStorageName(const QString& AStorageName) const;
  std::vector<TCollection*> GetCollections(TCollectionKind AKind) const;
  // Loads and subscribes a collection that loads on demand, once.
  TCollection* LoadCollection(const QString& AName);
  // Fills AEntityList with the records of ADefinition and its descendants:
  // all of them, or what filter AFilterIndex of each definition selects.
  void GetEntityList(TUserSession* ASession, TDefinition* ADefinition, int AFilterIndex, TEntityList* AEntityList);

  // Actions.
  TDomainAction* ActionByName(const QString& AName) const { return FActions.ObjectByName(AName); }
  // 15 for an unknown action.
  int GetActionState(const QString& AName) const;
  void SetActionState(const QString& AName, int AState);

  // Catalogue, data, default records and planned jobs; from then on only
  // change sets logged after the storage's newest one are imported.
  virtual void Run();
  // Tells the script.
  virtual void Stop();
  // The catalogue: stored rows loaded, each definition's row taken or made
  // and brought in line (without logging), the catalogue's numerator raised.
  void Preload();
  // Hands AParameter to the script, with ASession or else the first session
  // of a user (the domain's own when nobody is logged in).
  virtual void ExecuteDefaultAction(TUserSession* ASession, const QString& AParameter);

 private:
  void CreateCollections();
  // After a change of language.
  void UpdateDisplayNames();
  void StoreNewCatalogueRows();
  TEntity* FindUser(const std::function<bool(TEntity*)>& AMatches) const;
  // Replaces the user's older stored hash by a salted one, through ASession.
  void RehashPassword(TUserSession* ASession, const QString& APassword);
  // A modification of the domain's own session without logging, also from inside a write.
  bool DomainModification(const std::function<bool(TChangeHolder*)>& AModification);

  TUser* FOwner;
  TConfiguration* FConfiguration;
  QString FUid;
  QString FEnvironmentID;
  QString FSharedFolder;
  QString FStyleName;
  TSettings* FPlatformSettings;  // not owned
  std::unique_ptr<TSettings> FSettings;
  std::unique_ptr<TSettings> FUserSettings;
  QString FDeploymentType = QStringLiteral("prod");
  // Made on demand, freed before the data they may use.
  std::unique_ptr<TRegistry<TBaseExtension>> FExtensions;
  QString FDomainWorkDir;
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TLogger> FDomainLogger;
  std::unique_ptr<TTranslator> FTranslator;
  std::vector<std::pair<QString, std::vector<TEntity*>>> FViewSubscriptions;
  TRegistry<TDomainAction> FActions;
  std::unique_ptr<TDomainSync> FSync;
  std::unique_ptr<TStorage> FStorage;
  std::unique_ptr<TDomainLock> FLock;
  std::unique_ptr<TUserSession> FDomainSession;
  std::unique_ptr<TUserSessions> FSessions;
  std::vector<TCollection*> FCollections;           // owned by the root collection
  QHash<QString, TCollection*> FCollectionsByName;  // key: case-folded name
  // The last name asked for and its answer: callers ask for the same few
  // names over and over (a change set names its collection per action).
  mutable QString FLastCollectionName;  // null: none kept
  mutable TCollection* FLastCollection = nullptr;
  void ForgetLastCollection();
  QHash<int, TCollection*> FCollectionsByID;
  std::unique_ptr<TCollection> FRootCollection;
  bool FDestroying = false;
  TListenerList<TEntityList*> FEntityLists;  // not owned
  std::shared_ptr<TDomainTasks> FTasks;
  TListenerList<TUserSession*> FAttachedSessions;  // not owned
};

// The working log ("log.txt") of a domain, for code that may run without one
// (ADomain none, or a domain without logs): then nothing is written.
void WorkingLog(TDomain* ADomain, const QString& AMessage);
void WorkingLogEnter(TDomain* ADomain, const QString& AMessage);
void WorkingLogExit(TDomain* ADomain, const QString& AMessage);

// The platform's domains, keyed by lower-cased uid.
class TDomains : public TRegistry<TDomain> {
 public:
  explicit TDomains(TPlatformContext* APlatform) : FPlatform(APlatform) {}
  // One domain per configuration, owned by "admin", style "black", empty uid.
  void Init();
  TDomain* AddDomain(TUser* AOwner, TConfiguration* AConfiguration, TSettings* ASettings, const QString& AStyleName,
                     const QString& AUid);
  TDomain* GetByUid(const QString& AUid) const { return ObjectByName(AUid.toLower()); }

 private:
  TPlatformContext* FPlatform;
};
