/*
 * Turns the exchange's answers into desk terms and sends its requests. ExchangeErrorText picks a
 * message for a failed answer from the code table, the server's own text or the HTTP status, and
 * MapExchangeStatus maps a status word onto a BankStatuses code and an outcome. TExchangeClient
 * builds each request with Basic credentials in Send, and Request repeats Send while failures are
 * transient, pausing longer before each repeat and stopping early when the stop function answers
 * true.
 */
#include "application/uBankExchange.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QUrl>
#include <memory>
#include <thread>

#include "src/Common/uHTTPTask.h"

namespace {

// A row's code also forms the translation key: "msgExchange_" followed by the code.
struct TErrorText {
  const char* Code;
  const char* Text;
};

// The exchange's error codes, as it spells them.
const TErrorText cErrorTexts[] = {
    {"ACCOUNT_NOT_FOUND", "Учётная запись не найдена: проверьте логин и пароль личного кабинета"},
    {"REQUEST_PLAYLOD_INCORRECT", "Сервер не принял содержимое запроса"},
    {"FILES_REQUIRED", "В сообщении нет ни одного файла"},
    {"FILE_SIZE_NOT_MATCH_DB", "Размер загруженного файла не совпадает с заявленным"},
    {"MESSAGE_SENT_ERROR", "Сообщение не может быть отправлено"},
    {"FILE_SIZE_ERROR", "Недопустимый размер файла"},
    {"DUPLICATE_FILE_NAME", "Имена файлов в сообщении повторяются"},
    {"FILE_ENCRYPTION_FLAG_MUST_BE_SET", "Для этой задачи файлы должны быть зашифрованы"},
    {"REQ_FILE_EXTENSION_ERROR", "Зашифрованный файл должен иметь расширение .enc"},
    {"SIGN_FILE_EXTENSION_ERROR", "Файл подписи должен иметь расширение .sig"},
    {"SIGN_FILE_NOT_FOUND", "Подписанный файл не найден в сообщении"},
    {"INCORRECT_RECEIVER", "Получатель указан неверно"},
    {"RECEIVER_NOT_SET", "Получатель не указан"},
    {"SEND_BY_THIS_TASK_NOT_ALLOWED", "Отправка по этой задаче не разрешена для учётной записи"},
    {"INVALID_FILE_EXTENSION", "Расширение файла не разрешено для этой задачи"},
    {"INVALID_FILE_NAME", "Имя файла содержит недопустимые символы"},
    {"INVALID_FILE_MASK", "Имя файла не соответствует маске задачи"},
    {"ACCOUNT_QUOTA_EXCIDED", "Исчерпана квота личного кабинета"},
    {"MESSAGE_QUOTA_EXCIDED", "Превышен допустимый размер сообщения"},
    {"INCORRECT_BODY_PARAM", "Параметры сообщения не соответствуют задаче"},
    {"INCORRECT_CORRELATION_ID", "Неизвестный идентификатор связанного сообщения"},
    {"FILE_ALLREADY_LOADED", "Файл уже загружен"},
    {"MESSAGE_NOT_FOUND", "Сообщение не найдено на сервере"},
    {"FILE_NOT_FOUND", "Файл не найден на сервере"},
    {"BASE_REQUEST_ADDRESS_NOT_FOUND", "Адрес запроса не найден"},
    {"NOT_ALLOWED_FOR_ASPERA_REPO", "Файл объявлен для загрузки через Aspera"},
    {"CONTENT_LENGTH_INCORRECT", "Длина данных не совпадает с заголовком запроса"},
    {"CONTENT_LENGTH_NOT_SET", "Не указана длина данных"},
    {"CONTENT_RANGE_INCORRECT", "Неверно указан диапазон загружаемых данных"},
    {"DATA_ALLREADY_WRITTEN", "Этот диапазон данных уже загружен"},
    {"DATA_RANGE_SAVE_ERROR", "Сервер не смог сохранить загруженные данные"},
    {"DATA_UNREADABLE", "Сервер не смог прочитать загруженные данные"},
    {"TASK_CODE_MUST_BE_SENT", "Не указан код задачи"},
    {"MESSAGE_DELETE_ERROR", "Сообщение в этом статусе удалить нельзя"},
    {"REQUEST_AUTHOR_NOT_SET", "Не указан автор запроса"},
    {"COMMON_ERROR", "Общая ошибка сервера обмена"},
    {"INCORRECT_PAGE_NUM", "Неверный номер страницы"},
    {"INCORRECT_REQUEST_PARAM", "Неверный параметр запроса"},
    {"RECEIPT_NOT_FOUND", "Квитанция не найдена на сервере"},
    {"FILE_TEMPORARY_NOT_AVAILABLE", "Файл временно недоступен"},
    {"FILE_PERMANENTLY_NOT_AVAILABLE", "Файл больше недоступен на сервере"},
    {"INCORRECT_BYTE_RANGE", "Неверный диапазон байтов"},
    {"DIRECTION_INCORRECT", "Неверное направление задач"},
};

// A row maps an exchange status word to the desk's record code and outcome; the desk code is
// returned exactly as written, so "success" stays in lower case.
struct TStatusRow {
  const char* Status;
  const char* DeskCode;
  TExchangeOutcome Outcome;
};

const TStatusRow cStatuses[] = {
    {"draft", "Draft", eoPending},           {"sent", "Sent", eoPending},
    {"delivered", "Delivered", eoPending},   {"processing", "Processing", eoPending},
    {"registered", "Registered", eoSuccess}, {"success", "success", eoSuccess},
    {"error", "Error", eoFailure},           {"rejected", "Rejected", eoFailure},
};

// A server's text shown on one line and not endlessly: it must not forge
// lines of a log or a notice.
QString OneLine(const QString& AText, int AMax = 300) {
  // Control characters, DEL and the Unicode line and paragraph separators become spaces; the copy
  // stops at AMax + 1 characters, enough to tell that the text was longer.
  QString text;
  text.reserve(qMin(AText.size(), AMax + 1));
  for (const QChar c : AText) {
    text += (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x2028) || c == QChar(0x2029)) ? u' ' : c;
    if (text.size() > AMax) break;
  }
  // simplified() then collapses runs of whitespace and trims the ends; only a text still over AMax
  // is cut and marked with an ellipsis.
  text = text.simplified();
  if (text.size() > AMax) text = text.left(AMax) + QStringLiteral("…");
  return text;
}

