/*
 * Builds and owns the metadata of one configuration, and the registry of all configurations. The
 * constructor makes the localizator for the configuration folder, the enumerations, extensions,
 * icons and scheduler, and the script registered under the name. Init has the script declare
 * definitions, presentations and actions, and relates them in object-then-list passes. It then
 * loads the ancestor folders before the own one and picks the root definition. Adding a definition
 * checks its name, ID and table name, and removing one is refused while anything still uses it.
 * Ancestor configurations are found through the owning TConfigurations, or else through the
 * platform context.
 */
#include "src/Platform/Configuration/uConfiguration.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "src/Common/uScheduler.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uIcons.h"
#include "src/Platform/uNameList.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uPlatformContext.h"

static constexpr const char* cModulePath = "src/Platform/Configuration/uConfiguration";

// --- TConfiguration ---

TConfiguration::TConfiguration(const QString& AName, TConfigurations* AOwner)
    : FName(AName.toLower()), FConfigurationDir(GetConfigurationDir(FName)), FOwner(AOwner) {
  // The translations folder and settings file both sit under the folder derived from the
  // lower-cased name.
  FLocalizator = std::make_unique<TDomainLocalizator>(FConfigurationDir + QStringLiteral("/translations"),
                                                      FConfigurationDir + QStringLiteral("/settings.ini"));
  FEnumerations = std::make_unique<TEnumerations>();
  FExtensions = std::make_unique<TExtensions>();
  FIcons = std::make_unique<TIcons>();
  FScheduler = std::make_unique<TScheduler>(this, 60);
  FScript = TScript::AddScript(this);
  // The script exists from construction, so the caption is known before Init. Its declarations run
  // only when Init calls CreateConfiguration.
  FCaption = FScript->AppTitle();
}

// The scheduler, script, icons and extensions are freed while the action, presentation and
// definition registries, the enumerations and the localizator still exist.
TConfiguration::~TConfiguration() {
  FRootDefinition = nullptr;
  FAncestors.clear();
  FScheduler.reset();
  FScript.reset();
  FIcons.reset();
  FExtensions.reset();
  FActions.Clear();
  FPresentations.Clear();
  FDefinitions.Clear();
  FEnumerations.reset();
  FLocalizator.reset();
}

// Each pass runs over every definition before the next pass starts, so a later pass can rely on
// all definitions having completed the earlier one.
void TConfiguration::Init() {
  FVersion = FScript->CreateConfiguration();

  // Collects each definition with its non-mixin descendants into the list its relations work from.
  for (TDefinition* definition : FDefinitions) definition->FillContentDefinitions();
  // Every object relation exists before any list relation is made: a list
  // relation may go through a transit field.
  for (TDefinition* definition : FDefinitions) definition->CreateObjectRelations();
  for (TDefinition* definition : FDefinitions) definition->CreateListRelations();
  // Configuration-wide actions are related after the definitions, in the same object-then-list
  // order.
  for (TSysAction* action : FActions) action->CreateObjectRelations();
  for (TSysAction* action : FActions) action->CreateListRelations();

  // Ancestor folders load before the own folder, so the own favicon path and any same-named report
  // templates are applied last and win.
  for (const QString& ancestorName : FAncestors) {
    const QString name = ancestorName.trimmed();
    if (!name.isEmpty()) LoadFolder(GetConfigurationDir(name));
  }
  LoadFolder(FConfigurationDir);

  // Null when the script declared no SysDefinitions.
  FRootDefinition = DefinitionByName(QStringLiteral("SysDefinitions"));
}

