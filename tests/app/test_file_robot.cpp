// The robot jobs: the file robot's activation slots, its walk over the
// funds' folders (tagged files, markers, links, unreadable folders), and the
// sending robot that resumes cut-off reports, keeps one report's failure to
// itself and picks the reports whose status is due.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "CorvalisDesk.h"
#include "application/uBankServiceDemo.h"
#include "application/uFileRobot.h"
#include "src/Common/uDomainTask.h"
#include "src/Common/uMainThread.h"
#include "src/Common/uScheduler.h"
#include "src/Common/uTask.h"
#include "src/Platform/Domain/uChangeManager.h"

namespace {

constexpr std::chrono::milliseconds cLongEnough{20000};

TDateTime Time(int AHour, int AMinute, int ASecond) {
  return EncodeDateTime(2020, 3, 2, AHour, AMinute, ASecond, 0);
}

void WriteFile(const QString& APath, const QByteArray& ABytes = "x") {
  QDir().mkpath(QFileInfo(APath).path());
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << APath.toStdString();
  file.write(ABytes);
}

QByteArray ReadFile(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileRobot : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    StartTaskEngine();
    Start();
    TEntity* robot = AddEmployee("robot", "pw");
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->Session()->AddUserRole(AHolder, robot, cRoleServices); }));
    FRobot = LoginAs("robot", "pw");
    ASSERT_TRUE(FRobot);
    auto* bank = dynamic_cast<TBankServiceDemo*>(FDomain->ResolveExtension("BankService"));
    ASSERT_TRUE(bank);
    bank->SetPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    FFund = AddFund("Альфа");
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(FFund, "RootFolder", Root());
      AHolder->SetFieldValue(FFund, "NeedScanSubfolders", true);
    }));
    QDir().mkpath(Root());
    SetLastActivation(Time(9, 0, 0));
  }
  void TearDown() override {
    WaitForTasks();
    Stop();
    StopTaskEngine();
    TCorvalisDeskTest::TearDown();
  }

  QString Root() const { return FTemp.Path() + "/funds/alpha"; }
  // A report file of the fund, dated within the valid period.
  QString WriteReportFile(const QString& ARelative) {
    const QString path = Root() + "/" + ARelative;
    WriteFile(path, ReportFileXml("N-" + QFileInfo(path).baseName(), "2020-03-05T10:00:00", "2020-03-05",
                                  "0001-00000001", "04.03.2020"));
    return path;
  }
  // The package the robot sends when it cannot sign (no profile is set).
  static void WritePackage(const QString& ASource) { WriteFile(ASource.chopped(5) + ".zip.enc", "package"); }

  void SetLastActivation(TDateTime AValue) {
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(Coll("SysConstants")->First(), "LastActivationTime", AValue);
    }));
  }
  TDateTime LastActivation() const { return VarAsDateTime(FDomain->GetConstant("LastActivationTime")); }
  // The file robot in the next hour's slot, the one after the last handled.
  int Scan() {
    ++FHour;
    SetNow(Time(FHour, 0, 30));
    return ProcessNewFiles(FDomain.get());
  }
  TEntity* ReportOf(const QString& APath) const {
    for (int i = 0; i < Coll("BankReports")->Count(); ++i) {
      TEntity* report = Coll("BankReports")->GetEntity(i);
      if (!report->Deleted() && VarToStr(report->GetFieldValue("SourceFile")) == APath) return report;
    }
    return nullptr;
  }
  int ReportCount() const {
    int count = 0;
    for (int i = 0; i < Coll("BankReports")->Count(); ++i)
      count += Coll("BankReports")->GetEntity(i)->Deleted() ? 0 : 1;
    return count;
  }
  // The engine ends once every task posted has run.
  static void WaitForTasks() {
    StopTaskEngine();
    StartTaskEngine();
  }
  QString DomainLog() const {
    return QString::fromUtf8(ReadFile(LocalAppDataDir + "/Tervana/corvalisdemo/domain_log.txt"));
  }

  TUserSession* FRobot = nullptr;
  TEntity* FFund = nullptr;
  int FHour = 9;
};

}  // namespace

