/*
 * Drives the report through the regulator's exchange over its REST client. Send finds or creates a
 * draft message, records its id on the report before uploading, uploads the package and its
 * signature in ranged chunks, and posts the message. State moves through rssRESTMessageCreated,
 * rssRESTSessionCreated and rssFilesSent to rssProcessing, so an interrupted run resumes from the
 * record. CheckReportStatus gathers report data on the main thread, queries and downloads on the
 * task's thread, then writes statuses, receipts and files in one modification before sending
 * notices. Non-transient errors go through Abandon. ReadExchangeTasks and UpdateExchangeTasks
 * mirror the account's tasks into BankTasks.
 */
#include "application/uBankServiceLive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrlQuery>
#include <algorithm>
#include <limits>
#include <optional>

#include "application/uAppClock.h"
#include "application/uAppText.h"
#include "application/uBankServiceDemo.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uCryptoARMService.h"
#include "application/uFileRobot.h"
#include "application/uManagerMail.h"
#include "src/Common/uDomainTask.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uMD5.h"

namespace {

// How far back the account's drafts are searched for one made by a run
// whose answer was lost, and how many pages of them at most.
constexpr int cDraftSearchDays = 14;
constexpr int cDraftSearchPages = 20;
// A chunked upload that makes no headway stops after this many answers.
constexpr int cMaxUploadSteps = 100000;

QString TextOf(TEntity* AEntity, const char* AFieldName) {
  return VarToStr(AEntity->GetFieldValue(QLatin1String(AFieldName)));
}

// Reads an integer domain constant. An unset (null or unassigned) constant gives ADefault;
// anything else is clamped, so BankAPITimeout 0 becomes 1 and 5000 becomes 3600 with the bounds
// passed for it.
int IntConstant(TDomain* ADomain, const char* AName, int ADefault, int AMin, int AMax) {
  const Variant value = ADomain->GetConstant(QLatin1String(AName));
  if (value.IsNull() || value.IsUnassigned()) return ADefault;
  return std::clamp(VarAsInteger(value), AMin, AMax);
}

// Replaces slashes, backslashes and control characters with underscores, as the emulation does, so
// both name receipt folders alike.
QString FolderNamePart(const QString& AText) {
  QString name = AText;
  for (QChar& c : name)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20) c = u'_';
  return name;
}

