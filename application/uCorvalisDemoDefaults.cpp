// The records every start of the desk makes sure of, the repair of report
// dates, the access rights of the roles, and the profile list.
#include <vector>

#include "application/uCorvalisDemoScript.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"

namespace {

// The weekdays off of 2020 a new installation starts with.
const char* const cCalendarDates[] = {"2020-01-01", "2020-01-02", "2020-01-03", "2020-01-06", "2020-01-07",
                                      "2020-01-08", "2020-02-24", "2020-03-09", "2020-03-30", "2020-03-31",
                                      "2020-04-01", "2020-04-02", "2020-04-03", "2020-05-01", "2020-05-04",
                                      "2020-05-05", "2020-05-11", "2020-06-12", "2020-11-04"};

struct TBankStatus {
  const char* Code;
  const char* Name;
  const char* Description;
};

const TBankStatus cBankStatuses[] = {
    {"Draft", "Черновик", "Сообщение с данным статусом создано, но ещё не отправлено"},
    {"Sent", "Отправлено", "Сообщение получено сервером"},
    {"Delivered", "Загружено", "Сообщение прошло первоначальную проверку"},
    {"Error", "Ошибка", "При обработке сообщения возникла ошибка"},
    {"Processing", "Принято в обработку", "Сообщение передано во внутреннюю систему Банка России"},
    {"Registered", "Зарегистрировано", "Сообщение зарегистрировано"},
    {"Rejected", "Отклонено", "Сообщение успешно дошло до получателя, но было отклонено"},
    {"New", "Новое", "Только для входящих сообщений. Сообщение в данном статусе ещё не прочтено Пользователем УИО"},
    {"read", "Прочитано", "Только для входящих сообщений. Сообщение в данном статусе прочтено Пользователем УИО"},
    {"replied", "Отправлен ответ", "Только для входящих сообщений. На сообщение в данном статусе направлен ответ"},
    {"success", "Доставлено",
     "Сообщение успешно размещено в ЛК/Сообщение передано роутером во внутреннюю систему Банка России, от которой не "
     "ожидается ответ о регистрации"},
};

// Object names and the access the roles "Services" and "Managers" (or the
// administrators) get on them: 0 hides, 1 disables, 3 makes read-only. Roles
// go by their records: the code of "Managers" is the users' to change.
struct TAccessRight {
  int Roles[2];  // role IDs, 0 for none
  const char* Object;
  int Flags;
};

const int cRoleAdministrators = 1;

const TAccessRight cAccessRights[] = {
    {{cRoleServices, cRoleManagers}, "Employees", 0},
    {{cRoleServices, cRoleManagers}, "MutualFunds", 0},
    {{cRoleServices, cRoleManagers}, "ShowSettings", 0},
    {{cRoleServices, cRoleManagers}, "MailServices", 0},
    {{cRoleServices, cRoleManagers}, "BankReports.ReportFile", 1},
    {{cRoleServices, cRoleManagers}, "BankReports.SignAndCrypt", 0},
    {{cRoleServices, cRoleManagers}, "BankReports.SendToBank", 0},
    {{cRoleServices, cRoleManagers}, "BankReports.RegisterLocally", 0},
    {{cRoleAdministrators, 0}, "BankReports.SignCryptSend", 0},
    {{cRoleServices, cRoleManagers}, "WorkCalendar", 3},
    {{cRoleServices, cRoleManagers}, "MutualFunds.ExternalDBID", 0},
};

}  // namespace

void TCorvalisDemoScript::DoCreateDefaultEntities(TDomain* ADomain, TChangeHolder* AHolder) {
  TScript::DoCreateDefaultEntities(ADomain, AHolder);
  CreateDeskRecords(ADomain, AHolder);

  // Reports read before their file date was taken for the report date.
  TCollection* reports = ADomain->CollectionByName(QStringLiteral("BankReports"));
  for (int i = 0; i < reports->Count(); ++i) {
    TEntity* report = reports->GetEntity(i);
    const Variant fileDate = report->GetFieldValue(QStringLiteral("FileDate"));
    if (VarAsDateTime(report->GetFieldValue(QStringLiteral("ReportDate"))).Value == 0 &&
        VarAsDateTime(fileDate).Value != 0)
      AHolder->SetFieldValue(report, QStringLiteral("ReportDate"), fileDate);
  }

  GrantAccessRights(ADomain, AHolder);
  // A workstation without the signing service still starts.
  try {
    UpdateCryptoARMProfiles(ADomain, AHolder);
  } catch (...) {
  }
}

