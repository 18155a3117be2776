// What the reporting desk declares after the system part, in this order:
// state machines, extensions, configuration-wide actions, collections (with
// the system settings extended), reactions, planned jobs. Definition IDs,
// names, storage names and the order of fields are stored data.
#include <QFileInfo>

#include "application/uBankServiceDemo.h"
#include "application/uBankServiceLive.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uCryptoARMService.h"
#include "application/uFileRobot.h"
#include "application/uReportFile.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uExtension.h"

namespace {

// Stands for "no value" in the default, minimum and maximum arguments of the field definitions
// below, so a field declared with it has no default and no limits.
const Variant cNone = Variant::Null();

// The default cover text, with the placeholders {REPORTER}, {FORM_NUMBER}, {FILE_DATE} and {FUND}
// left as they are. Both the settings record and each fund get it as the default of their own
// CoverTextTemplate field.
const char* const cCoverTextTemplate = "{REPORTER} направляет отчёт по форме {FORM_NUMBER} за {FILE_DATE} {FUND}";
// The default of the settings' ReportTitle field.
const char* const cReportTitle = "Отправка на основе Отчетность субъектов рынка ценных бумаг и товарного рынка";
// An installation value: the bank's test endpoint.
const char* const cBankAPIBaseUrl = "https://portal-test.bank.example/back/rapi2/";
// A field view string of the form "file?filter=caption|pattern". It is shared by the CreateReport
// action's ReportFile and the journal's SourceFile, so both pick only .xtdd files.
const char* const cReportFileView = "file?filter=Файлы отчётов (.xtdd)|*.xtdd";
// The view of the journal's ReportFile, which holds the encrypted package rather than the source
// file.
const char* const cPackageFileView = "file?filter=Файлы отчётов (.zip.enc)|*.zip.enc";
// Used only by the work calendar's import action.
const char* const cCalendarFileView = "file?filter=Производственный календарь (.xml)|*.xml";

}  // namespace

// The base script's definitions come first. The state machines are declared before the
// collections, whose state fields name "SendingStates" and "GlobalStates".
void TCorvalisDemoScript::DoCreateDefinitions() {
  TScript::DoCreateDefinitions();
  DeclareEnumerations();
  DeclareExtensions();
  DeclareActions();
  DeclareCollections();
  DeclareReactions();
  DeclarePlannedTasks();
}

// Two state machines. Each pairs an enum type's member names with per-position colors and display
// names.
void TCorvalisDemoScript::DeclareEnumerations() {
  TEnumerations* enums = Configuration()->Enums();
  // The twelve member names, twelve colors and twelve display names are matched by position. A new
  // state therefore needs an entry in all three lists, in the same place. The journal's State
  // field starts at rssNew, and its rows take their text color from this list.
  enums
      ->AddStateMachine(
          "SendingStates",
          EnumTypeInfo<TReportSendingState>(
              "TReportSendingState",
              {"rssUnknown", "rssNew", "rssPrepared", "rssRESTMessageCreated", "rssRESTSessionCreated", "rssFilesSent",
               "rssError", "rssProcessing", "rssAbsentInBank", "rssRegistered", "rssOverdued", "rssOtherFundBinding"}))
      ->AddColors({1, 1, 1, 1, 1, 1, 0x0000FF, 0x00A8D9, 0x606060, 0x408000, 0xCE00D9, 0x8C008C})
      ->AddDisplayNames({"", "Новое", "Подготовлено к отправке", "Сообщение создано", "Сессия отправки создана",
                         "Файлы отправлены", "Ошибка передачи сообщения", "Обрабатывается банком",
                         "Сообщения нет на сервере", "Принято банком", "Просрочен", "Несоответствие ПДУ фонда"});
  // Only VisualState's State field uses this machine, with a default of 0, the first entry
  // "gsNone".
  enums
      ->AddStateMachine("GlobalStates",
                        EnumTypeInfo<TGlobalState>("TGlobalState", {"gsNone", "gsFirst", "gsSecond", "gsThird"}))
      ->AddDisplayNames({"< нет >", "Первое", "Второе", "Третье"});
}

