/*
 * Runs one HTTP request per DoExecute on a curl handle that the constructor creates once and every
 * later run reuses, so cookies and options carry over between runs. Setters store headers, cookies
 * and a body, and Configure hands them to curl at each run. Configure puts the buffers curl points
 * into in a TTransfer that lives until curl_easy_perform returns. During the transfer, curl calls
 * OnHeader, OnBody and OnProgress, which pass through FGuard to TakeHeader, TakeBody and
 * TakeProgress; DoExecute calls FGuard.RethrowIfFailed right after curl_easy_perform. The kept
 * body is then inflated by Inflate and turned into text by DecodeBody.
 */
#include "src/Common/uHTTPTask.h"

#include <curl/curl.h>
#include <zlib.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QUrl>
#include <limits>

#include "src/Platform/uException.h"
#include "src/Platform/uTextCodec.h"

namespace {

// Used to refuse header and cookie text, where a CR or LF would start a new header line.
bool HasLineBreak(const QString& AText) {
  return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n'));
}

// Narrows a 64-bit byte count for ReportProgress: zero or less gives 0, and anything above
// 4294967295 stays at 4294967295, so 5,000,000,000 reports as 4294967295.
uint32_t Clamp32(int64_t AValue) {
  if (AValue <= 0) return 0;
  return AValue > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(AValue);
}

QString TooLargeText(qint64 ALimit) {
  return QStringLiteral("The response is larger than %1 bytes").arg(ALimit);
}

// Inflates a gzip or zlib body (a raw deflate stream too, as some servers
// send for "deflate"), refusing to grow past ALimit.
QByteArray Inflate(const QByteArray& ABody, bool AGzip, qint64 ALimit) {
  // zlib picks the format from the window bits: 16+MAX_WBITS expects a gzip header, MAX_WBITS a
  // zlib header, and -MAX_WBITS a raw deflate stream. Output grows in 16 KiB chunks and is checked
  // against ALimit after each one.
  const auto attempt = [&](int AWindowBits, QByteArray& AOut) {
    z_stream stream{};
    if (inflateInit2(&stream, AWindowBits) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ABody.constData()));
    stream.avail_in = static_cast<uInt>(ABody.size());
    char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(chunk);
      stream.avail_out = sizeof chunk;
      result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) break;
      AOut.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
      if (AOut.size() > ALimit) {
        inflateEnd(&stream);
        throw Exception(TooLargeText(ALimit));
      }
      // The input is used up and zlib has output room but no stream end, so the body is truncated:
      // the attempt stops and reports failure, because result is not Z_STREAM_END.
      if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
  };
  QByteArray out;
  if (attempt(AGzip ? 16 + MAX_WBITS : MAX_WBITS, out)) return out;
  // A failed attempt may have appended partial output, which must not prefix the raw deflate try.
  out.clear();
  if (!AGzip && attempt(-MAX_WBITS, out)) return out;
  throw Exception(QStringLiteral("The response body cannot be decompressed"));
}

// The name is compared in lower case: empty or a UTF-8 name gives UTF-8, and Windows-1251 goes
// through EncodeWin1251. Other names go to QStringEncoder as given, and a name it does not know
// raises.
QByteArray EncodeText(const QString& AText, const QByteArray& AEncoding) {
  const QByteArray name = AEncoding.toLower();
  if (name.isEmpty() || name == "utf-8" || name == "utf8") return AText.toUtf8();
  if (name == "windows-1251" || name == "cp1251") return EncodeWin1251(AText);
  QStringEncoder encoder(AEncoding.constData());
  if (!encoder.isValid())
    throw Exception(QStringLiteral("Unknown text encoding: %1").arg(QString::fromLatin1(AEncoding)));
  return encoder(AText);
}

