/*
 * Builds a MIME mail message from a recipient list, a subject, a text and attachment files, then
 * sends it to an SMTP server through libcurl. It can also only check that the server can be
 * reached and logged into. InitTask parses the recipients and keeps the attachments that exist as
 * files. DoExecute calls Perform, which sets up a curl handle, builds the message with
 * BuildMessage and feeds it to curl from a TSession buffer, then maps the curl code to an
 * exception. CheckConnection runs the same setup with NOOP instead of a message and returns the
 * error text. The namespace helpers keep header text on one line and encode non-ASCII subjects,
 * names and bodies.
 */
#include "src/Common/uEMailTask.h"

#include <curl/curl.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QUrl>
#include <QUuid>
#include <cstring>

#include "src/Platform/uException.h"
#include "src/Platform/uTextCodec.h"

namespace {

// Reason given for CURLE_USE_SSL_FAILED, which with a login means STARTTLS was demanded and not
// obtained.
const char* const cNoStartTls =
    "the server does not offer STARTTLS, and the password is not sent over an unencrypted connection";

QString CantLogin(const QString& ALogin) {
  return QStringLiteral("Can't login to SMTP-server. Account: [") + ALogin + QLatin1Char(']');
}

// The curl codes DoExecute reports as a failure to reach the server rather than a failure to send.
bool IsConnectFailure(int ACode) {
  switch (ACode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_URL_MALFORMAT:
      return true;
    default:
      return false;
  }
}

// Control characters (line breaks first of all) become blanks: a header's
// text never ends the header.
QString OneLine(const QString& AText) {
  // Works on a copy; the length never changes, since each replaced character becomes exactly one
  // blank.
  QString text = AText;
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  return text;
}

// Printable ASCII only, 0x20 to 0x7E; an empty text counts as plain.
bool IsPlainAscii(const QString& AText) {
  for (const QChar c : AText)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  return true;
}

// RFC 2047 encoded words of at most 45 bytes of UTF-8 each (60 characters
// of Base64), folded onto continuation lines; no character is split.
QByteArray EncodedWords(const QString& AText) {
  QList<QByteArray> words;
  QByteArray chunk;
  // Each word is at most 10 + 60 + 2 = 72 characters: 45 UTF-8 bytes give exactly 60 Base64
  // characters with no padding.
  const auto flush = [&] {
    if (!chunk.isEmpty()) words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    chunk.clear();
  };
  for (qsizetype i = 0; i < AText.size(); ++i) {
    qsizetype length = 1;
    // A surrogate pair is taken as one character, so its four UTF-8 bytes never straddle two
    // words.
    if (AText[i].isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) length = 2;
    const QByteArray bytes = AText.mid(i, length).toUtf8();
    // Example: Cyrillic letters take 2 bytes each; after 22 of them the chunk holds 44 bytes, the
    // 23rd would make 46, so the word is closed and that letter starts the next word.
    if (chunk.size() + bytes.size() > 45) flush();
    chunk += bytes;
    i += length - 1;
  }
  flush();
  // CRLF plus a blank folds each word onto a continuation line; an empty text gives an empty
  // result.
  return words.join("\r\n ");
}

// An unstructured header text (the subject).
QByteArray HeaderText(const QString& AText) {
  const QString text = OneLine(AText);
  // Plain text containing "=?" is still encoded, since a reader could take it for an encoded word;
  // text over 900 characters is encoded as well, which folds it across lines.
  if (IsPlainAscii(text) && text.size() <= 900 && !text.contains(QLatin1String("=?"))) return text.toLatin1();
  return EncodedWords(text);
}

// A display name before an address: a quoted string when plain ASCII.
QByteArray DisplayName(const QString& AName) {
  const QString name = OneLine(AName).trimmed();
  if (name.isEmpty()) return QByteArray();
  if (IsPlainAscii(name) && !name.contains(QLatin1String("=?"))) {
    QByteArray quoted = name.toLatin1();
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
  }
  return EncodedWords(name);
}

QByteArray Mailbox(const QString& AName, const QString& AAddress) {
  const QByteArray name = DisplayName(AName);
  // Without a display name the header carries the bare address.
  return name.isEmpty() ? AAddress.toLatin1() : name + " <" + AAddress.toLatin1() + '>';
}

QByteArray Base64Lines(const QByteArray& AData) {
  const QByteArray encoded = AData.toBase64();
  QByteArray out;
  // Room for the encoded text plus CRLF per 76-character line: 100 bytes give 136 characters,
  // written as one line of 76 and one of 60; empty data gives nothing.
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (qsizetype i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
  return out;
}

// A MIME token (a type, a charset); anything else falls back.
QByteArray Token(const QString& AText, const char* AFallback) {
  // A type with an optional subtype such as text/html, or a single name such as UTF-8; parameters,
  // inner blanks or an empty text fall back.
  static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+(/[A-Za-z0-9!#$&^_.+-]+)?$"));
  const QString text = AText.trimmed();
  return token.match(text).hasMatch() ? text.toLatin1() : QByteArray(AFallback);
}

// The text in the part's character set, or in UTF-8 when that set cannot
// hold every character.
QByteArray EncodeBody(const QString& AText, QByteArray& ACharset) {
  // ACharset is input and output: it becomes UTF-8 when the body falls back, so the Content-Type
  // names the set the bytes are really in.
  const QByteArray name = ACharset.toLower();
  if (name == "utf-8" || name == "utf8") return AText.toUtf8();
  if (name == "windows-1251" || name == "cp1251") {
    const QByteArray bytes = EncodeWin1251(AText);
    // The round trip catches characters windows-1251 cannot hold, because those do not decode back
    // to the same text.
    if (DecodeWin1251(bytes) == AText) return bytes;
  } else {
    // An unknown charset name leaves the encoder invalid and an unencodable character sets its
    // error; both cases fall through to UTF-8.
    QStringEncoder encoder(ACharset.constData());
    if (encoder.isValid()) {
      const QByteArray bytes = encoder(AText);
      if (!encoder.hasError()) return bytes;
    }
  }
  ACharset = "UTF-8";
  return AText.toUtf8();
}

// A file name parameter: plain when ASCII, RFC 2231 otherwise.
QByteArray FileNameParam(const char* AParam, const QString& AName) {
  QString name = OneLine(AName);
  // With quotes and backslashes removed, the plain form needs no escaping inside its quotes.
  name.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
  if (IsPlainAscii(name)) return QByteArray(AParam) + "=\"" + name.toLatin1() + '"';
  // Non-ASCII names use the RFC 2231 extended form: the name's UTF-8 bytes percent-encoded after
  // the charset and an empty language.
  return QByteArray(AParam) + "*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

size_t Discard(char*, size_t ASize, size_t ACount, void*) {
  // Swallows whatever curl hands the write callback; returning the full size tells curl every byte
  // was taken.
  return ASize * ACount;
}

}  // namespace

// What one dialogue hands curl.
struct TEMailTask::TSession {
  // Everything curl points into during the transfer lives here for the whole Perform call; the
  // destructor frees the list and the handle on every exit, exceptions included.
  CURL* Curl = nullptr;
  curl_slist* Recipients = nullptr;
  QByteArray Url, Login, Password, From, Data;
  // How many bytes of Data the read callback has already handed to curl.
  qsizetype Offset = 0;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  ~TSession() {
    curl_slist_free_all(Recipients);
    if (Curl) curl_easy_cleanup(Curl);
  }
};

// Host and login are trimmed; the password is kept exactly as given.
TEMailTask::TEMailTask(const QString& AHost, int APort, const QString& ALogin, const QString& APassword,
                       const QString& AServiceName, int ATimeout)
    : FHost(AHost.trimmed()),
      FPort(APort),
      FLogin(ALogin.trimmed()),
      FPassword(APassword),
      FServiceName(AServiceName),
      FTimeout(ATimeout) {
  CurlGlobalInit();
}

QList<TMailAddress> TEMailTask::ParseAddressList(const QString& AText) {
  static const QRegularExpression localPart(QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+$"));
  static const QRegularExpression domainPart(
      QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
  QStringList items;
  QString item;
  bool quoted = false;
  for (const QChar c : AText) {
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
        (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(';')))) {
      items.append(item);
      item.clear();
      continue;
    }
    item += c;
  }
  items.append(item);

  QList<TMailAddress> result;
  for (const QString& raw : items) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) continue;
    TMailAddress address;
    QString mailbox = text;
    // The last '<' starts the address, so a name may contain '<'; the text must then end with '>'.
    const int open = text.lastIndexOf(QLatin1Char('<'));
    if (open >= 0) {
      if (!text.endsWith(QLatin1Char('>'))) throw Exception(QStringLiteral("Invalid e-mail address: [%1]").arg(text));
      mailbox = text.mid(open + 1, text.size() - open - 2).trimmed();
      QString name = text.left(open).trimmed();
      // One pair of surrounding quotes is stripped, and any quote left in the name is rejected.
      if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
      if (name.contains(QLatin1Char('"'))) throw Exception(QStringLiteral("Invalid e-mail address: [%1]").arg(text));
      address.Name = OneLine(name).trimmed();
    }
    const int at = mailbox.lastIndexOf(QLatin1Char('@'));
    const QString local = at > 0 ? mailbox.left(at) : QString();
    const QByteArray domain = at > 0 ? QUrl::toAce(mailbox.mid(at + 1)) : QByteArray();
    if (!localPart.match(local).hasMatch() || !domainPart.match(QString::fromLatin1(domain)).hasMatch() ||
        local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')))
      throw Exception(QStringLiteral("Invalid e-mail address: [%1]").arg(text));
    address.Address = local + QLatin1Char('@') + QString::fromLatin1(domain);
    result.append(address);
  }
  return result;
}

void TEMailTask::InitTask(const QString& ARecipients, const QString& ASubject, const QString& AMessage,
                          const QStringList& AAttachments) {
  // Raises on the first invalid address, before any other field is changed.
  FRecipients = ParseAddressList(ARecipients);
  FSubject = ASubject;
  FText = AMessage;
  FAttachments.clear();
  for (const QString& path : AAttachments)
    if (!path.trimmed().isEmpty() && QFileInfo(path).isFile()) FAttachments.append(path);
}

QByteArray TEMailTask::BuildMessage(const QDateTime& ADate) const {
  // The login doubles as the sender address, so it must parse to exactly one mailbox.
  const QList<TMailAddress> senders = ParseAddressList(FLogin);
  if (senders.size() != 1) throw Exception(QStringLiteral("Invalid sender address: [%1]").arg(FLogin));
  const QString sender = senders.first().Address;

  QByteArray message;
  const auto header = [&message](const char* AName, const QByteArray& AValue) {
    message += QByteArray(AName) + ": " + AValue + "\r\n";
  };
  header("Date", ADate.toString(Qt::RFC2822Date).toLatin1());
  header("From", Mailbox(FServiceName, sender));
  QList<QByteArray> to;
  for (const TMailAddress& address : FRecipients) to.append(Mailbox(address.Name, address.Address));
  header("To", to.join(",\r\n "));
  header("Subject", HeaderText(FSubject));
  // One random UUID serves as the Message-ID's left part and as the boundary's tail.
  const QByteArray unique = QUuid::createUuid().toRfc4122().toHex();
  header("Message-ID", '<' + unique + '@' + sender.section(QLatin1Char('@'), 1).toLatin1() + '>');
  header("MIME-Version", "1.0");

  QByteArray charset = Token(FCharset, "UTF-8");
  QString text = FText;
  // Every CRLF and lone CR becomes LF first, then each LF becomes CRLF: a\r\nb\rc\n ends as
  // a\r\nb\r\nc\r\n, with no doubled breaks.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  // Runs before the text headers are built, because it may switch charset to UTF-8.
  const QByteArray body = EncodeBody(text, charset);
  const QByteArray textHeaders = "Content-Type: " + Token(FContentType, "text/plain") + "; charset=\"" + charset +
                                 "\"\r\nContent-Transfer-Encoding: base64\r\n";
  if (FAttachments.isEmpty()) {
    message += textHeaders + "\r\n" + Base64Lines(body);
    return message;
  }
  // '_' is not in the Base64 alphabet, so no encoded body line can contain the boundary.
  const QByteArray boundary = "=_part_" + unique;
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  message += "--" + boundary + "\r\n" + textHeaders + "\r\n" + Base64Lines(body);
  for (const QString& path : FAttachments) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw Exception(QStringLiteral("The attachment cannot be read: %1").arg(QFileInfo(path).fileName()));
    const QString name = QFileInfo(path).fileName();
    message += "--" + boundary + "\r\n";
    message += "Content-Type: application/octet-stream; " + FileNameParam("name", name) + "\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "Content-Disposition: attachment; " + FileNameParam("filename", name) + "\r\n\r\n";
    message += Base64Lines(file.readAll());
  }
  // The boundary followed by -- closes the multipart body.
  message += "--" + boundary + "--\r\n";
  return message;
}

int TEMailTask::Perform(bool ASend, QString* AError) {
  // Declared first, so the handle it owns is cleaned up on every return and exception below.
  TSession session;
  session.Curl = curl_easy_init();
  if (session.Curl == nullptr) throw Exception(QStringLiteral("The SMTP client cannot be created"));
  CURL* curl = session.Curl;
  QUrl url;
  url.setScheme(UsesImplicitTls() ? QStringLiteral("smtps") : QStringLiteral("smtp"));
  url.setHost(FHost, QUrl::StrictMode);
  url.setPort(FPort);
  // An empty or invalid host, or a port outside 1 to 65535, returns before any network traffic,
  // with the code curl uses for a malformed URL.
  if (FHost.isEmpty() || !url.isValid() || url.host().isEmpty() || FPort <= 0 || FPort > 65535) {
    *AError = QStringLiteral("Invalid SMTP server: %1:%2").arg(FHost).arg(FPort);
    return CURLE_URL_MALFORMAT;
  }
  session.Url = url.toEncoded();
  const auto set = [](CURLcode ACode, const char* AWhat) { CurlCheck(ACode, AWhat); };
  set(curl_easy_setopt(curl, CURLOPT_URL, session.Url.constData()), "URL");
  set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps"), "PROTOCOLS");
  set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, session.ErrorBuffer), "ERRORBUFFER");
  // A zero or negative timeout leaves curl's default connect timeout.
  if (FTimeout > 0) set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(FTimeout)), "CONNECTTIMEOUT");
  set(curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(FResponseTimeout)), "SERVER_RESPONSE_TIMEOUT");
  // With a login, encryption is a must: STARTTLS or implicit TLS.
  if (!UsesImplicitTls())
    set(curl_easy_setopt(curl, CURLOPT_USE_SSL, long(FLogin.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL)), "USE_SSL");
  CurlVerifyPeers(curl, &FCAFile);
  if (!FLogin.isEmpty()) {
    session.Login = FLogin.toUtf8();
    session.Password = FPassword.toUtf8();
    set(curl_easy_setopt(curl, CURLOPT_USERNAME, session.Login.constData()), "USERNAME");
    set(curl_easy_setopt(curl, CURLOPT_PASSWORD, session.Password.constData()), "PASSWORD");
  }
  set(curl_easy_setopt(
          curl, CURLOPT_XFERINFOFUNCTION,
          +[](void* ATask, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            auto* task = static_cast<TEMailTask*>(ATask);
            // Returning 1 once the task is cancelled makes curl stop with
            // CURLE_ABORTED_BY_CALLBACK, which DoExecute turns into a cancelled completion.
            return task->FGuard.Run(1, [task] { return task->IsCancelled() ? 1 : 0; });
          }),
      "XFERINFOFUNCTION");
  set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this), "XFERINFODATA");
  set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L), "NOPROGRESS");
  set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard), "WRITEFUNCTION");
  // Only the send path builds the message, so CheckConnection needs no recipients and reads no
  // attachments.
  if (ASend) {
    session.Data = BuildMessage(QDateTime::currentDateTime());
    // BuildMessage has just checked that the login parses to exactly one address, so first()
    // exists.
    session.From = '<' + ParseAddressList(FLogin).first().Address.toLatin1() + '>';
    for (const TMailAddress& address : FRecipients) {
      curl_slist* list = curl_slist_append(session.Recipients, ('<' + address.Address.toLatin1() + '>').constData());
      // On failure the list built so far is still in session.Recipients, and the destructor frees
      // it.
      if (list == nullptr) throw Exception(QStringLiteral("Out of memory"));
      session.Recipients = list;
    }
    set(curl_easy_setopt(curl, CURLOPT_MAIL_FROM, session.From.constData()), "MAIL_FROM");
    set(curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, session.Recipients), "MAIL_RCPT");
    set(curl_easy_setopt(
            curl, CURLOPT_READFUNCTION,
            +[](char* ABuffer, size_t ASize, size_t ACount, void* AData) -> size_t {
              auto* data = static_cast<TSession*>(AData);
              // Copies at most what is left and what fits in curl's buffer; once Offset reaches
              // the end it returns 0, which curl takes as the end of the upload.
              const size_t count = std::min(size_t(data->Data.size() - data->Offset), ASize * ACount);
              std::memcpy(ABuffer, data->Data.constData() + data->Offset, count);
              data->Offset += qsizetype(count);
              return count;
            }),
        "READFUNCTION");
    set(curl_easy_setopt(curl, CURLOPT_READDATA, &session), "READDATA");
    set(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L), "UPLOAD");
    set(curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(session.Data.size())), "INFILESIZE");
  } else {
    // Connect, STARTTLS, log in, then one harmless command.
    set(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP"), "CUSTOMREQUEST");
  }
  // Reset before the transfer and checked right after it, before the curl code is looked at.
  FGuard.Reset();
  const CURLcode result = curl_easy_perform(curl);
  FGuard.RethrowIfFailed();
  // AError is written only on failure; the curl code is returned either way.
  if (result != CURLE_OK) *AError = CurlErrorText(result, session.ErrorBuffer);
  return result;
}

