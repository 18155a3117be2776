// The records the script base makes and keeps: default records at every
// start, access rights, the three reactions, passwords and the mail check.
#include <QSet>

#include "ScriptDesk.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/uException.h"
#include "src/Platform/uPassword.h"

namespace {

using ScriptRecords = TScriptTest;

// Values of a collection's records, one line each, by ID.
QStringList Records(TDomain* ADomain, const QString& ACollection, const QStringList& AFields) {
  QStringList lines;
  TCollection* collection = ADomain->CollectionByName(ACollection);
  // The pointer is checked in the loop condition, so a collection name that does not exist yields
  // an empty list rather than a dereference of null.
  for (int i = 0; collection && i < collection->Count(); ++i) {
    TEntity* entity = collection->GetEntity(i);
    // Each line is the ID followed by the asked fields in the order given, joined by single
    // spaces, e.g. "2 Внимание WARN".
    QStringList values{QString::number(entity->ID())};
    for (const QString& field : AFields) values << VarToStr(entity->GetAnyFieldValue(field));
    lines << values.join(QLatin1Char(' '));
  }
  // The sort is by text, so IDs order as strings; with ID 10 present its line would come before "2
  // …".
  lines.sort();
  return lines;
}

// A domain of the configuration on a storage holding ATables, run as at a start.
std::unique_ptr<TDomain> Start(TConfiguration* AConfiguration, TMemoryStorage*& AStorage,
                               const QMap<QString, QMap<int, TMemoryStorage::TRow>>& ATables,
                               const QHash<QString, int>& ANumerators) {
  // The domain is made without a storage, and the storage is attached before Run, so the start
  // reads ATables and writes its default records into the same maps the test inspects.
  auto domain = std::make_unique<TDomain>(nullptr, AConfiguration, nullptr, QStringLiteral("black"), QString());
  auto storage = std::make_unique<TMemoryStorage>();
  storage->Tables = ATables;
  storage->Numerators = ANumerators;
  // The raw pointer is kept for inspection while SetStorage takes the unique_ptr, so the pointer
  // belongs to the returned domain and must not be used once that domain is reset.
  AStorage = storage.get();
  domain->SetStorage(std::move(storage));
  // Run is the start itself: the stored tables are loaded and the default records, including those
  // of ScriptDeskDefaults(), are made here.
  domain->Run();
  return domain;
}

TEST_F(ScriptRecords, DefaultRecordsOnAFirstAndASecondStart) {
  // The application's part of the defaults: rights for one role on two objects, and a Plain record
  // with ID 1 whose Name is marked "!" and whose Note is not.
  ScriptDeskDefaults() = [this](TDomain* ADomain, TChangeHolder* AHolder) {
    ScriptDeskSetAccessRights(Script(), ADomain->CollectionByName("SysSecuredObjects"), AHolder, "Administrators",
                              "Docs:Approve;Print", "", 3);
    ADomain->CollectionByName("Plain")->CreateDefaultEntity(AHolder, 1, false, "!Name;Note", {"declared", "note"});
  };
  TMemoryStorage* storage = nullptr;
  // Empty tables and numerators make this the first start.
  std::unique_ptr<TDomain> first = Start(FConfiguration, storage, {}, {});
  const QStringList mail = {"1 @mail.ru smtp.mail.ru 2525 5000", "2 Яндекс smtp.yandex.ru 587 5000",
                            "3 GMail smtp.gmail.com 587 5000"};
  EXPECT_EQ(Records(first.get(), "MailServices", {"Name", "SmtpHost", "SmtpPort", "SmtpTimeout"}), mail);
  // The administrator role is made by the platform itself, with flags 15, as record 1.
  EXPECT_EQ(Records(first.get(), "SysRoles", {"Code", "Name", "AccessFlags"}),
            QStringList{"1 Administrators Администраторы 15"});
  EXPECT_TRUE(first->CollectionByName("SysRoles")->EntityByID(1)->IsService());
  EXPECT_EQ(Records(first.get(), "SysNotificationSeverities", {"Name", "Code"}),
            QStringList({"1 Информация INFO", "2 Внимание WARN", "3 Важно! ALARM"}));
  EXPECT_EQ(Records(first.get(), "SysNotificationStates", {"Name"}),
            QStringList({"1 Новое", "2 Просмотрено", "3 Обработано", "4 Удалено"}));
  EXPECT_EQ(Records(first.get(), "SysLogActionKinds", {"Name", "Code"}),
            QStringList({"1 Добавление add", "2 Изменение update", "3 Удаление delete"}));
  // One role times two objects and no states gives two secured records.
  EXPECT_EQ(Records(first.get(), "SysSecuredObjects", {"Subject", "ObjectName", "StateName", "AccessFlags"}).size(), 2);
  // Stored without a change-log record; the secured objects live in memory only.
  EXPECT_EQ(storage->Tables.value("mail_services").size(), 3);
  EXPECT_EQ(storage->Tables.value("plain").size(), 1);
  EXPECT_TRUE(storage->Tables.value("sys_log").isEmpty());
  EXPECT_TRUE(storage->Tables.value("sys_secured_objects").isEmpty());

  // The users edit default records; the domain's own session logs as "System".
  TUserSession* system = first->DomainSession();
  EXPECT_EQ(system->CurrentUserName(), "System");
  // The four edits run inside one modification; the lambda's true lets it be kept.
  ASSERT_TRUE(system->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(first->CollectionByName("MailServices")->EntityByID(1), "SmtpPort", 2600);
    AHolder->SetFieldValue(first->CollectionByName("SysRoles")->EntityByID(1), "Name", "Админы");
    TEntity* plain = first->CollectionByName("Plain")->EntityByID(1);
    AHolder->SetFieldValue(plain, "Name", "edited");
    AHolder->SetFieldValue(plain, "Note", "edited note");
    return true;
  }));
  // The four edits together leave a single sys_log row, and it carries the domain session's user
  // name.
  ASSERT_EQ(storage->Tables.value("sys_log").size(), 1);
  EXPECT_EQ(storage->Tables["sys_log"].first().Values.value("user_name"), Variant("System"));
  // Copies are taken before the reset because the storage goes away with the first domain; the
  // numerators travel too, so the second start continues where the first one stopped.
  const auto tables = storage->Tables;
  const auto numerators = storage->Numerators;
  first.reset();

  // A second start on the stored data: existing default records must be kept as edited, not
  // overwritten.
  std::unique_ptr<TDomain> second = Start(FConfiguration, storage, tables, numerators);
  // Only record 1 was edited; 2 and 3 keep their declared port 587.
  EXPECT_EQ(Records(second.get(), "MailServices", {"SmtpPort"}), QStringList({"1 2600", "2 587", "3 587"}));
  EXPECT_EQ(Records(second.get(), "SysRoles", {"Name"}), QStringList{"1 Админы"});
  EXPECT_EQ(Records(second.get(), "SysLogActionKinds", {"Name"}).size(), 3);
  // Only the fields marked "!" are declared again.
  EXPECT_EQ(Records(second.get(), "Plain", {"Name", "Note"}), QStringList{"1 declared edited note"});
  // Made anew, complete, and the role's list holds them.
  const QStringList secured = Records(second.get(), "SysSecuredObjects", {"Subject", "ObjectName", "AccessFlags"});
  // Two again, not four: the loaded nothing is added to, and the new records' Subject shows the
  // role's edited name.
  ASSERT_EQ(secured.size(), 2);
  EXPECT_TRUE(secured[0].endsWith(" Админы Docs.Approve 3") || secured[1].endsWith(" Админы Docs.Approve 3"))
      << secured.join(", ");
  // The list field returns a container measured in an unsigned size, hence 2u.
  EXPECT_EQ(second->CollectionByName("SysRoles")->EntityByID(1)->GetFieldList("SecuredObjects").size(), 2u);
}

