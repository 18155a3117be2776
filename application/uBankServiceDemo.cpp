/*
 * Emulates the bank exchange on the workstation. SendPreparedReport picks the step for the
 * report's State, and each step, once its change is accepted, calls the next, so one call runs
 * from the entry state to rssProcessing. CheckReportStatus runs inside a domain task. It finds the
 * report on the main thread, takes a link to it, waits, and writes an emulated answer through
 * StoreStatusAnswer in one atomic modification. Successive status requests alternate the report's
 * Status between Processing and Registered and add receipts 1 to 3, with folders beside the source
 * file. Progress goes to the status panel and is cleared when a call ends or fails.
 */
#include "application/uBankServiceDemo.h"

#include <QDir>
#include <QFileInfo>
#include <optional>
#include <thread>

#include "application/uAppClock.h"
#include "application/uAppText.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uManagerMail.h"
#include "src/Common/uDomainTask.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uGuid.h"

namespace {

// The statuses the emulated bank's receipts carry, in order.
const char* const cReceiptCodes[] = {"Delivered", "Processing", "Registered"};

// IDs of the default bank statuses the answers depend on.
constexpr int cStatusDelivered = 3;
constexpr int cStatusProcessing = 5;
constexpr int cStatusRegistered = 6;

// Reads the field as text through VarToStr; the entity is dereferenced as is, so it must not be
// null.
QString TextOf(TEntity* AEntity, const char* AFieldName) {
  return VarToStr(AEntity->GetFieldValue(QLatin1String(AFieldName)));
}

// Gives 0 for a missing or null record, so a report with no Status never matches cStatusProcessing
// or cStatusRegistered.
int IDOf(TEntity* AEntity) {
  return AEntity && !AEntity->IsNull() ? AEntity->ID() : 0;
}

// A folder name made of a record's text (a date follows it): no separator
// in it may lead elsewhere.
QString FolderNamePart(const QString& AText) {
  // Each slash, backslash or control character becomes an underscore, so a status named "A/B"
  // gives the folder part "A_B" instead of a nested folder.
  QString name = AText;
  for (QChar& c : name)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20) c = u'_';
  return name;
}

// Waits in short steps, so that a domain stopping its tasks is not kept waiting.
void Pause(TDomainTask* AContext, std::chrono::milliseconds ADuration) {
  using namespace std::chrono;
  // The deadline is fixed once and each pass sleeps at most 20 ms, so a 1000 ms pause takes about
  // fifty passes. A cancellation is noticed within 20 ms, and the function then returns early
  // without telling the caller.
  const auto until = steady_clock::now() + ADuration;
  while (!AContext->IsCancelled()) {
    const auto left = duration_cast<milliseconds>(until - steady_clock::now());
    if (left.count() <= 0) return;
    std::this_thread::sleep_for(std::min(left, milliseconds(20)));
  }
}

}  // namespace

// Looks up the translation of AKey in the domain, and falls back to the given default text when
// the service has no domain.
QString TBankServiceDemo::Text(const QString& AKey, const QString& ADefault) const {
  return Domain() ? Domain()->Translate(AKey, ADefault) : ADefault;
}

// --- progress ---

// --- sending ---

void TBankServiceDemo::SendPreparedReport(TUserSession* ASession, TEntity* AReport) {
  // Both the normal end and the failure path clear the panel (empty text, spinner 0); on failure
  // the exception is rethrown unchanged after logging.
  try {
    SetStatus(ASession, Text(QStringLiteral("txtBankSending"), QStringLiteral("ОТПРАВКА...")), 1);
    // Only the entry step is chosen here, and each step calls the next itself, so a report in
    // rssRESTSessionCreated runs UploadFiles, then SendMessage, and ends in rssProcessing.
    switch (VarAsInteger(AReport->GetFieldValue(QStringLiteral("State")))) {
      case rssNew:
      case rssPrepared:
      case rssAbsentInBank:
      case rssOverdued:
        CreateMessage(ASession, AReport);
        break;
      case rssRESTMessageCreated:
        CreateUploadSession(ASession, AReport);
        break;
      case rssRESTSessionCreated:
        UploadFiles(ASession, AReport);
        break;
      case rssFilesSent:
        SendMessage(ASession, AReport);
        break;
      // Reports already sent or settled (rssProcessing, rssRegistered, rssError, rssUnknown,
      // rssOtherFundBinding) pass through untouched; only the panel is reset.
      default:
        break;
    }
    SetStatus(ASession, QString(), 0);
  } catch (const std::exception& e) {
    if (Domain()) Domain()->Log(QStringLiteral("ERROR: ") + ExceptionMessage(e), mkAny);
    SetStatus(ASession, QString(), 0);
    throw;
  }
}

