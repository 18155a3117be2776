/*
 * Supplies shared fixtures for the domain tests: two scripted configurations, a change holder that
 * traces its calls, an in-memory storage and a view that records domain messages. RegisterDesk
 * chooses which script to register. TDomainTest::SetUp then opens that configuration and builds a
 * domain on a TMemoryStorage. When the configuration has those collections, it also adds a user,
 * an admin and the administrators' role, and creates sessions and a holder for the user. Reactions
 * declared by the desk script append to the process-wide DeskReactions list, which SetUp clears.
 * TTestHolder and TMemoryStorage keep traces (Calls, WriteTrace) and counters that tests compare
 * with expected sequences.
 */
#include "DomainDesk.h"

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uDomainSync.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uPaths.h"

namespace {

// Values 0 to 2 line up with the names and display names given to the "DeskStates" state machine;
// the Docs state field defaults to 1, dsDraft.
enum TDeskState : uint8_t { dsNone, dsDraft, dsSent };

// Gives "-" for no entity, "null" for a null entity, the Name value when the entity has that
// field, and its ID otherwise.
QString NameOf(TEntity* AEntity) {
  if (!AEntity) return QStringLiteral("-");
  if (AEntity->IsNull()) return QStringLiteral("null");
  return AEntity->FieldExists("Name") ? VarToStr(AEntity->GetFieldValue("Name")) : QString::number(AEntity->ID());
}

// Builds a reaction that appends "label entity parameter" to DeskReactions and adds " (no holder)"
// when it is called without a change holder.
TReactionProc Logging(const QString& ALabel) {
  return [ALabel](TUserSession*, TChangeHolder* AHolder, TEntity* AEntity, TEntity* AParameter) {
    DeskReactions() << ALabel + QLatin1Char(' ') + NameOf(AEntity) + QLatin1Char(' ') + NameOf(AParameter) +
                           (AHolder ? QString() : QStringLiteral(" (no holder)"));
  };
}

class TDomainDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override {
    FAppTitle = QStringLiteral("Domain desk");
    FVersion = QStringLiteral("1.0");
  }

