// The part every configuration begins with: the standard actions, the
// system collections, their reactions and default records, and the access
// rights helper. Definition identifiers, names, storage names and the order
// of fields are stored data: they never change.
#include <QStringList>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uMD5.h"

// Builds the base layer every configuration starts from. CreateSystemPart declares the standard
// actions, then the system definitions with their fields, lists and unique indexes, then the
// reactions that tie one field's change to others. CreateDefaultEntities later fills a domain
// built from those definitions with fixed records inside one atomic modification. The two
// SetAccessRights overloads add records to the secured objects collection for roles, one record
// per object and state. PrefixedNames expands the compact name lists those overloads take.
static constexpr const char* cModulePath = "src/Platform/Script/uScript";

namespace {

// Fills the value slots of field declarations that have nothing to set, such as a missing default
// or bound.
const Variant cNone = Variant::Null();

// The names of a declaration list: "Prefix:A;B" gives "Prefix.A", "Prefix.B";
// names are trimmed and empty ones skipped.
QStringList PrefixedNames(const QString& AText) {
  QString prefix;
  QString names = AText;
  const qsizetype colon = AText.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    prefix = AText.left(colon).trimmed() + QLatin1Char('.');
    names = AText.mid(colon + 1);
  }
  QStringList result;
  for (const QString& name : names.split(QLatin1Char(';')))
    if (!name.trimmed().isEmpty()) result << prefix + name.trimmed();
  return result;
}

}  // namespace

// Reactions come last. They name definitions and actions made by the two earlier steps, such as
// SysUsers and #FilterByPeriod.
void TScript::CreateSystemPart() {
  CreateStandardActions();
  CreateSystemCollections();
  CreateSystemReactions();
}

// The parameter fields declared on Add, #FilterByText, #FilterByPeriod and #GroupByColumn belong
// to those actions. The fields of #FilterByPeriod are also the target of a reaction in
// CreateSystemReactions.
void TScript::CreateStandardActions() {
  AddAction("Quit", "Выход", -1, 0);
  AddAction("Logout", "Сменить пользователя", -1, 0);
  AddAction("Add", "Добавить", 1, 0)
      ->AddSimpleFieldDef("SelectedIndex", "selected_index", "", 0, cNone, cNone, fkInteger);
  AddAction("Link", "Привязать", 2, 0);
  AddAction("Edit", "Редактировать", 3, 0x800);
  AddAction("Delete", "Удалить", 4, 0x900);
  AddAction("Refresh", "Обновить список", 5, 0);
  AddAction("Save", "Сохранить", 6, 0);
  AddAction("View", "Просмотр", 8, 0x800);
  AddAction("Close", "Закрыть", 4, 0);
  AddAction("Ok", "Ок", 12, 0);
  AddAction("Cancel", "Отмена", -1, 0);
  AddAction("#HandleDblClick", "Обработать двойное нажатие", -1, 0);
  AddAction("#ExportToCsv", "Экспорт в Excel", 7, 0);
  AddAction("#FilterByText", "Фильтровать по тексту", 13, 8)
      ->AddSimpleFieldDef("Text", "text", "", cNone, cNone, 50, fkString);
  // The pointer is kept because three fields are declared on this action.
  TSysAction* byPeriod = AddAction("#FilterByPeriod", "Фильтровать по периоду", 13, 8);
  // IsActive defaults to true. The reaction registered for it shows FromDate and ToDate while it
  // is true and hides them when it turns false.
  byPeriod->AddSimpleFieldDef("IsActive", "is_active", "период", true, cNone, cNone, fkBoolean);
  byPeriod->AddSimpleFieldDef("FromDate", "from_date", "с", "date", cNone, cNone, fkDateTime);
  byPeriod->AddSimpleFieldDef("ToDate", "to_date", "по", "date", cNone, cNone, fkDateTime);
  AddAction("#GroupByColumn", "Группировка данных", 9, 0)
      ->AddSimpleFieldDef("IsChecked", "is_checked", "", false, cNone, cNone, fkBoolean);
  AddAction("ChangePassword", "Сменить пароль", 24, 0);
  AddAction("ShowSysLog", "Системный журнал", -1, 0);
  AddAction("SetupRTFReports", "Настройки RTF отчётов", -1, 0);
  AddAction("ShowSettings", "Настройки", 29, 0);
  AddAction("ShowOptions", "Опции", -1, 0);
  AddAction("LoadChanges", "Загрузить изменения", -1, 0);
  AddAction("CloseAllWindows", "Закрыть всё", -1, 0);
  AddAction("ShowAbout", "О программе", -1, 0);
  AddAction("ShowStartPage", "Показать стартовую страницу", -1, 0);
  AddAction("GetAllUpdates", "Выгрузить изменения в файл", -1, 0);
  AddAction("ApplyAllUpdates", "Применить обновления", -1, 0);
  AddAction("ActualizeData", "Актуализировать данные", -1, 0);
}

