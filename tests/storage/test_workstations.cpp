// Real domains of the RunDesk configuration on SQLite files: starts of one
// workstation, and two workstations at once on one file.
#include <QFile>

#include "Workstations.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uException.h"

namespace {

class DomainStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigurationsDir = DomainsDir = FTemp.Path() + QStringLiteral("/solutions/");
    LocalAppDataDir = FTemp.Path() + QStringLiteral("/data");
    RegisterSQLiteStorage();
    RunDeskEvents().clear();
  }
  void TearDown() override {
    TScript::ClearScripts();
    RunDeskWithExtras() = false;
    RunDeskCardRule() = nullptr;
  }
  // A start of the program: configurations declared, the domain created and run.
  std::unique_ptr<TDomain> Start(bool AWithExtras = false) {
    RunDeskWithExtras() = AWithExtras;
    TScript::ClearScripts();
    RegisterRunDesk();
    FConfigurations = CreateRunDeskConfigurations();
    return StartDomain(FConfigurations->GetByName(QStringLiteral("RunDesk")));
  }
  QString WorkDir() const { return DomainsDir + QStringLiteral("rundesk"); }
  std::unique_ptr<TIniSettings> SettingsFile() const {
    QDir().mkpath(WorkDir());
    return std::make_unique<TIniSettings>(WorkDir() + QStringLiteral("/settings.ini"));
  }

  TPathsGuard FPaths;
  TTempFolder FTemp;
  std::unique_ptr<TConfigurations> FConfigurations;
};

}  // namespace

// Defaults written, the database made in the work folder, the environment
// ID kept for the next start, a definition added meanwhile catalogued and
// given its table, and the script told in order.
TEST_F(DomainStarts, TwoStartsOnOneSQLiteFile) {
  SettingsFile()->SetValue("Core", "SharedFolder", "/srv/shared");
  QString environmentID;
  {
    std::unique_ptr<TDomain> domain = Start();
    EXPECT_EQ(QDir::currentPath(), QDir(WorkDir()).canonicalPath());
    EXPECT_EQ(domain->Settings()->GetValue("Connection", "StorageType"), "SQLite");
    EXPECT_EQ(domain->Settings()->GetValue("SQLite", "Database"), "database.sqlite");
    EXPECT_TRUE(QFile::exists(WorkDir() + "/database.sqlite"));
    EXPECT_EQ(domain->SharedFolder(), "/srv/shared");
    EXPECT_EQ(domain->AppTitle(), "Run desk - 1.0");
    environmentID = domain->EnvironmentID();
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(environmentID).hasMatch()) << environmentID;
    EXPECT_EQ(domain->RootCollection()->EntityByID(110), domain->CollectionByName("Cards"));
    TUserSession session(domain.get(), NullEntity());
    session.AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(domain->CollectionByName("Cards")->CreateNewEntity(AHolder), "Name", "first");
      return true;
    });
    EXPECT_EQ(domain->CollectionByName("Extras"), nullptr);
    domain->Stop();
  }
  EXPECT_EQ(RunDeskEvents(), QStringList({"defaults, log id 0", "ready, log id 0", "stopped"}));

  RunDeskEvents().clear();
  std::unique_ptr<TDomain> domain = Start(true);
  EXPECT_EQ(domain->EnvironmentID(), environmentID);
  EXPECT_EQ(SettingsFile()->GetValue("Core", "EnvironmentID"), environmentID);
  // The saved change set is in the loaded data: imports begin after it.
  EXPECT_GT(domain->ActualLogID(), 0);
  EXPECT_EQ(RunDeskEvents(),
            QStringList({"defaults, log id 0", QStringLiteral("ready, log id %1").arg(domain->ActualLogID())}));
  ASSERT_EQ(CardsText(domain.get()).size(), 1);
  TCollection* extras = domain->CollectionByName("Extras");
  ASSERT_NE(extras, nullptr);
  EXPECT_EQ(domain->RootCollection()->EntityByID(120), extras);
  EXPECT_FALSE(extras->IsNew());
  // The catalogue row and the table were stored: a read of both works.
  TStorage* storage = domain->Storage();
  QStringList stored;
  storage->Activate("sys_definitions");
  storage->ReadGroup("sys_definitions", [&](TStorage* S) {
    stored << QStringLiteral("%1 %2 %3")
                  .arg(VarToStr(S->ReadValue("id", fkInteger)), VarToStr(S->ReadValue("name", fkString)),
                       VarToStr(S->ReadValue("storage_name", fkString)));
  });
  storage->Deactivate();
  EXPECT_TRUE(stored.contains("120 Extras extras")) << stored.join(", ").toStdString();
  EXPECT_TRUE(stored.contains("110 Cards cards")) << stored.join(", ").toStdString();
  EXPECT_NO_THROW(extras->LoadAll(storage));
}

