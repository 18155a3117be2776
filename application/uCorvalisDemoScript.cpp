/*
 * Supplies the script hooks for a report-sending desk: display and search texts of records,
 * cover-text parameters, business-day tests against the WorkCalendar collection, the day's sending
 * status, profile and calendar updates, and the states and handlers of the desk's actions. For
 * action states, DoCheckActionFlags asks the base script first, then FixedActionStates, then the
 * per-report rule in ReportActionStates. For execution, DoExecuteAction asks the base script
 * first, then runs the handler in DeskActionHandlers with a TDeskCall built from the view's
 * interactor. The first record of VisualState is shared state: it holds the sending-status text
 * and the panel state that ChangeState cycles. Changes to records go through a TChangeHolder, and
 * the actions do their reads of files and exchanges before opening an atomic modification.
 */
#include "application/uCorvalisDemoScript.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "application/uAppClock.h"
#include "application/uAppText.h"
#include "application/uBankServiceBase.h"
#include "application/uBankServiceDemo.h"
#include "application/uBankServiceLive.h"
#include "application/uBusinessDays.h"
#include "application/uCoverText.h"
#include "application/uCryptoARMService.h"
#include "application/uLocalRegistration.h"
#include "application/uProductionCalendar.h"
#include "application/uReportLifeCycle.h"
#include "src/Common/uDomainTask.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uFormat.h"

namespace {

QString TextOf(const TEntity* AEntity, const char* AFieldName) {
  return VarToStr(AEntity->GetFieldValue(QLatin1String(AFieldName)));
}

TDateTime DateOfField(const TEntity* AEntity, const char* AFieldName) {
  return VarAsDateTime(AEntity->GetFieldValue(QLatin1String(AFieldName)));
}

// The record a reference field points to; none for no record.
TEntity* Referenced(const TEntity* AEntity, const char* AFieldName) {
  // Both a missing pointer and a null record are folded into nullptr, so callers need only one
  // test.
  TEntity* entity = AEntity->GetFieldEntity(QLatin1String(AFieldName));
  return entity && !entity->IsNull() ? entity : nullptr;
}

bool IsIn(const TEntity* AEntity, const char* ACollection) {
  // Matches only a live record whose own collection name is exactly ACollection; a record of a
  // derived collection does not match here, unlike InstanceOf used by the actions.
  return AEntity && !AEntity->IsNull() && AEntity->CollectionName() == QLatin1String(ACollection);
}

// "%d" of a translated text filled in order.
QString FillNumbers(const QString& AText, std::initializer_list<int> ANumbers) {
  QStringList values;
  // Each number becomes its decimal text in the given order; for example {3, 7} on "Загружено %d
  // из %d фондов" gives "Загружено 3 из 7 фондов".
  for (const int number : ANumbers) values << QString::number(number);
  return FillIn(AText, values);
}

// The days the work calendar lists, as whole-day numbers.
TWorkCalendarTest WorkCalendarTest(TDomain* ADomain) {
  // With no domain or no WorkCalendar collection the set stays empty, and the returned test
  // answers false for every day.
  QSet<int> days;
  TCollection* calendar = ADomain ? ADomain->CollectionByName(QStringLiteral("WorkCalendar")) : nullptr;
  for (int i = 0; calendar && i < calendar->Count(); ++i) {
    TEntity* entry = calendar->GetEntity(i);
    int day = 0;
    // Deleted entries and dates that TryWholeDay rejects are left out of the set.
    if (!entry->Deleted() && TryWholeDay(DateOfField(entry, "UnusualDate"), day)) days.insert(day);
  }
  // The set is captured by value, so the test no longer reads the collection: it outlives this
  // call, but it does not see later edits to the calendar.
  return [days](int ADay) { return days.contains(ADay); };
}

QString DateText(TDateTime AValue) {
  return FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValue);
}

bool FileExists(const QString& APath) {
  // An empty path counts as absent, and so does a directory at the path.
  return !APath.isEmpty() && QFileInfo(APath).isFile();
}

// The days of ACalendar the work calendar lacks, added through AHolder.
int AddCalendarDates(TDomain* ADomain, TChangeHolder* AHolder, const TProductionCalendar& ACalendar) {
  TCollection* calendar = ADomain->CollectionByName(QStringLiteral("WorkCalendar"));
  QList<TDateTime> present;
  for (int i = 0; i < calendar->Count(); ++i)
    if (!calendar->GetEntity(i)->Deleted()) present << DateOfField(calendar->GetEntity(i), "UnusualDate");
  const QList<TDateTime> added = DatesToAdd(UnusualDates(ACalendar), present);
  // The date's reaction fills in the day of the week and the kind of day.
  for (const TDateTime date : added)
    AHolder->SetFieldValue(calendar->CreateNewEntity(AHolder), QStringLiteral("UnusualDate"), date);
  // The count of new entries is reported to the user by the import action.
  return static_cast<int>(added.size());
}