// One activation slot per interval: the first call in a slot records it and
// scans only when the slot before was handled; later calls in the slot do
// nothing. The answer is the time left to the next slot.
TEST_F(FileRobot, EachSlotIsHandledOnceAndScannedAfterAHandledOne) {
  struct TRow {
    const char* Name;
    int Interval;
    TDateTime Last;
    TDateTime Now;
    int Answer;
    TDateTime Recorded;
    bool Scanned;
  };
  const TRow rows[] = {
      {"the slot after the handled one", 60, Time(9, 0, 0), Time(10, 0, 30), 3570, Time(10, 0, 0), true},
      {"a second call in the slot", 60, Time(10, 0, 0), Time(10, 1, 20), 3520, Time(10, 0, 0), false},
      {"after a pause", 60, Time(7, 0, 0), Time(10, 0, 30), 3570, Time(10, 0, 0), false},
      {"quarter-hour slots", 15, Time(9, 45, 0), Time(10, 7, 10), 470, Time(10, 0, 0), true},
      {"the clock put back", 60, Time(12, 0, 0), Time(10, 0, 30), 3570, Time(10, 0, 0), false},
      {"the last second of a slot", 60, Time(9, 0, 0), Time(10, 59, 59), 1, Time(10, 0, 0), true},
  };
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const QString file = WriteReportFile(QStringLiteral("slot%1.xtdd").arg(++n));
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(Coll("SysConstants")->First(), "ActivationInterval", row.Interval);
    }));
    SetLastActivation(row.Last);
    SetNow(row.Now);
    EXPECT_EQ(ProcessNewFiles(FDomain.get()), row.Answer);
    EXPECT_DOUBLE_EQ(LastActivation().Value, row.Recorded.Value);
    EXPECT_EQ(ReportOf(file) != nullptr, row.Scanned);
    EXPECT_EQ(QFileInfo::exists(MarkerFileOf(file)), row.Scanned);
  }
  // Recorded in the storage.
  Start();
  EXPECT_DOUBLE_EQ(LastActivation().Value, Time(10, 0, 0).Value);
}

TEST_F(FileRobot, NothingHappensWithoutTheRobotLoggedIn) {
  const QString file = WriteReportFile("a.xtdd");
  FDomain->Logout(FRobot);
  ASSERT_EQ(GetRobotSession(FDomain.get()), nullptr);
  EXPECT_EQ(Scan(), 3570);
  EXPECT_DOUBLE_EQ(LastActivation().Value, Time(9, 0, 0).Value);
  EXPECT_EQ(ReportCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(MarkerFileOf(file)));
  // An administrator is no robot.
  ASSERT_TRUE(LoginAs("admin", "vyrt"));
  EXPECT_EQ(GetRobotSession(FDomain.get()), nullptr);
}

// A new file gets its report and marker in one slot and is sent in the next;
// a deleted marker is made again instead of sending.
TEST_F(FileRobot, AFileIsJournaledInOneSlotAndSentInTheNext) {
  const QString plain = WriteReportFile("a.xtdd");
  const QString unmarked = WriteReportFile("sub/b.xtdd");
  WritePackage(plain);
  WritePackage(unmarked);
  Scan();
  for (const QString& file : {plain, unmarked}) {
    ASSERT_TRUE(ReportOf(file)) << file.toStdString();
    EXPECT_EQ(GetReportState(ReportOf(file)), rssNew);
    EXPECT_TRUE(QFileInfo::exists(MarkerFileOf(file)));
  }
  ASSERT_TRUE(QFile::remove(MarkerFileOf(unmarked)));
  Scan();
  EXPECT_EQ(GetReportState(ReportOf(plain)), rssProcessing);
  EXPECT_EQ(GetReportState(ReportOf(unmarked)), rssNew);
  EXPECT_TRUE(QFileInfo::exists(MarkerFileOf(unmarked)));
  Scan();
  EXPECT_EQ(GetReportState(ReportOf(unmarked)), rssProcessing);
  EXPECT_EQ(ReportCount(), 2);
}