QString HostOf(const QString& AHost) {
  const QUrl url(AHost);
  if (url.isValid() && !url.host().isEmpty()) return url.host();
  QString host = AHost.trimmed();
  const int colon = host.lastIndexOf(QLatin1Char(':'));
  if (colon > 0 && !host.contains(QLatin1Char(']'))) host.truncate(colon);
  return host;
}

}  // namespace

// What one run hands curl and frees afterwards.
struct THTTPTask::TTransfer {
  // During curl_easy_perform curl reads Headers, Body and ErrorBuffer through pointers, so a
  // TTransfer must outlive the perform call.
  curl_slist* Headers = nullptr;
  QByteArray Url;
  QByteArray Body;
  QByteArray Cookies;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  ~TTransfer() { curl_slist_free_all(Headers); }
};

// The cookie engine and the handle outlive single runs. A throw here leaves no object, so
// FHTTPClient is never null in a constructed task.
THTTPTask::THTTPTask(const QString& ARequest, THTTPHeaderMethod AMethod) : FMethod(AMethod), FRequestUrl(ARequest) {
  CurlGlobalInit();
  FHTTPClient = curl_easy_init();
  if (FHTTPClient == nullptr) throw Exception(QStringLiteral("The HTTP client cannot be created"));
  // An empty name turns the cookie engine on without reading a file: the
  // cookies of this task live in memory, across its redirects and runs.
  curl_easy_setopt(FHTTPClient, CURLOPT_COOKIEFILE, "");
}

THTTPTask::~THTTPTask() {
  curl_easy_cleanup(FHTTPClient);
}

// Only the address and method change; headers, cookies and the body set earlier stay for the next
// run.
void THTTPTask::SetRequest(const QString& ARequest, THTTPHeaderMethod AMethod) {
  FRequestUrl = ARequest;
  FMethod = AMethod;
}

// The name is trimmed and must hold no colon; headers are kept in order, duplicates included, and
// are sent after Content-Type at every run.
void THTTPTask::AddHeader(const QString& AName, const QString& AValue) {
  if (AName.trimmed().isEmpty() || AName.contains(QLatin1Char(':')) || HasLineBreak(AName) || HasLineBreak(AValue))
    throw Exception(QStringLiteral("Invalid HTTP header: %1").arg(AName));
  FHeaders.append({AName.trimmed().toUtf8(), AValue.toUtf8()});
}

void THTTPTask::AddCookie(const QString& AHost, const QString& ACookie) {
  if (HasLineBreak(ACookie) || ACookie.contains(QLatin1Char('\t')))
    throw Exception(QStringLiteral("Invalid cookie: %1").arg(ACookie));
  const QStringList parts = ACookie.split(QLatin1Char(';'));
  const QString pair = parts.value(0).trimmed();
  const int eq = pair.indexOf(QLatin1Char('='));
  if (eq <= 0) throw Exception(QStringLiteral("Invalid cookie: %1").arg(ACookie));
  QString domain;
  QString path = QStringLiteral("/");
  bool secure = false;
  bool httpOnly = false;
  for (int i = 1; i < parts.size(); ++i) {
    const QString attribute = parts[i].trimmed();
    const QString name = attribute.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    const QString value = attribute.section(QLatin1Char('='), 1).trimmed();
    if (name == QLatin1String("domain") && !value.isEmpty()) domain = value;
    if (name == QLatin1String("path") && value.startsWith(QLatin1Char('/'))) path = value;
    if (name == QLatin1String("secure")) secure = true;
    if (name == QLatin1String("httponly")) httpOnly = true;
  }
  // Only a Domain attribute makes the cookie reach subdomains; the leading dot is added when
  // missing, so "domain=b.ru" is stored as ".b.ru".
  const bool subdomains = !domain.isEmpty();
  if (domain.isEmpty()) domain = HostOf(AHost);
  if (subdomains && !domain.startsWith(QLatin1Char('.'))) domain.prepend(QLatin1Char('.'));
  // The Netscape cookie-file line: domain, subdomains, path, secure, expiry
  // (0 = for this session), name, value.
  const QString line = QStringLiteral("%1%2\t%3\t%4\t%5\t0\t%6\t%7")
                           .arg(httpOnly ? QStringLiteral("#HttpOnly_") : QString(), domain,
                                subdomains ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), path,
                                secure ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), pair.left(eq).trimmed(),
                                pair.mid(eq + 1).trimmed());
  CurlCheck(curl_easy_setopt(FHTTPClient, CURLOPT_COOKIELIST, line.toUtf8().constData()), "COOKIELIST");
}