TCalendarTextFunc CalendarTexts(TDomain* ADomain) {
  // The function keeps the raw domain pointer, so it must not be used after ADomain is gone. Each
  // lookup goes through Translate with the caller's default text.
  return [ADomain](const QString& AKey, const QString& ADefault) { return ADomain->Translate(AKey, ADefault); };
}

}  // namespace

void TCorvalisDemoScript::DoInit() {
  FAppTitle = QStringLiteral("Отчётность для ЦБ РФ");
  // The version text is read from cCorvalisDemoVersion as Latin-1.
  FVersion = QString::fromLatin1(cCorvalisDemoVersion);
}

void RegisterCorvalisDemoScript() {
  // Registers the class under its script name so that the platform can create it by that name.
  TScript::RegisterScript<TCorvalisDemoScript>(QStringLiteral("CorvalisDemo"));
}

// --- texts ---

QString TCorvalisDemoScript::DoDisplayName(TEntity* AEntity) const {
  // For these three reference lists the Name field is the display text; all other collections fall
  // through to the base script.
  if (IsIn(AEntity, "Employees") || IsIn(AEntity, "MutualFunds") || IsIn(AEntity, "BankStatuses"))
    return TextOf(AEntity, "Name");
  if (IsIn(AEntity, "BankReports")) {
    // A report not read from its file has no date to show.
    const TDateTime date = DateOfField(AEntity, "OutgoingDate");
    const QString number = TextOf(AEntity, "OutgoingNumber");
    // A Value of 0 is taken as the unset date; otherwise the number and the date are joined by "
    // от ", with the date in dd.mm.yyyy.
    return date.Value == 0 ? number : number + QStringLiteral(" от ") + DateText(date);
  }
  return TScript::DoDisplayName(AEntity);
}

QString TCorvalisDemoScript::DoFullText(TEntity* AEntity) const {
  if (!IsIn(AEntity, "BankReports")) return TScript::DoFullText(AEntity);
  // The state caption comes first, followed by the display names of Status, Fund, Manager and
  // Sender when they are set, then the report date when it is nonzero, then the outgoing and
  // incoming numbers.
  QStringList parts{AEntity->GetStateCaption(QStringLiteral("State"))};
  for (const char* name : {"Status", "Fund", "Manager", "Sender"})
    if (TEntity* entity = Referenced(AEntity, name)) parts << entity->DisplayName();
  const TDateTime reportDate = DateOfField(AEntity, "ReportDate");
  if (reportDate.Value != 0) parts << DateText(reportDate);
  parts << TextOf(AEntity, "OutgoingNumber") << TextOf(AEntity, "IncomingNumber");
  QStringList shown;
  for (const QString& part : parts)
    if (!part.trimmed().isEmpty()) shown << part.trimmed();
  return shown.join(QLatin1Char('|'));
}

QString TCorvalisDemoScript::DoGetParamValue(TEntity* AEntity, const QString& AParamName) const {
  TDomain* domain = AEntity ? AEntity->Domain() : nullptr;
  if (!domain) return TScript::DoGetParamValue(AEntity, AParamName);
  // Domain constants and the current time are filled in for every record. File date and fund
  // details are filled in only for reports, so on any other record they keep their defaults.
  TCoverTextValues values;
  values.ReporterName = VarToStr(domain->GetConstant(QStringLiteral("ReporterName")));
  values.FormNumber = VarToStr(domain->GetConstant(QStringLiteral("ReportFormNumber")));
  values.Now = AppNow();
  values.IsReport = IsIn(AEntity, "BankReports");
  if (values.IsReport) {
    values.FileDate = DateOfField(AEntity, "FileDate");
    if (TEntity* fund = Referenced(AEntity, "Fund")) {
      values.HasFund = true;
      values.FundFullName = TextOf(fund, "FullName");
      values.FundDisplayName = fund->DisplayName();
    }
  }
  QString value;
  // CoverTextParamValue decides whether AParamName is one of the cover-text names; any other name
  // goes to the base script.
  return CoverTextParamValue(values, AParamName, value) ? value : TScript::DoGetParamValue(AEntity, AParamName);
}

