/*
 * Builds and runs one domain for a configuration. The constructor prepares the work folder,
 * settings, loggers, translator and actions, and creates a catalogue collection with one row per
 * definition, each row itself a collection. OpenStorage connects the storage and brings its
 * structures in line when the recorded version is older or missing. Run then stores new catalogue
 * rows, loads data, raises the numerators and starts synchronisation from a log ID taken before
 * loading. The rest serves lookups of collections, users and records, and makes writes through
 * DomainModification, which nests inside a write already under way. The destructor frees parts in
 * a fixed order, and the later steps depend on the earlier ones.
 */
#include "src/Platform/Domain/uDomain.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "src/Common/uDomainTask.h"
#include "src/Common/uScheduler.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomainSync.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Domain/uStorageFactory.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uGuid.h"
#include "src/Platform/uPassword.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uPlatformContext.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uDomain";

TDomain::TDomain(TUser* AOwner, TConfiguration* AConfiguration, TSettings* ASettings, const QString& AStyleName,
                 const QString& AUid)
    : FOwner(AOwner),
      FConfiguration(AConfiguration),
      FUid(AUid),
      FStyleName(AStyleName),
      FPlatformSettings(ASettings),
      FTasks(std::make_shared<TDomainTasks>()) {
  // Sync, lock and sessions are made before the configuration check, so a domain without
  // configuration still has them and its own session.
  FSync = std::make_unique<TDomainSync>(this);
  FLock = std::make_unique<TDomainLock>(this);
  FDomainSession = std::make_unique<TUserSession>(this, NullEntity());
  FSessions = std::make_unique<TUserSessions>(this);
  TPlatformContext* context = PlatformContext();
  const QString language = context ? context->Language() : QString();
  // Without a configuration only a translator with no localizator is made; nothing touches the
  // file system, and there are no settings, loggers, actions or collections.
  if (!AConfiguration) {
    FTranslator = std::make_unique<TTranslator>(nullptr, language);
    return;
  }
  FDomainWorkDir = DomainsDir + AConfiguration->Name();
  // Relative database paths of the settings resolve against the work folder.
  if (!MakeOwnerOnlyPath(FDomainWorkDir) || !QDir::setCurrent(FDomainWorkDir))
    throw EInOutError(QStringLiteral("Unable to use folder %1").arg(FDomainWorkDir));
  // Domain settings live in the work folder, while the user settings and both loggers live in the
  // configuration's user data folder.
  FSettings = std::make_unique<TIniSettings>(FDomainWorkDir + QStringLiteral("/settings.ini"));
  const QString userDir = GetUserDataDir(AConfiguration->Name());
  FUserSettings = std::make_unique<TIniSettings>(userDir + QStringLiteral("/settings.ini"));
  FLogger = std::make_unique<TLogger>(userDir + QLatin1Char('/') + cLogFileName);
  FDomainLogger = std::make_unique<TLogger>(userDir + QLatin1Char('/') + cDomainLogFileName);

  // The environment ID is generated once and written back, so every later start of this work
  // folder reads the same one.
  FEnvironmentID = FSettings->GetValue(QStringLiteral("Core"), QStringLiteral("EnvironmentID"));
  if (FEnvironmentID.isEmpty()) {
    FEnvironmentID = NewGuidString();
    FSettings->SetValue(QStringLiteral("Core"), QStringLiteral("EnvironmentID"), FEnvironmentID);
  }
  // Missing deployment settings give "prod"; ResolveExtension picks an extension's resolver by
  // this value.
  FDeploymentType = FSettings->GetValue(QStringLiteral("Core"), QStringLiteral("Deployment"), QStringLiteral("prod"));
  FSharedFolder = FSettings->GetValue(QStringLiteral("Core"), QStringLiteral("SharedFolder"));
  FTranslator = std::make_unique<TTranslator>(AConfiguration->Localizator(), language);
  // The key is recorded for translators from the start.
  AppTitle();
  // Each configuration action is wrapped in a TDomainAction kept by name, which holds its state
  // and notifies its listeners.
  for (int i = 0; i < AConfiguration->ActionCount(); ++i) {
    TSysAction* action = AConfiguration->Action(i);
    FActions.Add(action->Name(), std::make_unique<TDomainAction>(this, action));
  }
  // Runs after the translator is made, because catalogue captions are translated as the rows are
  // filled.
  CreateCollections();
}

