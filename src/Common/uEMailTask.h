#pragma once

// One SMTP account: a connection check, or one message sent as a task. A
// password never crosses the network in clear: with a login the server must
// offer STARTTLS (or speak TLS from the start on port 465), and its
// certificate must check out.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "src/Common/uCurlSupport.h"
#include "src/Common/uTask.h"

// A recipient of a message.
struct TMailAddress {
  QString Name;
  QString Address;  // ASCII, its domain in ACE form
};

class TEMailTask : public TTask {
 public:
  static constexpr int cImplicitTlsPort = 465;

  // ATimeout: the connect time-out in milliseconds (0 = the client's own).
  TEMailTask(const QString& AHost, int APort, const QString& ALogin, const QString& APassword,
             const QString& AServiceName, int ATimeout);

  // Recipients from an address list ("a@b.ru, Name <c@d.ru>"; commas,
  // semicolons and line breaks separate), the subject, the text, and the
  // attachments: each non-empty path of an existing file; others are
  // skipped. An address that is no address raises.
  void InitTask(const QString& ARecipients, const QString& ASubject, const QString& AMessage,
                const QStringList& AAttachments = QStringList());
  // Empty when the server accepts the connection and the login, otherwise
  // why not. Runs on the calling thread.
  QString CheckConnection();

  // Of the text part: "text/plain" and "Windows-1251" at first.
  QString ContentType() const { return FContentType; }
  void SetContentType(const QString& AContentType) { FContentType = AContentType; }
  QString Charset() const { return FCharset; }
  void SetCharset(const QString& ACharset) { FCharset = ACharset; }
  // Certificates of this PEM file are trusted besides the system's.
  void SetCAFile(const QString& APath) { FCAFile = APath.toLocal8Bit(); }
  // A server that stops answering for this long ends the dialogue.
  void SetResponseTimeout(int ASeconds) { FResponseTimeout = ASeconds; }

  const QList<TMailAddress>& Recipients() const { return FRecipients; }
  QStringList Attachments() const { return FAttachments; }
  QString Login() const { return FLogin; }
  // The message as it goes to the server, dated ADate.
  QByteArray BuildMessage(const QDateTime& ADate) const;

  // "Name <address>" items of an address list; raises on an item that is no
  // plain address (a line break, a header, a quote inside...).
  static QList<TMailAddress> ParseAddressList(const QString& AText);

 protected:
  void DoExecute() override;

 private:
  struct TSession;
  // Runs one SMTP dialogue; CURLE_OK or curl's code, with its text in AError.
  int Perform(bool ASend, QString* AError);
  bool UsesImplicitTls() const { return FPort == cImplicitTlsPort; }

  QString FHost;
  int FPort;
  QString FLogin;
  QString FPassword;
  QString FServiceName;
  int FTimeout;
  int FResponseTimeout = 60;
  QByteArray FCAFile;

  QList<TMailAddress> FRecipients;
  QString FSubject;
  QString FText;
  QStringList FAttachments;
  QString FContentType = QStringLiteral("text/plain");
  QString FCharset = QStringLiteral("Windows-1251");
  TCurlCallbackGuard FGuard;
};
