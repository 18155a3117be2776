#pragma once

// A workbook read back by an independent reader, Python's openpyxl.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// Dumps the active sheet as JSON: per row its outline level and cells with
// kind ("datetime", "bool", "number", "empty" or openpyxl's data type: "s"
// for a string, "f" for a formula), value, number format and boldness.
inline const char* const cSheetReader = R"(
import datetime, json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
rows = []
for row in ws.iter_rows():
    cells = []
    for c in row:
        v = c.value
        if isinstance(v, datetime.datetime):
            kind, v = 'datetime', v.isoformat()
        elif isinstance(v, bool):
            kind = 'bool'
        elif isinstance(v, (int, float)):
            kind = 'number'
        elif v is None:
            kind = 'empty'
        else:
            kind = c.data_type
        cells.append({'kind': kind, 'value': v, 'format': c.number_format, 'bold': bool(c.font.b)})
    rows.append({'level': ws.row_dimensions[row[0].row].outline_level, 'cells': cells})
widths = {k: d.width for k, d in ws.column_dimensions.items()}
print(json.dumps({'title': ws.title, 'rows': rows, 'widths': widths,
                  'summaryBelow': ws.sheet_properties.outlinePr.summaryBelow}))
)";

inline QJsonObject ReadBack(const QString& AFileName) {
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(cSheetReader), AFileName});
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
