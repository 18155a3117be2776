#pragma once

// What the desk asks of a bank service ("BankService"), whichever one the
// deployment resolves: the emulation on the workstation or the client of the
// regulator's exchange.

#include <QString>
#include <optional>

#include "src/Platform/uExtension.h"

class TDomainTask;
class TLinkRef;
class TEntity;
class TUserSession;

class TBankServiceBase : public TBaseExtension {
 public:
  TBankServiceBase(TDomain* ADomain, const QString& AParams) : TBaseExtension(ADomain, AParams) {}

  // Runs the sending steps due for the report's state, on the main thread.
  // A failure is logged and raised again; the report keeps the state of the
  // last step it completed, so the next call resumes there.
  virtual void SendPreparedReport(TUserSession* ASession, TEntity* AReport) = 0;

  // One status request with its receipts, inside the domain task AContext:
  // waits happen on the task's thread, every touch of the domain on the
  // main thread.
  virtual void CheckReportStatus(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport) = 0;

  // The first "BankStatuses" record whose Code equals ACode (ASCII case
  // folding), in collection order; none when there is none.
  static TEntity* StatusByCode(TDomain* ADomain, const QString& ACode);

 protected:
  // The status panel's text and spinner (the in-memory "VisualState" record).
  void SetStatus(TUserSession* ASession, const QString& AText, int ASpinner);
  void SetStatus(TDomainTask* AContext, TUserSession* ASession, int ASpinner, const QString& AText);

  // A status request's report link, let go on the main thread when the
  // request ends however it ends.
  struct TReleaseReport {
    TDomainTask* Context;
    std::optional<TLinkRef>& Report;
    ~TReleaseReport();
  };
  // A request that fails leaves no progress on display either.
  struct TClearStatus {
    TBankServiceBase* Service;
    TDomainTask* Context;
    TUserSession* Session;
    ~TClearStatus();
  };
};

// The domain's bank service, or none when its deployment has none.
TBankServiceBase* BankServiceOf(TDomain* ADomain);