// The exchange's UTC time ("2023-09-25T16:03:31.81615122Z" too) as the
// desk's local date and time; none when it is no time.
std::optional<TDateTime> ExchangeTime(const QString& AText) {
  QString text = AText.trimmed();
  // Qt reads at most milliseconds.
  const int dot = text.indexOf(QLatin1Char('.'));
  // Only the first dot is handled: the digits after it are cut out whole up to the zone letter, so
  // sub-second precision is dropped rather than rounded.
  if (dot > 0) {
    int end = dot + 1;
    while (end < text.size() && text[end].isDigit()) ++end;
    text = text.left(dot) + text.mid(end);
  }
  QDateTime time = QDateTime::fromString(text, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  // A time without a zone is parsed as local; it is relabelled as UTC with the same wall clock
  // before conversion to the desk's local time.
  if (time.timeSpec() == Qt::LocalTime) time.setTimeZone(QTimeZone::utc());
  return QDateTimeToDateTime(time.toLocalTime());
}

// UTC with seconds precision and a literal Z, the form used for MinDateTime in the draft search.
QString UtcStamp(const QDateTime& ATime) {
  return ATime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QJsonArray FilesOf(const QJsonObject& AMessage) {
  return JsonField(AMessage, QStringLiteral("Files")).toArray();
}

// Matches by exact, case-sensitive name, and the first match wins; an empty result means the
// message lists no such file.
QString FileIdByName(const QJsonObject& AMessage, const QString& AName) {
  for (const QJsonValue& file : FilesOf(AMessage))
    if (JsonText(file.toObject(), QStringLiteral("Name")) == AName)
      return JsonText(file.toObject(), QStringLiteral("Id"));
  return QString();
}

// An identifier the exchange gave, before it goes into an address.
QString SafeId(const QString& AId) {
  static const QString allowed = QStringLiteral("0123456789abcdefABCDEF-");
  const QString id = AId.trimmed();
  // After trimming, accepts 1 to 64 characters made only of hex digits and hyphens. Anything else,
  // empty included, raises a non-transient exchange error, so an id never carries a slash or query
  // into a request path.
  if (id.isEmpty() || id.size() > 64 || std::any_of(id.begin(), id.end(), [](QChar c) { return !allowed.contains(c); }))
    throw EExchangeError(QStringLiteral("Сервер обмена вернул недопустимый идентификатор"), 0, QString(), false);
  return id;
}

// One receipt file as announced by the exchange; Size and Path are replaced by the stored file's
// when the download succeeds.
struct TReceiptFile {
  QString Id;
  QString Name;
  qint64 Size = 0;
  QString Path;  // where it was stored, empty when it is not
};

// A receipt parsed from the status answer on the task's thread. FolderName is filled later on the
// main thread, because it needs the desk status's Name.
struct TReceipt {
  QString Id;
  QString Status;
  TExchangeStatus Mapped;
  QString Message;
  TDateTime ReceiveTime;
  TDateTime StatusTime;
  QString FolderName;
  QList<TReceiptFile> Files;
};

// Finds the first non-deleted list item whose key field equals AKey exactly. Deleted items are
// skipped, so a deleted receipt or file gets a new record.
TEntity* ListItem(TEntity* AOwner, const char* AList, const char* AKeyField, const QString& AKey) {
  for (TEntity* item : AOwner->GetFieldList(QLatin1String(AList)))
    if (!item->Deleted() && TextOf(item, AKeyField) == AKey) return item;
  return nullptr;
}

}  // namespace

// Separators, colon, control characters and DEL become underscores, surrounding blanks and leading
// dots go, and only the last 120 characters are kept. For example, "../x.pdf" gives "_x.pdf"; a
// name left empty becomes "file".
QString SafeReceiptFileName(const QString& AName) {
  QString name;
  for (const QChar c : AName)
    name += (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F) ? u'_' : c;
  name = name.trimmed();
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  if (name.size() > 120) name = name.right(120);
  return name.isEmpty() ? QStringLiteral("file") : name;
}

// --- settings ---

TExchangeSettings TBankServiceLive::ReadSettings(TDomain* ADomain) {
  TExchangeSettings settings;
  const auto text = [ADomain](const char* AName) {
    return VarToStr(ADomain->GetConstant(QLatin1String(AName))).trimmed();
  };
  settings.BaseUrl = text("BankAPIBaseUrl");
  settings.Login = text("BankAPILogin");
  // Every text constant is trimmed except the password, which is taken as stored. When the
  // constants are unset, Timeout is 60 s (1 to 3600), Retries 3 (0 to 20) and RetryDelay 2000 ms
  // (0 to 600000).
  settings.Password = VarToStr(ADomain->GetConstant(QStringLiteral("BankAPIPassword")));
  settings.CAFile = text("BankAPICAFile");
  settings.Timeout = std::chrono::seconds(IntConstant(ADomain, "BankAPITimeout", 60, 1, 3600));
  settings.Retries = IntConstant(ADomain, "BankAPIRetries", 3, 0, 20);
  settings.RetryDelay = std::chrono::milliseconds(IntConstant(ADomain, "BankAPIRetryDelay", 2000, 0, 600000));
  return settings;
}

// The key is read as Latin-1 and the default text as UTF-8, so Cyrillic defaults survive.
QString TBankServiceLive::Text(const char* AKey, const char* ADefault) const {
  const QString text = QString::fromUtf8(ADefault);
  return Domain() ? Domain()->Translate(QLatin1String(AKey), text) : text;
}

// The callback holds the domain pointer, not the service, and returns the default when there is no
// domain.
TExchangeTranslate TBankServiceLive::Translator() const {
  TDomain* domain = Domain();
  return [domain](const QString& AKey, const QString& ADefault) {
    return domain ? domain->Translate(AKey, ADefault) : ADefault;
  };
}

// --- progress ---

// --- sending ---

QList<TBankServiceLive::TPackageFile> TBankServiceLive::PackageFiles(TEntity* AReport) {
  // ReportFile is the package to send; if it is absent, the send ends before any request.
  const QString package = TextOf(AReport, "ReportFile").trimmed();
  if (!QFileInfo(package).isFile())
    throw Exception(Text("msgBankNoFile", "Файла с именем [%1] не существует").replace(QStringLiteral("%1"), package));
  // The signature of the archive, declared as the encrypted archive's: made
  // here from the archive when the preparation left none.
  QString archive = package;
  // "x.zip.enc" gives the archive "x.zip" and the signature "x.zip.sig"; a package without .enc is
  // itself the archive.
  if (archive.endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive)) archive.chop(4);
  QString signature = archive + QStringLiteral(".sig");
  if (!QFileInfo(signature).isFile()) {
    if (!QFileInfo(archive).isFile())
      throw Exception(Text("msgBankNoSignature", "Нет подписи архива [%1]").replace(QStringLiteral("%1"), archive));
    // Signing needs both a CryptoService extension that is a TCryptoARMService and a non-empty
    // CryptoARMProfile; lacking either raises the same missing-signature error.
    const QString profile = VarToStr(Domain()->GetConstant(QStringLiteral("CryptoARMProfile"))).trimmed();
    auto* crypto = dynamic_cast<TCryptoARMService*>(Domain()->ResolveExtension(QStringLiteral("CryptoService")));
    if (!crypto || profile.isEmpty())
      throw Exception(Text("msgBankNoSignature", "Нет подписи архива [%1]").replace(QStringLiteral("%1"), archive));
    // The path SignFile returns becomes the signature file.
    signature = crypto->SignFile(profile, archive);
  }
  TPackageFile data;
  data.Path = package;
  data.Name = QFileInfo(package).fileName();
  data.Size = QFileInfo(package).size();
  data.Encrypted = data.Name.endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive);
  TPackageFile sign;
  sign.Path = signature;
  sign.Name = QFileInfo(signature).fileName();
  sign.Size = QFileInfo(signature).size();
  sign.SignedFile = data.Name;
  // The package always comes first: Send takes the report's FileId from files.first().
  return {data, sign};
}

