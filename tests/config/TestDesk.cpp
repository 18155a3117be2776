/*
 * Declares the "TestDesk" configuration used by the configuration tests, plus a way for a test to
 * register a script whose declarations it supplies itself. TTestDeskScript fills the script hooks:
 * DoInit sets the title and version, DoCreateDefinitions declares enums, definitions, actions, a
 * presentation, reactions, an extension and planned tasks, and DoFinishConfiguration adjusts
 * "Folders" once every definition exists. Reactions made by LogReaction append their name to the
 * shared list from TestDeskReactionLog, which TConfigTest::SetUp clears so each test starts with
 * an empty log. TDeclaringScript hands DoCreateDefinitions to a test-supplied function, and
 * RegisterDeclaringScript registers it under any name through a factory lambda.
 */
#include "TestDesk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uPaths.h"

namespace {

// An extension class that only inherits its constructors; both "BankService" resolvers build it,
// and the test only checks that the resolver's factory returns a non-null object.
class TTestService : public TBaseExtension {
 public:
  using TBaseExtension::TBaseExtension;
};

// AName is captured by value, so the returned proc stays valid after the caller's string is gone.
// The proc ignores its four arguments, which lets the tests run it with all of them null.
TReactionProc LogReaction(const QString& AName) {
  return [AName](TUserSession*, TChangeHolder*, TEntity*, TEntity*) { TestDeskReactionLog() << AName; };
}

class TTestDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override {
    // The tests expect the configuration's _Caption() and Version() to return exactly these two
    // strings.
    FAppTitle = QStringLiteral("Тестовый стол");
    FVersion = QStringLiteral("1.2");
  }