void TBankServiceDemo::CreateMessage(TUserSession* ASession, TEntity* AReport) {
  SetStatus(ASession,
            Text(QStringLiteral("txtBankCreateMessage"), QStringLiteral("Инициирую соединение с банком для отправки")),
            1);
  // Looked up before the modification; when no "Draft" status record exists, the report's Status
  // is left as it was.
  TEntity* draft = StatusByCode(Domain(), QStringLiteral("Draft"));
  // Fresh MessageId and FileId are generated locally on every call, so a report sent again from
  // rssAbsentInBank or rssOverdued gets new identifiers.
  const bool accepted = ASession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(AReport, QStringLiteral("MessageId"), NewGuidHex());
    AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
    AHolder->SetFieldEntity(AReport, QStringLiteral("Sender"), ASession->CurrentUser());
    if (draft) AHolder->SetFieldEntity(AReport, QStringLiteral("Status"), draft);
    AHolder->SetFieldValue(AReport, QStringLiteral("FileId"), NewGuidHex());
    AHolder->SetFieldState(AReport, QStringLiteral("State"), rssRESTMessageCreated);
    return true;
  });
  // The next step runs only when the modification was accepted; otherwise the call ends with the
  // report still in its previous state.
  if (accepted) CreateUploadSession(ASession, AReport);
}

void TBankServiceDemo::CreateUploadSession(TUserSession* ASession, TEntity* AReport) {
  SetStatus(ASession,
            Text(QStringLiteral("txtBankCreateUploadSession"), QStringLiteral("Создаю сессию загрузки сообщений")), 1);
  // Both identifiers are checked before any change, so a failure here leaves State at
  // rssRESTMessageCreated for the next attempt.
  if (TextOf(AReport, "MessageId").isEmpty())
    throw Exception(
        Text(QStringLiteral("msgBankNoMessageId"), QStringLiteral("Попытка отправить сообщение без идентификатора")));
  if (TextOf(AReport, "FileId").isEmpty())
    throw Exception(
        Text(QStringLiteral("msgBankNoFileId"), QStringLiteral("Попытка отправить файл без идентификатора")));
  const bool accepted = ASession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
    AHolder->SetFieldState(AReport, QStringLiteral("State"), rssRESTSessionCreated);
    return true;
  });
  if (accepted) UploadFiles(ASession, AReport);
}

void TBankServiceDemo::UploadFiles(TUserSession* ASession, TEntity* AReport) {
  SetStatus(ASession, Text(QStringLiteral("txtBankUploadFiles"), QStringLiteral("Загружаю файлы на сервер ЦБ РФ")), 1);
  // The file is only checked to exist; nothing is read or sent.
  const QString path = TextOf(AReport, "ReportFile");
  if (!QFileInfo(path).isFile())
    throw Exception(Text(QStringLiteral("msgBankNoFile"), QStringLiteral("Файла с именем [%1] не существует"))
                        .replace(QStringLiteral("%1"), path));
  const bool accepted = ASession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
    AHolder->SetFieldState(AReport, QStringLiteral("State"), rssFilesSent);
    return true;
  });
  if (accepted) SendMessage(ASession, AReport);
}

void TBankServiceDemo::SendMessage(TUserSession* ASession, TEntity* AReport) {
  SetStatus(ASession, Text(QStringLiteral("txtBankSendMessage"), QStringLiteral("Завершаю сессию отправки")), 1);
  if (TextOf(AReport, "MessageId").isEmpty())
    throw Exception(
        Text(QStringLiteral("msgBankNoMessageId"), QStringLiteral("Попытка отправить сообщение без идентификатора")));
  // The last step, so its acceptance is not checked. Status stays as CreateMessage set it; only
  // dates and State change.
  ASession->AtomicModification([&](TChangeHolder* AHolder) {
    const TDateTime now = AppNow();
    AHolder->SetFieldValue(AReport, QStringLiteral("SendDate"), now);
    AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), now);
    AHolder->SetFieldState(AReport, QStringLiteral("State"), rssProcessing);
    return true;
  });
}

// --- status ---

