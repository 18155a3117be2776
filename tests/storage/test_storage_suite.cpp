// What every storage kind must do, through the public storage calls: values
// of every kind come back as written, identifiers are reserved without
// overlap, deletions and transactions hold, and a domain reads back what
// another domain stored.

#include <limits>
#include <map>
#include <optional>

#include "StorageSuite.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uJSON.h"

namespace {

// Compares by the meaning of the kind, not the variant's type: back ends hand
// back integers as 32 or 64 bits, dates as their own types.
void ExpectSameValue(TFieldKind AKind, const Variant& AExpected, const Variant& AActual) {
  // A failed ASSERT here returns only from this helper, so the calling loop goes on with its next
  // case.
  ASSERT_FALSE(AActual.IsNull()) << "no value";
  switch (AKind) {
    case fkString:
      EXPECT_EQ(VarToStr(AActual), VarToStr(AExpected));
      break;
    case fkFloat:
      EXPECT_EQ(VarToFloat(AActual), VarToFloat(AExpected));
      break;
    case fkCurrency:
      // Compares the scaled integers, so no floating-point rounding enters.
      // FromScaled(-12345678901) must come back as exactly that integer.
      EXPECT_EQ(VarToCurr(AActual).Scaled(), VarToCurr(AExpected).Scaled());
      break;
    case fkDateTime:
      // The tolerance is half a millisecond expressed in days (0.5 / 86,400,000). A time stored to
      // the millisecond passes, and one that is off by a whole millisecond fails.
      EXPECT_NEAR(VarToDateTime(AActual).Value, VarToDateTime(AExpected).Value, 0.5 / 86400000.0);
      break;
    case fkBoolean:
      EXPECT_EQ(VarToBool(AActual), VarToBool(AExpected));
      break;
    // Integers, enumerations, flags and colours are all compared as 64-bit integers, so a 32-bit
    // and a 64-bit variant of one number match.
    default:
      EXPECT_EQ(VarToInt64(AActual), VarToInt64(AExpected));
  }
}

}  // namespace

TEST_P(TStorageSuite, ValuesOfEveryKindComeBackAndNullRemovesThem) {
  struct TCase {
    const char* Label;
    const char* Column;
    TFieldKind Kind;
    Variant Value;
  };
  const TCase cases[] = {
      {"plain text", "name", fkString, "Fund one"},
      {"line breaks, '=' and brackets", "memo", fkString, "a=b\r\n[Connection]\nStorageType=INI\n;x"},
      {"Unicode beyond Latin", "name", fkString, QStringLiteral("Фонд «Север» ✓ \U0001F600")},
      {"empty text", "name", fkString, ""},
      {"outer blanks and quotes", "name", fkString, "  \"quoted\"  "},
      {"negative integer", "qty", fkInteger, -42},
      {"largest integer", "qty", fkInteger, std::numeric_limits<int32_t>::max()},
      {"smallest integer", "qty", fkInteger, std::numeric_limits<int32_t>::min()},
      {"enumeration", "level", fkEnum, 11},
      {"flags", "mask", fkFlag, 0x0F0F},
      {"colour", "tint", fkColor, 0x00FF8040},
      {"float with decimals", "ratio", fkFloat, -1234.5678},
      {"float of 17 digits", "ratio", fkFloat, 1.0 / 3.0},
      {"tiny float", "ratio", fkFloat, 1e-7},
      {"huge float", "ratio", fkFloat, 6.02214076e23},
      {"currency", "amount", fkCurrency, Currency::FromScaled(-12345678901)},
      {"date only", "moment", fkDateTime, TDateTime(45292.0)},
      {"date and time", "moment", fkDateTime, TDateTime(45292.75)},
      {"date, time and milliseconds", "moment", fkDateTime, TDateTime(45292.0 + 45296.789 / 86400.0)},
      {"true", "done", fkBoolean, true},
      {"false", "done", fkBoolean, false},
  };
  Sync(FStorage.get(), "samples");
  int id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case gets its own record, ids 1 to 21, so a case never reads a value left by another.
    ++id;
    Add(FStorage.get(), id, [&](TStorage* S) { S->WriteValue(c.Column, c.Kind, c.Value); });
    ExpectSameValue(c.Kind, c.Value, Value(FStorage.get(), id, c.Column, c.Kind));
    // Reading through a second storage from Open, not only through FStorage, shows that the value
    // reached the stored data.
    std::unique_ptr<TStorage> other = Open();
    ExpectSameValue(c.Kind, c.Value, Value(other.get(), id, c.Column, c.Kind));
    other.reset();

    // Writing Null over the value must clear it for both the writing storage and a newly opened
    // one.
    Write(FStorage.get(), "samples", id, esaUpdate,
          [&](TStorage* S) { S->WriteValue(c.Column, c.Kind, Variant::Null()); });
    EXPECT_TRUE(Value(FStorage.get(), id, c.Column, c.Kind).IsNull());
    EXPECT_TRUE(Value(Open().get(), id, c.Column, c.Kind).IsNull());
  }
}

