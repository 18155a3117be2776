// The desk's reactions: what a change of a report's file or fund, a fund's
// state, a user's roles, the registration settings or a calendar date brings
// along inside the same change.
#include <QFileInfo>
#include <vector>

#include "application/uCorvalisDemoScript.h"
#include "application/uReportFile.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uDateUtils.h"

namespace {

// The fields read from the report's file; emptied when it cannot be read.
void ReadSourceFile(TChangeHolder* AHolder, TEntity* AReport) {
  QString number, fundID;
  TDateTime outgoingDate, fileDate, reportDate;
  const QString path = VarToStr(AReport->GetFieldValue(QStringLiteral("SourceFile")));
  const bool read =
      QFileInfo(path).isFile() && ReadReportFile(path, number, outgoingDate, fileDate, fundID, reportDate);
  if (!read) AHolder->SetFieldValue(AReport, QStringLiteral("ReportFile"), QString());
  // ReadReportFile leaves every value empty when it fails.
  AHolder->SetFieldValue(AReport, QStringLiteral("FundID"), fundID);
  AHolder->SetFieldValue(AReport, QStringLiteral("ReportDate"), reportDate);
  AHolder->SetFieldValue(AReport, QStringLiteral("FileDate"), fileDate);
  AHolder->SetFieldValue(AReport, QStringLiteral("OutgoingNumber"), number);
  AHolder->SetFieldValue(AReport, QStringLiteral("OutgoingDate"), outgoingDate);
  AHolder->SetFieldValue(AReport, QStringLiteral("CoverText"), BuildCoverText(AReport->Domain(), AReport));
}

// The day's loading status for the date the main window's check shows.
void RefreshSendingStatus(TUserSession* ASession, TChangeHolder* AHolder) {
  auto* interactor = ASession ? dynamic_cast<TAbstractInteractor*>(ASession->Interactor()) : nullptr;
  TAbstractUIBuilder* builder = interactor ? interactor->UIBuilder() : nullptr;
  TAbstractView* root = builder ? builder->RootView() : nullptr;
  TAbstractView* check = root ? root->ViewByName(QStringLiteral("CheckSendingStatus")) : nullptr;
  if (!check || check->DefinitionKind() != dkAction) return;
  auto* params = dynamic_cast<TEntity*>(check->DomainObject());
  if (!params || !params->FieldExists(QStringLiteral("Date"))) return;
  UpdateSendingStatus(ASession->Domain(), AHolder, nullptr,
                      VarAsDateTime(params->GetFieldValue(QStringLiteral("Date"))));
}

// At most one user works as the robot: giving a user the role takes it from
// every other user of every collection of users.
void KeepSingleRobot(TUserSession* ASession, TChangeHolder* AHolder, TEntity* AUser) {
  if (!TUserSession::IsUserGrantedForRole(AUser, cRoleServices)) return;
  TDomain* domain = AUser->Domain();
  TDefinition* users = domain->Configuration()->DefinitionByName(QStringLiteral("SysUsers"));
  for (TCollection* collection : domain->CollectionsByDefinition(users))
    for (int i = 0; i < collection->Count(); ++i) {
      TEntity* other = collection->GetEntity(i);
      if (other != AUser && !other->Deleted() && TUserSession::IsUserGrantedForRole(other, cRoleServices))
        ASession->RemoveUserRole(AHolder, other, cRoleServices);
    }
}

}  // namespace

void TCorvalisDemoScript::DeclareReactions() {
  // A received change brings the values its sender read from the file; this
  // workstation may not even see that file.
  RegisterReaction("BankReports", "SourceFile", [](TUserSession*, TChangeHolder* AHolder, TEntity* AReport, TEntity*) {
    if (AHolder) ReadSourceFile(AHolder, AReport);
  });
  RegisterReaction(
      "BankReports", "Fund", [](TUserSession* ASession, TChangeHolder* AHolder, TEntity* AReport, TEntity*) {
        if (!AHolder) return;
        TEntity* fund = AReport->GetFieldEntity(QStringLiteral("Fund"));
        TEntity* user = ASession ? ASession->CurrentUser() : nullptr;
        if (!fund || fund->IsNull()) {
          AHolder->SetFieldEntity(AReport, QStringLiteral("Manager"), user);
          AHolder->SetFieldValue(AReport, QStringLiteral("CoverText"), QString());
        } else {
          TEntity* manager = fund->GetFieldEntity(QStringLiteral("Manager"));
          AHolder->SetFieldEntity(AReport, QStringLiteral("Manager"), manager && !manager->IsNull() ? manager : user);
          AHolder->SetFieldValue(AReport, QStringLiteral("CoverText"), BuildCoverText(AReport->Domain(), AReport));
        }
        RefreshSendingStatus(ASession, AHolder);
      });
  RegisterReaction("MutualFunds", "Disabled", [](TUserSession* ASession, TChangeHolder* AHolder, TEntity*, TEntity*) {
    RefreshSendingStatus(ASession, AHolder);
  });
  RegisterReaction("SysUsers", "Roles;Role.Roles",
                   [](TUserSession* ASession, TChangeHolder* AHolder, TEntity* AUser, TEntity*) {
                     // A received change already carries the other users' roles.
                     if (AHolder && ASession) KeepSingleRobot(ASession, AHolder, AUser);
                   });
  RegisterReaction("SysConstants", "RegServerName;RegDatabase;RegIsTrusted;RegLogin;RegPassword",
                   [](TUserSession*, TChangeHolder* AHolder, TEntity* AConstants, TEntity*) {
                     if (VarAsBoolean(AConstants->GetFieldValue(QStringLiteral("RegIsVerified"))))
                       SetValueVia(AHolder, AConstants, QStringLiteral("RegIsVerified"), false);
                     const TViewState state = VarAsBoolean(AConstants->GetFieldValue(QStringLiteral("RegIsTrusted")))
                                                  ? vsDisabled
                                                  : vsFullAccess;
                     for (const char* name : {"RegLogin", "RegPassword"})
                       if (TBaseField* field = AConstants->FindField(QLatin1String(name))) field->SetUIState(state);
                   });
  RegisterReaction("WorkCalendar", "UnusualDate", [](TUserSession*, TChangeHolder* AHolder, TEntity* ADate, TEntity*) {
    TDomain* domain = ADate->Domain();
    const TDateTime date = VarAsDateTime(ADate->GetFieldValue(QStringLiteral("UnusualDate")));
    TEntity* dayOfWeek = NullEntity();
    TEntity* kind = NullEntity();
    if (date.Value != 0) {
      const int weekday = DayOfWeek(date);
      TCollection* days = domain->CollectionByName(QStringLiteral("DaysOfWeek"));
      TCollection* kinds = domain->CollectionByName(QStringLiteral("DateKinds"));
      // In the calendar a weekend day is worked and a weekday is not.
      kind = kinds->NullableEntityByID(weekday == 1 || weekday == 7 ? 2 : 1);
      dayOfWeek = days->NullableEntityByID(weekday);
    }
    SetEntityVia(AHolder, ADate, QStringLiteral("DayOfWeek"), dayOfWeek);
    SetEntityVia(AHolder, ADate, QStringLiteral("DateKind"), kind);
  });
}