// Trimmed and kept as given; Configure joins all of them with "; " into the Cookie header of each
// run, next to what the cookie engine sends.
void THTTPTask::AddClientCookie(const QString& ACookie) {
  const QString cookie = ACookie.trimmed();
  if (HasLineBreak(cookie) || cookie.indexOf(QLatin1Char('=')) <= 0)
    throw Exception(QStringLiteral("Invalid cookie: %1").arg(ACookie));
  FClientCookies.append(cookie);
}

void THTTPTask::SetPostParams(std::unique_ptr<QIODevice> AContent) {
  FPostParams = std::move(AContent);
  // An unopened stream is opened by Configure, which also seeks to 0 before reading it whole.
  if (FPostParams && FPostParams->isOpen()) FPostParams->seek(0);
}

void THTTPTask::SetPostParams(const QString& AText, const QByteArray& AEncoding) {
  // With no body, a POST, PUT or PATCH still goes out, with an empty body, because Configure sends
  // Body for those methods whatever its size.
  if (AText.isEmpty()) {
    FPostParams.reset();
    return;
  }
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(EncodeText(AText, AEncoding));
  buffer->open(QIODevice::ReadOnly);
  FPostParams = std::move(buffer);
}

void THTTPTask::SetPostParams(const QStringList& AStrings) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(FormBody(AStrings));
  buffer->open(QIODevice::ReadOnly);
  FPostParams = std::move(buffer);
  // Only this overload sets the content type, and it replaces one set earlier.
  FContentType = QStringLiteral("application/x-www-form-urlencoded");
}

// Each UTF-8 byte is cast to uchar so bytes above 0x7F give two hex digits, and rightJustified
// pads single digits. For example, "a b/é" gives "a+b%2F%C3%A9", and a line feed gives "%0A".
QByteArray THTTPTask::UrlEncode(const QString& AText) {
  static const QByteArray kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._";
  QByteArray out;
  for (const char c : AText.toUtf8()) {
    if (c == ' ')
      out += '+';
    else if (kept.contains(c))
      out += c;
    else
      out += '%' + QByteArray::number(static_cast<uchar>(c), 16).rightJustified(2, '0').toUpper();
  }
  return out;
}

// Blank lines are skipped. Only the value after the first '=' is encoded, while the name goes as
// UTF-8 unencoded. A line without '=' is encoded whole. For example, ("q=a b", "", "flag") gives
// "q=a+b&flag".
QByteArray THTTPTask::FormBody(const QStringList& AStrings) {
  QList<QByteArray> parts;
  for (const QString& raw : AStrings) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      parts.append(UrlEncode(line));
    else
      parts.append(line.left(eq).trimmed().toUtf8() + '=' + UrlEncode(line.mid(eq + 1).trimmed()));
  }
  return parts.join('&');
}

// Case-insensitive, the first of duplicate headers wins; an absent header gives an empty string.
QString THTTPTask::ResponseHeader(const QString& AName) const {
  const QByteArray name = AName.toLatin1().toLower();
  for (const auto& header : FResponseHeaders)
    if (header.first.toLower() == name) return QString::fromLatin1(header.second);
  return QString();
}

// --- the run ---