// A start tells the storage the highest identifier of a table, loaded or
// declared, so that drawn ones collide with neither.
TEST_F(ScriptRecords, AStartReportsTheHighestLoadedOrDeclaredID) {
  // Each case gives the IDs already stored in plain, the ID the default record declares, and the
  // last ID the storage should be told.
  const struct {
    QList<int> Stored;
    int Declared;
    int Expected;
  } cases[] = {{{4, 9}, 2, 9}, {{9, 4}, 12, 12}, {{}, 3, 3}};
  for (const auto& c : cases) {
    // c is captured by reference; that is sound because the lambda runs during the Start of this
    // same iteration.
    ScriptDeskDefaults() = [&c](TDomain* ADomain, TChangeHolder* AHolder) {
      ADomain->CollectionByName("Plain")->CreateDefaultEntity(AHolder, c.Declared, false, "Name", {"declared"});
    };
    // seed serves only to build rows through Row; its Tables are copied into the new storage.
    TMemoryStorage seed;
    for (int id : c.Stored) seed.Row("plain", id).Values.insert("name", QString::number(id));
    TMemoryStorage* storage = nullptr;
    std::unique_ptr<TDomain> domain = Start(FConfiguration, storage, seed.Tables, {});
    // The fallback -1 tells a missing report apart from any real ID.
    EXPECT_EQ(storage->LastIDs.value("plain", -1), c.Expected) << c.Declared;
    // A declared ID that is already stored adds no record: the cases give 2+1, 2+1 and 0+1.
    EXPECT_EQ(domain->CollectionByName("Plain")->Count(),
              static_cast<int>(c.Stored.size()) + (c.Stored.contains(c.Declared) ? 0 : 1));
  }
}