  void DoCreateDefinitions() override {
    TConfiguration* config = Configuration();
    // Colors and display names are given per enum value, in the order of the value names, so each
    // list has five entries for the five sending states; tssUnknown gets an empty display name.
    config->Enums()
        ->AddStateMachine("SendingStates",
                          EnumTypeInfo<TTestSendingState>(
                              "TTestSendingState", {"tssUnknown", "tssNew", "tssSent", "tssRegistered", "tssError"}))
        ->AddColors({1, 1, 0x00A8D9, 0x408000, 0x0000FF})
        ->AddDisplayNames({"", "Новое", "Отправлено", "Принято банком", "Ошибка"});
    config->Enums()
        ->AddEnum("Priorities", EnumTypeInfo<TTestPriority>("TTestPriority", {"prNone", "prLow", "prHigh"}))
        ->AddDisplayNames({"< нет >", "Низкий", "Высокий"});

    // Definitions keep their declaration order after the system part. The eleven declared here
    // give DefinitionCount() == cSystemDefinitionCount + 11, and "Funds", the sixth, sits at index
    // cSystemDefinitionCount + 5.
    TDefinition* base = AddDefinition(105, "Base", "", "Основа", "", 0, clkMixin);
    base->AddSimpleFieldDef("Note", "note", "Примечание", Variant::Null(), Variant::Null(), 200, fkString);
    base->AddAction("Print", "Печать", 3, 0);

    // The third argument names the ancestors; "Named" and "Colored" both descend from "Base",
    // which forms the diamond that "Funds" closes.
    TDefinition* named = AddDefinition(106, "Named", "Base", "Именованный", "< нет >", 0, clkMixin);
    named->SetIsHierarchical(true);
    named->AddSimpleFieldDef("Name", "name", "Наименование", Variant::Null(), Variant::Null(), 50, fkString);
    named->AddUniqueIndex("Name");
    named->AddFilter("Active", "Активные", "!Disabled");

    TDefinition* colored = AddDefinition(107, "Colored", "Base", "Цветной", "", 0, clkMixin);
    colored->AddSimpleFieldDef("Name", "title", "Заголовок", Variant::Null(), Variant::Null(), 100, fkString);
    colored->AddSimpleFieldDef("Color", "color", "Цвет", 1, Variant::Null(), Variant::Null(), fkColor);
    colored->AddSimpleFieldDef("Priority", "priority", "Приоритет", 0, 0, Variant::Null(), fkEnum, "", "", vsFullAccess,
                               0, "Priorities");
    colored->AddFilter("Visible", "Видимые", "!Hidden");

    AddDefinition(110, "Folders", "Named", "Папки", "", 0, clkLibrary);

    TDefinition* employees = AddDefinition(120, "Employees", "", "Сотрудники", "< не указан >", 0, clkLibrary);
    employees->AddSimpleFieldDef("Login", "login", "Логин", Variant::Null(), Variant::Null(), 30, fkString, "", "",
                                 vsFullAccess, cfRequired);
    employees->AddSimpleFieldDef("Department", "department", "Отдел", Variant::Null(), Variant::Null(), 50, fkString);
    employees->AddUniqueIndex("Login");
    // Reports has three concrete definitions: a selector.
    employees->AddEntityFieldDef("LastReport", "last_report", "Последний отчёт", "", "Reports");

    // Ancestors are separated by ';'. "Funds" reaches "Base" through both "Named" and "Colored",
    // and the reaction tests expect it to hold the "Base" reaction only once.
    TDefinition* funds =
        AddDefinition(121, "Funds", "Named;Colored", "Фонды", "< не указан >", ccEnvSpecific, clkLibrary);
    funds->AddSimpleFieldDef("Department", "department", "Отдел", Variant::Null(), Variant::Null(), 50, fkString);
    funds->AddSimpleFieldDef("Kind", "kind", "Вид", Variant::Null(), Variant::Null(), 20, fkString, "", "",
                             vsFullAccess, 0, "Employees.Department&Login", stSearchFromBegin);
    funds->AddSimpleFieldDef("Balance", "balance", "Остаток", Variant::Null(), Variant::Null(), Variant::Null(),
                             fkCurrency);
    funds->AddSimpleFieldDef("Opened", "opened", "Открыт", Variant::Null(), Variant::Null(), Variant::Null(),
                             fkDateTime);
    funds->AddSimpleFieldDef("Rate", "rate", "Ставка", 0.5, 0.0, 1.0, fkFloat);
    funds->AddSimpleFieldDef("Shares", "shares", "Паи", 0, 0, Variant::Null(), fkInteger);
    funds->AddSimpleFieldDef("IsActive", "is_active", "Действует", true, Variant::Null(), Variant::Null(), fkBoolean);
    funds->AddSimpleFieldDef("Rights", "rights", "Права", 0, Variant::Null(), Variant::Null(), fkFlag, "", "",
                             vsFullAccess, 0, "UserKinds");
    funds->AddBlobFieldDef("Logo", "logo", "Логотип");
    // Besides the hidden visibility and cfNotSave, the column name is left empty.
    funds->AddSimpleFieldDef("Scratch", "", "Черновик", Variant::Null(), Variant::Null(), 10, fkString, "", "",
                             vsHidden, cfNotSave);
    funds->AddEntityFieldDef("Manager", "manager", "Менеджер", "", "Employees", 0, vsFullAccess, 0, estSortByName, "",
                             "Department=Department", "Login");
    funds->AddListFieldDef("Reports", "Fund", "Отчёты", "Reports");
    funds->AddListFieldDef("Managers", "Fund", "Менеджеры отчётов", "Reports", "Manager");
    // The tests look this action up as "RECALCULATE", so action names are matched without regard
    // to case.
    funds->AddAction("Recalculate", "Пересчитать", 7, ccListAction);

    TDefinition* documents = AddDefinition(130, "Documents", "", "Документы", "", 0, clkMixin);
    documents->AddSimpleFieldDef("DocDate", "doc_date", "Дата", Variant::Null(), Variant::Null(), Variant::Null(),
                                 fkDateTime);
    documents->AddStateFieldDef("State", "state", "Состояние", static_cast<int>(tssNew), "SendingStates");

    // "Reports" sits below "Documents" and has the two concrete descendants declared next; the
    // tests expect exactly these three in the clkDocument list, in this order.
    TDefinition* reports = AddDefinition(131, "Reports", "Documents", "Отчёты", "< не указано >", 0, clkDocument);
    reports->AddEntityFieldDef("Fund", "fund", "Фонд", "", "Funds");
    reports->AddEntityFieldDef("Manager", "manager", "Менеджер", "", "Employees");
    reports->AddSimpleFieldDef("Amount", "amount", "Сумма", Variant::Null(), Variant::Null(), Variant::Null(),
                               fkCurrency);
    reports->AddAggregation("Amount", akSum);
    // The 2 in "State=2" is tssSent, counting from tssUnknown = 0 in TTestSendingState.
    reports->AddFilter("Sent", "Отправленные", "State=2");
    reports->AddAction("Send", "Отправить", 12, 0);
    AddDefinition(132, "AnnualReports", "Reports", "Годовые", "", 0, clkDocument);
    AddDefinition(133, "QuarterlyReports", "Reports", "Квартальные", "", 0, clkDocument);

    TDefinition* notes = AddDefinition(140, "Notes", "", "Заметки", "", ccNotSave, clkLibrary);
    notes->AddEntityFieldDef("Subject", "subject", "О чём", "", "Reports");

    config->AddPresentation("ActiveFunds", "Funds")->SetCaption("Активные фонды")->SetFlags(ccReadOnly);

    // AddAction returns an object whose field adder chains, so the field is declared and its null
    // value set in a single expression.
    AddAction("CreateReport", "Создать сообщение", 100, 0)
        ->AddSimpleFieldDef("ReportFile", "report_file", "Путь к файлу", Variant::Null(), Variant::Null(), 255,
                            fkString, "file?filter=Файлы отчётов (.xtdd)|*.xtdd", "", vsSelectOnly, cfRequired)
        ->SetNullValue(QString(""));
    // This is the second configuration-level action after the standard ones, so the tests find it
    // at Action(cStandardActionCount + 1).
    AddAction("CheckSendingStatus", "Проверка состояния", 114, ccInstantExecution)
        ->AddSimpleFieldDef("Date", "date", "Дата", "date", Variant::Null(), Variant::Null(), fkDateTime);

    // "Funds" is reached through "Named" and "Colored"; the blank entry is skipped.
    RegisterReaction("Base;  ;Reports", "State;Fund.Name", LogReaction("late"));
    // The tests expect the "CreateReport" action to run this reaction when it is looked up by
    // "ReportFile".
    RegisterReaction("CreateReport;Nothing", "ReportFile", LogReaction("action"));

    // Extension and resolver names are matched without case: the tests find "bankservice", "DEV"
    // and "Prod".
    TExtension* bank = AddExtension("BankService");
    bank->AddResolver("prod", ExtensionClass<TTestService>());
    bank->AddResolver("dev", ExtensionClass<TTestService>());
    // The tests expect two planned tasks in this order: the first with period 50, and the second
    // whose handler returns -1.
    AddPlannedTask(50, [](TDomain*) { return 0; });
    AddPlannedTask(90, [](TDomain*) { return -1; });
  }