  // Defines the collections the domain tests use: field kinds of every sort on Things and Gauges,
  // linked Funds, Employees, Reports and Docs, and a user-role link table. A mixin with two
  // collections built on it, and an environment-specific Settings collection, complete the set.
  void DoCreateDefinitions() override {
    TDefinition* things = AddDefinition(110, "Things", "", "Вещи", "", 0, clkLibrary);
    things->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    things->AddSimpleFieldDef("Qty", "qty", "Количество", 0, Variant::Null(), Variant::Null(), fkInteger);
    things->AddSimpleFieldDef("Price", "price", "Цена", 0, Variant::Null(), Variant::Null(), fkCurrency);
    things->AddSimpleFieldDef("D", "d", "Дата", Variant::Null(), Variant::Null(), Variant::Null(), fkDateTime);
    things->AddSimpleFieldDef("B", "b", "Флаг", false, Variant::Null(), Variant::Null(), fkBoolean);
    things->AddSimpleFieldDef("C", "c", "Цвет", Variant::Null(), Variant::Null(), Variant::Null(), fkColor);
    // Things refers to itself through Ref, and the Items list below collects the Things whose Ref
    // points back at the owner.
    things->AddEntityFieldDef("Ref", "ref", "Ссылка", "", "Things");
    things->AddListFieldDef("Items", "Ref", "Ссылки", "Things");
    things->AddBlobFieldDef("Data", "data", "Данные");

    TDefinition* gauges = AddDefinition(111, "Gauges", "", "Датчики", "", 0, clkLibrary);
    // The default -1 is also declared as the field's null value, so a fresh gauge starts with that
    // value.
    gauges->AddSimpleFieldDef("Level", "level", "Уровень", -1, Variant::Null(), Variant::Null(), fkInteger)
        ->SetNullValue(-1);
    gauges->AddSimpleFieldDef("Title", "title", "Название", Variant::Null(), Variant::Null(), 50, fkString, "", "",
                              vsFullAccess, cfLocalizable);
    gauges->AddSimpleFieldDef("Note", "", "Заметка", Variant::Null(), Variant::Null(), 50, fkString, "", "",
                              vsFullAccess, cfNotSave);
    gauges->AddSimpleFieldDef("Start", "start", "Начало", "+1y-1d", Variant::Null(), Variant::Null(), fkDateTime);
    // Code is required and declares the empty string as its null value.
    gauges
        ->AddSimpleFieldDef("Code", "code", "Код", Variant::Null(), Variant::Null(), 10, fkString, "", "", vsFullAccess,
                            cfRequired)
        ->SetNullValue(QString());

    TDefinition* funds = AddDefinition(120, "Funds", "", "Фонды", "", 0, clkLibrary);
    funds->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    funds->AddSimpleFieldDef("Department", "department", "Отдел", Variant::Null(), Variant::Null(), 50, fkString);
    funds->AddListFieldDef("Reports", "Fund", "Отчёты", "Reports");
    funds->AddListFieldDef("Docs", "Owner", "Документы", "Docs", "", "", vsFullAccess, 0, estSortByName, "", rpStrong);

    TDefinition* employees = AddDefinition(121, "Employees", "", "Сотрудники", "", 0, clkLibrary);
    employees->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    employees->AddEntityFieldDef("Fund", "fund", "Фонд", "", "Funds");

    TDefinition* reports = AddDefinition(122, "Reports", "", "Отчёты", "", 0, clkDocument);
    // Report codes carry the "R-" prefix set on this definition.
    reports->SetPrefix("R-");
    reports->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    reports->AddEntityFieldDef("Fund", "fund", "Фонд", "", "Funds");
    reports->AddEntityFieldDef("Manager", "manager", "Менеджер", "", "Employees", 0, vsFullAccess, 0, estSortByName, "",
                               "Fund=Fund");
    reports->AddSimpleFieldDef("Amount", "amount", "Сумма", 0, Variant::Null(), Variant::Null(), fkCurrency);
    reports->AddSimpleFieldDef("DocCode", "doc_code", "Номер", Variant::Null(), Variant::Null(), 20, fkString);

    TDefinition* docs = AddDefinition(123, "Docs", "", "Документы", "", 0, clkLibrary);
    docs->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    docs->AddEntityFieldDef("Owner", "owner", "Владелец", "", "Funds");

    Configuration()
        ->Enums()
        ->AddStateMachine("DeskStates", EnumTypeInfo<TDeskState>("TDeskState", {"dsNone", "dsDraft", "dsSent"}))
        ->AddDisplayNames({"", "Черновик", "Отправлен"});
    // The state field starts at 1 and follows the "DeskStates" machine registered just above, so
    // that machine must exist before this call.
    docs->AddStateFieldDef("State", "state", "Состояние", 1, "DeskStates");
    docs->AddSimpleFieldDef("Kind", "kind", "Вид", 0, Variant::Null(), Variant::Null(), fkEnum, "", "", vsFullAccess, 0,
                            "Nowhere");
    docs->AddSimpleFieldDef("Month", "month", "Месяц", 2, Variant::Null(), Variant::Null(), fkEnum, "", "",
                            vsFullAccess, 0, "Months");

    TDefinition* notes = AddDefinition(124, "Notes", "", "Заметки", "", 0, clkLibrary);
    notes->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    notes->AddEntityFieldDef("Subject", "subject", "О чём", "", "Reports");

    TDefinition* users = AddDefinition(130, "Users", "", "Пользователи", "", 0, clkLibrary);
    users->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    users->AddListFieldDef("Roles", "User", "Роли", "UserRoles", "Role");
    TDefinition* roles = AddDefinition(131, "Roles", "", "Роли", "", 0, clkLibrary);
    roles->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    TDefinition* userRoles = AddDefinition(132, "UserRoles", "", "Роли пользователей", "", 0, clkLibrary);
    userRoles->AddEntityFieldDef("User", "user", "Пользователь", "", "Users");
    userRoles->AddEntityFieldDef("Role", "role", "Роль", "", "Roles");

    // Partners is a mixin; Banks and Shops name it as their base, and Notes.Partner refers to the
    // mixin rather than to either collection.
    AddDefinition(50, "Partners", "", "Партнёры", "", 0, clkMixin)
        ->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);
    AddDefinition(51, "Banks", "Partners", "Банки", "", 0, clkLibrary);
    AddDefinition(52, "Shops", "Partners", "Магазины", "", 0, clkLibrary);
    notes->AddEntityFieldDef("Partner", "partner", "Партнёр", "", "Partners");

    TDefinition* settings = AddDefinition(140, "Settings", "", "Настройки", "", ccEnvSpecific, clkLibrary);
    settings->AddSimpleFieldDef("Name", "name", "Имя", Variant::Null(), Variant::Null(), 50, fkString);