// A plain message per HTTP status for a body with neither a known code nor a message; 0 means no
// answer came, other 5xx become an internal error, and any other status a refusal.
QString StatusText(int AHttpStatus) {
  switch (AHttpStatus) {
    case 0:
      return QStringLiteral("Сервер обмена не ответил");
    case 401:
      return QStringLiteral("Сервер обмена отказал в доступе: проверьте логин и пароль личного кабинета");
    case 403:
      return QStringLiteral("Действие запрещено сервером обмена");
    case 404:
      return QStringLiteral("Адрес не найден на сервере обмена");
    case 408:
      return QStringLiteral("Сервер обмена не дождался запроса");
    case 413:
      return QStringLiteral("Сервер обмена не принял запрос из-за его размера");
    case 429:
      return QStringLiteral("Сервер обмена просит повторить запрос позже");
    case 502:
    case 503:
    case 504:
      return QStringLiteral("Сервер обмена временно недоступен");
    default:
      return AHttpStatus >= 500 ? QStringLiteral("Внутренняя ошибка сервера обмена")
                                : QStringLiteral("Сервер обмена отклонил запрос");
  }
}

// A body that is not valid JSON, or is JSON but not an object, gives an empty object, so every
// field read from it is empty.
QJsonObject ErrorObject(const QByteArray& ABody) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(ABody, &error);
  return error.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

}  // namespace

// An exact key wins; otherwise the first key in the object's order that matches without case is
// taken, and Undefined when none does.
QJsonValue JsonField(const QJsonObject& AObject, const QString& AKey) {
  const auto exact = AObject.constFind(AKey);
  if (exact != AObject.constEnd()) return *exact;
  for (auto it = AObject.constBegin(); it != AObject.constEnd(); ++it)
    if (it.key().compare(AKey, Qt::CaseInsensitive) == 0) return it.value();
  return QJsonValue(QJsonValue::Undefined);
}

QString JsonText(const QJsonObject& AObject, const QString& AKey) {
  const QJsonValue value = JsonField(AObject, AKey);
  if (value.isString()) return value.toString();
  // A number is written without decimals, so 12.7 becomes "13"; any other kind of value gives an
  // empty string.
  if (value.isDouble()) return QString::number(value.toDouble(), 'f', 0);
  return QString();
}