size_t THTTPTask::OnHeader(char* AData, size_t ASize, size_t ACount, void* ATask) {
  auto* task = static_cast<THTTPTask*>(ATask);
  // curl treats a return below ASize*ACount as a write error and ends the transfer; 0 is the value
  // handed to FGuard.Run.
  return task->FGuard.Run(size_t(0), [&] { return task->TakeHeader(QByteArray(AData, qsizetype(ASize * ACount))); });
}

size_t THTTPTask::OnBody(char* AData, size_t ASize, size_t ACount, void* ATask) {
  auto* task = static_cast<THTTPTask*>(ATask);
  return task->FGuard.Run(size_t(0), [&] { return task->TakeBody(AData, ASize * ACount); });
}

int THTTPTask::OnProgress(void* ATask, int64_t ADownloadTotal, int64_t ADownloaded, int64_t, int64_t) {
  auto* task = static_cast<THTTPTask*>(ATask);
  // A non-zero return from the progress callback makes curl abort the transfer, as TakeProgress
  // does on cancel.
  return task->FGuard.Run(1, [&] { return task->TakeProgress(ADownloadTotal, ADownloaded); });
}

size_t THTTPTask::TakeHeader(const QByteArray& ALine) {
  const QByteArray line = ALine.trimmed();
  // curl passes each header line, with its CRLF, including the status line and the blank line that
  // ends the headers.
  if (line.startsWith("HTTP/")) {
    // A new response (after a redirect or an interim answer) starts afresh.
    FResponseHeaders.clear();
    FSkipBody = false;
    return ALine.size();
  }
  if (!line.isEmpty()) {
    const int colon = line.indexOf(':');
    if (colon > 0) FResponseHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return ALine.size();
  }
  // The blank line ends the headers. A 1xx interim answer changes nothing, so the final response
  // decides.
  long code = 0;
  curl_easy_getinfo(FHTTPClient, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return ALine.size();
  // The body of a response that is followed elsewhere is not the answer.
  const bool followed = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
                        !ResponseHeader(QStringLiteral("Location")).isEmpty();
  FSkipBody = followed;
  if (!followed) {
    FBody.clear();
    FReceived = 0;
    FLastReported = -1;
    bool known = false;
    const qlonglong length = ResponseHeader(QStringLiteral("Content-Length")).toLongLong(&known);
    // A missing, zero or unreadable Content-Length leaves the expected size at cUnknownSize.
    FTotalBytes = known && length > 0 ? uint64_t(length) : cUnknownSize;
  }
  return ALine.size();
}

size_t THTTPTask::TakeBody(const char* AData, size_t ASize) {
  // Skipped bodies count neither toward the size limit nor toward cancelling.
  if (FSkipBody) return ASize;
  if (IsCancelled()) {
    FCancelledByUser = true;
    // Returning 0 makes curl fail with a write error; DoExecute sees FCancelledByUser and treats
    // the run as cancelled rather than failed.
    return 0;
  }
  FReceived += qint64(ASize);
  // Counted before writing, so a body one byte over the limit is refused, and no byte of that
  // chunk is stored.
  if (FReceived > FMaxResponseSize) {
    FTooLarge = true;
    return 0;
  }
  // Only a GET writes to the stream; other methods collect into FBody even when a stream is set.
  if (FMethod == hhmGet && FResponseStream) {
    if (FResponseStream->write(AData, qint64(ASize)) != qint64(ASize))
      throw Exception(QStringLiteral("The response cannot be written: %1").arg(FResponseStream->errorString()));
  } else {
    FBody.append(AData, qsizetype(ASize));
  }
  return ASize;
}

int THTTPTask::TakeProgress(int64_t ATotal, int64_t ANow) {
  if (IsCancelled()) {
    FCancelledByUser = true;
    return 1;
  }
  // curl calls this repeatedly while no bytes arrive; an unchanged count is not reported again.
  if (ANow == FLastReported) return 0;
  FLastReported = ANow;
  // curl's total is used only when the headers gave no size and the body is not a skipped
  // redirect.
  if (ATotal > 0 && FTotalBytes == cUnknownSize && !FSkipBody) FTotalBytes = uint64_t(ATotal);
  ReportProgress(Clamp32(ANow), Clamp32(int64_t(FTotalBytes ? FTotalBytes : cUnknownSize)), QString());
  return 0;
}

void THTTPTask::Configure(TTransfer& ATransfer) {
  CURL* curl = FHTTPClient;
  // Only http and https are accepted here and, through the protocol options, for redirects too.
  // Every option is set again at each run because the reused handle keeps the previous run's
  // settings.
  const QUrl url(FRequestUrl, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    throw Exception(QStringLiteral("Invalid request address: %1").arg(FRequestUrl));
  ATransfer.Url = url.toEncoded();
  const auto set = [](CURLcode ACode, const char* AWhat) { CurlCheck(ACode, AWhat); };
  set(curl_easy_setopt(curl, CURLOPT_URL, ATransfer.Url.constData()), "URL");
  set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS");
  set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L), "FOLLOWLOCATION");
  set(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L), "MAXREDIRS");
  set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "REDIR_PROTOCOLS");
  set(curl_easy_setopt(curl, CURLOPT_USERAGENT, cUserAgent), "USERAGENT");
  set(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)), "HTTP_VERSION");
  // Worker threads: no signals for time-outs.
  set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectTimeout.count())), "CONNECTTIMEOUT");
  set(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L), "LOW_SPEED_LIMIT");
  set(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(FStallTimeout.count())), "LOW_SPEED_TIME");
  set(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(FMaxResponseSize)), "MAXFILESIZE");
  set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, ATransfer.ErrorBuffer), "ERRORBUFFER");
  set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &THTTPTask::OnHeader), "HEADERFUNCTION");
  set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, this), "HEADERDATA");
  set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THTTPTask::OnBody), "WRITEFUNCTION");
  set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, this), "WRITEDATA");
  set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THTTPTask::OnProgress), "XFERINFOFUNCTION");
  set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this), "XFERINFODATA");
  set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L), "NOPROGRESS");
  CurlVerifyPeers(curl, &FCAFile);

  // The method and its body; the previous run's choice is undone first.
  set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L), "HTTPGET");
  set(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr), "CUSTOMREQUEST");
  // POST, PUT and PATCH send a body: POSTFIELDS makes the request a POST, and CUSTOMREQUEST then
  // renames it. The stream is read from position 0 so a repeated run resends it whole.
  if (FMethod != hhmGet && FMethod != hhmDelete) {
    if (FPostParams) {
      if (!FPostParams->isOpen()) FPostParams->open(QIODevice::ReadOnly);
      FPostParams->seek(0);
      ATransfer.Body = FPostParams->readAll();
    }
    set(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ATransfer.Body.size())), "POSTFIELDSIZE");
    set(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, ATransfer.Body.constData()), "POSTFIELDS");
  }
  if (FMethod == hhmPut) set(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT"), "CUSTOMREQUEST");
  if (FMethod == hhmPatch) set(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH"), "CUSTOMREQUEST");
  if (FMethod == hhmDelete) set(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE"), "CUSTOMREQUEST");

  // On failure curl_slist_append returns null and leaves the old list, which stays in ATransfer to
  // be freed.
  const auto addHeader = [&ATransfer](const QByteArray& ALine) {
    curl_slist* list = curl_slist_append(ATransfer.Headers, ALine.constData());
    if (list == nullptr) throw Exception(QStringLiteral("Out of memory"));
    ATransfer.Headers = list;
  };
  // No wait for "100 Continue" before a body.
  addHeader("Expect:");
  // A set content type is sent with every method, GET included.
  if (!FContentType.isEmpty()) addHeader("Content-Type: " + FContentType.toUtf8());
  for (const auto& header : FHeaders) addHeader(header.first + ": " + header.second);
  set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, ATransfer.Headers), "HTTPHEADER");
  // A null cookie string clears the Cookie header that a previous run set.
  ATransfer.Cookies = FClientCookies.join(QStringLiteral("; ")).toUtf8();
  set(curl_easy_setopt(curl, CURLOPT_COOKIE, ATransfer.Cookies.isEmpty() ? nullptr : ATransfer.Cookies.constData()),
      "COOKIE");
}

