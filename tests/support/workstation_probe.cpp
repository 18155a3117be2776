// One workstation of a shared database, for the tests that run two at once.
//   workstation_probe <solutions folder> <user data folder> <seed> <edits> <tag>
// Opens the RunDesk domain on the storage its settings name and makes
// <edits> random steps on the shared cards: creations, edits, deletions, each
// saved through a user session (which imports before its logged save), and
// reloads. Then it reloads once more and prints
//   "last <id> <change id> <name> <qty>"  what it committed last per card,
//   "deleted <id>"                       the cards it deleted,
//   "card <json>"                        every card it holds, by ID.
// It says "ready" once started and "edited" after its steps, and each time
// waits for a line on its input: both workstations edit at the same time,
// and neither makes its last reload before the other is done.
#include <QCoreApplication>
#include <QMap>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uPaths.h"
#include "support/RunDesk.h"

namespace {

struct TCommitted {
  int ChangeID;
  QString Name;
  int Qty;
};

void Print(const QString& ALine) {
  std::printf("%s\n", ALine.toUtf8().constData());
}

void SayAndWait(const char* AText) {
  std::printf("%s\n", AText);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 6) return 2;
  ConfigurationsDir = DomainsDir = QString::fromLocal8Bit(argv[1]);
  LocalAppDataDir = QString::fromLocal8Bit(argv[2]);
  const unsigned seed = QByteArray(argv[3]).toUInt();
  const int edits = QByteArray(argv[4]).toInt();
  const QString tag = QString::fromLocal8Bit(argv[5]);
  RegisterSQLiteStorage();
  RegisterPostgreSQLStorage();
  RegisterRunDesk();
  try {
    std::unique_ptr<TConfigurations> configurations = CreateRunDeskConfigurations();
    std::unique_ptr<TDomain> domain = StartDomain(configurations->GetByName(QStringLiteral("RunDesk")));
    TCollection* cards = domain->CollectionByName(QStringLiteral("Cards"));
    TUserSession session(domain.get(), NullEntity());
    std::mt19937 random(seed);
    QMap<int, TCommitted> committed;
    std::set<int> deleted;
    SayAndWait("ready");
    const auto pickCard = [&]() -> TEntity* {
      std::vector<TEntity*> live;
      for (int i = 0; i < cards->Count(); ++i)
        if (!cards->GetEntity(i)->Deleted() && cards->GetEntity(i)->ID() > 0) live.push_back(cards->GetEntity(i));
      if (live.empty()) return nullptr;
      return live[random() % live.size()];
    };
    for (int step = 1; step <= edits; ++step) {
      const unsigned choice = random() % 10;
      // Values unique per step, so that every edit changes every field.
      const QString name = QStringLiteral("%1-%2").arg(tag).arg(step);
      const int qty = step * 10 + static_cast<int>(random() % 10);
      if (choice < 3 || cards->Count() < 3) {
        int id = 0;
        session.AtomicModification([&](TChangeHolder* AHolder) {
          TEntity* card = cards->CreateNewEntity(AHolder);
          AHolder->SetFieldValue(card, QStringLiteral("Name"), name);
          AHolder->SetFieldValue(card, QStringLiteral("Qty"), qty);
          return true;
        });
        // The new card got its stored ID on saving: the newest one of this name.
        for (int i = 0; i < cards->Count(); ++i)
          if (VarToStr(cards->GetEntity(i)->GetFieldValue(QStringLiteral("Name"))) == name)
            id = cards->GetEntity(i)->ID();
        if (TEntity* card = cards->EntityByID(id)) committed[id] = {card->LogID(), name, qty};
      } else if (choice < 8) {
        TEntity* card = pickCard();
        if (!card) continue;
        const int id = card->ID();
        const int before = card->LogID();
        session.AtomicModification([&](TChangeHolder* AHolder) {
          AHolder->SetFieldValue(card, QStringLiteral("Name"), name);
          AHolder->SetFieldValue(card, QStringLiteral("Qty"), qty);
          return true;
        });
        // The import before the save may have brought the card's deletion,
        // or another workstation's edit of it, which wins over this one
        // without anybody to ask: then nothing of this edit was stored.
        TEntity* after = cards->EntityByID(id);
        if (after && !after->Deleted() && after->LogID() != before &&
            VarToStr(after->GetFieldValue(QStringLiteral("Name"))) == name)
          committed[id] = {after->LogID(), name, qty};
      } else if (choice < 9) {
        TEntity* card = pickCard();
        if (!card) continue;
        const int id = card->ID();
        session.AtomicModification([&](TChangeHolder* AHolder) {
          card->Delete(AHolder);
          return true;
        });
        deleted.insert(id);
      } else {
        domain->ReloadChanges(nullptr, nullptr);
      }
    }
    SayAndWait("edited");
    domain->ReloadChanges(nullptr, nullptr);
    for (auto it = committed.cbegin(); it != committed.cend(); ++it)
      Print(QStringLiteral("last %1 %2 %3 %4").arg(it.key()).arg(it->ChangeID).arg(it->Name).arg(it->Qty));
    for (int id : deleted) Print(QStringLiteral("deleted %1").arg(id));
    for (const QString& line : CardsText(domain.get())) Print(QStringLiteral("card ") + line);
    domain->Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe failed: %s\n", ExceptionMessage(e).toUtf8().constData());
    return 1;
  }
  return 0;
}