    // Each reaction is keyed by its field chains; the second and third give several chains
    // separated by ';', all logged under one label.
    RegisterReaction("Reports", "Name.Fund", Logging("Name.Fund"));
    RegisterReaction("Notes", "Name.Subject;Name.Fund.Subject", Logging("Notes"));
    RegisterReaction("Users", "Roles;Role.Roles", Logging("Roles"));
  }
};

// Smaller configuration for the query tests: departments, a Persons mixin with two collections on
// it, and a back list from a department to its staff.
class TQueryDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("QueryDesk"); }

  void DoCreateDefinitions() override {
    TDefinition* departments = AddDefinition(110, "Departments", "", "Departments", "", 0, clkLibrary);
    departments->AddSimpleFieldDef("Name", "name", "Name", Variant::Null(), Variant::Null(), 100, fkString);

    TDefinition* persons = AddDefinition(120, "Persons", "", "Persons", "", 0, clkMixin);
    persons->AddSimpleFieldDef("Name", "name", "Name", Variant::Null(), Variant::Null(), 100, fkString);
    persons->AddSimpleFieldDef("Kind", "kind", "Kind", 0, Variant::Null(), Variant::Null(), fkInteger);
    persons->AddSimpleFieldDef("Total", "total", "Total", 0.0, Variant::Null(), Variant::Null(), fkFloat);
    persons->AddSimpleFieldDef("Paid", "paid", "Paid", 0.0, Variant::Null(), Variant::Null(), fkFloat);
    persons->AddSimpleFieldDef("Active", "active", "Active", false, Variant::Null(), Variant::Null(), fkBoolean);
    persons->AddEntityFieldDef("Dept", "dept", "Department", "", "Departments");
    // Author refers to the SysUsers collection, which this script does not define itself.
    persons->AddEntityFieldDef("Author", "author", "Author", "", "SysUsers");
    AddDefinition(121, "Employees", "Persons", "Employees", "", 0, clkLibrary);
    AddDefinition(122, "Contractors", "Persons", "Contractors", "", 0, clkLibrary);

    // Staff is added once Employees exists; it lists the employees whose Dept points at the
    // department.
    departments->AddListFieldDef("Staff", "Dept", "Staff", "Employees");
  }
};

}  // namespace

// Only the exact name "QueryDesk" selects the query script; any other value registers the domain
// desk script under "DomainDesk".
void RegisterDesk(const QString& AConfiguration) {
  if (AConfiguration == QLatin1String("QueryDesk"))
    TScript::RegisterScript<TQueryDeskScript>("QueryDesk");
  else
    TScript::RegisterScript<TDomainDeskScript>("DomainDesk");
}

QStringList& DeskReactions() {
  // A function-local static, so one list lives for the whole test process; TDomainTest::SetUp
  // clears it before each test.
  static QStringList log;
  return log;
}

// --- TTestHolder ---

void TTestHolder::SetFieldValue(TEntity* AEntity, const QString& AFieldName, const Variant& AValue) {
  // Passes plain values straight through without adding to Calls, unlike entity references below.
  AEntity->_SetFieldValue(this, AFieldName, AValue);
}

void TTestHolder::SetFieldEntity(TEntity* AEntity, const QString& AFieldName, TEntity* AValue) {
  Calls << QStringLiteral("set %1.%2").arg(AEntity->CollectionName(), AFieldName);
  AEntity->_SetFieldEntity(this, AFieldName, AValue);
}

void TTestHolder::SetFieldStream(TEntity* AEntity, const QString& AFieldName, std::unique_ptr<TStream> AStream) {
  AEntity->_SetFieldStream(this, AFieldName, std::move(AStream));
}

void TTestHolder::RegisterEntityCreating(TEntity* AEntity) {
  Created.push_back(AEntity);
  Calls << QStringLiteral("create ") + AEntity->CollectionName();
}

void TTestHolder::RegisterEntityDeleting(TEntity* AEntity) {
  Deleted.push_back(AEntity);
  Calls << QStringLiteral("delete ") + AEntity->CollectionName();
}

// The first call for an entity and field saves that field's JSON text (empty when there is none)
// and returns false. Later calls for the same pair return true and keep the first saved text.
bool TTestHolder::KeepOldData(TEntity* AEntity, const QString& AFieldName) {
  const auto key = std::make_pair(AEntity, AFieldName);
  if (FKept.count(key)) return true;
  std::unique_ptr<TJSONValue> old = AEntity->FieldByName(AFieldName)->JSON();
  FKept[key] = old ? old->ToString() : QString();
  Calls << QStringLiteral("keep ") + AFieldName;
  return false;
}