// x#a1.xtdd is copied to #a1/x.xtdd with its marker and a report; the tagged
// file itself gets neither, and the copy is made once.
TEST_F(FileRobot, ATaggedFileIsCopiedIntoTheFolderOfItsTagOnce) {
  for (const bool subfolders : {true, false}) {
    SCOPED_TRACE(subfolders ? "with subfolders" : "without subfolders");
    const QString tag = subfolders ? "#a1" : "#b2";
    const QString tagged = WriteReportFile("x" + tag + ".xtdd");
    const QString copy = Root() + "/" + tag + "/x.xtdd";
    ASSERT_TRUE(
        Modify([&](TChangeHolder* AHolder) { AHolder->SetFieldValue(FFund, "NeedScanSubfolders", subfolders); }));
    const int before = ReportCount();
    Scan();
    EXPECT_EQ(ReadFile(copy), ReadFile(tagged));
    EXPECT_TRUE(QFileInfo::exists(MarkerFileOf(copy)));
    ASSERT_TRUE(ReportOf(copy));
    EXPECT_EQ(ReportOf(copy)->GetFieldEntity("Fund"), FFund);
    EXPECT_EQ(ReportOf(tagged), nullptr);
    EXPECT_FALSE(QFileInfo::exists(MarkerFileOf(tagged)));
    EXPECT_EQ(ReportCount(), before + 1);

    WriteFile(copy, ReadFile(tagged) + "<!-- edited -->");
    WritePackage(copy);
    Scan();
    EXPECT_TRUE(ReadFile(copy).endsWith("<!-- edited -->"));
    EXPECT_EQ(ReportCount(), before + 1);
    // The copy is reached either way and sent in its second slot.
    EXPECT_EQ(GetReportState(ReportOf(copy)), rssProcessing);
  }
}

// A file already in the journal (the program stopped before its marker, or
// the journal names it in another case) keeps its one report.
TEST_F(FileRobot, AJournaledFileIsNeverJournaledTwice) {
  const QString first = WriteReportFile("c.xtdd");
  const QString second = WriteReportFile("D.xtdd");
  AddReport(first, FFund);
  AddReport(Root() + "/d.xtdd", FFund);
  Start();  // the next start of the program
  FRobot = LoginAs("robot", "pw");
  ASSERT_TRUE(FRobot);
  Scan();
  EXPECT_EQ(ReportCount(), 2);
  EXPECT_TRUE(QFileInfo::exists(MarkerFileOf(first)));
  EXPECT_TRUE(QFileInfo::exists(MarkerFileOf(second)));
}

// The walk stays inside the fund's folder and walks each folder once; what
// it passes over is logged and the scan goes on.
TEST_F(FileRobot, TheWalkStaysInsideTheFundsFolder) {
  const QString outside = FTemp.Path() + "/outside";
  WriteFile(outside + "/secret.xtdd");
  WriteFile(Root() + "/top.XTDD");
  WriteFile(Root() + "/notes.txt");
  WriteFile(Root() + "/.hidden.xtdd");
  WriteFile(Root() + "/inner/deep.xtdd");
  ASSERT_TRUE(QFile::link(outside, Root() + "/out"));
  ASSERT_TRUE(QFile::link(outside + "/secret.xtdd", Root() + "/secret.xtdd"));
  ASSERT_TRUE(QFile::link(Root(), Root() + "/inner/loop"));
  ASSERT_TRUE(QFile::link(Root() + "/inner", Root() + "/again"));
  ASSERT_TRUE(QFile::link(Root() + "/inner/deep.xtdd", Root() + "/alias.xtdd"));
  QStringList skipped;
  const auto skip = [&skipped](const QString& APath, const QString&) { skipped << APath; };
  const auto sorted = [](QStringList AList) {
    AList.sort();
    return AList;
  };

  const QStringList found = ListReportFiles(Root(), true, skip);
  // "inner" is reached one way or the other, whichever the folder lists first.
  const QString deep = found.contains(Root() + "/inner/deep.xtdd") ? "/inner/deep.xtdd" : "/again/deep.xtdd";
  EXPECT_EQ(sorted(found), sorted({Root() + "/alias.xtdd", Root() + "/top.XTDD", Root() + deep}));
  EXPECT_EQ(sorted(skipped), sorted({Root() + "/out", Root() + "/secret.xtdd"}));
  EXPECT_EQ(sorted(ListReportFiles(Root(), false, nullptr)), sorted({Root() + "/alias.xtdd", Root() + "/top.XTDD"}));

  // A root that is no folder gives nothing and says so.
  skipped.clear();
  EXPECT_TRUE(ListReportFiles(Root() + "/missing", true, skip).isEmpty());
  EXPECT_EQ(skipped, QStringList({Root() + "/missing"}));

  Scan();
  EXPECT_EQ(ReportCount(), 3);
  EXPECT_TRUE(DomainLog().contains(Root() + "/out"));
}

