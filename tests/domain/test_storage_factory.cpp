// The storage factory and the version rule, with stand-in back ends: the
// engines themselves are tested in the storage layers.
#include "DomainDesk.h"
#include "src/Common/uDBConnector.h"
#include "src/Platform/Domain/uStorageFactory.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

#include <QFileInfo>

namespace {

// Counts the tables it is asked to bring in line.
class TCountingStorage : public TMemoryStorage {
 public:
  // The kind becomes the storage's name, and the parameter text is kept so a test can compare it
  // with what the section reader produced.
  TCountingStorage(const QString& AKind, const QString& AParams) : Params(AParams) { SetName(AKind); }
  // Counts each table group it is asked to synchronise, then lets the memory storage do the work,
  // so Syncs > 0 tells that the version rule chose to synchronise.
  bool DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) override {
    ++Syncs;
    return TMemoryStorage::DoSyncGroupDef(ATag, ASyncFunc);
  }
  QString Params;
  int Syncs = 0;
};

class StorageFactory : public TDomainTest {
 protected:
  void SetUp() override {
    // Registering the three kinds here and removing them in TearDown keeps kinds registered by one
    // test from reaching the next.
    TDomainTest::SetUp();
    // Each stand-in reads a key of its own section, as a back end does.
    for (const char* kind : {"SQLite", "PostgreSQL", "INI"})
      RegisterStorageKind(
          kind,
          [this, kind](TDomain*, const QString& AParams) {
            // Made and MadeKind record the last storage this factory built, so a test can check
            // that CreateStorage returned it; Made stays null when a kind's own storage is built
            // instead.
            auto storage = std::make_unique<TCountingStorage>(kind, AParams);
            Made = storage.get();
            MadeKind = kind;
            return std::unique_ptr<TStorage>(std::move(storage));
          },
          [](TSettings* ASettings, const QString& ASection, const QString& AWorkDir) {
            // The reader joins the work folder, a bar and the section's Params key;
            // GetValueEnsuringSection writes the default "<section> default" when the key is
            // missing. For SQLite with no key this gives WorkDir() + "|SQLite default", and the
            // key is then found in the settings.
            return AWorkDir + "|" + ASettings->GetValueEnsuringSection(ASection, "Params", ASection + " default");
          });
  }
  void TearDown() override {
    for (const char* kind : {"SQLite", "PostgreSQL", "INI"}) UnregisterStorageKind(kind);
    TDomainTest::TearDown();
  }
  TSettings* Settings() const { return FDomain->Settings(); }
  QString WorkDir() const { return FDomain->DomainWorkDir(); }

  TCountingStorage* Made = nullptr;
  QString MadeKind;
};

}  // namespace

TEST_F(StorageFactory, AFirstStartChoosesSQLiteAndLetsItsBackEndReadItsSection) {
  // No StorageType is set yet, so SQLite is chosen and written under Connection, and Version stays
  // empty because no version was recorded.
  const TStorageChoice choice = ChooseStorage(Settings(), WorkDir());
  EXPECT_EQ(choice.StorageType, "SQLite");
  EXPECT_EQ(choice.Params, WorkDir() + "|SQLite default");
  EXPECT_EQ(choice.Version, "");
  EXPECT_EQ(Settings()->GetValue("Connection", "StorageType"), "SQLite");
  EXPECT_EQ(Settings()->GetValue("SQLite", "Params"), "SQLite default");
}

