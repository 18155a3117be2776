#include "support/RunDesk.h"

#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uJSON.h"

namespace {

class TRunDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override {
    FAppTitle = QStringLiteral("Run desk");
    FVersion = QStringLiteral("1.0");
  }

  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* catalogue = AddDefinition(2, "SysDefinitions", "", "Коллекции", "< --- >", ccSystem, clkLibrary);
    catalogue->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    catalogue->AddSimpleFieldDef("Caption", "caption", "Заголовок", null, null, 100, fkString);
    catalogue->AddSimpleFieldDef("StorageName", "storage_name", "Таблица", null, null, 50, fkString);
    catalogue->AddSimpleFieldDef("Kind", "kind", "Вид", 0, null, null, fkInteger);

    TDefinition* kinds = AddDefinition(20, "SysLogActionKinds", "", "Виды действий", "< --- >", 33, clkLibrary);
    kinds->AddSimpleFieldDef("Name", "name", "Наименование", "", 1, 50, fkString, "", "", vsFullAccess, 0x10000);
    kinds->AddSimpleFieldDef("Code", "code", "Код", "", 1, 10, fkString);
    TDefinition* log = AddDefinition(21, "SysLog", "", "Системный журнал", "< --- >", 161, clkLibrary);
    log->AddSimpleFieldDef("LogTime", "log_time", "Время", "datetime", null, null, fkDateTime, "datetime");
    log->AddSimpleFieldDef("UserName", "user_name", "Пользователь", null, null, 50, fkString);
    log->AddSimpleFieldDef("Description", "description", "Описание", null, null, -1, fkString, "memo", "", vsReadOnly);
    log->AddListFieldDef("SysLogActions", "SysLog", "Действия", "SysLogActions", "", "", vsFullAccess, 0, estSortByName,
                         "", rpStrong);
    TDefinition* actions = AddDefinition(22, "SysLogActions", "", "Действия пользователей", "< --- >", 161, clkLibrary);
    actions->AddEntityFieldDef("SysLog", "sys_log", "Номер в журнале", "", "SysLog", 0, vsHidden);
    actions->AddSimpleFieldDef("CollectionName", "collection", "Коллекция", null, null, 50, fkString, "", "",
                               vsReadOnly);
    actions->AddSimpleFieldDef("EntityID", "entity_id", "ID", null, null, null, fkInteger, "", "", vsReadOnly);
    actions->AddEntityFieldDef("ActionKind", "action_kind", "Вид действия", "", "SysLogActionKinds", 0, vsReadOnly);
    actions->AddSimpleFieldDef("Description", "description", "Описание", null, null, -1, fkString, "memo", "",
                               vsReadOnly);
    actions->AddSimpleFieldDef("JSON", "json", "Актуальные значения", null, null, -1, fkString, "memo", "", vsReadOnly);

    TDefinition* cards = AddDefinition(110, "Cards", "", "Карточки", "", 0, clkLibrary);
    cards->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    cards->AddSimpleFieldDef("Qty", "qty", "Количество", 0, null, null, fkInteger);
    if (RunDeskWithExtras())
      AddDefinition(120, "Extras", "", "Дополнения", "", 0, clkLibrary)
          ->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
  }

  // The log's action kinds, as every configuration's default records have them.
  void DoCreateDefaultEntities(TDomain* ADomain) override {
    RunDeskEvents() << QStringLiteral("defaults, log id %1").arg(ADomain->ActualLogID());
    TCollection* kinds = ADomain->CollectionByName(QStringLiteral("SysLogActionKinds"));
    ADomain->DomainSession()->AtomicModification(
        [kinds](TChangeHolder* AHolder) {
          const char* names[] = {"Insertion", "Modification", "Deletion"};
          for (int id = 1; id <= 3; ++id)
            kinds->CreateDefaultEntity(AHolder, id, false, QStringLiteral("Name"),
                                       {Variant(QString::fromLatin1(names[id - 1]))});
          return true;
        },
        nullptr, true);
  }
  void DoDomainReady(TDomain* ADomain) override {
    RunDeskEvents() << QStringLiteral("ready, log id %1").arg(ADomain->ActualLogID());
  }
  void DoDomainStopped() override { RunDeskEvents() << QStringLiteral("stopped"); }
  QString DoDisplayName(TEntity* AEntity) const override {
    if (RunDeskCardRule() && AEntity->CollectionName() == QLatin1String("Cards")) RunDeskCardRule()(AEntity);
    return TScript::DoDisplayName(AEntity);
  }
  bool DoExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) override {
    RunDeskEvents() << QStringLiteral("default ") + AParameter;
    RunDeskDefaultSessions().push_back(ASession);
    return true;
  }
};

}  // namespace

bool& RunDeskWithExtras() {
  static bool withExtras = false;
  return withExtras;
}

std::vector<TUserSession*>& RunDeskDefaultSessions() {
  static std::vector<TUserSession*> sessions;
  return sessions;
}

std::function<void(TEntity*)>& RunDeskCardRule() {
  static std::function<void(TEntity*)> rule;
  return rule;
}

QStringList& RunDeskEvents() {
  static QStringList events;
  return events;
}

void RegisterRunDesk() {
  TScript::RegisterScript<TRunDeskScript>(QStringLiteral("RunDesk"));
}

std::unique_ptr<TConfigurations> CreateRunDeskConfigurations() {
  auto configurations = std::make_unique<TConfigurations>(nullptr);
  configurations->Init();
  return configurations;
}

std::unique_ptr<TDomain> StartDomain(TConfiguration* AConfiguration) {
  auto domain = std::make_unique<TDomain>(nullptr, AConfiguration, nullptr, QStringLiteral("black"), QString());
  domain->OpenStorage();
  domain->Run();
  return domain;
}

QStringList CardsText(TDomain* ADomain) {
  QStringList lines;
  TCollection* cards = ADomain->CollectionByName(QStringLiteral("Cards"));
  for (int i = 0; cards && i < cards->Count(); ++i) {
    TEntity* card = cards->GetEntity(i);
    if (card->Deleted() || card->ID() <= 0) continue;
    TJSONObject json;
    card->ExportToJSON(&json);
    lines << json.ToString();
  }
  // By ID, not by text: "10" must follow "9".
  std::sort(lines.begin(), lines.end(), [](const QString& A, const QString& B) {
    return A.section(',', 0, 0).mid(6).toInt() < B.section(',', 0, 0).mid(6).toInt();
  });
  return lines;
}
