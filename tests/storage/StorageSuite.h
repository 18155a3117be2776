#pragma once

// One suite of storage behaviour, run on every storage kind: each kind adds
// an INSTANTIATE_TEST_SUITE_P(<Kind>, TStorageSuite, ...) in its own file.
// The cases (test_storage_suite.cpp) use the public TStorage calls only and
// synchronise the structure of every table before writing, as the domain does.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uStorage.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uPaths.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

class TDomain;

struct TStorageBackend {
  const char* Name;
  // A connected storage of this kind keeping its data under AFolder (a fresh
  // temporary folder per test): empty at the first call for a folder; a later
  // call with the same folder opens the same data again (a server-side kind
  // keys its database by the folder).
  std::function<std::unique_ptr<TStorage>(TDomain* ADomain, const QString& AFolder)> Create;
};

inline void PrintTo(const TStorageBackend& ABackend, std::ostream* AStream) {
  *AStream << ABackend.Name;
}

inline std::string StorageBackendName(const ::testing::TestParamInfo<TStorageBackend>& AInfo) {
  return AInfo.param.Name;
}

// "StorageDesk": the system part and one collection with a field of every
// stored kind.
// 110 Samples         Name, Memo, Qty, Level (enum), Mask (flag), Tint (colour),
//                     Ratio (float), Amount (currency), Moment (date-time),
//                     Done (Boolean), Other -> Samples, Data (blob)
class TStorageDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("StorageDesk"); }
  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* samples = AddDefinition(110, "Samples", "", "Samples", "", 0, clkLibrary);
    samples->AddSimpleFieldDef("Name", "name", "Name", null, null, 50, fkString);
    samples->AddSimpleFieldDef("Memo", "memo", "Memo", null, null, -1, fkString, "memo");
    samples->AddSimpleFieldDef("Qty", "qty", "Qty", null, null, null, fkInteger);
    samples->AddSimpleFieldDef("Level", "level", "Level", 0, null, null, fkEnum, "", "", vsFullAccess, 0, "Months");
    samples->AddSimpleFieldDef("Mask", "mask", "Mask", 0, null, null, fkFlag);
    samples->AddSimpleFieldDef("Tint", "tint", "Tint", null, null, null, fkColor);
    samples->AddSimpleFieldDef("Ratio", "ratio", "Ratio", null, null, null, fkFloat);
    samples->AddSimpleFieldDef("Amount", "amount", "Amount", null, null, null, fkCurrency);
    samples->AddSimpleFieldDef("Moment", "moment", "Moment", null, null, null, fkDateTime);
    samples->AddSimpleFieldDef("Done", "done", "Done", false, null, null, fkBoolean);
    samples->AddEntityFieldDef("Other", "other", "Other", "", "Samples");
    samples->AddBlobFieldDef("Data", "data", "Data");
  }
};

// A domain of the storage desk on a storage of the backend, its folders in a
// temporary folder; the globals it changes are put back.
class TStorageDesk {
 public:
  explicit TStorageDesk(const QString& AFolder) {
    ConfigurationsDir = DomainsDir = AFolder + QStringLiteral("/solutions/");
    LocalAppDataDir = AFolder + QStringLiteral("/data");
    TScript::ClearScripts();
    TScript::RegisterScript<TStorageDeskScript>("StorageDesk");
    FConfigurations = std::make_unique<TConfigurations>(nullptr);
    FConfigurations->Init();
  }
  ~TStorageDesk() {
    FConfigurations.reset();
    TScript::ClearScripts();
  }
  TStorageDesk(const TStorageDesk&) = delete;
  TStorageDesk& operator=(const TStorageDesk&) = delete;

