// What a domain offers beyond its collections: logging in, looking records
// up by text, action states and filtered lists.
#include <gtest/gtest.h>

#include "DomainDesk.h"

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uMD5.h"
#include "src/Platform/uPassword.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uSettings.h"

namespace {

// Fixture on top of TDomainTest that, before each test, gives the prepared user FUser a stored
// password digest and a card code.
class DomainLoginTest : public TDomainTest {
 protected:
  void SetUp() override {
    TDomainTest::SetUp();
    TTestHolder setup(FDomain->DomainSession());
    // The stored Password is the unsalted MD5 digest of the text, the older form that a login
    // accepts and then replaces.
    setup.SetFieldValue(FUser, "Password", MD5OfAnsiText("пароль-1"));
    setup.SetFieldValue(FUser, "RFID", "ab12");
  }
};

// One login attempt: a trace label, the login and password as typed, and whether a session is
// expected.
struct TLoginCase {
  const char* Name;
  const char* Login;
  const char* Password;
  bool Succeeds;
};

TEST_F(DomainLoginTest, ALoginNeedsTheNameInAnyCaseAndTheExactPassword) {
  const TLoginCase cases[] = {
      {"as stored", "user", "пароль-1", true},
      {"name in another case", "USER", "пароль-1", true},
      {"password in another case", "user", "ПАРОЛЬ-1", false},
      {"wrong password", "user", "пароль-2", false},
      {"empty password against a digest", "user", "", false},
      {"unknown user", "nobody", "пароль-1", false},
  };
  // A successful case is logged out again, so the next case starts with no session for that login.
  for (const TLoginCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUserSession* session = FDomain->Login(c.Login, c.Password);
    EXPECT_EQ(session != nullptr, c.Succeeds);
    if (!session) continue;
    EXPECT_EQ(session->CurrentUser(), FUser);
    // SessionByLogin is asked with the login as typed, so "USER" finds the session of "user" too.
    EXPECT_EQ(FDomain->Sessions()->SessionByLogin(c.Login), session);
    FDomain->Logout(session);
    EXPECT_EQ(FDomain->Sessions()->SessionByLogin(c.Login), nullptr);
  }
}

// The failure message names the login in brackets. The log must not contain the typed password,
// its digest or the stored digest.
TEST_F(DomainLoginTest, AFailedLoginLogsTheNameOnlyAndNoPasswordOrDigest) {
  EXPECT_EQ(FDomain->Login("user", "секрет-42"), nullptr);
  const QString log = LogLines().join('\n');
  EXPECT_TRUE(log.contains("Login failed: [user]")) << log;
  EXPECT_FALSE(log.contains("секрет-42")) << log;
  EXPECT_FALSE(log.contains(MD5OfAnsiText("секрет-42"))) << log;
  EXPECT_FALSE(log.contains(MD5OfAnsiText("пароль-1"))) << log;
}

// Older data holds the unsalted MD5: it is accepted once and replaced by a
// salted hash through a logged change, so other workstations get it too;
// later logins use the new hash. Neither form reaches a change description.
TEST_F(DomainLoginTest, AnOlderHashIsAcceptedAndReplacedThroughTheChangeLog) {
  const QString older = MD5OfAnsiText("пароль-7");
  // Record 77 gets its login and older digest directly, without a logged change, so every log row
  // afterwards comes from the login itself.
  TEntity* clerk = Stored("SysUsers", 77, "Clerk");
  clerk->FieldInternalSetValue("Login", "clerk");
  clerk->FieldInternalSetValue("Password", older);
  TUserSession* session = FDomain->Login("clerk", "пароль-7");
  ASSERT_NE(session, nullptr);
  const QString stored = VarToStr(clerk->GetFieldValue("Password"));
  // After the login the field holds a salted hash with the "pbkdf2-sha256$" prefix, and
  // VerifyPassword accepts it for the same password.
  EXPECT_TRUE(stored.startsWith("pbkdf2-sha256$")) << stored.toStdString();
  EXPECT_TRUE(VerifyPassword(stored, "пароль-7"));
  // The new hash also reaches the storage row, in the column user_password.
  EXPECT_EQ(FStorage->Tables["sys_users"][77].Values.value("user_password"), Variant(stored));
  const auto& log = FStorage->Tables["sys_log"];
  // The replacement yields exactly one log record, written under the clerk's login, and one action
  // row.
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(VarToStr(log.first().Values.value("user_name")), "clerk");
  const auto& actions = FStorage->Tables["sys_log_actions"];
  ASSERT_EQ(actions.size(), 1);
  // What the other workstations apply (JSON writes "/" as "\/").
  EXPECT_TRUE(VarToStr(actions.first().Values.value("json")).contains(QString(stored).replace("/", "\\/")));
  // Neither the older digest nor the new hash may appear in the description of the log record or
  // of the action.
  for (const TMemoryStorage::TRow& row : {log.first(), actions.first()})
    for (const QString& hash : {older, stored}) EXPECT_FALSE(VarToStr(row.Values.value("description")).contains(hash));
  FDomain->Logout(session);

  // The login in capitals finds the same user. The hash stays as it is, and no second log record
  // is written.
  session = FDomain->Login("CLERK", "пароль-7");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(VarToStr(clerk->GetFieldValue("Password")), stored);
  EXPECT_EQ(FStorage->Tables["sys_log"].size(), 1);
  FDomain->Logout(session);
  // FUser's password fails against the clerk.
  EXPECT_EQ(FDomain->Login("clerk", "пароль-1"), nullptr);
  const QString lines = LogLines().join('\n');
  EXPECT_FALSE(lines.contains("пароль-7")) << lines.toStdString();
  EXPECT_FALSE(lines.contains(stored)) << lines.toStdString();
}

TEST_F(DomainLoginTest, ACardLogsItsUserInUnderTheUsersLogin) {
  // The card is stored as "ab12", and matching ignores case. The session is registered under the
  // user's login "user".
  TUserSession* session = FDomain->LoginByRFID("AB12");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->CurrentUser(), FUser);
  EXPECT_EQ(FDomain->Sessions()->SessionByLogin("user"), session);
  EXPECT_EQ(FDomain->LoginByRFID("cd34"), nullptr);
  EXPECT_EQ(FDomain->LoginByRFID(""), nullptr);  // users without a card have none
}

