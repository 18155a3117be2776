/*
 * Builds the presentation tests' desk from two parts: a script that declares the PresenterDesk
 * definitions, enumeration and actions and records the actions it runs, and a fixture that brings
 * up a domain from that script. TPresenterTest::SetUp registers SQLite storage and the script,
 * copies the shipped layouts, and optionally writes the deployment setting. It then opens the
 * configuration, creates, opens and runs the domain, and adds two users. The recorded action names
 * and the failure text are function-local statics shared with the tests, which is why SetUp clears
 * them each time. AddStored, AddUser and SetStored each wrap their writes in one atomic
 * modification of the domain's own session.
 */
#include "PresenterDesk.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

namespace {

// Values of the ReportStages state machine; their order matches the names and display names given
// where it is added.
enum TReportStage : uint8_t { rsNone, rsDraft, rsSent };

class TPresenterDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override {
    FAppTitle = QStringLiteral("Presenter desk");
    FVersion = QStringLiteral("1.0");
  }

  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* persons = AddDefinition(130, "Persons", "", "Люди", "", 0, clkMixin);
    persons->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    AddDefinition(131, "Employees", "Persons", "Сотрудники", "", 0, clkLibrary);
    AddDefinition(132, "Contractors", "Persons", "Подрядчики", "", 0, clkLibrary);

    TDefinition* funds = AddDefinition(110, "Funds", "", "Фонды", "", 0, clkLibrary);
    funds->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    funds->AddSimpleFieldDef("Code", "code", "Код", null, null, 10, fkString);
    funds->AddEntityFieldDef("Manager", "manager", "Управляющий", "", "Persons");
    // The Reports list is keyed by Fund, the entity field that Reports declares further down.
    funds->AddListFieldDef("Reports", "Fund", "Отчёты", "Reports");
    funds->AddAction("Audit", "Проверить", -1, 0);

    // The state machine is added before Reports, whose Stage field refers to it by the name
    // ReportStages.
    Configuration()
        ->Enums()
        ->AddStateMachine("ReportStages", EnumTypeInfo<TReportStage>("TReportStage", {"rsNone", "rsDraft", "rsSent"}))
        ->AddDisplayNames({"", "Черновик", "Отправлен"});
    TDefinition* reports = AddDefinition(120, "Reports", "", "Отчёты", "", 0, clkDocument);
    reports->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    reports->AddEntityFieldDef("Fund", "fund", "Фонд", "", "Funds");
    reports->AddSimpleFieldDef("Amount", "amount", "Сумма", 0, null, null, fkInteger);
    reports->AddBlobFieldDef("Data", "data", "Данные");
    // Secret and Trace differ in their flag: cfHideInEditor keeps Secret out of editors, and
    // cfHideInGrid keeps Trace out of list columns.
    reports->AddSimpleFieldDef("Secret", "secret", "Служебное", null, null, 20, fkString, "", "", vsFullAccess,
                               cfHideInEditor);
    reports->AddSimpleFieldDef("Trace", "trace", "След", null, null, 20, fkString, "", "", vsFullAccess, cfHideInGrid);
    reports->AddStateFieldDef("Stage", "stage", "Стадия", 1, "ReportStages");
    reports->AddAction("Send", "Отправить", -1, 0);

    TDefinition* letters = AddDefinition(121, "Letters", "", "Письма", "", 0, clkDocument);
    letters->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    letters->AddSimpleFieldDef("DocDate", "doc_date", "Дата", null, null, null, fkDateTime);
    letters->AddEntityFieldDef("Fund", "fund", "Фонд", "", "Funds");
    letters->AddSimpleFieldDef("TotalAmount", "total_amount", "Итого", null, null, null, fkFloat);
    // Chained on the definition: Name values are counted and TotalAmount is summed.
    letters->AddAggregation("Name", akCount)->AddAggregation("TotalAmount", akSum);
    // Counters is marked ccNotSave, and Archive ccReadOnly and grouped by Name, giving the tests
    // one unstored and one read-only library.
    AddDefinition(140, "Counters", "", "Счётчики", "", ccNotSave, clkLibrary)
        ->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    AddDefinition(150, "Archive", "", "Архив", "", ccReadOnly, clkLibrary)
        ->SetGroupFieldName("Name")
        ->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);

    // Recalc carries one integer parameter, Level; Ping has none.
    AddAction("Recalc", "Пересчитать", -1, 0)->AddSimpleFieldDef("Level", "level", "Уровень", 1, null, null, fkInteger);
    AddAction("Ping", "Пинг", -1, 0);
  }

  // Only the four desk actions are handled here; any other name returns false. Each handled name
  // is recorded before the failure check, so a Ping that throws still shows up in DeskActions.
  bool DoExecuteAction(TAbstractView*, const QString& AActionName, TObject*, TEntity*, TChangeHolder*) override {
    if (AActionName != QLatin1String("Audit") && AActionName != QLatin1String("Send") &&
        AActionName != QLatin1String("Recalc") && AActionName != QLatin1String("Ping"))
      return false;
    DeskActions() << AActionName;
    const QString failure = DeskActionFailure();
    // A failure text starting with "std:" throws std::runtime_error with the rest of the text,
    // e.g. "std:boom" throws "boom"; any other non-empty text throws Exception with the whole
    // text.
    if (AActionName == QLatin1String("Ping") && failure.startsWith(QLatin1String("std:")))
      throw std::runtime_error(failure.mid(4).toStdString());
    if (AActionName == QLatin1String("Ping") && !failure.isEmpty()) throw Exception(failure);
    return true;
  }
};