TEST_P(TStorageSuite, BlobsComeBackIncludingEmptyAndNone) {
  QByteArray all;
  // All 256 byte values, including zero, in order.
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  struct TCase {
    const char* Label;
    std::optional<QByteArray> Bytes;
  };
  const TCase cases[] = {{"every byte value", all}, {"empty", QByteArray()}, {"none", std::nullopt}};
  Sync(FStorage.get(), "samples");
  int id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    ++id;
    Add(FStorage.get(), id, [&](TStorage* S) {
      // For the none case the stream is nullptr, which WriteStream receives as is.
      const std::unique_ptr<TStream> stream = c.Bytes ? std::make_unique<TStream>(*c.Bytes) : nullptr;
      S->WriteStream("data", stream.get());
    });
    const std::unique_ptr<TStorage> other = Open();
    for (TStorage* storage : {FStorage.get(), other.get()}) {
      std::unique_ptr<TStream> read;
      EXPECT_TRUE(Read(storage, id, [&](TStorage* S) { read = S->ReadStream("data"); }));
      EXPECT_EQ(read != nullptr, c.Bytes.has_value());
      if (read && c.Bytes) {
        EXPECT_EQ(read->Data(), *c.Bytes);
      }
    }
  }
  // A blob written as none over one with content removes it.
  Write(FStorage.get(), "samples", 1, esaUpdate, [](TStorage* S) { S->WriteStream("data", nullptr); });
  // Record 1 held all 256 bytes, so this checks that writing nullptr removes content rather than
  // leaving it in place.
  std::unique_ptr<TStream> read;
  Read(FStorage.get(), 1, [&](TStorage* S) { read = S->ReadStream("data"); });
  EXPECT_EQ(read, nullptr);
}

TEST_P(TStorageSuite, ReservationsStartAtTheCountAndFollowOnEachOther) {
  Sync(FStorage.get(), "samples");
  Sync(FStorage.get(), "others");
  // CreateIDs returns the last ID of the block it reserves. Five gives 1..5 and returns 5; three
  // more give 6..8 and return 8; one more returns 9.
  EXPECT_EQ(FStorage->CreateIDs("samples", 5), 5);
  EXPECT_EQ(FStorage->CreateIDs("samples", 3), 8);
  EXPECT_EQ(FStorage->CreateIDs("samples", 1), 9);
  // Codes and other groups count on their own.
  EXPECT_EQ(FStorage->CreateCodes("samples", 2), 2);
  EXPECT_EQ(FStorage->CreateCodes("samples", 2), 4);
  EXPECT_EQ(FStorage->CreateIDs("others", 1), 1);
  // And they are kept.
  EXPECT_EQ(Open()->CreateIDs("samples", 1), 10);
}

TEST_P(TStorageSuite, UpdateNumeratorNeverLowersTheCounter) {
  Sync(FStorage.get(), "samples");
  Sync(FStorage.get(), "others");
  ASSERT_EQ(FStorage->CreateIDs("samples", 10), 10);
  // The record with ID 10 was deleted: the highest loaded ID is lower now.
  for (const int lastID : {3, 0, -1}) {
    SCOPED_TRACE(lastID);
    FStorage->UpdateNumerator("samples", lastID);
  }
  EXPECT_EQ(FStorage->CreateIDs("samples", 1), 11);
  // A higher one raises it.
  FStorage->UpdateNumerator("others", 7);
  EXPECT_EQ(FStorage->CreateIDs("others", 1), 8);
  FStorage->UpdateNumerator("samples", 20);
  EXPECT_EQ(FStorage->CreateIDs("samples", 1), 21);
}

TEST_P(TStorageSuite, DeleteRemovesOnlyThatItem) {
  Sync(FStorage.get(), "samples");
  // Record 12 is included because its key begins like record 1's.
  for (int id : {1, 2, 3, 12})
    Add(FStorage.get(), id, [id](TStorage* S) { S->WriteValue("name", fkString, QString::number(id)); });
  Write(FStorage.get(), "samples", 2, esaDelete);
  // "Item$1$" must not take "Item$12$" with it.
  Write(FStorage.get(), "samples", 1, esaDelete);
  EXPECT_EQ(IDs(FStorage.get()), (std::vector<int>{3, 12}));
  EXPECT_EQ(IDs(Open().get()), (std::vector<int>{3, 12}));
  EXPECT_EQ(VarToStr(Value(FStorage.get(), 12, "name", fkString)), "12");
}