QString ExchangeErrorCode(const QByteArray& ABody) {
  return JsonText(ErrorObject(ABody), QStringLiteral("ErrorCode")).trimmed();
}

QString ExchangeErrorText(int AHttpStatus, const QByteArray& ABody, const TExchangeTranslate& ATranslate) {
  const auto tr = [&](const QString& AKey, const QString& ADefault) {
    return ATranslate ? ATranslate(AKey, ADefault) : ADefault;
  };
  const QJsonObject error = ErrorObject(ABody);
  const QString code = JsonText(error, QStringLiteral("ErrorCode")).trimmed();
  const QString serverText = OneLine(JsonText(error, QStringLiteral("ErrorMessage")));
  QString text;
  for (const TErrorText& row : cErrorTexts)
    if (code.compare(QLatin1String(row.Code), Qt::CaseInsensitive) == 0) {
      text = tr(QStringLiteral("msgExchange_") + QLatin1String(row.Code), QString::fromUtf8(row.Text));
      break;
    }
  // For example a 502 whose body is a gateway's HTML page has neither code nor message, so the
  // status text is used, followed by " (HTTP 502)".
  if (text.isEmpty()) text = serverText;
  if (text.isEmpty()) text = tr(QStringLiteral("msgExchangeHttp%1").arg(AHttpStatus), StatusText(AHttpStatus));
  QString detail = QStringLiteral("HTTP %1").arg(AHttpStatus);
  // The code, when present, is appended cut to 60 characters, even when the table does not know
  // it.
  if (!code.isEmpty()) detail += QStringLiteral(", ") + OneLine(code, 60);
  return text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

bool IsTransientStatus(int AHttpStatus) {
  // 0, 408, 429 and every status of 500 or above count as transient; all other statuses are final.
  return AHttpStatus == 0 || AHttpStatus == 408 || AHttpStatus == 429 || AHttpStatus >= 500;
}

TExchangeStatus MapExchangeStatus(const QString& AStatus) {
  // The word is trimmed and compared without case, so " Rejected " maps to Rejected with
  // eoFailure; an unknown word gives an empty code and eoUnknown.
  const QString status = AStatus.trimmed();
  for (const TStatusRow& row : cStatuses)
    if (status.compare(QLatin1String(row.Status), Qt::CaseInsensitive) == 0)
      return {QString::fromLatin1(row.DeskCode), row.Outcome};
  return {QString(), eoUnknown};
}

// The body parsed as an object or an array; anything else, invalid JSON included, gives a null
// value.
QJsonValue TExchangeResponse::Json() const {
  const QJsonDocument document = QJsonDocument::fromJson(Body);
  if (document.isObject()) return document.object();
  if (document.isArray()) return document.array();
  return QJsonValue();
}

// --- the client ---

TExchangeClient::TExchangeClient(TExchangeSettings ASettings, std::function<bool()> AStopped,
                                 TExchangeTranslate ATranslate)
    : FSettings(std::move(ASettings)), FStopped(std::move(AStopped)), FTranslate(std::move(ATranslate)) {
  // The base address is kept with a trailing slash, so Url can join a relative path by plain
  // concatenation.
  if (!FSettings.BaseUrl.endsWith(QLatin1Char('/'))) FSettings.BaseUrl += QLatin1Char('/');
}

QString TExchangeClient::Text(const char* AKey, const char* ADefault) const {
  const QString text = QString::fromUtf8(ADefault);
  return FTranslate ? FTranslate(QLatin1String(AKey), text) : text;
}

QString TExchangeClient::Url(const QString& APath) const {
  const QUrl base(FSettings.BaseUrl);
  const QUrl url(APath);
  // A relative path is appended to the base as it stands, without URL resolution.
  if (url.isRelative()) return FSettings.BaseUrl + APath;
  // An address the server gave (an upload address) is used only on the
  // server the credentials belong to.
  if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
      url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port(443) != base.port(443))
    throw EExchangeError(
        Text("msgExchangeForeignUrl", "Сервер обмена указал адрес другого сервера: %1").arg(OneLine(APath, 200)), 0,
        QString(), false);
  return APath;
}

