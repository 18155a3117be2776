/*
 * Builds SMTP mail tasks from a domain's settings and uses them to test a connection or send one
 * message. CreateMailTask is the one place that reads the settings. When it yields nothing,
 * CheckEmailConnection and SendEmail both answer with the not-configured text, and both turn
 * exceptions into text for the user.
 */
#include "src/Common/uWebIntegrations.h"

#include <QDir>

#include "src/Common/uEMailTask.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

namespace {

QString Text(TEntity* AEntity, const char* AField) {
  return VarToStr(AEntity->GetFieldValue(QLatin1String(AField)));
}

// Null counts as 0.
int Number(TEntity* AEntity, const char* AField) {
  const Variant value = AEntity->GetFieldValue(QLatin1String(AField));
  return value.IsNull() ? 0 : VarAsInteger(value);
}

}  // namespace

QString TWebIntegrations::NotConfiguredText(TDomain* ADomain) {
  const QString text = QStringLiteral("Ошибка. Приложение не настроено для работы с электронной почтой");
  return ADomain ? ADomain->Translate(QStringLiteral("msgWrongSMTP"), text) : text;
}

std::unique_ptr<TEMailTask> TWebIntegrations::CreateMailTask(TDomain* ADomain) {
  TCollection* constants = ADomain ? ADomain->CollectionByName(QStringLiteral("SysConstants")) : nullptr;
  TEntity* settings = constants ? constants->First() : nullptr;
  // Each lookup may come up empty: no domain, no SysConstants collection, no first record or no
  // MailService field all give no task.
  if (!settings || !settings->FieldExists(QStringLiteral("MailService"))) return nullptr;
  TEntity* service = settings->GetFieldEntity(QStringLiteral("MailService"));
  if (!service || service->IsNull()) return nullptr;
  auto task = std::make_unique<TEMailTask>(Text(service, "SmtpHost"), Number(service, "SmtpPort"),
                                           Text(settings, "MailLogin"), Text(settings, "MailPassword"),
                                           Text(settings, "MailFromName"), Number(service, "SmtpTimeout"));
  // ADomain is non-null here, since the settings could only be found through it.
  if (TSettings* files = ADomain->Settings()) {
    const QString caFile = files->GetValue(QStringLiteral("Mail"), QStringLiteral("CAFile")).trimmed();
    // QDir::absoluteFilePath keeps an absolute path as it is and resolves a relative one, such as
    // certs/ca.pem, against the work folder.
    if (!caFile.isEmpty()) task->SetCAFile(QDir(ADomain->DomainWorkDir()).absoluteFilePath(caFile));
  }
  return task;
}

QString TWebIntegrations::CheckEmailConnection(TDomain* ADomain) {
  if (!ADomain) return QString();
  std::unique_ptr<TEMailTask> task = CreateMailTask(ADomain);
  if (!task) return NotConfiguredText(ADomain);
  try {
    return task->CheckConnection();
  } catch (const std::exception& e) {
    // Never an empty answer here: that would mark the settings as verified.
    return QStringLiteral("Can't connect to SMTP-server. Reason: ") + ExceptionMessage(e);
  }
}

bool TWebIntegrations::SendEmail(TDomain* ADomain, const QString& ARecipients, const QString& ASubject,
                                 const QString& AMessage, const QStringList& AAttachments, QString* AError) {
  std::unique_ptr<TEMailTask> task = CreateMailTask(ADomain);
  if (!task) {
    if (AError) *AError = NotConfiguredText(ADomain);
    return false;
  }
  QString error;
  try {
    task->InitTask(ARecipients, ASubject, AMessage, AAttachments);
    task->SetContentType(QStringLiteral("text/html"));
    // The empty callback gives Execute nothing to notify; the outcome is read from
    // CompletionReason right after.
    task->Execute(nullptr, nullptr, [](TTask*) {});
    if (task->CompletionReason() != crDone) error = task->Message();
  } catch (const std::exception& e) {
    error = ExceptionMessage(e);
  }
  // An exception or a failed task with an empty message would otherwise look like success. It
  // becomes "Unknown error" unless the task finished with crDone.
  if (error.isEmpty()) error = task->CompletionReason() == crDone ? QString() : QStringLiteral("Unknown error");
  if (AError) *AError = error;
  if (error.isEmpty()) return true;
  // Reached only when a task was made, so ADomain is non-null. simplified() collapses line breaks
  // so the log entry stays on one line.
  ADomain->Log(QStringLiteral("Письмо [%1] для [%2] не отправлено: %3")
                   .arg(ASubject.simplified(), ARecipients.simplified(), error),
               mkError);
  return false;
}