namespace {

// As root permissions do not bite: the walk then runs as "nobody".
class TUnprivileged {
 public:
  // AFolders: what "nobody" must be able to list.
  explicit TUnprivileged(const QStringList& AFolders) {
    if (::geteuid() != 0) return;
    for (const QString& folder : AFolders)
      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    FSwitched = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~TUnprivileged() {
    if (FSwitched && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
  }
  bool Usable() const { return ::geteuid() != 0; }

 private:
  bool FSwitched = false;
};

}  // namespace

TEST_F(FileRobot, AnUnreadableFolderIsSkippedAndTheWalkGoesOn) {
  WriteFile(Root() + "/closed/hidden.xtdd");
  WriteFile(Root() + "/open/seen.xtdd");
  ASSERT_TRUE(QFile::setPermissions(Root() + "/closed", QFileDevice::Permissions()));
  QStringList skipped;
  QStringList found;
  bool usable = false;
  {
    TUnprivileged unprivileged({FTemp.Path(), FTemp.Path() + "/funds", Root(), Root() + "/open"});
    usable = unprivileged.Usable();
    found = ListReportFiles(Root(), true, [&skipped](const QString& APath, const QString&) { skipped << APath; });
  }
  QFile::setPermissions(Root() + "/closed", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!usable) GTEST_SKIP() << "cannot leave root";
  EXPECT_EQ(found, QStringList({Root() + "/open/seen.xtdd"}));
  EXPECT_EQ(skipped, QStringList({Root() + "/closed"}));
}

// One report failing at the bank: the others are still sent, the
// administrators hear of it once, and the job keeps its place.
TEST_F(FileRobot, AFailingReportTouchesOnlyItself) {
  const QString broken = WriteReportFile("sent/broken.xtdd");
  const QString fine = WriteReportFile("sent/fine.xtdd");
  WritePackage(fine);
  TEntity* first = AddReport(broken, FFund);
  TEntity* second = AddReport(fine, FFund);
  for (const auto& [report, source] : {std::pair{first, broken}, std::pair{second, fine}})
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", rssPrepared);
      AHolder->SetFieldValue(report, "ReportFile", source.chopped(5) + ".zip.enc");
    }));
  TScheduler* scheduler = Configuration()->Scheduler();
  TDateTime clock = Now();
  scheduler->SetClock([&clock] { return clock; });
  const auto notices = [this] {
    QStringList links;
    TCollection* all = Coll("SysNotifications");
    for (int i = 0; i < all->Count(); ++i) links << VarToStr(all->GetEntity(i)->GetFieldValue("ActionLink"));
    return links;
  };
  const auto adminNotices = [this] { return Coll("SysUsers")->EntityByID(1)->GetFieldList("Notifications").size(); };

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    clock = TDateTime(clock.Value + 1.0);  // every job is due
    scheduler->Tick();
    WaitForTasks();
    EXPECT_EQ(GetReportState(first), rssRESTSessionCreated);
    EXPECT_EQ(GetReportState(second), rssProcessing);
    ASSERT_EQ(notices().size(), 1) << notices().join(", ").toStdString();
    EXPECT_TRUE(notices()[0].startsWith(QStringLiteral("RobotSendFailure:%1:").arg(first->ID())));
    EXPECT_EQ(adminNotices(), 1u);
    EXPECT_EQ(scheduler->WaitingTaskCount(), 2);
  }
  EXPECT_TRUE(DomainLog().contains(QStringLiteral("ID %1").arg(first->ID())));
  scheduler->SetClock(nullptr);
}

