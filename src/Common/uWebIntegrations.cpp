#include "src/Common/uWebIntegrations.h"

#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"

QString TWebIntegrations::CheckEmailConnection(TDomain* ADomain) {
  if (!ADomain) return QString();
  const QString notConfigured =
      ADomain->Translate(QStringLiteral("msgWrongSMTP"),
                         QStringLiteral("Ошибка. Приложение не настроено для работы с электронной почтой"));
  TCollection* constants = ADomain->CollectionByName(QStringLiteral("SysConstants"));
  TEntity* settings = constants ? constants->First() : nullptr;
  if (!settings || !settings->FieldExists(QStringLiteral("MailService"))) return notConfigured;
  TEntity* service = settings->GetFieldEntity(QStringLiteral("MailService"));
  if (!service || service->IsNull()) return notConfigured;
  // Never an empty answer here: that would mark the settings as verified.
  return ADomain->Translate(QStringLiteral("msgSMTPCheckUnavailable"),
                            QStringLiteral("Проверка SMTP соединения в этой версии программы недоступна"));
}