// Waits RetryDelay times AAttempt, 2, 4 then 6 s with the default 2000 ms, checking the stop
// function at least every 20 ms and returning as soon as it answers true.
void TExchangeClient::Pause(int AAttempt) const {
  using namespace std::chrono;
  const auto until = steady_clock::now() + FSettings.RetryDelay * AAttempt;
  while (!(FStopped && FStopped())) {
    const auto left = duration_cast<milliseconds>(until - steady_clock::now());
    if (left.count() <= 0) return;
    std::this_thread::sleep_for(std::min(left, milliseconds(20)));
  }
}

TExchangeResponse TExchangeClient::Send(TMethod AMethod, const QString& APath, const QByteArray& ABody,
                                        const QByteArray& AContentType,
                                        const QList<QPair<QString, QString>>& AHeaders) {
  // Indexed by TMethod, so this order must stay that of emGet, emPost, emPut, emDelete.
  static const THTTPHeaderMethod methods[] = {hhmGet, hhmPost, hhmPut, hhmDelete};
  THTTPTask task(Url(APath), methods[AMethod]);
  if (!FSettings.CAFile.trimmed().isEmpty()) task.SetCAFile(FSettings.CAFile.trimmed());
  task.SetStallTimeout(FSettings.Timeout);
  task.SetConnectTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(FSettings.Timeout));
  task.AddHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
  // Basic credentials: login and password joined by a colon, encoded as UTF-8 and then Base64,
  // sent with every request; the caller's extra headers follow.
  const QByteArray credentials = (FSettings.Login + QLatin1Char(':') + FSettings.Password).toUtf8().toBase64();
  task.AddHeader(QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(credentials));
  for (const auto& header : AHeaders) task.AddHeader(header.first, header.second);
  if (!AContentType.isEmpty()) task.SetContentType(QString::fromLatin1(AContentType));
  // Only POST and PUT carry a body; for GET and DELETE ABody is ignored.
  if (AMethod == emPost || AMethod == emPut) {
    auto body = std::make_unique<QBuffer>();
    body->setData(ABody);
    body->open(QIODevice::ReadOnly);
    task.SetPostParams(std::move(body));
  }
  task.Execute();
  // A request that did not complete yields status 0 and a transient error, which Request may
  // repeat.
  if (task.CompletionReason() != crDone)
    // curl's text names the host and the cause, never the request's headers.
    throw EExchangeError(Text("msgExchangeNoAnswer", "Сервер обмена не ответил: %1").arg(OneLine(task.Message())), 0,
                         QString(), true);
  TExchangeResponse response;
  // Any status is returned here, errors included; only Request turns a non-2xx answer into an
  // exception.
  response.Status = task.ResponseCode();
  response.Body = task.ResponseBody();
  response.TotalPages = task.ResponseHeader(QStringLiteral("EPVV-TotalPages")).trimmed();
  return response;
}

TExchangeResponse TExchangeClient::Request(TMethod AMethod, const QString& APath, const QByteArray& ABody,
                                           const QByteArray& AContentType,
                                           const QList<QPair<QString, QString>>& AHeaders, bool ARetry) {
  // attempt counts from 0, so with the default 3 retries a transient failure is sent up to four
  // times before the last error is thrown.
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<EExchangeError> failure;
    try {
      const TExchangeResponse response = Send(AMethod, APath, ABody, AContentType, AHeaders);
      if (response.Status >= 200 && response.Status < 300) return response;
      // The error of a non-2xx answer is built from its body, and IsTransientStatus decides
      // whether it is transient.
      failure = std::make_unique<EExchangeError>(ExchangeErrorText(response.Status, response.Body, FTranslate),
                                                 response.Status, ExchangeErrorCode(response.Body),
                                                 IsTransientStatus(response.Status));
    } catch (const EExchangeError& e) {
      // A failure raised by Send or Url (no answer, or a foreign address) goes through the same
      // check as a bad status.
      failure = std::make_unique<EExchangeError>(e);
    }
    // Thrown at once when the failure is final, retrying is off, the retries are used up or the
    // stop function answers true; otherwise the pause grows with the attempt.
    if (!failure->Transient() || !ARetry || attempt >= FSettings.Retries || (FStopped && FStopped())) throw *failure;
    Pause(attempt + 1);
  }
}