// Tasks are stopped before anything else is freed. Sessions, extensions, attached sessions and
// lists follow, then the collection maps, then storage, the domain session and the lock.
TDomain::~TDomain() {
  // Workers of this domain's tasks may still read its data or wait for the
  // main thread: they end before anything goes.
  FTasks->StopAndWait();
  // Planned jobs keep a pointer to their domain.
  if (FConfiguration && FConfiguration->Scheduler()) FConfiguration->Scheduler()->CancelAllTasks(this);
  // Sessions still mark their users offline and revert open edits; those
  // that outlive the domain are let go of it here.
  FSessions.reset();
  FExtensions.reset();
  // Sessions that are only attached, not owned, are told the domain is going so they drop their
  // pointer to it.
  FAttachedSessions.ForEach([](TUserSession* ASession) { ASession->DomainFreeing(); });
  FAttachedSessions.Clear();
  // Lists may outlive the domain (a view freed later): they let go first,
  // while everything they point at still exists.
  FEntityLists.ForEach([](TEntityList* AList) { AList->DomainFreeing(); });
  FEntityLists.Clear();
  // Set after sessions and lists have let go, and before the collection maps and collections are
  // cleared.
  FDestroying = true;
  FViewSubscriptions.clear();
  FCollectionsByName.clear();
  // The cached lookup would otherwise point at a freed collection.
  ForgetLastCollection();
  FCollectionsByID.clear();
  FCollections.clear();
  FRootCollection.reset();
  FActions.Clear();
  // The storage goes after the collections and actions, and the domain session and lock go last.
  FStorage.reset();
  FDomainSession.reset();
  FLock.reset();
}

// Missing configuration or owner leave their parts of the text empty.
QString TDomain::Name() const {
  return QStringLiteral("Domain [%1], owner: %2, style: %3")
      .arg(FConfiguration ? FConfiguration->Name() : QString(), FOwner ? FOwner->UserName() : QString(), FStyleName);
}

// The root collection holds one row for each definition that gets a collection. The class passed
// as the first argument is the class of the root's rows, which is what the cast to TCollection
// below depends on.
void TDomain::CreateCollections() {
  TDefinition* root = FConfiguration->RootDefinition();
  if (!root) return;
  FRootCollection = std::make_unique<TCollection>(this, root);
  FRootCollection->SetCollectionAttributes(TCollection::CollectionClass(), root);
  for (int i = 0; i < FConfiguration->DefinitionCount(); ++i) {
    TDefinition* definition = FConfiguration->Definition(i);
    // Mixins, the root definition itself and any definition named Numerators, in any letter case,
    // get no collection.
    if (definition->Kind() == clkMixin || definition == root ||
        definition->Name().compare(QLatin1String("Numerators"), Qt::CaseInsensitive) == 0)
      continue;
    // A catalogue row whose ID is the definition's ID.
    TEntity* row = FRootCollection->EntityByID(definition->ID());
    // A row the root already has under that ID is reused; otherwise a new row is created. Such a
    // row stays new until Preload stores it.
    if (!row) row = FRootCollection->InternalCreateEntity(definition->ID(), true);
    auto* collection = static_cast<TCollection*>(row);
    collection->SetCollectionAttributes(TEntity::EntityClass(), definition);
    collection->FieldInternalSetValue(QStringLiteral("Name"), definition->Name());
    collection->FieldInternalSetValue(
        QStringLiteral("Caption"), Translate(definition->Name() + QStringLiteral("@Caption"), definition->_Caption()));
    collection->FieldInternalSetValue(QStringLiteral("StorageName"), definition->StorageName());
    collection->FieldInternalSetValue(QStringLiteral("Kind"), static_cast<int>(definition->Kind()));
    FCollections.push_back(collection);
    // The name map is keyed by case-folded name, so lookups ignore letter case. The one-entry
    // cache is cleared because a miss cached for this name would otherwise keep returning null.
    FCollectionsByName.insert(definition->Name().toCaseFolded(), collection);
    ForgetLastCollection();
    FCollectionsByID.insert(definition->ID(), collection);
  }
}

// Domain log messages are dropped when there is no domain logger, as happens without a
// configuration.
void TDomain::Log(const QString& AMessage, TMessageKind AMessageKind) {
  if (FDomainLogger) FDomainLogger->AddMessage(AMessage, AMessageKind);
}

void TDomain::LogEnter(const QString& AMessage) {
  if (FDomainLogger) FDomainLogger->AddEnterMessage(AMessage);
}

void TDomain::LogExit(const QString& AMessage) {
  if (FDomainLogger) FDomainLogger->AddExitMessage(AMessage);
}

// Writes to the working logger; a null domain or a domain without a logger drops the message.
void WorkingLog(TDomain* ADomain, const QString& AMessage) {
  if (ADomain && ADomain->Logger()) ADomain->Logger()->AddMessage(AMessage);
}

void WorkingLogEnter(TDomain* ADomain, const QString& AMessage) {
  if (ADomain && ADomain->Logger()) ADomain->Logger()->AddEnterMessage(AMessage);
}

void WorkingLogExit(TDomain* ADomain, const QString& AMessage) {
  if (ADomain && ADomain->Logger()) ADomain->Logger()->AddExitMessage(AMessage);
}

// A null translator is ignored and the current one stays. A new one rebuilds every display name in
// the new texts.
void TDomain::SetTranslator(std::unique_ptr<TTranslator> ATranslator) {
  if (!ATranslator) return;
  FTranslator = std::move(ATranslator);
  UpdateDisplayNames();
}

// The constructor always makes a translator, so this never dereferences null.
QString TDomain::Language() const {
  return FTranslator->Language();
}

