/*
 * Registers a sent report in the registration database by calling the procedure named in the first
 * "SysConstants" record, then marks the report registered in the journal. BuildRegConnectionString
 * and RegProcedureName turn that record's fields into a connection string and a quoted procedure
 * name. RegisterReportLocally uses both to call the procedure in its own transaction. Only after
 * the commit does it set IsRegistered in an atomic modification under the caller's holder. A
 * failed call is rolled back and raised again with a translated prefix. A failed mark is logged
 * and answered as false. CheckRegConnection builds the same connection string and keeps
 * RegIsVerified in step with whether it verifies.
 */
#include "application/uLocalRegistration.h"

#include <QRegularExpression>
#include <QStringList>

#include "application/uAppText.h"
#include "src/Common/uDBConnector.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/Storage/PostgreSQL/uPostgreSQLStorage.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"

namespace {

// The translated text for AKey, or ADefault when there is no domain to translate it.
QString Text(TDomain* ADomain, const char* AKey, const QString& ADefault) {
  return ADomain ? ADomain->Translate(QLatin1String(AKey), ADefault) : ADefault;
}

// A date field's value as the procedure takes it: a date never set (0, the
// fields' empty value) is null, not 30 December 1899.
Variant DateParam(const TEntity* AEntity, const char* AFieldName) {
  // Both a missing value and an explicit zero end up as the null parameter.
  const TDateTime value = VarAsDateTime(AEntity->GetFieldValue(QLatin1String(AFieldName)));
  return value == 0 ? Variant::Null() : Variant(value);
}

// The server part of the settings: "host" or "host,port" (the port digits).
void SplitServer(const QString& AServer, QString& AHost, QString& APort) {
  // The port is the run of up to five digits after the last comma at the end. For example,
  // "db.local , 5433" gives host "db.local" and port "5433". Both "db.local" and "a,b" match
  // nothing, so the whole string is the host and the port stays empty.
  static const QRegularExpression withPort(QStringLiteral("^(.*\\S)\\s*,\\s*([0-9]{1,5})$"));
  const QRegularExpressionMatch match = withPort.match(AServer);
  AHost = match.hasMatch() ? match.captured(1) : AServer;
  APort = match.hasMatch() ? match.captured(2) : QString();
}

}  // namespace

QString BuildRegConnectionString(const TEntity* ASettings) {
  // A missing or null settings record gives an empty string, the same as an unconfigured one.
  if (!ASettings || ASettings->IsNull()) return QString();
  const QString server = FieldString(ASettings, "RegServerName").trimmed();
  const QString database = FieldString(ASettings, "RegDatabase").trimmed();
  if (server.isEmpty() || database.isEmpty()) return QString();
  QString host, port;
  SplitServer(server, host, port);
  // An unreachable host must not hold the user's window for the system's
  // TCP time-out of minutes.
  return PostgreSQLConnectionString(
             host, port, database, VarAsBoolean(ASettings->GetFieldValue(QStringLiteral("RegIsTrusted"))),
             FieldString(ASettings, "RegLogin").trimmed(), FieldString(ASettings, "RegPassword").trimmed()) +
         QStringLiteral(" connect_timeout=10");
}

// For example, "Reg.SaveDoc" gives the quoted "reg" and the quoted "savedoc" joined by a dot.
// "a.b.c" gives empty before any part is checked, and so does a part that fails
// IsStorageIdentifier.
QString RegProcedureName(const QString& ASPName) {
  const QStringList parts = ASPName.split(QLatin1Char('.'));
  if (parts.size() > 2) return QString();
  QStringList quoted;
  for (const QString& part : parts) {
    if (!IsStorageIdentifier(part)) return QString();
    quoted << TDBConnector::QuoteIdentifier(part.toLower());
  }
  return quoted.join(QLatin1Char('.'));
}

Variant RegDocDate(const QString& ADocNo, const Variant& AOutgoingDate) {
  static const QRegularExpression moment(
      QStringLiteral("^([0-9]{2})([0-9]{2})([0-9]{2})/([0-9]{2})([0-9]{2})([0-9]{2})$"));
  const QRegularExpressionMatch match = moment.match(ADocNo);
  if (!match.hasMatch()) return AOutgoingDate;
  auto pair = [&match](int AGroup) { return match.captured(AGroup).toInt(); };
  // The year pivot is 69. For example, "240315/093000" takes 24, which is not above 69, so the
  // year is 2024, at 09:30:00. "700101/000000" gives 1970.
  const int year = pair(1) > 69 ? 1900 + pair(1) : 2000 + pair(1);
  return EncodeDateTime(year, pair(2), pair(3), pair(4), pair(5), pair(6), 0);
}