void TScript::CreateSystemCollections() {
  TDefinition* numerators = AddDefinition(1, "Numerators", "", "Нумератор", "< --- >", 161, clkLibrary);
  numerators->AddSimpleFieldDef("TableName", "table_name", "table_name", cNone, cNone, 50, fkString, "", "",
                                vsFullAccess, 1);
  numerators->AddSimpleFieldDef("LastId", "last_id", "last_id", cNone, cNone, cNone, fkInteger, "", "", vsFullAccess,
                                1);
  numerators->AddSimpleFieldDef("LastCode", "last_code", "last_code", cNone, cNone, cNone, fkInteger, "", "",
                                vsFullAccess, 1);

  // The catalogue of collections: the configuration's root definition.
  TDefinition* catalogue = AddDefinition(2, "SysDefinitions", "", "Коллекции", "< --- >", 33, clkLibrary);
  // Name, Kind, LastId and LastCode take the same trailing 1 argument. StorageName alone is
  // declared disabled.
  catalogue->AddSimpleFieldDef("Name", "name", "Наименование", cNone, cNone, 50, fkString, "", "", vsFullAccess, 1);
  catalogue->AddSimpleFieldDef("Caption", "caption", "Заголовок", cNone, cNone, 80, fkString);
  catalogue->AddSimpleFieldDef("StorageName", "storage_name", "Наименование хранилища", cNone, cNone, 50, fkString, "",
                               "", vsDisabled);
  catalogue->AddSimpleFieldDef("Kind", "kind", "Тип", 1, cNone, cNone, fkInteger, "", "", vsFullAccess, 1);
  catalogue->AddSimpleFieldDef("LastId", "last_id", "last_id", cNone, cNone, cNone, fkInteger, "", "", vsFullAccess, 1);
  catalogue->AddSimpleFieldDef("LastCode", "last_code", "last_code", cNone, cNone, cNone, fkInteger, "", "",
                               vsFullAccess, 1);

  // Users and roles share their name, default rights and secured objects.
  TDefinition* subjects = AddDefinition(5, "SysSubjects", "", "Действующие субъекты", "< не указана >", 0, clkMixin);
  // Fields declared on this mixin are shared by every definition that names SysSubjects as its
  // parent; in this file those are SysUsers and SysRoles.
  subjects->AddSimpleFieldDef("Name", "name", "Имя", cNone, cNone, 50, fkString, "", "", vsFullAccess, 0x10001);
  // Defaults to 15, which is also the upper bound of the 0 to 15 range given here.
  subjects->AddSimpleFieldDef("AccessFlags", "access_flags", "Доступ по умолчанию", 15, 0, 15, fkFlag, "", "",
                              vsFullAccess, 0x1001);
  // Backed by the Subject field of SysSecuredObjects, declared below, which points back to
  // SysSubjects. This lets either a user or a role own its rights records.
  subjects->AddListFieldDef("SecuredObjects", "Subject", "Объекты с уникальными правами доступа", "SysSecuredObjects",
                            "", "", vsHidden, 64, estSortByID, "", rpStrong);

  // Inherits Name, AccessFlags and SecuredObjects from SysSubjects.
  TDefinition* users = AddDefinition(10, "SysUsers", "SysSubjects", "Пользователи", "[Система]", 96, clkLibrary);
  users->AddSimpleFieldDef("Login", "login", "Логин", cNone, cNone, 50, fkString, "", "", vsFullAccess, 1);
  // The clear text an administrator types: never stored, never logged.
  users->AddSimpleFieldDef("PasswordText", "", "Пароль", cNone, cNone, 50, fkString, "mask", "", vsFullAccess, 0x9000);
  // A salted hash is about 90 characters. The default, the empty password,
  // stays in the older MD5 form: fixed, and made without the slow hash; the
  // first login replaces it. Hashes are kept out of change descriptions.
  users->AddSimpleFieldDef("Password", "user_password", "Пароль (хэш)", MD5OfAnsiText(QString()), cNone, 128, fkString,
                           "", "", vsHidden, cfSystem);
  users->AddSimpleFieldDef("RFID", "rf_id", "Радиометка", cNone, cNone, 50, fkString, "", "", vsReadOnly);
  users->AddSimpleFieldDef("Online", "online", "В системе", false, cNone, cNone, fkBoolean, "", "", vsReadOnly);
  // Walks the link table SysUsersRoles by its User field. SysRoles.Users walks the same table by
  // Role, so one link record shows in both lists.
  users->AddListFieldDef("Roles", "User", "Роли пользователя", "SysUsersRoles", "", "", vsFullAccess, 0, estSortByName,
                         "", rpStrong);
  // Backed by the User field of SysUsersNotifications.
  users->AddListFieldDef("Notifications", "User", "Уведомления пользователя", "SysUsersNotifications", "", "",
                         vsReadOnly, 64, estSortByName, "", rpStrong);
  // Makes Login unique among users.
  users->AddUniqueIndex("Login");
  users->AddAction("GeneratePassword", "Сгенерировать пароль", 24, 0);

  TDefinition* roles = AddDefinition(11, "SysRoles", "SysSubjects", "Роли", "< --- >", 32, clkLibrary);
  // Points at SysRoles itself, so a role can have another role as its parent.
  roles->AddEntityFieldDef("ParentRole", "parent", "Родительская роль", "", "SysRoles");
  roles->AddSimpleFieldDef("Code", "code", "Код", cNone, cNone, 50, fkString, "", "", vsFullAccess, 1);
  roles->AddListFieldDef("Users", "Role", "Пользователи", "SysUsersRoles", "", "", vsFullAccess, 0, estSortByName, "",
                         rpStrong);
  // SetAccessRights looks roles up by Code with FindOne. The unique index keeps each code tied to
  // a single role.
  roles->AddUniqueIndex("Code");

  // A link record joining one user to one role. User is hidden; Role is picked with vsSelectOnly.
  TDefinition* usersRoles = AddDefinition(12, "SysUsersRoles", "", "Роли пользователей", "< --- >", 32, clkLibrary);
  usersRoles->AddEntityFieldDef("User", "user", "Пользователь", "", "SysUsers", 0, vsHidden);
  usersRoles->AddEntityFieldDef("Role", "role", "Роль", "", "SysRoles", 0, vsSelectOnly, 1);

  // Kept in memory only: the script makes them anew at every start.
  TDefinition* secured =
      AddDefinition(13, "SysSecuredObjects", "", "Настройки безопасности", "< --- >", 1056, clkLibrary);
  // Typed by the SysSubjects mixin, so a record can refer to a user or to a role.
  secured->AddEntityFieldDef("Subject", "subject", "Субъект", "", "SysSubjects", 0, vsFullAccess, 0x8000);
  secured->AddSimpleFieldDef("ObjectName", "object_name", "Объект", cNone, cNone, 100, fkString, "", "", vsFullAccess,
                             0x8000);
  secured->AddSimpleFieldDef("StateName", "state_name", "Состояние", cNone, cNone, 100, fkString, "", "", vsFullAccess,
                             0x8000);
  secured->AddSimpleFieldDef("AccessFlags", "access_flags", "Доступ", 0, 15, 0, fkFlag, "", "", vsFullAccess, 0x8000);
  // A key of two fields, Subject and ObjectName together.
  secured->AddUniqueIndex("Subject,ObjectName");

  // Filled by CreateSystemRecords with the three kinds "add", "update" and "delete".
  TDefinition* actionKinds = AddDefinition(20, "SysLogActionKinds", "", "Виды действий", "< --- >", 33, clkLibrary);
  actionKinds->AddSimpleFieldDef("Name", "name", "Наименование", "", 1, 50, fkString, "", "", vsFullAccess, 0x10000);
  actionKinds->AddSimpleFieldDef("Code", "code", "Код", "", 1, 10, fkString);

  // The change log; loaded only when someone looks at it.
  TDefinition* log = AddDefinition(21, "SysLog", "", "Системный журнал", "< --- >", 161, clkLibrary);
  log->AddSimpleFieldDef("LogTime", "log_time", "Время", "datetime", cNone, cNone, fkDateTime, "datetime");
  log->AddSimpleFieldDef("UserName", "user_name", "Пользователь", cNone, cNone, 50, fkString);
  log->AddSimpleFieldDef("Description", "description", "Описание", cNone, cNone, -1, fkString, "memo", "", vsReadOnly);
  // Backed by the SysLog field of SysLogActions, so each log entry lists its own actions.
  log->AddListFieldDef("SysLogActions", "SysLog", "Действия", "SysLogActions", "", "", vsFullAccess, 0, estSortByName,
                       "", rpStrong);

  TDefinition* logActions =
      AddDefinition(22, "SysLogActions", "", "Действия пользователей", "< --- >", 161, clkLibrary);
  logActions->AddEntityFieldDef("SysLog", "sys_log", "Номер в журнале", "", "SysLog", 0, vsHidden);
  logActions->AddSimpleFieldDef("CollectionName", "collection", "Коллекция", cNone, cNone, 50, fkString, "", "",
                                vsReadOnly);
  logActions->AddSimpleFieldDef("EntityID", "entity_id", "ID", cNone, cNone, cNone, fkInteger, "", "", vsReadOnly);
  // Refers to the kinds created in CreateSystemRecords.
  logActions->AddEntityFieldDef("ActionKind", "action_kind", "Вид действия", "", "SysLogActionKinds", 0, vsReadOnly);
  logActions->AddSimpleFieldDef("Description", "description", "Описание", cNone, cNone, -1, fkString, "memo", "",
                                vsReadOnly);
  logActions->AddSimpleFieldDef("JSON", "json", "Актуальные значения", cNone, cNone, -1, fkString, "memo", "",
                                vsReadOnly);

  TDefinition* severities =
      AddDefinition(30, "SysNotificationSeverities", "", "Важность уведомлений", "< --- >", 33, clkLibrary);
  // CreateSystemRecords fills this with three severities, coded INFO, WARN and ALARM.
  severities->AddSimpleFieldDef("Name", "name", "Наименование", "", 1, 50, fkString, "", "", vsFullAccess, 0x10000);
  severities->AddSimpleFieldDef("Code", "code", "Код", "", 1, 10, fkString);

  // CreateSystemRecords fills this with four states.
  AddDefinition(31, "SysNotificationStates", "", "Статусы уведомлений", "< --- >", 33, clkLibrary)
      ->AddSimpleFieldDef("Name", "name", "Наименование", "", 1, 50, fkString, "", "", vsFullAccess, 0x10000);

  // Holds the message itself. Per-user delivery and state live in SysUsersNotifications.
  TDefinition* notifications = AddDefinition(32, "SysNotifications", "", "Уведомления", "< --- >", 33, clkLibrary);
  notifications->AddEntityFieldDef("Sender", "sender", "Отправитель", "", "SysUsers");
  notifications->AddEntityFieldDef("Severity", "severity", "Важность", "", "SysNotificationSeverities", 1);
  notifications->AddSimpleFieldDef("Message", "message", "Сообщение", cNone, cNone, 255, fkString, "", "", vsFullAccess,
                                   1);
  notifications->AddSimpleFieldDef("DueDate", "due_date", "Сделать до", cNone, cNone, cNone, fkDateTime, "datetime");
  notifications->AddSimpleFieldDef("ActionLink", "action_link", "Ссылка на действие", cNone, cNone, 100, fkString, "",
                                   "", vsHidden);

  TDefinition* given =
      AddDefinition(33, "SysUsersNotifications", "", "Уведомления пользователя", "< --- >", 33, clkLibrary);
  // Joins a user to a notification and records its state for that user. All three references point
  // at system definitions above.
  given->AddEntityFieldDef("User", "user", "Пользователь", "", "SysUsers", 0, vsHidden);
  given->AddEntityFieldDef("Notification", "notification", "Уведомление", "", "SysNotifications", 0, vsHidden);
  given->AddEntityFieldDef("State", "state", "Статус", "", "SysNotificationStates", 1);

  // CreateSystemRecords fills this with three preset services.
  TDefinition* mail = AddDefinition(40, "MailServices", "", "Сервисы эл.почты", "< не выбран >", 0, clkLibrary);
  mail->AddSimpleFieldDef("Name", "name", "Наименование сервиса", "", cNone, 20, fkString, "", "", vsFullAccess,
                          0x10000);
  mail->AddSimpleFieldDef("SmtpHost", "smtp_host", "SMTP сервер", cNone, cNone, 100, fkString);
  // Defaults to 25.
  mail->AddSimpleFieldDef("SmtpPort", "smtp_port", "Порт", 25, 1, 65536, fkInteger);
  mail->AddSimpleFieldDef("SmtpTimeout", "smtp_timeout", "Таймаут подключения к SMTP", 5000, 0, cNone, fkInteger);

  // One record: the system settings ("SysConstants/Current").
  TDefinition* constants = AddDefinition(41, "SysConstants", "", "Системные настройки", "< --- >", 32, clkLibrary);
  // Code is made unique at the end of this definition.
  constants->AddSimpleFieldDef("Code", "code", "Код окружения", cNone, cNone, 10, fkString);
  constants->AddSimpleFieldDef("Description", "description", "Описание", cNone, cNone, 255, fkString, "", "",
                               vsFullAccess, 0x10000);
  // A change to MailService, MailLogin or MailPassword clears IsMailVerified through the reaction
  // registered below.
  constants->AddEntityFieldDef("MailService", "mail_service", "Почтовый сервис", "", "MailServices");
  constants->AddSimpleFieldDef("MailLogin", "mail_login", "Адрес служебной почты", cNone, cNone, 120, fkString);
  constants->AddSimpleFieldDef("MailPassword", "mail_password", "Пароль служебной почты", cNone, cNone, 30, fkString,
                               "mask");
  constants->AddSimpleFieldDef("MailFromName", "mail_from_name", "Подпись отправителя", "Application notifications",
                               cNone, 100, fkString, "", "", vsFullAccess, 0x10000);
  // Read-only in the interface. In this file it is only written by the reaction that clears it.
  constants->AddSimpleFieldDef("IsMailVerified", "is_mail_verified", "Соединение проверено", false, cNone, cNone,
                               fkBoolean, "", "", vsReadOnly);
  constants->AddUniqueIndex("Code");
  constants->AddAction("CheckEmailConnection", "Проверить SMTP соединение", 25, 0);
}