void TDomain::SetLanguage(const QString& ALanguage) {
  FTranslator->SetLanguage(ALanguage);
  UpdateDisplayNames();
}

void TDomain::UpdateDisplayNames() {
  // Names are kept as made; those of service records are made of translated
  // texts, and a record's name may quote another's.
  for (TCollection* collection : FCollections)
    for (int i = 0; i < collection->Count(); ++i) collection->GetEntity(i)->UpdateDisplayName();
}

// Built as translated caption, " - ", then version; it dereferences the configuration, so it needs
// one.
QString TDomain::AppTitle() const {
  return Translate(QStringLiteral("AppTitle"), FConfiguration->_Caption()) + QStringLiteral(" - ") +
         FConfiguration->Version();
}

QString TDomain::Translate(const QString& AKey, const QString& ADefault) const {
  return FTranslator->Translate(AKey, ADefault);
}

// Uses the storage's clock once a storage is set, and the local clock before that.
TDateTime TDomain::Now() const {
  return FStorage ? FStorage->GetTime() : ::Now();
}

// Replaces the storage without connecting it.
void TDomain::SetStorage(std::unique_ptr<TStorage> AStorage) {
  FStorage = std::move(AStorage);
}

// Connection errors are rethrown with a prefixed message. If the version recorded in the storage
// is newer than the configuration's, nothing is changed. If it is equal, nothing is done. If it is
// older or empty, structures are synchronised and the configuration's version is written into the
// settings under the storage's name.
void TDomain::OpenStorage() {
  TV_ASSERT(FConfiguration && FSettings, QStringLiteral("A domain without configuration has no storage"));
  FStorage = CreateStorage(this, FSettings.get(), FDomainWorkDir);
  try {
    FStorage->Connect();
  } catch (const std::exception& e) {
    throw Exception(QStringLiteral("Ошибка подключения к хранилищу данных. ") + ExceptionMessage(e));
  }
  const QString version = FConfiguration->Version();
  const QString recorded = FStorage->Version();
  // The code treats a positive result as recorded newer, for example recorded "2.1" against
  // configuration "2.0".
  if (!recorded.isEmpty() && CompareVersions(recorded, version) > 0) {
    WorkingLog(this, QStringLiteral("The storage was structured by configuration version %1, newer than %2: "
                                    "its structures are left as they are")
                         .arg(recorded, version));
    return;
  }
  // The same version recorded: the structures are in line already.
  if (!recorded.isEmpty() && recorded == version) return;
  if (SyncStructures()) FSettings->SetValue(FStorage->Name(), QStringLiteral("Version"), version);
}

// Each definition gets up to two attempts. A first failure rebuilds the storage and retries; a
// second failure falls through to the outer handler, which logs, flushes and throws EAbort. When
// it returns, the result is always true.
bool TDomain::SyncStructures() {
  bool rebuildNeeded = false;
  try {
    for (int i = 0; i < FConfiguration->DefinitionCount(); ++i) {
      TDefinition* definition = FConfiguration->Definition(i);
      for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
          // A false answer means structures were created for that definition, which calls for one
          // rebuild after the loop.
          if (!definition->SyncWithStorage(FStorage.get())) {
            WorkingLog(this, QStringLiteral("Creating storage structures for collection ") + definition->Name());
            rebuildNeeded = true;
          }
          break;
        } catch (const std::exception& e) {
          if (attempt == 2) throw;
          WorkingLog(this, QStringLiteral("Error: ") + ExceptionMessage(e) +
                               QStringLiteral(". Trying to fix, attempt #") + QString::number(attempt));
          FStorage->Rebuild();
          // The rebuild just done also covers the structures created for earlier definitions, so
          // no further rebuild is owed for them.
          rebuildNeeded = false;
        }
      }
    }
    if (rebuildNeeded) FStorage->Rebuild();
  } catch (const std::exception& e) {
    WorkingLog(this, QStringLiteral("Critical error while synchronizing: ") + ExceptionMessage(e));
    WorkingLog(this, QStringLiteral("Error occurs while synchronization has been processed"));
    if (FLogger) FLogger->Flush();
    // The original error appears only in the log written above; callers see only EAbort.
    throw EAbort(QStringLiteral("Error occurs while synchronization has been processed"));
  }
  return true;
}

