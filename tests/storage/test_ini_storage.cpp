// The INI storage: the suite on an INI file, and what only this kind has: the
// file's layout, the transaction copy, files of other regional settings,
// hostile files, and a writer killed half-way.

#include <signal.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <limits>
#include <set>

#include "StorageSuite.h"
#include "src/Platform/Domain/uIniStorage.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"
#include "src/Platform/uLogger.h"

namespace {

const char* const cFileName = "database.ini";

// The INI storage serves one user: while the suite's storage has the file,
// "another storage on the same data" reads a copy of what the file holds.
std::unique_ptr<TStorage> CreateIniStorage(TDomain* ADomain, const QString& AFolder) {
  // Tries the file itself first. When Connect throws EInOutError and the file exists, the file is
  // copied to copy1.ini, copy2.ini and so on, and a storage opens the copy instead.
  const QString file = AFolder + QLatin1Char('/') + QLatin1String(cFileName);
  auto storage = std::make_unique<TIniStorage>(ADomain, file);
  try {
    storage->Connect();
    return storage;
  } catch (const EInOutError&) {
    // A missing file is passed on as an error, since there is nothing to copy.
    if (!QFileInfo::exists(file)) throw;
  }
  // Static, so copy names never repeat within the process.
  static int copies = 0;
  const QString copy = AFolder + QStringLiteral("/copy%1.ini").arg(++copies);
  if (!QFile::copy(file, copy)) throw EInOutError("no copy of " + file);
  storage = std::make_unique<TIniStorage>(ADomain, copy);
  storage->Connect();
  return storage;
}

QByteArray ReadFile(const QString& AName) {
  QFile file(AName);
  // Returns a marker instead of empty bytes, so a missing file never matches the empty content of
  // a fresh one.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& AName, const QByteArray& ABytes) {
  QFile file(AName);
  // On failure the assertion returns from WriteFile without writing.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(ABytes);
}

mode_t ModeOf(const QString& AName) {
  struct stat info {};
  // lstat reports a link itself rather than its target. 07777 keeps the permission, set-id and
  // sticky bits, and the result is 0 when lstat fails.
  return ::lstat(QFile::encodeName(AName).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

}  // namespace

// Runs the shared storage suite on the INI backend.
INSTANTIATE_TEST_SUITE_P(INI, TStorageSuite, ::testing::Values(TStorageBackend{"INI", CreateIniStorage}),
                         StorageBackendName);

class IniStorage : public ::testing::Test {
 protected:
  QString File() const { return FTemp.File(cFileName); }
  std::unique_ptr<TIniStorage> Open() const {
    auto storage = std::make_unique<TIniStorage>(nullptr, File());
    storage->Connect();
    return storage;
  }
  // What the file holds now, read by a storage of its own on a copy: the
  // file itself stays with the one that has it open.
  std::unique_ptr<TIniStorage> OpenSnapshot() const {
    // QFile::copy does not overwrite an existing file, so an earlier snapshot is removed first.
    const QString copy = FTemp.File("snapshot.ini");
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(File(), copy));
    auto storage = std::make_unique<TIniStorage>(nullptr, copy);
    storage->Connect();
    return storage;
  }
  static void Item(TStorage* AStorage, const QString& ATable, int AID, const TStorageFunc& AWrite,
                   TEntitySaveAction AAction = esaInsert) {
    AStorage->Activate(ATable);
    // Every item is written with log id 5, which appears in the file as Item$<id>$log_id=5.
    AStorage->WriteItem(AID, 5, AAction, AWrite);
    AStorage->Deactivate();
  }
  // Every item of the group as "id:value of AColumn", in visiting order.
  static QStringList Walk(TStorage* AStorage, const QString& AColumn, TFieldKind AKind = fkString) {
    QStringList items;
    AStorage->Activate("samples");
    AStorage->ReadGroup("samples", [&](TStorage* S) {
      items << VarToStr(S->ReadValue("id", fkInteger)) + QLatin1Char(':') + VarToStr(S->ReadValue(AColumn, AKind));
    });
    // Between items and after the walk no item is current.
    items << VarToStr(AStorage->ReadValue("id", fkInteger));
    AStorage->Deactivate();
    return items;
  }

  TTempFolder FTemp;
  TFormatSettingsGuard FFormatGuard;
};

TEST_F(IniStorage, WritesTheFileLayout) {
  // Russian settings put a comma in the float and the currency; 15000 scaled units is 1.5.
  FormatSettings() = TFormatSettings::Russian();
  std::unique_ptr<TIniStorage> storage = Open();
  EXPECT_EQ(storage->Name(), "INI");
  // Reserving two ids writes LastID=2 into [samples].
  ASSERT_EQ(storage->CreateIDs("samples", 2), 2);
  Item(storage.get(), "samples", 2, [](TStorage* S) {
    S->WriteValue("name", fkString, QStringLiteral("Ёж=\n"));
    S->WriteValue("qty", fkInteger, -3);
    S->WriteValue("ratio", fkFloat, 1234.5);
    S->WriteValue("amount", fkCurrency, Currency::FromScaled(15000));
    S->WriteValue("moment", fkDateTime, TDateTime(45292.5));
    S->WriteValue("done", fkBoolean, true);
    S->WriteValue("off", fkBoolean, false);
    S->WriteValue("items", fkList, 1);  // no stored form
    const TStream data(QByteArray("\x00\x1F\xAB", 3));
    S->WriteStream("data", &data);
  });
  Item(storage.get(), "others", 1, [](TStorage* S) { S->WriteValue("name", fkString, "x"); });
  storage->CreateCodes("others", 4);
  // Keys appear in the order written. Text values are stored as Base64, so "=" and the newline
  // cannot break a line, and the blob as hex. Booleans appear as 1 and 0, and the list not at all.
  // LastCode follows item 1 in [others] because the codes were reserved after it.
  EXPECT_EQ(QString::fromUtf8(ReadFile(File())),
            "[samples]\n"
            "LastID=2\n"
            "Item$2$log_id=5\n"
            "Item$2$name=0IHQtj0K\n"
            "Item$2$qty=-3\n"
            "Item$2$ratio=1234,5\n"
            "Item$2$amount=1,5\n"
            "Item$2$moment=01.01.2024 12:00:00\n"
            "Item$2$done=1\n"
            "Item$2$off=0\n"
            "Item$2$data=001FAB\n"
            "\n"
            "[others]\n"
            "Item$1$log_id=5\n"
            "Item$1$name=eA==\n"
            "LastCode=4\n");
}

TEST_F(IniStorage, ReadGroupVisitsItemsInOrderOfTheirFirstKey) {
  // Section and keys match regardless of case, and only ids from 1 up to the 32-bit maximum count,
  // so 0, x, the empty id, -4 and both over-large ids are skipped. Items come in order of their
  // first key: 3, then 1, then 12, which has no name. Item 1's later qty does not move it, and the
  // second line for item 3 does not replace its name.
  WriteFile(File(),
            "[Samples]\n"
            "LastID=12\n"
            "Item$3$name=Mw==\n"
            "Item$0$name=MA==\n"
            "item$1$NAME=MQ==\n"
            "Other=1\n"
            "Item$x$name=eA==\n"
            "Item$$name=eA==\n"
            "Item$-4$name=eA==\n"
            "Item$99999999999$name=eA==\n"
            "Item$2147483648$name=eA==\n"
            "Item$3$name=ZHVwbGljYXRl\n"
            "Item$12$qty=12\n"
            "Item$1$qty=1\n");
  std::unique_ptr<TIniStorage> storage = Open();
  EXPECT_EQ(Walk(storage.get(), "name"), (QStringList{"3:3", "1:1", "12:", "0"}));
  // Without a [sys_log] section, the last log id is 0.
  EXPECT_EQ(storage->GetLastLogID(), 0);
  EXPECT_EQ(storage->GetChanges(0), nullptr);
}

TEST_F(IniStorage, ReadsNumbersAndDatesOfOtherRegionalSettings) {
  struct TCase {
    const char* Label;
    const char* Text;
    TFieldKind Kind;
    Variant Expected;
  };
  // Every text is read under both the Russian and the invariant settings below, so either
  // separator and either date form must be accepted. 66615 seconds is 18:30:15 (18×3600 + 30×60 +
  // 15).
  const TCase cases[] = {
      {"float with a point", "-1234.5", fkFloat, -1234.5},
      {"float with a comma", "-1234,5", fkFloat, -1234.5},
      {"float with an exponent", "6.5E-7", fkFloat, 6.5e-7},
      {"currency with a point", "12.3456", fkCurrency, Currency::FromScaled(123456)},
      {"currency with a comma", "12,3456", fkCurrency, Currency::FromScaled(123456)},
      // Beyond 2^53 ten-thousandths a double loses the last digits.
      {"large currency with a point", "-922337203685.4775", fkCurrency, Currency::FromScaled(-9223372036854775)},
      {"largest currency with a comma", "922337203685477,5807", fkCurrency,
       Currency::FromScaled(std::numeric_limits<int64_t>::max())},
      {"currency in the general float form", "1E11", fkCurrency, Currency::FromScaled(1000000000000000)},
      {"Russian date and time", "31.01.2024 18:30:15", fkDateTime, TDateTime(45322.0 + 66615.0 / 86400.0)},
      {"invariant date and time", "01/31/2024 18:30:15", fkDateTime, TDateTime(45322.0 + 66615.0 / 86400.0)},
      {"Russian date only", "31.01.2024", fkDateTime, TDateTime(45322.0)},
      {"invariant date only", "01/31/2024", fkDateTime, TDateTime(45322.0)},
  };
  const std::pair<const char*, TFormatSettings> processes[] = {{"Russian process", TFormatSettings::Russian()},
                                                               {"invariant process", TFormatSettings::Invariant()}};
  for (const auto& [process, settings] : processes) {
    FormatSettings() = settings;
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(process) + ", " + c.Label);
      // Each case rewrites the file and opens a new storage on it.
      WriteFile(File(), QByteArray("[samples]\nItem$1$v=") + c.Text + "\n");
      std::unique_ptr<TIniStorage> storage = Open();
      Variant read;
      storage->Activate("samples");
      storage->ReadGroup("samples", [&](TStorage* S) { read = S->ReadValue("v", c.Kind); });
      storage->Deactivate();
      // A null or unassigned result would mean the value was not parsed at all.
      ASSERT_FALSE(read.IsNull() || read.IsUnassigned());
      // Dates are compared to 1e-9 of a day, currency exactly in scaled units, and floats within a
      // few units in the last place.
      if (c.Kind == fkDateTime)
        EXPECT_NEAR(VarToDateTime(read).Value, VarToDateTime(c.Expected).Value, 1e-9);
      else if (c.Kind == fkCurrency)
        EXPECT_EQ(VarToCurr(read).Scaled(), VarToCurr(c.Expected).Scaled());
      else
        EXPECT_DOUBLE_EQ(VarToFloat(read), VarToFloat(c.Expected));
    }
  }
}