// The "BankService" extension is resolved by the deployment name. "prod" and "dev" both get the
// demo service, and only "live" gets the exchange client class.
void TCorvalisDemoScript::DeclareExtensions() {
  TExtension* bank = AddExtension("BankService");
  bank->AddResolver("prod", ExtensionClass<TBankServiceDemo>());
  bank->AddResolver("dev", ExtensionClass<TBankServiceDemo>());
  // The regulator's exchange itself.
  bank->AddResolver("live", ExtensionClass<TBankServiceLive>());
  // The crypto service is registered straight into the configuration's extension list, not through
  // AddExtension as "BankService" is.
  RegisterCryptoService(Configuration()->Extensions());
}

// These actions belong to the whole configuration, not to one collection.
void TCorvalisDemoScript::DeclareActions() {
  // The source path can only be picked, not typed, and must be set. Its null value is the empty
  // string rather than a null variant.
  AddAction("CreateReport", "Создать сообщение", 100, 0)
      ->AddSimpleFieldDef("ReportFile", "report_file", "Путь к файлу", cNone, cNone, 255, fkString, cReportFileView, "",
                          vsSelectOnly, cfRequired)
      ->SetNullValue(QString(""));
  // This action asks for its parameters before it runs, and its one required parameter is a date.
  AddAction("Test", "Проверка T-3", -1, ccAskParams)
      ->AddSimpleFieldDef("Date", "date", "Проверяемая дата", cNone, cNone, cNone, fkDateTime, "", "", vsFullAccess,
                          cfRequired);
  // Marked for instant execution. Its required Date parameter has the default "date", the same
  // default the work calendar's UnusualDate uses.
  AddAction("CheckSendingStatus", "Проверка состояния загрузки отчётов", 114, ccInstantExecution)
      ->AddSimpleFieldDef("Date", "date", "Дата", "date", cNone, cNone, fkDateTime, "", "", vsFullAccess, cfRequired);
}

