#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// What a grid hands to the spreadsheet writer: the visible columns in their
// display order and the rows as the user sees them with every group expanded.
// The writer knows nothing of entities or views.

enum class TGridCellKind { Text, Integer, Float, Currency, Date, DateTime, Boolean };

struct TGridSheetColumn {
  QString Caption;
  TGridCellKind Kind = TGridCellKind::Text;
  int Width = 100;  // pixels, as shown
};

struct TGridSheetRow {
  // -1 for a data row; otherwise the group level (0 = outermost) and its text,
  // e.g. "Фонд: Первый (3)".
  int GroupLevel = -1;
  QString GroupText;
  // Data rows: one value per column. Dates as QDate/QDateTime, amounts as
  // double, booleans as bool, an empty QVariant for an empty cell.
  QList<QVariant> Values;
};

struct TGridSheet {
  QString Title;  // sheet name
  QList<TGridSheetColumn> Columns;
  QList<TGridSheetRow> Rows;
  // Footer totals, one per column (empty QVariant where the column has none).
  QList<QVariant> Footer;
};

// Writes the sheet as an .xlsx workbook: a header row, typed cells, group rows
// as outline rows, the footer last. Written to a temporary name beside the
// target and renamed, so a failed export never leaves a half-written file
// under the chosen name. Throws EInOutError (a Russian message naming the
// file) when the folder cannot be written; the target is then untouched.
void ExportGridToXlsx(const TGridSheet& ASheet, const QString& AFileName);