TEST_F(IniStorage, HostileValuesAreClearErrors) {
  struct TCase {
    const char* Label;
    const char* Line;
    TFieldKind Kind;  // fkBlob: read as a stream
  };
  // Each line holds one malformed value, and reading it as the given kind must raise
  // EConvertError.
  const TCase cases[] = {
      {"integer beyond 32 bits", "Item$1$v=99999999999", fkInteger},
      {"integer with letters", "Item$1$v=12abc", fkInteger},
      {"odd hexadecimal", "Item$1$v=ABC", fkBlob},
      {"hexadecimal with other letters", "Item$1$v=00ZZ", fkBlob},
      {"Base64 with a bad letter", "Item$1$v=ab*d", fkString},
      {"Base64 of no UTF-8", "Item$1$v=/w==", fkString},
      {"float that is no number", "Item$1$v=1.2.3", fkFloat},
      {"currency beyond the range", "Item$1$v=922337203685478", fkCurrency},
      {"currency that is no number", "Item$1$v=12,3.4", fkCurrency},
      {"date that is no date", "Item$1$v=yesterday", fkDateTime},
      {"Boolean that is none", "Item$1$v=maybe", fkBoolean},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteFile(File(), QByteArray("[samples]\n") + c.Line + "\n");
    std::unique_ptr<TIniStorage> storage = Open();
    storage->Activate("samples");
    EXPECT_THROW(storage->ReadGroup("samples",
                                    [&](TStorage* S) {
                                      if (c.Kind == fkBlob)
                                        S->ReadStream("v");
                                      else
                                        S->ReadValue("v", c.Kind);
                                    }),
                 EConvertError);
    storage->Deactivate();
  }
  // Counters out of range are refused rather than wrapped.
  WriteFile(File(), "[samples]\nLastID=99999999999\n[others]\nLastID=2147483647\n[sys_log]\nLastID=-99999999999\n");
  std::unique_ptr<TIniStorage> storage = Open();
  EXPECT_THROW(storage->CreateIDs("samples", 1), EConvertError);
  EXPECT_THROW(storage->CreateIDs("others", 1), EConvertError);
  EXPECT_THROW(storage->GetLastLogID(), EConvertError);
  EXPECT_THROW(storage->UpdateNumerator("samples", 3), EConvertError);
  // The refusals leave the file byte for byte as it was.
  EXPECT_EQ(ReadFile(File()),
            "[samples]\nLastID=99999999999\n[others]\nLastID=2147483647\n[sys_log]\nLastID=-99999999999\n");
}