// A report cut off in the middle of sending goes on from its state: the
// bank keeps its one message. States outside the sending loop stay.
TEST_F(FileRobot, ACutOffReportIsResumedFromItsState) {
  struct TRow {
    int State;
    int After;
  };
  const TRow rows[] = {{rssRESTMessageCreated, rssProcessing}, {rssRESTSessionCreated, rssProcessing},
                       {rssFilesSent, rssProcessing},          {rssOverdued, rssOverdued},
                       {rssAbsentInBank, rssAbsentInBank},     {rssOtherFundBinding, rssOtherFundBinding}};
  std::vector<TEntity*> reports;
  for (const TRow& row : rows) {
    const QString source = WriteReportFile(QStringLiteral("cut/s%1.xtdd").arg(row.State));
    WritePackage(source);
    TEntity* report = AddReport(source, FFund);
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", row.State);
      AHolder->SetFieldValue(report, "ReportFile", source.chopped(5) + ".zip.enc");
      AHolder->SetFieldValue(report, "MessageId", "m" + QString::number(row.State));
      AHolder->SetFieldValue(report, "FileId", "f" + QString::number(row.State));
    }));
    reports.push_back(report);
  }
  EXPECT_EQ(UpdateExistingReports(FDomain.get()), 600 * 60);
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(rows[i].State);
    EXPECT_EQ(GetReportState(reports[i]), rows[i].After);
    EXPECT_EQ(VarToStr(reports[i]->GetFieldValue("MessageId")), "m" + QString::number(rows[i].State));
  }
}

// The status requests go to reports in state 7 whose bank status is
// "Draft", "Sent" or "Delivered", and "Processing" once the request interval
// has passed since the last request.
TEST_F(FileRobot, StatusRequestsGoToTheReportsWhoseStatusIsDue) {
  struct TRow {
    const char* Name;
    int State;
    int Status;
    TDateTime LastRequest;
    bool Requested;
  };
  SetNow(At(2020, 3, 2, 12, 0));
  const TRow rows[] = {
      {"draft", rssProcessing, 1, Time(11, 59, 0), true},
      {"sent", rssProcessing, 2, Time(11, 59, 0), true},
      {"delivered", rssProcessing, 3, Time(11, 59, 0), true},
      {"processing, interval passed", rssProcessing, 5, Time(1, 59, 0), true},
      {"processing, asked lately", rssProcessing, 5, Time(2, 1, 0), false},
      {"registered", rssProcessing, 6, Time(1, 0, 0), false},
      {"registered by the bank", rssRegistered, 1, Time(1, 0, 0), false},
  };
  std::vector<TEntity*> reports;
  for (const TRow& row : rows) {
    const QString source = WriteReportFile(QStringLiteral("status/%1.xtdd").arg(reports.size()));
    TEntity* report = AddReport(source, FFund);
    ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
      AHolder->SetFieldState(report, "State", row.State);
      AHolder->SetFieldValue(report, "MessageId", "m");
      AHolder->SetFieldEntity(report, "Status", Coll("BankStatuses")->EntityByID(row.Status));
      AHolder->SetFieldValue(report, "LastRequestTime", row.LastRequest);
    }));
    reports.push_back(report);
  }
  UpdateExistingReports(FDomain.get());
  WaitForTasks();
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(rows[i].Name);
    const double last = VarAsDateTime(reports[i]->GetFieldValue("LastRequestTime")).Value;
    EXPECT_EQ(last == At(2020, 3, 2, 12, 0).Value, rows[i].Requested);
  }
}