// FIconFileName is set to this folder's favicon path whether or not that file exists.
void TConfiguration::LoadFolder(const QString& AFolder) {
  FIcons->Load(AFolder);
  FIconFileName = AFolder + QStringLiteral("/favicon.ico");
  const QString reportsDir = AFolder + QStringLiteral("/reports");
  // A folder without a reports subfolder still contributes its icons and favicon path.
  if (!QFileInfo(reportsDir).isDir()) return;
  for (TDefinition* definition : FDefinitions) {
    // Templates are looked for under reports/<definition name>/, and only names ending in
    // lower-case ".rtf" are taken.
    const QDir folder(reportsDir + QLatin1Char('/') + definition->Name());
    if (!folder.exists()) continue;
    // The file system's listing order is not stable; templates are added by
    // name so that a later one replaces an earlier one the same way each run.
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    // QString::compare is case-sensitive, so "B.rtf" sorts before "a.rtf".
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return A.compare(B) < 0; });
    for (const QString& name : names)
      if (name.endsWith(QLatin1String(".rtf"), Qt::CaseSensitive)) definition->AddRTFReport(folder.filePath(name));
  }
}

// Kept untrimmed: "a; b;;" yields "a", " b", "" and "", which the users trim and skip.
void TConfiguration::SetAncestors(const QString& AAncestorNames) {
  FAncestors = AAncestorNames.split(QLatin1Char(';'));
}

// Duplicate names and IDs are refused before anything is built. The new definition's constructor
// inherits only ancestors already registered, so ancestors must be added first.
TDefinition* TConfiguration::AddDefinition(int AID, const QString& AName, const QString& AAncestors,
                                           TCollectionKind AKind) {
  TV_ASSERT(!FDefinitions.Contains(AName),
            QStringLiteral("Collection definition [") + AName + QStringLiteral("] already exists!"));
  for (TDefinition* definition : FDefinitions)
    TV_ASSERT(definition->ID() != AID, QStringLiteral("Definition [%1] trying to use ID=%2 already identified the [%3]")
                                           .arg(AName)
                                           .arg(AID)
                                           .arg(definition->Name()));
  auto definition = std::make_unique<TDefinition>(this, AID, AName, AAncestors, AKind);
  // Runs while the new definition is not yet in the registry, on the name ToStorageName derived.
  // SetStorageName checks again only once it is registered.
  CheckStorageName(definition.get(), definition->StorageName());
  return FDefinitions.Add(AName, std::move(definition));
}

void TConfiguration::CheckStorageName(const TDefinition* ADefinition, const QString& AStorageName) const {
  // An empty name is caught where the table is made; a mixin has no table.
  if (AStorageName.isEmpty() || ADefinition->Kind() == clkMixin) return;
  const QString refused =
      QStringLiteral("Definition [%1] cannot be stored as \"%2\": ").arg(ADefinition->Name(), AStorageName);
  // Example: "order_items" passes, while "1orders" or "orders-2" is refused.
  TV_ASSERT(IsStorageIdentifier(AStorageName),
            refused + QStringLiteral("a table name is Latin letters, digits and \"_\""));
  // The prefix test ignores case, so "SQLite_x" is refused as well.
  TV_ASSERT(!AStorageName.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive),
            refused + QStringLiteral("the name is reserved by the database engine"));
  // The system's tables, whether or not their definitions are declared yet.
  static const std::pair<QLatin1String, QLatin1String> cSystemTables[] = {
      {QLatin1String("sys_log"), QLatin1String("SysLog")},
      {QLatin1String("sys_log_actions"), QLatin1String("SysLogActions")},
      {QLatin1String("numerators"), QLatin1String("Numerators")}};
  // Example: the definition named SysLog may use "sys_log", but any other definition asking for
  // "SYS_LOG" is refused.
  for (const auto& [table, owner] : cSystemTables)
    TV_ASSERT(AStorageName.compare(table, Qt::CaseInsensitive) != 0 || ADefinition->Name() == owner,
              refused + QStringLiteral("it is a system table"));
  // Mixins are skipped on both sides because they have no table. The definition itself is skipped,
  // so keeping its current table name passes.
  for (const TDefinition* other : FDefinitions)
    TV_ASSERT(other == ADefinition || other->Kind() == clkMixin ||
                  other->StorageName().compare(AStorageName, Qt::CaseInsensitive) != 0,
              refused + QStringLiteral("it is the table of [%1]").arg(other->Name()));
}