TEST_F(StorageFactory, TheStorageTypeChoosesTheKind) {
  struct TCase {
    const char* StorageType;
    const char* Expected;  // the kind, or the assertion text
  };
  // Expected is either the registered spelling, found without regard to case or surrounding spaces
  // (" postgresql " gives "PostgreSQL"), or the start of the exception text before its source
  // line.
  const TCase cases[] = {
      {" postgresql ", "PostgreSQL"},
      {"SQLITE", "SQLite"},
      {"ini", "INI"},
      {"MSAccess", "Storage type is not supported (src/Platform/Domain/uDomain"},
      {"MSSQLServer", "Storage type is not supported (src/Platform/Domain/uDomain"},
      {"XML", "Storage type is not supported (src/Platform/Domain/uDomain"},
      {"Oracle", "Storage type is not supported (src/Platform/Domain/uDomain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.StorageType);
    Settings()->SetValue("Connection", "StorageType", c.StorageType);
    QString result;
    // MessageUpToLine yields "<no exception>" when the call throws nothing, and the next line then
    // compares the chosen kind instead of the message.
    const QString message = MessageUpToLine([&] { result = ChooseStorage(Settings(), WorkDir()).StorageType; });
    EXPECT_EQ(message == "<no exception>" ? result : message, c.Expected);
  }
  // After the loop the settings hold these keys, including XML's file name even though that type
  // ended in the error.
  EXPECT_EQ(Settings()->GetValue("XML", "FileName"), "database.xml");
  EXPECT_EQ(Settings()->GetValue("INI", "Params"), "INI default");
  EXPECT_EQ(Settings()->GetValue("PostgreSQL", "Params"), "PostgreSQL default");
  // A kind nobody registered is no kind, whatever the model knew of it.
  UnregisterStorageKind("PostgreSQL");
  // With its registration gone, the same name fails like any unknown type.
  Settings()->SetValue("Connection", "StorageType", "PostgreSQL");
  EXPECT_EQ(MessageUpToLine([&] { ChooseStorage(Settings(), WorkDir()); }),
            "Storage type is not supported (src/Platform/Domain/uDomain");
}

TEST_F(StorageFactory, TheParameterTextOfADatabaseIsLoggedWithItsPasswordMasked) {
  Settings()->SetValue("Connection", "StorageType", "PostgreSQL");
  // A quoted password with an escaped quote checks that the reader passes the text through
  // unchanged while the log masks all of it.
  Settings()->SetValue("PostgreSQL", "Params", "host='db.example' user='clerk' password='s3cr\\'et'");
  Settings()->SetValue("PostgreSQL", "Version", "0.9");
  // CreateStorage chooses the kind, builds it through the registered factory and gives it the
  // Version recorded in the kind's section.
  auto storage = CreateStorage(FDomain.get(), Settings(), WorkDir());
  ASSERT_EQ(storage.get(), Made);
  EXPECT_EQ(Made->Params, WorkDir() + R"(|host='db.example' user='clerk' password='s3cr\'et')");
  EXPECT_EQ(storage->Version(), "0.9");
  const QString log = LogLines().join('\n');
  EXPECT_TRUE(log.contains("password=*****")) << log;
  EXPECT_FALSE(log.contains("s3cr")) << log;
}

// A stand-in registered without a reader keeps the reader of the kind it
// replaces; the model's own INI kind reads its file name.
TEST_F(StorageFactory, AStandInWithoutAReaderKeepsTheKindsReader) {
  // Registered again without a reader, so ChooseStorage falls back to INI's own reader, which
  // gives WorkDir() + "/database.ini" instead of the bar form.
  UnregisterStorageKind("INI");
  RegisterStorageKind("INI", [](TDomain*, const QString& AParams) {
    return std::unique_ptr<TStorage>(std::make_unique<TCountingStorage>("INI", AParams));
  });
  Settings()->SetValue("Connection", "StorageType", "INI");
  EXPECT_EQ(ChooseStorage(Settings(), WorkDir()).Params, WorkDir() + "/database.ini");
  // "Other" has neither a reader nor a built-in one, so its Params is empty; the lower-case
  // "other" still resolves to the registered spelling.
  RegisterStorageKind("Other", [](TDomain*, const QString&) { return std::unique_ptr<TStorage>(); });
  Settings()->SetValue("Connection", "StorageType", "other");
  EXPECT_EQ(ChooseStorage(Settings(), WorkDir()).StorageType, "Other");
  EXPECT_EQ(ChooseStorage(Settings(), WorkDir()).Params, "");
  UnregisterStorageKind("Other");
}

TEST_F(StorageFactory, MaskingCoversBothConnectionStringForms) {
  // The unquoted value ends at the next space, the quoted value is replaced whole across its
  // escaped quote and space, and the semicolon form keeps the key's case and separators.
  EXPECT_EQ(TDBConnector::MaskPassword("host=h password=plain user=u"), "host=h password=***** user=u");
  EXPECT_EQ(TDBConnector::MaskPassword(R"(password='a b\' c' dbname=x)"), "password=***** dbname=x");
  EXPECT_EQ(TDBConnector::MaskPassword("Data Source=x;Password=abc;User ID=sa"),
            "Data Source=x;Password=*****;User ID=sa");
}

// The version rule: structures are brought in line when no version or an
// older one is recorded, and the configuration's version is written; the
// same version leaves them; a newer one is never touched.
TEST_F(StorageFactory, TheRecordedVersionDecidesWhetherStructuresAreSynchronised) {
  ASSERT_EQ(FConfiguration->Version(), "1.0");
  struct TCase {
    const char* Recorded;
    bool Synchronised;
    const char* RecordedAfter;
  };
  // An empty or older recorded version ("0.9") synchronises and writes "1.0"; an equal one leaves
  // the tables; a newer one ("1.0.1", or "1.10" since 10 > 0 as numbers) is neither synchronised
  // nor overwritten.
  const TCase cases[] = {{"", true, "1.0"},
                         {"1.0", false, "1.0"},
                         {"0.9", true, "1.0"},
                         {"1.0.1", false, "1.0.1"},
                         {"1.10", false, "1.10"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Recorded);
    Settings()->SetValue("SQLite", "Version", c.Recorded);
    // OpenStorage builds a fresh SQLite storage on each pass, so Made points at the one this case
    // opened.
    FDomain->OpenStorage();
    FStorage = Made;
    EXPECT_EQ(Made->Syncs > 0, c.Synchronised);
    EXPECT_EQ(Settings()->GetValue("SQLite", "Version"), c.RecordedAfter);
  }
  // A newer recorded version is reported in the log against the configuration's version.
  EXPECT_TRUE(LogLines().join('\n').contains("newer than 1.0"));
}

TEST(StorageVersions, CompareAsNumbersPartByPart) {
  // Parts compare as integers: 10 > 9 gives "1.10" above "1.9", a missing part counts as zero so
  // "1.0" equals "1", and the first part that differs decides, so "2" is above "1.99.9".
  EXPECT_GT(CompareVersions("1.10", "1.9"), 0);
  EXPECT_EQ(CompareVersions("1.0", "1"), 0);
  EXPECT_LT(CompareVersions("0.26", "0.27"), 0);
  EXPECT_GT(CompareVersions("2", "1.99.9"), 0);
}

TEST_F(StorageFactory, WithoutAStandInTheINIKindIsTheModelsOwnStorageInTheWorkFolder) {
  // With the counting INI kind removed, CreateStorage builds the model's own INI storage, so Made
  // stays null and Connect creates database.ini in the work folder.
  UnregisterStorageKind("INI");
  Settings()->SetValue("Connection", "StorageType", "INI");
  Settings()->SetValue("INI", "Version", "3");
  std::unique_ptr<TStorage> storage = CreateStorage(FDomain.get(), Settings(), WorkDir());
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(Made, nullptr);
  EXPECT_EQ(storage->Name(), "INI");
  EXPECT_EQ(storage->Version(), "3");
  storage->Connect();
  EXPECT_TRUE(QFileInfo::exists(WorkDir() + "/database.ini"));
  storage->Disconnect();
}

namespace {

// Fails to bring the table "things" in line as often as it is told to.
class TFailingSyncStorage : public TMemoryStorage {
 public:
  bool DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) override {
    // Throws for "things" while Failures is positive and uses up one failure each time, so 1 fails
    // only the first attempt and 2 fails the retry as well.
    if (ATag == "things" && Failures > 0) {
      --Failures;
      throw Exception(QStringLiteral("boom"));
    }
    return TMemoryStorage::DoSyncGroupDef(ATag, ASyncFunc);
  }
  int Failures = 0;
};

class StructureSync : public TDomainTest {};

}  // namespace

