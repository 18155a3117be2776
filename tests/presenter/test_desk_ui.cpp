// The desk itself, headless: its configuration and its shipped layouts
// through the UI builder, and a user's whole way from login to a record
// stored in the database and shown in its list.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "TestAreas.h"
#include "application/uAppClock.h"
#include "application/uBankServiceDemo.h"
#include "application/uCorvalisDemoScript.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uDateUtils.h"

namespace {

// A copy of the desk's configuration folder (settings, layouts).
void CopySolution(const QString& ATarget) {
  const QDir source(QStringLiteral(DESK_SOLUTION_DIR));
  QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = ATarget + QLatin1Char('/') + source.relativeFilePath(file);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(file, target);
  }
}

class DeskUI : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigurationsDir = DomainsDir = FTemp.Path() + QStringLiteral("/solutions/");
    LocalAppDataDir = FTemp.Path() + QStringLiteral("/data");
    CopySolution(DomainsDir + QStringLiteral("corvalisdemo"));
    RegisterSQLiteStorage();
    TScript::ClearScripts();
    RegisterCorvalisDemoScript();
    FConfigurations = std::make_unique<TConfigurations>(nullptr);
    FConfigurations->Init();
    FDomain = Start();
  }
  void TearDown() override {
    FInteractor.reset();
    FDomain.reset();
    FConfigurations.reset();
    TScript::ClearScripts();
  }
  std::unique_ptr<TDomain> Start() const {
    auto domain = std::make_unique<TDomain>(nullptr, FConfigurations->GetByName(QStringLiteral("CorvalisDemo")),
                                            nullptr, QStringLiteral("black"), QString());
    domain->OpenStorage();
    domain->Run();
    return domain;
  }
  // An administrator made the way an administrator makes one.
  void AddAdministrator(const QString& ALogin, const QString& APassword) {
    TUserSession* session = FDomain->DomainSession();
    EXPECT_TRUE(session->AtomicModification([&](TChangeHolder* AHolder) {
      TEntity* user = FDomain->CollectionByName(QStringLiteral("SysUsers"))->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(user, QStringLiteral("Login"), ALogin);
      AHolder->SetFieldValue(user, QStringLiteral("Name"), QStringLiteral("Главный"));
      AHolder->SetFieldValue(user, QStringLiteral("PasswordText"), APassword);
      session->AddUserRole(AHolder, user, 1);
      return true;
    }));
  }
  void LogIn() {
    AddAdministrator(QStringLiteral("boss"), QStringLiteral("s3cret"));
    TUserSession* session = FDomain->Login(QStringLiteral("boss"), QStringLiteral("s3cret"));
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->IsAdmin());
    FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, session);
    Builder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(), QStringLiteral("MainForm"));
  }
  TUIBuilder* Builder() const { return FInteractor->UIBuilder(); }
  TTestArea* Main() const { return static_cast<TTestArea*>(Builder()->RootArea()); }
  TTestArea* WorkArea() const { return Main()->FindByKindAndId(QStringLiteral("area"), QStringLiteral("WorkArea")); }
  // Opens a collection from the main menu, as the user does.
  TTestArea* OpenFromMenu(const QString& ACollection) {
    TTestArea* item =
        Main()->FindByKindAndId(QStringLiteral("item"), QStringLiteral("View=") + ACollection +
                                                            QStringLiteral("@WorkArea=WorkArea@Layout=Collection"));
    EXPECT_NE(item, nullptr) << ACollection.toStdString();
    if (!item) return nullptr;
    Builder()->ActivateDescriptor(item);
    return static_cast<TTestArea*>(Builder()->RootArea()->AreaById(ACollection));
  }
  static TTestArea* Button(TTestArea* AArea, const QString& AName) {
    return AArea->FindByKindAndId(QStringLiteral("action"), AName);
  }

  TPathsGuard FPaths;
  TFormatSettingsGuard FFormats;
  TTempFolder FTemp;
  std::unique_ptr<TConfigurations> FConfigurations;
  std::unique_ptr<TDomain> FDomain;
  TTestPresenter FPresenter;
  std::unique_ptr<TInteractor> FInteractor;
};

