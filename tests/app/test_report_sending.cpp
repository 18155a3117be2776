// A journal record on its way out: signed, archived and encrypted so that
// outside tools open what we wrote, handed to the bank, resumed after a stop
// without a second message, and the program's parameter taken in and sent.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "CorvalisDesk.h"
#include "application/uBankServiceDemo.h"
#include "application/uCryptoProfiles.h"
#include "application/uReportLifeCycle.h"
#include "src/Common/uTask.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/uException.h"
#include "support/UIFakes.h"

namespace {

// Key material is slow to make under the sanitizers: one profile per suite,
// copied into each test's desk.
class ReportSending : public TCorvalisDeskTest {
 protected:
  static void SetUpTestSuite() {
    FKeys = std::make_unique<TTempFolder>();
    // Neither we nor the openssl child may rely on the machine's configuration.
    FKeys->Write("openssl.cnf", QByteArray());
    qputenv("OPENSSL_CONF", QFile::encodeName(FKeys->File("openssl.cnf")));
    CreateCryptoProfile(FKeys->File("Profiles"), "Main");
  }
  static void TearDownTestSuite() {
    qunsetenv("OPENSSL_CONF");
    FKeys.reset();
  }

  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    SetNow(At(2020, 3, 5));
    const QString profiles = WorkDir() + "/Profiles";
    QDir().mkpath(profiles);
    for (const QString& name : QDir(FKeys->File("Profiles")).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(FKeys->File("Profiles/" + name), profiles + "/" + name));
    StartTaskEngine();
    StartDesk();
  }
  void TearDown() override {
    Stop();
    StopTaskEngine();
    TCorvalisDeskTest::TearDown();
  }
  // A start of the program with the fund "Альфа" on FilesDir().
  void StartDesk() {
    Start();
    FSession = LoginAs("admin", "vyrt");
    ASSERT_TRUE(FSession);
    auto* bank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension("BankService"));
    ASSERT_TRUE(bank);
    bank->SetPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    FFund = Coll("MutualFunds")->FindOne(FSession, "Name=:N", {"Альфа"});
    if (!FFund) {
      FFund = AddFund("Альфа");
      ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(FFund, "RootFolder", FilesDir()); }));
      SetConstant("CryptoARMProfile", "Main");
    }
  }

  void SetConstant(const QString& AName, const Variant& AValue) {
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(Coll("SysConstants")->First(), AName, AValue); }));
  }
  // A new journal record for a new report file "<AName>.xtdd".
  TEntity* NewReport(const QString& AName) {
    const QString path = WriteReport(AName + ".xtdd", "200305/100000", "2020-03-05", "05.03.2020");
    TEntity* report = CreateNewReport(FSession, FFund, path);
    EXPECT_TRUE(report);
    return report;
  }
  // A record as a stopped run left it: in AState, with a message at the bank
  // from state 3 on and its package on disk.
  TEntity* LeftInState(const QString& AName, int AState) {
    TEntity* report = NewReport(AName);
    const QString package = FilesDir() + "/" + AName + ".zip.enc";
    WriteFile(package, "package");
    EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", AState);
      AHolder->SetFieldValue(report, "ReportFile", package);
      if (HasMessage(AState)) {
        AHolder->SetFieldValue(report, "MessageId", "message-" + AName);
        AHolder->SetFieldValue(report, "FileId", "file-" + AName);
      }
    }));
    return report;
  }
  // The states in which the bank has a message for the report.
  static bool HasMessage(int AState) {
    return AState == rssRESTMessageCreated || AState == rssRESTSessionCreated || AState == rssFilesSent ||
           AState == rssProcessing || AState == rssRegistered;
  }
  static void WriteFile(const QString& APath, const QByteArray& ABytes) {
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
  }
  static QByteArray ReadFile(const QString& APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  static QString Text(TEntity* AEntity, const char* AField) {
    return VarToStr(AEntity->GetFieldValue(QLatin1String(AField)));
  }
  // The files of the reports' folder, hidden ones too.
  QStringList Files() const {
    return QDir(FilesDir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QString DomainLog() const {
    QFile file(LocalAppDataDir + "/Tervana/corvalisdemo/domain_log.txt");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  int ReportCount() const {
    int count = 0;
    for (int i = 0; i < Coll("BankReports")->Count(); ++i)
      count += Coll("BankReports")->GetEntity(i)->Deleted() ? 0 : 1;
    return count;
  }
  // A report action run from the journal, as its button does.
  bool RunOn(TFakeInteractor& AUI, TObject* AContext, const QString& AName) {
    TDefinition* reports = Configuration()->DefinitionByName("BankReports");
    TFakeView* view = AUI.Root()->Add(AName, dkAction, reports->ActionByName(AName));
    return Script()->InternalExecuteAction(view, AName, AContext, nullptr, nullptr);
  }
  static QString Key(const char* AName) { return FKeys->File(QStringLiteral("Profiles/") + QLatin1String(AName)); }
  static int OpenSSL(const QStringList& AArguments) {
    return RunProgram("openssl", QStringList{"cms", "-engine", "gost"} + AArguments);
  }

  static std::unique_ptr<TTempFolder> FKeys;
  TUserSession* FSession = nullptr;
  TEntity* FFund = nullptr;
};

std::unique_ptr<TTempFolder> ReportSending::FKeys;

}  // namespace

// What "SignAndCrypt" leaves is read by outside tools: the archive by
// Python's zipfile (two deflated entries named by file name), the envelope
// by openssl with the bank's key (giving the archive back), the signature by
// openssl against our certificate.
TEST_F(ReportSending, ThePackageOpensWithOutsideTools) {
  TEntity* report = NewReport("r");
  const QString source = FilesDir() + "/r.xtdd";
  TFakeInteractor ui(FSession);
  EXPECT_TRUE(RunOn(ui, report, "SignAndCrypt"));
  EXPECT_TRUE(ui.Calls.isEmpty()) << ui.Calls.join(" | ").toStdString();
  EXPECT_EQ(GetReportState(report), rssPrepared);
  const QString archive = FilesDir() + "/r.zip";
  EXPECT_EQ(Text(report, "ReportFile"), archive + ".enc");
  // Nothing but the finished files: no temporary one stays behind.
  EXPECT_EQ(Files(), QStringList({"r.xtdd", "r.xtdd.sig", "r.zip", "r.zip.enc"}));

  QByteArray listing;
  const QString script = QStringLiteral(
      "import hashlib, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "        print(i.filename, i.compress_type, hashlib.sha256(z.read(i)).hexdigest())\n");
  ASSERT_EQ(RunProgram("/usr/bin/python3", {"-c", script, archive}, &listing), 0);
  const auto sha = [](const QString& APath) {
    return QCryptographicHash::hash(ReadFile(APath), QCryptographicHash::Sha256).toHex();
  };
  EXPECT_EQ(listing, "r.xtdd 8 " + sha(source) + "\nr.xtdd.sig 8 " + sha(source + ".sig") + "\n");

  const QString opened = FilesDir() + "/opened.zip";
  ASSERT_EQ(OpenSSL({"-decrypt", "-binary", "-inform", "DER", "-in", archive + ".enc", "-inkey", Key("Main_bank.key"),
                     "-recip", Key("Main_bank.pem"), "-out", opened}),
            0);
  EXPECT_EQ(ReadFile(opened), ReadFile(archive));

  const QString verified = FilesDir() + "/verified.xtdd";
  ASSERT_EQ(OpenSSL({"-verify", "-binary", "-inform", "DER", "-in", source + ".sig", "-CAfile", Key("Main.pem"), "-out",
                     verified}),
            0);
  EXPECT_EQ(ReadFile(verified), ReadFile(source));
}

// A preparation that cannot be done says so and changes nothing.
TEST_F(ReportSending, AFailedPreparationIsReported) {
  struct TCase {
    const char* Name;
    std::function<void(TEntity*)> Break;
  };
  const TCase cases[] = {
      {"no profile", [this](TEntity*) { SetConstant("CryptoARMProfile", " "); }},
      {"unknown profile", [this](TEntity*) { SetConstant("CryptoARMProfile", "Нет такого"); }},
      {"no source file", [](TEntity* AReport) { QFile::remove(Text(AReport, "SourceFile")); }},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetConstant("CryptoARMProfile", "Main");
    TEntity* report = NewReport(QStringLiteral("r%1").arg(++n));
    c.Break(report);
    TFakeInteractor ui(FSession);
    EXPECT_TRUE(RunOn(ui, report, "SignAndCrypt"));
    EXPECT_EQ(ui.Calls, QStringList({"message Подготовка сообщения из файла не удалась"}));
    EXPECT_EQ(GetReportState(report), rssNew);
    EXPECT_EQ(Text(report, "ReportFile"), "");
    EXPECT_FALSE(QFile::exists(FilesDir() + QStringLiteral("/r%1.zip.enc").arg(n)));
  }
}

// The archive is written whole or not at all: a member that cannot be read
// leaves the archive that was there as it was, and no temporary file.
TEST_F(ReportSending, TheArchiveIsWrittenWholeOrNotAtAll) {
  const QString archive = FilesDir() + "/a.zip";
  WriteFile(archive, "the archive of the last run");
  WriteFile(FilesDir() + "/one.xtdd", "one");
  QDir().mkpath(FilesDir() + "/sub");
  WriteFile(FilesDir() + "/sub/two.sig", "two");
  EXPECT_THROW(ZipReportFiles(archive, {FilesDir() + "/one.xtdd", FilesDir() + "/missing.sig"}), Exception);
  EXPECT_EQ(ReadFile(archive), "the archive of the last run");
  EXPECT_EQ(Files(), QStringList({"a.zip", "one.xtdd"}));

  ZipReportFiles(archive, {FilesDir() + "/one.xtdd", FilesDir() + "/sub/two.sig"});
  QByteArray listing;
  ASSERT_EQ(RunProgram("/usr/bin/python3",
                       {"-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "print([(i.filename, i.compress_type, z.read(i).decode()) for i in z.infolist()])",
                        archive},
                       &listing),
            0);
  EXPECT_EQ(listing, "[('one.xtdd', 8, 'one'), ('two.sig', 8, 'two')]\n");
  EXPECT_EQ(Files(), QStringList({"a.zip", "one.xtdd"}));
}

// Without a signing profile an encrypted archive made by hand is sent as it
// is; without one either there is nothing to send.
TEST_F(ReportSending, AHandMadePackageIsSentAsItIs) {
  SetConstant("CryptoARMProfile", "");
  TEntity* report = NewReport("r");
  EXPECT_FALSE(PrepareAndSendReport(FSession, report));
  EXPECT_EQ(GetReportState(report), rssNew);
  EXPECT_EQ(Text(report, "MessageId"), "");

  const QString package = FilesDir() + "/r.zip.enc";
  WriteFile(package, "made by hand");
  EXPECT_TRUE(PrepareAndSendReport(FSession, report));
  EXPECT_EQ(Text(report, "ReportFile"), package);
  EXPECT_EQ(GetReportState(report), rssProcessing);
  EXPECT_EQ(ReadFile(package), "made by hand");
}

// A package that is missing stops the report at the upload, with the
// exception passed on; after the next start, once the file is there,
// "SendToBank" takes it on from there with the same message.
TEST_F(ReportSending, AMissingPackageStopsTheUploadUntilItIsThere) {
  TEntity* report = NewReport("r");
  ASSERT_TRUE(SignAndCryptReport(FSession, report));
  const QString package = Text(report, "ReportFile");
  const QByteArray bytes = ReadFile(package);
  QFile::remove(package);
  EXPECT_THROW(PrepareAndSendReport(FSession, report), Exception);
  EXPECT_EQ(GetReportState(report), rssRESTSessionCreated);
  const QString message = Text(report, "MessageId");
  EXPECT_FALSE(message.isEmpty());

  const int id = report->ID();
  StartDesk();
  report = Coll("BankReports")->EntityByID(id);
  ASSERT_TRUE(report);
  EXPECT_EQ(GetReportState(report), rssRESTSessionCreated);
  WriteFile(package, bytes);
  TFakeInteractor ui(FSession);
  EXPECT_TRUE(RunOn(ui, report, "SendToBank"));
  EXPECT_EQ(GetReportState(report), rssProcessing);
  EXPECT_EQ(Text(report, "MessageId"), message);
}

// Sending goes on where a stopped run left it: a report the bank has a
// message for is never prepared again (which would ask for a second
// message), and a sent report or one of another fund is left alone.
TEST_F(ReportSending, SendingResumesWithoutASecondMessage) {
  struct TCase {
    int State;
    bool Sent;
    int After;
  };
  const TCase cases[] = {
      {rssNew, true, rssProcessing},
      {rssPrepared, true, rssProcessing},
      {rssOverdued, true, rssProcessing},
      {rssRESTMessageCreated, true, rssProcessing},
      {rssRESTSessionCreated, true, rssProcessing},
      {rssFilesSent, true, rssProcessing},
      {rssProcessing, false, rssProcessing},
      {rssRegistered, false, rssRegistered},
      {rssOtherFundBinding, false, rssOtherFundBinding},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.State);
    const QString name = QStringLiteral("s%1").arg(c.State);
    TEntity* report = LeftInState(name, c.State);
    const QString message = Text(report, "MessageId");
    EXPECT_EQ(PrepareAndSendReport(FSession, report), c.Sent);
    EXPECT_EQ(GetReportState(report), c.After);
    if (HasMessage(c.State)) {
      EXPECT_EQ(Text(report, "MessageId"), message);
    }
    // Only a report sent from the start is signed again.
    const bool signedAgain = c.State == rssNew || c.State == rssOverdued;
    EXPECT_EQ(QFile::exists(FilesDir() + "/" + name + ".xtdd.sig"), signedAgain);
  }
}

// The program's parameter: a report file taken into the journal and sent;
// the same file again, an empty parameter or a file of no fund changes
// nothing and leaves its reason in the log.
TEST_F(ReportSending, TheDefaultActionTakesInAndSendsAFile) {
  const QString path = WriteReport("r.xtdd", "200305/100000", "2020-03-05", "05.03.2020");
  EXPECT_TRUE(Script()->ExecuteDefaultAction(FSession, path));
  ASSERT_EQ(ReportCount(), 1);
  TEntity* report = Coll("BankReports")->FindOne(FSession, "SourceFile=:P", {path});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->GetFieldEntity("Fund"), FFund);
  EXPECT_EQ(GetReportState(report), rssProcessing);
  EXPECT_EQ(Text(report, "ReportFile"), FilesDir() + "/r.zip.enc");
  const QString message = Text(report, "MessageId");
  EXPECT_TRUE(DomainLog().contains("Execute external action: " + path)) << DomainLog();

  const QString outside = FTemp.Path() + "/elsewhere.xtdd";
  const struct {
    QString Parameter;
    QString Logged;
  } refused[] = {
      {path, QStringLiteral("Error: Файл [%1] уже есть в системе, идентификатор %2").arg(path).arg(report->ID())},
      {"", "Execute external action: \r\n"},
      {outside, "Error: Путь к файлу [" + outside + "] не привязан ни к одному ПИФу"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Parameter);
    EXPECT_FALSE(Script()->ExecuteDefaultAction(FSession, c.Parameter));
    EXPECT_TRUE(DomainLog().contains(c.Logged)) << DomainLog();
  }
  EXPECT_EQ(ReportCount(), 1);
  EXPECT_EQ(Text(report, "MessageId"), message);
}
