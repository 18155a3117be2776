/*
 * Runs helper servers as Python child processes and reports why one did not start. TLoopbackServer
 * starts a script and reads its standard output until it announces a port. It stops the process
 * when destroyed. TTestSmtpServer first makes a self-signed certificate in its temporary folder
 * and an "out" folder for messages, then starts smtp_server.py with them. Started, Port and Error
 * then read the result.
 */
#include "support/LoopbackServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "support/TestEnv.h"

namespace {

// CORVALIS_TEST_SUPPORT_DIR is joined to "/" as adjacent string literals at compile time.
QString SupportFile(const QString& AName) {
  return QStringLiteral(CORVALIS_TEST_SUPPORT_DIR "/") + AName;
}

}  // namespace

TLoopbackServer::TLoopbackServer(const QString& AScript, const QStringList& AArguments, const QString& ALogFile)
    : FProcess(std::make_unique<QProcess>()) {
  FProcess->setProcessChannelMode(QProcess::SeparateChannels);
  // Only error output goes to the log; standard output stays readable for the port line.
  FProcess->setStandardErrorFile(ALogFile);
  FProcess->start(QString::fromLatin1(cTestPython), QStringList{SupportFile(AScript)} + AArguments);
  if (!FProcess->waitForStarted(10000)) {
    FError = QStringLiteral("cannot start %1: %2").arg(AScript, FProcess->errorString());
    return;
  }
  // One 20-second budget covers all the reads below, however many lines the script prints first.
  const QDeadlineTimer deadline(20000);
  QByteArray output;
  while (!deadline.hasExpired()) {
    // Buffered data is checked first. Otherwise the wait uses only the time remaining, and it ends
    // the loop when nothing more arrives.
    if (!FProcess->canReadLine() && !FProcess->waitForReadyRead(int(deadline.remainingTime()))) break;
    output += FProcess->readLine();
    // readLine may return part of a line, so pieces are collected until a newline. "LISTENING
    // 5025\n" gives mid(10) = "5025" and port 5025.
    if (output.endsWith('\n')) {
      const QByteArray line = output.trimmed();
      output.clear();
      if (line.startsWith("LISTENING ")) {
        FPort = line.mid(10).toInt();
        return;
      }
    }
  }
  FError = QStringLiteral("%1 did not start listening (see %2)").arg(AScript, ALogFile);
}

// Terminate is tried first; kill is used only if the process is still running after 5 seconds.
TLoopbackServer::~TLoopbackServer() {
  if (FProcess->state() == QProcess::NotRunning) return;
  FProcess->terminate();
  if (!FProcess->waitForFinished(5000)) {
    FProcess->kill();
    FProcess->waitForFinished(5000);
  }
}

QString MakeTestCertificate(const QString& AFolder) {
  QByteArray output;
  const int code = RunProgram(
      QStringLiteral("openssl"),
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
       "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", AFolder + "/key.pem", "-out", AFolder + "/cert.pem"},
      &output);
  // An empty string means the certificate and key were written.
  return code == 0 ? QString() : QStringLiteral("openssl req failed (%1)").arg(code);
}

QJsonObject ReadMailFile(const QString& APath) {
  QByteArray output;
  const int code = RunProgram(QString::fromLatin1(cTestPython), {SupportFile("mail_dump.py"), APath}, &output);
  // A failed run gives an empty object, as does output that is not a JSON object.
  if (code != 0) return QJsonObject();
  return QJsonDocument::fromJson(output).object();
}

TTestSmtpServer::TTestSmtpServer() {
  FError = MakeTestCertificate(FFolder.Path());
  // On a certificate failure FServer stays null, so Started is false and Error returns this text.
  if (!FError.isEmpty()) return;
  QDir(FFolder.Path()).mkdir(QStringLiteral("out"));
  FServer = std::make_unique<TLoopbackServer>(
      QStringLiteral("smtp_server.py"),
      QStringList{"--out", FFolder.File("out"), "--cert", CAFile(), "--key", FFolder.File("key.pem"), "--user",
                  "desk@example.test", "--password", "secret"},
      FFolder.File(QStringLiteral("server.log")));
}

QStringList TTestSmtpServer::Received() const {
  return QDir(FFolder.File(QStringLiteral("out"))).entryList({QStringLiteral("*.eml")}, QDir::Files);
}

void TTestSmtpServer::ClearReceived() const {
  const QString out = FFolder.File(QStringLiteral("out"));
  // All files in the folder are removed, not only the .eml ones.
  for (const QString& name : QDir(out).entryList(QDir::Files)) QFile::remove(out + QLatin1Char('/') + name);
}