TEST_P(TStorageSuite, TransactionsCommitAndRollBack) {
  Sync(FStorage.get(), "samples");
  Add(FStorage.get(), 1, [](TStorage* S) { S->WriteValue("name", fkString, "before"); });

  // The number BeginTransaction returns is the one handed to CommitTransaction or
  // RollbackTransaction.
  int transaction = FStorage->BeginTransaction();
  Add(FStorage.get(), 2, [](TStorage* S) { S->WriteValue("name", fkString, "committed"); });
  FStorage->CommitTransaction(transaction);
  EXPECT_EQ(IDs(Open().get()), (std::vector<int>{1, 2}));

  transaction = FStorage->BeginTransaction();
  // One rollback must undo an insert, an update and a delete together, seen both from FStorage and
  // from a newly opened storage.
  Add(FStorage.get(), 3, [](TStorage* S) { S->WriteValue("name", fkString, "lost"); });
  Write(FStorage.get(), "samples", 1, esaUpdate, [](TStorage* S) { S->WriteValue("name", fkString, "changed"); });
  Write(FStorage.get(), "samples", 2, esaDelete);
  FStorage->RollbackTransaction(transaction);

  const std::unique_ptr<TStorage> other = Open();
  for (TStorage* storage : {FStorage.get(), other.get()}) {
    EXPECT_EQ(IDs(storage), (std::vector<int>{1, 2}));
    EXPECT_EQ(VarToStr(Value(storage, 1, "name", fkString)), "before");
    EXPECT_EQ(VarToStr(Value(storage, 2, "name", fkString)), "committed");
  }
  // The storage goes on working after a rollback.
  Add(FStorage.get(), 4, [](TStorage* S) { S->WriteValue("name", fkString, "after"); });
  EXPECT_EQ(IDs(Open().get()), (std::vector<int>{1, 2, 4}));
}

TEST_P(TStorageSuite, ADomainReadsBackWhatAnotherDomainStored) {
  // Two domains, the first in the inner block and the second after it, stand for two program
  // starts on the same folder.
  TStorageDesk desk(FTemp.Path());
  FStorage.reset();  // the domains open their own
  std::map<int, QString> written;
  {
    std::unique_ptr<TDomain> domain = desk.NewDomain(GetParam(), Folder());
    TCollection* samples = domain->CollectionByName("Samples");
    ASSERT_TRUE(domain->DomainSession()->AtomicModification(
        [&](TChangeHolder* H) {
          TEntity* full = samples->CreateNewEntity(H);
          H->SetFieldValue(full, "Name", QStringLiteral("Полный\r\n= набор"));
          H->SetFieldValue(full, "Memo", QString(3000, QLatin1Char('m')));
          H->SetFieldValue(full, "Qty", -7);
          H->SetFieldValue(full, "Level", 5);
          H->SetFieldValue(full, "Mask", 6);
          H->SetFieldValue(full, "Tint", 0x102030);
          H->SetFieldValue(full, "Ratio", 2.0 / 3.0);
          H->SetFieldValue(full, "Amount", Currency::FromScaled(98765432));
          H->SetFieldValue(full, "Moment", TDateTime(45292.5));
          H->SetFieldValue(full, "Done", true);
          // The length 7 is given explicitly because the bytes begin with zero and also contain
          // 0xFF.
          H->SetFieldStream(full, "Data", std::make_unique<TStream>(QByteArray("\0\x01\xFFtail", 7)));
          TEntity* sparse = samples->CreateNewEntity(H);  // nulls everywhere
          H->SetFieldEntity(sparse, "Other", full);
          // Full has seven bytes in Data and sparse has an empty stream, so both blob forms
          // travel.
          H->SetFieldStream(sparse, "Data", std::make_unique<TStream>(QByteArray()));
          return true;
        },
        nullptr, true));
    ASSERT_EQ(samples->Count(), 2);
    for (int i = 0; i < samples->Count(); ++i) {
      TEntity* entity = samples->GetEntity(i);
      ASSERT_GT(entity->ID(), 0);
      TJSONObject json;
      entity->ExportToJSON(&json);
      // The JSON export of each entity, keyed by its ID, is what the read-back must equal exactly.
      written[entity->ID()] = json.ToString();
    }
  }

  std::unique_ptr<TDomain> domain = desk.NewDomain(GetParam(), Folder());
  domain->LoadData();
  TCollection* samples = domain->CollectionByName("Samples");
  std::map<int, QString> read;
  for (int i = 0; i < samples->Count(); ++i) {
    TJSONObject json;
    samples->GetEntity(i)->ExportToJSON(&json);
    read[samples->GetEntity(i)->ID()] = json.ToString();
  }
  EXPECT_EQ(read, written);
  // The reference is resolved to the loaded entity.
  const auto sparse = std::max_element(written.begin(), written.end());
  EXPECT_EQ(samples->EntityByID(sparse->first)->GetFieldEntity("Other"),
            samples->EntityByID(std::min_element(written.begin(), written.end())->first));
  // A record added after loading gets an identifier none of the loaded ones has.
  TEntity* added = nullptr;
  ASSERT_TRUE(domain->DomainSession()->AtomicModification(
      [&](TChangeHolder* H) {
        added = samples->CreateNewEntity(H);
        H->SetFieldValue(added, "Name", "added");
        return true;
      },
      nullptr, true));
  // The new ID must exceed the highest one loaded, or it could collide with a stored record.
  EXPECT_GT(added->ID(), sparse->first);
}