QByteArray TBankServiceLive::DraftBody(TEntity* AReport, const QList<TPackageFile>& AFiles) const {
  QJsonArray files;
  for (const TPackageFile& file : AFiles) {
    // Size goes out as a JSON number, and FindDraft compares sizes the same way, as doubles.
    QJsonObject item{{QStringLiteral("Name"), file.Name}, {QStringLiteral("Size"), double(file.Size)}};
    if (file.Encrypted) item.insert(QStringLiteral("Encrypted"), true);
    if (!file.SignedFile.isEmpty()) item.insert(QStringLiteral("SignedFile"), file.SignedFile);
    files.append(item);
  }
  // Task and Title come from domain constants and the text from the report. A draft found by
  // FindDraft must carry the same Title and files.
  const QJsonObject body{
      {QStringLiteral("Task"), VarToStr(Domain()->GetConstant(QStringLiteral("BankAPITask"))).trimmed()},
      {QStringLiteral("Title"), VarToStr(Domain()->GetConstant(QStringLiteral("ReportTitle")))},
      {QStringLiteral("Text"), TextOf(AReport, "CoverText")},
      {QStringLiteral("Files"), files}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QJsonObject TBankServiceLive::FindDraft(TExchangeClient& AClient, const QString& ATitle,
                                        const QList<TPackageFile>& AFiles) {
  // A draft matches when Title is equal, the file count is the same, and each local file is
  // present by name and size; file order is ignored.
  const auto same = [&](const QJsonObject& AMessage) {
    if (JsonText(AMessage, QStringLiteral("Title")) != ATitle) return false;
    const QJsonArray files = FilesOf(AMessage);
    if (files.size() != AFiles.size()) return false;
    for (const TPackageFile& file : AFiles) {
      const bool found = std::any_of(files.begin(), files.end(), [&](const QJsonValue& AValue) {
        const QJsonObject item = AValue.toObject();
        return JsonText(item, QStringLiteral("Name")) == file.Name &&
               JsonField(item, QStringLiteral("Size")).toDouble(-1) == double(file.Size);
      });
      if (!found) return false;
    }
    return true;
  };
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("Type"), QStringLiteral("outbox"));
  query.addQueryItem(QStringLiteral("Status"), QStringLiteral("draft"));
  const QString task = VarToStr(Domain()->GetConstant(QStringLiteral("BankAPITask"))).trimmed();
  if (!task.isEmpty()) query.addQueryItem(QStringLiteral("Task"), task);
  // Only drafts from the last 14 days are asked for, one page at a time, at most 20 pages.
  query.addQueryItem(QStringLiteral("MinDateTime"),
                     UtcStamp(QDateTime::currentDateTimeUtc().addDays(-cDraftSearchDays)));
  QList<QJsonObject> matches;
  for (int page = 1; page <= cDraftSearchPages; ++page) {
    QUrlQuery pageQuery = query;
    pageQuery.addQueryItem(QStringLiteral("Page"), QString::number(page));
    const TExchangeResponse response =
        AClient.Request(TExchangeClient::emGet, QStringLiteral("messages?") + pageQuery.toString(QUrl::FullyEncoded));
    const QJsonArray messages = response.Json().toArray();
    for (const QJsonValue& message : messages) {
      const QJsonObject item = message.toObject();
      // The server's filter is not relied upon.
      if (JsonText(item, QStringLiteral("Status")).compare(QStringLiteral("draft"), Qt::CaseInsensitive) == 0 &&
          same(item))
        matches.append(item);
    }
    bool known = false;
    const int pages = response.TotalPages.toInt(&known);
    // Stops on an empty page, or on the last page when the server gives a readable TotalPages;
    // otherwise up to 20 pages are read.
    if (messages.isEmpty() || (known && page >= pages)) break;
  }
  if (matches.isEmpty()) return QJsonObject();
  // Drafts a lost answer left twice: one is kept, the others go.
  for (int i = 1; i < matches.size(); ++i) {
    try {
      AClient.Request(TExchangeClient::emDelete,
                      QStringLiteral("messages/") + SafeId(JsonText(matches[i], QStringLiteral("Id"))));
    } catch (const EExchangeError& e) {
      Domain()->Log(QStringLiteral("Лишний черновик не удалён: ") + e.Message(), mkError);
    }
  }
  // The first match in the server's listing order is the one taken over.
  return matches.first();
}

QJsonObject TBankServiceLive::CreateDraft(TExchangeClient& AClient, TEntity* AReport,
                                          const QList<TPackageFile>& AFiles) {
  const QString title = VarToStr(Domain()->GetConstant(QStringLiteral("ReportTitle")));
  // A draft an earlier run made but did not hear about is taken over.
  QJsonObject draft = FindDraft(AClient, title, AFiles);
  if (!draft.isEmpty()) return draft;
  const QByteArray body = DraftBody(AReport, AFiles);
  // With Retries 3 the POST is tried at most four times. After each transient failure the client
  // pauses and the account is searched again, so a draft made by a lost answer is taken over
  // instead of a second one being posted.
  for (int attempt = 0;; ++attempt) {
    try {
      // Never repeated blindly: the first attempt may have made a draft.
      return AClient
          .Request(TExchangeClient::emPost, QStringLiteral("messages"), body, "application/json; charset=utf-8", {},
                   false)
          .Json()
          .toObject();
    } catch (const EExchangeError& e) {
      // Non-transient errors, and the transient one on the last attempt, leave the loop.
      if (!e.Transient() || attempt >= AClient.Settings().Retries) throw;
      Domain()->Log(QStringLiteral("Создание сообщения не подтверждено, повтор: ") + e.Message(), mkError);
    }
    // Pause is given the attempt number counting from 1.
    AClient.Pause(attempt + 1);
    draft = FindDraft(AClient, title, AFiles);
    if (!draft.isEmpty()) return draft;
  }
}

void TBankServiceLive::UploadFile(TExchangeClient& AClient, TUserSession* ASession, TEntity* AReport,
                                  const QString& AMessageId, const QString& AFileId, const TPackageFile& AFile) {
  const QString filePath = QStringLiteral("messages/%1/files/%2").arg(AMessageId, AFileId);
  // BankAPIChunkSize is in kilobytes (0 to 2097152); 0, which is also the unset value, sends the
  // whole file in one PUT.
  const qint64 chunk = qint64(IntConstant(Domain(), "BankAPIChunkSize", 0, 0, 2097152)) * 1024;
  QFile file(AFile.Path);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(
        Text("msgBankNoFile", "Файла с именем [%1] не существует").replace(QStringLiteral("%1"), AFile.Path));
  const qint64 size = file.size();
  // An upload session that expired or was lost is opened once more.
  for (int session = 0; session < 2; ++session) {
    QString uploadUrl;
    try {
      const QJsonObject answer =
          AClient.Request(TExchangeClient::emPost, filePath + QStringLiteral("/createUploadSession")).Json().toObject();
      uploadUrl = JsonText(answer, QStringLiteral("UploadUrl")).trimmed();
    } catch (const EExchangeError& e) {
      // FILE_ALLREADY_LOADED when opening a session means the file is already on the server, so
      // nothing is uploaded.
      if (e.Code().compare(QStringLiteral("FILE_ALLREADY_LOADED"), Qt::CaseInsensitive) == 0) return;
      throw;
    }
    // Without an UploadUrl the chunks go to the file's own address.
    if (uploadUrl.isEmpty()) uploadUrl = filePath;
    // The first session opened moves the report from rssRESTMessageCreated to
    // rssRESTSessionCreated; later files and reopened sessions leave State alone.
    if (GetReportState(AReport) == rssRESTMessageCreated)
      ASession->AtomicModification([&](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
        AHolder->SetFieldState(AReport, QStringLiteral("State"), rssRESTSessionCreated);
        return true;
      });
    // Each session starts again from byte 0.
    qint64 from = 0;
    bool reopen = false;
    for (int step = 0; step < cMaxUploadSteps && !reopen; ++step) {
      // With size 2500 and a 1 KB chunk, the first range is "bytes 0-1023/2500". A 202 naming
      // "1024-" gives 1024-2047, then 2048-2499, and a 201 ends the upload.
      const qint64 to = (chunk > 0 ? std::min(from + chunk, size) : size) - 1;
      if (!file.seek(from)) throw Exception(file.errorString());
      const QByteArray bytes = file.read(to - from + 1);
      if (bytes.size() != to - from + 1) throw Exception(file.errorString());
      const QString range = QStringLiteral("bytes %1-%2/%3").arg(from).arg(to).arg(size);
      TExchangeResponse answer;
      try {
        answer = AClient.Request(TExchangeClient::emPut, uploadUrl, bytes, "application/octet-stream",
                                 {{QStringLiteral("Content-Range"), range}});
      } catch (const EExchangeError& e) {
        // A repeat of what already landed: go on after it.
        if (e.Code().compare(QStringLiteral("FILE_ALLREADY_LOADED"), Qt::CaseInsensitive) == 0) return;
        // DATA_ALLREADY_WRITTEN skips past the rejected range, and ends the upload if that range
        // was the last one.
        if (e.Code().compare(QStringLiteral("DATA_ALLREADY_WRITTEN"), Qt::CaseInsensitive) == 0) {
          if (to + 1 >= size) return;
          from = to + 1;
          continue;
        }
        // Transient errors go back to the caller. A non-transient one reopens a session once, and
        // raises in the second session.
        if (e.Transient() || session > 0) throw;
        reopen = true;
        continue;
      }
      // 201 means the whole file is stored.
      if (answer.Status == 201) return;
      // 202: the server names the next range it expects.
      const QJsonArray next = JsonField(answer.Json().toObject(), QStringLiteral("NextExpectedRange")).toArray();
      bool valid = false;
      const qint64 start =
          next.isEmpty() ? to + 1 : next.first().toString().section(QLatin1Char('-'), 0, 0).toLongLong(&valid);
      if (!next.isEmpty() && !valid)
        throw EExchangeError(Text("msgExchangeBadRange", "Сервер обмена указал неверный диапазон загрузки"),
                             answer.Status, QString(), false);
      // The next range must lie ahead, or the upload would go round forever.
      if (start <= from || start >= size)
        throw EExchangeError(Text("msgExchangeBadRange", "Сервер обмена указал неверный диапазон загрузки"),
                             answer.Status, QString(), false);
      from = start;
    }
    if (!reopen) break;
  }
  // Reached only when a session used up its cMaxUploadSteps answers without the server reporting
  // the file complete.
  throw EExchangeError(Text("msgExchangeUploadFailed", "Файл [%1] не удалось загрузить на сервер обмена")
                           .replace(QStringLiteral("%1"), AFile.Name),
                       0, QString(), false);
}

void TBankServiceLive::Abandon(TExchangeClient& AClient, TUserSession* ASession, TEntity* AReport,
                               const QString& AMessageId, const QString& AReason) {
  // An empty AMessageId counts as deleted: there is no draft on the server to lose.
  bool deleted = AMessageId.isEmpty();
  if (!deleted) try {
      AClient.Request(TExchangeClient::emDelete, QStringLiteral("messages/") + AMessageId);
      deleted = true;
    } catch (const EExchangeError& e) {
      // A 404 also counts as deleted, since the draft is gone either way.
      deleted = e.HttpStatus() == 404;
      Domain()->Log(QStringLiteral("Черновик %1 не удалён: %2").arg(AMessageId, e.Message()), mkError);
    }
  // A draft that could not be deleted stays recorded, so the next run takes
  // it over instead of leaving it behind.
  ASession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
    // Only when the draft is gone are the identifiers cleared and State and Status set to the
    // error ones. Otherwise only LastRequestTime changes, and State still points at the existing
    // message.
    if (deleted) {
      AHolder->SetFieldValue(AReport, QStringLiteral("MessageId"), QString());
      AHolder->SetFieldValue(AReport, QStringLiteral("FileId"), QString());
      AHolder->SetFieldState(AReport, QStringLiteral("State"), rssError);
    }
    if (TEntity* error = StatusByCode(Domain(), QStringLiteral("Error")); error && deleted)
      AHolder->SetFieldEntity(AReport, QStringLiteral("Status"), error);
    return true;
  });
  // Always ends by raising a plain Exception with AReason, so the caller's following rethrow of
  // the exchange error is not reached.
  throw Exception(AReason);
}

