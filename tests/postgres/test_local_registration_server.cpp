// Registration of sent reports against a real procedure on the test server:
// what arrives, what a failure leaves behind, and the connection check.

#include <unistd.h>

#include <QFile>
#include <atomic>

#include "app/RegistrationDesk.h"
#include "application/uLocalRegistration.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/uException.h"

namespace {

const QString cPassword = QStringLiteral("Pa55-w0rd-never-shown");

// A schema of its own per test holds the journal table the procedure
// writes and the procedure, which refuses the outgoing number "FAIL" after
// writing its row.
class LocalRegistrationServer : public TRegistrationDesk {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestPostgresConnection().isEmpty()) << "CORVALIS_PG is not set: run the tests through scripts/test.sh";
    TRegistrationDesk::SetUp();
    static std::atomic<int> counter{0};
    FSchema = QStringLiteral("reg_%1_%2").arg(getpid()).arg(++counter);
    FAdmin = std::make_unique<TPostgreSQLConnector>(TestPostgresConnection());
    Admin().SQLExec(QStringLiteral("create schema %1").arg(FSchema));
    Admin().SQLExec(QStringLiteral("create table %1.reg_log (n serial primary key, doc_no text, doc_date timestamp, "
                                   "fund_id text, sender_name text, send_date timestamp, comment text, ext_no text, "
                                   "ext_date timestamp)")
                        .arg(FSchema));
    Admin().SQLExec(QStringLiteral(R"(
create procedure %1.register_report(p_doc_no varchar, p_doc_date timestamp, p_fund_id varchar, p_sender text,
  p_send_date timestamp, p_comment text, p_ext_no text, p_ext_date timestamp) language plpgsql as $$
begin
  insert into %1.reg_log (doc_no, doc_date, fund_id, sender_name, send_date, comment, ext_no, ext_date)
    values (p_doc_no, p_doc_date, p_fund_id, p_sender, p_send_date, p_comment, p_ext_no, p_ext_date);
  if p_doc_no = 'FAIL' then raise exception 'refused %', p_doc_no; end if;
end $$)")
                        .arg(FSchema));
    const QHash<QString, QString> keys = TestPostgresKeys();
    SetConstant("RegServerName", keys.value("host") + "," + keys.value("port", "5432"));
    SetConstant("RegDatabase", keys.value("dbname"));
    SetConstant("RegLogin", keys.value("user"));
    // The test server trusts its users: the password is only there to be
    // looked for where it must not be.
    SetConstant("RegPassword", cPassword);
    SetConstant("RegSPName", FSchema + ".Register_Report");
  }
  void TearDown() override {
    if (FAdmin) {
      try {
        Admin().SQLExec(QStringLiteral("drop procedure if exists public.%1_register").arg(FSchema));
        Admin().SQLExec(QStringLiteral("drop schema if exists %1 cascade").arg(FSchema));
      } catch (const std::exception&) {
      }
      FAdmin.reset();
    }
    TRegistrationDesk::TearDown();
  }
  TPostgreSQLConnector& Admin() { return *FAdmin; }
  // The rows the procedure wrote, one text per row, the columns in order.
  QStringList Rows() {
    QStringList rows;
    auto data = Admin().SQLOpen(
        QStringLiteral("select doc_no, to_char(doc_date, 'YYYY-MM-DD HH24:MI:SS.MS'), fund_id, sender_name, "
                       "to_char(send_date, 'YYYY-MM-DD HH24:MI:SS.MS'), comment, ext_no, to_char(ext_date, 'YYYY-MM-DD "
                       "HH24:MI:SS.MS') "
                       "from %1.reg_log order by n")
            .arg(FSchema));
    while (data->Next()) {
      QStringList columns;
      for (int i = 0; i < data->FieldCount(); ++i)
        columns << (data->IsNull(i) ? QStringLiteral("<null>") : VarToStr(data->Value(i, fkString)));
      rows << columns.join(" | ");
    }
    return rows;
  }
  QString DomainLog() const {
    QFile file(FDomain->DomainLogger()->FileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // The message of what the call raised; empty when it raised nothing.
  QString Failure(TEntity* AReport) {
    try {
      RegisterReportLocally(FManager, AReport, nullptr);
    } catch (const std::exception& e) {
      return ExceptionMessage(e);
    }
    return QString();
  }

  QString FSchema;
  std::unique_ptr<TPostgreSQLConnector> FAdmin;
};

}  // namespace

// The eight values arrive in the procedure's order with their types; the
// report is then marked registered.
TEST_F(LocalRegistrationServer, PassesTheReportInOrder) {
  TEntity* byMoment = SentReport("200312/143005");
  ASSERT_TRUE(
      Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldEntity(byMoment, "Sender", FManager->CurrentUser()); }));
  EXPECT_TRUE(RegisterReportLocally(FManager, byMoment, nullptr));
  EXPECT_TRUE(IsRegistered(byMoment));
  TEntity* byDate = SentReport(" N-15 ", At(2020, 3, 5, 0, 0));
  Set(FFund, "ExternalDBID", "");
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(byDate, "IncomingDate", Variant::Null());
    AHolder->SetFieldValue(byDate, "IncomingNumber", "");
  }));
  EXPECT_TRUE(RegisterReportLocally(FManager, byDate, nullptr));
  const QString comment = "Отправлено из системы \"" + FDomain->AppTitle() + "\"";
  const QString sender = "Corvalis bot, v." + Configuration()->Version();
  EXPECT_EQ(Rows(), (QStringList{"200312/143005 | 2020-03-12 14:30:05.000 | F-77 | manager"
                                 " | 2020-03-13 09:15:00.000 | " +
                                     comment + " | IN-5 | 2020-03-14 10:00:00.000",
                                 "N-15 | 2020-03-05 00:00:00.000 |  | " + sender + " | 2020-03-13 09:15:00.000 | " +
                                     comment + " |  | <null>"}));
  EXPECT_FALSE(FDomain->AppTitle().isEmpty());
}