// One EntityFromString input and its expected outcome.
struct TTextCase {
  const char* Text;
  int ID;  // -1: no entity, 0: the NullEntity
};

// The name may have surrounding spaces and any case. A space after the ID, a missing or non-digit
// ID, an eleven-digit ID, an unknown name or ID, a second line, or a bare number all give null. ID
// 0 gives the NullEntity.
TEST_F(DomainLoginTest, EntityFromStringTakesACollectionNameAndADecimalID) {
  TEntity* sales = Stored("Funds", 5, "Sales");
  const TTextCase cases[] = {
      {"Funds:5", 5},
      {" funds :5", 5},
      {"Funds:0", 0},
      {"Funds:7", -1},
      {"Nowhere:5", -1},
      {"Funds:x", -1},
      {"Funds:", -1},
      {"Funds:5 ", -1},
      {"Funds:99999999999", -1},
      {"5", -1},
      {"Funds:5\nSysUsers:1", -1},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TEntity* found = FDomain->EntityFromString(c.Text);
    if (c.ID < 0)
      EXPECT_EQ(found, nullptr);
    else if (c.ID == 0)
      EXPECT_EQ(found, NullEntity());
    else
      EXPECT_EQ(found, sales);
  }
}

TEST_F(DomainLoginTest, CollectionsAreFoundByStorageNameAndKind) {
  TCollection* funds = Coll("Funds");
  ASSERT_NE(funds, nullptr);
  // Storage names match regardless of case: the upper-cased storage name of Funds still finds it.
  EXPECT_EQ(FDomain->CollectionByStorageName(funds->ContentDefinition()->StorageName().toUpper()), funds);
  EXPECT_EQ(FDomain->CollectionByStorageName("no_such_table"), nullptr);
  // With clkDocument only Reports is returned in this configuration.
  const std::vector<TCollection*> documents = FDomain->GetCollections(clkDocument);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0], Coll("Reports"));
  EXPECT_EQ(FDomain->GetConstant("Anything"), Variant(QString()));  // no constants here
}