// The order matters: saved, eager collections load first, then the script adds default records,
// then every saved collection's numerator is raised to its largest ID. Subscription and scheduling
// come last.
void TDomain::LoadData() {
  TV_ASSERT(FStorage, QStringLiteral("There is no storage for loading"));
  // Collections that are not saved, or that load lazily, are skipped here. LoadCollection loads
  // the lazy ones later.
  const auto loadsNow = [](const TCollection* ACollection) {
    const TDefinition* definition = ACollection->ContentDefinition();
    return !definition->HasFlag(ccNotSave) && !definition->HasFlag(ccLazyLoad);
  };
  for (TCollection* collection : FCollections)
    if (loadsNow(collection)) collection->LoadAll(FStorage.get());
  if (FConfiguration->Script()) FConfiguration->Script()->CreateDefaultEntities(this);
  // Generated IDs must collide neither with declared default records nor with
  // loaded ones, whatever counter the storage kept.
  for (TCollection* collection : FCollections) {
    // Collections that are not saved have no numerator in the storage.
    if (collection->ContentDefinition()->HasFlag(ccNotSave)) continue;
    FStorage->UpdateNumerator(collection->ContentDefinition()->StorageName(), collection->MaxID());
  }
  for (TCollection* collection : FCollections)
    if (!collection->ContentDefinition()->HasFlag(ccLazyLoad)) collection->Subscribe();
  if (FConfiguration->Scheduler()) FConfiguration->Scheduler()->ScheduleAllTasks(this);
}

// The root's stored rows load first, and rows still new are then written directly. The catalogue
// fields are then rewritten through the domain session, so stored names, captions, storage names
// and kinds follow the current configuration and language.
void TDomain::Preload() {
  TV_ASSERT(FStorage && FRootCollection, QStringLiteral("There is no storage for loading"));
  // Rows made at creation that the storage holds become stored rows here.
  FRootCollection->LoadAll(FStorage.get());
  StoreNewCatalogueRows();
  DomainModification([this](TChangeHolder* AHolder) {
    for (TCollection* collection : FCollections) {
      TDefinition* definition = collection->ContentDefinition();
      AHolder->SetFieldValue(collection, QStringLiteral("Name"), definition->Name());
      AHolder->SetFieldValue(collection, QStringLiteral("Caption"),
                             Translate(definition->Name() + QStringLiteral("@Caption"), definition->_Caption()));
      AHolder->SetFieldValue(collection, QStringLiteral("StorageName"), definition->StorageName());
      AHolder->SetFieldValue(collection, QStringLiteral("Kind"), static_cast<int>(definition->Kind()));
    }
    return true;
  });
  // The numerator takes the larger of MaxID and every row's ID. For example, with MaxID 12 and a
  // row of ID 40, the numerator is raised with 40.
  int32_t lastID = FRootCollection->MaxID();
  for (int i = 0; i < FRootCollection->Count(); ++i) lastID = std::max(lastID, FRootCollection->GetEntity(i)->ID());
  FStorage->UpdateNumerator(FRootCollection->ContentDefinition()->StorageName(), lastID);
}

// The new rows are written straight to the storage in one transaction, each field transferring
// itself. Only after the commit are they marked as stored.
void TDomain::StoreNewCatalogueRows() {
  // Not through a holder: a failed save would undo the rows' creation and
  // free the collections they are. They stay new, for the next start.
  std::vector<TCollection*> fresh;
  for (TCollection* collection : FCollections)
    if (collection->IsNew()) fresh.push_back(collection);
  if (fresh.empty()) return;
  const int transaction = FStorage->BeginTransaction();
  try {
    // Every path deactivates the catalogue table before it commits or rolls back, and a failure is
    // rethrown after the rollback.
    FStorage->Activate(FRootCollection->ContentDefinition()->StorageName());
    for (TCollection* row : fresh)
      FStorage->AddItem(
          [row](TStorage* AStorage) {
            for (int i = 0; i < row->FieldCount(); ++i) row->GetField(i)->Transfer(AStorage);
          },
          row->ID(), 0);
    FStorage->Deactivate();
    FStorage->CommitTransaction(transaction);
  } catch (...) {
    FStorage->Deactivate();
    FStorage->RollbackTransaction(transaction);
    throw;
  }
  for (TCollection* row : fresh) row->SetIsNew(false);
}

// Does nothing without a configuration; otherwise OpenStorage must have run, because the storage
// is used at once.
void TDomain::Run() {
  if (!FConfiguration) return;
  // Taken before loading: a set another workstation logs while this one
  // loads is then imported later rather than skipped. One the load already
  // holds imports again harmlessly.
  const int lastLogID = FStorage->GetLastLogID();
  Preload();
  LoadData();
  FSync->StartAt(lastLogID);
  // Runs after synchronisation has started, so the localizator and the script see a fully loaded
  // domain.
  if (FConfiguration->Localizator()) FConfiguration->Localizator()->EnumerateConfigurationElements(this);
  if (FConfiguration->Script()) FConfiguration->Script()->DomainReady(this);
}

// Only the script is told; nothing is freed here.
void TDomain::Stop() {
  if (FConfiguration && FConfiguration->Script()) FConfiguration->Script()->DomainStopped();
}

// The session used is the given one, else the first session other than the domain's own, else the
// domain's own session.
void TDomain::ExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) {
  TUserSession* session = ASession;
  for (int i = 0; !session && i < FSessions->Count(); ++i)
    if (FSessions->GetSession(i) != FDomainSession.get()) session = FSessions->GetSession(i);
  if (!session) session = FDomainSession.get();
  if (FConfiguration && FConfiguration->Script()) FConfiguration->Script()->ExecuteDefaultAction(session, AParameter);
}