// Drops the saved entry when the field's JSON is back to the saved text, so a value set from 5 to
// 6 and back to 5 no longer counts as kept.
void TTestHolder::RegisterFieldChanges(TEntity* AEntity, const QString& AFieldName) {
  Calls << QStringLiteral("recheck ") + AFieldName;
  auto it = FKept.find({AEntity, AFieldName});
  if (it == FKept.end()) return;
  std::unique_ptr<TJSONValue> now = AEntity->FieldByName(AFieldName)->JSON();
  if ((now ? now->ToString() : QString()) == it->second) FKept.erase(it);
}

// Runs the reactions registered for exactly this field chain at once, passing the holder's session
// and the holder itself; a chain with none registered only leaves its trace line.
void TTestHolder::ScheduleCalculation(const QString& AFieldChain, TEntity* AInstance, TEntity* AParameter) {
  Calls << QStringLiteral("schedule ") + AFieldChain;
  const std::vector<TReactionRef>* reactions = AInstance->Definition()->Reactions()->FindReactions(AFieldChain);
  if (!reactions) return;
  for (const TReactionRef& reaction : *reactions) reaction->Proc(Session(), this, AInstance, AParameter);
}

// --- TMemoryStorage ---

TMemoryStorage::TRow& TMemoryStorage::Row(const QString& ATable, int AID) {
  // operator[] creates the table and row when missing, and the row's "id" value is always set to
  // AID.
  TRow& row = Tables[ATable][AID];
  row.Values.insert(QStringLiteral("id"), AID);
  return row;
}

Variant TMemoryStorage::DoReadValue(const QString& ATag, TFieldKind AFieldKind) {
  (void)AFieldKind;
  // Reads from the row set as current by DoReadGroup or DoWriteItem; with no current row or no
  // such tag the result is Null.
  return FCurrent ? FCurrent->Values.value(ATag, Variant::Null()) : Variant::Null();
}

void TMemoryStorage::DoWriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey) {
  (void)AFieldKind;
  (void)AIsKey;
  if (FCurrent) FCurrent->Values.insert(ATag, AValue);
}

std::unique_ptr<TStream> TMemoryStorage::DoReadStream(const QString& ATag) {
  // A missing tag gives nullptr, and a present one gives a new stream holding a copy of the stored
  // bytes.
  if (!FCurrent || !FCurrent->Streams.contains(ATag)) return nullptr;
  return std::make_unique<TStream>(FCurrent->Streams.value(ATag));
}

void TMemoryStorage::DoWriteStream(const QString& ATag, const TStream* AStream) {
  if (!FCurrent) return;
  // Writing a null stream removes the tag's bytes from the row.
  if (AStream)
    FCurrent->Streams.insert(ATag, AStream->Data());
  else
    FCurrent->Streams.remove(ATag);
}

// Changes come only from the GetChangesFunc hook: no hook or a null result gives false. Otherwise
// each update is passed to AFunc until it returns false, and the result is still true.
bool TMemoryStorage::DoReadChanges(int ALogID, const TChangeSetFunc& AFunc) {
  std::unique_ptr<TJSONObject> changes = GetChangesFunc ? GetChangesFunc(ALogID) : nullptr;
  if (!changes) return false;
  const TJSONArray* updates = changes->ExtractArray(QStringLiteral("updates"));
  for (int i = 0; updates && i < updates->Size(); ++i) {
    int logID = -1;
    TLogChangeSet set = ChangeSetFromJSON(updates->Get(i), logID);
    if (!AFunc(set)) break;
  }
  return true;
}

// FailAfterRows below zero turns the failure off; a value N throws after N rows have been read, so
// 2 reads two rows and throws on the third. Current is cleared before the throw, and
// AfterReadGroup runs only after a full read.
void TMemoryStorage::DoReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) {
  int read = 0;
  for (TRow& row : Tables[ATag]) {
    if (FailAfterRows >= 0 && read == FailAfterRows) {
      FCurrent = nullptr;
      throw Exception(QStringLiteral("no such column"));
    }
    FCurrent = &row;
    AReadFunc(this);
    ++read;
  }
  FCurrent = nullptr;
  if (AfterReadGroup) AfterReadGroup(ATag);
}