TEST_F(DomainStarts, ADefaultActionGoesToTheFirstUserSession) {
  std::unique_ptr<TDomain> domain = Start();
  RunDeskDefaultSessions().clear();
  domain->ExecuteDefaultAction(nullptr, "report.xtdd");
  TUserSession* clerk = domain->Sessions()->AddSession("clerk", NullEntity());
  domain->Sessions()->AddSession("boss", NullEntity());
  domain->ExecuteDefaultAction(nullptr, "second.xtdd");
  domain->ExecuteDefaultAction(domain->DomainSession(), "third.xtdd");
  EXPECT_EQ(RunDeskEvents().mid(RunDeskEvents().size() - 3),
            QStringList({"default report.xtdd", "default second.xtdd", "default third.xtdd"}));
  EXPECT_EQ(RunDeskDefaultSessions(),
            std::vector<TUserSession*>({domain->DomainSession(), clerk, domain->DomainSession()}));
}

// What stops a start, by the message it stops with.
TEST_F(DomainStarts, StartFailures) {
  struct TCase {
    const char* Name;
    const char* StorageType;
    const char* Database;
    const char* Message;  // its beginning
  };
  const TCase cases[] = {
      {"xml", "XML", "", "Storage type is not supported"},
      {"no folder", "SQLite", "/nonexistent/folder/db.sqlite", "Ошибка подключения к хранилищу данных. "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto settings = SettingsFile();
    settings->SetValue("Connection", "StorageType", c.StorageType);
    settings->SetValue("SQLite", "Database", c.Database);
    const QString message = MessageUpToLine([&] { Start(); });
    const QString expected = QString::fromUtf8(c.Message);
    // Not an assertion: the message of another exception, as it stands.
    EXPECT_TRUE(message.startsWith(expected) || message.startsWith("<other exception: " + expected))
        << message.toStdString();
  }
}

// Another workstation's change set whose insertion this workstation cannot
// take (a rule of its own refuses the card): the set is undone and the sets
// after it wait; every import reads the same log record again, and once
// the cause is gone it is applied with the sets after it, in order.
TEST_F(DomainStarts, APoisonedInsertionIsRetriedUntilItsCauseIsGone) {
  std::unique_ptr<TDomain> a = Start();
  // B: a second workstation on the same file, with logs of its own.
  LocalAppDataDir = FTemp.Path() + QStringLiteral("/data-b");
  std::unique_ptr<TDomain> b = StartDomain(FConfigurations->GetByName(QStringLiteral("RunDesk")));
  TDomain* refusing = b.get();
  RunDeskCardRule() = [refusing](TEntity* ACard) {
    if (ACard->Domain() == refusing && VarToStr(ACard->GetFieldValue("Name")) == "poison")
      throw Exception(QStringLiteral("Карточка отклонена"));
  };

  TUserSession writer(a.get(), NullEntity());
  TCollection* cards = a->CollectionByName("Cards");
  QList<int> sets;
  auto save = [&](const std::function<void(TChangeHolder*)>& AEdit) {
    ASSERT_TRUE(writer.AtomicModification([&](TChangeHolder* AHolder) {
      AEdit(AHolder);
      return true;
    }));
    sets << a->ActualLogID();
  };
  TEntity* poison = nullptr;
  TEntity* after = nullptr;
  save([&](TChangeHolder* H) {
    H->SetFieldValue(cards->CreateNewEntity(H), "Name", "companion");
    poison = cards->CreateNewEntity(H);
    H->SetFieldValue(poison, "Name", "poison");
  });
  save([&](TChangeHolder* H) {
    H->SetFieldValue(poison, "Qty", 2);
    after = cards->CreateNewEntity(H);
    H->SetFieldValue(after, "Name", "after");
  });
  save([&](TChangeHolder* H) { H->SetFieldValue(after, "Name", "after, renamed"); });
  ASSERT_EQ(sets.size(), 3);
  ASSERT_LT(sets[0], sets[1]);
  ASSERT_LT(sets[1], sets[2]);
  const QStringList written = CardsText(a.get());
  ASSERT_EQ(written.size(), 3);

  const int before = b->ActualLogID();
  ASSERT_LT(before, sets[0]);
  for (int import = 1; import <= 2; ++import) {
    SCOPED_TRACE(import);
    b->ReloadChanges(nullptr, nullptr);
    EXPECT_EQ(CardsText(b.get()), QStringList());  // the companion was undone too
    EXPECT_EQ(b->ActualLogID(), before);
  }
  QFile log(b->Logger()->FileName());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString logText = QString::fromUtf8(log.readAll());
  EXPECT_EQ(logText.count(QStringLiteral("Something gone wrong: ")), 2) << logText.toStdString();
  EXPECT_TRUE(logText.contains(QStringLiteral("Карточка отклонена, log id = %1").arg(sets[0])));

  RunDeskCardRule() = nullptr;
  b->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(CardsText(b.get()), written);
  EXPECT_EQ(b->ActualLogID(), sets[2]);
}

TEST(Workstations, TwoWorkstationsOnOneSQLiteFile) {
  RegisterSQLiteStorage();
  TTempFolder database;
  const QString file = database.File(QStringLiteral("shared.sqlite"));
  CheckTwoWorkstations([&](TSettings* ASettings) { ASettings->SetValue("SQLite", "Database", file); }, 1000);
}