// Returns an empty string when the server accepted the connection and the login, and otherwise a
// message for the user.
QString TEMailTask::CheckConnection() {
  QString error;
  const int result = Perform(false, &error);
  if (result == CURLE_OK) return QString();
  if (result == CURLE_LOGIN_DENIED) return CantLogin(FLogin);
  if (result == CURLE_USE_SSL_FAILED)
    return CantLogin(FLogin) + QStringLiteral(". Reason: ") + QLatin1String(cNoStartTls);
  return QStringLiteral("Can't connect to SMTP-server. Reason: ") + error;
}

void TEMailTask::DoExecute() {
  // Raises before any connection is made.
  if (FRecipients.isEmpty()) throw Exception(QStringLiteral("The message has no recipients"));
  QString error;
  const int result = Perform(true, &error);
  if (result == CURLE_OK) return;
  // An abort by the progress callback counts as a cancellation only when the task is cancelled;
  // otherwise it falls through to the send error below.
  if (result == CURLE_ABORTED_BY_CALLBACK && IsCancelled()) Abort(crCancelled);
  if (result == CURLE_LOGIN_DENIED) throw Exception(CantLogin(FLogin));
  if (result == CURLE_USE_SSL_FAILED)
    throw Exception(CantLogin(FLogin) + QStringLiteral(". Reason: ") + QLatin1String(cNoStartTls));
  if (IsConnectFailure(result)) throw Exception(QStringLiteral("Can't connect to SMTP-server. Reason: ") + error);
  throw Exception(QStringLiteral("Can't send the message. Reason: ") + error);
}
