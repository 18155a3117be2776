/*
 * Mails the manager of a report's fund a notice with the fund, the outgoing number, the state and
 * an optional cause. NotifyFundManager reads the settings switch, the fund, the number and the
 * manager's address through helpers that answer empty or null for missing records and fields. It
 * builds a translated subject and body, then hands the send to a domain task and returns without
 * waiting. Problems found before the task starts are logged through notSent and answer false. The
 * task logs its own outcome once the send ends.
 */
#include "application/uManagerMail.h"

#include <memory>

#include "src/Common/uDomainTask.h"
#include "src/Common/uEMailTask.h"
#include "src/Common/uWebIntegrations.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/uException.h"

namespace {

// Empty for a null entity, a null record or a field the entity lacks, so chained lookups need no
// checks between them.
QString Text(TEntity* AEntity, const char* AField) {
  return AEntity && !AEntity->IsNull() && AEntity->FieldExists(QLatin1String(AField))
             ? VarToStr(AEntity->GetFieldValue(QLatin1String(AField))).trimmed()
             : QString();
}

// Null both when the field is missing and when it points at a null record.
TEntity* Reference(TEntity* AEntity, const char* AField) {
  if (!AEntity || AEntity->IsNull() || !AEntity->FieldExists(QLatin1String(AField))) return nullptr;
  TEntity* target = AEntity->GetFieldEntity(QLatin1String(AField));
  return target && !target->IsNull() ? target : nullptr;
}

// Off when there is no "SysConstants" collection, no record or no "NotifyManagers" field.
bool IsOn(TDomain* ADomain) {
  TCollection* constants = ADomain->CollectionByName(QStringLiteral("SysConstants"));
  TEntity* settings = constants ? constants->First() : nullptr;
  return settings && settings->FieldExists(QStringLiteral("NotifyManagers")) &&
         VarAsBoolean(settings->GetFieldValue(QStringLiteral("NotifyManagers")));
}

// Without the "SendingStates" machine, the state's number is shown instead of its name.
QString StateName(TDomain* ADomain, int AState) {
  TStateMachine* states = ADomain->Configuration()->Enums()->StateMachineByName(QStringLiteral("SendingStates"));
  return states ? states->Text(ADomain->Translator(), AState) : QString::number(AState);
}

}  // namespace

bool NotifyFundManager(TDomain* ADomain, TEntity* AReport, const QString& ACause) {
  if (!ADomain || !AReport || AReport->IsNull()) return false;
  QString fundName;
  QString number;
  QString address;
  // notSent captures by reference, so its log line carries whatever was read before the failure.
  // With no address, for example, the number and fund name are filled in and the address is empty.
  const auto notSent = [&](const QString& AReason) {
    ADomain->Log(QStringLiteral("Уведомление об отчёте [%1] фонда [%2] менеджеру [%3] не отправлено: %4")
                     .arg(number, fundName, address, AReason),
                 mkError);
    return false;
  };
  try {
    // A switched-off notice is neither sent nor logged.
    if (!IsOn(ADomain)) return false;
    TEntity* fund = Reference(AReport, "Fund");
    fundName = Text(fund, "Name");
    number = Text(AReport, "OutgoingNumber");
    address = Text(Reference(fund, "Manager"), "Email");
    if (address.isEmpty())
      return notSent(ADomain->Translate(QStringLiteral("msgManagerNoEmail"),
                                        QStringLiteral("у менеджера фонда не указан адрес почты")));
    std::shared_ptr<TEMailTask> task = TWebIntegrations::CreateMailTask(ADomain);
    // A null task means the mail integration is not configured; its text becomes the reason.
    if (!task) return notSent(TWebIntegrations::NotConfiguredText(ADomain));

    const QString state = StateName(ADomain, VarAsInteger(AReport->GetFieldValue(QStringLiteral("State"))));
    const QString subject =
        ADomain->Translate(QStringLiteral("txtManagerMailSubject"), QStringLiteral("Отчёт %1 фонда «%2»: %3"))
            .arg(number, fundName, state);
    QString body = ADomain->Translate(QStringLiteral("txtManagerMailFund"), QStringLiteral("Фонд: ")) + fundName +
                   QLatin1Char('\n') +
                   ADomain->Translate(QStringLiteral("txtManagerMailNumber"), QStringLiteral("Исходящий номер: ")) +
                   number + QLatin1Char('\n') +
                   ADomain->Translate(QStringLiteral("txtManagerMailState"), QStringLiteral("Состояние: ")) + state;
    if (!ACause.isEmpty())
      body += QLatin1Char('\n') +
              ADomain->Translate(QStringLiteral("txtManagerMailCause"), QStringLiteral("Причина: ")) + ACause;
    task->InitTask(address, subject, body);

    // The domain cancels the send when it stops, and waits for it.
    const TCancellationTokenRef token = ADomain->Tasks()->Token();
    // The lambda copies the task pointer, the strings and the token, so they outlive this call
    // while the task runs.
    RunDomainTask(ADomain, [=](TDomainTask* ATask) {
      task->Execute(token);
      const bool sent = task->CompletionReason() == crDone;
      const QString line =
          sent ? QStringLiteral("Уведомление об отчёте [%1] фонда [%2] отправлено менеджеру [%3]")
                     .arg(number, fundName, address)
               : QStringLiteral("Уведомление об отчёте [%1] фонда [%2] менеджеру [%3] не отправлено: %4")
                     .arg(number, fundName, address, task->Message());
      ATask->SafeInvoke([&] { ADomain->Log(line, sent ? mkAny : mkError); });
    });
    // True only means the send was started; delivery is reported later by the task's log line.
    return true;
  } catch (const std::exception& e) {
    // Any exception before the task starts is logged with the fields read so far and answers
    // false.
    return notSent(ExceptionMessage(e));
  }
}