void TBankServiceLive::MarkSent(TUserSession* ASession, TEntity* AReport) {
  // Sets Status to the "Sent" record when one exists and moves State to rssProcessing, where
  // status requests take over.
  TEntity* sent = StatusByCode(Domain(), QStringLiteral("Sent"));
  ASession->AtomicModification([&](TChangeHolder* AHolder) {
    const TDateTime now = AppNow();
    AHolder->SetFieldValue(AReport, QStringLiteral("SendDate"), now);
    AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), now);
    if (sent) AHolder->SetFieldEntity(AReport, QStringLiteral("Status"), sent);
    AHolder->SetFieldState(AReport, QStringLiteral("State"), rssProcessing);
    return true;
  });
}

void TBankServiceLive::Send(TUserSession* ASession, TEntity* AReport) {
  // The URL and the task constant are checked first, before any file work or request.
  const TExchangeSettings settings = ReadSettings(Domain());
  if (settings.BaseUrl.isEmpty()) throw Exception(Text("msgExchangeNoUrl", "Не указан адрес сервера обмена с ЦБ РФ"));
  if (VarToStr(Domain()->GetConstant(QStringLiteral("BankAPITask"))).trimmed().isEmpty())
    throw Exception(Text("msgExchangeNoTask", "Не выбрана задача обмена с ЦБ РФ"));
  // This client gets no cancellation check, unlike the status request's.
  TExchangeClient client(settings, nullptr, Translator());
  const QList<TPackageFile> files = PackageFiles(AReport);
  const int state = GetReportState(AReport);
  // Only the three mid-send states resume with the stored MessageId. Any entry state starts a new
  // draft search, even if an old id is recorded.
  const bool fresh = state != rssRESTMessageCreated && state != rssRESTSessionCreated && state != rssFilesSent;
  QString messageId = fresh ? QString() : TextOf(AReport, "MessageId").trimmed();
  QJsonObject message;
  // At most two rounds; the second runs only when the message was not found (404), and then a
  // draft is looked for or created again.
  for (int round = 0; round < 2 && message.isEmpty(); ++round) {
    if (messageId.isEmpty()) {
      SetStatus(ASession, Text("txtBankCreateMessage", "Инициирую соединение с банком для отправки"), 1);
      QJsonObject draft;
      try {
        draft = CreateDraft(client, AReport, files);
      } catch (const EExchangeError& e) {
        // A non-transient failure marks the report failed through Abandon, with no id to delete. A
        // transient one is rethrown, and State stays as it was.
        if (!e.Transient()) Abandon(client, ASession, AReport, QString(), e.Message());
        throw;
      }
      // The draft's id is checked before it is stored or put into any request path.
      messageId = SafeId(JsonText(draft, QStringLiteral("Id")));
      // Recorded before any upload: a run cut off from here on goes on with
      // this message.
      TEntity* draftStatus = StatusByCode(Domain(), QStringLiteral("Draft"));
      const QString fileId = FileIdByName(draft, files.first().Name);
      const bool recorded = ASession->AtomicModification([&](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(AReport, QStringLiteral("MessageId"), messageId);
        AHolder->SetFieldValue(AReport, QStringLiteral("FileId"), fileId);
        AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
        AHolder->SetFieldEntity(AReport, QStringLiteral("Sender"), ASession->CurrentUser());
        if (draftStatus) AHolder->SetFieldEntity(AReport, QStringLiteral("Status"), draftStatus);
        AHolder->SetFieldState(AReport, QStringLiteral("State"), rssRESTMessageCreated);
        return true;
      });
      // The next run finds the draft among the account's and takes it over.
      if (!recorded) return;
    }
    try {
      message = client.Request(TExchangeClient::emGet, QStringLiteral("messages/") + messageId).Json().toObject();
    } catch (const EExchangeError& e) {
      // Any failure other than 404 aborts the send with State unchanged.
      if (e.HttpStatus() != 404) throw;
      // The draft is gone (deleted in the account): a new one is made.
      Domain()->Log(QStringLiteral("Сообщение %1 не найдено на сервере, создаётся заново").arg(messageId), mkError);
      messageId.clear();
    }
  }
  // Empty only when the message was missing in both rounds.
  if (message.isEmpty()) return;
  // A message that is no longer a draft was already sent, so the report is only marked sent.
  if (JsonText(message, QStringLiteral("Status")).compare(QStringLiteral("draft"), Qt::CaseInsensitive) != 0) {
    // Sent by a run that did not live to record it.
    MarkSent(ASession, AReport);
    return;
  }

  SetStatus(ASession, Text("txtBankUploadFiles", "Загружаю файлы на сервер ЦБ РФ"), 1);
  try {
    for (const TPackageFile& file : files) {
      // Each local file must appear in the server's draft by name, and the upload uses the id the
      // draft lists for it.
      const QString fileId = FileIdByName(message, file.Name);
      if (fileId.isEmpty())
        throw EExchangeError(Text("msgExchangeFileMissing", "В черновике на сервере нет файла [%1]")
                                 .replace(QStringLiteral("%1"), file.Name),
                             0, QString(), false);
      UploadFile(client, ASession, AReport, messageId, SafeId(fileId), file);
    }
  } catch (const EExchangeError& e) {
    if (!e.Transient()) Abandon(client, ASession, AReport, messageId, e.Message());
    throw;
  }
  // Skipped when resuming in rssFilesSent, so that state is not rewritten.
  if (GetReportState(AReport) != rssFilesSent)
    ASession->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(AReport, QStringLiteral("LastRequestTime"), AppNow());
      AHolder->SetFieldState(AReport, QStringLiteral("State"), rssFilesSent);
      return true;
    });

  SetStatus(ASession, Text("txtBankSendMessage", "Завершаю сессию отправки"), 1);
  try {
    // If posting fails, the message is fetched. If it is no longer a draft the send did happen,
    // and the report is marked sent as usual.
    client.Request(TExchangeClient::emPost, QStringLiteral("messages/") + messageId, QByteArray(), QByteArray(), {},
                   false);
  } catch (const EExchangeError& e) {
    // A send whose answer was lost, or a repeat of one: the message tells.
    QString status;
    try {
      status =
          JsonText(client.Request(TExchangeClient::emGet, QStringLiteral("messages/") + messageId).Json().toObject(),
                   QStringLiteral("Status"));
    } catch (const EExchangeError&) {
      // If the message cannot be read either, the send's own error is raised.
      throw e;
    }
    // If it is still a draft, a non-transient error abandons the message; a transient one leaves
    // State at rssFilesSent for the next run.
    if (status.compare(QStringLiteral("draft"), Qt::CaseInsensitive) == 0) {
      if (!e.Transient()) Abandon(client, ASession, AReport, messageId, e.Message());
      throw e;
    }
  }
  MarkSent(ASession, AReport);
}