// Writes counts every call, so FailOnWrite set to N throws on the Nth call before anything is
// traced or written; 0 or less never throws.
void TMemoryStorage::DoWriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) {
  ++Writes;
  if (FailOnWrite > 0 && Writes == FailOnWrite) throw Exception(QStringLiteral("disk full"));
  // The trace names the action by the save action's value, followed by the active table and the
  // id.
  static const char* const actions[] = {"none", "insert", "update", "delete"};
  WriteTrace << QStringLiteral("%1 %2 %3").arg(QLatin1String(actions[ASaveAction]), Active).arg(AID);
  if (ASaveAction == esaDelete) {
    Tables[Active].remove(AID);
    return;
  }
  // The code below writes through FCurrent, so BeginRow must leave it on the row for Active and
  // AID; it is cleared once the write function has run.
  BeginRow(Active, AID);
  FCurrent->Values.insert(QStringLiteral("log_id"), ALogID);
  if (AWriteFunc) AWriteFunc(this);
  FCurrent = nullptr;
}

int TMemoryStorage::DoBeginTransaction() {
  // A transaction copies all tables; a second begin replaces the copy, and the returned id is
  // always 1.
  FSnapshot = Tables;
  return 1;
}

void TMemoryStorage::DoCommitTransaction(int ATransactionID) {
  (void)ATransactionID;
  FSnapshot.reset();
  ++Commits;
}

void TMemoryStorage::DoRollbackTransaction(int ATransactionID) {
  (void)ATransactionID;
  // Restores the copy taken at the start, or changes nothing when there is none, and counts the
  // rollback either way.
  if (FSnapshot) Tables = std::move(*FSnapshot);
  FSnapshot.reset();
  ++Rollbacks;
}

bool TMemoryStorage::DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) {
  (void)ATag;
  // Runs the structure callback, then reports StructureInOrder so a test can pretend the stored
  // structure is out of date.
  if (ASyncFunc) ASyncFunc();
  return StructureInOrder;
}

void TMemoryStorage::DoSyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) {
  (void)ATag;
  (void)AKind;
  (void)ASize;
}

// --- TTestView ---

void TTestView::DomainChanged(const TDomainChangeMessage& AMessage) {
  // Keeps the whole message and its sender, and builds a "kind:name" text. Entity parameters are
  // named by display name or "<null>", and kinds not in the switch show as their number.
  Messages.push_back(AMessage);
  Senders.push_back(AMessage.Sender);
  auto* entity = dynamic_cast<TEntity*>(AMessage.Parameter);
  const QString name =
      entity ? (entity->IsNull() ? QStringLiteral("<null>") : entity->DisplayName()) : QStringLiteral("-");
  QString kind;
  switch (AMessage.Kind) {
    case dckEntityAdded:
      kind = QStringLiteral("added");
      break;
    case dckEntityRemoved:
      kind = QStringLiteral("removed");
      break;
    case dckEntityChanged:
      kind = QStringLiteral("changed");
      break;
    case dckSelectionChanged:
      kind = QStringLiteral("selected");
      break;
    case dckViewStateChanged:
      kind = QStringLiteral("state");
      break;
    default:
      kind = QString::number(AMessage.Kind);
      break;
  }
  Texts << kind + QLatin1Char(':') + name;
}

// Counts the recorded messages of one kind, for example how many dckEntityChanged arrived.
int TTestView::Count(int AKind) const {
  int count = 0;
  for (const TDomainChangeMessage& message : Messages)
    if (message.Kind == AKind) ++count;
  return count;
}

// --- TDomainTest ---

TDomainTest::TDomainTest(const QString& AConfiguration) : FConfigurationName(AConfiguration) {}

