// SMTP as a task, against real servers on loopback: one with STARTTLS and a
// login, one that offers no encryption.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "src/Common/uEMailTask.h"
#include "src/Platform/uException.h"
#include "support/LoopbackServers.h"
#include "support/TestEnv.h"

namespace {

// The same account is given to both servers through --user and --password, and to every task.
const QString cLogin = QStringLiteral("desk@example.test");
const QString cPassword = QStringLiteral("secret");

class EMailTask : public ::testing::Test {
 protected:
  // The output folders and the generated certificate and key are created once per suite. Only the
  // first server gets the certificate and key, which is why the second one offers no STARTTLS.
  static void SetUpTestSuite() {
    FFolder = new TTempFolder();
    const QString error = MakeTestCertificate(FFolder->Path());
    ASSERT_TRUE(error.isEmpty()) << error;
    QDir(FFolder->Path()).mkdir("tls");
    QDir(FFolder->Path()).mkdir("plain");
    FTls = new TLoopbackServer("smtp_server.py",
                               {"--out", FFolder->File("tls"), "--cert", FFolder->File("cert.pem"), "--key",
                                FFolder->File("key.pem"), "--user", cLogin, "--password", cPassword},
                               FFolder->File("tls.log"));
    FPlain = new TLoopbackServer("smtp_server.py",
                                 {"--out", FFolder->File("plain"), "--user", cLogin, "--password", cPassword},
                                 FFolder->File("plain.log"));
  }
  // The servers are deleted before the folder they write into.
  static void TearDownTestSuite() {
    delete FTls;
    delete FPlain;
    delete FFolder;
  }
  // Both output folders are emptied, including auth.log, so Received, Single and AuthLog see only
  // what the current test produced.
  void SetUp() override {
    ASSERT_TRUE(FTls->Started()) << FTls->Error();
    ASSERT_TRUE(FPlain->Started()) << FPlain->Error();
    for (const char* folder : {"tls", "plain"})
      for (const QString& name : QDir(FFolder->File(folder)).entryList(QDir::Files))
        QFile::remove(FFolder->File(folder) + "/" + name);
  }