// Each reaction is keyed by a definition or action name and a semicolon list of field names. The
// callback gets the holder of the running change, so its writes join that same change.
void TScript::CreateSystemReactions() {
  // Recomputes the stored hash every time PasswordText changes. The hash is written through the
  // holder, so it lands in the same change as the clear text.
  RegisterReaction("SysUsers", "PasswordText", [](TUserSession*, TChangeHolder* AHolder, TEntity* AUser, TEntity*) {
    SetValueVia(AHolder, AUser, QStringLiteral("Password"),
                PasswordHash(VarToStr(AUser->GetFieldValue(QStringLiteral("PasswordText")))));
  });
  // Any change of the mail settings invalidates the last check.
  RegisterReaction("SysConstants", "MailService;MailLogin;MailPassword",
                   [](TUserSession*, TChangeHolder* AHolder, TEntity* AConstants, TEntity*) {
                     // The flag is read first, so an already false flag is not written again and
                     // no extra change is recorded.
                     if (VarAsBoolean(AConstants->GetFieldValue(QStringLiteral("IsMailVerified"))))
                       SetValueVia(AHolder, AConstants, QStringLiteral("IsMailVerified"), false);
                   });
  RegisterReaction("#FilterByPeriod", "IsActive", [](TUserSession*, TChangeHolder*, TEntity* AParams, TEntity*) {
    // Maps the boolean to a view state: true gives vsFullAccess and false gives vsHidden.
    const TViewState state = VarAsBoolean(AParams->GetFieldValue(QStringLiteral("IsActive"))) ? vsFullAccess : vsHidden;
    // FindField may find nothing; a missing field is skipped.
    for (const char* name : {"FromDate", "ToDate"})
      if (TBaseField* field = AParams->FindField(QLatin1String(name))) field->SetUIState(state);
  });
}