TEST_F(DeskUI, EveryShippedLayoutBuildsWithTheDesksConfiguration) {
  LogIn();
  // MainForm: the menu, the navigation bar, the paged work area, the status panel.
  EXPECT_EQ(Main()->Tree().filter(QRegularExpression(QStringLiteral("^\\S"))),
            (QStringList{"area Menu", "area ", "area WorkArea", "area "}));
  EXPECT_EQ(static_cast<TTestArea*>(Main()->Area(1))->ClassName(), QStringLiteral("TToolBar"));
  EXPECT_EQ(Builder()->PagedArea(), WorkArea());
  EXPECT_TRUE(Main()->FindByKindAndId(QStringLiteral("item"), QStringLiteral("ShowSysLog")));

  // Collection: the tool bar of the collection's actions and the grid.
  TTestArea* users = OpenFromMenu(QStringLiteral("SysUsers"));
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->Tree(), (QStringList{"area Popup", "  item GeneratePassword", "  item #GroupByColumn", "area ",
                                        "  action Add", "  action Edit", "  action View", "  action Delete",
                                        "  action Refresh", "  action #ExportToCsv", "  action #FilterByText",
                                        "    editor Text", "  action #FilterByPeriod", "    editor IsActive",
                                        "    editor FromDate", "    editor ToDate", "list List"}));
  TTestArea* list = users->FindByKindAndId(QStringLiteral("list"), QStringLiteral("List"));
  // The desk's own users (made by its default records) and ours.
  TEntity* boss = nullptr;
  for (TEntity* entity : list->View()->DomainList()->Entities())
    if (entity->GetFieldValue(QStringLiteral("Login")) == Variant(QStringLiteral("boss"))) boss = entity;
  ASSERT_NE(boss, nullptr);

  // DefaultList: the user's roles in the user's edit form; OkCancel below it.
  list->View()->DomainList()->SelectEntity(boss);
  QStringList editForm;
  FPresenter.OnModal = [&](TTestArea* AWindow) {
    editForm = AWindow->Tree();
    Button(AWindow, QStringLiteral("Cancel"))->Click();
  };
  Button(users, QStringLiteral("Edit"))->Click();
  const qsizetype roles = editForm.indexOf(QStringLiteral("area "));
  ASSERT_GE(roles, 0) << editForm.join(" | ").toStdString();
  EXPECT_EQ(editForm.mid(roles, 7), (QStringList{"area ", "  area ", "    action Add", "    action Edit",
                                                 "    action View", "    action Delete", "  editor Roles"}));
  EXPECT_EQ(editForm.mid(editForm.size() - 3), (QStringList{"service ", "  action Ok", "  action Cancel"}));

  // Close: the administrators' role is a service record, only to be looked at.
  TTestArea* rolesPage = OpenFromMenu(QStringLiteral("SysRoles"));
  ASSERT_NE(rolesPage, nullptr);
  TEntityList* rolesList =
      rolesPage->FindByKindAndId(QStringLiteral("list"), QStringLiteral("List"))->View()->DomainList();
  rolesList->SelectEntity(FDomain->CollectionByName(QStringLiteral("SysRoles"))->EntityByID(1));
  QStringList viewForm;
  FPresenter.OnModal = [&](TTestArea* AWindow) {
    viewForm = AWindow->Tree();
    Button(AWindow, QStringLiteral("Close"))->Click();
  };
  Button(rolesPage, QStringLiteral("View"))->Click();
  EXPECT_EQ(viewForm.mid(viewForm.size() - 2), (QStringList{"service ", "  action Close"}));
  EXPECT_EQ(FPresenter.Windows, (QStringList{"main", "child", "child"}));
  EXPECT_EQ(Builder()->CurrentArea(), Main());
}