QString BuildCoverText(TDomain* ADomain, TEntity* AReport) {
  // Yields an empty text when the domain has no configuration or script, or when no report is
  // given.
  TScript* script = ADomain && ADomain->Configuration() ? ADomain->Configuration()->Script() : nullptr;
  if (!script || !AReport) return QString();
  TEntity* fund = Referenced(AReport, "Fund");
  // CoverTextTemplate gets whether a fund is set, the fund's own template and the domain-wide
  // template, and picks the text to expand.
  const QString text = CoverTextTemplate(fund != nullptr, fund ? TextOf(fund, "CoverTextTemplate") : QString(),
                                         VarToStr(ADomain->GetConstant(QStringLiteral("CoverTextTemplate"))));
  // Each parameter name in the template is resolved through the script's GetParamValue for this
  // report.
  return ExpandCoverText(text,
                         [script, AReport](const QString& AName) { return script->GetParamValue(AReport, AName); });
}

// --- records ---

bool TCorvalisDemoScript::DoCheckField(TEntity* AEntity, const QString& AFieldName) const {
  (void)AEntity;
  (void)AFieldName;
  // Every field of every record passes this script's check.
  return true;
}

bool TCorvalisDemoScript::DoCanChangeField(TAbstractInteractor* AInteractor, TEntity* AEntity,
                                           const QString& AFieldName) const {
  (void)AInteractor;
  (void)AEntity;
  (void)AFieldName;
  // As far as this script decides, every field may be changed.
  return true;
}

void TCorvalisDemoScript::DoAfterEntityCreation(TChangeHolder* AHolder, TEntity* AEntity) {
  if (IsIn(AEntity, "Employees")) {
    // A new employee receives the managers role through the session. Without a holder or a session
    // the record is created without the role.
    if (AHolder && AHolder->Session()) AHolder->Session()->AddUserRole(AHolder, AEntity, cRoleManagers);
    return;
  }
  // New reports skip the base hook entirely; every other collection uses the base behaviour.
  if (IsIn(AEntity, "BankReports")) return;
  TScript::DoAfterEntityCreation(AHolder, AEntity);
}

int GetReportState(TEntity* AReport) {
  // Returns 0 instead of failing when there is no report, so callers can pass the result of
  // Report() straight in.
  if (!AReport || AReport->IsNull()) return 0;
  return VarAsInteger(AReport->GetFieldValue(QStringLiteral("State")));
}

// --- business days ---

bool IsWorkCalendarDate(TDomain* ADomain, int ADay) {
  // The work calendar is rescanned on each call, since WorkCalendarTest builds a fresh set.
  return WorkCalendarTest(ADomain)(ADay);
}

TDateTime SubtractBusinessDays(TDomain* ADomain, int ACount, TDateTime AStart) {
  // Hands the calendar test to the overload that takes a day test.
  return SubtractBusinessDays(WorkCalendarTest(ADomain), ACount, AStart);
}

bool IsWithinValidPeriod(TDomain* ADomain, TDateTime AReportDate) {
  // ValidPeriod is read as an integer count and checked against the calendar and the current
  // application time.
  const int period = VarAsInteger(ADomain->GetConstant(QStringLiteral("ValidPeriod")));
  return IsWithinValidPeriod(WorkCalendarTest(ADomain), period, AReportDate, AppNow());
}

// --- the day's loading status ---

void UpdateSendingStatus(TDomain* ADomain, TChangeHolder* AHolder, QStringList* AMissing, TDateTime ADate) {
  if (!ADomain) return;
  TCollection* reports = ADomain->CollectionByName(QStringLiteral("BankReports"));
  TCollection* funds = ADomain->CollectionByName(QStringLiteral("MutualFunds"));
  QSet<TEntity*> covered;
  // DateOf drops the time, so only reports dated on ADate's day are matched.
  for (TEntity* report : reports->Find(ADomain->DomainSession(), QStringLiteral("ReportDate=:Date"), {DateOf(ADate)})) {
    TEntity* fund = Referenced(report, "Fund");
    // Disabled funds are not counted as covered. The set counts a fund once even when several
    // reports name it.
    if (fund && !VarAsBoolean(fund->GetFieldValue(QStringLiteral("Disabled")))) covered.insert(fund);
  }
  int active = 0;
  for (int i = 0; i < funds->Count(); ++i) {
    TEntity* fund = funds->GetEntity(i);
    if (fund->Deleted() || VarAsBoolean(fund->GetFieldValue(QStringLiteral("Disabled")))) continue;
    ++active;
    // Names of uncovered active funds are added in collection order, before the VisualState check,
    // so AMissing is filled even when no status record exists.
    if (AMissing && !covered.contains(fund)) *AMissing << TextOf(fund, "Name");
  }
  TCollection* visual = ADomain->CollectionByName(QStringLiteral("VisualState"));
  TEntity* state = visual ? visual->First() : nullptr;
  if (!state) return;
  // For example, 5 active funds with reports for 3 of them give "Загружено 3 из 5 фондов".
  const QString text =
      FillNumbers(ADomain->Translate(QStringLiteral("txtSendingStatus"), QStringLiteral("Загружено %d из %d фондов")),
                  {static_cast<int>(covered.size()), active});
  // The record lives in memory only: without a holder it is set directly.
  SetValueVia(AHolder, state, QStringLiteral("SendingStatus"), text);
}