TEST_F(IniStorage, ConnectCreatesTheFileAndLogsAFailure) {
  EXPECT_FALSE(QFileInfo::exists(File()));
  // Opening creates the file, empty.
  Open();
  EXPECT_TRUE(QFileInfo::exists(File()));
  EXPECT_EQ(ReadFile(File()), "");

  TStorageDesk desk(FTemp.Path());
  auto domain = std::make_unique<TDomain>(nullptr, desk.Configuration(), nullptr, "black", "");
  // The folder does not exist, so the file cannot be created: Connect throws, and the domain's
  // logger keeps an error naming the path.
  TIniStorage storage(domain.get(), FTemp.File("missing/folder/database.ini"));
  EXPECT_THROW(storage.Connect(), EInOutError);
  bool logged = false;
  for (int i = 0; i < domain->Logger()->Count(); ++i)
    logged = logged || domain->Logger()->Items(i).contains("Error: Unable to write to " + FTemp.Path());
  EXPECT_TRUE(logged);
}

TEST_F(IniStorage, ATransactionTouchesTheFileOnlyAtItsCommit) {
  std::unique_ptr<TIniStorage> storage = Open();
  Item(storage.get(), "samples", 1, [](TStorage* S) { S->WriteValue("name", fkString, "one"); });
  const QByteArray before = ReadFile(File());

  int transaction = storage->BeginTransaction();
  // An INI transaction reports -1 and copies the file to database.~trn beside it, readable and
  // writable by the owner only.
  EXPECT_EQ(transaction, -1);
  EXPECT_TRUE(storage->InTransaction());
  EXPECT_EQ(ReadFile(storage->TransactionFileName()), before);
  EXPECT_EQ(storage->TransactionFileName(), FTemp.File("database.~trn"));
  EXPECT_EQ(ModeOf(storage->TransactionFileName()), static_cast<mode_t>(0600));
  Item(storage.get(), "samples", 2, [](TStorage* S) { S->WriteValue("name", fkString, "two"); });
  // Inside the transaction, a reservation, an insert and a delete change nothing on disk.
  EXPECT_EQ(storage->CreateIDs("samples", 3), 3);
  Item(storage.get(), "samples", 1, {}, esaDelete);
  EXPECT_EQ(ReadFile(File()), before);
  storage->RollbackTransaction(transaction);
  EXPECT_EQ(ReadFile(File()), before);
  // After rollback, memory matches the file again and holds only item 1.
  EXPECT_EQ(Walk(storage.get(), "name"), (QStringList{"1:one", "0"}));

  transaction = storage->BeginTransaction();
  Item(storage.get(), "samples", 2, [](TStorage* S) { S->WriteValue("name", fkString, "two"); });
  EXPECT_EQ(ReadFile(File()), before);
  storage->CommitTransaction(transaction);
  EXPECT_FALSE(storage->InTransaction());
  // After commit, a copy of the file shows both items.
  EXPECT_EQ(Walk(OpenSnapshot().get(), "name"), (QStringList{"1:one", "2:two", "0"}));
  // The copy stays on disk.
  EXPECT_EQ(ReadFile(storage->TransactionFileName()), before);
}