void TBankServiceDemo::CheckReportStatus(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport) {
  // The report is reached only on the main thread, through a link taken
  // there and given back there.
  std::optional<TLinkRef> report;
  QString outgoingNumber;
  QString messageId;
  // Runs on the main thread and finds the report in "BankReports" by pointer only. A report no
  // longer in that collection, or deleted, leaves the link empty, and the request ends quietly.
  AContext->SafeInvoke([&] {
    TCollection* reports = Domain() ? Domain()->CollectionByName(QStringLiteral("BankReports")) : nullptr;
    for (int i = 0; reports && i < reports->Count(); ++i) {
      // Compared by address alone: a report freed meanwhile is not read.
      if (reports->GetEntity(i) != AReport || AReport->Deleted()) continue;
      report.emplace(AReport->GetLink());
      outgoingNumber = TextOf(AReport, "OutgoingNumber");
      messageId = TextOf(AReport, "MessageId");
    }
  });
  // Declared before the early return, so the link is let go on every exit path, including when
  // none was taken.
  TReleaseReport releaseReport{AContext, report};
  if (!report) return;

  // A request that fails leaves no progress on display either.
  TClearStatus clearStatus{this, AContext, ASession};
  SetStatus(
      AContext, ASession, 1,
      Text(QStringLiteral("txtBankStatusUpdate"), QStringLiteral("Обновление статуса сообщения ")) + outgoingNumber);
  // Raised before any wait or change; the clear-status guard still resets the panel.
  if (messageId.isEmpty())
    throw Exception(Text(QStringLiteral("msgBankStatusNoMessageId"),
                         QStringLiteral("Попытка получить статусы у сообщения без идентификатора")));
  SetStatus(AContext, ASession, 1,
            Text(QStringLiteral("txtBankStatusRequest"), QStringLiteral("Отправляю запрос к REST API Банка")));
  // Waits FRequestPause (1 s by default) on the task's thread. Cancellation only cuts the wait
  // short; the answer is still written below.
  Pause(AContext, FRequestPause);

  bool registered = false;
  // The report is reached again through the link. If it was freed or deleted since the first
  // lookup, the function returns false and nothing is stored.
  const bool stored = AContext->SafeAtomicModification(
      ASession,
      [&](TChangeHolder* AHolder) {
        TEntity* entity = report->Owner();
        if (!entity || entity->Deleted()) return false;
        // Read before the answer is written, so registered is true only on the request that moves
        // the report into rssRegistered, not on later ones.
        const bool before = GetReportState(entity) == rssRegistered;
        const bool done = StoreStatusAnswer(AContext, ASession, entity, AHolder);
        registered = done && !before && GetReportState(entity) == rssRegistered;
        return done;
      },
      nullptr, false);
  // Once the answer is stored: the manager hears of the acceptance.
  if (stored && registered)
    AContext->SafeInvoke([&] {
      // The link is followed again on the main thread, and the manager is notified only if the
      // report still exists.
      if (TEntity* entity = report->Owner()) NotifyFundManager(Domain(), entity);
    });
  SetStatus(AContext, ASession, 1,
            Text(QStringLiteral("txtBankLoadReceipts"), QStringLiteral("Загружаю файлы квитанций")));
  // The receipts' files are not fetched; only FReceiptsPause (2 s by default) passes before the
  // panel is cleared.
  Pause(AContext, FReceiptsPause);
}

