// Real domains of the RunDesk configuration on SQLite files: starts of one
// workstation, and two workstations at once on one file.
#include <QFile>

#include "Workstations.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"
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

namespace {

// Two workstations, A and B, on one SQLite file, each with logs of its own.
class TwoDesks : public DomainStarts {
 protected:
  void SetUp() override {
    DomainStarts::SetUp();
    A = Start(true);
    LocalAppDataDir = FTemp.Path() + QStringLiteral("/data-b");
    B = StartDomain(FConfigurations->GetByName(QStringLiteral("RunDesk")));
  }
  void TearDown() override {
    B.reset();
    A.reset();
    DomainStarts::TearDown();
  }
  // A logged change set of ADomain's own session; its log ID (a failure is
  // the test's, with its message).
  int Save(TDomain* ADomain, const std::function<void(TChangeHolder*)>& AEdit) {
    TUserSession* session = ADomain->DomainSession();
    try {
      session->AtomicWrite([&] {
        TChangeHolder* holder = session->RetainChangeHolder(nullptr);
        AEdit(holder);
        session->ReleaseChangeHolder(holder, true, false);
      });
    } catch (const std::exception& e) {
      ADD_FAILURE() << ExceptionMessage(e).toStdString();
    }
    return ADomain->Storage()->GetLastLogID();
  }
  QStringList Column(const QString& ASQL) const {
    TSQLiteConnector reader(WorkDir() + QStringLiteral("/database.sqlite"));
    reader.Connect();
    QStringList values;
    auto rows = reader.SQLOpen(ASQL);
    while (rows->Next()) values << VarToStr(rows->Value(0, fkString));
    return values;
  }
  void Exec(const QString& ASQL) const {
    TSQLiteConnector writer(WorkDir() + QStringLiteral("/database.sqlite"));
    writer.Connect();
    writer.SQLExec(ASQL);
  }
  QString LogText(TDomain* ADomain) const {
    QFile log(ADomain->Logger()->FileName());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }

  std::unique_ptr<TDomain> A;
  std::unique_ptr<TDomain> B;
};

}  // namespace

// Amounts at both ends of the currency range and dates before 30.12.1899
// reach the other workstation as they are, both ways; a secret never enters
// the change log, and the other workstation takes it from the table.
TEST_F(TwoDesks, EdgeValuesTravelExactlyAndSecretsStayInTheirTable) {
  const Currency largest = Currency::FromScaled(std::numeric_limits<int64_t>::max());
  const Currency smallest = Currency::FromScaled(std::numeric_limits<int64_t>::min());
  const QString secret = QStringLiteral("Pa55#word");
  const QString renewed = QStringLiteral("N3w#secret");
  TEntity* mine = nullptr;
  int logID = Save(A.get(), [&](TChangeHolder* H) {
    mine = A->CollectionByName("Extras")->CreateNewEntity(H);
    H->SetFieldValue(mine, "Name", "edge");
    H->SetFieldValue(mine, "Amount", largest);
    H->SetFieldValue(mine, "Since", TDateTime(-1000.25));
    H->SetFieldValue(mine, "Password", secret);
  });
  ASSERT_FALSE(HasFailure());
  const int32_t id = mine->ID();
  auto theirs = [&](TDomain* ADomain, const char* AField) {
    TEntity* extra = ADomain->CollectionByName("Extras")->EntityByID(id);
    return extra ? extra->GetFieldValue(AField) : Variant(QStringLiteral("<none>"));
  };
  B->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(B->ActualLogID(), logID);
  EXPECT_EQ(VarToCurr(theirs(B.get(), "Amount")), largest);
  EXPECT_EQ(VarToFloat(theirs(B.get(), "Since")), -1000.25);
  EXPECT_EQ(VarToStr(theirs(B.get(), "Password")), secret);

  logID = Save(A.get(), [&](TChangeHolder* H) { H->SetFieldValue(mine, "Password", renewed); });
  B->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(B->ActualLogID(), logID);
  EXPECT_EQ(VarToStr(theirs(B.get(), "Password")), renewed);

  logID = Save(A.get(), [&](TChangeHolder* H) { H->SetFieldValue(mine, "Amount", smallest); });
  B->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(B->ActualLogID(), logID);
  EXPECT_EQ(VarToCurr(theirs(B.get(), "Amount")), smallest);

  // And back from B.
  TEntity* hers = B->CollectionByName("Extras")->EntityByID(id);
  ASSERT_NE(hers, nullptr);
  logID = Save(B.get(), [&](TChangeHolder* H) {
    H->SetFieldValue(hers, "Amount", largest);
    H->SetFieldValue(hers, "Since", TDateTime(-2.5));
  });
  A->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(A->ActualLogID(), logID);
  EXPECT_EQ(VarToCurr(theirs(A.get(), "Amount")), largest);
  EXPECT_EQ(VarToFloat(theirs(A.get(), "Since")), -2.5);
  EXPECT_EQ(VarToStr(theirs(A.get(), "Password")), renewed);

  const QString logged = Column("select json from sys_log_actions").join('\n') + '\n' +
                         Column("select description from sys_log_actions").join('\n') + '\n' +
                         Column("select description from sys_log").join('\n');
  EXPECT_TRUE(logged.contains("922337203685477.5807")) << logged.toStdString();
  EXPECT_FALSE(logged.contains(secret)) << logged.toStdString();
  EXPECT_FALSE(logged.contains(renewed)) << logged.toStdString();
  EXPECT_EQ(Column("select password from extras"), QStringList{renewed});
}