// --- default records ---

void TScript::CreateDefaultEntities(TDomain* ADomain) {
  // A null domain creates nothing.
  if (!ADomain) return;
  // Both steps run in one atomic modification, and the callback always returns true.
  ADomain->DomainSession()->AtomicModification(
      [this, ADomain](TChangeHolder* AHolder) {
        // System records are made before the configuration's own defaults in
        // DoCreateDefaultEntities.
        CreateSystemRecords(ADomain, AHolder);
        DoCreateDefaultEntities(ADomain, AHolder);
        return true;
      },
      nullptr, true);
}

void TScript::CreateSystemRecords(TDomain* ADomain, TChangeHolder* AHolder) {
  // A collection the domain lacks is skipped silently. Field names form a semicolon list matched
  // by position to AValues; for example, "Name;SmtpHost;SmtpPort" takes three values.
  const auto make = [ADomain, AHolder](const char* ACollection, int AID, bool AIsService, const char* AFieldNames,
                                       std::vector<Variant> AValues) {
    TCollection* collection = ADomain->CollectionByName(QLatin1String(ACollection));
    if (!collection) return;
    collection->CreateDefaultEntity(AHolder, AID, AIsService, QString::fromUtf8(AFieldNames), AValues);
  };
  // The three mail services get fixed identifiers 1 to 3.
  make("MailServices", 1, false, "Name;SmtpHost;SmtpPort", {"@mail.ru", "smtp.mail.ru", 2525});
  make("MailServices", 2, false, "Name;SmtpHost;SmtpPort", {"Яндекс", "smtp.yandex.ru", 587});
  make("MailServices", 3, false, "Name;SmtpHost;SmtpPort", {"GMail", "smtp.gmail.com", 587});
  // The only call that passes true for AIsService. AccessFlags 15 is the highest value the
  // SysSubjects field allows.
  make("SysRoles", 1, true, "Code;Name;AccessFlags", {"Administrators", "Администраторы", 15});
  make("SysNotificationSeverities", 1, false, "Name;Code", {"Информация", "INFO"});
  make("SysNotificationSeverities", 2, false, "Name;Code", {"Внимание", "WARN"});
  make("SysNotificationSeverities", 3, false, "Name;Code", {"Важно!", "ALARM"});
  make("SysNotificationStates", 1, false, "Name", {"Новое"});
  make("SysNotificationStates", 2, false, "Name", {"Просмотрено"});
  make("SysNotificationStates", 3, false, "Name", {"Обработано"});
  make("SysNotificationStates", 4, false, "Name", {"Удалено"});
  // The codes match the three kinds referred to by SysLogActions.ActionKind.
  make("SysLogActionKinds", 1, false, "Name;Code", {"Добавление", "add"});
  make("SysLogActionKinds", 2, false, "Name;Code", {"Изменение", "update"});
  make("SysLogActionKinds", 3, false, "Name;Code", {"Удаление", "delete"});
}

