#include "application/uBankServiceBase.h"

#include "application/uAppText.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"

TEntity* TBankServiceBase::StatusByCode(TDomain* ADomain, const QString& ACode) {
  TCollection* statuses = ADomain ? ADomain->CollectionByName(QStringLiteral("BankStatuses")) : nullptr;
  for (int i = 0; statuses && i < statuses->Count(); ++i) {
    TEntity* status = statuses->GetEntity(i);
    if (status->Deleted()) continue;
    if (SameTextAscii(VarToStr(status->GetFieldValue(QStringLiteral("Code"))), ACode)) return status;
  }
  return nullptr;
}

TBankServiceBase* BankServiceOf(TDomain* ADomain) {
  return ADomain ? dynamic_cast<TBankServiceBase*>(ADomain->ResolveExtension(QStringLiteral("BankService"))) : nullptr;
}