  // A task for the STARTTLS server that trusts its certificate.
  static std::unique_ptr<TEMailTask> Task(const QString& APassword = cPassword, int APort = 0,
                                          const QString& AName = QStringLiteral("Отдел отчётности")) {
    // A port of 0 selects the STARTTLS server.
    auto task = std::make_unique<TEMailTask>("127.0.0.1", APort ? APort : FTls->Port(), cLogin, APassword, AName, 5000);
    // Trusting the generated certificate is what lets the handshake succeed; the untrusted task
    // below omits this call and fails on the certificate.
    task->SetCAFile(FFolder->File("cert.pem"));
    return task;
  }
  static QStringList Received(const char* AFolder) {
    return QDir(FFolder->File(AFolder)).entryList({"*.eml"}, QDir::Files, QDir::Name);
  }
  // The one message the server has received since the test began.
  static QString Single(const char* AFolder) {
    const QStringList received = Received(AFolder);
    EXPECT_EQ(received.size(), 1) << received.join(", ");
    // Returns an empty path when nothing arrived, after the size check has already failed.
    return received.isEmpty() ? QString() : FFolder->File(AFolder) + "/" + received.first();
  }
  static QJsonObject Envelope(const QString& AMessageFile) {
    // The server writes the envelope beside each message, with the same base name and a .json
    // extension. The replace works on a copy of the path.
    QFile file(QString(AMessageFile).replace(".eml", ".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  static QString AuthLog(const char* AFolder) {
    QFile file(FFolder->File(AFolder) + "/auth.log");
    // An empty result means no login attempt reached that server.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  static inline TTempFolder* FFolder = nullptr;
  static inline TLoopbackServer* FTls = nullptr;
  static inline TLoopbackServer* FPlain = nullptr;
};

}  // namespace

// An empty answer means success. Each of the two checks adds one line to the STARTTLS server's
// auth.log, ending with the outcome and "tls=True".
TEST_F(EMailTask, CheckConnectionSaysWhy) {
  EXPECT_EQ(Task()->CheckConnection(), "");
  EXPECT_EQ(Task("wrong")->CheckConnection(), "Can't login to SMTP-server. Account: [desk@example.test]");
  const QStringList logins = AuthLog("tls").split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(logins.size(), 2);
  EXPECT_TRUE(logins[0].endsWith(" ok tls=True")) << logins[0];
  EXPECT_TRUE(logins[1].endsWith(" denied tls=True")) << logins[1];
  // Nothing listens on port 1.
  EXPECT_TRUE(Task(cPassword, 1)->CheckConnection().startsWith("Can't connect to SMTP-server. Reason: "));
  // A certificate nobody vouches for.
  TEMailTask untrusted("127.0.0.1", FTls->Port(), cLogin, cPassword, "", 5000);
  const QString answer = untrusted.CheckConnection();
  EXPECT_TRUE(answer.startsWith("Can't connect to SMTP-server. Reason: ")) << answer;
  EXPECT_TRUE(answer.contains("certificate", Qt::CaseInsensitive)) << answer;

  // No STARTTLS: the password is never sent.
  EXPECT_EQ(Task(cPassword, FPlain->Port())->CheckConnection(),
            "Can't login to SMTP-server. Account: [desk@example.test]. Reason: the server does not offer STARTTLS, "
            "and the password is not sent over an unencrypted connection");
  EXPECT_EQ(AuthLog("plain"), "");
}

TEST_F(EMailTask, AMessageArrivesIntact) {
  TTempFolder files;
  // The explicit length keeps the zero byte and the bytes after it, which a length taken from the
  // C string would cut off.
  const QByteArray receipt("квитанция\0\x01\xff", 22);
  files.Write("квитанция о приёме.bin", receipt);
  auto task = Task();
  // Recipients are separated by ';'. Of the three attachment paths, only the existing file is
  // kept: the missing file and the empty path are dropped.
  task->InitTask("Иван Петров <ivan@example.test>; second@example.test",
                 "Отчёт фонда «Альфа» принят банком и зарегистрирован под входящим номером 123",
                 "Добрый день!\nОтчёт принят.", {files.File("квитанция о приёме.bin"), files.File("нет.txt"), ""});
  EXPECT_EQ(task->Attachments().size(), 1);  // the missing file is skipped
  task->Execute();
  ASSERT_EQ(task->CompletionReason(), crDone) << task->Message();

  const QString received = Single("tls");
  const QJsonObject envelope = Envelope(received);
  EXPECT_EQ(envelope["from"].toString(), cLogin);
  // The envelope holds bare addresses, while the To header keeps the display name and joins the
  // addresses with ", ".
  EXPECT_EQ(envelope["to"].toArray(), QJsonArray({"ivan@example.test", "second@example.test"}));
  EXPECT_TRUE(envelope["tls"].toBool());
  const QJsonObject mail = ReadMailFile(received);
  EXPECT_EQ(mail["subject"].toString(), "Отчёт фонда «Альфа» принят банком и зарегистрирован под входящим номером 123");
  // The From header is built from the task's display name and its login.
  EXPECT_EQ(mail["from"].toString(), "Отдел отчётности <desk@example.test>");
  EXPECT_EQ(mail["to"].toString(), "Иван Петров <ivan@example.test>, second@example.test");
  EXPECT_EQ(mail["contentType"].toString(), "text/plain");
  EXPECT_EQ(mail["charset"].toString(), "windows-1251");
  // Text in its canonical form: CRLF line breaks.
  EXPECT_EQ(mail["text"].toString(), "Добрый день!\r\nОтчёт принят.");
  const QJsonArray attachments = mail["attachments"].toArray();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(attachments[0]["name"].toString(), "квитанция о приёме.bin");
  // The attachment is decoded from base64 and compared byte for byte, zero byte included.
  EXPECT_EQ(QByteArray::fromBase64(attachments[0]["data"].toString().toLatin1()), receipt);
}

// A text the part's character set cannot hold goes in UTF-8 instead of
// losing characters; an HTML body keeps its type.
TEST_F(EMailTask, TheTextKeepsEveryCharacter) {
  auto task = Task();
  task->SetContentType("text/html");
  task->InitTask(cLogin, "Σ", "<p>Итог: 5 €, ∑ ≠ 0</p>");
  task->Execute();
  ASSERT_EQ(task->CompletionReason(), crDone) << task->Message();
  const QJsonObject mail = ReadMailFile(Single("tls"));
  EXPECT_EQ(mail["contentType"].toString(), "text/html");
  // The text contains characters that windows-1251 cannot hold, so UTF-8 is used instead of the
  // windows-1251 seen for plain Cyrillic text.
  EXPECT_EQ(mail["charset"].toString(), "utf-8");
  EXPECT_EQ(mail["text"].toString(), "<p>Итог: 5 €, ∑ ≠ 0</p>");
}

// CR and LF in the display name and the subject must not start new headers.
TEST_F(EMailTask, LineBreaksForgeNoHeader) {
  auto task = Task(cPassword, 0, "Desk\r\nX-Forged: name");
  task->InitTask("to@example.test", "Отчёт\r\nBcc: evil@example.test\nX-Forged: subject", "text");
  task->Execute();
  ASSERT_EQ(task->CompletionReason(), crDone) << task->Message();
  const QJsonObject mail = ReadMailFile(Single("tls"));
  QStringList names;
  // Each header entry is a [name, value] pair; sorting lets the set of names be compared exactly,
  // with no Bcc or X-Forged.
  for (const QJsonValue header : mail["headers"].toArray()) names << header.toArray()[0].toString();
  names.sort();
  EXPECT_EQ(names, QStringList({"Content-Transfer-Encoding", "Content-Type", "Date", "From", "MIME-Version",
                                "Message-ID", "Subject", "To"}));
  // Each CR and each LF becomes a space, so "\r\n" leaves two spaces after the first word.
  EXPECT_EQ(mail["subject"].toString(), "Отчёт  Bcc: evil@example.test X-Forged: subject");
  EXPECT_EQ(Envelope(Single("tls"))["to"].toArray(), QJsonArray({"to@example.test"}));
}

// ',', ';' and CRLF all separate entries, and a quoted display name may contain a comma. An
// international domain is converted to its ASCII form. A header-like line after a break, a stray
// angle bracket, a space in the local part, a missing '@', a domain label starting with '-', or a
// quote inside an unquoted name makes the whole list throw.
TEST(EMailAddresses, ListsAreParsedStrictly) {
  const struct {
    const char* Text;
    QStringList Parsed;  // empty: refused
  } cases[] = {
      {"a@x.ru, b@y.ru;c@z.ru", {"|a@x.ru", "|b@y.ru", "|c@z.ru"}},
      {"a@x.ru\r\nb@y.ru", {"|a@x.ru", "|b@y.ru"}},
      {"\"Иванов, Иван\" <i@x.ru>", {"Иванов, Иван|i@x.ru"}},
      {"Отдел <o@пример.рф>", {"Отдел|o@xn--e1afmkfd.xn--p1ai"}},
      {"a@x.ru\r\nBcc: evil@y.ru", {}},
      {"a@x.ru>\r\nBcc: <evil@y.ru", {}},
      {"<a@x.ru\r\n>", {}},
      {"a b@x.ru", {}},
      {"a@x.ru <b@y.ru", {}},
      {"no-at-sign", {}},
      {"a@-x.ru", {}},
      {"a\"b\" <a@x.ru>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // An empty expected list marks a text that must be refused with an Exception.
    if (c.Parsed.isEmpty()) {
      EXPECT_THROW(TEMailTask::ParseAddressList(QString::fromUtf8(c.Text)), Exception);
      continue;
    }
    QStringList parsed;
    for (const TMailAddress& address : TEMailTask::ParseAddressList(QString::fromUtf8(c.Text)))
      parsed << address.Name + "|" + address.Address;
    EXPECT_EQ(parsed, c.Parsed);
  }
}

// A failed send is a failed task, with the reason.
TEST_F(EMailTask, AFailedSendFailsTheTask) {
  const struct {
    const char* Name;
    std::unique_ptr<TEMailTask> Task;
    const char* Message;
  } cases[] = {
      {"wrong password", Task("wrong"), "Can't login to SMTP-server. Account: [desk@example.test]"},
      {"no STARTTLS", Task(cPassword, FPlain->Port()), "Can't login to SMTP-server. Account: [desk@example.test]. "},
      {"no server", Task(cPassword, 1), "Can't connect to SMTP-server. Reason: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Task->InitTask("to@example.test", "s", "t");
    c.Task->Execute();
    EXPECT_EQ(c.Task->CompletionReason(), crError);
    EXPECT_TRUE(c.Task->Message().startsWith(c.Message)) << c.Task->Message();
  }
  // None of the failed sends delivered a message, and the unencrypted server never received a
  // login.
  EXPECT_TRUE(Received("tls").isEmpty());
  EXPECT_TRUE(Received("plain").isEmpty());
  EXPECT_EQ(AuthLog("plain"), "");
}