// Resolves each role code to a role, then hands over to the overload that takes a role entity.
void TScript::SetAccessRights(TCollection* ACollection, TChangeHolder* AHolder, const QString& ARoleCodes,
                              const QString& AObjectNames, const QString& AStateNames, int AAccessFlags) {
  TV_ASSERT(ACollection, QStringLiteral("There is no collection [SysSecuredObjects]"));
  TDomain* domain = ACollection->Domain();
  // Without a domain or a SysRoles collection, role stays null. The assertion below then fails on
  // the first non-empty code.
  TCollection* roles = domain ? domain->CollectionByName(QStringLiteral("SysRoles")) : nullptr;
  // Blank entries are skipped, so "Administrators; ;" makes one lookup. A code given twice creates
  // its rights twice.
  for (const QString& roleCode : ARoleCodes.split(QLatin1Char(';'))) {
    const QString code = roleCode.trimmed();
    if (code.isEmpty()) continue;
    // Finds the role by its unique Code, with the code bound as a parameter.
    TEntity* role = roles ? roles->FindOne(domain->DomainSession(), QStringLiteral("Code=:Code"), {code}) : nullptr;
    TV_ASSERT(role && !role->IsNull(),
              QStringLiteral("Система не нашла роли [") + code + QStringLiteral("] при задании прав пользователей"));
    SetAccessRights(ACollection, AHolder, role, AObjectNames, AStateNames, AAccessFlags);
  }
}

