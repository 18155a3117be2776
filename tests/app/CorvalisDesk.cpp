/*
 * Sets up and drives the reporting desk for tests. SetUp prepares temp folders, default format
 * settings, the SQLite storage, a clock that reads FNow and the demo configuration, and only then
 * runs the base fixture's set-up. Start and Stop create and free the domain held in FDomain. Add,
 * AddEmployee, AddFund and AddReport each go through Modify, which wraps the caller's changes in
 * one atomic modification of a session. These helpers read FDomain, so Start must run before them.
 * ReportFileXml and WriteReport produce report files in the reports folder under the temp path.
 */
#include "CorvalisDesk.h"

#include <QDir>
#include <QFile>

#include "application/uAppClock.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"

void TCorvalisDeskTest::SetUp() {
  UseTempFolders();
  FormatSettings() = TFormatSettings();
  RegisterSQLiteStorage();
  // At's default time makes this 2020-03-02 12:00. The lambda reads FNow on every call, so a later
  // SetNow moves the desk's clock without installing it again.
  FNow = At(2020, 3, 2);
  SetAppClock([this] { return FNow; });
  TDeskFixture::SetUp();
  RegisterCorvalisDemoScript();
  // Configuration() looks the configuration up by this same name, so the two must stay equal.
  OpenConfiguration(QStringLiteral("CorvalisDemo"));
}

void TCorvalisDeskTest::TearDown() {
  // Stop runs before the base tear-down, so the domain is freed while everything the fixture set
  // up still exists. The clock is cleared last because its lambda captures this.
  Stop();
  TDeskFixture::TearDown();
  SetAppClock(nullptr);
}

TDomain* TCorvalisDeskTest::Start() {
  // A running domain is stopped first, so a second Start is a fresh start on the same
  // configuration and storage. Tests use this to check what was really stored.
  Stop();
  FDomain = std::make_unique<TDomain>(nullptr, Configuration(), nullptr, QStringLiteral("black"), QString());
  FDomain->OpenStorage();
  FDomain->Run();
  return FDomain.get();
}

void TCorvalisDeskTest::Stop() {
  // Without a domain this does nothing, so a test's own Stop followed by the one in TearDown
  // causes no second stop.
  if (!FDomain) return;
  FDomain->Stop();
  FDomain.reset();
}

TCorvalisDemoScript* TCorvalisDeskTest::Script() const {
  // The static_cast relies on the configuration's script being the demo script registered in
  // SetUp.
  return static_cast<TCorvalisDemoScript*>(Configuration()->Script());
}

QString TCorvalisDeskTest::FilesDir() const {
  const QString dir = FTemp.Path() + QStringLiteral("/reports");
  // mkpath makes the folder on every call when it is missing, so callers can write into the
  // returned path at once.
  QDir().mkpath(dir);
  return dir;
}

bool TCorvalisDeskTest::Modify(const std::function<void(TChangeHolder*)>& AChange, TUserSession* ASession) {
  // A null ASession falls back to the domain's own session. The lambda always returns true, so the
  // result is whatever AtomicModification reports.
  TUserSession* session = ASession ? ASession : FDomain->DomainSession();
  return session->AtomicModification([&](TChangeHolder* AHolder) {
    AChange(AHolder);
    return true;
  });
}

TEntity* TCorvalisDeskTest::Add(const QString& ACollection, const QList<QPair<QString, Variant>>& AValues,
                                TUserSession* ASession) {
  TEntity* entity = nullptr;
  // A failed modification shows up as a test failure that names the collection, and the pointer is
  // returned anyway.
  EXPECT_TRUE(Modify(
      [&](TChangeHolder* AHolder) {
        entity = Coll(ACollection)->CreateNewEntity(AHolder);
        for (const auto& [name, value] : AValues) {
          // An object Variant becomes an entity reference through VarAsEntity; any other value is
          // stored as a plain field value.
          if (value.IsObject())
            AHolder->SetFieldEntity(entity, name, VarAsEntity(value));
          else
            AHolder->SetFieldValue(entity, name, value);
        }
      },
      ASession))
      << ACollection.toStdString();
  return entity;
}

