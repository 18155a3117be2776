#pragma once

// The desk with a manager logged in, a fund and a sent report, for the
// registration of reports in the registration database.

#include "CorvalisDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uEntityList.h"
#include "support/UIFakes.h"

class TRegistrationDesk : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    Start();
    AddEmployee("manager", "pw");
    FManager = LoginAs("manager", "pw");
    ASSERT_TRUE(FManager);
    FFund = AddFund("Альфа");
    Set(FFund, "ExternalDBID", "F-77");
  }
  TEntity* Settings() const { return Coll("SysConstants")->First(); }
  void Set(TEntity* AEntity, const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(AEntity, AName, AValue); }));
  }
  void SetConstant(const QString& AName, const Variant& AValue) { Set(Settings(), AName, AValue); }
  // A report the bank has taken (state 7) with these numbers and dates.
  TEntity* SentReport(const QString& AOutgoingNumber, TDateTime AOutgoingDate = At(2020, 3, 5, 0, 0)) {
    TEntity* report = nullptr;
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
      report = Coll("BankReports")->CreateNewEntity(AHolder);
      AHolder->SetFieldEntity(report, "Fund", FFund);
      AHolder->SetFieldState(report, "State", 7);
      AHolder->SetFieldValue(report, "OutgoingNumber", AOutgoingNumber);
      AHolder->SetFieldValue(report, "OutgoingDate", AOutgoingDate);
      AHolder->SetFieldValue(report, "SendDate", At(2020, 3, 13, 9, 15));
      AHolder->SetFieldValue(report, "IncomingNumber", "IN-5");
      AHolder->SetFieldValue(report, "IncomingDate", At(2020, 3, 14, 10, 0));
    }));
    return report;
  }
  // An action view on a record, the way the journal or the settings offer
  // it; the action as the collection AActionOwner declares it (by default the
  // record's own).
  TFakeView* ActionOn(TFakeInteractor& AUI, TEntity* ARecord, const QString& AAction,
                      const QString& AActionOwner = QString()) {
    TDefinition* definition = Configuration()->DefinitionByName(ARecord->CollectionName());
    TFakeView* record = AUI.Root()->Add(ARecord->CollectionName(), dkEntity, definition, ARecord);
    TDefinition* owner = AActionOwner.isEmpty() ? definition : Configuration()->DefinitionByName(AActionOwner);
    TSysAction* action = owner->ActionByName(AAction);
    EXPECT_NE(action, nullptr) << AAction.toStdString();
    return record->Add(AAction, dkAction, action);
  }
  bool Run(TFakeInteractor& AUI, TEntity* ARecord, const QString& AAction, const QString& AActionOwner = QString()) {
    return Script()->ExecuteAction(ActionOn(AUI, ARecord, AAction, AActionOwner), nullptr);
  }
  static bool IsRegistered(TEntity* AReport) { return VarAsBoolean(AReport->GetFieldValue("IsRegistered")); }

  static inline const QString cNotConfigured = QStringLiteral(
      "Невозможно выполнить регистрацию отправленного сообщения, так как соединение с локальной БД не настроено");
  static inline const QString cFailed =
      QStringLiteral("Ошибка выполнения регистрации сообщения в локальной базе данных. Причина: ");

  TUserSession* FManager = nullptr;
  TEntity* FFund = nullptr;
};
