// Registration of sent reports in the registration database, where no
// database server is needed: the connection string, the procedure's name,
// the document date and what the two actions do when nothing can be reached.

#include <libpq-fe.h>

#include <QFile>

#include "RegistrationDesk.h"
#include "application/uLocalRegistration.h"
#include "src/Platform/uException.h"

namespace {

// The keywords libpq reads from a connection string, with their values.
QMap<QString, QString> ParsedConnection(const QString& AConnectionString) {
  QMap<QString, QString> result;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(AConnectionString.toUtf8().constData(), &error);
  if (!options) {
    result.insert("error", QString::fromUtf8(error));
    PQfreemem(error);
    return result;
  }
  for (PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val) result.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
  PQconninfoFree(options);
  return result;
}

}  // namespace

TEST(RegDocDate, OutgoingNumbersThatAreMoments) {
  const TDateTime outgoing = EncodeDateTime(2020, 3, 5, 0, 0, 0, 0);
  struct TRow {
    const char* DocNo;
    TDateTime Expected;
  };
  const TRow rows[] = {
      {"200312/143005", EncodeDateTime(2020, 3, 12, 14, 30, 5, 0)},
      {"700101/000000", EncodeDateTime(1970, 1, 1, 0, 0, 0, 0)},
      {"691231/235959", EncodeDateTime(2069, 12, 31, 23, 59, 59, 0)},
      {"000229/120000", EncodeDateTime(2000, 2, 29, 12, 0, 0, 0)},
      // Any other form: the outgoing date.
      {"N-15", outgoing},
      {"200312-143005", outgoing},
      {"200312/14300", outgoing},
      {" 200312/143005", outgoing},
      {"20031a/143005", outgoing},
      {"", outgoing},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.DocNo);
    const Variant value = RegDocDate(QString::fromUtf8(row.DocNo), outgoing);
    EXPECT_EQ(VarToDateTime(value), row.Expected);
  }
  EXPECT_TRUE(RegDocDate("N-15", Variant::Null()).IsNull());
  // Digits of other scripts are no digits here.
  EXPECT_EQ(VarToDateTime(RegDocDate(QString::fromUtf8("２00312/143005"), outgoing)), outgoing);
  // Shaped like a moment but none: the registration fails with it.
  EXPECT_THROW(RegDocDate("201345/250000", outgoing), EConvertError);
}

TEST(RegProcedureName, OnlyPlainOrSchemaQualifiedIdentifiers) {
  struct TRow {
    const char* Name;
    const char* Expected;  // empty: refused
  };
  const TRow rows[] = {
      {"register_report", R"("register_report")"},
      {"dbo.RegisterReport", R"("dbo"."registerreport")"},
      {"_s1.p_2", R"("_s1"."p_2")"},
      {"select", R"("select")"},
      {"", ""},
      {"a'b", ""},
      {"x'); drop table t; --", ""},
      {"a;drop", ""},
      {R"("x")", ""},
      {"a.b.c", ""},
      {"a.", ""},
      {".a", ""},
      {"1a", ""},
      {"a b", ""},
      {"exec a", ""},
      {"проц", ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(RegProcedureName(QString::fromUtf8(row.Name)), QString::fromUtf8(row.Expected));
  }
}

class LocalRegistration : public TRegistrationDesk {};

TEST_F(LocalRegistration, ConnectionStringFromTheSettings) {
  struct TRow {
    const char* Server;
    const char* Database;
    bool Trusted;
    const char* Login;
    const char* Password;
    const char* Expected;
  };
  const TRow rows[] = {
      {"db.local", "reports", true, "clerk", "pw", "host='db.local' dbname='reports' connect_timeout=10"},
      {" db.local ", " reports ", false, " clerk ", " pw ",
       "host='db.local' dbname='reports' user='clerk' password='pw' connect_timeout=10"},
      {"db.local, 6543", "reports", true, "", "", "host='db.local' port='6543' dbname='reports' connect_timeout=10"},
      {"/run/pg", "reports", false, "", "", "host='/run/pg' dbname='reports' user='' password='' connect_timeout=10"},
      {"", "reports", false, "clerk", "pw", ""},
      {"  ", "reports", true, "", "", ""},
      {"db.local", " ", false, "clerk", "pw", ""},
      // Blanks and quotes stay inside their values.
      {"db.local", "my reports", false, "o'brien", R"(a b' port=1 \x)",
       R"(host='db.local' dbname='my reports' user='o\'brien' password='a b\' port=1 \\x' connect_timeout=10)"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Expected);
    SetConstant("RegServerName", QString::fromUtf8(row.Server));
    SetConstant("RegDatabase", QString::fromUtf8(row.Database));
    SetConstant("RegIsTrusted", row.Trusted);
    SetConstant("RegLogin", QString::fromUtf8(row.Login));
    SetConstant("RegPassword", QString::fromUtf8(row.Password));
    EXPECT_EQ(BuildRegConnectionString(Settings()), QString::fromUtf8(row.Expected));
  }
  // libpq reads the last one back value for value.
  const QMap<QString, QString> parsed = ParsedConnection(BuildRegConnectionString(Settings()));
  EXPECT_EQ(parsed.value("dbname"), "my reports");
  EXPECT_EQ(parsed.value("user"), "o'brien");
  EXPECT_EQ(parsed.value("password"), R"(a b' port=1 \x)");
  EXPECT_FALSE(parsed.contains("port"));
  EXPECT_EQ(parsed.value("connect_timeout"), "10");
  EXPECT_FALSE(parsed.contains("error"));
}

// Without a usable procedure name or connection nothing is called: the
// registration says the connection is not configured, the action shows it,
// and the report stays as it was.
TEST_F(LocalRegistration, RefusedWhenNotConfigured) {
  SetConstant("RegServerName", "/nonexistent/socket/dir, 1");
  SetConstant("RegDatabase", "reports");
  SetConstant("RegLogin", "clerk");
  SetConstant("RegPassword", "Pa55-secret");
  TEntity* report = SentReport("200312/143005");
  for (const char* name : {"", "  ", "a'b", "a;drop", R"("x")", "a.b.c", "register_report"}) {
    SCOPED_TRACE(name);
    SetConstant("RegSPName", QString::fromUtf8(name));
    try {
      RegisterReportLocally(FManager, report, nullptr);
      ADD_FAILURE() << "registered";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), cNotConfigured);
    }
    EXPECT_FALSE(IsRegistered(report));
  }
  TFakeInteractor ui(FManager);
  EXPECT_TRUE(Run(ui, report, "RegisterLocally"));
  EXPECT_EQ(ui.Calls, QStringList{"message " + cNotConfigured});
}

