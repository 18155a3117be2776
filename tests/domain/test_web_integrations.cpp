// The mail settings of a domain turned into SMTP dialogues with a real
// server on loopback (STARTTLS, login, its own certificate authority).
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include "ScriptDesk.h"
#include "src/Common/uWebIntegrations.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/uSettings.h"
#include "support/LoopbackServers.h"

namespace {

// Returned by the check, and written to the error argument, when the domain has no mail settings;
// it is compared verbatim.
const QString cNotConfigured = QStringLiteral("Ошибка. Приложение не настроено для работы с электронной почтой");

class WebIntegrations : public TScriptTest {
 protected:
  // One SMTP server serves the whole suite, and SetUp clears the mail it received before each
  // test.
  static void SetUpTestSuite() { FSmtp = new TTestSmtpServer(); }
  static void TearDownTestSuite() { delete FSmtp; }
  void SetUp() override {
    TScriptTest::SetUp();
    // Stops the test with the server's own error when it could not start.
    ASSERT_TRUE(FSmtp->Started()) << FSmtp->Error();
    FSmtp->ClearReceived();
    FConstants = Stored("SysConstants", 1);
  }
  // The settings of a mail service on the test server.
  void Configure(const QString& APassword = QStringLiteral("secret")) {
    // Fills the mail service and the constants that point at it; the CA file in the Mail section
    // is what lets the TLS handshake succeed, and APassword lets a test force a failed login.
    TEntity* service = Stored("MailServices", 1, "test");
    service->_SetFieldValue(nullptr, "SmtpHost", "127.0.0.1");
    service->_SetFieldValue(nullptr, "SmtpPort", FSmtp->Port());
    FConstants->_SetFieldEntity(nullptr, "MailService", service);
    FConstants->_SetFieldValue(nullptr, "MailLogin", "desk@example.test");
    FConstants->_SetFieldValue(nullptr, "MailPassword", APassword);
    FConstants->_SetFieldValue(nullptr, "MailFromName", "Desk");
    FDomain->Settings()->SetValue("Mail", "CAFile", FSmtp->CAFile());
  }
  static QStringList Received() { return FSmtp->Received(); }
  QStringList ErrorLines() const {
    QStringList lines;
    TLogger* logger = FDomain->DomainLogger();
    for (int i = 0; i < logger->Count(); ++i)
      if (logger->Items(i).contains("[E]")) lines << logger->Items(i).mid(17).trimmed();
    return lines;
  }

  TEntity* FConstants = nullptr;
  static inline TTestSmtpServer* FSmtp = nullptr;
};

}  // namespace

TEST_F(WebIntegrations, TheCheckReachesTheServer) {
  TWebIntegrations service;
  // Before Configure the check returns the not-configured message; an empty string means the
  // dialogue succeeded.
  EXPECT_EQ(service.CheckEmailConnection(FDomain.get()), cNotConfigured);
  Configure();
  EXPECT_EQ(service.CheckEmailConnection(FDomain.get()), "");
  // The company's authority is what makes the server trusted.
  FDomain->Settings()->SetValue("Mail", "CAFile", "");
  // Without the CA file the server's certificate is refused, so the connection fails before the
  // login.
  EXPECT_TRUE(service.CheckEmailConnection(FDomain.get()).startsWith("Can't connect to SMTP-server. Reason: "));
  Configure("wrong");
  EXPECT_EQ(service.CheckEmailConnection(FDomain.get()), "Can't login to SMTP-server. Account: [desk@example.test]");

  // The settings' action marks them verified after a real dialogue.
  Configure();
  // Adds an action view for SysConstants' CheckEmailConnection; running it must mark the settings
  // verified and show exactly one message through the admin UI.
  TFakeView* view =
      FAdminUI->Root()->Add("CheckEmailConnection", dkAction,
                            FConfiguration->DefinitionByName("SysConstants")->ActionByName("CheckEmailConnection"));
  EXPECT_TRUE(Script()->InternalExecuteAction(view, "CheckEmailConnection", FConstants, nullptr, nullptr));
  EXPECT_TRUE(VarAsBoolean(FConstants->GetFieldValue("IsMailVerified")));
  EXPECT_EQ(FAdminUI->Calls, QStringList{"message SMTP сервер настроен правильно"});
}

TEST_F(WebIntegrations, SendingSaysWhetherTheMessageWent) {
  TWebIntegrations service;
  QString error = "unchanged";
  // The error argument is overwritten even when nothing is configured.
  EXPECT_FALSE(service.SendEmail(FDomain.get(), "to@example.test", "s", "t", {}, &error));
  EXPECT_EQ(error, cNotConfigured);

  Configure();
  EXPECT_TRUE(service.SendEmail(FDomain.get(), "to@example.test", "Отчёт", "<b>Принят</b>", {}, &error));
  EXPECT_EQ(error, "");
  ASSERT_EQ(Received().size(), 1);
  // The received mail is read back as JSON: the HTML body goes as text/html in windows-1251, and
  // the sender is the from-name followed by the login.
  const QJsonObject mail = ReadMailFile(FSmtp->Received(Received().first()));
  EXPECT_EQ(mail["contentType"].toString(), "text/html");
  EXPECT_EQ(mail["charset"].toString(), "windows-1251");
  EXPECT_EQ(mail["from"].toString(), "Desk <desk@example.test>");
  EXPECT_EQ(mail["text"].toString(), "<b>Принят</b>");
  EXPECT_TRUE(ErrorLines().isEmpty()) << ErrorLines().join("\n");

  // A failure reaches the caller and the log.
  Configure("wrong");
  EXPECT_FALSE(service.SendEmail(FDomain.get(), "to@example.test", "Отчёт", "t", {}, &error));
  EXPECT_EQ(error, "Can't login to SMTP-server. Account: [desk@example.test]");
  // A failed send logs a single error line naming the subject and the recipient.
  EXPECT_EQ(ErrorLines(), QStringList{"Письмо [Отчёт] для [to@example.test] не отправлено: Can't login to "
                                      "SMTP-server. Account: [desk@example.test]"});
  Configure();
  // A recipient that carries a line break and a second header is refused as an invalid address, so
  // the received count stays at 1.
  EXPECT_FALSE(service.SendEmail(FDomain.get(), "to@example.test\r\nBcc: evil@example.test", "s", "t", {}, &error));
  EXPECT_EQ(error, "Invalid e-mail address: [Bcc: evil@example.test]");
  EXPECT_EQ(Received().size(), 1);
}