TEST_F(DeskUI, AnAdministratorAddsARecordThatIsStoredAndListed) {
  LogIn();
  TTestArea* page = OpenFromMenu(QStringLiteral("MailServices"));
  ASSERT_NE(page, nullptr);
  TTestArea* list = page->FindByKindAndId(QStringLiteral("list"), QStringLiteral("List"));
  ASSERT_EQ(list->View()->DomainList()->Count(), 3);

  FPresenter.OnModal = [&](TTestArea* AWindow) {
    for (const auto& [field, value] : {std::pair{"Name", "Рабочая почта"}, {"SmtpHost", "smtp.example.org"}}) {
      TTestArea* editor = AWindow->FindByKindAndId(QStringLiteral("editor"), QString::fromUtf8(field));
      ASSERT_NE(editor, nullptr) << field;
      editor->View()->SetFieldValue(editor->Holder(), QString::fromUtf8(value));
    }
    Button(AWindow, QStringLiteral("Ok"))->Click();
  };
  Button(page, QStringLiteral("Add"))->Click();
  EXPECT_EQ(FPresenter.Windows, (QStringList{"main", "child"}));
  EXPECT_TRUE(FInteractor->Session()->Holders().empty());

  // Shown in the list...
  TEntityList* shown = list->View()->DomainList();
  ASSERT_EQ(shown->Count(), 4);
  TEntity* added = nullptr;
  for (TEntity* entity : shown->Entities())
    if (VarToStr(entity->GetFieldValue(QStringLiteral("Name"))) == QStringLiteral("Рабочая почта")) added = entity;
  ASSERT_NE(added, nullptr);
  EXPECT_GT(added->ID(), 0);
  bool announced = false;
  for (const auto& refresh : list->Refreshes())
    if (refresh.first == dckEntityAdded && refresh.second == added) announced = true;
  EXPECT_TRUE(announced);

  // ...and stored: another start of the desk on the same database reads it.
  const int32_t id = added->ID();
  FInteractor.reset();
  FDomain.reset();
  std::unique_ptr<TDomain> again = Start();
  TEntity* stored = again->CollectionByName(QStringLiteral("MailServices"))->EntityByID(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(VarToStr(stored->GetFieldValue(QStringLiteral("Name"))), QStringLiteral("Рабочая почта"));
  EXPECT_EQ(VarToStr(stored->GetFieldValue(QStringLiteral("SmtpHost"))), QStringLiteral("smtp.example.org"));
  EXPECT_TRUE(QFileInfo::exists(DomainsDir + QStringLiteral("corvalisdemo/database.sqlite")));
}

// What a field view showed at each of its changes, as an editor reads it.
class TShownValues : public TDomainListener {
 public:
  explicit TShownValues(TView* AView) : FView(AView) { FView->AddListener(this); }
  ~TShownValues() override { FView->RemoveListener(this); }
  void DomainChanged(const TDomainChangeMessage& AMessage) override {
    if (AMessage.Kind == dckFieldChanged) Values << VarToStr(FView->FieldValue());
  }
  QStringList Values;

 private:
  TView* FView;
};

// The main window's status panel: the day's sending status beside the date
// it is counted for, and the progress the bank exchange reports.
TEST_F(DeskUI, TheStatusPanelShowsTheDaysStatusAndTheProgress) {
  TEntity* fund = nullptr;
  ASSERT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    fund = FDomain->CollectionByName(QStringLiteral("MutualFunds"))->CreateNewEntity(AHolder);
    AHolder->SetFieldValue(fund, QStringLiteral("Name"), QStringLiteral("Альфа"));
    AHolder->SetFieldValue(fund, QStringLiteral("Disabled"), false);
    return true;
  }));
  LogIn();
  const QStringList tree = Main()->Tree();
  const qsizetype panel = tree.lastIndexOf(QStringLiteral("area "));
  // The check's date sits in the check's panel, and the record's fields in
  // a layout of their collection, so a configuration without them skips
  // the whole panel instead of failing on a path below an unknown name.
  EXPECT_EQ(tree.mid(panel), (QStringList{"area ", "  action CheckSendingStatus", "    editor Date",
                                          "  area VisualState?childlayout=StatusBar", "    area Current",
                                          "      editor SendingStatus", "      editor Spinner", "      editor Text"}));
  TTestArea* date = Main()->FindByKindAndId(QStringLiteral("editor"), QStringLiteral("Date"));
  TTestArea* status = Main()->FindByKindAndId(QStringLiteral("editor"), QStringLiteral("SendingStatus"));
  TTestArea* text = Main()->FindByKindAndId(QStringLiteral("editor"), QStringLiteral("Text"));
  TTestArea* spinner = Main()->FindByKindAndId(QStringLiteral("editor"), QStringLiteral("Spinner"));
  ASSERT_TRUE(date && status && text && spinner);
  TEntity* visual = FDomain->CollectionByName(QStringLiteral("VisualState"))->First();
  EXPECT_EQ(status->View()->ParentDomainObject(), visual);
  EXPECT_EQ(text->View()->ParentDomainObject(), visual);

  // The day the check counts is the one its date shows (today at first).
  const TDateTime day = VarAsDateTime(date->View()->FieldValue());
  EXPECT_EQ(day.Value, DateOf(AppNow()).Value);
  UpdateSendingStatus(FDomain.get(), nullptr, nullptr, day);
  EXPECT_EQ(VarToStr(status->View()->FieldValue()), QStringLiteral("Загружено 0 из 1 фондов"));

  // A report given a fund refreshes the status for the panel's date: the
  // reaction finds the check's view under the root view.
  TShownValues shownStatus(status->View());
  TEntity* report = nullptr;
  ASSERT_TRUE(FInteractor->Session()->AtomicModification([&](TChangeHolder* AHolder) {
    report = FDomain->CollectionByName(QStringLiteral("BankReports"))->CreateNewEntity(AHolder);
    AHolder->SetFieldState(report, QStringLiteral("State"), rssRegistered);
    AHolder->SetFieldValue(report, QStringLiteral("ReportDate"), day);
    AHolder->SetFieldEntity(report, QStringLiteral("Fund"), fund);
    return true;
  }));
  EXPECT_EQ(shownStatus.Values, (QStringList{"Загружено 1 из 1 фондов"}));

  // The bank exchange's progress: the text while it runs, cleared after.
  TShownValues shownText(text->View());
  TShownValues shownSpinner(spinner->View());
  auto* bank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension(QStringLiteral("BankService")));
  ASSERT_NE(bank, nullptr);
  bank->SendPreparedReport(FInteractor->Session(), report);
  EXPECT_EQ(shownText.Values, (QStringList{"ОТПРАВКА...", ""}));
  EXPECT_EQ(shownSpinner.Values, (QStringList{"1", "0"}));
}

}  // namespace
