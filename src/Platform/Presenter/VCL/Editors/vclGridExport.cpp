/*
 * Turns a TGridSheet into an .xlsx workbook with libxlsxwriter and puts it in place of the chosen
 * file. ExportGridToXlsx checks the target and its folder, creates a temporary file beside it and
 * has WriteWorkbook fill that file. It then widens the file's permissions, fsyncs it and renames
 * it over the target. WriteWorkbook writes the header row, one worksheet row per sheet row (group
 * rows as outline levels) and the footer. TSheetWriter picks a string, boolean, date or number
 * write for each cell, plain or bold. Every failure goes through Fail, which throws EInOutError
 * with a translated message.
 */
#include "src/Platform/Presenter/VCL/Editors/vclGridExport.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/Platform/uException.h"
#include "src/Platform/uPlatform.h"

namespace {

// Excel's own limits.
constexpr int cMaxTextLength = 32767;
// Group levels deeper than this are clamped: a level-9 group and the rows under it are written at
// outline level 7.
constexpr int cMaxOutlineLevel = 7;
// Longer sheet names are cut to this many characters by SheetName.
constexpr int cMaxSheetName = 31;

// Without a platform object the built-in default text is used untranslated.
QString Text(const QString& AKey, const QString& ADefault) {
  return ThePlatform ? ThePlatform->Translate(AKey, ADefault) : ADefault;
}

// Builds "<cannot save file "name">: <reason>", with the detail in parentheses when there is one,
// and always throws.
[[noreturn]] void Fail(const QString& AFileName, const QString& AReasonKey, const QString& AReason,
                       const QString& ADetail = QString()) {
  QString message = Text(QStringLiteral("msgCannotSaveFile"), QStringLiteral("Не удалось сохранить файл \"%1\""))
                        .arg(QDir::toNativeSeparators(AFileName)) +
                    QStringLiteral(": ") + Text(AReasonKey, AReason);
  if (!ADetail.isEmpty()) message += QStringLiteral(" (") + ADetail + QLatin1Char(')');
  throw EInOutError(message);
}

// A sheet name Excel accepts: no []:*?/\, no quote at either end, 31
// characters at most; empty gives the default name.
QByteArray SheetName(const QString& ATitle) {
  // Works on a copy so the caller's title keeps its characters.
  QString name = ATitle;
  // Every forbidden character and every control character below 0x20 becomes '_', e.g. "Q1/Q2"
  // gives "Q1_Q2".
  for (QChar& c : name)
    if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
  // Cut first, then trimmed, so spaces left at the cut go too; stripping the quotes afterwards can
  // shorten the name further, and a title such as "''" ends up empty.
  name = name.left(cMaxSheetName).trimmed();
  while (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
  while (name.endsWith(QLatin1Char('\''))) name.chop(1);
  return name.toUtf8();
}

// Milliseconds become a fraction of the seconds field: 12:30:05.250 gives hour 12, minute 30,
// second 5.25.
lxw_datetime ExcelDateTime(const QDateTime& AValue) {
  const QDate date = AValue.date();
  const QTime time = AValue.time();
  return lxw_datetime{date.year(), date.month(),  date.day(),
                      time.hour(), time.minute(), time.second() + time.msec() / 1000.0};
}

// Only these integer and floating types count as numbers; a QString holding digits is not one and
// is written as text.
bool IsNumber(const QVariant& AValue) {
  switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

// Holds eight formats made once per workbook, index 0 plain and 1 bold, for plain cells, dates,
// date-times and amounts; the formats belong to the workbook.
class TSheetWriter {
 public:
  TSheetWriter(lxw_workbook* AWorkbook, lxw_worksheet* ASheet) : FSheet(ASheet) {
    // Runs for bold 0 and then 1; only the second pass sets bold on its four formats.
    for (int bold = 0; bold < 2; ++bold) {
      FPlain[bold] = workbook_add_format(AWorkbook);
      FDate[bold] = workbook_add_format(AWorkbook);
      FDateTime[bold] = workbook_add_format(AWorkbook);
      FAmount[bold] = workbook_add_format(AWorkbook);
      format_set_num_format(FDate[bold], "dd.mm.yyyy");
      format_set_num_format(FDateTime[bold], "dd.mm.yyyy hh:mm:ss");
      format_set_num_format(FAmount[bold], "0.00");
      if (bold) {
        for (lxw_format* format : {FPlain[bold], FDate[bold], FDateTime[bold], FAmount[bold]}) format_set_bold(format);
      }
    }
  }

  // The bold plain format, used as the whole-row format of group rows and of the footer.
  lxw_format* Bold() const { return FPlain[1]; }

  // Text is cut to 32767 characters before the UTF-8 conversion; empty text writes no cell and
  // reports success.
  lxw_error WriteText(lxw_row_t ARow, lxw_col_t ACol, const QString& AText, bool ABold) {
    // Always a string cell: a text such as "=SUM(A1)" must never become a formula.
    const QByteArray utf8 = AText.left(cMaxTextLength).toUtf8();
    if (utf8.isEmpty()) return LXW_NO_ERROR;
    return worksheet_write_string(FSheet, ARow, ACol, utf8.constData(), FPlain[ABold]);
  }

  // Invalid or null values leave the cell empty. The QVariant type is tried first, then the number
  // types, and anything else falls back to text.
  lxw_error WriteValue(lxw_row_t ARow, lxw_col_t ACol, TGridCellKind AKind, const QVariant& AValue, bool ABold) {
    if (!AValue.isValid() || AValue.isNull()) return LXW_NO_ERROR;
    const int bold = ABold ? 1 : 0;
    switch (AValue.typeId()) {
      case QMetaType::Bool:
        return worksheet_write_boolean(FSheet, ARow, ACol, AValue.toBool(), FPlain[bold]);
      case QMetaType::QDate:
        // A QDate is written at midnight with the date-only format, whatever the column's kind.
        return WriteDateTime(ARow, ACol, AValue.toDate().startOfDay(), FDate[bold], ABold);
      case QMetaType::QDateTime: {
        const QDateTime value = AValue.toDateTime();
        // In a Date column a QDateTime shows only its date, while the cell still holds the time of
        // day.
        return WriteDateTime(ARow, ACol, value, AKind == TGridCellKind::Date ? FDate[bold] : FDateTime[bold], ABold);
      }
      case QMetaType::QString:
        return WriteText(ARow, ACol, AValue.toString(), ABold);
      default:
        break;
    }
    // E.g. 12.5 in a Currency column gets the "0.00" format and shows 12.50; in any other column
    // it keeps the plain format.
    if (IsNumber(AValue)) {
      const double number = AValue.toDouble();
      // Excel has no NaN nor infinity: the cell stays empty.
      if (!std::isfinite(number)) return LXW_NO_ERROR;
      return worksheet_write_number(FSheet, ARow, ACol, number,
                                    AKind == TGridCellKind::Currency ? FAmount[bold] : FPlain[bold]);
    }
    // Other types go through toString; one whose text is empty leaves the cell empty by way of
    // WriteText.
    return WriteText(ARow, ACol, AValue.toString(), ABold);
  }

 private:
  // Invalid values write nothing. A year outside 1900..9999, e.g. 1850, is written as "dd.MM.yyyy
  // hh:mm:ss" text with the plain format.
  lxw_error WriteDateTime(lxw_row_t ARow, lxw_col_t ACol, const QDateTime& AValue, lxw_format* AFormat, bool ABold) {
    if (!AValue.isValid()) return LXW_NO_ERROR;
    // Excel's dates run from 1900 to 9999; anything else stays readable as text.
    const int year = AValue.date().year();
    if (year < 1900 || year > 9999)
      return WriteText(ARow, ACol, AValue.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), ABold);
    lxw_datetime value = ExcelDateTime(AValue);
    return worksheet_write_datetime(FSheet, ARow, ACol, &value, AFormat);
  }

  // Not owned: the workbook holds the sheet.
  lxw_worksheet* FSheet;
  lxw_format* FPlain[2] = {};
  lxw_format* FDate[2] = {};
  lxw_format* FDateTime[2] = {};
  lxw_format* FAmount[2] = {};
};

// Writes the workbook to AFileName; the first error, or LXW_NO_ERROR.
lxw_error WriteWorkbook(const TGridSheet& ASheet, const QByteArray& AFileName) {
  // All options zero, i.e. the library's defaults.
  lxw_workbook_options options{};
  // Null when the file cannot be created; this is reported as a creation error.
  lxw_workbook* workbook = workbook_new_opt(AFileName.constData(), &options);
  if (!workbook) return LXW_ERROR_CREATING_XLSX_FILE;
  const QByteArray sheetName = SheetName(ASheet.Title);
  // An empty sanitized name asks for the library's default sheet name.
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.isEmpty() ? nullptr : sheetName.constData());
  // A name the library refuses is retried once with the default name.
  if (!sheet) sheet = workbook_add_worksheet(workbook, nullptr);
  // With no sheet at all the workbook is still closed, so that it is freed, before the error is
  // returned.
  if (!sheet) {
    workbook_close(workbook);
    return LXW_ERROR_MEMORY_MALLOC_FAILED;
  }
  TSheetWriter writer(workbook, sheet);
  lxw_error error = LXW_NO_ERROR;
  // Keeps only the first error; writing goes on afterwards, so the caller sees the earliest
  // failure.
  const auto keep = [&error](lxw_error AResult) {
    if (error == LXW_NO_ERROR) error = AResult;
  };
  // Columns past LXW_COL_MAX are dropped together with their values and their footer cells.
  const int columns = std::min<int>(static_cast<int>(ASheet.Columns.size()), LXW_COL_MAX);
  // Group rows stand above their data rows.
  worksheet_outline_settings(sheet, LXW_TRUE, LXW_FALSE, LXW_TRUE, LXW_FALSE);
  // Freezes the header row so it stays on screen while scrolling.
  worksheet_freeze_panes(sheet, 1, 0);
  for (int c = 0; c < columns; ++c) {
    const TGridSheetColumn& column = ASheet.Columns[c];
    // Negative widths are written as 0.
    keep(worksheet_set_column_pixels(sheet, c, c, std::max(0, column.Width), nullptr));
    keep(writer.WriteText(0, c, column.Caption, true));
  }
  // Row 0 is the header; the sheet's rows start at row 1.
  lxw_row_t row = 1;
  // The outline level of the data rows after the last group row; while it is 0, i.e. before any
  // group row, data rows get no row options.
  int dataLevel = 0;
  for (const TGridSheetRow& line : ASheet.Rows) {
    // A group row is bold, sits at its own level and carries its text only in the first column.
    // The data rows after it go one level deeper, e.g. group level 1 gives data at level 2, while
    // group level 7 keeps its data at level 7.
    if (line.GroupLevel >= 0) {
      const int level = std::min(line.GroupLevel, cMaxOutlineLevel);
      lxw_row_col_options outline{0, static_cast<uint8_t>(level), 0};
      keep(worksheet_set_row_opt(sheet, row, LXW_DEF_ROW_HEIGHT, writer.Bold(), &outline));
      keep(writer.WriteText(row, 0, line.GroupText, true));
      dataLevel = std::min(level + 1, cMaxOutlineLevel);
    } else {
      if (dataLevel > 0) {
        lxw_row_col_options outline{0, static_cast<uint8_t>(dataLevel), 0};
        keep(worksheet_set_row_opt(sheet, row, LXW_DEF_ROW_HEIGHT, nullptr, &outline));
      }
      // A row with fewer values than columns leaves the remaining cells empty; extra values are
      // ignored.
      const int count = std::min<int>(columns, static_cast<int>(line.Values.size()));
      for (int c = 0; c < count; ++c) keep(writer.WriteValue(row, c, ASheet.Columns[c].Kind, line.Values[c], false));
    }
    ++row;
  }
  // The footer row is written only when at least one footer value is valid; otherwise nothing
  // follows the last row.
  const bool hasFooter =
      std::any_of(ASheet.Footer.begin(), ASheet.Footer.end(), [](const QVariant& AValue) { return AValue.isValid(); });
  if (hasFooter) {
    // The whole footer row gets the bold format.
    keep(worksheet_set_row(sheet, row, LXW_DEF_ROW_HEIGHT, writer.Bold()));
    const int count = std::min<int>(columns, static_cast<int>(ASheet.Footer.size()));
    for (int c = 0; c < count; ++c) keep(writer.WriteValue(row, c, ASheet.Columns[c].Kind, ASheet.Footer[c], true));
  }
  // Closing writes the file; it frees the workbook whatever happens.
  keep(workbook_close(workbook));
  return error;
}

// Reopens the file by name. With O_NOFOLLOW the open fails on a symlink in its place. Returns
// false when the open or the fsync fails.
bool SyncFile(const QString& AFileName) {
  const int fd = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

// Relative names are resolved against the current directory by absoluteFilePath, so the messages
// and the rename use the full path.
void ExportGridToXlsx(const TGridSheet& ASheet, const QString& AFileName) {
  const QFileInfo target(AFileName);
  const QString fileName = target.absoluteFilePath();
  // An existing folder under the chosen name fails before anything is written.
  if (target.isDir())
    Fail(fileName, QStringLiteral("msgFileIsFolder"), QStringLiteral("под этим именем уже есть папка"));
  const QString folder = target.absolutePath();
  if (!QFileInfo(folder).isDir())
    Fail(fileName, QStringLiteral("msgFolderNotFound"), QStringLiteral("папка не найдена"));
  // The header, every row and the footer must fit Excel's rows.
  if (ASheet.Rows.size() + 2 > LXW_ROW_MAX)
    Fail(fileName, QStringLiteral("msgTooManyRows"), QStringLiteral("слишком много строк для листа"));

  // Written beside the target under a name of its own, then renamed over it:
  // a failure or a kill at any moment leaves the chosen name as it was.
  QTemporaryFile temp(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
  // The temporary file is removed when temp is destroyed, including while a Fail exception
  // unwinds; after a successful rename nothing is left under its name to remove.
  temp.setAutoRemove(true);
  if (!temp.open())
    Fail(fileName, QStringLiteral("msgFolderNotWritable"), QStringLiteral("нет права записи в папку"),
         temp.errorString());
  // The name is kept and the handle closed so libxlsxwriter can create the file itself by name;
  // temp still removes it on leaving.
  const QString tempName = temp.fileName();
  temp.close();

  // encodeName gives the file name in the local 8-bit encoding that the C library expects.
  const lxw_error error = WriteWorkbook(ASheet, QFile::encodeName(tempName));
  if (error != LXW_NO_ERROR)
    Fail(fileName, QStringLiteral("msgFileWriteError"), QStringLiteral("ошибка записи"),
         QString::fromUtf8(lxw_strerror(error)));
  // The temporary file is owner-only; the result is an ordinary document.
  QFile::setPermissions(
      tempName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  // Flushed to disk before the rename, so the renamed file is complete even after a crash.
  if (!SyncFile(tempName))
    Fail(fileName, QStringLiteral("msgFileWriteError"), QStringLiteral("ошибка записи"),
         QString::fromLocal8Bit(strerror(errno)));
  // The temporary file is in the same folder as the target, so rename replaces the target in one
  // step: readers see either the old file or the new one.
  if (::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(fileName).constData()) != 0)
    Fail(fileName, QStringLiteral("msgFileWriteError"), QStringLiteral("ошибка записи"),
         QString::fromLocal8Bit(strerror(errno)));
}