// A report the journal shows as registered is registered again only when
// the user says so. (The action is offered on such a report only to a caller
// that skips the action's state.)
TEST_F(LocalRegistration, AsksBeforeRegisteringAgain) {
  SetConstant("RegSPName", "register_report");
  TEntity* report = SentReport("N-1");
  Set(report, "IsRegistered", true);
  const QString question =
      "ask Регистрация сообщения: Сообщение уже зарегистрировано в локальной базе данных. Зарегистрировать его ещё "
      "раз?";
  auto run = [&](TFakeInteractor& AUI, TEntity* AReport) {
    return Script()->InternalExecuteAction(ActionOn(AUI, AReport, "RegisterLocally"), "RegisterLocally", AReport,
                                           nullptr, nullptr);
  };
  TFakeInteractor no(FManager);
  no.Answer = drNo;
  EXPECT_TRUE(run(no, report));
  EXPECT_EQ(no.Calls, QStringList{question});
  TFakeInteractor yes(FManager);
  yes.Answer = drYes;
  EXPECT_TRUE(run(yes, report));
  EXPECT_EQ(yes.Calls, (QStringList{question, "message " + cNotConfigured}));
  // Not registered yet: no question.
  TEntity* fresh = SentReport("N-2");
  TFakeInteractor ui(FManager);
  EXPECT_TRUE(run(ui, fresh));
  EXPECT_EQ(ui.Calls, QStringList{"message " + cNotConfigured});
}

// A database that cannot be reached: the check says so and the settings no
// longer show the connection as verified.
TEST_F(LocalRegistration, CheckingAnUnreachableConnection) {
  SetConstant("RegServerName", "/nonexistent/socket/dir, 1");
  SetConstant("RegDatabase", "reports");
  SetConstant("RegIsVerified", true);
  TFakeInteractor ui(FManager);
  EXPECT_TRUE(Run(ui, Settings(), "CheckRegConnection"));
  EXPECT_EQ(ui.Calls, QStringList{"message Невозможно соединиться с регистрационной БД"});
  EXPECT_FALSE(VarAsBoolean(Settings()->GetFieldValue("RegIsVerified")));
  // Not configured at all: the same answer, nothing changes.
  SetConstant("RegServerName", "");
  EXPECT_FALSE(CheckRegConnection(FManager, Settings(), nullptr));
  EXPECT_FALSE(VarAsBoolean(Settings()->GetFieldValue("RegIsVerified")));
  // Neither action runs on a record of another kind.
  TFakeInteractor other(FManager);
  EXPECT_FALSE(Run(other, FFund, "CheckRegConnection", "SysConstants"));
  EXPECT_FALSE(Run(other, FFund, "RegisterLocally", "BankReports"));
  EXPECT_TRUE(other.Calls.isEmpty());
}
