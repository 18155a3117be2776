// What the desk offers on a report in each of its states, who may delete
// which report, and the signing profiles kept in line with the signing
// service.
#include <QDir>
#include <QFile>

#include "CorvalisDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uEntityList.h"
#include "support/UIFakes.h"

namespace {

class DeskActions : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    QDir().mkpath(WorkDir() + "/Profiles");
    for (const char* name : {"Основной", "Резервный"}) WriteProfile(QString::fromUtf8(name));
    Start();
    AddEmployee("manager", "pw");
    FManager = LoginAs("manager", "pw");
    FAdmin = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FManager && FAdmin);
    FFund = AddFund("Альфа");
    SetConstant("CryptoARMProfile", "Основной");
    SetConstant("RegSPName", "dbo.register_report");
  }
  void WriteProfile(const QString& AName) {
    QFile file(WorkDir() + "/Profiles/" + AName + ".ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Profile]\n");
  }
  void SetConstant(const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), AName, AValue); }));
  }
  void Set(TEntity* AEntity, const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(AEntity, AName, AValue); }));
  }
  // A report in AState with its source file and its package on disk.
  TEntity* Report(int AState) {
    ++FCount;
    const QString source = WriteReport(QStringLiteral("r%1.xtdd").arg(FCount), QStringLiteral("N-%1").arg(FCount),
                                       "2020-03-05", "04.03.2020");
    TEntity* report = AddReport(source, FFund);
    const QString package = source.chopped(5) + ".zip.enc";
    QFile file(package);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", AState);
      AHolder->SetFieldValue(report, "ReportFile", package);
    }));
    return report;
  }
  // The journal as a list in AUI, with the report selected, and an action
  // view under "Selected".
  TFakeView* ActionOn(TFakeInteractor& AUI, TEntity* AReport, const QString& AAction) {
    auto list = std::make_unique<TEntityList>(FDomain.get(), AUI.Session());
    TDefinition* reports = Configuration()->DefinitionByName("BankReports");
    FDomain->GetEntityList(AUI.Session(), reports, -1, list.get());
    list->SelectEntities({AReport});
    TFakeView* listView = AUI.Root()->Add("BankReports", dkCollection, reports, list.get());
    TFakeView* selected = listView->Add("Selected", dkEntity, reports, AReport);
    FLists.push_back(std::move(list));
    TSysAction* action = reports->ActionByName(AAction);
    if (!action) action = Configuration()->ActionByName(AAction);
    return selected->Add(AAction, dkAction, action);
  }
  TViewState StateOf(TFakeInteractor& AUI, TEntity* AReport, const QString& AAction) {
    TFakeView* view = ActionOn(AUI, AReport, AAction);
    return Script()->InternalCheckActionFlags(view, AAction, AReport, nullptr);
  }
  QStringList ProfileNames() const {
    QStringList names;
    for (int i = 0; i < Coll("CryptoARMProfiles")->Count(); ++i) {
      TEntity* profile = Coll("CryptoARMProfiles")->GetEntity(i);
      if (!profile->Deleted()) names << VarToStr(profile->GetFieldValue("Name"));
    }
    names.sort();
    return names;
  }

  TUserSession* FManager = nullptr;
  TUserSession* FAdmin = nullptr;
  TEntity* FFund = nullptr;
  int FCount = 0;
  std::vector<std::unique_ptr<TEntityList>> FLists;
};

}  // namespace

// 15: offered (the platform's own rules then apply), 1: disabled, 0: hidden.
TEST_F(DeskActions, TheReportActionsInEveryState) {
  const char* const actions[] = {"Delete",      "SignCryptSend", "SignAndCrypt",    "SendToBank",
                                 "CheckStatus", "OpenReport",    "RegisterLocally", "ChangeState"};
  struct TRow {
    int State;
    int AdminDelete;
    int States[8];  // in the order of actions, for a manager
  };
  const TRow rows[] = {
      {0, 15, {15, 1, 1, 1, 1, 15, 1, 0}},     {1, 15, {15, 15, 15, 15, 1, 15, 1, 0}},
      {2, 15, {15, 15, 1, 15, 1, 15, 1, 0}},   {3, 15, {1, 1, 1, 15, 1, 15, 1, 0}},
      {4, 15, {1, 1, 1, 15, 1, 15, 1, 0}},     {5, 15, {1, 1, 1, 15, 1, 15, 1, 0}},
      {6, 15, {15, 15, 1, 15, 1, 15, 1, 0}},   {7, 1, {1, 1, 1, 1, 15, 15, 15, 0}},
      {8, 15, {15, 15, 1, 15, 1, 15, 1, 0}},   {9, 1, {1, 1, 1, 1, 1, 15, 15, 0}},
      {10, 15, {15, 15, 15, 15, 1, 15, 1, 0}}, {11, 15, {15, 1, 1, 1, 1, 15, 1, 0}},
  };
  TFakeInteractor manager(FManager);
  TFakeInteractor admin(FAdmin);
  for (const TRow& row : rows) {
    TEntity* report = Report(row.State);
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(QStringLiteral("state %1, %2").arg(row.State).arg(QLatin1String(actions[i])).toStdString());
      EXPECT_EQ(StateOf(manager, report, QLatin1String(actions[i])), row.States[i]);
    }
    SCOPED_TRACE(QStringLiteral("state %1, Delete by the administrator").arg(row.State).toStdString());
    EXPECT_EQ(StateOf(admin, report, "Delete"), row.AdminDelete);
  }
}