  TConfiguration* Configuration() const { return FConfigurations->GetByName("StorageDesk"); }
  // A new domain on a storage of ABackend over AFolder's data, its structure
  // synchronised as at start-up.
  std::unique_ptr<TDomain> NewDomain(const TStorageBackend& ABackend, const QString& AFolder) const {
    auto domain = std::make_unique<TDomain>(nullptr, Configuration(), nullptr, "black", "");
    domain->SetStorage(ABackend.Create(domain.get(), AFolder));
    for (int i = 0; i < Configuration()->DefinitionCount(); ++i)
      Configuration()->Definition(i)->SyncWithStorage(domain->Storage());
    return domain;
  }

 private:
  TPathsGuard FPathsGuard;
  std::unique_ptr<TConfigurations> FConfigurations;
};

class TStorageSuite : public ::testing::TestWithParam<TStorageBackend> {
 protected:
  struct TColumn {
    const char* Name;
    TFieldKind Kind;
    int Size;
  };

  void SetUp() override { FStorage = Open(); }
  void TearDown() override { FStorage.reset(); }

  QString Folder() const { return FTemp.Path() + QStringLiteral("/store"); }
  // Another storage on the same data.
  std::unique_ptr<TStorage> Open() const {
    QDir().mkpath(Folder());
    return GetParam().Create(nullptr, Folder());
  }

  // The columns of the suite's table "samples", declared as a definition does.
  static const std::vector<TColumn>& Columns() {
    static const std::vector<TColumn> columns = {
        {"name", fkString, 50},    {"memo", fkString, 50000}, {"qty", fkInteger, 0},     {"level", fkEnum, 0},
        {"mask", fkFlag, 0},       {"tint", fkColor, 0},      {"ratio", fkFloat, 0},     {"amount", fkCurrency, 0},
        {"moment", fkDateTime, 0}, {"done", fkBoolean, 0},    {"other_id", fkObject, 0}, {"data", fkBlob, 0},
        {"log_id", fkInteger, 0},
    };
    return columns;
  }
  static void Sync(TStorage* AStorage, const QString& ATable) {
    AStorage->SyncGroupDef(ATable, [AStorage] {
      for (const TColumn& column : Columns()) AStorage->SyncItemDef(column.Name, column.Kind, column.Size);
    });
  }

  // One item written in its own Activate/Deactivate, as a save does.
  static void Write(TStorage* AStorage, const QString& ATable, int AID, TEntitySaveAction AAction,
                    const TStorageFunc& AWrite = nullptr) {
    AStorage->Activate(ATable);
    try {
      AStorage->WriteItem(AID, 0, AAction, AWrite);
    } catch (...) {
      AStorage->Deactivate();
      throw;
    }
    AStorage->Deactivate();
  }
  static void Add(TStorage* AStorage, int AID, const TStorageFunc& AWrite) {
    Write(AStorage, "samples", AID, esaInsert, AWrite);
  }
  // Calls ARead with the item AID current; false when there is no such item.
  static bool Read(TStorage* AStorage, int AID, const TStorageFunc& ARead, const QString& ATable = "samples") {
    bool found = false;
    AStorage->Activate(ATable);
    AStorage->ReadGroup(ATable, [&](TStorage* AItem) {
      if (VarToInt(AItem->ReadValue("id", fkInteger)) != AID) return;
      found = true;
      ARead(AItem);
    });
    AStorage->Deactivate();
    return found;
  }
  static Variant Value(TStorage* AStorage, int AID, const QString& AColumn, TFieldKind AKind) {
    Variant result = Variant::Unassigned();
    Read(AStorage, AID, [&](TStorage* AItem) { result = AItem->ReadValue(AColumn, AKind); });
    return result;
  }
  // The IDs of the table's items, in ascending order.
  static std::vector<int> IDs(TStorage* AStorage, const QString& ATable = "samples") {
    std::vector<int> ids;
    AStorage->Activate(ATable);
    AStorage->ReadGroup(ATable, [&](TStorage* AItem) { ids.push_back(VarToInt(AItem->ReadValue("id", fkInteger))); });
    AStorage->Deactivate();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  TTempFolder FTemp;
  TFormatSettingsGuard FFormatGuard;
  std::unique_ptr<TStorage> FStorage;
};
