// A writer to be killed in the middle of its work, for the INI storage's
// crash tests. Prints "ready" once the state to be interrupted is reached.
//   ini_storage_probe <file> transaction <items>
//     begins a transaction, rewrites every item with "-1", says ready, waits;
//   ini_storage_probe <file> commits <items>
//     commits round after round, each writing its round number into every
//     item; says ready after the first one, then "commit" as each later
//     commit starts, and goes on until it is killed.
#include <unistd.h>

#include <QByteArray>
#include <cstdio>

#include "src/Platform/Domain/uIniStorage.h"

namespace {
void WriteRound(TIniStorage& AStorage, int AItems, int ARound) {
  AStorage.Activate("samples");
  for (int id = 1; id <= AItems; ++id)
    AStorage.UpdateItem(
        [ARound](TStorage* S) {
          S->WriteValue("round", fkInteger, ARound);
          S->WriteValue("name", fkString, QStringLiteral("round %1").arg(ARound));
        },
        id, 0);
  AStorage.Deactivate();
}

void Say(const char* AText) {
  std::printf("%s\n", AText);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  TIniStorage storage(nullptr, QString::fromLocal8Bit(argv[1]));
  storage.Connect();
  const QByteArray mode(argv[2]);
  const int items = QByteArray(argv[3]).toInt();
  if (mode == "transaction") {
    storage.BeginTransaction();
    WriteRound(storage, items, -1);
    Say("ready");
    for (;;) ::pause();
  }
  if (mode == "commits") {
    for (int round = 1;; ++round) {
      const int transaction = storage.BeginTransaction();
      WriteRound(storage, items, round);
      // Said just before the commit, so that a kill on hearing it lands inside one.
      if (round > 1) Say("commit");
      storage.CommitTransaction(transaction);
      if (round == 1) Say("ready");
    }
  }
  return 2;
}
