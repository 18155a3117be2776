#pragma once

// The bank service ("BankService"): takes a prepared report through the
// bank's sending steps and later asks for its processing status and
// receipts. The exchange is emulated on the workstation: each step writes into
// the report what the bank's answer would, without network traffic.

#include <QString>
#include <chrono>
#include <cstdint>

#include "application/uBankServiceBase.h"
#include "src/Platform/uVariant.h"

class TChangeHolder;
class TDomainTask;
class TEntity;
class TUserSession;

// Where a report stands on its way to the bank (the state machine
// "SendingStates").
enum TReportSendingState : uint8_t {
  rssUnknown,
  rssNew,
  rssPrepared,
  rssRESTMessageCreated,
  rssRESTSessionCreated,
  rssFilesSent,
  rssError,
  rssProcessing,
  rssAbsentInBank,
  rssRegistered,
  rssOverdued,
  rssOtherFundBinding,
};

// What the emulated bank puts into an incoming number.
inline constexpr const char* cEmulatedIncomingNumber = "XXXXXX/XX-XX-XX";

class TBankServiceDemo : public TBankServiceBase {
 public:
  TBankServiceDemo(TDomain* ADomain, const QString& AParams) : TBankServiceBase(ADomain, AParams) {}

  // Runs the sending steps due for the report's state, each continuing with
  // the next: 1, 2, 8, 10 from the start, 3, 4 and 5 from the step after the
  // last one done; other states are left alone. A failed precondition is
  // logged ("ERROR: ...") and raised again; the report keeps the state of
  // its last accepted step. Main thread.
  void SendPreparedReport(TUserSession* ASession, TEntity* AReport) override;

  // One status request and its receipts, inside the domain task AContext:
  // the waits happen on the task's thread, every touch of the domain on the
  // main thread. The report is found among the journal's records on the main
  // thread before it is read, and followed by a link from then on, so a
  // report deleted meanwhile is noticed instead of read. Raises "Попытка
  // получить статусы у сообщения без идентификатора" for a report without
  // MessageId, before any change.
  void CheckReportStatus(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport) override;

  using TBankServiceBase::StatusByCode;

  // Where a request would wait for the bank (1 s) and where the receipts'
  // files would be fetched (2 s). A cancelled task stops waiting.
  void SetPauses(std::chrono::milliseconds ARequest, std::chrono::milliseconds AReceipts) {
    FRequestPause = ARequest;
    FReceiptsPause = AReceipts;
  }

 private:
  void CreateMessage(TUserSession* ASession, TEntity* AReport);
  void CreateUploadSession(TUserSession* ASession, TEntity* AReport);
  void UploadFiles(TUserSession* ASession, TEntity* AReport);
  void SendMessage(TUserSession* ASession, TEntity* AReport);
  // The progress shown by the first "VisualState" record.
  // The receipt function of a status request: the bank's answer written
  // into the report through AHolder.
  bool StoreStatusAnswer(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport, TChangeHolder* AHolder);
  // "Квитанции/<status name> <dd-mm-yyyy_hh-nn-ss>" beside the report's file.
  void EnsureReceiptFolder(TEntity* AReport, TEntity* AStatus, TEntity* AReceipt);
  QString Text(const QString& AKey, const QString& ADefault) const;

  std::chrono::milliseconds FRequestPause{1000};
  std::chrono::milliseconds FReceiptsPause{2000};
};