// A one-entry cache that matches exactly and holds misses as well as hits. A null last name means
// nothing is cached, so a null argument is cached as an empty, non-null name. For example,
// "SysUsers" twice hashes once, while "sysusers" afterwards misses the cache but finds the same
// collection in the case-folded map.
TCollection* TDomain::CollectionByName(const QString& AName) const {
  if (AName.size() == FLastCollectionName.size() && !FLastCollectionName.isNull() && AName == FLastCollectionName)
    return FLastCollection;
  TCollection* collection = FCollectionsByName.value(AName.toCaseFolded(), nullptr);
  FLastCollectionName = AName.isNull() ? QString(QLatin1String("")) : AName;
  FLastCollection = collection;
  return collection;
}

void TDomain::ForgetLastCollection() {
  FLastCollectionName = QString();
  FLastCollection = nullptr;
}

// Returns null for an ID with no collection.
TCollection* TDomain::CollectionByID(int AID) const {
  return FCollectionsByID.value(AID, nullptr);
}

// Collects the collections of the definition and of all its descendants, in depth-first order. A
// definition without a collection adds nothing, but its descendants are still visited.
std::vector<TCollection*> TDomain::CollectionsByDefinition(TDefinition* ADefinition) const {
  std::vector<TCollection*> result;
  if (!ADefinition) return result;
  std::vector<TDefinition*> seen;
  // Depth first; a diamond reaches a definition twice, it is listed once.
  std::function<void(TDefinition*)> visit = [&](TDefinition* ADef) {
    if (std::find(seen.begin(), seen.end(), ADef) != seen.end()) return;
    seen.push_back(ADef);
    if (TCollection* collection = CollectionByName(ADef->Name())) result.push_back(collection);
    for (TDefinition* descendant : ADef->Descendants()) visit(descendant);
  };
  visit(ADefinition);
  return result;
}

// Entries are kept per collection name in the order they are first seen, and an entity is listed
// once per entry.
void TDomain::AddViewSubscription(TEntity* AEntity) {
  const QString name = AEntity->CollectionName();
  auto it = std::find_if(FViewSubscriptions.begin(), FViewSubscriptions.end(),
                         [&name](const auto& AEntry) { return AEntry.first == name; });
  if (it == FViewSubscriptions.end()) {
    FViewSubscriptions.emplace_back(name, std::vector<TEntity*>());
    it = std::prev(FViewSubscriptions.end());
  }
  if (std::find(it->second.begin(), it->second.end(), AEntity) == it->second.end()) it->second.push_back(AEntity);
}

// Asserts that the collection has an entry. The entity stays listed while it still has UI
// listeners.
void TDomain::RemoveViewSubscription(TEntity* AEntity) {
  const QString name = AEntity->CollectionName();
  auto it = std::find_if(FViewSubscriptions.begin(), FViewSubscriptions.end(),
                         [&name](const auto& AEntry) { return AEntry.first == name; });
  TV_ASSERT(it != FViewSubscriptions.end(), QStringLiteral("Отписывается неподписанная запись!"));
  if (!AEntity->HasUIListeners()) std::erase(it->second, AEntity);
}

// Each non-empty entry gives its upper-cased collection name, then one line of "ID: listener
// count" per entity, for example "SYSUSERS", then "  7: 2". Entries are separated by a blank line.
QString TDomain::TextHierarchy() const {
  QStringList parts;
  for (const auto& entry : FViewSubscriptions) {
    if (entry.second.empty()) continue;
    QString text = entry.first.toUpper() + QStringLiteral("\r\n");
    for (TEntity* entity : entry.second)
      text += QStringLiteral("  %1: %2\r\n").arg(entity->ID()).arg(entity->UIListenerCount());
    parts << text;
  }
  return parts.join(QStringLiteral("\r\n"));
}

// An instance already made under the name is reused. Otherwise the configuration's declaration is
// resolved for the deployment type, and the new instance is kept in a registry made on first use.
// A name that is not declared gives null.
TBaseExtension* TDomain::ResolveExtension(const QString& AName, const QString& AParams) {
  if (FExtensions)
    if (TBaseExtension* instance = FExtensions->ObjectByName(AName)) return instance;
  TExtension* declaration =
      FConfiguration && FConfiguration->Extensions() ? FConfiguration->Extensions()->ExtensionByName(AName) : nullptr;
  if (!declaration) return nullptr;
  TResolver* resolver = declaration->ResolverByName(FDeploymentType);
  TV_ASSERT(resolver && resolver->ExtensionClass(), QStringLiteral("Расширение домена [") + AName +
                                                        QStringLiteral("] для режима [") + FDeploymentType +
                                                        QStringLiteral("] не зарегистрировано в системе"));
  std::unique_ptr<TBaseExtension> instance = resolver->ExtensionClass()(this, AParams);
  TV_ASSERT(instance, QStringLiteral("Extension [") + AName + QStringLiteral("] was not created"));
  if (!FExtensions) FExtensions = std::make_unique<TRegistry<TBaseExtension>>();
  return FExtensions->Add(AName, std::move(instance));
}

