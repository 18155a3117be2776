// The account's task list, read from the exchange (a mock on loopback over
// HTTPS) by the settings action, so the task code is chosen, not typed.
#include <QDir>

#include "CorvalisDesk.h"
#include "application/uBankExchange.h"
#include "application/uBankServiceLive.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "support/LoopbackServers.h"
#include "support/UIFakes.h"

namespace {

class BankTasks : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    // An empty string means the certificate and key were written to the server folder.
    const QString error = MakeTestCertificate(FServerFolder.Path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The mock only accepts the login "desk" with the password "pa:ss", which the settings below
    // must repeat.
    FServer = std::make_unique<TLoopbackServer>(
        "exchange_mock.py",
        QStringList{"--cert", FServerFolder.File("cert.pem"), "--key", FServerFolder.File("key.pem"), "--login", "desk",
                    "--password", "pa:ss"},
        FServerFolder.File("server.log"));
    ASSERT_TRUE(FServer->Started()) << FServer->Error().toStdString();
    Start();
    FAdmin = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FAdmin);
    // The base URL takes the server's port, which is known only once the server has started, hence
    // after the start check.
    SetConstant("BankAPIBaseUrl", QStringLiteral("https://127.0.0.1:%1/back/rapi2").arg(FServer->Port()));
    SetConstant("BankAPILogin", "desk");
    SetConstant("BankAPIPassword", "pa:ss");
    // The server's own self-signed certificate serves as the CA, so the client accepts the
    // loopback server.
    SetConstant("BankAPICAFile", FServerFolder.File("cert.pem"));
  }
  void SetConstant(const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), AName, AValue); }));
  }
  // Deleted records are skipped, and the codes are sorted as strings, so "Zadacha_137" comes
  // before "Zadacha_29".
  QStringList Tasks() const {
    QStringList tasks;
    for (int i = 0; i < Coll("BankTasks")->Count(); ++i)
      if (!Coll("BankTasks")->GetEntity(i)->Deleted())
        tasks << VarToStr(Coll("BankTasks")->GetEntity(i)->GetFieldValue("Code"));
    tasks.sort();
    return tasks;
  }

  TTempFolder FServerFolder;
  std::unique_ptr<TLoopbackServer> FServer;
  TUserSession* FAdmin = nullptr;
};

}  // namespace

TEST_F(BankTasks, TheSettingsActionReadsTheAccountsTasks) {
  // A task the account no longer has goes.
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    // A task the server does not list, to check that reading the list removes it.
    AHolder->SetFieldValue(Coll("BankTasks")->CreateNewEntity(AHolder), "Code", "Zadacha_1");
  }));
  TFakeInteractor ui(FAdmin);
  TDefinition* constants = Configuration()->DefinitionByName("SysConstants");
  // The fake view stands in for the settings form, with the update action attached to it as the
  // form would offer it.
  TFakeView* settings = ui.Root()->Add("SysConstants", dkEntity, constants, Coll("SysConstants")->First());
  TFakeView* update = settings->Add("UpdateBankTasks", dkAction, constants->ActionByName("UpdateBankTasks"));
  EXPECT_TRUE(Script()->ExecuteAction(update, nullptr));
  EXPECT_EQ(Tasks(), QStringList({"Zadacha_137", "Zadacha_29"}));
  // ui.Calls records what the action showed the user; here it is the count of tasks read.
  EXPECT_TRUE(ui.Calls.contains(QStringLiteral("message Загружено задач обмена: 2")))
      << ui.Calls.join('\n').toStdString();
}

// Refused credentials read as words, and the password is in none of them.
TEST_F(BankTasks, ARefusedLoginIsToldInWordsWithoutThePassword) {
  // The wrong password is also colon-separated, so only its value differs from the one the mock
  // accepts.
  SetConstant("BankAPIPassword", "wr:ong");
  try {
    // Called directly, without the UI, so the EExchangeError reaches the test.
    ReadExchangeTasks(FDomain.get());
    FAIL() << "no error";
  } catch (const EExchangeError& e) {
    EXPECT_EQ(e.HttpStatus(), 401);
    EXPECT_EQ(e.Message(), QStringLiteral("Учётная запись не найдена: проверьте логин и пароль личного кабинета "
                                          "(HTTP 401, ACCOUNT_NOT_FOUND)"));
  }
  // A refused login leaves the task list as it was, here still empty.
  EXPECT_EQ(Tasks(), QStringList());
}