// A failure of the application's part takes the whole set of default
// records back and is written to the working log.
TEST_F(ScriptRecords, AFailingApplicationPartRevertsTheDefaultRecords) {
  // The throw comes from the application's part, after the platform's own defaults were made in
  // the same set.
  ScriptDeskDefaults() = [](TDomain*, TChangeHolder*) { throw Exception("no defaults today"); };
  TMemoryStorage* storage = nullptr;
  std::unique_ptr<TDomain> domain = Start(FConfiguration, storage, {}, {});
  // Zero mail services shows that the platform's records were taken back too, not only the
  // application's.
  EXPECT_EQ(domain->CollectionByName("MailServices")->Count(), 0);
  EXPECT_TRUE(storage->Tables.value("mail_services").isEmpty());
  bool logged = false;
  // The whole log is scanned, since the position of the message among other entries is not fixed.
  for (int i = 0; i < domain->Logger()->Count(); ++i)
    logged |= domain->Logger()->Items(i).contains("no defaults today");
  EXPECT_TRUE(logged);
}

TEST_F(ScriptRecords, AccessRightsForRolesObjectsAndStates) {
  TEntity* admins = Coll("SysRoles")->EntityByID(1);
  // The code is set without a holder, so that the rights call can find the role by
  // "Administrators".
  admins->FieldInternalSetValue("Code", "Administrators");
  TEntity* clerks = Stored("SysRoles", 2, "Клерки");
  clerks->FieldInternalSetValue("Code", "Clerks");
  TTestHolder holder(FDomain->DomainSession());
  TCollection* secured = Coll("SysSecuredObjects");
  const QStringList fields = {"Subject", "ObjectName", "StateName", "AccessFlags"};

  // Roles, objects and states are split on ";", and the part before ":" prefixes each name: 2
  // roles × 2 objects × 2 states = 8 records, ordered by role, then object, then state.
  ScriptDeskSetAccessRights(Script(), secured, &holder, "Administrators;Clerks", "Docs:Approve;Print",
                            "Docs:Draft;Sent", 3);
  QStringList made;
  for (int i = 0; i < secured->Count(); ++i) {
    TEntity* entity = secured->GetEntity(i);
    made << QStringLiteral("%1 %2 %3 %4")
                .arg(entity->GetFieldEntity("Subject")->DisplayName(), VarToStr(entity->GetFieldValue("ObjectName")),
                     VarToStr(entity->GetFieldValue("StateName")))
                .arg(VarToInt(entity->GetFieldValue("AccessFlags")));
  }
  EXPECT_EQ(made, QStringList({"Администраторы Docs.Approve Docs.Draft 3", "Администраторы Docs.Approve Docs.Sent 3",
                               "Администраторы Docs.Print Docs.Draft 3", "Администраторы Docs.Print Docs.Sent 3",
                               "Клерки Docs.Approve Docs.Draft 3", "Клерки Docs.Approve Docs.Sent 3",
                               "Клерки Docs.Print Docs.Draft 3", "Клерки Docs.Print Docs.Sent 3"}));

  // Without states every state is meant; names are trimmed, empty ones
  // skipped; the records are what sessions read.
  ScriptDeskSetAccessRights(Script(), secured, &holder, " Clerks ;", "Plain ;", "", 3);
  ASSERT_EQ(secured->Count(), 9);
  EXPECT_EQ(secured->GetEntity(8)->GetFieldValue("ObjectName"), Variant("Plain"));
  EXPECT_EQ(secured->GetEntity(8)->GetFieldValue("StateName"), Variant(""));
  // The user gets role 2, so the new Plain record is the one that answers GetAccessFlags.
  FSession->AddUserRole(FHolder.get(), FUser, 2);
  EXPECT_EQ(FSession->GetAccessFlags("Plain"), 3);

  // An unknown code fails on that code; the codes before it are done.
  const int before = secured->Count();
  // AssertionText catches the exception and returns its message, so the text is compared as it is
  // shown.
  EXPECT_EQ(AssertionText([&] {
              ScriptDeskSetAccessRights(Script(), secured, &holder, "Clerks;Nobody;Administrators", "Docs", "", 1);
            }),
            "Система не нашла роли [Nobody] при задании прав пользователей");
  // Clerks, before Nobody, got its record; Administrators, after it, was never reached: one more
  // than before.
  EXPECT_EQ(secured->Count(), before + 1);
  EXPECT_EQ(secured->GetEntity(before)->GetFieldEntity("Subject"), clerks);
}