// The handler is simply dropped when the ProbePrepares extension cannot be resolved.
void TDomain::SetRFIDHandler(std::function<void(const QString&)> AHandler) {
  if (TBaseExtension* probe = ResolveExtension(QStringLiteral("ProbePrepares")))
    probe->SetRFIDHandler(std::move(AHandler));
}

// --- users ---

TEntity* TDomain::FindUser(const std::function<bool(TEntity*)>& AMatches) const {
  // Searches the SysUsers collection and the collections of its descendant definitions, skipping
  // deleted users. The first match is returned, or null when there is no match or no SysUsers.
  TCollection* users = CollectionByName(QStringLiteral("SysUsers"));
  if (!users) return nullptr;
  for (TCollection* collection : CollectionsByDefinition(users->ContentDefinition()))
    for (int i = 0; i < collection->Count(); ++i) {
      TEntity* user = collection->GetEntity(i);
      if (!user->Deleted() && AMatches(user)) return user;
    }
  return nullptr;
}

// The login is compared without case before the password is checked. Any failure, including an
// exception, is logged with the login name only and returns null.
TUserSession* TDomain::Login(const QString& AName, const QString& APassword) {
  try {
    // The slow hash is computed only for the users of that login.
    TEntity* user = FindUser([&](TEntity* AUser) {
      return VarToStr(AUser->GetFieldValue(QStringLiteral("Login"))).compare(AName, Qt::CaseInsensitive) == 0 &&
             VerifyPassword(VarToStr(AUser->GetFieldValue(QStringLiteral("Password"))), APassword);
    });
    if (!user) {
      WorkingLog(this, QStringLiteral("Login failed: [%1]").arg(AName));
      return nullptr;
    }
    // A stored hash in an older form is replaced after a successful login, using the password that
    // was just verified.
    TUserSession* session = FSessions->AddSession(AName, user);
    if (session && PasswordNeedsRehash(VarToStr(user->GetFieldValue(QStringLiteral("Password")))))
      RehashPassword(session, APassword);
    return session;
  } catch (const std::exception& AError) {
    // The message is the lookup's, never the password's.
    WorkingLog(this, QStringLiteral("Login failed: [%1]: %2").arg(AName, ExceptionMessage(AError)));
    if (FLogger) FLogger->Flush();
    return nullptr;
  }
}

// Runs inside the user's own session, so the change is recorded against that user.
void TDomain::RehashPassword(TUserSession* ASession, const QString& APassword) {
  TEntity* user = ASession->CurrentUser();
  // A logged change like any other, so the other workstations get the new
  // hash too. When it cannot be stored the old hash keeps working.
  const bool replaced = ASession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(user, QStringLiteral("Password"), HashPassword(APassword));
    return true;
  });
  if (!replaced)
    WorkingLog(this, QStringLiteral("The password hash of [%1] was not replaced").arg(ASession->CurrentUserName()));
}

// An empty RFID is refused, so it cannot match users whose RFID field is empty. The session is
// opened under the user's stored login.
TUserSession* TDomain::LoginByRFID(const QString& ARFID) {
  if (ARFID.isEmpty()) return nullptr;
  TEntity* user = FindUser([&](TEntity* AUser) {
    return VarToStr(AUser->GetFieldValue(QStringLiteral("RFID"))).compare(ARFID, Qt::CaseInsensitive) == 0;
  });
  if (!user) return nullptr;
  return FSessions->AddSession(VarToStr(user->GetFieldValue(QStringLiteral("Login"))), user);
}

// The domain's own session is never removed, and a null session is ignored.
void TDomain::Logout(TUserSession* ASession) {
  if (ASession && ASession != FDomainSession.get()) FSessions->RemoveSession(ASession);
}

// --- lookups ---

TEntity* TDomain::EntityFromString(const QString& AText) const {
  // Expects "collection:digits", for example "SysUsers:7". The name is trimmed and looked up
  // without case, and an ID of 0 gives the null entity. A sign, an unknown collection or an ID
  // that does not fit an int gives null.
  static const QRegularExpression pattern(QStringLiteral("^([^:]*):(\\d+)$"));
  const QRegularExpressionMatch match = pattern.match(AText);
  if (!match.hasMatch()) return nullptr;
  TCollection* collection = CollectionByName(match.captured(1).trimmed());
  if (!collection) return nullptr;
  bool ok = false;
  const int id = match.captured(2).toInt(&ok);
  // Digits beyond the range of an ID name no record.
  if (!ok) return nullptr;
  if (id == 0) return NullEntity();
  return collection->EntityByID(id);
}

// Reads the field from the first SysConstants record. An empty string is returned when the
// collection is missing, has no records or has no such field.
Variant TDomain::GetConstant(const QString& AFieldName) const {
  TCollection* constants = CollectionByName(QStringLiteral("SysConstants"));
  if (!constants || constants->Count() == 0) return Variant(QString());
  TEntity* first = constants->GetEntity(0);
  if (!first->FindField(AFieldName)) return Variant(QString());
  return first->GetAnyFieldValue(AFieldName);
}

