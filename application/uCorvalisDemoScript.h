#pragma once

// The reporting desk: its configuration (funds, the journal of reports, the
// bank's statuses and receipts, the work calendar, the settings it adds to
// the system settings), its default records, reactions and the values it
// computes over them.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "src/Platform/Script/uScript.h"
#include "src/Platform/uVariant.h"

// The reporting desk's version, shown by "--version" as well.
inline constexpr const char* cCorvalisDemoVersion = "0.27";

// The sample state of the status panel ("GlobalStates").
enum TGlobalState : uint8_t { gsNone, gsFirst, gsSecond, gsThird };

// IDs of the roles the desk adds to the administrators' role.
inline constexpr int cRoleServices = 2;  // the robot user
inline constexpr int cRoleManagers = 3;  // every employee

class TCorvalisDemoScript : public TScript {
 public:
  using TScript::TScript;

  // Brings "CryptoARMProfiles" in line with the profiles the signing service
  // knows, through AHolder: records of profiles gone are deleted, new
  // profiles get a record. Without the service the list is emptied.
  void UpdateCryptoARMProfiles(TDomain* ADomain, TChangeHolder* AHolder);

 protected:
  void DoInit() override;
  void DoCreateDefinitions() override;
  void DoCreateDefaultEntities(TDomain* ADomain, TChangeHolder* AHolder) override;
  QString DoDisplayName(TEntity* AEntity) const override;
  QString DoFullText(TEntity* AEntity) const override;
  int DoCheckActionFlags(TAbstractView* AView, const QString& AActionName, TObject* AContext,
                         TEntity* AParams) override;
  bool DoCheckField(TEntity* AEntity, const QString& AFieldName) const override;
  bool DoCanChangeField(TAbstractInteractor* AInteractor, TEntity* AEntity, const QString& AFieldName) const override;
  void DoAfterEntityCreation(TChangeHolder* AHolder, TEntity* AEntity) override;
  QString DoGetParamValue(TEntity* AEntity, const QString& AParamName) const override;
  bool DoExecuteAction(TAbstractView* AView, const QString& AActionName, TObject* AContext, TEntity* AParams,
                       TChangeHolder* AParentHolder) override;
  void DoLogined(TAbstractInteractor* AInteractor) override;
  // A report file handed to the program: taken into the journal and sent.
  bool DoExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) override;

 private:
  void DeclareEnumerations();
  void DeclareExtensions();
  void DeclareActions();
  void DeclareCollections();
  void ExtendSysConstants();
  void DeclareReactions();
  void DeclarePlannedTasks();
  void CreateDeskRecords(TDomain* ADomain, TChangeHolder* AHolder);
  void GrantAccessRights(TDomain* ADomain, TChangeHolder* AHolder);
};

// Registers the script under "CorvalisDemo" (the program does it before
// the platform runs).
void RegisterCorvalisDemoScript();

// --- what the reactions and the report's life use ---

// The cover text of a report: its fund's template (else the settings'), with
// each "{NAME}" replaced by the script's text parameter of that name.
QString BuildCoverText(TDomain* ADomain, TEntity* AReport);

// Whether some "WorkCalendar" date falls on the whole-day number ADay.
bool IsWorkCalendarDate(TDomain* ADomain, int ADay);
// Midnight of the day ACount business days before AStart's day, over the
// work calendar.
TDateTime SubtractBusinessDays(TDomain* ADomain, int ACount, TDateTime AStart);
// Whether a report dated AReportDate is no older than the "ValidPeriod"
// setting allows, counted back from today.
bool IsWithinValidPeriod(TDomain* ADomain, TDateTime AReportDate);

// The day's loading status in the status panel: "Загружено N из M фондов",
// N the active funds with a report dated ADate, M the active funds. The
// names of the active funds without one are appended to AMissing when given.
void UpdateSendingStatus(TDomain* ADomain, TChangeHolder* AHolder, QStringList* AMissing, TDateTime ADate);

// The report's state; 0 for no record.
int GetReportState(TEntity* AReport);

// Adds to "WorkCalendar", through AHolder, the days of a production calendar
// file that break the Monday-to-Friday rule and are not in it yet; the
// number added. A file that is no calendar raises (see uProductionCalendar).
int ImportProductionCalendar(TDomain* ADomain, TChangeHolder* AHolder, const QString& AFileName);