// The order below matters where one definition names another. Selectors and entity fields refer to
// collections by name, for example the settings' selectors to CryptoARMProfiles and BankTasks.
void TCorvalisDemoScript::DeclareCollections() {
  // The settings' CryptoARMProfile selector offers the names kept here. The unique index keeps
  // each name to one record.
  AddDefinition(50, "CryptoARMProfiles", "", "Профили КриптоАРМ", "< не задан >", ccSystem, clkLibrary)
      ->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 255, fkString, "", "", vsFullAccess, cfRequired)
      ->Definition()
      ->AddUniqueIndex("Name@");

  // The account's tasks at the exchange, as it lists them.
  AddDefinition(51, "BankTasks", "", "Задачи обмена с ЦБ", "< не задана >", ccSystem, clkLibrary)
      ->AddSimpleFieldDef("Code", "code", "Код задачи", cNone, cNone, 100, fkString, "", "", vsFullAccess, cfRequired)
      ->Definition()
      ->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 255, fkString)
      ->Definition()
      ->AddUniqueIndex("Code");

  // Called after CryptoARMProfiles and BankTasks are declared, because the settings fields it adds
  // select "CryptoARMProfiles.Name" and "BankTasks.Code".
  ExtendSysConstants();

  // A record that is never saved: the definition is ccNotSave and every field is cfNotSave. It
  // only carries display values.
  TDefinition* visual = AddDefinition(1000, "VisualState", "", "", "", ccNotSave, clkLibrary);
  visual->AddSimpleFieldDef("Text", "text", "Состояние", cNone, cNone, 255, fkString, "info", "", vsReadOnly,
                            cfNotSave);
  // A one-digit integer shown through the "spinner" view.
  visual->AddSimpleFieldDef("Spinner", "spinner", "", cNone, cNone, 1, fkInteger, "spinner", "", vsReadOnly, cfNotSave);
  // Starts at 0, the first GlobalStates entry.
  visual->AddStateFieldDef("State", "state_id", "Глобальное состояние", 0, "GlobalStates");
  // An empty string by default, so the info view has text from the start.
  visual->AddSimpleFieldDef("SendingStatus", "sending_status", "Состояние загрузки", "", cNone, 255, fkString, "info",
                            "", vsReadOnly, cfNotSave);

  // A read-only system list that the work calendar's DayOfWeek field points to. Names are at most
  // 15 characters.
  AddDefinition(117, "DaysOfWeek", "", "Дни недели", "", ccSystem | ccReadOnly, clkLibrary)
      ->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 15, fkString)
      ->Definition()
      ->AddUniqueIndex("Name@");
  // Shown as "< --- >" when empty. The business-day rules in uBusinessDays count only whether a
  // date is listed, so a date's kind never changes the count.
  AddDefinition(118, "DateKinds", "", "Виды дат", "< --- >", ccSystem | ccReadOnly, clkLibrary)
      ->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 20, fkString)
      ->Definition()
      ->AddUniqueIndex("Name@");

  // Dates that break the Monday-to-Friday rule.
  TDefinition* calendar = AddDefinition(119, "WorkCalendar", "", "Рабочий календарь", "< не указан >", 2, clkLibrary)
                              ->SetOrderNum(4)
                              ->SetImageID(112);
  // The date that swaps between worked and not worked. The unique index below allows one record
  // per date, so a date cannot be listed twice.
  calendar->AddSimpleFieldDef("UnusualDate", "unusual_date", "Дата", "date", cNone, cNone, fkDateTime, "", "",
                              vsFullAccess, cfRequired);
  // Read-only in the form, like the DateKind below, so users enter only the date itself.
  calendar->AddEntityFieldDef("DayOfWeek", "day_of_week", "День недели", "", "DaysOfWeek", 0, vsReadOnly);
  calendar->AddEntityFieldDef("DateKind", "date_kind", "Тип дня", "", "DateKinds", 0, vsReadOnly);
  // Rejects a second record for a date already in the calendar.
  calendar->AddUniqueIndex("UnusualDate");
  // A production calendar file of a year, imported into the calendar.
  calendar->AddAction("ImportProductionCalendar", "Загрузить производственный календарь", 112, ccAskParams)
      ->AddSimpleFieldDef("FileName", "file_name", "Файл производственного календаря", cNone, cNone, 255, fkString,
                          cCalendarFileView, "", vsFullAccess, cfRequired)
      ->SetNullValue(QString(""));

  // Where the fund's manager gets the desk's notices.
  AddDefinition(120, "Employees", "SysUsers", "Сотрудники", "< не указан >", 0, clkLibrary)
      ->SetOrderNum(0)
      ->SetImageID(110)
      ->AddSimpleFieldDef("Email", "email", "Email", cNone, cNone, 100, fkString, "email");

  // Funds, one record per unique Name. The journal's Fund field offers only those whose Disabled
  // flag is cleared.
  TDefinition* funds =
      AddDefinition(121, "MutualFunds", "", "Фонды", "< не указан >", 2, clkLibrary)->SetOrderNum(1)->SetImageID(111);
  funds->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 100, fkString, "", "", vsFullAccess,
                           cfRequired);
  // The fund's registration number, limited to 20 characters, the same width as the journal's
  // hidden FundID.
  funds->AddSimpleFieldDef("RegID", "reg_id", "Номер ПДУ", cNone, cNone, 20, fkString, "", "", vsFullAccess,
                           cfRequired);
  // Optional, unlike Name, RegID and FullName, which are required.
  funds->AddSimpleFieldDef("ExternalDBID", "external_db_id", "ID в регистрационной БД", cNone, cNone, 30, fkString);
  // A new fund stays out of the robot's way until the user clears this.
  funds->AddSimpleFieldDef("Disabled", "is_disabled", "Ликвидирован", true, cNone, cNone, fkBoolean);
  funds->AddSimpleFieldDef("FullName", "full_name", "Полное наименование", cNone, cNone, 255, fkString, "", "",
                           vsFullAccess, cfRequired);
  // A folder picked through the "dir" view.
  funds->AddSimpleFieldDef("RootFolder", "root_folder", "Корневая папка для файлов отчетности", cNone, cNone, 255,
                           fkString, "dir");
  funds->AddSimpleFieldDef("Email", "email", "Email", cNone, cNone, 100, fkString, "email");
  // Points to Employees, while the journal's own Manager field points to SysUsers directly.
  funds->AddEntityFieldDef("Manager", "manager", "Менеджер", "", "Employees");
  // On by default for every new fund.
  funds->AddSimpleFieldDef("NeedScanSubfolders", "need_scan_subfolders", "Сканировать подпапки", true, cNone, cNone,
                           fkBoolean);
  // Each fund has its own template, defaulting to the same text as the settings' template.
  funds->AddSimpleFieldDef("CoverTextTemplate", "cover_text_template", "Шаблон сопроводительного текста",
                           cCoverTextTemplate, cNone, 255, fkString, "memo");
  // Fund names are unique, which is what the journal's name-sorted fund list relies on to tell
  // funds apart.
  funds->AddUniqueIndex("Name@");

  // Statuses keyed by a unique code. "Не отправлялось" is the caption shown where no status is
  // set, and each status's Color field colors it.
  TDefinition* statuses =
      AddDefinition(123, "BankStatuses", "", "Статусы сообщений", "Не отправлялось", ccSystem | ccReadOnly, clkLibrary)
          ->SetColorFieldName("Color");
  statuses->AddSimpleFieldDef("Code", "code", "Код статуса", cNone, cNone, 20, fkString, "", "", vsFullAccess,
                              cfRequired);
  statuses->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 50, fkString);
  statuses->AddSimpleFieldDef("Description", "description", "Описание", cNone, cNone, 255, fkString);
  // Defaults to 1, the same value the first six SendingStates entries use as their color.
  statuses->AddSimpleFieldDef("Color", "color", "Цвет", 1, cNone, cNone, fkColor);
  statuses->AddUniqueIndex("Code@");

  // The journal: one record per source file.
  TDefinition* reports = AddDefinition(200, "BankReports", "", "Журнал обмена с ЦБ", "< не указано >", 2, clkDocument)
                             ->SetOrderNum(2)
                             ->SetImageID(101)
                             ->SetColorFieldName("State")
                             ->SetColorTarget(ctText);
  // Only funds whose Disabled flag is false can be chosen ("!Disabled"), sorted by name and
  // searchable in every column.
  reports->AddEntityFieldDef("Fund", "fund", "ПИФ", "", "MutualFunds", 0, vsSelectOnly, cfRequired, estSortByName, "",
                             "", "", stSearchEverywhere, "!Disabled");
  reports->AddSimpleFieldDef("FundID", "fund_reg_id", "Номер ПДУ", cNone, cNone, 20, fkString, "", "", vsHidden);
  // Defaults to "datetime" and is read-only, so the creation moment is never typed in.
  reports->AddSimpleFieldDef("DocDate", "doc_date", "Дата создания", "datetime", cNone, cNone, fkDateTime, "datetime",
                             "", vsReadOnly);
  // A new journal record starts in rssNew. The record's text takes the color of its current state.
  reports->AddStateFieldDef("State", "doc_state_id", "Этап отправки", static_cast<int>(rssNew), "SendingStates");
  // Declares a read-only journal field with no default and no minimum. ASize fills the
  // maximum/size argument, and AFlags is passed through, for example cfHideInGrid.
  const auto readOnly = [reports](const char* AName, const char* AStorage, const char* ACaption, TFieldKind AKind,
                                  const Variant& ASize = Variant::Null(), const char* AView = "", int AFlags = 0) {
    reports->AddSimpleFieldDef(AName, AStorage, ACaption, cNone, cNone, ASize, AKind, AView, "", vsReadOnly, AFlags);
  };
  readOnly("ReportDate", "report_date", "Дата СЧА", fkDateTime);
  readOnly("FileDate", "file_date", "Дата представления", fkDateTime);
  // Same "datetime" view as LoadDate and StatusDate, where the other dates show only the day.
  readOnly("SendDate", "send_date", "Дата отправки (факт)", fkDateTime, cNone, "datetime");
  readOnly("OutgoingNumber", "outgoing_number", "Исходящий номер", fkString, 50);
  readOnly("OutgoingDate", "outgoing_date", "Дата исходящего", fkDateTime);
  readOnly("LoadDate", "load_date", "Дата загрузки", fkDateTime, cNone, "datetime");
  readOnly("IncomingNumber", "incoming_number", "Входящий номер", fkString, 50);
  readOnly("IncomingDate", "incoming_date", "Дата входящего", fkDateTime);
  // Sorted by ID, not by name, like the receipts' Status.
  reports->AddEntityFieldDef("Status", "status", "Статус", "", "BankStatuses", 0, vsReadOnly, 0, estSortByID);
  readOnly("StatusDate", "status_date", "Дата статуса", fkDateTime, cNone, "datetime");
  reports->AddEntityFieldDef("Manager", "manager", "Менеджер", "", "SysUsers", 0, vsSelectOnly);
  reports->AddEntityFieldDef("Sender", "sender", "Отправитель", "", "SysUsers", 0, vsReadOnly);
  // Editable memo of up to 1000 characters.
  reports->AddSimpleFieldDef("CoverText", "cover_text", "Сопроводительный текст", cNone, cNone, 1000, fkString, "memo",
                             "", vsFullAccess, 128);
  // Required and picked, not typed. With the unique index below, each source file has exactly one
  // journal record.
  reports
      ->AddSimpleFieldDef("SourceFile", "source_file", "Путь к исходному файлу", cNone, cNone, 255, fkString,
                          cReportFileView, "", vsSelectOnly, cfRequired)
      ->SetNullValue(QString(""));
  // Optional and filled later than SourceFile. It shows only .zip.enc packages.
  reports->AddSimpleFieldDef("ReportFile", "report_file", "Путь к зашифрованному сообщению", cNone, cNone, 255,
                             fkString, cPackageFileView, "", vsSelectOnly);
  // The exchange message's id. The live service records it before any upload, so a run that was
  // cut off resumes the same message.
  readOnly("MessageId", "message_id", "REST: Идентификатор сообщения", fkString, 50, "", cfHideInGrid);
  readOnly("FileId", "file_id", "REST: Идентификатор файла", fkString, 50, "", cfHideInGrid);
  readOnly("LastRequestTime", "last_request_time", "Время последнего запроса в Банк", fkDateTime, cNone, "datetime");
  // The record's receipts, linked through their Report field. They are shown read-only and hidden
  // when the journal itself is nested.
  reports->AddListFieldDef("Receipts", "Report", "Квитанции, полученные из ЦБ", "BankReceipts", "", "", vsReadOnly,
                           cfHideWhenNested, estSortByName, "", rpStrong);
  // Starts false and is read-only, so only code changes it.
  reports->AddSimpleFieldDef("IsRegistered", "is_registered", "Зарегистрировано локально", false, cNone, cNone,
                             fkBoolean, "", "", vsReadOnly);
  // One record per source file. A second record for the same path is rejected.
  reports->AddUniqueIndex("SourceFile@");
  // The journal's footer counts its records.
  reports->AddAggregation("DocDate", akCount);
  // SignCryptSend has the same icon as SendToBank. These list actions run on records chosen in the
  // journal list.
  reports->AddAction("SignAndCrypt", "Подписать и зашифровать", 107, ccListAction);
  reports->AddAction("SendToBank", "Отправить в банк", 106, ccListAction);
  reports->AddAction("SignCryptSend", "Подписать и отправить в банк", 106, ccListAction);
  reports->AddAction("CheckStatus", "Проверить статус", 102, ccListAction);
  // OpenReport and ChangeState carry no flags, unlike the list actions around them.
  reports->AddAction("OpenReport", "Открыть файл", 103, 0);
  reports->AddAction("RegisterLocally", "Зарегистрировать", 104, ccListAction);
  reports->AddAction("ChangeState", "Сменить состояние", 104, 0);

  // Receipts belong to a journal record through their hidden Report field, which the journal's
  // Receipts list names.
  TDefinition* receipts = AddDefinition(210, "BankReceipts", "", "Квитанции", "< не указан >", ccSystem, clkLibrary);
  receipts->AddEntityFieldDef("Report", "report", "Отчёт по фонду", "", "BankReports", 0, vsHidden);
  // The exchange's receipt id, hidden from the user.
  receipts->AddSimpleFieldDef("ReceiptId", "receipt_id", "REST: Идентификатор квитанции", cNone, cNone, 50, fkString,
                              "", "", vsHidden);
  receipts->AddEntityFieldDef("Status", "status", "Статус", "", "BankStatuses", 0, vsReadOnly, 0, estSortByID);
  receipts->AddSimpleFieldDef("ReceiveDate", "receive_date", "Дата получения", cNone, cNone, cNone, fkDateTime,
                              "datetime", "", vsHidden);
  receipts->AddSimpleFieldDef("StatusDate", "status_date", "Дата статуса", cNone, cNone, cNone, fkDateTime, "datetime",
                              "", vsReadOnly);
  receipts->AddSimpleFieldDef("Message", "message", "Дополнительно", cNone, cNone, -1, fkString, "", "", vsHidden);
  // The receipt's files, linked through each file's Receipt field.
  receipts->AddListFieldDef("Files", "Receipt", "Файлы квитанций ЦБ", "ReceiptFiles", "", "", vsReadOnly,
                            cfHideWhenNested, estSortByName, "", rpStrong);

  // One record per receipt file. The live service puts these files in receipt folders beside the
  // report.
  TDefinition* files =
      AddDefinition(220, "ReceiptFiles", "", "Файлы квитанций ЦБ", "< не указан >", ccSystem, clkLibrary);
  files->AddEntityFieldDef("Receipt", "receipt", "Квитанция", "", "BankReceipts", 0, vsHidden);
  files->AddSimpleFieldDef("FileId", "file_id", "REST: Идентификатор файла", cNone, cNone, 50, fkString, "", "",
                           vsHidden);
  // A name of at most 50 characters. SafeReceiptFileName strips separators, "..", and control
  // characters from the exchange's names before they are stored.
  files->AddSimpleFieldDef("FileName", "file_name", "Имя файла", cNone, cNone, 50, fkString, "", "", vsReadOnly);
  // Bytes, defaulting to 0 until the file is known.
  files->AddSimpleFieldDef("FileSize", "file_size", "Размер, Б", 0, cNone, cNone, fkInteger, "", "", vsReadOnly);
  files->AddSimpleFieldDef("FilePath", "file_path", "Путь к файлу ответа", cNone, cNone, 255, fkString, "", "",
                           vsHidden);
  // Starts false for each file.
  files->AddSimpleFieldDef("IsLoaded", "is_loaded", "Загружен", false, cNone, cNone, fkBoolean, "", "", vsReadOnly);
}

