// One of two programs reserving identifiers on one database at once.
//   numerator_probe <engine> <connection> <table> <reservations>
// Connects with the engine's connector ("SQLite" or "PostgreSQL"), says
// "ready" and waits for a line on its input, so that both probes start
// together; then reserves <reservations> times 1, 2 or 3 identifiers of
// <table> and prints each range as "<first> <last>".
#include <cstdio>
#include <memory>

#include "src/Platform/Storage/PostgreSQL/uPostgreSQLConnector.h"
#include "src/Platform/Storage/SQLite/uSQLiteConnector.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const QString engine = QString::fromLocal8Bit(argv[1]);
  const QString connection = QString::fromLocal8Bit(argv[2]);
  const QString table = QString::fromLocal8Bit(argv[3]);
  const int reservations = QByteArray(argv[4]).toInt();
  try {
    std::unique_ptr<TDBConnector> db;
    if (engine == QLatin1String("SQLite"))
      db = std::make_unique<TSQLiteConnector>(connection);
    else if (engine == QLatin1String("PostgreSQL"))
      db = std::make_unique<TPostgreSQLConnector>(connection);
    else
      return 2;
    db->Connect();
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 3;
    for (int i = 0; i < reservations; ++i) {
      const int count = 1 + i % 3;
      const int last = db->NewUniqueIDs(table, count);
      std::printf("%d %d\n", last - count + 1, last);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
