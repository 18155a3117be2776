// The file robot's scan over 100 funds of 50 report files each, all in the
// journal already and marked (state 7: nothing to send), against a plain
// recursive listing of the same folders with the same marker checks.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchRatio.h"
#include "application/uAppClock.h"
#include "application/uBankServiceDemo.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uFileRobot.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uLogger.h"
#include "src/Platform/uPaths.h"

namespace {

constexpr int cFunds = 100;
constexpr int cFilesPerFund = 50;

// A failed check prints what went wrong and ends the process with status 1.
void Check(bool AOk, const char* AWhat) {
  if (AOk) return;
  std::fprintf(stderr, "bench_file_robot: %s\n", AWhat);
  std::exit(1);
}

void WriteFile(const QString& APath, const QByteArray& ABytes) {
  QFile file(APath);
  Check(file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size(), "cannot write a file");
}

// The fixture is a running demo domain with a robot user, 100 fund folders on disk and every file
// already journaled.
struct TRobotBench {
  QTemporaryDir Temp;
  std::unique_ptr<TConfigurations> Configurations;
  std::unique_ptr<TDomain> Domain;
  TUserSession* Robot = nullptr;
  QStringList Roots;
  // The slot the robot scans and the one before it.
  TDateTime Slot = EncodeDateTime(2020, 3, 2, 10, 0, 0, 0);
  TDateTime PreviousSlot = EncodeDateTime(2020, 3, 2, 9, 0, 0, 0);

  TRobotBench() {
    // These globals point configurations, domains and local data into the temporary folder before
    // Configurations->Init reads them.
    ConfigurationsDir = Temp.path() + QStringLiteral("/solutions/");
    DomainsDir = ConfigurationsDir;
    LocalAppDataDir = Temp.path() + QStringLiteral("/data");
    // The fixed clock stands thirty seconds past Slot, and PreviousSlot is one hour before Slot.
    SetAppClock([] { return EncodeDateTime(2020, 3, 2, 10, 0, 30, 0); });
    RegisterSQLiteStorage();
    RegisterCorvalisDemoScript();
    Configurations = std::make_unique<TConfigurations>(nullptr);
    Configurations->Init();
    Domain = std::make_unique<TDomain>(nullptr, Configurations->GetByName(QStringLiteral("CorvalisDemo")), nullptr,
                                       QStringLiteral("black"), QString());
    Domain->OpenStorage();
    Domain->Logger()->DisableLogging();
    Domain->Run();
    TUserSession* system = Domain->DomainSession();
    // The robot user is created with the services role in one atomic modification. A false result
    // ends the program.
    Check(system->AtomicModification([&](TChangeHolder* AHolder) {
      TEntity* robot = Domain->CollectionByName(QStringLiteral("Employees"))->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(robot, QStringLiteral("Login"), QStringLiteral("robot"));
      AHolder->SetFieldValue(robot, QStringLiteral("Name"), QStringLiteral("robot"));
      AHolder->SetFieldValue(robot, QStringLiteral("PasswordText"), QStringLiteral("pw"));
      system->AddUserRole(AHolder, robot, cRoleServices);
      return true;
    }),
          "no robot user");
    // Login returns nullptr on failure, which the next line checks.
    Robot = Domain->Login(QStringLiteral("robot"), QStringLiteral("pw"));
    Check(Robot != nullptr, "the robot cannot log in");

    const QByteArray xml = "<?xml version=\"1.0\"?><report/>";
    TCollection* funds = Domain->CollectionByName(QStringLiteral("MutualFunds"));
    TCollection* reports = Domain->CollectionByName(QStringLiteral("BankReports"));
    for (int f = 0; f < cFunds; ++f) {
      // Folders are named fund000 to fund099, the index padded to three digits.
      const QString root = Temp.path() + QStringLiteral("/funds/fund%1").arg(f, 3, 10, QLatin1Char('0'));
      QStringList files;
      for (int i = 0; i < cFilesPerFund; ++i) {
        // Half of them one level down.
        const QString folder = i % 2 ? root + QStringLiteral("/archive") : root;
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/report%1.xtdd").arg(i, 2, 10, QLatin1Char('0'));
        WriteFile(file, xml);
        // Each file gets an empty marker named by MarkerFileOf. BM_ListAndCheckMarkers finds
        // markers by its own naming rule, and its count check stops the run if the two disagree.
        WriteFile(MarkerFileOf(file), QByteArray());
        files << file;
      }
      Roots << root;
      // One atomic modification per fund creates the fund with its root folder and subfolder
      // scanning, plus one BankReports entity per file pointing at that fund. The result is that
      // every file on disk is already in the journal.
      Check(system->AtomicModification([&](TChangeHolder* AHolder) {
        TEntity* fund = funds->CreateNewEntity(AHolder);
        AHolder->SetFieldValue(fund, QStringLiteral("Name"), QStringLiteral("Fund %1").arg(f));
        AHolder->SetFieldValue(fund, QStringLiteral("RegID"), QStringLiteral("%1").arg(f));
        AHolder->SetFieldValue(fund, QStringLiteral("FullName"), QStringLiteral("Fund %1").arg(f));
        AHolder->SetFieldValue(fund, QStringLiteral("RootFolder"), root);
        // Without this flag the archive half of the files would not be reached.
        AHolder->SetFieldValue(fund, QStringLiteral("NeedScanSubfolders"), true);
        AHolder->SetFieldValue(fund, QStringLiteral("Disabled"), false);
        for (const QString& file : files) {
          TEntity* report = reports->CreateNewEntity(AHolder);
          AHolder->SetFieldValue(report, QStringLiteral("SourceFile"), file);
          AHolder->SetFieldEntity(report, QStringLiteral("Fund"), fund);
          AHolder->SetFieldState(report, QStringLiteral("State"), rssProcessing);
        }
        return true;
      }),
            "cannot journal the files");
    }
  }