TEST_F(ScriptRecords, TheThreeReactions) {
  // A typed password becomes its hash.
  FHolder->SetFieldValue(FUser, "PasswordText", "Пароль1");
  const QString hash = VarToStr(FUser->GetFieldValue("Password"));
  // The hash starts with the scheme's name, so a check can tell it apart from the older stored
  // form below.
  EXPECT_TRUE(hash.startsWith("pbkdf2-sha256$")) << hash.toStdString();
  EXPECT_TRUE(VerifyPassword(hash, "Пароль1"));
  EXPECT_EQ(Coll("SysUsers")->EntityByID(FAdmin->ID())->GetFieldValue("Password"),
            Variant("D41D8CD98F00B204E9800998ECF8427E"));  // the hash of the empty text

  // A change of the mail settings takes the verification back.
  TEntity* constants = Stored("SysConstants", 1);
  TEntity* service = Stored("MailServices", 1, "@mail.ru");
  // Each row gives a field of the constants, the value to set and whether IsMailVerified must
  // still be true afterwards.
  const struct {
    const char* Field;
    Variant Value;
    bool StaysVerified;
  } changes[] = {
      {"MailLogin", "desk@mail.ru", false},
      {"MailPassword", "secret", false},
      {"MailService", static_cast<TObject*>(service), false},
      {"Description", "описание", true},
      {"MailFromName", "Desk", true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.Field);
    // The flag is set back to true without a holder before each change, so each row is judged on
    // its own.
    constants->FieldInternalSetValue("IsMailVerified", true);
    // An object value goes through SetFieldEntity, since the MailService field holds a record.
    if (change.Value.IsObject())
      FHolder->SetFieldEntity(constants, change.Field, service);
    else
      FHolder->SetFieldValue(constants, change.Field, change.Value);
    EXPECT_EQ(VarAsBoolean(constants->GetFieldValue("IsMailVerified")), change.StaysVerified);
  }

  // The period filter shows its dates only while it is active.
  auto params = std::make_unique<TEntity>(FDomain.get(), FConfiguration->ActionByName("#FilterByPeriod"));
  // Subscribing and processing the fields is what lets the IsActive reaction run on later changes.
  params->SubscribeFields();
  params->ProcessFields();
  TTestHolder holder(FSession.get());
  // false, true, false checks that the dates are hidden, shown, and hidden again.
  for (bool active : {false, true, false}) {
    SCOPED_TRACE(active);
    holder.SetFieldValue(params.get(), "IsActive", active);
    EXPECT_EQ(params->FieldByName("FromDate")->UIState(), active ? vsFullAccess : vsHidden);
    EXPECT_EQ(params->FieldByName("ToDate")->UIState(), active ? vsFullAccess : vsHidden);
  }
}