bool RegisterReportLocally(TUserSession* ASession, TEntity* AReport, TChangeHolder* AParentHolder) {
  TDomain* domain = ASession->Domain();
  TCollection* constants = domain->CollectionByName(QStringLiteral("SysConstants"));
  // Without the collection or any record, the settings are null, the connection string is empty
  // and the procedure name is empty, so the not-configured error is raised.
  TEntity* settings = constants ? constants->First() : nullptr;
  const QString connectionString = BuildRegConnectionString(settings);
  const QString procedure = settings ? RegProcedureName(FieldString(settings, "RegSPName").trimmed()) : QString();
  // A name that is no plain identifier never reaches the statement.
  if (procedure.isEmpty() || !TPostgreSQLConnector::VerifyConnectionString(connectionString))
    throw Exception(Text(domain, "msgRegNotConfigured",
                         QStringLiteral("Невозможно выполнить регистрацию отправленного сообщения, так как "
                                        "соединение с локальной БД не настроено")));

  TPostgreSQLConnector connector(connectionString);
  try {
    connector.Connect();
    connector.BeginTrans();
    TEntity* sender = AReport->GetFieldEntity(QStringLiteral("Sender"));
    // A report without a sender is registered under the robot's name with the configuration's
    // version.
    const QString senderName = sender && !sender->IsNull()
                                   ? FieldString(sender, "Name")
                                   : QStringLiteral("Corvalis bot, v.") + domain->Configuration()->Version();
    TEntity* fund = AReport->GetFieldEntity(QStringLiteral("Fund"));
    // A report without a fund passes an empty fund ID.
    const QString fundID = fund && !fund->IsNull() ? FieldString(fund, "ExternalDBID") : QString();
    // Data for the database, the same from every workstation: not translated.
    const QString comment =
        QStringLiteral("Отправлено из системы ") + QLatin1Char('"') + domain->AppTitle() + QLatin1Char('"');
    const QString docNo = FieldString(AReport, "OutgoingNumber").trimmed();
    const Variant docDate = RegDocDate(docNo, DateParam(AReport, "OutgoingDate"));
    // Typed, so the server picks the procedure by its signature, and bound:
    // no value is ever part of the statement's text.
    connector.SQLExec(QStringLiteral("call %1(:doc_no::text, :doc_date::timestamp, :fund_id::text, "
                                     ":sender_name::text, :send_date::timestamp, :comment::text, :ext_no::text, "
                                     ":ext_date::timestamp)")
                          .arg(procedure),
                      {docNo, docDate, fundID, senderName, DateParam(AReport, "SendDate"), comment,
                       FieldString(AReport, "IncomingNumber"), DateParam(AReport, "IncomingDate")});
    // The commit comes before the mark, so a mark that fails afterwards leaves a registered call
    // with no IsRegistered. That is the false answer below.
    connector.CommitTrans();
  } catch (const std::exception& e) {
    // The reason is taken first, so a failing rollback cannot replace it in the message.
    const QString reason = ExceptionMessage(e);
    try {
      // The rollback runs only when a transaction is open: a failure in Connect or BeginTrans
      // leaves none.
      if (connector.InTransaction()) connector.RollbackTrans();
    } catch (...) {
      // The server drops the transaction with the connection anyway.
    }
    throw Exception(Text(domain, "msgRegFailed",
                         QStringLiteral("Ошибка выполнения регистрации сообщения в локальной базе данных. Причина: ")) +
                    reason);
  }

  const bool marked = ASession->AtomicModification(
      [AReport](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(AReport, QStringLiteral("IsRegistered"), true);
        return true;
      },
      AParentHolder);
  // The database call already stands, so a failed mark is only logged with the report's ID, not
  // raised.
  if (!marked)
    domain->Log(Text(domain, "msgRegNotMarked",
                     QStringLiteral("Сообщение зарегистрировано в локальной базе данных, но отметка о регистрации не "
                                    "сохранена в журнале")) +
                    QStringLiteral(" (ID %1)").arg(AReport->ID()),
                mkError);
  return marked;
}

bool CheckRegConnection(TUserSession* ASession, TEntity* ASettings, TChangeHolder* AParentHolder) {
  const QString connectionString = BuildRegConnectionString(ASettings);
  // An empty connection string counts as unreachable without calling VerifyConnectionString.
  const bool ok = !connectionString.isEmpty() && TPostgreSQLConnector::VerifyConnectionString(connectionString);
  // The flag is written only when it differs, so a repeated check with the same answer makes no
  // modification. The answer is returned whether or not that modification succeeds.
  if (VarAsBoolean(ASettings->GetFieldValue(QStringLiteral("RegIsVerified"))) != ok)
    ASession->AtomicModification(
        [ASettings, ok](TChangeHolder* AHolder) {
          AHolder->SetFieldValue(ASettings, QStringLiteral("RegIsVerified"), ok);
          return true;
        },
        AParentHolder);
  return ok;
}