  // The domain is destroyed before the configurations it uses, and the fixed clock is cleared
  // last.
  ~TRobotBench() {
    Domain.reset();
    Configurations.reset();
    SetAppClock(nullptr);
  }

  // The slot before was handled: the next call scans.
  void Rewind() {
    // LastActivationTime is held on the first SysConstants entity.
    TEntity* settings = Domain->CollectionByName(QStringLiteral("SysConstants"))->First();
    Check(Robot->AtomicModification(
              [&](TChangeHolder* AHolder) {
                // Setting it back to PreviousSlot leaves Slot unhandled, so each timed call scans
                // again.
                AHolder->SetFieldValue(settings, QStringLiteral("LastActivationTime"), PreviousSlot);
                return true;
              },
              nullptr, true),
          "cannot rewind the robot");
  }
};

// Freed by main, while the application and the registries still exist.
std::unique_ptr<TRobotBench>& BenchHolder() {
  static std::unique_ptr<TRobotBench> bench;
  return bench;
}

TRobotBench& Bench() {
  // The fixture is built on first call; main frees it.
  if (!BenchHolder()) BenchHolder() = std::make_unique<TRobotBench>();
  return *BenchHolder();
}

void BM_ProcessNewFiles(benchmark::State& AState) {
  TRobotBench& bench = Bench();
  for (auto _ : AState) {
    AState.PauseTiming();
    // Rewinding writes to the domain, so it stays outside the timing.
    bench.Rewind();
    AState.ResumeTiming();
    benchmark::DoNotOptimize(ProcessNewFiles(bench.Domain.get()));
  }
  // After the loop, LastActivationTime must equal Slot, which shows the robot recorded its scan.
  Check(VarAsDateTime(bench.Domain->GetConstant(QStringLiteral("LastActivationTime"))).Value == bench.Slot.Value,
        "the robot did not scan");
}

void BM_ListAndCheckMarkers(benchmark::State& AState) {
  for (auto _ : AState) {
    int marked = 0;
    for (const QString& root : Bench().Roots) {
      // This uses the same roots, file pattern and recursion into archive as the journaled setup.
      QDirIterator it(root, {QStringLiteral("*.xtdd")}, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString file = it.next();
        // chopped(5) drops .xtdd, so report07.xtdd is checked as report07.log.
        marked += QFileInfo::exists(file.chopped(5) + QStringLiteral(".log")) ? 1 : 0;
      }
    }
    // 100 funds × 50 files = 5 000. Any missing file or marker ends the run.
    Check(marked == cFunds * cFilesPerFund, "files or markers missing");
    benchmark::DoNotOptimize(marked);
  }
}

BENCHMARK(BM_ProcessNewFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListAndCheckMarkers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The domain's scheduler arms a timer of the event loop.
  int qtArgc = 1;
  // A qtArgc of 1 shows Qt only the program name and leaves the benchmark flags to
  // RunRatioBenchmarks.
  QCoreApplication application(qtArgc, argv);
  const int result = RunRatioBenchmarks(
      argc, argv, {{"BM_ProcessNewFiles", "BM_ListAndCheckMarkers", "robot scan / listing (target <= 3)"}},
      [] { std::printf("The file robot over %d journaled files against a plain listing:\n", cFunds * cFilesPerFund); },
      [] { Bench(); });
  // The fixture is freed here, before application is destroyed.
  BenchHolder().reset();
  return result;
}