void TBankServiceLive::SendPreparedReport(TUserSession* ASession, TEntity* AReport) {
  try {
    SetStatus(ASession, Text("txtBankSending", "ОТПРАВКА..."), 1);
    // Every entry and mid-send state goes to Send, which decides itself where to resume; other
    // states only get the panel reset.
    switch (GetReportState(AReport)) {
      case rssNew:
      case rssPrepared:
      case rssAbsentInBank:
      case rssOverdued:
      case rssRESTMessageCreated:
      case rssRESTSessionCreated:
      case rssFilesSent:
        Send(ASession, AReport);
        break;
      default:
        break;
    }
    SetStatus(ASession, QString(), 0);
  } catch (const std::exception& e) {
    // Logs any failure, from the exchange or not, then clears the panel and rethrows the original
    // exception.
    if (Domain()) Domain()->Log(QStringLiteral("ERROR: ") + ExceptionMessage(e), mkAny);
    SetStatus(ASession, QString(), 0);
    throw;
  }
}

// --- status ---

void TBankServiceLive::CheckReportStatus(TDomainTask* AContext, TUserSession* ASession, TEntity* AReport) {
  // The report is reached only on the main thread, through a link taken
  // there and given back there.
  std::optional<TLinkRef> report;
  QString outgoingNumber;
  QString messageId;
  QString receiptRoot;
  TExchangeSettings settings;
  // Besides the link and fields, the receipt root and the settings are taken on the main thread,
  // since they read the report and domain constants.
  AContext->SafeInvoke([&] {
    TCollection* reports = Domain() ? Domain()->CollectionByName(QStringLiteral("BankReports")) : nullptr;
    for (int i = 0; reports && i < reports->Count(); ++i) {
      if (reports->GetEntity(i) != AReport || AReport->Deleted()) continue;
      report.emplace(AReport->GetLink());
      outgoingNumber = TextOf(AReport, "OutgoingNumber");
      messageId = TextOf(AReport, "MessageId").trimmed();
      const QString source = TextOf(AReport, "SourceFile").trimmed();
      // Receipts are stored under Квитанции beside the source file; without a SourceFile no
      // receipt file is downloaded.
      if (!source.isEmpty()) receiptRoot = QFileInfo(source).absolutePath() + QStringLiteral("/Квитанции/");
      settings = ReadSettings(Domain());
    }
  });
  TReleaseReport releaseReport{AContext, report};
  if (!report) return;
  // A request that fails leaves no progress on display either.
  TClearStatus clearStatus{this, AContext, ASession};
  SetStatus(AContext, ASession, 1, Text("txtBankStatusUpdate", "Обновление статуса сообщения ") + outgoingNumber);
  if (messageId.isEmpty())
    throw Exception(Text("msgBankStatusNoMessageId", "Попытка получить статусы у сообщения без идентификатора"));
  // Checked after the empty test, so an empty id gives the message above and a malformed one an
  // exchange error.
  messageId = SafeId(messageId);

  // The client polls the task's cancellation, so a stopping domain interrupts the request.
  TExchangeClient client(
      settings, [AContext] { return AContext->IsCancelled(); }, Translator());
  SetStatus(AContext, ASession, 1, Text("txtBankStatusRequest", "Отправляю запрос к REST API Банка"));
  QJsonObject message;
  bool missing = false;
  try {
    message = client.Request(TExchangeClient::emGet, QStringLiteral("messages/") + messageId).Json().toObject();
  } catch (const EExchangeError& e) {
    // 404 means the message is gone from the account; the empty message then yields an empty
    // status and no receipts.
    if (e.HttpStatus() != 404) throw;
    missing = true;
  }
  const TExchangeStatus status = MapExchangeStatus(JsonText(message, QStringLiteral("Status")));
  const QString regNumber = JsonText(message, QStringLiteral("RegNumber")).trimmed();

  QList<TReceipt> receipts;
  for (const QJsonValue& value : JsonField(message, QStringLiteral("Receipts")).toArray()) {
    const QJsonObject item = value.toObject();
    TReceipt receipt;
    receipt.Id = JsonText(item, QStringLiteral("Id")).trimmed();
    // Receipts without an id are dropped, since they could not be matched to records.
    if (receipt.Id.isEmpty()) continue;
    receipt.Status = JsonText(item, QStringLiteral("Status"));
    receipt.Mapped = MapExchangeStatus(receipt.Status);
    receipt.Message = JsonText(item, QStringLiteral("Message"));
    const TDateTime now = AppNow();
    // A missing or unreadable ReceiveTime is taken as now, and StatusTime falls back to
    // ReceiveTime.
    receipt.ReceiveTime = ExchangeTime(JsonText(item, QStringLiteral("ReceiveTime"))).value_or(now);
    receipt.StatusTime = ExchangeTime(JsonText(item, QStringLiteral("StatusTime"))).value_or(receipt.ReceiveTime);
    for (const QJsonValue& file : JsonField(item, QStringLiteral("Files")).toArray()) {
      const QJsonObject fileItem = file.toObject();
      TReceiptFile receiptFile;
      receiptFile.Id = JsonText(fileItem, QStringLiteral("Id")).trimmed();
      receiptFile.Name = SafeReceiptFileName(JsonText(fileItem, QStringLiteral("Name")));
      // Checked before it becomes an integer; the stored size is the one received.
      const double size = JsonField(fileItem, QStringLiteral("Size")).toDouble(0);
      // Sizes not strictly between 0 and 1e15, or not numbers, become 0.
      receiptFile.Size = size > 0 && size < 1e15 ? qint64(size) : 0;
      if (!receiptFile.Id.isEmpty()) receipt.Files.append(receiptFile);
    }
    receipts.append(receipt);
  }

  // The folders are named as the emulation names them; files already stored
  // are not fetched again.
  QSet<QString> loaded;
  // Runs on the main thread, because folder names need the desk status's Name and the already
  // loaded files come from the report's records, keyed "receiptId/fileId".
  AContext->SafeInvoke([&] {
    TEntity* entity = report->Owner();
    for (TReceipt& receipt : receipts) {
      TEntity* deskStatus = StatusByCode(Domain(), receipt.Mapped.DeskCode);
      // Falls back to the exchange's status text when no desk status matches.
      receipt.FolderName = FolderNamePart(deskStatus ? TextOf(deskStatus, "Name") : receipt.Status) + QLatin1Char(' ') +
                           FormatDateTime(QStringLiteral("dd-mm-yyyy_hh-nn-ss"), receipt.ReceiveTime);
      TEntity* known = entity ? ListItem(entity, "Receipts", "ReceiptId", receipt.Id) : nullptr;
      for (TEntity* file : known ? known->GetFieldList(QStringLiteral("Files")) : std::vector<TEntity*>())
        if (!file->Deleted() && VarAsBoolean(file->GetFieldValue(QStringLiteral("IsLoaded"))))
          loaded.insert(receipt.Id + QLatin1Char('/') + TextOf(file, "FileId"));
    }
  });
  if (!receipts.isEmpty()) SetStatus(AContext, ASession, 1, Text("txtBankLoadReceipts", "Загружаю файлы квитанций"));
  for (TReceipt& receipt : receipts) {
    // Every receipt has its folder, as the emulation makes them.
    if (!receiptRoot.isEmpty()) QDir().mkpath(receiptRoot + receipt.FolderName);
    for (TReceiptFile& file : receipt.Files) {
      // Without a receipt root, or once the task is cancelled, no more files are fetched; the
      // records below are still written.
      if (receiptRoot.isEmpty() || AContext->IsCancelled()) break;
      if (loaded.contains(receipt.Id + QLatin1Char('/') + file.Id)) continue;
      const QString folder = receiptRoot + receipt.FolderName;
      const QString path = folder + QLatin1Char('/') + file.Name;
      try {
        const TExchangeResponse answer =
            client.Request(TExchangeClient::emGet, QStringLiteral("messages/%1/receipts/%2/files/%3/download")
                                                       .arg(messageId, SafeId(receipt.Id), SafeId(file.Id)));
        if (!QDir().mkpath(folder)) throw Exception(QStringLiteral("Не удалось создать папку [%1]").arg(folder));
        // Whole or not at all: a file cut short is never taken as a receipt.
        QSaveFile out(path);
        // QSaveFile replaces the target only on commit, so a failed write leaves no partial file
        // under the receipt's name.
        if (!out.open(QIODevice::WriteOnly) || out.write(answer.Body) != answer.Body.size() || !out.commit())
          throw Exception(QStringLiteral("Не удалось записать файл [%1]: %2").arg(path, out.errorString()));
        // Path and Size are set only on success; the size is the bytes received, not the one
        // announced.
        file.Path = path;
        file.Size = answer.Body.size();
      } catch (const std::exception& e) {
        // Fetched again at the next request.
        const QString cause = ExceptionMessage(e);
        // Logging touches the domain, so it goes to the main thread. file.Path stays empty, so the
        // file is not marked loaded.
        AContext->SafeInvoke([&] { Domain()->Log(QStringLiteral("Файл квитанции не получен: ") + cause, mkError); });
      }
    }
  }

  bool registered = false;
  QString failure;
  bool stalled = false;
  int32_t reportID = 0;
  QString lastStatus;
  // Read on the main thread; 1440 minutes, one day, when unset.
  const int stallMinutes = [&] {
    int minutes = 0;
    AContext->SafeInvoke([&] { minutes = IntConstant(Domain(), "BankAPIStallTime", 1440, 1, 1000000); });
    return minutes;
  }();
  // Everything is written in one modification on the main thread, from the values gathered above;
  // the notices wait until it is stored.
  const bool stored = AContext->SafeAtomicModification(
      ASession,
      [&](TChangeHolder* AHolder) {
        TEntity* entity = report->Owner();
        // A report removed since the first lookup stores nothing and gets no notices.
        if (!entity || entity->Deleted()) return false;
        reportID = entity->ID();
        const TDateTime now = AppNow();
        const int before = GetReportState(entity);
        AHolder->SetFieldValue(entity, QStringLiteral("LastRequestTime"), now);
        // A missing message sets rssAbsentInBank, which SendPreparedReport treats as an entry
        // state, and the failure text set here drives the rejection notices.
        if (missing) {
          // Gone from the account: the report waits to be sent anew.
          AHolder->SetFieldState(entity, QStringLiteral("State"), rssAbsentInBank);
          failure = Text("msgExchangeMessageGone", "Сообщение не найдено на сервере обмена");
          return true;
        }
        TEntity* deskStatus = StatusByCode(Domain(), status.DeskCode);
        // Status and StatusDate change only when the mapped status differs from the current one,
        // so StatusDate marks the last change, which the stall check uses.
        if (deskStatus && entity->GetFieldEntity(QStringLiteral("Status")) != deskStatus) {
          AHolder->SetFieldEntity(entity, QStringLiteral("Status"), deskStatus);
          AHolder->SetFieldValue(entity, QStringLiteral("StatusDate"), now);
        }
        auto* list = dynamic_cast<TListField*>(entity->FieldByName(QStringLiteral("Receipts")));
        QString receiptMessage;
        for (const TReceipt& receipt : receipts) {
          TEntity* receiptStatus = StatusByCode(Domain(), receipt.Mapped.DeskCode);
          // Existing receipt records are not updated; only new ones get status, dates and message.
          TEntity* record = ListItem(entity, "Receipts", "ReceiptId", receipt.Id);
          if (!record) {
            record = list->AddListEntity(AHolder, QStringLiteral("BankReceipts"));
            AHolder->SetFieldValue(record, QStringLiteral("ReceiptId"), receipt.Id);
            if (receiptStatus) AHolder->SetFieldEntity(record, QStringLiteral("Status"), receiptStatus);
            AHolder->SetFieldValue(record, QStringLiteral("ReceiveDate"), receipt.ReceiveTime);
            AHolder->SetFieldValue(record, QStringLiteral("StatusDate"), receipt.StatusTime);
            AHolder->SetFieldValue(record, QStringLiteral("Message"), receipt.Message);
          }
          // The last failed receipt with a message supplies the rejection text.
          if (receipt.Mapped.Outcome == eoFailure && !receipt.Message.trimmed().isEmpty())
            receiptMessage = receipt.Message.trimmed();
          // LoadDate is set once, from the first Delivered receipt's StatusTime, while it is still
          // zero.
          if (receipt.Mapped.DeskCode == QLatin1String("Delivered") &&
              VarAsDateTime(entity->GetFieldValue(QStringLiteral("LoadDate"))).Value == 0)
            AHolder->SetFieldValue(entity, QStringLiteral("LoadDate"), receipt.StatusTime);
          auto* files = dynamic_cast<TListField*>(record->FieldByName(QStringLiteral("Files")));
          for (const TReceiptFile& file : receipt.Files) {
            // A file record is created even if its download failed, but FileSize, FilePath and
            // IsLoaded come only with a stored file.
            TEntity* fileRecord = ListItem(record, "Files", "FileId", file.Id);
            if (!fileRecord) {
              fileRecord = files->AddListEntity(AHolder, QStringLiteral("ReceiptFiles"));
              AHolder->SetFieldValue(fileRecord, QStringLiteral("FileId"), file.Id);
              AHolder->SetFieldValue(fileRecord, QStringLiteral("FileName"), file.Name);
            }
            if (!file.Path.isEmpty() && !VarAsBoolean(fileRecord->GetFieldValue(QStringLiteral("IsLoaded")))) {
              AHolder->SetFieldValue(fileRecord, QStringLiteral("FileSize"),
                                     static_cast<int>(std::min<qint64>(file.Size, std::numeric_limits<int>::max())));
              AHolder->SetFieldValue(fileRecord, QStringLiteral("FilePath"), file.Path);
              AHolder->SetFieldValue(fileRecord, QStringLiteral("IsLoaded"), true);
            }
          }
        }
        // Each branch fires only on the change into its state, so a registration or rejection is
        // announced once.
        if (status.Outcome == eoSuccess && before != rssRegistered) {
          AHolder->SetFieldState(entity, QStringLiteral("State"), rssRegistered);
          if (!regNumber.isEmpty()) AHolder->SetFieldValue(entity, QStringLiteral("IncomingNumber"), regNumber);
          AHolder->SetFieldValue(entity, QStringLiteral("IncomingDate"),
                                 entity->GetFieldValue(QStringLiteral("StatusDate")));
          registered = true;
        } else if (status.Outcome == eoFailure && before != rssError) {
          AHolder->SetFieldState(entity, QStringLiteral("State"), rssError);
          // Priority: a failed receipt's message, then the desk status's Name, then the raw
          // exchange status.
          failure = !receiptMessage.isEmpty() ? receiptMessage
                    : deskStatus              ? TextOf(deskStatus, "Name")
                                              : JsonText(message, QStringLiteral("Status"));
        } else if (status.Outcome != eoSuccess && status.Outcome != eoFailure) {
          // A status that stops moving is told, not polled in silence.
          const double since = std::max(VarAsDateTime(entity->GetFieldValue(QStringLiteral("SendDate"))).Value,
                                        VarAsDateTime(entity->GetFieldValue(QStringLiteral("StatusDate"))).Value);
          // Values are compared in days (minutes / 1440). With SendDate 10.0, StatusDate 10.5, now
          // 11.6 and 1440 minutes, since is 10.5 and 1.1 > 1.0, so the report is stalled. A report
          // with neither date is never stalled.
          stalled = since > 0 && now.Value - since > stallMinutes / 1440.0;
          lastStatus = JsonText(message, QStringLiteral("Status"));
        }
        return true;
      },
      nullptr, false);
  // Without a stored answer no notices are sent.
  if (!stored) return;
  AContext->SafeInvoke([&] {
    TEntity* entity = report->Owner();
    if (!entity) return;
    if (registered) NotifyFundManager(Domain(), entity);
    if (!failure.isEmpty()) {
      const QString text = Text("msgBankReportRejected", "Отчёт ID %1 не принят банком: %2")
                               .replace(QStringLiteral("%1"), QString::number(reportID))
                               .replace(QStringLiteral("%2"), failure);
      Domain()->Log(text, mkError);
      // The notice key carries the report ID and an MD5 of the failure text, so a different
      // failure gives a different key.
      NotifyAdministrators(Domain(), text, QStringLiteral("BankRejected:%1:").arg(reportID) + MD5Hex(failure.toUtf8()));
      NotifyFundManager(Domain(), entity, failure);
    }
    if (stalled) {
      const QString text = Text("msgBankStatusStalled", "Статус отчёта ID %1 в банке давно не меняется: %2")
                               .replace(QStringLiteral("%1"), QString::number(reportID))
                               .replace(QStringLiteral("%2"), lastStatus);
      // The stall key carries the report ID and the last status text.
      NotifyAdministrators(Domain(), text, QStringLiteral("BankStalled:%1:%2").arg(reportID).arg(lastStatus));
    }
  });
}

