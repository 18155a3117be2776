/*
 * Shared helpers of the bank service: finding a BankStatuses record by code, reaching the service
 * through the domain's extensions, and writing the in-memory VisualState record that shows a
 * status text and spinner. The guard types release the report link and clear the status when they
 * are destroyed, both through the task context's SafeInvoke.
 */
#include "application/uBankServiceBase.h"

#include "application/uAppText.h"
#include "src/Common/uDomainTask.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/uVariant.h"

// Deleted records are skipped and the first whose Code matches without ASCII case is returned; a
// null domain or a missing collection gives nullptr.
TEntity* TBankServiceBase::StatusByCode(TDomain* ADomain, const QString& ACode) {
  TCollection* statuses = ADomain ? ADomain->CollectionByName(QStringLiteral("BankStatuses")) : nullptr;
  for (int i = 0; statuses && i < statuses->Count(); ++i) {
    TEntity* status = statuses->GetEntity(i);
    if (status->Deleted()) continue;
    if (SameTextAscii(VarToStr(status->GetFieldValue(QStringLiteral("Code"))), ACode)) return status;
  }
  return nullptr;
}

TBankServiceBase* BankServiceOf(TDomain* ADomain) {
  // Null when the domain is null or its BankService extension is not a TBankServiceBase.
  return ADomain ? dynamic_cast<TBankServiceBase*>(ADomain->ResolveExtension(QStringLiteral("BankService"))) : nullptr;
}

void TBankServiceBase::SetStatus(TUserSession*, const QString& AText, int ASpinner) {
  TCollection* visual = Domain() ? Domain()->CollectionByName(QStringLiteral("VisualState")) : nullptr;
  // Only the first VisualState record is written; with no such record the call does nothing.
  TEntity* state = visual ? visual->First() : nullptr;
  if (!state) return;
  // The record lives in memory only: no holder, nothing to log.
  if (VarAsInteger(state->GetFieldValue(QStringLiteral("Spinner"))) != ASpinner)
    state->_SetFieldValue(nullptr, QStringLiteral("Spinner"), ASpinner);
  state->_SetFieldValue(nullptr, QStringLiteral("Text"), AText);
}

void TBankServiceBase::SetStatus(TDomainTask* AContext, TUserSession* ASession, int ASpinner, const QString& AText) {
  // The update is run through the task context's SafeInvoke, not called straight from the task.
  AContext->SafeInvoke([this, ASession, ASpinner, &AText] { SetStatus(ASession, AText, ASpinner); });
}

TBankServiceBase::TReleaseReport::~TReleaseReport() {
  try {
    Context->SafeInvoke([this] { Report.reset(); });
  } catch (...) {
    // The domain stopped and waits for this task: nothing else touches the link now.
    Report.reset();
  }
}

TBankServiceBase::TClearStatus::~TClearStatus() {
  try {
    Service->SetStatus(Context, Session, 0, QString());
  } catch (...) {
    // The domain stopped: there is no display left to clear.
  }
}