TEST_F(DomainLoginTest, ViewSubscriptionsFollowTheWatchedRecords) {
  TEntity* sales = Stored("Funds", 5, "Sales");
  TEntity* ops = Stored("Funds", 6, "Ops");
  TTestView view;
  TTestView other;
  sales->AddUIListener("Name", &view);
  sales->AddUIListener("", &other);
  ops->AddUIListener("Name", &view);
  // Each collection with watched records is listed, then each record ID with every watched field
  // name and its listener count. The empty name stands for a listener on the whole record. Lines
  // end in CRLF, and records are indented by two spaces.
  EXPECT_EQ(FDomain->TextHierarchy(), "FUNDS\r\n  5: \"Name\": 1, \"\": 1\r\n  6: \"Name\": 1\r\n");
  // A record stays while any of its fields is watched.
  sales->RemoveUIListener("Name", &view);
  EXPECT_EQ(FDomain->TextHierarchy(), "FUNDS\r\n  5: \"\": 1\r\n  6: \"Name\": 1\r\n");
  sales->RemoveUIListener("", &other);
  ops->RemoveUIListener("Name", &view);
  // With no listener left anywhere, the text is empty.
  EXPECT_EQ(FDomain->TextHierarchy(), "");
  // Nothing of "Things" was ever watched.
  TEntity* thing = Stored("Things", 7, "Thing");
  // Removing the subscription of a record that was never subscribed raises an assertion, whose
  // text AssertionText captures.
  EXPECT_EQ(AssertionText([&] { FDomain->RemoveViewSubscription(thing); }), "Отписывается неподписанная запись!");
}

// The storage's clock when there is a storage, the local one otherwise.
TEST_F(DomainLoginTest, NowIsTheStoragesClock) {
  // With the storage clock fixed, Now returns exactly that value.
  FStorage->Clock = TDateTime(45123.25);
  EXPECT_EQ(FDomain->Now(), TDateTime(45123.25));
  TDomain bare(nullptr, nullptr, nullptr, "black", "");
  // A domain without a storage uses the local clock, compared within one second, which is 1/86400
  // of a day.
  EXPECT_NEAR(static_cast<double>(bare.Now()), static_cast<double>(::Now()), 1.0 / 86400);
}

TEST_F(DomainLoginTest, TheNameTellsConfigurationOwnerAndStyle) {
  // The configuration name in brackets, then the owner's login (empty without an owner), then the
  // style.
  EXPECT_EQ(FDomain->Name(), "Domain [" + FConfiguration->Name() + "], owner: , style: black");
  TUser admin("Admin");
  TDomain owned(&admin, FConfiguration, nullptr, "white", "second");
  // The owner created as "Admin" appears as "admin".
  EXPECT_EQ(owned.Name(), "Domain [" + FConfiguration->Name() + "], owner: admin, style: white");
}

// The user's own settings live in the user data folder, apart from the
// configuration's settings in the work folder.
TEST_F(DomainLoginTest, TheUsersSettingsAreAFileOfTheirOwn) {
  ASSERT_NE(FDomain->UserSettings(), nullptr);
  // The value is written to settings.ini in the user data folder of the configuration, and the
  // domain's Settings do not see the key.
  FDomain->UserSettings()->SetValue("Core", "LastLogin", "user");
  EXPECT_EQ(TIniSettings(GetUserDataDir(FConfiguration->Name()) + "/settings.ini").GetValue("Core", "LastLogin"),
            "user");
  EXPECT_FALSE(FDomain->Settings()->KeyExists("Core", "LastLogin"));
  // Read again by the next domain of the configuration.
  FHolder.reset();
  FSession.reset();
  FAdminSession.reset();
  FDomain.reset();
  TDomain next(nullptr, FConfiguration, nullptr, "black", "");
  EXPECT_EQ(next.UserSettings()->GetValue("Core", "LastLogin"), "user");
  // A domain without a configuration has no user settings object.
  EXPECT_EQ(TDomain(nullptr, nullptr, nullptr, "black", "").UserSettings(), nullptr);
}

// Actions, filters and on-demand loading on a desk of their own.
class TServicesDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  // The title matches the name under which the fixture registers the script.
  void DoInit() override { FAppTitle = QStringLiteral("ServicesDesk"); }
  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    // Definition 110 is a library with a Name string of length 100 and an integer Kind defaulting
    // to 0. Its filters select on Kind.
    TDefinition* items = AddDefinition(110, "Items", "", "Items", "", 0, clkLibrary);
    items->AddSimpleFieldDef("Name", "name", "Name", null, null, 100, fkString);
    items->AddSimpleFieldDef("Kind", "kind", "Kind", 0, null, null, fkInteger);
    items->AddFilter("Small", "Small", "Kind=1");
    items->AddFilter("Large", "Large", "Kind=2");
    TDefinition* tools = AddDefinition(111, "Tools", "Items", "Tools", "", 0, clkLibrary);
    // Inherits both filters and puts its own "Small" in place of the first.
    tools->AddFilter("Small", "Small", "Kind=2");
    // Archive is marked ccLazyLoad, so its records are read only when the collection is asked for.
    AddDefinition(112, "Archive", "", "Archive", "", ccLazyLoad, clkLibrary)
        ->AddSimpleFieldDef("Name", "name", "Name", null, null, 100, fkString);
    // The system settings record gets a field of the desk's own.
    DefinitionByName("SysConstants")->AddSimpleFieldDef("Rate", "rate", "Rate", null, null, null, fkFloat);
    // The Refresh action is the one whose state the tests change.
    AddAction("Refresh", "Refresh", 0, 0);
  }
};