// A linear search ignoring letter case; the first collection in catalogue order wins.
TCollection* TDomain::CollectionByStorageName(const QString& AStorageName) const {
  for (TCollection* collection : FCollections)
    if (collection->ContentDefinition()->StorageName().compare(AStorageName, Qt::CaseInsensitive) == 0)
      return collection;
  return nullptr;
}

// Matches the kind of each collection's own content definition, in catalogue order.
std::vector<TCollection*> TDomain::GetCollections(TCollectionKind AKind) const {
  std::vector<TCollection*> result;
  for (TCollection* collection : FCollections)
    if (collection->ContentDefinition()->Kind() == AKind) result.push_back(collection);
  return result;
}

// A lazy collection is loaded and subscribed once; the Loaded check stops a second load.
TCollection* TDomain::LoadCollection(const QString& AName) {
  TCollection* collection = CollectionByName(AName);
  if (collection && !collection->Loaded() && collection->ContentDefinition()->HasFlag(ccLazyLoad)) {
    TV_ASSERT(FStorage, QStringLiteral("There is no storage for loading"));
    collection->LoadAll(FStorage.get());
    collection->Subscribe();
  }
  return collection;
}

// The list is cleared and then filled from the definition and its descendants. A collection
// without filters adds every record; otherwise the filter at the index is matched, and the index
// is asserted against each collection's own filters. A negative index counts as 0. The filler
// keeps the top definition's query only when that definition has the filter.
void TDomain::GetEntityList(TUserSession* ASession, TDefinition* ADefinition, int AFilterIndex,
                            TEntityList* AEntityList) {
  if (!ADefinition || !AEntityList) return;
  const int filterIndex = AFilterIndex < 0 ? 0 : AFilterIndex;
  AEntityList->Clear();
  for (TCollection* collection : CollectionsByDefinition(ADefinition)) {
    TDefinition* definition = collection->ContentDefinition();
    if (definition->FilterCount() == 0) {
      for (int i = 0; i < collection->Count(); ++i) AEntityList->InternalAdd(collection->GetEntity(i));
      continue;
    }
    TV_ASSERT(filterIndex < definition->FilterCount(), QStringLiteral("Filter index is out of Range"));
    TQueryObject* query = definition->Filter(filterIndex)->QueryObject();
    TQueryBindings bindings(*query);
    bindings.SetParameters(ASession, nullptr);
    for (int i = 0; i < collection->Count(); ++i) {
      TEntity* entity = collection->GetEntity(i);
      if (query->IsMatch(ASession, entity, bindings)) AEntityList->InternalAdd(entity);
    }
  }
  const bool filtered = filterIndex < ADefinition->FilterCount();
  AEntityList->SetFiller(ADefinition, filtered ? ADefinition->Filter(filterIndex)->Query() : QString());
}

// --- actions ---

TDomainAction::~TDomainAction() {
  // Listeners are told in reverse order, so one that removes itself during the call does not
  // disturb those still to come.
  FListeners.ForEachReverse([this](TDomainListener* AView) { AView->SenderFreeing(this); });
}

// Listeners hear only of an actual change of state.
void TDomainAction::SetState(int AState) {
  if (FState == AState) return;
  FState = AState;
  TDomainChangeMessage message;
  message.Kind = dckViewStateChanged;
  message.Sender = this;
  FListeners.ForEachReverse([&message](TDomainListener* AView) { AView->DomainChanged(message); });
}

// An unknown action name gives a fixed default state.
int TDomain::GetActionState(const QString& AName) const {
  TDomainAction* action = ActionByName(AName);
  return action ? action->State() : 15;
}

void TDomain::SetActionState(const QString& AName, int AState) {
  if (TDomainAction* action = ActionByName(AName)) action->SetState(AState);
}

// Opens one domain per configuration, owned by the admin user, with style "black" and an empty
// UID.
void TDomains::Init() {
  TUser* admin = FPlatform->Users()->GetByName(QStringLiteral("admin"));
  for (TConfiguration* configuration : *FPlatform->Configurations())
    AddDomain(admin, configuration, FPlatform->Settings(), QStringLiteral("black"), QString());
}

// Storage is opened only with a configuration. If opening throws, the domain is freed and never
// added. The registry key is the UID in lower case.
TDomain* TDomains::AddDomain(TUser* AOwner, TConfiguration* AConfiguration, TSettings* ASettings,
                             const QString& AStyleName, const QString& AUid) {
  auto domain = std::make_unique<TDomain>(AOwner, AConfiguration, ASettings, AStyleName, AUid);
  if (AConfiguration) domain->OpenStorage();
  return Add(AUid.toLower(), std::move(domain));
}