// Always 8 characters of the alphabet, from the system's random source.
TEST_F(ScriptRecords, GeneratedPasswords) {
  // The alphabet holds 64 characters.
  const QString alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_#";
  QSet<QString> seen;
  QSet<QChar> used;
  for (int i = 0; i < 2000; ++i) {
    const QString password = TScript::GeneratePassword();
    ASSERT_EQ(password.size(), 8) << password;
    for (QChar c : password) {
      ASSERT_TRUE(alphabet.contains(c)) << password;
      used.insert(c);
    }
    seen.insert(password);
  }
  // 2000 passwords without a repeat.
  EXPECT_EQ(seen.size(), 2000);
  // 16 000 draws over 64 characters give each about 250 on average, so a missing one points to the
  // generator.
  EXPECT_EQ(used.size(), alphabet.size());  // 16 000 draws reach every character

  // The action sets it on the user, stores only its hash and shows it once.
  TFakeView* view = FAdminUI->Root()->Add(
      "GeneratePassword", dkAction, FConfiguration->DefinitionByName("SysUsers")->ActionByName("GeneratePassword"));
  // The action is run for a SysUsers record and reports that it handled it.
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "GeneratePassword", FUser, nullptr, nullptr));
  ASSERT_EQ(FAdminUI->Calls.size(), 1);
  ASSERT_TRUE(FAdminUI->Calls[0].startsWith("message Новый пароль: ")) << FAdminUI->Calls[0];
  // The password is what follows the message's prefix, read from the one UI call.
  const QString password = FAdminUI->Calls[0].mid(QStringLiteral("message Новый пароль: ").size());
  EXPECT_EQ(password.size(), 8);
  // Only the hash is stored, and it must accept the password shown.
  EXPECT_TRUE(VerifyPassword(VarToStr(FUser->GetFieldValue("Password")), password));
  // Not a record of SysUsers: not this action.
  EXPECT_FALSE(Script()->InternalExecuteAction(view, "GeneratePassword", Doc("doc"), nullptr, nullptr));
}

TEST_F(ScriptRecords, TheMailCheckMarksTheSettingsAndSaysWhy) {
  TEntity* constants = Stored("SysConstants", 1);
  TFakeView* view =
      FAdminUI->Root()->Add("CheckEmailConnection", dkAction,
                            FConfiguration->DefinitionByName("SysConstants")->ActionByName("CheckEmailConnection"));
  // Each case gives the service's answer, whether the settings end verified, and the single
  // message shown; an empty answer means success.
  const struct {
    const char* Answer;
    bool Verified;
    const char* Message;
  } cases[] = {
      {"", true, "message SMTP сервер настроен правильно"},
      {"Can't login to SMTP-server. Account: [desk]", false, "message Can't login to SMTP-server. Account: [desk]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    // The fake answers with c.Answer, so no real connection is tried.
    Script()->SetWebHelper(std::make_unique<TFakeWebIntegrations>(c.Answer));
    // The calls are cleared so that each case sees only its own message.
    FAdminUI->Calls.clear();
    EXPECT_TRUE(Script()->InternalExecuteAction(view, "CheckEmailConnection", constants, nullptr, nullptr));
    EXPECT_EQ(VarAsBoolean(constants->GetFieldValue("IsMailVerified")), c.Verified);
    EXPECT_EQ(FAdminUI->Calls, QStringList{c.Message});
  }

  // Without a mail service the service answers at once: not configured.
  TWebIntegrations service;
  // A TWebIntegrations with no mail service set up returns this text without trying to connect.
  EXPECT_EQ(service.CheckEmailConnection(FDomain.get()),
            "Ошибка. Приложение не настроено для работы с электронной почтой");
}

// The entry points leave records outside a collection alone.
TEST_F(ScriptRecords, EntryPointsOutsideACollection) {
  TEntity* doc = Doc("doc");
  auto params = std::make_unique<TEntity>(FDomain.get(), FConfiguration->ActionByName("Add"));
  // A null pointer, the null record and an action's parameter record all lie outside any
  // collection.
  for (TEntity* entity : {static_cast<TEntity*>(nullptr), NullEntity(), params.get()}) {
    // Outside a collection there is nothing to check and nothing to forbid, so both calls answer
    // true and the name is empty.
    EXPECT_TRUE(Script()->CheckField(entity, "Name"));
    EXPECT_TRUE(Script()->CanChangeField(FUserUI.get(), entity, "Name"));
    EXPECT_EQ(Script()->DisplayName(entity), "");
  }
  EXPECT_EQ(Script()->DisplayName(doc), "doc");
  // A stored record gets style 1 from Docs.
  EXPECT_EQ(Script()->CalculateStyle("Docs", doc), 1);
  // Without a record the report value is an empty string of kind fkString.
  const TReportValue value = Script()->GetReportValue(nullptr, "Anything", 0, 0);
  EXPECT_EQ(value.Value, Variant(""));
  EXPECT_EQ(value.FieldKind, fkString);
  // A user's role link shows both names.
  ASSERT_EQ(FAdmin->GetFieldList("Roles").size(), 1u);
  // The role link shows the login and the role's name, separated by " : ".
  EXPECT_EQ(FAdmin->GetFieldList("Roles").front()->DisplayName(), "admin : Администраторы");
}

}  // namespace