TEST_F(IniStorage, DisconnectAndDestructionRollAnOpenTransactionBack) {
  {
    std::unique_ptr<TIniStorage> storage = Open();
    Item(storage.get(), "samples", 1, [](TStorage* S) { S->WriteValue("name", fkString, "kept"); });
    storage->BeginTransaction();
    Item(storage.get(), "samples", 2, [](TStorage* S) { S->WriteValue("name", fkString, "lost"); });
    // Disconnect rolls back the open transaction; destruction at the end of the block rolls back
    // the second one.
    storage->Disconnect();
    EXPECT_FALSE(storage->InTransaction());
    storage->Connect();
    storage->BeginTransaction();
    Item(storage.get(), "samples", 3, [](TStorage* S) { S->WriteValue("name", fkString, "lost too"); });
  }
  // Only item 1, written outside any transaction, survives.
  EXPECT_EQ(Walk(Open().get(), "name"), (QStringList{"1:kept", "0"}));
}

TEST_F(IniStorage, OutsideATransactionEachItemIsOnDiskWhenItsWriteReturns) {
  std::unique_ptr<TIniStorage> storage = Open();
  Item(storage.get(), "samples", 1, [](TStorage* S) { S->WriteValue("name", fkString, "one"); });
  EXPECT_EQ(storage->CreateIDs("samples", 1), 1);
  storage->UpdateNumerator("others", 4);
  // Taken right after the writes return; the snapshot and this text must already show item 1 and
  // the counter.
  const QByteArray acknowledged = ReadFile(File());
  EXPECT_EQ(Walk(OpenSnapshot().get(), "name"), (QStringList{"1:one", "0"}));
  EXPECT_TRUE(acknowledged.contains("[others]\nLastID=4"));
  // An item whose writing fails leaves nothing half-written, on disk or in memory.
  EXPECT_THROW(Item(storage.get(), "samples", 2,
                    [](TStorage* S) {
                      S->WriteValue("name", fkString, "half");
                      throw EInOutError("disk full");
                    }),
               EInOutError);
  // The exception skipped Item's own Deactivate.
  storage->Deactivate();
  EXPECT_EQ(ReadFile(File()), acknowledged);
  EXPECT_EQ(Walk(storage.get(), "name"), (QStringList{"1:one", "0"}));
}