// Returns the first record that is not deleted and whose ActionLink is exactly the given text.
TEntity* TDomain::NotificationByLink(const QString& AActionLink) const {
  TCollection* notifications = CollectionByName(QStringLiteral("SysNotifications"));
  if (!notifications) return nullptr;
  for (int i = 0; i < notifications->Count(); ++i) {
    TEntity* existing = notifications->GetEntity(i);
    if (!existing->Deleted() && VarToStr(existing->GetFieldValue(QStringLiteral("ActionLink"))) == AActionLink)
      return existing;
  }
  return nullptr;
}

// A notification already holding the link is returned instead of a second one. Otherwise the
// record is made as a domain change, and null is returned when the collection is missing or the
// change fails.
TEntity* TDomain::CreateNotification(const QString& AMessage, const QString& AActionLink) {
  TCollection* notifications = CollectionByName(QStringLiteral("SysNotifications"));
  if (!notifications) return nullptr;
  if (TEntity* existing = NotificationByLink(AActionLink)) return existing;
  TEntity* result = nullptr;
  auto create = [&](TChangeHolder* AHolder) {
    result = notifications->CreateNewEntity(AHolder);
    AHolder->SetFieldEntity(result, QStringLiteral("Sender"), NullEntity());
    TCollection* severities = CollectionByName(QStringLiteral("SysNotificationSeverities"));
    // When no severity record of that ID exists, the null entity is set rather than no entity.
    TEntity* severity = severities ? severities->EntityByID(1) : nullptr;
    AHolder->SetFieldEntity(result, QStringLiteral("Severity"), severity ? severity : NullEntity());
    // A message made of another's error may be of any length: it is cut, never refused.
    AHolder->SetFieldValue(result, QStringLiteral("Message"),
                           FitStoredText(notifications->ContentDefinition(), QStringLiteral("Message"), AMessage));
    AHolder->SetFieldValue(result, QStringLiteral("DueDate"), TDateTime(Now() + 1.0));
    AHolder->SetFieldValue(result, QStringLiteral("ActionLink"), AActionLink);
    return true;
  };
  return DomainModification(create) ? result : nullptr;
}

// Nothing is written when the user's Notifications list already links a notification with the same
// ID. The link record is otherwise written through DomainModification.
void TDomain::NotifyUser(TEntity* AUser, TEntity* ANotification) {
  TCollection* links = CollectionByName(QStringLiteral("SysUsersNotifications"));
  if (!AUser || !ANotification || !links) return;
  if (auto* list = dynamic_cast<TListField*>(AUser->FindField(QStringLiteral("Notifications"))))
    for (TEntity* item : list->Items()) {
      TEntity* given = item ? item->GetFieldEntity(QStringLiteral("Notification")) : nullptr;
      if (given && given->ID() == ANotification->ID()) return;
    }
  auto link = [&](TChangeHolder* AHolder) {
    TEntity* entry = links->CreateNewEntity(AHolder);
    AHolder->SetFieldEntity(entry, QStringLiteral("User"), AUser);
    AHolder->SetFieldEntity(entry, QStringLiteral("Notification"), ANotification);
    return true;
  };
  DomainModification(link);
}

// Outside a write, this is one atomic change of the domain session. Inside one, the body runs in a
// retained holder that is released with the body's answer, or as failed if the body throws.
bool TDomain::DomainModification(const std::function<bool(TChangeHolder*)>& AModification) {
  if (!FLock->Locked()) return FDomainSession->AtomicModification(AModification, nullptr, true);
  // Inside a write already (an import during a save): a holder of the
  // domain's own session within it, since atomic writes do not nest.
  TChangeHolder* holder = FDomainSession->RetainChangeHolder(nullptr);
  bool answer = false;
  try {
    answer = AModification(holder);
  } catch (...) {
    FDomainSession->ReleaseChangeHolder(holder, false, true);
    throw;
  }
  FDomainSession->ReleaseChangeHolder(holder, answer, true);
  return answer;
}

// --- synchronisation, kept apart in TDomainSync ---

int TDomain::ActualLogID() const {
  // These members only forward to the domain's synchronisation object.
  return FSync->ActualLogID();
}

void TDomain::UpdateLogID(int ANewLogID) {
  FSync->UpdateLogID(ANewLogID);
}

void TDomain::RegisterOwnLogID(int ALogID, const QHash<QString, QStringList>& AWrittenFields) {
  FSync->RegisterOwnLogID(ALogID, AWrittenFields);
}

QString TDomain::RecordKey(const QString& ACollectionName, int32_t AID) {
  return TDomainSync::RecordKey(ACollectionName, AID);
}

void TDomain::ReloadChanges(TDomainInteractor* AInteractor, TChangeHolder* AHolder) {
  FSync->ReloadChanges(AInteractor, AHolder);
}

void TDomain::ApplyChanges(TDomainInteractor* AInteractor, TJSONObject* AChanges, TChangeHolder* AHolder) {
  FSync->ApplyChanges(AInteractor, AChanges, AHolder);
}

void TDomain::ImportChanges(TDomainInteractor* AInteractor, const TJSONObject* AChanges) {
  FSync->ImportChanges(AInteractor, AChanges);
}