// Listener that counts view-state-change messages, runs an optional callback on every message, and
// remembers the sender that reported its freeing.
class TStateView : public TDomainListener {
 public:
  void DomainChanged(const TDomainChangeMessage& AMessage) override {
    if (AMessage.Kind == dckViewStateChanged) ++Changes;
    if (OnChange) OnChange();
  }
  void SenderFreeing(TObject* ASender) override { Freed = ASender; }
  int Changes = 0;
  TObject* Freed = nullptr;
  std::function<void()> OnChange;
};

// Fixture that builds the ServicesDesk configuration under a temporary folder, with an in-memory
// storage and one user session.
class DomainServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global folder paths point into the temporary folder. The guards declared below restore
    // them afterwards.
    ConfigurationsDir = DomainsDir = FTemp.Path() + QStringLiteral("/solutions/");
    LocalAppDataDir = FTemp.Path() + QStringLiteral("/data");
    // Only this desk is registered, so Init creates its configuration and GetByName finds it.
    TScript::ClearScripts();
    TScript::RegisterScript<TServicesDeskScript>("ServicesDesk");
    FConfigurations = std::make_unique<TConfigurations>(nullptr);
    FConfigurations->Init();
    FConfiguration = FConfigurations->GetByName("ServicesDesk");
    ASSERT_NE(FConfiguration, nullptr);
    FDomain = std::make_unique<TDomain>(nullptr, FConfiguration, nullptr, "black", "");
    auto storage = std::make_unique<TMemoryStorage>();
    // FStorage is a raw pointer. The domain owns the storage after SetStorage.
    FStorage = storage.get();
    FDomain->SetStorage(std::move(storage));
    FSession = std::make_unique<TUserSession>(FDomain.get(), nullptr);
  }
  // Objects are released in the reverse order of their creation, and the scripts are cleared for
  // the next test.
  void TearDown() override {
    FSession.reset();
    FDomain.reset();
    FConfigurations.reset();
    TScript::ClearScripts();
  }
  // Creates a record in the named collection with Name "<collection> <id>" and the given Kind,
  // then subscribes and processes its fields.
  TEntity* Item(const QString& ACollection, int AID, int AKind) {
    TEntity* entity = FDomain->CollectionByName(ACollection)->InternalCreateEntity(AID, false);
    entity->FieldInternalSetValue("Name", QStringLiteral("%1 %2").arg(ACollection).arg(AID));
    entity->FieldInternalSetValue("Kind", AKind);
    entity->SubscribeFields();
    entity->ProcessFields();
    return entity;
  }
  // Fills an entity list for the Items definition with the given filter index and returns the
  // display names sorted, so the collections' order does not matter.
  QStringList ListNames(int AFilterIndex) {
    TEntityList list(FDomain.get(), FSession.get());
    FDomain->GetEntityList(FSession.get(), FConfiguration->DefinitionByName("Items"), AFilterIndex, &list);
    QStringList names;
    for (TEntity* entity : list.Entities()) names << entity->DisplayName();
    names.sort();
    return names;
  }

  // The guards are declared before FTemp, so they are destroyed after it.
  TRestoreOnExit<QString> FConfigurationsDirGuard{ConfigurationsDir};
  TRestoreOnExit<QString> FDomainsDirGuard{DomainsDir};
  TRestoreOnExit<QString> FLocalAppDataDirGuard{LocalAppDataDir};
  TTempFolder FTemp;
  std::unique_ptr<TConfigurations> FConfigurations;
  TConfiguration* FConfiguration = nullptr;
  std::unique_ptr<TDomain> FDomain;
  TMemoryStorage* FStorage = nullptr;
  std::unique_ptr<TUserSession> FSession;
};