TEST_F(IniStorage, FilesOfTheStorageNeverFollowALinkAndKeepTheirMode) {
  std::unique_ptr<TIniStorage> storage = Open();
  Item(storage.get(), "samples", 1, [](TStorage* S) { S->WriteValue("name", fkString, "one"); });
  // Someone plants a link where the transaction copy goes.
  const QString victim = FTemp.File("victim.txt");
  WriteFile(victim, "precious");
  ASSERT_TRUE(QFile::link(victim, storage->TransactionFileName()));
  // 0640 means owner read and write, group read.
  ASSERT_TRUE(QFile::setPermissions(File(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  const int transaction = storage->BeginTransaction();
  EXPECT_EQ(ReadFile(victim), "precious");
  // BeginTransaction replaced the link with a file of its own instead of writing through it.
  EXPECT_FALSE(QFileInfo(storage->TransactionFileName()).isSymLink());
  Item(storage.get(), "samples", 2, [](TStorage* S) { S->WriteValue("name", fkString, "two"); });
  storage->CommitTransaction(transaction);
  // Committing keeps the file's mode.
  EXPECT_EQ(ModeOf(File()), static_cast<mode_t>(0640));
  // No temporary file is left behind.
  EXPECT_EQ(QDir(FTemp.Path()).entryList(QDir::Files).size(), 4);  // data, copy, lock, victim
}

// A probe process holding the storage open, killed when the object goes.
class THeldByProbe {
 public:
  // Starts INI_STORAGE_PROBE on the file with "transaction" and "1", then waits up to 30 s per
  // read until it prints "ready".
  explicit THeldByProbe(const QString& AFileName) {
    FProbe.start(INI_STORAGE_PROBE, {AFileName, "transaction", "1"});
    EXPECT_TRUE(FProbe.waitForStarted(10000));
    QByteArray output;
    while (!output.contains("ready\n") && FProbe.waitForReadyRead(30000)) output += FProbe.readAllStandardOutput();
    EXPECT_TRUE(output.contains("ready\n")) << FProbe.readAllStandardError().constData();
  }
  ~THeldByProbe() {
    // QProcess::kill stops the probe without letting it close the storage.
    FProbe.kill();
    FProbe.waitForFinished(10000);
  }

 private:
  QProcess FProbe;
};

TEST_F(IniStorage, ASecondOpenerIsRefusedAndNothingIsLost) {
  std::unique_ptr<TIniStorage> first = Open();
  Item(first.get(), "samples", first->CreateIDs("samples", 1),
       [](TStorage* S) { S->WriteValue("name", fkString, "one"); });
  // Another domain of this process.
  TIniStorage second(nullptr, File());
  try {
    second.Connect();
    ADD_FAILURE() << "a second opener was let in";
  } catch (const EInOutError& e) {
    // The refusal names the file as already open and leaves the second storage disconnected.
    EXPECT_TRUE(QString(e.what()).contains("already open")) << e.what();
  }
  EXPECT_FALSE(second.Connected());
  // The first storage keeps working after the refused attempt.
  Item(first.get(), "samples", first->CreateIDs("samples", 1),
       [](TStorage* S) { S->WriteValue("name", fkString, "two"); });
  first.reset();
  EXPECT_EQ(Walk(Open().get(), "name"), (QStringList{"1:one", "2:two", "0"}));

  // Another process: refused while it lives, let in once it is gone.
  {
    THeldByProbe probe(File());
    // While the probe lives, opening fails; once it is killed, the file opens with both items
    // intact.
    EXPECT_THROW(Open(), EInOutError);
  }
  EXPECT_EQ(Walk(Open().get(), "name"), (QStringList{"1:one", "2:two", "0"}));
}

TEST_F(IniStorage, ConnectRemovesOnlyItsOwnStaleTemporaryFiles) {
  const QString victim = FTemp.File("victim.txt");
  WriteFile(victim, "precious");
  // Names of this storage's temporary files: the data file or the transaction copy, then "~", a
  // number, "-", a tag and ".tmp".
  const QStringList stale{"database.ini.~4242-k3j9.tmp", "database.~trn.~17-0a.tmp"};
  // These are kept: another base name, a non-numeric part after "~", and an extra suffix.
  const QStringList others{"other.ini.~4242-k3j9.tmp", "database.ini.~x-1.tmp", "database.ini.~12-ab.tmp.keep"};
  // A link named like a stale file must stay a link, and its target must stay untouched.
  const QString link = FTemp.File("database.ini.~99-zz.tmp");
  const auto present = [this](const QString& AName) { return QFileInfo(FTemp.File(AName)).isFile(); };
  {
    // Files of a live holder are its own.
    THeldByProbe probe(File());
    for (const QString& name : stale + others) WriteFile(FTemp.File(name), "copy of the data");
    ASSERT_TRUE(QFile::link(victim, link));
    // While a holder lives, the refused Connect deletes nothing.
    EXPECT_THROW(Open(), EInOutError);
    for (const QString& name : stale) EXPECT_TRUE(present(name)) << name.toStdString();
  }
  // With the holder gone, Connect deletes only the stale files.
  Open();
  for (const QString& name : stale) EXPECT_FALSE(present(name)) << name.toStdString();
  for (const QString& name : others) EXPECT_TRUE(present(name)) << name.toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadFile(victim), "precious");
}

TEST_F(IniStorage, AWriteThatCannotReachTheDiskIsAnErrorAndStopsTheStorage) {
  TTempFolder other;
  const QString folder = other.File("db");
  ASSERT_TRUE(QDir().mkpath(folder));
  TIniStorage storage(nullptr, folder + "/database.ini");
  storage.Connect();
  Item(&storage, "samples", 1, [](TStorage* S) { S->WriteValue("name", fkString, "one"); });
  // The folder vanishes, so the next write cannot reach the disk.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  EXPECT_THROW(Item(&storage, "samples", 2, [](TStorage* S) { S->WriteValue("name", fkString, "two"); }), EInOutError);
  storage.Deactivate();
  // Memory could not return to the file: nothing more is accepted until it reconnects.
  EXPECT_FALSE(storage.Connected());
  EXPECT_THROW(storage.CreateIDs("samples", 1), EInOutError);
  ASSERT_TRUE(QDir().mkpath(folder));
  storage.Connect();
  // The recreated folder starts an empty file, because item 1 was lost with the old one.
  EXPECT_EQ(Walk(&storage, "name"), (QStringList{"0"}));
}
