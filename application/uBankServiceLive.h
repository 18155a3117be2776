#pragma once

// The bank service of the deployment "live": the report goes to the
// regulator's exchange over HTTPS. A draft is made with the encrypted archive
// and its signature, each file is uploaded through its own upload session,
// the message is sent; later the message is read back with its receipts,
// whose files land in the receipt folders beside the report.
//
// The journal is the memory of where a report stands: the message's id is
// recorded before any upload, so a run cut off anywhere goes on with the
// same message, and a create whose answer was lost is found again among the
// account's drafts instead of being made twice.

#include <QList>
#include <QPair>
#include <QString>

#include "application/uBankExchange.h"
#include "application/uBankServiceBase.h"

class TChangeHolder;

class TBankServiceLive : public TBankServiceBase {
 public:
  TBankServiceLive(TDomain* ADomain, const QString& AParams) : TBankServiceBase(ADomain, AParams) {}

  void SendPreparedReport(TUserSession* ASession, TEntity* AReport) override;
  void CheckReportStatus(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport) override;

  // The exchange settings of the domain's settings record. Main thread.
  static TExchangeSettings ReadSettings(TDomain* ADomain);

 private:
  struct TPackageFile {
    QString Name;
    QString Path;
    qint64 Size = 0;
    bool Encrypted = false;
    QString SignedFile;  // the name of the file a signature signs
  };
  QList<TPackageFile> PackageFiles(TEntity* AReport);
  QByteArray DraftBody(TEntity* AReport, const QList<TPackageFile>& AFiles) const;
  // The account's draft of the same title, file names and sizes; the
  // others like it are deleted. Empty when there is none.
  QJsonObject FindDraft(TExchangeClient& AClient, const QString& ATitle, const QList<TPackageFile>& AFiles);
  QJsonObject CreateDraft(TExchangeClient& AClient, TEntity* AReport, const QList<TPackageFile>& AFiles);
  // Uploads one file of the draft; true when it is (or already was) whole.
  void UploadFile(TExchangeClient& AClient, TUserSession* ASession, TEntity* AReport, const QString& AMessageId,
                  const QString& AFileId, const TPackageFile& AFile);
  void Send(TUserSession* ASession, TEntity* AReport);
  void MarkSent(TUserSession* ASession, TEntity* AReport);
  // A draft that cannot be completed goes, and the report stops in the
  // error state with the reason.
  [[noreturn]] void Abandon(TExchangeClient& AClient, TUserSession* ASession, TEntity* AReport,
                            const QString& AMessageId, const QString& AReason);
  QString Text(const char* AKey, const char* ADefault) const;
  TExchangeTranslate Translator() const;
};

// The account's tasks (code, name) as the exchange lists them. Main thread.
QList<QPair<QString, QString>> ReadExchangeTasks(TDomain* ADomain);

// The "BankTasks" records made to match ATasks through AHolder.
void UpdateExchangeTasks(TDomain* ADomain, TChangeHolder* AHolder, const QList<QPair<QString, QString>>& ATasks);

// A receipt file's name as the exchange gave it, made safe to store in a
// folder: no separators, no "..", no control characters; "file" when
// nothing is left.
QString SafeReceiptFileName(const QString& AName);
