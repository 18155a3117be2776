/*
 * Defines the RunDesk script and the process-wide state its tests steer it with. TRunDeskScript
 * declares the Cards definition, plus Extras when RunDeskWithExtras() is true. Its hooks append to
 * RunDeskEvents() and RunDeskDefaultSessions(), and they apply RunDeskCardRule() to cards.
 * StartDomain opens and runs a domain on a configuration. CardsText reads the stored cards back as
 * sorted JSON lines.
 */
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
#include "support/DeskSetup.h"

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
    // Cards is library definition 110, with a string Name of size 50 and an integer Qty defaulting
    // to 0.
    TDefinition* cards = AddDefinition(110, "Cards", "", "Карточки", "", 0, clkLibrary);
    cards->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    cards->AddSimpleFieldDef("Qty", "qty", "Количество", 0, null, null, fkInteger);
    // The flag is read only when definitions are created. It must be set before the configurations
    // are initialised to change them.
    if (RunDeskWithExtras()) {
      TDefinition* extras = AddDefinition(120, "Extras", "", "Дополнения", "", 0, clkLibrary);
      extras->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
      extras->AddSimpleFieldDef("Amount", "amount", "Сумма", 0, null, null, fkCurrency);
      extras->AddSimpleFieldDef("Since", "since", "С даты", null, null, null, fkDateTime);
      extras->AddSimpleFieldDef("Rate", "rate", "Ставка", 0.0, null, null, fkFloat);
      extras->AddSimpleFieldDef("Password", "password", "Пароль", null, null, 50, fkString, "mask");
    }
  }

  void DoCreateDefaultEntities(TDomain* ADomain, TChangeHolder*) override {
    // Both hooks record the domain's ActualLogID, so a test can see at which point of the log each
    // hook ran.
    RunDeskEvents() << QStringLiteral("defaults, log id %1").arg(ADomain->ActualLogID());
  }
  void DoDomainReady(TDomain* ADomain) override {
    RunDeskEvents() << QStringLiteral("ready, log id %1").arg(ADomain->ActualLogID());
  }
  void DoDomainStopped() override { RunDeskEvents() << QStringLiteral("stopped"); }
  QString DoDisplayName(TEntity* AEntity) const override {
    // The rule runs only for Cards entities, before the base display name is taken. A test can
    // therefore act on a card whenever its display name is asked for.
    if (RunDeskCardRule() && AEntity->CollectionName() == QLatin1String("Cards")) RunDeskCardRule()(AEntity);
    return TScript::DoDisplayName(AEntity);
  }
  bool DoExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) override {
    RunDeskEvents() << QStringLiteral("default ") + AParameter;
    // The session pointer is kept as given; the list does not own it.
    RunDeskDefaultSessions().push_back(ASession);
    return true;
  }
};

}  // namespace

// This and the three accessors below keep function-local statics that live for the whole process.
// Nothing here resets them between tests.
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
  return InitDeskConfigurations();
}

std::unique_ptr<TDomain> StartDomain(TConfiguration* AConfiguration) {
  // The storage is opened before Run, the same order the platform uses.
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
    // Deleted cards are skipped, and so are cards with a non-positive ID.
    if (card->Deleted() || card->ID() <= 0) continue;
    TJSONObject json;
    card->ExportToJSON(&json);
    lines << json.ToString();
  }
  // By ID, not by text: "10" must follow "9".
  std::sort(lines.begin(), lines.end(), [](const QString& A, const QString& B) {
    // The key is the text before the first comma, minus its first six characters, read as a
    // number. Each JSON line must therefore begin with the ID. Text that is not a number gives 0.
    return A.section(',', 0, 0).mid(6).toInt() < B.section(',', 0, 0).mid(6).toInt();
  });
  return lines;
}