// A procedure that raises: nothing it wrote stays, the report is not
// marked, and the message says why without the password.
TEST_F(LocalRegistrationServer, AFailureRollsBack) {
  TEntity* report = SentReport("FAIL");
  const QString message = Failure(report);
  EXPECT_TRUE(message.startsWith(cFailed)) << message.toStdString();
  EXPECT_TRUE(message.contains("refused FAIL")) << message.toStdString();
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_FALSE(IsRegistered(report));
  // A procedure that does not exist fails the same way.
  SetConstant("RegSPName", FSchema + ".missing");
  EXPECT_TRUE(Failure(report).startsWith(cFailed));
  // The action shows the message.
  TFakeInteractor ui(FManager);
  EXPECT_TRUE(Run(ui, report, "RegisterLocally"));
  ASSERT_EQ(ui.Calls.size(), 1);
  EXPECT_TRUE(ui.Calls[0].startsWith("message " + cFailed)) << ui.Calls[0].toStdString();
  for (const QString& text : {message, ui.Calls[0], DomainLog()}) EXPECT_FALSE(text.contains(cPassword));
}

// Only identifiers reach the statement, however the name is written; the
// schema's table is still there afterwards.
TEST_F(LocalRegistrationServer, NamesThatAreNoIdentifiersAreRefused) {
  TEntity* report = SentReport("N-1");
  const QString table = FSchema + ".reg_log";
  for (const QString& name : {FSchema + ".register_report'", "a;drop table " + table, "x(); drop table " + table,
                              "\"" + FSchema + "\".register_report", FSchema + ".register_report.x", QString()}) {
    SCOPED_TRACE(name.toStdString());
    SetConstant("RegSPName", name);
    EXPECT_EQ(Failure(report), cNotConfigured);
  }
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_FALSE(IsRegistered(report));
}

// A name without schema is found on the server's search path.
TEST_F(LocalRegistrationServer, AnUnqualifiedName) {
  const QString name = FSchema + "_register";
  Admin().SQLExec(QStringLiteral("create procedure public.%1(a text, b timestamp, c text, d text, e timestamp, f text, "
                                 "g text, h timestamp) language sql as $$ insert into %2.reg_log (doc_no, ext_no) "
                                 "values (a, g) $$")
                      .arg(name, FSchema));
  SetConstant("RegSPName", name.toUpper());
  TEntity* report = SentReport("N-7");
  EXPECT_EQ(Failure(report), QString());
  ASSERT_EQ(Rows().size(), 1);
  EXPECT_TRUE(Rows()[0].startsWith("N-7 | <null> | <null> | <null> | <null> | <null> | IN-5"));
}

// A registration the journal cannot mark is not kept quiet: the call
// answers false, the domain's log says so and the action tells the user.
TEST_F(LocalRegistrationServer, AnUnsavedMarkIsReported) {
  TEntity* report = SentReport("N-1");
  const QString notMarked =
      "Сообщение зарегистрировано в локальной базе данных, но отметка о регистрации не сохранена в журнале";
  // Inside another modification the mark's own modification is refused.
  bool marked = true;
  FManager->AtomicModification([&](TChangeHolder*) {
    marked = RegisterReportLocally(FManager, report, nullptr);
    return false;
  });
  EXPECT_FALSE(marked);
  EXPECT_FALSE(IsRegistered(report));
  EXPECT_EQ(Rows().size(), 1);
  EXPECT_TRUE(DomainLog().contains(notMarked)) << DomainLog().toStdString();
  TFakeInteractor ui(FManager);
  FManager->AtomicModification([&](TChangeHolder*) {
    EXPECT_TRUE(Run(ui, report, "RegisterLocally"));
    return false;
  });
  EXPECT_EQ(ui.Calls, QStringList{"message " + notMarked});
  EXPECT_EQ(Rows().size(), 2);
}

// The check reaches the server: the settings show the connection verified,
// and no longer once it cannot be reached.
TEST_F(LocalRegistrationServer, CheckingTheConnection) {
  ASSERT_FALSE(VarAsBoolean(Settings()->GetFieldValue("RegIsVerified")));
  TFakeInteractor ui(FManager);
  EXPECT_TRUE(Run(ui, Settings(), "CheckRegConnection"));
  EXPECT_EQ(ui.Calls, QStringList{"message Соединение с регистрационной БД настроено правильно"});
  EXPECT_TRUE(VarAsBoolean(Settings()->GetFieldValue("RegIsVerified")));
  SetConstant("RegDatabase", FSchema + "_no_such_database");
  SetConstant("RegIsVerified", true);
  EXPECT_FALSE(CheckRegConnection(FManager, Settings(), nullptr));
  EXPECT_FALSE(VarAsBoolean(Settings()->GetFieldValue("RegIsVerified")));
}
