#pragma once

// Real servers on loopback for the network tasks' tests: the Python scripts
// beside this file, started on a free port and stopped with the object.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "support/TestEnv.h"

// /usr/bin/python3: Debian's, with the packages the scripts need.
inline constexpr const char* cTestPython = "/usr/bin/python3";

class TLoopbackServer {
 public:
  // Starts AScript (a file in tests/support) with AArguments and waits until
  // it prints "LISTENING <port>"; its error output goes to ALogFile.
  TLoopbackServer(const QString& AScript, const QStringList& AArguments, const QString& ALogFile);
  ~TLoopbackServer();
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  bool Started() const { return FPort > 0; }
  int Port() const { return FPort; }
  // Why it did not start.
  QString Error() const { return FError; }

 private:
  std::unique_ptr<QProcess> FProcess;
  int FPort = 0;
  QString FError;
};

// An SMTP server on loopback offering STARTTLS under a certificate of its
// own and one login, desk@example.test with the password "secret"; the
// messages it receives land in a folder of its own.
class TTestSmtpServer {
 public:
  TTestSmtpServer();
  bool Started() const { return FServer && FServer->Started(); }
  QString Error() const { return FServer ? FServer->Error() : FError; }
  int Port() const { return FServer ? FServer->Port() : 0; }
  // The certificate a client must trust.
  QString CAFile() const { return FFolder.File(QStringLiteral("cert.pem")); }
  // A file of the received messages' folder.
  QString Received(const QString& AName) const { return FFolder.File(QStringLiteral("out/") + AName); }
  // The message files received, by name.
  QStringList Received() const;
  void ClearReceived() const;

 private:
  TTempFolder FFolder;
  std::unique_ptr<TLoopbackServer> FServer;
  QString FError;
};

// A certificate for 127.0.0.1 and localhost, signed by itself, as cert.pem
// and key.pem in AFolder; empty, or why it could not be made.
QString MakeTestCertificate(const QString& AFolder);

// What a mail reader sees in the message file (see mail_dump.py): headers,
// subject, from, to, contentType, charset, text, attachments.
QJsonObject ReadMailFile(const QString& APath);