// Every use check runs before anything is changed, and an absent name returns at once.
void TConfiguration::RemoveDefinition(const QString& AName) {
  const int index = FDefinitions.IndexOf(AName);
  if (index < 0) return;
  TDefinition* removed = FDefinitions[index];
  // A reference to the definition, or a field it declared that another one
  // inherited, would be left without its definition: the model would no
  // longer relate, so such a removal is refused and changes nothing.
  const auto refuseWhenUsed = [removed](const TDefinition* AOther) {
    if (AOther == removed) return;
    const QString user = AOther->FindUseOf(removed);
    TV_ASSERT(user.isEmpty(),
              QStringLiteral("Definition [") + removed->Name() + QStringLiteral("] is still used by [") + user + "]");
  };
  for (const TDefinition* definition : FDefinitions) refuseWhenUsed(definition);
  // Configuration-wide actions are TDefinition objects too, so their fields are searched the same
  // way.
  for (const TSysAction* action : FActions) refuseWhenUsed(action);

  // What goes with it: the definition, and its own actions and reports that
  // no other definition shares.
  std::vector<const TDefinition*> freed{removed};
  // An action or report goes with the definition only when no other registered definition still
  // holds that same object.
  const auto goesWith = [this, removed](const TDefinition* AItem) {
    for (const TDefinition* definition : FDefinitions)
      if (definition != removed && definition->Shares(AItem)) return false;
    return true;
  };
  // Only items the removed definition owns are considered, not ones it shares from an ancestor.
  for (int i = 0; i < removed->ActionCount(); ++i)
    if (removed->Action(i)->Definition() == removed && goesWith(removed->Action(i)))
      freed.push_back(removed->Action(i));
  for (int i = 0; i < removed->SysReportCount(); ++i)
    if (removed->SysReport(i)->Owner() == removed && goesWith(removed->SysReport(i)))
      freed.push_back(removed->SysReport(i));

  // owned keeps the definition alive until the function returns, so the Forget calls below still
  // compare against a live address.
  std::unique_ptr<TDefinition> owned = FDefinitions.Extract(index);
  if (FRootDefinition == removed) FRootDefinition = nullptr;
  // Every remaining presentation, definition and action drops its pointers to the removed
  // definition, and to the freed actions and reports.
  for (TPresentation* presentation : FPresentations) presentation->ForgetDefinition(removed);
  for (TDefinition* definition : FDefinitions) definition->ForgetDefinition(removed, freed);
  for (TSysAction* action : FActions) action->ForgetDefinition(removed, freed);
}

// Appends to AList without clearing it, in registry order.
void TConfiguration::GetDefinitionsByKind(std::vector<TDefinition*>& AList, TCollectionKind AKind) const {
  for (TDefinition* definition : FDefinitions)
    if (definition->Kind() == AKind) AList.push_back(definition);
}

TPresentation* TConfiguration::AddPresentation(const QString& AName, const QString& ADefinitionName) {
  TV_ASSERT(!FPresentations.Contains(AName),
            QStringLiteral("Registry definition named as ") + AName + QStringLiteral(" already exists!"));
  // An unknown ADefinitionName gives the presentation a null definition.
  return FPresentations.Add(AName, std::make_unique<TPresentation>(this, AName, DefinitionByName(ADefinitionName)));
}

TBaseDefinition* TConfiguration::AnyDefinitionByName(const QString& AName) const {
  if (TDefinition* definition = DefinitionByName(AName)) return definition;
  return PresentationByName(AName);
}