// --- profiles ---

void TCorvalisDemoScript::UpdateCryptoARMProfiles(TDomain* ADomain, TChangeHolder* AHolder) {
  TCollection* profiles = ADomain->CollectionByName(QStringLiteral("CryptoARMProfiles"));
  auto* service = dynamic_cast<TCryptoARMService*>(ADomain->ResolveExtension(QStringLiteral("CryptoService")));
  QStringList names;
  // Without the crypto extension the name list stays empty, and the loop below marks every live
  // profile as deleted.
  if (service) service->EnumProfiles(names);
  // Walking from the end keeps the remaining indexes valid should marking an entry remove it from
  // the collection.
  for (int i = profiles->Count() - 1; i >= 0; --i) {
    TEntity* profile = profiles->GetEntity(i);
    if (!profile->Deleted() && !names.contains(TextOf(profile, "Name"), Qt::CaseInsensitive))
      profiles->MarkEntityAsDeleted(AHolder, profile);
  }
  // Names are unique without regard to case: a profile whose case changed
  // keeps its record.
  for (const QString& name : names) {
    // AHolder must not be null: its session is used for the lookup.
    if (profiles->FindOne(AHolder->Session(), QStringLiteral("Name@=:Name"), {name})) continue;
    AHolder->SetFieldValue(profiles->CreateNewEntity(AHolder), QStringLiteral("Name"), name);
  }
}

// --- work calendar ---

int ImportProductionCalendar(TDomain* ADomain, TChangeHolder* AHolder, const QString& AFileName) {
  // The file is read inside the caller's holder, unlike the ImportProductionCalendar action, which
  // reads it before opening a modification.
  return AddCalendarDates(ADomain, AHolder, ReadProductionCalendar(AFileName, CalendarTexts(ADomain)));
}

// --- actions ---

namespace {

// An action on a report of the journal: the record and its sending state.
struct TReportCall {
  // Never null: DoCheckActionFlags builds a call only for a live report.
  TEntity* Report;
  int State;
  // Refers to the caller's action call, which must outlive this object.
  const TActionCall& Call;

  bool StateIn(std::initializer_list<int> AStates) const {
    // Linear search, which suits the handful of states passed in.
    return std::find(AStates.begin(), AStates.end(), State) != AStates.end();
  }
  TDomain* Domain() const { return Report->Domain(); }
};

using TReportStateRule = int (*)(const TReportCall& ACall);

// The desk's say on the states of actions on a report; the platform decides
// what a rule leaves open (cActionStateNotDecided).
const QHash<QString, TReportStateRule>& ReportActionStates() {
  static const QHash<QString, TReportStateRule> rules{
      {QStringLiteral("Delete"),
       [](const TReportCall& ACall) {
         // Without a view there is no session, so the admin-only case below treats the user as a
         // non-admin.
         TAbstractInteractor* interactor = ACall.Call.View ? ACall.Call.View->Interactor() : nullptr;
         TUserSession* session = interactor ? interactor->Session() : nullptr;
         // Reports in processing or already registered can never be deleted. Reports in the
         // sending states can be deleted only by an admin.
         if (ACall.StateIn({rssProcessing, rssRegistered})) return int(vsDisabled);
         if (ACall.StateIn({rssRESTMessageCreated, rssRESTSessionCreated, rssFilesSent}) &&
             !(session && session->IsAdmin()))
           return int(vsDisabled);
         return cActionStateNotDecided;
       }},
      {QStringLiteral("SignCryptSend"),
       [](const TReportCall& ACall) {
         // Allowed only before sending or after a failed or overdue send; all other states disable
         // the action.
         return ACall.StateIn({rssNew, rssPrepared, rssError, rssAbsentInBank, rssOverdued}) ? cActionStateNotDecided
                                                                                             : int(vsDisabled);
       }},
      {QStringLiteral("SignAndCrypt"),
       [](const TReportCall& ACall) {
         if (!ACall.StateIn({rssNew, rssOverdued})) return int(vsDisabled);
         // Needs the source file on disk and a nonblank CryptoARMProfile constant, because signing
         // uses both.
         const bool ready =
             FileExists(TextOf(ACall.Report, "SourceFile")) &&
             !VarToStr(ACall.Domain()->GetConstant(QStringLiteral("CryptoARMProfile"))).trimmed().isEmpty();
         return ready ? cActionStateNotDecided : int(vsDisabled);
       }},
      {QStringLiteral("SendToBank"),
       [](const TReportCall& ACall) {
         // Before sending, the prepared ReportFile must exist on disk. In the sending, failed or
         // absent-in-bank states the platform decides, with no file check.
         if (ACall.StateIn({rssNew, rssPrepared, rssOverdued}))
           return FileExists(TextOf(ACall.Report, "ReportFile")) ? cActionStateNotDecided : int(vsDisabled);
         return ACall.StateIn({rssRESTMessageCreated, rssRESTSessionCreated, rssFilesSent, rssError, rssAbsentInBank})
                    ? cActionStateNotDecided
                    : int(vsDisabled);
       }},
      {QStringLiteral("CheckStatus"),
       [](const TReportCall& ACall) {
         // Only a report in processing can be asked about.
         return ACall.State == rssProcessing ? cActionStateNotDecided : int(vsDisabled);
       }},
      {QStringLiteral("OpenReport"),
       [](const TReportCall& ACall) {
         return FileExists(TextOf(ACall.Report, "SourceFile")) ? cActionStateNotDecided : int(vsDisabled);
       }},
      {QStringLiteral("RegisterLocally"),
       [](const TReportCall& ACall) {
         // Without a RegSPName setting local registration is hidden rather than disabled.
         if (VarToStr(ACall.Domain()->GetConstant(QStringLiteral("RegSPName"))).trimmed().isEmpty())
           return int(vsHidden);
         const bool registered = VarAsBoolean(ACall.Report->GetFieldValue(QStringLiteral("IsRegistered")));
         // Enabled only for reports in processing or registered that the journal does not yet mark
         // as registered.
         return ACall.StateIn({rssProcessing, rssRegistered}) && !registered ? cActionStateNotDecided : int(vsDisabled);
       }},
  };
  return rules;
}

// The desk's actions that need no report: their states wherever offered.
const QHash<QString, int>& FixedActionStates() {
  // ChangeState is hidden in every view, yet DeskActionHandlers still runs it when it is invoked
  // by name.
  static const QHash<QString, int> states{{QStringLiteral("ChangeState"), vsHidden}};
  return states;
}

// An action the desk carries out for a logged-in user.
struct TDeskCall {
  // Used by the profile-update handler to call back into the script.
  TCorvalisDemoScript& Script;
  TAbstractInteractor* Interactor;
  TUserSession* Session;
  TDomain* Domain;
  const TActionCall& Call;