  // With "Funds" declared, DefinitionByName returns non-null, so "Folders" gets order number 9.
  void DoFinishConfiguration() override {
    // Runs after every definition exists.
    DefinitionByName("Folders")->SetOrderNum(DefinitionByName("Funds") ? 9 : -9);
  }
};

class TDeclaringScript : public TScript {
 public:
  // The declare function and the title are moved into the fields; the script keeps them for its
  // own lifetime.
  TDeclaringScript(TConfiguration* AConfiguration, TDeclareFunc ADeclare, QString AAppTitle)
      : TScript(AConfiguration), FDeclare(std::move(ADeclare)), FTitle(std::move(AAppTitle)) {}

 protected:
  void DoInit() override { FAppTitle = FTitle; }
  void DoCreateDefinitions() override {
    // A null declare function is allowed: the script then declares nothing of its own, as several
    // tests rely on.
    if (FDeclare) FDeclare(Configuration());
  }

 private:
  TDeclareFunc FDeclare;
  QString FTitle;
};

}  // namespace

void RegisterTestDesk() {
  // Each call adds a registration; the registry keeps duplicates, so a test should call this only
  // once.
  TScript::RegisterScript<TTestDeskScript>("TestDesk");
}

QStringList& TestDeskReactionLog() {
  // The function-local static is built on the first call and shared by every test in the process,
  // which is why SetUp and ReactionNames clear it.
  static QStringList log;
  return log;
}

void RegisterDeclaringScript(const QString& AName, TDeclareFunc ADeclare, const QString& AAppTitle) {
  // The lambda copies ADeclare and AAppTitle, so the registered factory outlives the caller's
  // arguments. Each call of the factory builds a new TDeclaringScript for the given configuration.
  TScript::RegisterScript(AName, [ADeclare, AAppTitle](TConfiguration* AConfiguration) -> std::unique_ptr<TScript> {
    return std::make_unique<TDeclaringScript>(AConfiguration, ADeclare, AAppTitle);
  });
}

void TConfigTest::SetUp() {
  // The configurations lie right in the temp folder here.
  ConfigurationsDir = FTemp.Path() + QLatin1Char('/');
  TDeskFixture::SetUp();
  // The log is cleared after the base SetUp, so reactions that run during it are not left over for
  // the test.
  TestDeskReactionLog().clear();
}

void TConfigTest::TearDown() {
  TDeskFixture::TearDown();
}

std::unique_ptr<TConfigurations> TConfigTest::InitConfigurations() {
  return InitDeskConfigurations();
}

void TConfigTest::WriteFile(const QString& ARelativePath, const QByteArray& ABytes) {
  const QString path = FTemp.File(ARelativePath);
  // mkpath creates every missing folder, so a deep relative path such as
  // "child/reports/Docs/sub.rtf/inner.rtf" works on the first call.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // ASSERT_TRUE returns from this void helper on failure; the test continues without the file.
  // QFile closes when it goes out of scope.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ABytes);
}
