// The spreadsheet a grid exports, read back by an independent reader
// (openpyxl), and what an export to a place that cannot take it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>

#include "src/Platform/Presenter/VCL/Editors/vclGridExport.h"
#include "src/Platform/uException.h"
#include "test_sheet_reader.h"

namespace {

// A group row carries only a level and a caption; its Values stay empty.
TGridSheetRow Group(int ALevel, const QString& AText) {
  TGridSheetRow row;
  row.GroupLevel = ALevel;
  row.GroupText = AText;
  return row;
}

// A data row carries only values, one per column, and leaves the group level at its default.
TGridSheetRow Data(QList<QVariant> AValues) {
  TGridSheetRow row;
  row.Values = std::move(AValues);
  return row;
}

// Seven rows between the header and the footer make the nine rows read back. The title's ':' and
// '/' come back as '_', and the pixel widths are checked against the stored column widths.
TGridSheet ReportSheet() {
  TGridSheet sheet;
  sheet.Title = QStringLiteral("Отчёты: 2024/1");
  sheet.Columns = {{QStringLiteral("Наименование"), TGridCellKind::Text, 150},
                   {QStringLiteral("Дата"), TGridCellKind::Date, 80},
                   {QStringLiteral("Отправлен"), TGridCellKind::DateTime, 120},
                   {QStringLiteral("Сумма"), TGridCellKind::Currency, 90},
                   {QStringLiteral("Листов"), TGridCellKind::Integer, 60},
                   {QStringLiteral("Подписан"), TGridCellKind::Boolean, 60}};
  // Fund "Второй" has no data rows, so an empty group must still export. Cells given as QVariant()
  // must stay empty.
  sheet.Rows = {
      Group(0, QStringLiteral("Фонд: Первый (3)")),
      Group(1, QStringLiteral("Квартал: 1 (2)")),
      Data({QStringLiteral("=SUM(A1:A2)"), QDate(2024, 3, 31), QDateTime(QDate(2024, 4, 2), QTime(14, 5, 9)), 1234.5, 7,
            true}),
      Data({QStringLiteral("Ёжик в тумане"), QVariant(), QVariant(), -0.25, 0, false}),
      Group(1, QStringLiteral("Квартал: 2 (1)")),
      Data({QStringLiteral("Третий"), QDate(2024, 6, 30), QVariant(), 0.0, 12, QVariant()}),
      Group(0, QStringLiteral("Фонд: Второй (0)")),
  };
  // The footer totals the three data rows: 1234.5 - 0.25 + 0.0 = 1234.25 and 7 + 0 + 12 = 19.
  sheet.Footer = {QStringLiteral("Итого"), QVariant(), QVariant(), 1234.25, 19, QVariant()};
  return sheet;
}

// Hidden and system entries are listed too, so a leftover temporary file cannot escape notice. The
// names "." and ".." are excluded.
QStringList FolderEntries(const QString& AFolder) {
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(GridExport, TheWorkbookReadsBackWithTypedCellsGroupsAndFooter) {
  QTemporaryDir dir;
  // The file name is not ASCII, so the export and the reader must both handle such paths.
  const QString fileName = dir.filePath(QStringLiteral("отчёты.xlsx"));
  ExportGridToXlsx(ReportSheet(), fileName);
  // Only the target is left in the folder, so no temporary file survives a successful export.
  EXPECT_EQ(FolderEntries(dir.path()), QStringList({QStringLiteral("отчёты.xlsx")}));

  const QJsonObject book = ReadBack(fileName);
  // ':' and '/' in the title were replaced by '_'.
  EXPECT_EQ(book[QStringLiteral("title")].toString(), QStringLiteral("Отчёты_ 2024_1"));
  // The default of true makes a missing key fail this check, as an explicit true would.
  EXPECT_FALSE(book[QStringLiteral("summaryBelow")].toBool(true));
  const QJsonArray rows = book[QStringLiteral("rows")].toArray();
  // Nine rows: one header, the seven sheet rows, then the footer.
  ASSERT_EQ(rows.size(), 9);
  // Row indices are 0-based in the read-back sheet. Sheet row i is at i + 1 and the footer is at
  // 8.
  const auto cell = [&](int ARow, int ACol) {
    return rows[ARow].toObject()[QStringLiteral("cells")].toArray()[ACol].toObject();
  };
  const auto kind = [&](int ARow, int ACol) { return cell(ARow, ACol)[QStringLiteral("kind")].toString(); };
  const auto value = [&](int ARow, int ACol) { return cell(ARow, ACol).value(QStringLiteral("value")); };
  const auto level = [&](int ARow) { return rows[ARow].toObject()[QStringLiteral("level")].toInt(); };

  // Header.
  EXPECT_EQ(value(0, 0).toString(), QStringLiteral("Наименование"));
  EXPECT_EQ(value(0, 5).toString(), QStringLiteral("Подписан"));
  EXPECT_TRUE(cell(0, 3)[QStringLiteral("bold")].toBool());
  // Group rows: bold text, outline levels, data one level below.
  const struct {
    int Row;
    const char* Text;  // none for a data row
    int Level;
  } outline[] = {{1, "Фонд: Первый (3)", 0}, {2, "Квартал: 1 (2)", 1}, {3, nullptr, 2},           {4, nullptr, 2},
                 {5, "Квартал: 2 (1)", 1},   {6, nullptr, 2},          {7, "Фонд: Второй (0)", 0}};
  for (const auto& o : outline) {
    SCOPED_TRACE(o.Row);
    EXPECT_EQ(level(o.Row), o.Level);
    if (!o.Text) continue;
    EXPECT_EQ(value(o.Row, 0).toString(), QString::fromUtf8(o.Text));
    EXPECT_TRUE(cell(o.Row, 0)[QStringLiteral("bold")].toBool());
  }
  // A text that looks like a formula stays a text.
  EXPECT_EQ(kind(3, 0), QStringLiteral("s"));
  EXPECT_EQ(value(3, 0).toString(), QStringLiteral("=SUM(A1:A2)"));
  EXPECT_EQ(value(4, 0).toString(), QStringLiteral("Ёжик в тумане"));
  // Dates and date-times are dates with a date format.
  EXPECT_EQ(kind(3, 1), QStringLiteral("datetime"));
  // A date with no time reads back as midnight.
  EXPECT_EQ(value(3, 1).toString(), QStringLiteral("2024-03-31T00:00:00"));
  EXPECT_EQ(cell(3, 1)[QStringLiteral("format")].toString(), QStringLiteral("dd.mm.yyyy"));
  EXPECT_EQ(kind(3, 2), QStringLiteral("datetime"));
  EXPECT_EQ(value(3, 2).toString(), QStringLiteral("2024-04-02T14:05:09"));
  // Only the time part of the format is checked, not its full pattern.
  EXPECT_TRUE(cell(3, 2)[QStringLiteral("format")].toString().contains(QStringLiteral("hh:mm")));
  // Amounts and integers are numbers; booleans are booleans.
  EXPECT_EQ(kind(3, 3), QStringLiteral("number"));
  EXPECT_DOUBLE_EQ(value(3, 3).toDouble(), 1234.5);
  // Currency columns carry a two-decimal number format, so 1234.5 displays as 1234.50.
  EXPECT_EQ(cell(3, 3)[QStringLiteral("format")].toString(), QStringLiteral("0.00"));
  EXPECT_DOUBLE_EQ(value(4, 3).toDouble(), -0.25);
  EXPECT_EQ(kind(3, 4), QStringLiteral("number"));
  EXPECT_EQ(value(3, 4).toInt(), 7);
  EXPECT_EQ(kind(3, 5), QStringLiteral("bool"));
  EXPECT_TRUE(value(3, 5).toBool());
  EXPECT_EQ(kind(4, 5), QStringLiteral("bool"));
  EXPECT_FALSE(value(4, 5).toBool());
  // Empty cells stay empty.
  for (const auto& [row, col] : {std::pair{4, 1}, {4, 2}, {6, 2}, {6, 5}})
    EXPECT_EQ(kind(row, col), QStringLiteral("empty"));
  // The footer: bold, its amounts numbers.
  EXPECT_EQ(value(8, 0).toString(), QStringLiteral("Итого"));
  EXPECT_TRUE(cell(8, 0)[QStringLiteral("bold")].toBool());
  EXPECT_EQ(kind(8, 3), QStringLiteral("number"));
  EXPECT_DOUBLE_EQ(value(8, 3).toDouble(), 1234.25);
  EXPECT_EQ(cell(8, 3)[QStringLiteral("format")].toString(), QStringLiteral("0.00"));
  EXPECT_TRUE(cell(8, 3)[QStringLiteral("bold")].toBool());
  EXPECT_EQ(value(8, 4).toInt(), 19);
  // The footer is outside every group.
  EXPECT_EQ(level(8), 0);
  // Widths follow the pixels (a stored width counts 7 pixels a character).
  const QJsonObject widths = book[QStringLiteral("widths")].toObject();
  // 150 / 7 ≈ 21.43 and 60 / 7 ≈ 8.57. The 0.1 tolerance allows for rounding of the stored width.
  EXPECT_NEAR(widths[QStringLiteral("A")].toDouble(), 150 / 7.0, 0.1);
  EXPECT_NEAR(widths[QStringLiteral("E")].toDouble(), 60 / 7.0, 0.1);
}

// An export replaces an existing file whole.
TEST(GridExport, AnExistingFileIsReplaced) {
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("grid.xlsx"));
  // An 11-byte file that is not a workbook must be overwritten without complaint.
  QFile old(fileName);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old content");
  old.close();
  ExportGridToXlsx(ReportSheet(), fileName);
  EXPECT_EQ(ReadBack(fileName)[QStringLiteral("rows")].toArray().size(), 9);
  // Replacing the file must not leave a backup or temporary copy beside it.
  EXPECT_EQ(FolderEntries(dir.path()), QStringList({QStringLiteral("grid.xlsx")}));
}

// Places that cannot take the file: a clear error naming it, the place as
// it was, nothing left behind.
TEST(GridExport, APlaceThatCannotBeWrittenFailsNamingTheFileAndLeavesItAsItWas) {
  QTemporaryDir dir;
  const QString readOnly = dir.filePath(QStringLiteral("только чтение"));
  ASSERT_TRUE(QDir().mkpath(readOnly));
  QFile old(readOnly + QStringLiteral("/grid.xlsx"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old content");
  old.close();
  // With read and execute only, the folder can still be listed and the old file read, but nothing
  // can be created, renamed or removed in it.
  ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const QString folder = dir.filePath(QStringLiteral("папка.xlsx"));
  // A non-empty folder with the target's name cannot be replaced by a file.
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
  // The superuser writes into any folder of a disk; no one into /proc.
  const bool root = geteuid() == 0;
  const struct {
    const char* Name;
    QString FileName;
    QString Watched;  // a folder whose content must stay as it was
  } cases[] = {
      {"read-only folder", root ? QStringLiteral("/proc/grid.xlsx") : readOnly + QStringLiteral("/grid.xlsx"),
       root ? QString() : readOnly},
      {"missing folder", dir.filePath(QStringLiteral("нет такой/grid.xlsx")), dir.path()},
      {"name of a folder", folder, folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The folder listing is taken before the export so that any file the export leaves behind will
    // show in the comparison.
    const QStringList before = c.Watched.isEmpty() ? QStringList() : FolderEntries(c.Watched);
    try {
      ExportGridToXlsx(ReportSheet(), c.FileName);
      // Reaching this line means the export returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      const QString message = QString::fromUtf8(e.what());
      // The message must open with the fixed text and the quoted path in native separators. The
      // rest of the message is free.
      EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось сохранить файл \"") +
                                     QDir::toNativeSeparators(c.FileName) + QLatin1Char('"')))
          << message.toStdString();
    }
    if (!c.Watched.isEmpty()) {
      EXPECT_EQ(FolderEntries(c.Watched), before);
    }
  }
  // Checked after the loop, this verifies that the old file in the read-only folder kept its
  // bytes.
  QFile kept(readOnly + QStringLiteral("/grid.xlsx"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("old content"));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
  // Write permission is restored so that QTemporaryDir can delete the tree when it is destroyed.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The program killed while it writes: the chosen name still holds the old
// file, never a part of the new one.
TEST(GridExport, AKillWhileWritingLeavesTheOldFileUnderTheChosenName) {
  QTemporaryDir dir;
  const QString fileName = dir.filePath(QStringLiteral("grid.xlsx"));
  QFile old(fileName);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old content");
  old.close();
  TGridSheet sheet;
  sheet.Columns = {{QStringLiteral("Текст"), TGridCellKind::Text, 100},
                   {QStringLiteral("Число"), TGridCellKind::Float, 100}};
  // 150000 rows make the export take long enough that the parent can catch it mid-write.
  for (int i = 0; i < 150000; ++i) sheet.Rows.push_back(Data({QStringLiteral("Строка номер %1").arg(i), i * 1.5}));

  // The child runs the export while the parent waits to kill it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child swallows any error and leaves through _exit, so no destructors, atexit handlers or
  // test-framework teardown run in the forked copy.
  if (child == 0) {
    try {
      ExportGridToXlsx(sheet, fileName);
    } catch (...) {
    }
    _exit(0);
  }
  // Killed once the new workbook has started to fill a file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  // Writing has begun once another file has content or the target no longer has the 11 bytes of
  // "old content". Polling stops at the first sign, or after 60 seconds.
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const QFileInfo& entry : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
      const bool target = entry.fileName() == QLatin1String("grid.xlsx");
      if ((!target && entry.size() > 0) || (target && entry.size() != 11)) writing = true;
    }
    // A 200-microsecond pause keeps the poll frequent without spinning.
    if (!writing) QThread::usleep(200);
  }
  // SIGKILL cannot be caught, so the export gets no chance to clean up or finish.
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // If writing was never seen, the deadline passed, and the kill proves nothing.
  ASSERT_TRUE(writing);
  // A normal exit means the export finished first, and the check below would then prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before it could be killed";
  QFile kept(fileName);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // This passes only if the export never wrote into the target in place, so a killed export leaves
  // the old bytes intact.
  EXPECT_EQ(kept.readAll(), QByteArray("old content"));
}