  // The context as a record of ACollection (or of a descendant), else none:
  // an action on a record has nothing to do without one.
  TEntity* Record(const char* ACollection) const {
    auto* entity = dynamic_cast<TEntity*>(Call.Context);
    // InstanceOf also accepts records of collections derived from ACollection.
    return entity && !entity->IsNull() && entity->InstanceOf(QLatin1String(ACollection)) ? entity : nullptr;
  }
  TEntity* Report() const { return Record("BankReports"); }
  // Call.Params must be non-null; every handler that uses this checks that first.
  Variant Param(const char* AName) const { return Call.Params->GetFieldValue(QLatin1String(AName)); }
  QString Text(const char* AKey, const char* ADefault) const {
    return Interactor->Translate(QLatin1String(AKey), QString::fromUtf8(ADefault));
  }
  TBankServiceBase* Bank() const {
    TBankServiceBase* bank = BankServiceOf(Domain);
    // Throws instead of returning null, so the exception leaves DoExecuteAction for the caller to
    // handle.
    if (!bank) throw Exception(QStringLiteral("The extension \"BankService\" is not available"));
    return bank;
  }
};

// "фонд", "фонда" or "фондов" as the last digit of ACount asks.
QString FundsWord(const TDeskCall& ACall, int ACount) {
  // Chosen by the last digit only: 21 gives the "one" form, 23 the "few" form, 20 or 25 the "many"
  // form.
  switch (ACount % 10) {
    case 1:
      return ACall.Text("txtFundsOne", "фонд");
    case 2:
    case 3:
    case 4:
      return ACall.Text("txtFundsFew", "фонда");
    default:
      return ACall.Text("txtFundsMany", "фондов");
  }
}

// The funds without a report, as the question lists them: ten and the
// number of the rest when there are more than 14.
QString MissingFundsText(const TDeskCall& ACall, const QStringList& AMissing) {
  const int count = static_cast<int>(AMissing.size());
  // With 17 names, ten are listed, then a line with 7 filled in and the word that FundsWord picks
  // for 17. With 14 or fewer names, all of them are listed.
  const QStringList shown = count > 14 ? AMissing.mid(0, 10) : AMissing;
  QString text;
  for (const QString& name : shown) text += name + QLatin1Char('\n');
  if (count > 14)
    text += FillNumbers(ACall.Text("txtAndMoreFunds", "... и ещё %d "), {count - 10}) + FundsWord(ACall, count) +
            QLatin1Char('\n');
  return text;
}

// True when the action was handled.
using TDeskActionHandler = bool (*)(const TDeskCall& ACall);

// The context of an action when it is a record of that collection (or of
// one derived from it).
TEntity* ContextRecord(const TDeskCall& ACall, const char* ACollection) {
  auto* entity = dynamic_cast<TEntity*>(ACall.Call.Context);
  return entity && !entity->IsNull() && entity->InstanceOf(QLatin1String(ACollection)) ? entity : nullptr;
}

// A report the journal already shows as registered is registered again only
// when the user says so; a registration the journal could not mark is told,
// or the user would register it once more.
bool RegisterLocallyAction(const TDeskCall& ACall) {
  TEntity* report = ContextRecord(ACall, "BankReports");
  // Not a report: the action counts as unhandled, so DoExecuteAction returns false.
  if (!report) return false;
  TAbstractInteractor* ui = ACall.Interactor;
  if (VarAsBoolean(report->GetFieldValue(QStringLiteral("IsRegistered"))) &&
      !ui->AskYesNo(ui->Translate(QStringLiteral("capRegAgain"), QStringLiteral("Регистрация сообщения")),
                    ui->Translate(QStringLiteral("msgRegAgain"),
                                  QStringLiteral("Сообщение уже зарегистрировано в локальной базе данных. "
                                                 "Зарегистрировать его ещё раз?"))))
    return true;
  try {
    // A false result means the message was registered but the journal mark was not saved.
    if (!RegisterReportLocally(ACall.Session, report, nullptr))
      ui->ShowMessage(ui->Translate(QStringLiteral("msgRegNotMarked"),
                                    QStringLiteral("Сообщение зарегистрировано в локальной базе данных, но отметка "
                                                   "о регистрации не сохранена в журнале")),
                      msWarning);
  } catch (const std::exception& e) {
    // A failure is shown as an error and the action still counts as handled.
    ui->ShowMessage(ExceptionMessage(e), msError);
  }
  return true;
}

bool CheckRegConnectionAction(const TDeskCall& ACall) {
  TEntity* settings = ContextRecord(ACall, "SysConstants");
  if (!settings) return false;
  TAbstractInteractor* ui = ACall.Interactor;
  // Exceptions from the connection check are not caught here; they leave through DoExecuteAction.
  if (CheckRegConnection(ACall.Session, settings, nullptr))
    ui->ShowMessage(ui->Translate(QStringLiteral("msgRegConnectionOk"),
                                  QStringLiteral("Соединение с регистрационной БД настроено правильно")),
                    msInfo);
  else
    ui->ShowMessage(ui->Translate(QStringLiteral("msgRegConnectionFailed"),
                                  QStringLiteral("Невозможно соединиться с регистрационной БД")),
                    msWarning);
  return true;
}

const QHash<QString, TDeskActionHandler>& DeskActionHandlers() {
  static const QHash<QString, TDeskActionHandler> handlers{
      {QStringLiteral("CreateReport"),
       [](const TDeskCall& ACall) {
         // Without parameters the action counts as unhandled. The created report is not used here.
         if (!ACall.Call.Params) return false;
         CreateReportFromFile(ACall.Session, VarToStr(ACall.Param("ReportFile")));
         return true;
       }},
      {QStringLiteral("Test"),
       [](const TDeskCall& ACall) {
         if (!ACall.Call.Params) return false;
         // Goes back three business days from the chosen date, skipping the days listed in the
         // work calendar.
         const TDateTime last = SubtractBusinessDays(ACall.Domain, 3, VarAsDateTime(ACall.Param("Date")));
         ACall.Interactor->ShowMessage(
             ACall.Text("msgLastValidSendingDate", "Последняя валидная дата отправки: ") + DateText(last), msInfo);
         return true;
       }},
      {QStringLiteral("CheckSendingStatus"),
       [](const TDeskCall& ACall) {
         if (!ACall.Call.Params) return false;
         QStringList missing;
         // No holder is passed, so the status record is set directly. With no missing funds
         // nothing is shown.
         UpdateSendingStatus(ACall.Domain, nullptr, &missing, VarAsDateTime(ACall.Param("Date")));
         if (missing.isEmpty()) return true;
         const QString question =
             ACall.Text("msgFundsWithoutReports",
                        "По одному или нескольким фондам не обнаружено подготовленных к отправке сообшений:") +
             QStringLiteral("\n\n") + MissingFundsText(ACall, missing) + QLatin1Char('\n') +
             ACall.Text("msgCopyToClipboard", "Скопировать их в буфер обмена?");
         if (ACall.Interactor->ShowYesNoDialog(ACall.Text("cptUnprocessedFunds", "Необработанные фонды"), question) !=
             drYes)
           return true;
         QString names;
         // The clipboard gets every missing name, not only the ten listed in the question.
         for (const QString& name : missing) names += name + QLatin1Char('\n');
         if (TAbstractPresenter* presenter = ACall.Interactor->Presenter()) presenter->SetClipboardText(names);
         return true;
       }},
      {QStringLiteral("SignAndCrypt"),
       [](const TDeskCall& ACall) {
         TEntity* report = ACall.Report();
         if (!report) return false;
         // A false result only produces a warning; the action still counts as handled.
         if (!SignAndCryptReport(ACall.Session, report))
           ACall.Interactor->ShowMessage(ACall.Text("msgPreparationFailed", "Подготовка сообщения из файла не удалась"),
                                         msWarning);
         return true;
       }},
      {QStringLiteral("SendToBank"),
       [](const TDeskCall& ACall) {
         TEntity* report = ACall.Report();
         if (!report) return false;
         ACall.Bank()->SendPreparedReport(ACall.Session, report);
         return true;
       }},
      {QStringLiteral("SignCryptSend"),
       [](const TDeskCall& ACall) {
         TEntity* report = ACall.Report();
         if (!report) return false;
         PrepareAndSendReport(ACall.Session, report);
         return true;
       }},
      {QStringLiteral("CheckStatus"),
       [](const TDeskCall& ACall) {
         TEntity* report = ACall.Report();
         if (!report) return false;
         TBankServiceBase* bank = ACall.Bank();
         TUserSession* session = ACall.Session;
         // bank, session and report are captured as raw pointers, so they must stay alive while
         // the domain task runs.
         RunDomainTask(
             session, [bank, session, report](TDomainTask* ATask) { bank->CheckReportStatus(ATask, session, report); });
         return true;
       }},
      {QStringLiteral("OpenReport"),
       [](const TDeskCall& ACall) {
         TEntity* report = ACall.Report();
         if (!report) return false;
         // The desktop chooses the program; no fixed one exists here.
         if (TAbstractPresenter* presenter = ACall.Interactor->Presenter())
           presenter->OpenFile(TextOf(report, "SourceFile").trimmed(), QString());
         return true;
       }},
      {QStringLiteral("ChangeState"),
       [](const TDeskCall& ACall) {
         TEntity* report = ACall.Report();
         const int state = GetReportState(report);
         // Only new and prepared reports toggle; any other state, including no report, leaves the
         // action unhandled.
         if (state != rssNew && state != rssPrepared) return false;
         TCollection* visual = ACall.Domain->CollectionByName(QStringLiteral("VisualState"));
         TEntity* panel = visual ? visual->First() : nullptr;
         // The report's state and the panel's state change in one atomic modification under the
         // caller's parent holder.
         ACall.Session->AtomicModification(
             [report, state, panel](TChangeHolder* AHolder) {
               AHolder->SetFieldState(report, QStringLiteral("State"), state == rssNew ? rssPrepared : rssNew);
               if (panel) {
                 const int shown = VarAsInteger(panel->GetFieldValue(QStringLiteral("State")));
                 // The panel cycles first, second, third, then back to first; any other value also
                 // restarts at first.
                 AHolder->SetFieldState(panel, QStringLiteral("State"),
                                        shown == gsFirst    ? gsSecond
                                        : shown == gsSecond ? gsThird
                                                            : gsFirst);
               }
               return true;
             },
             ACall.Call.ParentHolder);
         return true;
       }},
      {QStringLiteral("UpdateCryptoARMProfiles"),
       [](const TDeskCall& ACall) {
         ACall.Session->AtomicModification(
             [&ACall](TChangeHolder* AHolder) {
               // The script's profile update runs with the modification's holder, so marking and
               // creating profiles happen as one change.
               ACall.Script.UpdateCryptoARMProfiles(ACall.Domain, AHolder);
               return true;
             },
             ACall.Call.ParentHolder);
         return true;
       }},
      {QStringLiteral("UpdateBankTasks"),
       [](const TDeskCall& ACall) {
         // Read before anything changes: an unreachable exchange is the
         // user's to hear about.
         const QList<QPair<QString, QString>> tasks = ReadExchangeTasks(ACall.Domain);
         TDomain* domain = ACall.Domain;
         const bool done = ACall.Session->AtomicModification(
             [domain, &tasks](TChangeHolder* AHolder) {
               UpdateExchangeTasks(domain, AHolder, tasks);
               return true;
             },
             ACall.Call.ParentHolder);
         // The message appears only when the modification succeeded. The count is the number of
         // tasks read, not the number of records changed.
         if (done)
           ACall.Interactor->ShowMessage(
               FillNumbers(ACall.Interactor->Translate(QStringLiteral("msgBankTasksLoaded"),
                                                       QStringLiteral("Загружено задач обмена: %d")),
                           {int(tasks.size())}),
               msInfo);
         return true;
       }},
      {QStringLiteral("ImportProductionCalendar"),
       [](const TDeskCall& ACall) {
         if (!ACall.Call.Params) return false;
         // Read before anything changes: a file that is no calendar is the
         // user's to hear about, not a change that quietly fails.
         const TProductionCalendar calendar =
             ReadProductionCalendar(VarToStr(ACall.Call.Params->GetFieldValue(QStringLiteral("FileName"))).trimmed(),
                                    CalendarTexts(ACall.Domain));
         // Filled inside the modification and read afterwards for the message.
         int added = 0;
         TDomain* domain = ACall.Domain;
         const bool done = ACall.Session->AtomicModification(
             [domain, &calendar, &added](TChangeHolder* AHolder) {
               added = AddCalendarDates(domain, AHolder, calendar);
               return true;
             },
             ACall.Call.ParentHolder);
         // The message appears only when the modification succeeded; for example, 4 new dates give
         // "Добавлено дат в рабочий календарь: 4".
         if (done)
           ACall.Interactor->ShowMessage(
               FillNumbers(ACall.Interactor->Translate(QStringLiteral("msgCalendarImported"),
                                                       QStringLiteral("Добавлено дат в рабочий календарь: %d")),
                           {added}),
               msInfo);
         return true;
       }},
      {QStringLiteral("RegisterLocally"), RegisterLocallyAction},
      {QStringLiteral("CheckRegConnection"), CheckRegConnectionAction},
  };
  return handlers;
}

}  // namespace