// Every engine refuses a text longer than its column before writing, naming
// the field; a text of the system's own is cut to its column instead.
TEST_P(TStorageSuite, ATextLongerThanItsColumnIsRefusedAlikeAndTheSystemsOwnIsCut) {
  TStorageDesk desk(FTemp.Path());
  FStorage.reset();                                                    // the domains open their own
  // U+044F takes two bytes in UTF-8, so these 50 characters are 99 bytes. A limit that counted
  // bytes would wrongly refuse this text.
  const QString fits = QString(49, QChar(0x044F)) + QLatin1Char('z');  // 50 characters, not all one byte
  {
    std::unique_ptr<TDomain> domain = desk.NewDomain(GetParam(), Folder());
    TCollection* samples = domain->CollectionByName("Samples");
    const auto add = [&](const QString& AName) {
      return domain->DomainSession()->AtomicModification(
          [&](TChangeHolder* H) {
            H->SetFieldValue(samples->CreateNewEntity(H), "Name", AName);
            return true;
          },
          nullptr, true);
    };
    // 51 characters must be refused. The logger must then hold a line that names Samples.Name and
    // the length 51.
    EXPECT_FALSE(add(fits + QLatin1Char('!')));
    bool named = false;
    for (int i = 0; i < domain->Logger()->Count(); ++i)
      named = named || domain->Logger()->Items(i).contains("(Samples.Name) длиннее 50 символов: 51");
    EXPECT_TRUE(named);
    EXPECT_TRUE(add(fits));
    ASSERT_TRUE(domain->CreateNotification(QString(300, QLatin1Char('m')), "Long:1"));
  }
  std::unique_ptr<TDomain> domain = desk.NewDomain(GetParam(), Folder());
  domain->LoadData();
  TCollection* samples = domain->CollectionByName("Samples");
  // Only the 50-character record was stored; the refused modification left nothing behind.
  ASSERT_EQ(samples->Count(), 1);
  EXPECT_EQ(VarToStr(samples->GetEntity(0)->GetFieldValue("Name")), fits);
  TCollection* notifications = domain->CollectionByName("SysNotifications");
  ASSERT_EQ(notifications->Count(), 1);
  EXPECT_EQ(VarToStr(notifications->GetEntity(0)->GetFieldValue("Message")), QString(255, QLatin1Char('m')));
}

// A value that cannot be read (edited by hand, or written by an older
// program) stops the start naming where it is, not only what it is.
TEST_P(TStorageSuite, ABadStoredValueNamesItsTableRecordAndColumn) {
  TStorageDesk desk(FTemp.Path());
  FStorage.reset();
  // The returned domain is dropped at once, because the call is needed only to create the tables.
  desk.NewDomain(GetParam(), Folder());  // makes the tables
  {
    std::unique_ptr<TStorage> storage = Open();
    try {
      // Writes text into the integer column qty of record 7.
      Add(storage.get(), 7, [](TStorage* S) { S->WriteValue("qty", fkString, "seven"); });
    } catch (const std::exception&) {
      return;  // a typed column refuses such a value already when it is written
    }
  }
  std::unique_ptr<TDomain> domain = desk.NewDomain(GetParam(), Folder());
  try {
    domain->LoadData();
    ADD_FAILURE() << "the bad value was read";
  } catch (const std::exception& e) {
    // The message must begin by naming the table, the record and the column, before saying what is
    // wrong.
    EXPECT_TRUE(QString(e.what()).startsWith(R"(Table "samples", record 7, column "qty": )")) << e.what();
  }
}