// Each table is tried twice with a rebuild between; a second failure aborts
// the start silently, after the log says why.
TEST_F(StructureSync, RetriesOnceThenAbortsSilently) {
  struct TCase {
    int Failures;
    bool InOrder;
    bool Aborts;
    int Rebuilds;
    QStringList Lines;  // what the working log must hold
  };
  // No failure in order needs no rebuild; out of order needs one rebuild, logged as creating the
  // structures; one failure is retried once after a rebuild; two failures abort with EAbort after
  // the critical lines are logged.
  const TCase cases[] = {
      {0, true, false, 0, {}},
      {0, false, false, 1, {"Creating storage structures for collection Things"}},
      {1, true, false, 1, {"Error: boom. Trying to fix, attempt #1"}},
      {2,
       true,
       true,
       1,
       {"Error: boom. Trying to fix, attempt #1", "Critical error while synchronizing: boom",
        "Error occurs while synchronization has been processed"}},
  };
  for (const TCase& c : cases) {
    // The trace key is Failures * 10 + InOrder, so two failures in order show as 21.
    SCOPED_TRACE(c.Failures * 10 + c.InOrder);
    auto storage = std::make_unique<TFailingSyncStorage>();
    TFailingSyncStorage* failing = storage.get();
    failing->Failures = c.Failures;
    failing->StructureInOrder = c.InOrder;
    // The domain takes ownership, and the raw pointer is kept to read Rebuilds afterwards.
    FDomain->SetStorage(std::move(storage));
    FStorage = failing;
    // Only lines logged after this point are checked for the case.
    const int logBefore = LogLines().size();
    bool aborted = false;
    try {
      // When SyncStructures returns it must return true; an abort arrives only as EAbort.
      EXPECT_TRUE(FDomain->SyncStructures());
    } catch (const EAbort&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, c.Aborts);
    EXPECT_EQ(failing->Rebuilds, c.Rebuilds);
    const QStringList lines = LogLines().mid(logBefore);
    for (const QString& line : c.Lines) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    // Exactly one "Trying to fix" line for one or two failures, because each table gets only one
    // retry.
    EXPECT_EQ(lines.filter("Trying to fix").size(), c.Failures > 0 ? 1 : 0);
    if (c.InOrder) {
      EXPECT_TRUE(lines.filter("Creating storage structures").isEmpty());
    }
  }
}