int TCorvalisDemoScript::DoCheckActionFlags(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                            TEntity* AParams) {
  // The base script has the first say; only its undecided answer lets this script's tables decide.
  const int inherited = TScript::DoCheckActionFlags(AView, AActionName, AContext, AParams);
  if (inherited != cActionStateNotDecided) return inherited;
  // Fixed states apply to any context, including no context at all.
  auto fixed = FixedActionStates().constFind(AActionName);
  if (fixed != FixedActionStates().constEnd()) return *fixed;
  auto rule = ReportActionStates().constFind(AActionName);
  if (rule == ReportActionStates().constEnd()) return cActionStateNotDecided;
  auto* report = dynamic_cast<TEntity*>(AContext);
  // A rule applies only when the context is a live report or a record of a derived collection;
  // otherwise the platform decides.
  if (!report || report->IsNull() || !report->InstanceOf(QStringLiteral("BankReports"))) return cActionStateNotDecided;
  // A state check changes nothing, so the action call carries no parent holder.
  return (*rule)(
      TReportCall{report, GetReportState(report), TActionCall{AView, AActionName, AContext, AParams, nullptr}});
}

bool TCorvalisDemoScript::DoExecuteAction(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                                          TEntity* AParams, TChangeHolder* AParentHolder) {
  // The base script has the first say; a name it handles never reaches the handler table.
  if (TScript::DoExecuteAction(AView, AActionName, AContext, AParams, AParentHolder)) return true;
  auto handler = DeskActionHandlers().constFind(AActionName);
  if (handler == DeskActionHandlers().constEnd()) return false;
  TAbstractInteractor* interactor = AView ? AView->Interactor() : nullptr;
  TUserSession* session = interactor ? interactor->Session() : nullptr;
  TDomain* domain = interactor ? interactor->Domain() : nullptr;
  // Handlers need a logged-in session and a domain; without them the action counts as unhandled.
  if (!session || !domain) return false;
  const TActionCall call{AView, AActionName, AContext, AParams, AParentHolder};
  return (*handler)(TDeskCall{*this, interactor, session, domain, call});
}

bool TCorvalisDemoScript::DoExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  if (!domain) return false;
  // The request is logged before the emptiness check, so empty calls also appear in the log.
  domain->Log(QStringLiteral("Execute external action: ") + AParameter, mkAny);
  if (AParameter.isEmpty()) return false;
  try {
    // The parameter is a file path: the report is created from the file, then prepared and sent,
    // and true is returned only when both steps succeed.
    TEntity* report = CreateReportFromFile(ASession, AParameter);
    return report && PrepareAndSendReport(ASession, report);
  } catch (const std::exception& e) {
    // Any std::exception is logged and turned into a false result rather than passed on.
    domain->Log(QStringLiteral("Error: ") + ExceptionMessage(e), mkAny);
    return false;
  }
}

void TCorvalisDemoScript::DoLogined(TAbstractInteractor* AInteractor) {
  // On login, today's status is recomputed without a holder and without collecting missing funds.
  if (AInteractor) UpdateSendingStatus(AInteractor->Domain(), nullptr, nullptr, DateOf(AppNow()));
}