// The desk's settings, in the system settings record.
void TCorvalisDemoScript::ExtendSysConstants() {
  // The system settings record gets the desk's fields and actions.
  TDefinition* constants = DefinitionByName("SysConstants")->SetImageID(108);
  // Takes the kind before the default, minimum and maximum, unlike AddSimpleFieldDef. It returns
  // the new field definition.
  const auto add = [constants](const char* AName, const char* AStorage, const char* ACaption, TFieldKind AKind,
                               const Variant& ADefault, const Variant& AMin, const Variant& AMax, int AFlags = 0,
                               const char* AView = "", TViewState AState = vsFullAccess) {
    return constants->AddSimpleFieldDef(AName, AStorage, ACaption, ADefault, AMin, AMax, AKind, AView, "", AState,
                                        AFlags);
  };
  // A required selector over the profile names. The UpdateCryptoARMProfiles action next to it has
  // the same position in the settings form as UpdateBankTasks.
  constants->AddSimpleFieldDef("CryptoARMProfile", "crypto_arm_profile", "Профиль для подписи и шифрования", cNone,
                               cNone, 100, fkString, "selector", "", vsSelectOnly, cfRequired,
                               "CryptoARMProfiles.Name");
  constants->AddAction("UpdateCryptoARMProfiles", "Обновить список профилей", 29, 0);
  // Required, at most 100 characters. The default is the test endpoint.
  add("BankAPIBaseUrl", "bank_api_base_url", "Базовый адрес REST API", fkString, cBankAPIBaseUrl, cNone, 100,
      cfRequired);
  // Required, with an empty default, so a fresh installation has to fill it in.
  add("BankAPILogin", "bank_api_login", "Логин ЦБ РФ", fkString, "", cNone, 50, cfRequired);
  // Shown masked, and "***" in every log and change description.
  add("BankAPIPassword", "bank_api_password", "Пароль ЦБ РФ", fkString, "", cNone, 50, cfRequired, "mask");
  // At least 1 minute, with no upper limit.
  add("BankAPIRequestInterval", "request_interval", "Интервал опроса ЦБ (минут)", fkInteger, 10, 1, cNone);
  // Chosen from the account's list (the action below reads it), not typed.
  constants->AddSimpleFieldDef("BankAPITask", "bank_api_task", "Задача обмена с ЦБ", cNone, cNone, 100, fkString,
                               "selector", "", vsSelectOnly, 0, "BankTasks.Code");
  constants->AddAction("UpdateBankTasks", "Загрузить список задач из ЦБ", 29, 0);
  // Optional, picked as a .pem or .crt file.
  add("BankAPICAFile", "bank_api_ca_file", "Сертификаты сервера ЦБ (PEM)", fkString, cNone, cNone, 255, 0,
      "file?filter=Сертификаты (.pem, .crt)|*.pem;*.crt");
  // From 1 second up to 3600, one hour. Defaults to 60.
  add("BankAPITimeout", "bank_api_timeout", "Время ожидания ответа ЦБ (секунд)", fkInteger, 60, 1, 3600);
  // Up to 20 repeats, 0 allowed. Defaults to 3.
  add("BankAPIRetries", "bank_api_retries", "Число повторов запроса к ЦБ", fkInteger, 3, 0, 20);
  // In milliseconds: 2000 is two seconds, and 600000 is ten minutes.
  add("BankAPIRetryDelay", "bank_api_retry_delay", "Пауза перед повтором запроса (мс)", fkInteger, 2000, 0, 600000);
  // In kilobytes. The maximum 2097152 KB is 2 GiB, and the default is 0.
  add("BankAPIChunkSize", "bank_api_chunk_size", "Часть файла при загрузке (КБ)", fkInteger, 0, 0, 2097152);
  // In minutes, with a default of 1440, one day.
  add("BankAPIStallTime", "bank_api_stall_time", "Статус в ЦБ без изменений (минут)", fkInteger, 1440, 1, 1000000);
  add("ReporterName", "reporter_name", "Название компании", fkString, cNone, cNone, 255, cfRequired);
  // Required, at most 10 characters.
  add("ReportFormNumber", "report_form_number", "Номер формы", fkString, "0420872", cNone, 10, cfRequired);
  add("ReportTitle", "report_title", "Тема сообщения", fkString, cReportTitle, cNone, 255, cfRequired);
  add("CoverTextTemplate", "cover_text_template", "Шаблон сопроводительного текста", fkString, cCoverTextTemplate,
      cNone, 255, 0, "memo");
  // In minutes, from 1 to 1440, so the robot runs at least once a day. Defaults to 60, hourly.
  add("ActivationInterval", "activation_interval", "Интервал работы робота (минут)", fkInteger, 60, 1, 1440);
  // A business-day count from 0 to 365, defaulting to 3.
  add("ValidPeriod", "valid_period", "Доп. кол-во рабочих дней для автоотправки", fkInteger, 3, 0, 365);
  // Read-only and with no default, so it stays empty until the robot first writes it.
  add("LastActivationTime", "last_activation_time", "Время последней активации робота", fkDateTime, cNone, cNone, cNone,
      0, "datetime", vsReadOnly);
  // Connection settings for the registration database, checked by the CheckRegConnection action
  // below.
  add("RegServerName", "reg_server_name", "Сервер SQL", fkString, cNone, cNone, 50);
  add("RegDatabase", "reg_database", "База данных", fkString, cNone, cNone, 50);
  // Off by default, so Login and Password are used.
  add("RegIsTrusted", "reg_is_trusted", "Авторизация Windows", fkBoolean, false, cNone, cNone);
  add("RegLogin", "reg_login", "Логин", fkString, cNone, cNone, 50);
  add("RegPassword", "reg_password", "Пароль", fkString, cNone, cNone, 50, 0, "mask");
  // Read-only, false by default.
  add("RegIsVerified", "reg_is_verified", "Проверено", fkBoolean, false, cNone, cNone, 0, "", vsReadOnly);
  // Defaults to an empty name.
  add("RegSPName", "reg_sp_name", "Хранимая процедура для регистрации", fkString, "", cNone, 200);
  // Mail to the fund's manager when a report is accepted or given up.
  add("NotifyManagers", "notify_managers", "Уведомлять менеджеров фондов по почте", fkBoolean, false, cNone, cNone);
  constants->AddAction("CheckRegConnection", "Проверить соединение с БД для регистрации", 25, 0);
}

// Registers two planned jobs, each with its own number.
void TCorvalisDemoScript::DeclarePlannedTasks() {
  // The file robot, then the sending and status robot.
  AddPlannedTask(50, ProcessNewFiles);
  AddPlannedTask(90, UpdateExistingReports);
}