// --- the account's tasks ---

QList<QPair<QString, QString>> ReadExchangeTasks(TDomain* ADomain) {
  // Uses the domain's settings with no cancellation check; request failures propagate to the
  // caller.
  TExchangeClient client(
      TBankServiceLive::ReadSettings(ADomain), nullptr,
      [ADomain](const QString& AKey, const QString& ADefault) { return ADomain->Translate(AKey, ADefault); });
  QList<QPair<QString, QString>> tasks;
  for (const QJsonValue& value : client.Request(TExchangeClient::emGet, QStringLiteral("tasks")).Json().toArray()) {
    const QJsonObject task = value.toObject();
    const QString code = JsonText(task, QStringLiteral("Code")).trimmed();
    // Codes are trimmed and kept only if 1 to 100 characters long; names are whitespace-simplified
    // and cut to 255 characters.
    if (!code.isEmpty() && code.size() <= 100)
      tasks.append({code, JsonText(task, QStringLiteral("Name")).simplified().left(255)});
  }
  return tasks;
}

// Mirrors ATasks into BankTasks through AHolder. Records whose code is absent, compared exactly,
// are marked deleted; then each task is found by Code or created, and its Name is set only when it
// differs.
void UpdateExchangeTasks(TDomain* ADomain, TChangeHolder* AHolder, const QList<QPair<QString, QString>>& ATasks) {
  const QList<QPair<QString, QString>>& tasks = ATasks;
  TCollection* collection = ADomain->CollectionByName(QStringLiteral("BankTasks"));
  for (int i = collection->Count() - 1; i >= 0; --i) {
    TEntity* task = collection->GetEntity(i);
    const QString code = TextOf(task, "Code");
    if (!task->Deleted() &&
        std::none_of(tasks.begin(), tasks.end(), [&](const auto& AItem) { return AItem.first == code; }))
      collection->MarkEntityAsDeleted(AHolder, task);
  }
  for (const auto& [code, name] : tasks) {
    // Looked up through the holder's session by Code, so a listed task is updated in place instead
    // of duplicated.
    TEntity* task = collection->FindOne(AHolder->Session(), QStringLiteral("Code=:Code"), {code});
    if (!task) {
      task = collection->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(task, QStringLiteral("Code"), code);
    }
    if (TextOf(task, "Name") != name) AHolder->SetFieldValue(task, QStringLiteral("Name"), name);
  }
}