// Creates one rights record for each object and state pair. Every record has identifier 0 and
// carries the role, the object name, the state name and AAccessFlags.
void TScript::SetAccessRights(TCollection* ACollection, TChangeHolder* AHolder, TEntity* ARole,
                              const QString& AObjectNames, const QString& AStateNames, int AAccessFlags) {
  TV_ASSERT(ACollection, QStringLiteral("There is no collection [SysSecuredObjects]"));
  TV_ASSERT(ARole && !ARole->IsNull(), QStringLiteral("Access rights need a role"));
  // Object names go through PrefixedNames, so "Orders:Add;Edit" gives "Orders.Add" and
  // "Orders.Edit". An empty list means no records are made.
  const QStringList objects = PrefixedNames(AObjectNames);
  // No state names: the rights hold in every state.
  QStringList states = PrefixedNames(AStateNames);
  // An empty state name stands for all states.
  if (states.isEmpty()) states << QString();
  // For example, two objects and the states "Draft;Closed" give four records. Two objects and no
  // states give two records, each with an empty state name.
  for (const QString& object : objects)
    for (const QString& state : states)
      ACollection->CreateDefaultEntity(AHolder, 0, false,
                                       QStringLiteral("!Subject;!ObjectName;!StateName;!AccessFlags"),
                                       {static_cast<TObject*>(ARole), object, state, AAccessFlags});
}