void TCorvalisDemoScript::CreateDeskRecords(TDomain* ADomain, TChangeHolder* AHolder) {
  const auto make = [ADomain, AHolder](const char* ACollection, int AID, bool AIsService, const char* AFieldNames,
                                       std::vector<Variant> AValues) {
    return ADomain->CollectionByName(QLatin1String(ACollection))
        ->CreateDefaultEntity(AHolder, AID, AIsService, QString::fromUtf8(AFieldNames), AValues);
  };
  // The published default password is set when the record is made, never
  // again: a start must not undo the password an administrator chose.
  TEntity* admin = make("SysUsers", 1, true, "Login;Name;Password", {"admin", "Администратор", PasswordHash("vyrt")});
  make("SysRoles", cRoleServices, true, "!Code;Name", {"Services", "Сервисы"});
  make("SysRoles", cRoleManagers, true, "Code;Name", {"Managers", "Менеджеры"});
  TEntity* administrators = ADomain->CollectionByName(QStringLiteral("SysRoles"))->EntityByID(1);
  make("SysUsersRoles", 1, true, "User;Role;Flags",
       {static_cast<TObject*>(admin), static_cast<TObject*>(administrators)});

  make("SysConstants", 1, false,
       "Code;MailLogin;MailPassword;BankAPIRequestInterval;ActivationInterval;ValidPeriod;ReporterName;"
       "ReportFormNumber;ReportTitle;CoverTextTemplate",
       {"debug", "reports@corvalis.example", "", 600, 60, 3, "УК «Корвалис»", "0420872",
        "Отправка на основе Отчетность субъектов рынка ценных бумаг и товарного рынка",
        "{REPORTER} направляет отчёт по форме {FORM_NUMBER} за {FILE_DATE} {FUND}"});

  const char* const days[] = {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"};
  for (int day = 1; day <= 7; ++day) make("DaysOfWeek", day, false, "!Name", {days[day - 1]});
  make("DateKinds", 1, false, "!Name", {"Выходной день"});
  make("DateKinds", 2, false, "!Name", {"Рабочий день"});

  TCollection* daysOfWeek = ADomain->CollectionByName(QStringLiteral("DaysOfWeek"));
  TObject* dayOff = ADomain->CollectionByName(QStringLiteral("DateKinds"))->EntityByID(1);
  int id = 0;
  for (const char* text : cCalendarDates) {
    const TDateTime date = ISO8601ToDate(QString::fromLatin1(text));
    make("WorkCalendar", ++id, false, "UnusualDate;DayOfWeek;DateKind",
         {date, static_cast<TObject*>(daysOfWeek->EntityByID(DayOfWeek(date))), dayOff});
  }

  make("VisualState", 1, false, "Text", {""});

  id = 0;
  for (const TBankStatus& status : cBankStatuses)
    make("BankStatuses", ++id, false, "Code;Name;Description;Color",
         {status.Code, status.Name, status.Description, 0xFFFFFF});
}

void TCorvalisDemoScript::GrantAccessRights(TDomain* ADomain, TChangeHolder* AHolder) {
  TCollection* secured = ADomain->CollectionByName(QStringLiteral("SysSecuredObjects"));
  TCollection* roles = ADomain->CollectionByName(QStringLiteral("SysRoles"));
  // Each step alone: a failing one must neither undo the start's other
  // records nor leave its object open to the role.
  for (const TAccessRight& right : cAccessRights)
    for (const int roleID : right.Roles) {
      if (roleID == 0) continue;
      const QString object = QString::fromUtf8(right.Object);
      TEntity* role = roles ? roles->EntityByID(roleID) : nullptr;
      if (!role || role->IsNull()) {
        // A role that is gone is held by nobody: skipping it opens nothing.
        WorkingLog(ADomain, QStringLiteral("Error: no role %1 for the access rights to %2").arg(roleID).arg(object));
        continue;
      }
      try {
        SetAccessRights(secured, AHolder, role, object, QString(), right.Flags);
      } catch (const std::exception& AError) {
        WorkingLog(ADomain, QStringLiteral("Error: the access rights of role %1 to %2 failed, the object is hidden "
                                           "from it: %3")
                                .arg(roleID)
                                .arg(object, ExceptionMessage(AError)));
        try {
          SetAccessRights(secured, AHolder, role, object, QString(), 0);
        } catch (...) {
        }
      }
    }
}