TEntity* TCorvalisDeskTest::AddEmployee(const QString& ALogin, const QString& APassword) {
  // The name repeats the login, and the password is passed as plain text in PasswordText.
  return Add(QStringLiteral("Employees"), {{"Login", ALogin}, {"Name", ALogin}, {"PasswordText", APassword}});
}

TUserSession* TCorvalisDeskTest::LoginAs(const QString& ALogin, const QString& APassword) {
  return FDomain->Login(ALogin, APassword);
}

TEntity* TCorvalisDeskTest::AddFund(const QString& AName, const QString& ARegID, const QString& AFullName) {
  return Add(
      QStringLiteral("MutualFunds"),
      {{"Name", AName}, {"RegID", ARegID}, {"FullName", AFullName.isEmpty() ? AName : AFullName}, {"Disabled", false}});
}

TEntity* TCorvalisDeskTest::AddReport(const QString& ASourceFile, TEntity* AFund, TUserSession* ASession) {
  TEntity* report = nullptr;
  EXPECT_TRUE(Modify(
      [&](TChangeHolder* AHolder) {
        report = Coll(QStringLiteral("BankReports"))->CreateNewEntity(AHolder);
        AHolder->SetFieldValue(report, QStringLiteral("SourceFile"), ASourceFile);
        // A null fund is replaced by NullEntity, so the Fund field is always set, right after
        // SourceFile.
        AHolder->SetFieldEntity(report, QStringLiteral("Fund"), AFund ? AFund : NullEntity());
      },
      ASession));
  return report;
}

QByteArray ReportFileXml(const QString& AOutgoingNumber, const QString& AOutgoingDate, const QString& AFileDate,
                         const QString& AFundID, const QString& AReportDate) {
  // An empty text yields an empty string, so the element is left out. element("X", "") gives ""
  // while element("X", "N-1") gives "<av:X>N-1</av:X>".
  const auto element = [](const char* AName, const QString& AText) {
    return AText.isEmpty() ? QString() : QStringLiteral("<av:%1>%2</av:%1>").arg(QString::fromUtf8(AName), AText);
  };
  // Only the five values vary; the namespace and the nesting of the sheets and sections are fixed.
  const QString xml = QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<av:Отчетность xmlns:av=\"urn:corvalis:test\">"
                          "<av:Лист_Отчетность><av:СопроводительноеПисьмо>") +
                      element("НомерРегистрации", AOutgoingNumber) + element("ДатаРегистрации", AOutgoingDate) +
                      QStringLiteral("</av:СопроводительноеПисьмо>") + element("ДатаПредставления", AFileDate) +
                      QStringLiteral("<av:Раздел1РеквизитыПИФ>") + element("РегистрНомерПИФ", AFundID) +
                      QStringLiteral(
                          "</av:Раздел1РеквизитыПИФ><av:Раздел2ПараметрыОтчета><av:Таблица_Раздел2ПараметрыОтчета>"
                          "<av:Таблица_ПараметрыОтчетаСтроки_1>") +
                      element("Раздел2Кол1_ТекущаяДата", AReportDate) +
                      QStringLiteral(
                          "</av:Таблица_ПараметрыОтчетаСтроки_1></av:Таблица_Раздел2ПараметрыОтчета>"
                          "</av:Раздел2ПараметрыОтчета></av:Лист_Отчетность></av:Отчетность>\n");
  return xml.toUtf8();
}

QString TCorvalisDeskTest::WriteReport(const QString& AName, const QString& AOutgoingNumber, const QString& AFileDate,
                                       const QString& AReportDate, const QString& AFundID) {
  // The returned full path is the value tests hand to AddReport as SourceFile.
  const QString path = FilesDir() + QLatin1Char('/') + AName;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The outgoing date is always 2020-03-05T10:00:00; only the number, the file and report dates
  // and the fund ID come from the caller.
  file.write(ReportFileXml(AOutgoingNumber, QStringLiteral("2020-03-05T10:00:00"), AFileDate, AFundID, AReportDate));
  return path;
}