// Returns true whenever it reaches the end; an unknown receipt status leaves the modification
// function by exception instead.
bool TBankServiceDemo::StoreStatusAnswer(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport,
                                         TChangeHolder* AHolder) {
  const TDateTime now = AppNow();
  // LastRequestTime is stamped first, on every answer.
  AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), now);
  SetStatus(AContext, ASession, 1,
            Text(QStringLiteral("txtBankAnswerReceived"), QStringLiteral("Ответ получен, сохраняю его в системе")));

  // The answer alternates. A report whose Status is the record with ID 5 moves to "Registered";
  // any other moves to "Processing". For a Draft report, the first request gives Processing with
  // receipts 1 and 2, and the second gives Registered, adds receipt 3 and sets State to
  // rssRegistered.
  const bool wasProcessing = IDOf(AReport->GetFieldEntity(QStringLiteral("Status"))) == cStatusProcessing;
  const QString newCode = QLatin1String(wasProcessing ? "Registered" : "Processing");
  TEntity* status = StatusByCode(Domain(), newCode);
  if (status) AHolder->SetFieldEntity(AReport, QStringLiteral("Status"), status);
  AHolder->SetFieldValue(AReport, QStringLiteral("StatusDate"), now);
  // IncomingNumber gets the fixed emulated value on every request, not only on registration.
  AHolder->SetFieldValue(AReport, QStringLiteral("IncomingNumber"), QString::fromLatin1(cEmulatedIncomingNumber));

  auto* receipts = dynamic_cast<TListField*>(AReport->FieldByName(QStringLiteral("Receipts")));
  // Three receipts only when the report moves to Registered and that status record exists;
  // otherwise two, so receipt 3 appears with the second request.
  const int count = status && wasProcessing ? 3 : 2;
  for (int k = 1; k <= count; ++k) {
    const QString receiptID = QString::number(k);
    TEntity* receipt = nullptr;
    // An existing receipt is matched by ReceiptId with ASCII case folding; the IDs used here are
    // "1", "2" and "3".
    for (TEntity* item : AReport->GetFieldList(QStringLiteral("Receipts")))
      if (SameTextAscii(TextOf(item, "ReceiptId"), receiptID)) {
        receipt = item;
        break;
      }
    const QString code = QLatin1String(cReceiptCodes[k - 1]);
    if (code.isEmpty())
      throw Exception(Text(QStringLiteral("msgBankReceiptNoStatus"), QStringLiteral("В квитанции не указан статус")));
    // A receipt code with no status record raises out of the modification function instead of
    // creating a receipt without status.
    TEntity* receiptStatus = StatusByCode(Domain(), code);
    if (!receiptStatus)
      throw Exception(Text(QStringLiteral("msgBankReceiptUnknownStatus"),
                           QStringLiteral("В квитанции указан неизвестный статус: [")) +
                      code + QLatin1Char(']'));
    // Receipts already present are left unchanged; only new ones get status, dates and message.
    if (!receipt) {
      receipt = receipts->AddListEntity(AHolder, QStringLiteral("BankReceipts"));
      AHolder->SetFieldValue(receipt, QStringLiteral("ReceiptId"), receiptID);
      AHolder->SetFieldEntity(receipt, QStringLiteral("Status"), receiptStatus);
      AHolder->SetFieldValue(receipt, QStringLiteral("ReceiveDate"), now);
      AHolder->SetFieldValue(receipt, QStringLiteral("StatusDate"), now);
      AHolder->SetFieldValue(
          receipt, QStringLiteral("Message"),
          Text(QStringLiteral("txtBankEmulatedReceipt"), QStringLiteral("Эмуляция квитанции от ЦБ РФ")));
    }
    // LoadDate is filled once, from the Delivered receipt's StatusDate, and only while it is still
    // zero.
    if (receiptStatus->ID() == cStatusDelivered &&
        VarAsDateTime(AReport->GetFieldValue(QStringLiteral("LoadDate"))).Value == 0)
      AHolder->SetFieldValue(AReport, QStringLiteral("LoadDate"), receipt->GetFieldValue(QStringLiteral("StatusDate")));
    // Called for every receipt on every request, new or old. The folder name comes from the
    // receipt's ReceiveDate, so an existing receipt maps to the same folder again.
    EnsureReceiptFolder(AReport, receiptStatus, receipt);
  }

  // State follows Status only through the Registered record's ID (6). A report already in
  // rssRegistered is not written again, and IncomingDate takes the StatusDate read from the
  // report.
  if (IDOf(AReport->GetFieldEntity(QStringLiteral("Status"))) == cStatusRegistered &&
      VarAsInteger(AReport->GetFieldValue(QStringLiteral("State"))) != rssRegistered) {
    AHolder->SetFieldState(AReport, QStringLiteral("State"), rssRegistered);
    AHolder->SetFieldValue(AReport, QStringLiteral("IncomingDate"),
                           AReport->GetFieldValue(QStringLiteral("StatusDate")));
  }
  return true;
}

void TBankServiceDemo::EnsureReceiptFolder(TEntity* AReport, TEntity* AStatus, TEntity* AReceipt) {
  // Without a SourceFile the receipts get no folder. Otherwise the path is the source file's
  // folder, then Квитанции, then the status name and the receive time in the pattern below.
  const QString source = TextOf(AReport, "SourceFile").trimmed();
  if (source.isEmpty()) return;
  const QString folder =
      QFileInfo(source).absolutePath() + QStringLiteral("/Квитанции/") + FolderNamePart(TextOf(AStatus, "Name")) +
      QLatin1Char(' ') +
      FormatDateTime(QStringLiteral("dd-mm-yyyy_hh-nn-ss"), VarAsDateTime(AReceipt->GetFieldValue("ReceiveDate")));
  // A folder that cannot be made (a read-only share) must not cost the
  // report its status: the receipts are recorded all the same.
  if (!QDir().mkpath(folder) && Domain())
    Domain()->Log(QStringLiteral("Не удалось создать папку квитанций [%1]").arg(folder), mkError);
}