// Any encoding other than identity is inflated: gzip and x-gzip as gzip, all others as zlib, then
// as raw deflate. The text is UTF-8 only when the Content-Type charset names it, as in 'text/html;
// charset="UTF-8"'. Otherwise the bytes go to DecodeAnsiText.
QString THTTPTask::DecodeBody(const QByteArray& ABody, QByteArray* AInflated) const {
  QByteArray body = ABody;
  const QString encoding = ResponseHeader(QStringLiteral("Content-Encoding")).trimmed().toLower();
  if (!encoding.isEmpty() && encoding != QLatin1String("identity") && !body.isEmpty())
    body = Inflate(body, encoding == QLatin1String("gzip") || encoding == QLatin1String("x-gzip"), FMaxResponseSize);
  if (AInflated) *AInflated = body;
  static const QRegularExpression charsetParam(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
  const QString charset = charsetParam.match(ResponseHeader(QStringLiteral("Content-Type"))).captured(1).toLower();
  if (charset == QLatin1String("utf-8") || charset == QLatin1String("utf8")) return QString::fromUtf8(body);
  return DecodeAnsiText(body);
}

// Every per-run field is reset so a task can be executed again without reading the previous
// answer.
void THTTPTask::DoExecute() {
  FResponseText.clear();
  FResponseBody.clear();
  FResponseCode = 0;
  FResponseHeaders.clear();
  FBody.clear();
  FReceived = 0;
  FSkipBody = false;
  FTooLarge = false;
  FCancelledByUser = false;
  FLastReported = -1;
  FTotalBytes = cUnknownSize;
  FEffectiveUrl.clear();
  FGuard.Reset();
  const bool toStream = FMethod == hhmGet && FResponseStream != nullptr;
  // The body is appended at the stream's current position; that position is kept so the body can
  // be read back afterwards.
  if (toStream) FStreamStart = FResponseStream->pos();

  TTransfer transfer;
  Configure(transfer);
  const CURLcode result = curl_easy_perform(FHTTPClient);
  // An exception thrown inside a callback takes precedence over the error code curl reports for
  // the aborted transfer.
  FGuard.RethrowIfFailed();
  long code = 0;
  curl_easy_getinfo(FHTTPClient, CURLINFO_RESPONSE_CODE, &code);
  FResponseCode = int(code);
  char* effective = nullptr;
  if (curl_easy_getinfo(FHTTPClient, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    FEffectiveUrl = QString::fromUtf8(effective);
  // Checked before curl's result, because a cancel also makes curl report a failure.
  if (FCancelledByUser) Abort(crCancelled);
  // Too large either by the bytes counted in TakeBody or by curl's MAXFILESIZE check on a declared
  // length.
  if (FTooLarge || result == CURLE_FILESIZE_EXCEEDED) throw Exception(TooLargeText(FMaxResponseSize));
  // An HTTP error status is no curl error, so a 404 ends here with its code in FResponseCode.
  if (result != CURLE_OK) throw Exception(CurlErrorText(result, transfer.ErrorBuffer));

  if (toStream) {
    FResponseStream->seek(FStreamStart);
    // At most FMaxResponseSize bytes are read back; the stream is left at the start of the body,
    // and FResponseBody stays empty.
    const QByteArray body = FResponseStream->read(FMaxResponseSize);
    FResponseStream->seek(FStreamStart);
    FResponseText = DecodeBody(body);
  } else {
    FResponseText = DecodeBody(FBody, &FResponseBody);
    // The body now lives in FResponseBody (inflated), so the raw copy is dropped.
    FBody.clear();
  }
}