void TDomainTest::SetUp() {
  // Temporary folders are set up before the base SetUp opens anything on disk.
  UseTempFolders();
  if (FConfigurationName == QLatin1String("QueryDesk")) {
    // The query tests run with invariant format settings and a Russian default locale.
    FormatSettings() = TFormatSettings::Invariant();
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  }
  TDeskFixture::SetUp();
  DeskReactions().clear();
  RegisterScripts();
  OpenConfiguration(FConfigurationName);
  // Stops when opening the configuration failed, since everything after needs it.
  if (HasFatalFailure()) return;
  FDomain = std::make_unique<TDomain>(nullptr, FConfiguration, nullptr, "black", "");
  auto storage = std::make_unique<TMemoryStorage>();
  // The domain owns the storage after the move; FStorage is a raw pointer that stays valid only
  // while FDomain lives.
  FStorage = storage.get();
  FDomain->SetStorage(std::move(storage));

  if (Coll("SysUsers")) {
    TTestHolder setup(FDomain->DomainSession());
    FUser = Coll("SysUsers")->CreateNewEntity(&setup);
    setup.SetFieldValue(FUser, "Login", "user");
    setup.SetFieldValue(FUser, "Name", "User");
    FAdmin = Coll("SysUsers")->CreateNewEntity(&setup);
    setup.SetFieldValue(FAdmin, "Login", "admin");
    setup.SetFieldValue(FAdmin, "Name", "Admin");
  }
  if (Coll("SysRoles")) {
    // The administrators' role, as every domain has it.
    Stored("SysRoles", 1, "Администраторы");
    TTestHolder setup(FDomain->DomainSession());
    FDomain->DomainSession()->AddUserRole(&setup, FAdmin, 1);
  }
  FSession = std::make_unique<TUserSession>(FDomain.get(), FUser);
  FAdminSession = std::make_unique<TUserSession>(FDomain.get(), FAdmin);
  FHolder = std::make_unique<TTestHolder>(FSession.get());
}

void TDomainTest::TearDown() {
  // The holder and sessions were made from the domain, so they are released before it.
  FHolder.reset();
  FSession.reset();
  FAdminSession.reset();
  FDomain.reset();
  TDeskFixture::TearDown();
}

TEntity* TDomainTest::New(const QString& ACollection, const QString& AName, TChangeHolder* AHolder) {
  // Name is set with a null holder, so the holder records no change for it.
  TEntity* entity = Coll(ACollection)->CreateNewEntity(AHolder, -1, nullptr);
  if (!AName.isEmpty()) entity->_SetFieldValue(nullptr, "Name", AName);
  return entity;
}

// Makes an entity that looks loaded from storage: created with its ID, fields subscribed and
// processed, and Name set without change tracking. The display name is then refreshed from it.
TEntity* TDomainTest::Stored(const QString& ACollection, int AID, const QString& AName) {
  TEntity* entity = Coll(ACollection)->InternalCreateEntity(AID, false);
  entity->SubscribeFields();
  entity->ProcessFields();
  if (!AName.isEmpty()) entity->FieldInternalSetValue("Name", AName);
  entity->UpdateDisplayName();
  return entity;
}

TEntity* TDomainTest::Add(const QString& ACollection, const QString& AName, int AKind, double ATotal, TEntity* ADept) {
  TEntity* entity = Coll(ACollection)->CreateNewEntity(FHolder.get());
  Set(entity, "Name", AName);
  // Only collections with a Kind field, such as the query desk's persons, also get Kind, Total and
  // an optional department.
  if (entity->FieldExists("Kind")) {
    Set(entity, "Kind", AKind);
    Set(entity, "Total", ATotal);
    if (ADept) SetEntity(entity, "Dept", ADept);
  }
  return entity;
}

void TDomainTest::Set(TEntity* AEntity, const QString& AFieldName, const Variant& AValue) {
  FHolder->SetFieldValue(AEntity, AFieldName, AValue);
}

void TDomainTest::SetEntity(TEntity* AEntity, const QString& AFieldName, TEntity* AValue) {
  FHolder->SetFieldEntity(AEntity, AFieldName, AValue);
}

QStringList TDomainTest::Names(const std::vector<TEntity*>& AEntities) {
  QStringList names;
  // Null entities show as "<null>", matching the text used by TTestView.
  for (TEntity* entity : AEntities) names << (entity->IsNull() ? QStringLiteral("<null>") : entity->DisplayName());
  return names;
}

QStringList TDomainTest::LogLines() const {
  QStringList lines;
  TLogger* logger = FDomain->Logger();
  // "hh:nn:ss.zzz [ ] " before the message.
  for (int i = 0; i < logger->Count(); ++i) lines << logger->Items(i).mid(17).trimmed();
  return lines;
}

// Runs the action and keeps the message text up to its last " (src/" location suffix, so "Bad
// value (src/x.cpp:12)" becomes "Bad value"; text without a suffix is returned whole.
QString AssertionText(const std::function<void()>& AAction) {
  const QString text = MessageUpToLine(AAction);
  const qsizetype at = text.lastIndexOf(QStringLiteral(" (src/"));
  return at < 0 ? text : text.left(at);
}
