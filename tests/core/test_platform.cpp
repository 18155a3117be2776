/*
 * Tests the platform object's life cycle and the built program's command-line behaviour. Fake
 * presenters and domains append a line to the shared gEvents list on each run, stop, default
 * action and destruction. Tests then compare that list with the exact order expected. The Platform
 * fixture saves the path globals and default locale and supplies a temporary program folder,
 * because a platform run changes all three. Process-level tests copy the built program into a
 * temporary folder, run it with a controlled environment, and check its exit code, output and the
 * files it leaves behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>

#include "src/Common/uTask.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uStyle.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uPlatform.h"
#include "src/Platform/uSettings.h"
#include "support/TestEnv.h"

namespace {

// Shared call log for the fakes below; the Platform fixture clears it in SetUp so each test sees
// only its own events.
QStringList gEvents;

// Presenter fake that logs its runs, stops and destruction; with AFail set, Run throws
// EInOutError, which drives the platform's failure path.
class TFakePresenter : public TPresenter {
 public:
  explicit TFakePresenter(QString AName, bool AFail = false) : FName(std::move(AName)), FFail(AFail) {}
  ~TFakePresenter() override { gEvents << "free " + FName; }
  void Run(const QString& AParameter) override {
    gEvents << QString("run %1 [%2]").arg(FName, AParameter);
    // The run is logged before the throw, so a failing presenter still shows "run WinVCL [first]"
    // in the failure test's expected list.
    if (FFail) throw EInOutError("boom");
  }
  void Stop() override { gEvents << "stop " + FName; }

 private:
  QString FName;
  bool FFail;
};

// Domain fake that logs run, stop, default actions and destruction under its own name, so ordering
// between several domains can be checked.
class TFakeDomain : public TDomain {
 public:
  explicit TFakeDomain(QString AName) : TDomain(nullptr, nullptr, nullptr, "black", AName), FName(AName) {}
  ~TFakeDomain() override { gEvents << "free domain " + FName; }
  void Run() override { gEvents << "run domain " + FName; }
  void Stop() override { gEvents << "stop domain " + FName; }
  void ExecuteDefaultAction(TUserSession* ASession, const QString& AParameter) override {
    // The bool argument prints as 0 or 1, so the expected strings read "session=0" when the
    // platform passes no session.
    gEvents << QString("default %1 [%2] session=%3").arg(FName, AParameter).arg(ASession != nullptr);
  }

 private:
  QString FName;
};

// Sets the error reporter for its life and puts the previous one back.
class TErrorReporterGuard {
 public:
  // SetErrorReporter hands back the previous reporter; it is held in FSaved so the destructor can
  // reinstall it.
  explicit TErrorReporterGuard(TErrorReporter AReporter) : FSaved(TPlatform::SetErrorReporter(std::move(AReporter))) {}
  ~TErrorReporterGuard() { TPlatform::SetErrorReporter(std::move(FSaved)); }

 private:
  TErrorReporter FSaved;
};

// A run moves the folder globals, the current folder and the default locale.
class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    // Presenter kinds are registered globally, so clearing them before and after each test keeps
    // one test's registrations from reaching the next.
    ClearPresenterKinds();
    // The platform's translation store writes beside the program.
    AppDir = FAppFolder.Path() + QLatin1Char('/');
  }
  // Clears again so kinds registered by the test body do not survive into tests outside this
  // fixture.
  void TearDown() override { ClearPresenterKinds(); }

 private:
  // Members are destroyed in reverse order: the locale guard first, then the temporary folder,
  // then this guard, which restores the path globals last.
  TPathsGuard FPathsGuard;
  TTempFolder FAppFolder;
  TLocaleGuard FLocaleGuard;
};

}  // namespace

// A platform that is only constructed and destroyed creates no presenter or domain: the fakes log
// "free" on destruction, so an empty log proves none was made.
TEST_F(Platform, CreatesItsRegistriesAndInitialisesThemInOrder) {
  RegisterPresenterKind("WinVCL", [] { return std::make_unique<TFakePresenter>("WinVCL"); });
  RegisterPresenterKind("Web", [] { return std::make_unique<TFakePresenter>("Web"); });
  RegisterPresenterKind("Console", [] { return std::make_unique<TFakePresenter>("Console"); });
  TTempFolder folder;
  TIniSettings settings(folder.File("settings.ini"));
  {
    TPlatform platform(&settings);
    // Style lookup ignores case ("BLACK" finds the black style), and that style's sheet is
    // basestyle.css rather than a file named after it.
    EXPECT_EQ(platform.StyleByName("BLACK")->StyleSheet(), "basestyle.css");
    EXPECT_EQ(platform.StyleByName("red")->StyleSheet(), "red.css");
    EXPECT_EQ(platform.Styles()->Count(), 3);
    EXPECT_EQ(platform.Settings(), &settings);
    // With no stored translation for the key, Translate returns the fallback text unchanged.
    EXPECT_EQ(platform.Translate("@TLoginForm@Caption", "Вход"), "Вход");
  }
  EXPECT_EQ(gEvents, QStringList());
}

// The platform's life as the entry drives it, with fakes for the parts
// registered later: run order, the hand-over handler, stop and free order.
TEST_F(Platform, RunsDomainsThenPresentersAndStopsAndFreesInOrder) {
  RegisterPresenterKind("WinVCL", [] { return std::make_unique<TFakePresenter>("WinVCL"); });
  RegisterPresenterKind("Web", [] { return std::make_unique<TFakePresenter>("Web"); });
  TTempFolder folder;
  TIniSettings settings(folder.File("settings.ini"));
  // Held in a unique_ptr so the test can destroy the platform at a chosen point and then check the
  // stop and free order.
  auto platform = std::make_unique<TPlatform>(&settings);
  platform->Users()->Init();
  // Presenters are created from the registered kinds only by this Init call, in registration
  // order: WinVCL, then Web.
  platform->Presenters()->Init();
  platform->Domains()->Add("d1", std::make_unique<TFakeDomain>("d1"));
  platform->Domains()->Add("d2", std::make_unique<TFakeDomain>("d2"));
  EXPECT_EQ(platform->UserByName("ADMIN")->UserName(), "admin");
  // DomainById counts from zero in insertion order, so id 1 is the second domain, "d2". UID lookup
  // ignores case, and id 2 is past the end and gives nullptr.
  EXPECT_EQ(platform->DomainById(1), platform->DomainByUid("D2"));
  EXPECT_EQ(platform->DomainById(2), nullptr);

  // An empty parameter triggers no default action: the expected log starts with the report path
  // calls, and only that call reaches the domains.
  platform->ExecuteDefaultActions("");
  platform->ExecuteDefaultActions("C:/in/report.xtdd");
  for (TDomain* domain : *platform->Domains()) domain->Run();
  for (TPresenter* presenter : *platform->Presenters()) presenter->Run("p");
  // Destruction stops the presenters and then the domains, each in insertion order, and only
  // afterwards frees them in the same order.
  platform.reset();
  EXPECT_EQ(gEvents, QStringList({"default d1 [C:/in/report.xtdd] session=0",
                                  "default d2 [C:/in/report.xtdd] session=0", "run domain d1", "run domain d2",
                                  "run WinVCL [p]", "run Web [p]", "stop WinVCL", "stop Web", "stop domain d1",
                                  "stop domain d2", "free WinVCL", "free Web", "free domain d1", "free domain d2"}));
}

// TPlatform::Run with a presenter whose Run throws: only the first argument reaches the presenter,
// the error goes to the reporter, and the status is 1. Presenters are stopped and freed,
// ThePlatform is cleared, and the task engine is not left running.
TEST_F(Platform, RunReportsARunFailureShutsDownAndStopsTheEngine) {
  RegisterPresenterKind("WinVCL", [] { return std::make_unique<TFakePresenter>("WinVCL", true); });
  QStringList reported;
  int status = 0;
  {
    // The guard sits in an inner scope so the previous reporter is back in place before the
    // assertions run.
    TErrorReporterGuard reporter([&](const QString& AText) { reported << AText; });
    status = TPlatform::Run({"first", "ignored"});
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(reported, QStringList({"Ошибка приложения: boom\r\nДальнейшая работа невозможна"}));
  EXPECT_EQ(gEvents, QStringList({"run WinVCL [first]", "stop WinVCL", "free WinVCL"}));
  EXPECT_EQ(ThePlatform, nullptr);
  EXPECT_FALSE(TaskEngineStarted());
  // Run resets the path globals from the executable's own folder, replacing the fixture's
  // temporary AppDir; ConfigurationsDir is the "solutions/" folder under it.
  EXPECT_EQ(AppDir, ExecutableDir() + "/");
  EXPECT_EQ(ConfigurationsDir, AppDir + "solutions/");
  EXPECT_TRUE(DesktopDir.endsWith("/"));
}

// Both messages are fixed Russian texts; the run error adds a CRLF and a second line saying work
// cannot go on.
TEST(PlatformTexts, FixedFailureMessages) {
  EXPECT_EQ(StartupErrorText("Storage type is not supported"),
            "Ошибка старта приложения: Storage type is not supported");
  EXPECT_EQ(RunErrorText("x"), "Ошибка приложения: x\r\nДальнейшая работа невозможна");
}

// Redirects LocalAppDataDir into a temporary folder, then checks that the user data folder is
// created there under a fixed middle folder, with a "layouts" subfolder.
TEST(Paths, UserDataFolderIsCreatedWithItsLayouts) {
  TTempFolder folder;
  TPathsGuard paths;
  LocalAppDataDir = folder.Path();
  const QString dir = GetUserDataDir("corvalisdemo");
  EXPECT_EQ(dir, folder.Path() + "/Tervana/corvalisdemo");
  EXPECT_TRUE(QFileInfo(dir + "/layouts").isDir());
  ConfigurationsDir = "/opt/desk/solutions/";
  // The configuration folder name is lower-cased: "CorvalisDemo" becomes "corvalisdemo" under
  // ConfigurationsDir.
  EXPECT_EQ(GetConfigurationDir("CorvalisDemo"), "/opt/desk/solutions/corvalisdemo");
}

// The program itself, from a folder of its own: it opens its desk's domain
// (the database and settings made in the work folder) and ends cleanly.
TEST(Program, StartsItsDeskAndEndsCleanly) {
  TTempFolder folder;
  const QString exe = folder.File("CorvalisDemo");
  // The program is copied so that its own folder, where it keeps "solutions/", is the temporary
  // folder and the build tree stays untouched.
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVALIS_EXE), exe));
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without either display variable the program has no display to open and must still start its
  // desk and exit.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  // Points the per-user data folder into the temporary folder, which is where the log file is
  // expected below.
  env.insert("XDG_DATA_HOME", folder.File("data"));
  process.setProcessEnvironment(env);
  process.start(exe, {"C:/reports/fund.xtdd"});
  // Allows up to 60000 ms for the whole start and shutdown before the test fails.
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
  EXPECT_TRUE(QFile::exists(folder.File("solutions/corvalisdemo/database.sqlite")));
  EXPECT_TRUE(QFile::exists(folder.File("solutions/corvalisdemo/settings.ini")));
  EXPECT_TRUE(QFile::exists(folder.File("data/Tervana/corvalisdemo/log.txt")));
}

// "--help" and "--version" answer and start nothing; an unknown option is
// refused the way command-line tools refuse one.
TEST(Program, HelpAndVersionStartNothing) {
  TTempFolder folder;
  const QString exe = folder.File("CorvalisDemo");
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVALIS_EXE), exe));
  // Sets XDG_DATA_HOME for the runs below, so any stray user-data writes would land inside the
  // temporary folder and show up in the final check.
  TEnvironmentGuard data("XDG_DATA_HOME", folder.File("data").toUtf8());
  QByteArray output;
  // Both the long and short help options are tried, each with an extra argument that must not
  // start anything.
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(RunProgram(exe, {option, "report.xtdd"}, &output), 0);
    const QString text = QString::fromLocal8Bit(output);
    EXPECT_TRUE(text.startsWith("Usage: CorvalisDemo [REPORT-FILE]")) << output.constData();
    // The help text must name the settings files, both log files and the version option, at their
    // real paths under this folder.
    for (const QString& part : {folder.File("settings.ini"), folder.File("solutions/corvalisdemo/settings.ini"),
                                folder.File("data/Tervana/corvalisdemo/log.txt"),
                                folder.File("data/Tervana/corvalisdemo/domain_log.txt"), QStringLiteral("--version")})
      EXPECT_TRUE(text.contains(part)) << part;
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(RunProgram(exe, {option}, &output), 0);
    EXPECT_EQ(output, "CorvalisDemo 0.28\n");
  }
  // An unknown option exits with status 2 and writes nothing to standard output.
  EXPECT_EQ(RunProgram(exe, {"--bogus"}, &output), 2);
  EXPECT_TRUE(output.isEmpty());
  // Nothing was made: no work folder, no user folder, no logs.
  EXPECT_EQ(QDir(folder.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"CorvalisDemo"});
}

// The guards put back what was there, including an unset variable.
TEST(TestGuards, RestoreWhatWasThereBefore) {
  // The outer guard sets a value so the inner guard's unset can be checked against it being
  // restored.
  TEnvironmentGuard outer("CORVALIS_GUARD_PROBE", QByteArray("before"));
  const QString currentDir = QDir::currentPath();
  const QString appDir = AppDir;
  const QLocale locale;
  {
    // std::nullopt asks the guard to unset the variable for its life and restore the old value
    // afterwards.
    TEnvironmentGuard unset("CORVALIS_GUARD_PROBE", std::nullopt);
    // Guards a variable that was not set before, so leaving the scope must remove it, not leave
    // "x" behind.
    TEnvironmentGuard fresh("CORVALIS_GUARD_FRESH", QByteArray("x"));
    TPathsGuard paths;
    TLocaleGuard localeGuard;
    EXPECT_FALSE(qEnvironmentVariableIsSet("CORVALIS_GUARD_PROBE"));
    TTempFolder folder;
    // InitPaths moves the current folder and AppDir; the assertions after the block show the path
    // guard restoring both.
    InitPaths(folder.Path());
    // Changes the default locale inside the block; the locale guard must restore the one captured
    // in `locale` before.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  EXPECT_EQ(qgetenv("CORVALIS_GUARD_PROBE"), "before");
  EXPECT_FALSE(qEnvironmentVariableIsSet("CORVALIS_GUARD_FRESH"));
  EXPECT_EQ(QDir::currentPath(), currentDir);
  EXPECT_EQ(AppDir, appDir);
  EXPECT_EQ(QLocale(), locale);
}

// The build copies the configuration folders beside the program at every
// build (scripts/run.sh builds before each start): files that changed come
// along, but the settings the program and its users wrote there stay.
TEST(Program, ARebuildKeepsTheSettingsBesideTheProgram) {
  TTempFolder folder;
  for (const char* path : {"source/corvalisdemo/layouts", "bin/corvalisdemo/layouts"})
    ASSERT_TRUE(QDir().mkpath(folder.File(path)));
  folder.Write("source/corvalisdemo/settings.ini", "[Core]\nStyle=default\n");
  folder.Write("source/corvalisdemo/layouts/MainForm.dfm", "object MainForm\nend\n");
  folder.Write("bin/corvalisdemo/settings.ini", "[Core]\nStyle=default\nEnvironmentID={kept}\n");
  folder.Write("bin/corvalisdemo/layouts/MainForm.dfm", "old");
  // Runs the resource-copy script in CMake's script mode (-P), passing the source and destination
  // folders as -D variables.
  const QStringList arguments = {"-DSOURCE=" + folder.File("source"), "-DDESTINATION=" + folder.File("bin"), "-P",
                                 QStringLiteral(CORVALIS_COPY_RESOURCES)};
  ASSERT_EQ(RunProgram(QStringLiteral(CORVALIS_CMAKE), arguments), 0);
  // The destination's settings.ini, with its extra EnvironmentID line, is kept, while the changed
  // layout file is overwritten from the source.
  EXPECT_EQ(folder.Read("bin/corvalisdemo/settings.ini"), "[Core]\nStyle=default\nEnvironmentID={kept}\n");
  EXPECT_EQ(folder.Read("bin/corvalisdemo/layouts/MainForm.dfm"), "object MainForm\nend\n");
  // A fresh folder gets the settings file too.
  ASSERT_TRUE(QFile::remove(folder.File("bin/corvalisdemo/settings.ini")));
  ASSERT_EQ(RunProgram(QStringLiteral(CORVALIS_CMAKE), arguments), 0);
  // Once the destination's settings file is gone, the next copy brings the source's version
  // across.
  EXPECT_EQ(folder.Read("bin/corvalisdemo/settings.ini"), "[Core]\nStyle=default\n");
}