// ccReadOnly is added on top of whatever AFlags holds.
TSysAction* TConfiguration::AddAction(const QString& AName, const QString& ACaption, int AImageID, int AFlags) {
  auto action = std::make_unique<TSysAction>(this, AName, ACaption, AImageID);
  action->SetFlags(AFlags | ccReadOnly);
  const int index = FActions.IndexOf(AName);
  // A replacement goes to the end of the registry, not into the old position.
  if (index >= 0) FActions.Extract(index);  // the replaced action is freed here, once
  return FActions.Add(AName, std::move(action));
}

void TConfiguration::RegisterReaction(const QString& ADefinitionNames, const QString& AFieldChain,
                                      TReactionProc AReactionProc) {
  // One registration object for the whole call: a definition reached along
  // two ancestor paths, or named twice, holds it once and runs it once.
  auto reaction = std::make_shared<const TReaction>(TReaction{AFieldChain, std::move(AReactionProc)});
  // Stops repeats, and also ends the recursion if descendant links ever form a loop.
  std::vector<TDefinition*> visited;
  std::function<void(TDefinition*)> registerOn = [&](TDefinition* ADefinition) {
    if (std::find(visited.begin(), visited.end(), ADefinition) != visited.end()) return;
    visited.push_back(ADefinition);
    if (ADefinition->Kind() != clkMixin) ADefinition->Reactions()->RegisterReaction(reaction);
    // Only descendants registered under their name in this configuration are followed.
    for (TDefinition* descendant : ADefinition->Descendants())
      if (TDefinition* target = DefinitionByName(descendant->Name())) registerOn(target);
  };
  // Each name is tried as a definition, then as a configuration-wide action. An unknown name is
  // skipped without an error.
  for (const QString& name : SplitNameList(ADefinitionNames)) {
    TDefinition* target = DefinitionByName(name);
    if (!target) target = ActionByName(name);
    if (target) registerOn(target);
  }
}

TConfiguration* TConfiguration::ConfigurationByName(const QString& AName) const {
  // GetByName lowers the name itself; the context lookup below needs the name lowered here.
  if (FOwner) return FOwner->GetByName(AName);
  TPlatformContext* context = PlatformContext();
  return context ? context->ConfigurationByName(AName.toLower()) : nullptr;
}

QString TConfiguration::FindLeafFile(const QString& ARelativeFilePath) const {
  QSet<QString> visited;
  return FindLeafFile(ARelativeFilePath, visited);
}

QString TConfiguration::FindLeafFile(const QString& ARelativeFilePath, QSet<QString>& AVisited) const {
  // Ancestors may name each other; each configuration is asked once.
  if (AVisited.contains(FName)) return QString();
  AVisited.insert(FName);
  // The path is appended as given, so it must start with "/": "/layouts/x.dfm" becomes
  // "<folder>/layouts/x.dfm".
  const QString own = FConfigurationDir + ARelativeFilePath;
  if (QFileInfo::exists(own)) return own;
  // The search is depth-first in declared order: the first ancestor's whole chain is searched
  // before the second ancestor.
  for (const QString& ancestorName : FAncestors) {
    const QString name = ancestorName.trimmed();
    if (name.isEmpty()) continue;
    const TConfiguration* ancestor = ConfigurationByName(name);
    if (!ancestor) continue;
    const QString found = ancestor->FindLeafFile(ARelativeFilePath, AVisited);
    if (!found.isEmpty()) return found;
  }
  return QString();
}

// --- TConfigurations ---

void TConfigurations::Init() {
  // Each configuration is added and fully initialised before the next registered script is taken.
  for (const QString& name : TScript::GetRegisteredScripts()) AddConfiguration(name)->Init();
}

TConfiguration* TConfigurations::AddConfiguration(const QString& AName) {
  const QString name = AName.toLower();
  // Names are lowered first, so "Shop" and "shop" collide.
  TV_ASSERT(!Contains(name), QStringLiteral("Configuration [") + name + QStringLiteral("] already exists"));
  return Add(name, std::make_unique<TConfiguration>(name, this));
}
