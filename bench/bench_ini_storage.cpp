// The INI storage storing and loading 10 000 records of five columns against
// our INI engine handling the same keys and values directly: the engine
// builds the document from its lines and saves it, and loads it and walks
// every key. Prints ours/engine time ratios after the runs.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchRatio.h"
#include "src/Platform/Domain/uIniStorage.h"
#include "src/Platform/uBase64.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uIniFile.h"

namespace {

// Both the storage run and the hand-made engine text use this count, so each side handles the same
// 10 000 records with ids 1 to 10 000.
constexpr int cRecords = 10000;

// A function-local static, so one temporary folder is created on first use and kept for the whole
// run; both file paths below resolve inside it.
QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}
QString StorageFile() {
  return Folder().filePath("storage.ini");
}
QString EngineFile() {
  return Folder().filePath("engine.ini");
}

// Carries non-ASCII text and the record number, e.g. id 3 ends in "№3"; the engine text stores the
// base64 of its UTF-8 bytes rather than the text itself.
QString Name(int AID) {
  return QStringLiteral("Фонд «Альфа» №%1").arg(AID);
}

void StoreRecords(TIniStorage& AStorage) {
  // All 10 000 records are added inside one transaction, and the value it returns is the one given
  // back to CommitTransaction after Deactivate.
  const int transaction = AStorage.BeginTransaction();
  AStorage.Activate("samples");
  for (int id = 1; id <= cRecords; ++id)
    AStorage.AddItem(
        [id](TStorage* S) {
          S->WriteValue("name", fkString, Name(id));
          // Worked values for id 8: qty 56, ratio 1.0, moment 45000.08, done true.
          S->WriteValue("qty", fkInteger, id * 7);
          S->WriteValue("ratio", fkFloat, id / 8.0);
          S->WriteValue("moment", fkDateTime, TDateTime(45000.0 + id / 100.0));
          S->WriteValue("done", fkBoolean, id % 2 == 0);
        },
        id, 0);
  AStorage.Deactivate();
  AStorage.CommitTransaction(transaction);
}

// The lines the storage writes, made by hand, as the engine's input.
QString EngineText() {
  // One section with six lines per record, log_id and then the five columns, each key prefixed
  // "Item$<id>$", e.g. "Item$2$qty=14" for id 2.
  QString text = QStringLiteral("[samples]\n");
  for (int id = 1; id <= cRecords; ++id) {
    const QString prefix = QStringLiteral("Item$%1$").arg(id);
    text += prefix + QStringLiteral("log_id=0\n");
    text += prefix + QStringLiteral("name=") + EncodeBase64(Name(id).toUtf8()) + QLatin1Char('\n');
    text += prefix + QStringLiteral("qty=") + QString::number(id * 7) + QLatin1Char('\n');
    text += prefix + QStringLiteral("ratio=") + FloatToStr(id / 8.0) + QLatin1Char('\n');
    text += prefix + QStringLiteral("moment=") + DateTimeToStr(TDateTime(45000.0 + id / 100.0)) + QLatin1Char('\n');
    // The boolean goes out as 1 or 0, e.g. id 2 gives "done=1".
    text += prefix + QStringLiteral("done=") + QString::number(id % 2 == 0 ? 1 : 0) + QLatin1Char('\n');
  }
  return text;
}

void BM_StoreOurs(benchmark::State& AState) {
  for (auto _ : AState) {
    // Removing the file first makes every iteration store into a new file instead of one left by
    // the setup or the previous iteration.
    QFile::remove(StorageFile());
    TIniStorage storage(nullptr, StorageFile());
    storage.Connect();
    StoreRecords(storage);
  }
}
BENCHMARK(BM_StoreOurs)->Unit(benchmark::kMillisecond);

void BM_StoreEngine(benchmark::State& AState) {
  for (auto _ : AState) {
    // EngineText is built inside the loop, so producing the 60 000 lines is timed together with
    // parsing them, writing the text back out and replacing the file.
    const TIniDocument doc = TIniDocument::FromText(EngineText());
    ReplaceFileContents(EngineFile(), doc.ToText().toUtf8());
  }
}
BENCHMARK(BM_StoreEngine)->Unit(benchmark::kMillisecond);

void BM_LoadOurs(benchmark::State& AState) {
  for (auto _ : AState) {
    // Loads the file left by the setup or by the last store iteration.
    TIniStorage storage(nullptr, StorageFile());
    storage.Connect();
    int64_t sum = 0;
    storage.Activate("samples");
    // Every column is read and folded into one sum, which DoNotOptimize then keeps, so none of the
    // reads can be dropped.
    storage.ReadGroup("samples", [&sum](TStorage* S) {
      sum += VarToStr(S->ReadValue("name", fkString)).size();
      sum += VarToInt(S->ReadValue("qty", fkInteger));
      sum += static_cast<int64_t>(VarToFloat(S->ReadValue("ratio", fkFloat)));
      sum += static_cast<int64_t>(VarToDateTime(S->ReadValue("moment", fkDateTime)).Value);
      sum += VarToBool(S->ReadValue("done", fkBoolean)) ? 1 : 0;
    });
    storage.Deactivate();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond);

void BM_LoadEngine(benchmark::State& AState) {
  for (auto _ : AState) {
    const TIniDocument doc = TIniFile(EngineFile()).Load();
    int64_t sum = 0;
    // The engine side only adds key and value lengths; it neither decodes base64 nor converts the
    // numbers.
    for (const auto& [key, value] : doc.SectionValues("samples")) sum += key.size() + value.size();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LoadEngine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunRatioBenchmarks(
      argc, argv,
      {{"BM_StoreOurs", "BM_StoreEngine", "store ours / engine"},
       {"BM_LoadOurs", "BM_LoadEngine", "load ours / engine"}},
      [] { std::printf("%d records of 5 columns, %lld bytes\n", cRecords, QFileInfo(StorageFile()).size()); },
      [] {
        // The global format settings are set before either file is written, so the storage file
        // and the engine text are produced under the same settings.
        FormatSettings() = TFormatSettings::Russian();
        TIniStorage storage(nullptr, StorageFile());
        storage.Connect();
        StoreRecords(storage);
        ReplaceFileContents(EngineFile(), EngineText().toUtf8());
      });
}
