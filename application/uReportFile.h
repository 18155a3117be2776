#pragma once

// Reading the registration numbers and dates out of a report file (".xtdd").

#include <QString>
#include <QtGlobal>

#include "src/Platform/uVariant.h"

// Larger files are not reports; they are refused before being read.
inline constexpr qint64 cMaxReportFileSize = 64 * 1024 * 1024;

// Reads a report file: the outgoing number and date (both required; the date
// in ISO 8601, shifted to UTC when it carries an offset), the file date (ISO
// 8601, empty when absent), the fund's number (empty when absent) and the
// report date ("dd.mm.yy" or "dd.mm.yyyy"; empty when absent or not such a
// date). Never raises: a missing or unreadable file, a malformed document or
// date, or a missing required element gives false, with every output empty.
bool ReadReportFile(const QString& AFileName, QString& AOutgoingNumber, TDateTime& AOutgoingDate, TDateTime& AFileDate,
                    QString& AFundID, TDateTime& AReportDate);