// Numbers no storage, JSON text or other workstation can hold are refused
// by the field, naming it; the record keeps its value.
TEST_F(TwoDesks, InfiniteAndNaNNumbersAreRefusedByTheField) {
  TEntity* extra = nullptr;
  Save(A.get(), [&](TChangeHolder* H) {
    extra = A->CollectionByName("Extras")->CreateNewEntity(H);
    H->SetFieldValue(extra, "Rate", 1.5);
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* Field;
    Variant Value;
    const char* Message;
  } cases[] = {
      {"Rate", nan, "Поле [Ставка] принимает только конечные числа, а не NaN"},
      {"Rate", inf, "Поле [Ставка] принимает только конечные числа, а не INF"},
      {"Rate", -inf, "Поле [Ставка] принимает только конечные числа, а не -INF"},
      {"Since", TDateTime(nan), "Поле [С даты] принимает только конечные числа, а не NaN"},
      {"Since", TDateTime(-inf), "Поле [С даты] принимает только конечные числа, а не -INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    QString message;
    EXPECT_FALSE(A->DomainSession()->AtomicModification([&](TChangeHolder* H) {
      try {
        H->SetFieldValue(extra, c.Field, c.Value);
      } catch (const std::exception& AError) {
        message = ExceptionMessage(AError);
        throw;
      }
      return true;
    }));
    EXPECT_EQ(message, QString::fromUtf8(c.Message));
  }
  EXPECT_EQ(VarToFloat(extra->GetFieldValue("Rate")), 1.5);
  EXPECT_EQ(VarToFloat(extra->GetFieldValue("Since")), 0.0);
}

// A log row whose text is not a JSON object fails its set like any failure:
// logged, undone, the sets after it waiting, the administrators told; once
// the row is mended the set and those after it are applied.
TEST_F(TwoDesks, AChangeSetWithARowThatIsNoJSONObjectWaitsUntilTheRowIsMended) {
  const int broken = Save(A.get(), [&](TChangeHolder* H) {
    H->SetFieldValue(A->CollectionByName("Cards")->CreateNewEntity(H), "Name", "first");
  });
  const int after = Save(A.get(), [&](TChangeHolder* H) {
    H->SetFieldValue(A->CollectionByName("Cards")->CreateNewEntity(H), "Name", "second");
  });
  const int before = B->ActualLogID();
  ASSERT_LT(before, broken);
  for (const char* text : {R"({"Name":)", R"(["first"])", ""}) {
    SCOPED_TRACE(text);
    Exec(QStringLiteral("update sys_log_actions set json = '%1' where sys_log_id = %2")
             .arg(QString::fromUtf8(text))
             .arg(broken));
    B->ReloadChanges(nullptr, nullptr);
    EXPECT_EQ(CardsText(B.get()), QStringList());
    EXPECT_EQ(B->ActualLogID(), before);
  }
  EXPECT_TRUE(LogText(B.get()).contains(QStringLiteral(", log id = %1").arg(broken))) << LogText(B.get()).toStdString();
  TCollection* notifications = B->CollectionByName("SysNotifications");
  ASSERT_EQ(notifications->Count(), 1);
  EXPECT_EQ(VarToStr(notifications->GetEntity(0)->GetFieldValue("ActionLink")),
            QStringLiteral("SyncFailure:%1").arg(broken));

  Exec(QStringLiteral(R"(update sys_log_actions set json = '{"Name":"first"}' where sys_log_id = %1)").arg(broken));
  B->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(B->ActualLogID(), after);
  EXPECT_EQ(CardsText(B.get()), CardsText(A.get()));
  EXPECT_EQ(CardsText(B.get()).size(), 2);
}

TEST(Workstations, TwoWorkstationsOnOneSQLiteFile) {
  RegisterSQLiteStorage();
  TTempFolder database;
  const QString file = database.File(QStringLiteral("shared.sqlite"));
  CheckTwoWorkstations([&](TSettings* ASettings) { ASettings->SetValue("SQLite", "Database", file); }, 1000);
}