// Copies every .dfm file from the build-time layouts folder into ATarget, creating it first;
// QFile::copy does not overwrite, so a file already there is kept.
void CopyShippedLayouts(const QString& ATarget) {
  QDir().mkpath(ATarget);
  const QDir source(QStringLiteral(DESK_LAYOUTS_DIR));
  for (const QString& name : source.entryList({QStringLiteral("*.dfm")}, QDir::Files))
    QFile::copy(source.filePath(name), ATarget + QLatin1Char('/') + name);
}

}  // namespace

// One list shared by the script and every test in the process; TPresenterTest::SetUp clears it.
QStringList& DeskActions() {
  static QStringList actions;
  return actions;
}

QString& DeskActionFailure() {
  static QString failure;
  return failure;
}

void RegisterPresenterDesk() {
  TScript::RegisterScript<TPresenterDeskScript>(QStringLiteral("PresenterDesk"));
}

void TRecordingListener::DomainChanged(const TDomainChangeMessage& AMessage) {
  Messages.push_back(AMessage);
}

// Counts the recorded messages of one kind; 0 when none match.
int TRecordingListener::Count(int AKind) const {
  int count = 0;
  for (const TDomainChangeMessage& message : Messages)
    if (message.Kind == AKind) ++count;
  return count;
}

void TPresenterTest::SetUp() {
  UseTempFolders();
  RegisterSQLiteStorage();
  TDeskFixture::SetUp();
  // Cleared before the script is registered, so nothing left over from an earlier test is seen.
  DeskActions().clear();
  DeskActionFailure().clear();
  RegisterPresenterDesk();
  CopyShippedLayouts(LayoutsDir());
  // The setting is written into the configuration's settings file before OpenConfiguration runs,
  // which is why FDeployment only counts when it is set before SetUp.
  if (!FDeployment.isEmpty())
    TIniSettings(DomainsDir + QStringLiteral("presenterdesk/settings.ini"))
        .SetValue(QStringLiteral("Core"), QStringLiteral("Deployment"), FDeployment);
  OpenConfiguration(QStringLiteral("PresenterDesk"));
  // After a fatal failure in OpenConfiguration no domain or users are made, and FDomain stays
  // null.
  if (HasFatalFailure()) return;
  FDomain = std::make_unique<TDomain>(nullptr, FConfiguration, nullptr, QStringLiteral("black"), QString());
  FDomain->OpenStorage();
  FDomain->Run();
  // The admin gets role 1 through AddUser; the plain user gets no role.
  FAdmin = AddUser(QStringLiteral("admin"), QStringLiteral("secret"), true);
  FUser = AddUser(QStringLiteral("user"), QStringLiteral("plain"), false);
}

void TPresenterTest::TearDown() {
  FDomain.reset();
  TDeskFixture::TearDown();
}

void TPresenterTest::StopDomain() {
  FDomain.reset();
}

TEntity* TPresenterTest::AddStored(const QString& ACollection, const QString& AName) {
  TEntity* entity = nullptr;
  // The entity pointer is filled inside the modification; if the modification reports failure, the
  // expectation records it and the pointer is returned as it stands.
  const bool done = FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    entity = Coll(ACollection)->CreateNewEntity(AHolder);
    if (!AName.isEmpty()) AHolder->SetFieldValue(entity, QStringLiteral("Name"), AName);
    return true;
  });
  EXPECT_TRUE(done);
  return entity;
}

TEntity* TPresenterTest::AddUser(const QString& ALogin, const QString& APassword, bool AAdmin) {
  TEntity* user = nullptr;
  TUserSession* session = FDomain->DomainSession();
  const bool done = session->AtomicModification([&](TChangeHolder* AHolder) {
    user = Coll(QStringLiteral("SysUsers"))->CreateNewEntity(AHolder);
    AHolder->SetFieldValue(user, QStringLiteral("Login"), ALogin);
    AHolder->SetFieldValue(user, QStringLiteral("Name"), ALogin);
    AHolder->SetFieldValue(user, QStringLiteral("PasswordText"), APassword);
    // The role is added in the same modification that sets the user's fields.
    if (AAdmin) session->AddUserRole(AHolder, user, 1);
    return true;
  });
  EXPECT_TRUE(done);
  return user;
}

void TPresenterTest::SetStored(TEntity* AEntity, const QString& AFieldName, const Variant& AValue) {
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(AEntity, AFieldName, AValue);
    return true;
  }));
}