// What else the states depend on: the files, the signing profile, the
// registration procedure and whether the report is registered already.
TEST_F(DeskActions, TheReportActionsFollowFilesAndSettings) {
  TFakeInteractor ui(FManager);
  TEntity* fresh = Report(1);
  TEntity* sent = Report(3);
  TEntity* registered = Report(9);
  QFile::remove(VarToStr(fresh->GetFieldValue("ReportFile")));
  QFile::remove(VarToStr(sent->GetFieldValue("ReportFile")));
  EXPECT_EQ(StateOf(ui, fresh, "SendToBank"), vsDisabled);
  EXPECT_EQ(StateOf(ui, sent, "SendToBank"), vsFullAccess);  // the upload says what is missing

  SetConstant("CryptoARMProfile", "  ");
  EXPECT_EQ(StateOf(ui, fresh, "SignAndCrypt"), vsDisabled);
  SetConstant("CryptoARMProfile", "Основной");
  EXPECT_EQ(StateOf(ui, fresh, "SignAndCrypt"), vsFullAccess);
  QFile::remove(VarToStr(fresh->GetFieldValue("SourceFile")));
  EXPECT_EQ(StateOf(ui, fresh, "SignAndCrypt"), vsDisabled);
  EXPECT_EQ(StateOf(ui, fresh, "OpenReport"), vsDisabled);

  Set(registered, "IsRegistered", true);
  EXPECT_EQ(StateOf(ui, registered, "RegisterLocally"), vsDisabled);
  SetConstant("RegSPName", " ");
  EXPECT_EQ(StateOf(ui, registered, "RegisterLocally"), vsHidden);

  // Outside a report the platform decides, except for "ChangeState".
  TFakeView* change = ui.Root()->Add("ChangeState", dkAction, nullptr);
  EXPECT_EQ(Script()->InternalCheckActionFlags(change, "ChangeState", nullptr, nullptr), vsHidden);
  TFakeView* open = ui.Root()->Add("OpenReport", dkAction, nullptr);
  EXPECT_EQ(Script()->InternalCheckActionFlags(open, "OpenReport", FFund, nullptr), vsFullAccess);
}

// A report on its way to the bank is deleted by an administrator only; a
// report the bank has is deleted by nobody.
TEST_F(DeskActions, WhoDeletesReportsInStates4And9) {
  struct TCase {
    const char* Who;
    int State;
    bool Deleted;
  };
  const TCase cases[] = {
      {"manager", 4, false},
      {"admin", 4, true},
      {"manager", 9, false},
      {"admin", 9, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1, state %2").arg(QLatin1String(c.Who)).arg(c.State).toStdString());
    TEntity* report = Report(c.State);
    const int id = report->ID();
    TFakeInteractor ui(QLatin1String(c.Who) == QLatin1String("admin") ? FAdmin : FManager);
    EXPECT_TRUE(Script()->ExecuteAction(ActionOn(ui, report, "Delete"), nullptr));
    EXPECT_EQ(Coll("BankReports")->EntityByID(id) == nullptr, c.Deleted);
    FLists.clear();
  }
}

// The profile list follows the signing service: gone profiles go, new ones
// come, a name whose case changed keeps its record.
TEST_F(DeskActions, TheProfileListFollowsTheSigningService) {
  EXPECT_EQ(ProfileNames(), QStringList({"Основной", "Резервный"}));
  QFile::remove(WorkDir() + "/Profiles/Резервный.ini");
  WriteProfile("Новый");
  TFakeInteractor ui(FAdmin);
  TDefinition* constants = Configuration()->DefinitionByName("SysConstants");
  TFakeView* settings = ui.Root()->Add("SysConstants", dkEntity, constants, Coll("SysConstants")->First());
  TFakeView* update =
      settings->Add("UpdateCryptoARMProfiles", dkAction, constants->ActionByName("UpdateCryptoARMProfiles"));
  EXPECT_TRUE(Script()->ExecuteAction(update, nullptr));
  EXPECT_EQ(ProfileNames(), QStringList({"Новый", "Основной"}));
  const int id = Coll("CryptoARMProfiles")->FindOne(FDomain->DomainSession(), "Name=:N", {"Новый"})->ID();

  QFile::rename(WorkDir() + "/Profiles/Новый.ini", WorkDir() + "/Profiles/НОВЫЙ.ini");
  EXPECT_TRUE(Script()->ExecuteAction(update, nullptr));
  EXPECT_EQ(ProfileNames(), QStringList({"Новый", "Основной"}));
  EXPECT_EQ(Coll("CryptoARMProfiles")->FindOne(FDomain->DomainSession(), "Name=:N", {"Новый"})->ID(), id);

  // The next start brings the list in line as well; without the folder the
  // list is emptied, and the start goes on.
  QDir(WorkDir() + "/Profiles").removeRecursively();
  Start();
  EXPECT_EQ(ProfileNames(), QStringList());
}