TEST_F(DomainServicesTest, AnActionsStateReachesItsViewsOnlyWhenItChanges) {
  // Before any state is set, the action reports 15, and an unknown name yields 15 as well.
  EXPECT_EQ(FDomain->GetActionState("Refresh"), 15);
  EXPECT_EQ(FDomain->GetActionState("Unknown"), 15);
  TStateView first;
  TStateView second;
  // Action names are looked up regardless of case.
  TDomainAction* action = FDomain->ActionByName("refresh");
  ASSERT_NE(action, nullptr);
  action->AddViewListener(&first);
  action->AddViewListener(&first);  // once only
  action->AddViewListener(&second);
  // The last listener is told first and leaves during the walk.
  second.OnChange = [&] { action->RemoveViewListener(&second); };
  FDomain->SetActionState("Refresh", 3);
  // Setting the same state again sends nothing, so each view counts exactly one change.
  FDomain->SetActionState("Refresh", 3);
  EXPECT_EQ(FDomain->GetActionState("Refresh"), 3);
  EXPECT_EQ(first.Changes, 1);
  EXPECT_EQ(second.Changes, 1);
  FDomain->SetActionState("Unknown", 3);  // nothing to change
  // A view that outlives the domain hears that its action goes.
  FSession.reset();
  FDomain.reset();
  EXPECT_EQ(first.Freed, action);
  EXPECT_EQ(second.Freed, nullptr);
}

// Items' "Small" selects Kind=1, Tools' own "Small" selects Kind=2, and both share "Large" with
// Kind=2. So index 0 gives Items 1 and Tools 4, and index 1 gives Items 2 and Tools 4.
TEST_F(DomainServicesTest, AnEntityListHoldsWhatEachDefinitionsFilterSelects) {
  Item("Items", 1, 1);
  Item("Items", 2, 2);
  Item("Tools", 3, 1);
  Item("Tools", 4, 2);
  EXPECT_EQ(ListNames(0), QStringList({"Items 1", "Tools 4"}));
  EXPECT_EQ(ListNames(-3), QStringList({"Items 1", "Tools 4"}));  // a negative index is the first
  EXPECT_EQ(ListNames(1), QStringList({"Items 2", "Tools 4"}));
  // Index 2 is past the two filters and raises the assertion.
  EXPECT_EQ(AssertionText([&] { ListNames(2); }), "Filter index is out of Range");
}

TEST_F(DomainServicesTest, ACollectionThatLoadsOnDemandLoadsOnceWhenAskedFor) {
  // A row is written into the archive table before anything asks for the collection.
  FStorage->BeginRow("archive", 7);
  FStorage->WriteValue("name", fkString, "Old");
  TCollection* archive = FDomain->CollectionByName("Archive");
  ASSERT_NE(archive, nullptr);
  EXPECT_FALSE(archive->Loaded());
  // LoadCollection takes the storage name or the collection name and returns the collection. An
  // unknown name gives null.
  EXPECT_EQ(FDomain->LoadCollection("archive"), archive);
  ASSERT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->GetEntity(0)->DisplayName(), "Old");
  FStorage->BeginRow("archive", 8);
  FStorage->WriteValue("name", fkString, "Newer");
  FDomain->LoadCollection("Archive");
  // The second call does not read again, so row 8, added in between, stays out.
  EXPECT_EQ(archive->Count(), 1);  // loaded already
  EXPECT_EQ(FDomain->LoadCollection("Nowhere"), nullptr);
}

// Constants are the fields of the first "SysConstants" record.
TEST_F(DomainServicesTest, AConstantIsAFieldOfTheFirstConstantsRecord) {
  TCollection* constants = FDomain->CollectionByName("SysConstants");
  // With no record, GetConstant returns an empty string variant.
  EXPECT_EQ(FDomain->GetConstant("Rate"), Variant(QString()));  // no record yet
  for (const double rate : {0.25, 0.5}) {
    // The records get IDs 1 and 2, and only the first one is read, so Rate is 0.25.
    TEntity* record = constants->InternalCreateEntity(constants->Count() + 1, false);
    record->FieldInternalSetValue("Code", "main");
    record->FieldInternalSetValue("Rate", rate);
  }
  EXPECT_EQ(FDomain->GetConstant("Rate"), Variant(0.25));
  EXPECT_EQ(FDomain->GetConstant("Code"), Variant("main"));
  EXPECT_EQ(FDomain->GetConstant("Missing"), Variant(QString()));
}

}  // namespace
