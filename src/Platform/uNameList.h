#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Whether two names (of fields, columns, parameters) are equal. Names are
// compared per record and per row, mostly against the very same text or one
// of another length; short ones compare here, without the library's call.
inline bool SameName(QStringView A, QStringView B) {
  if (A.size() != B.size()) return false;
  if (A.data() == B.data()) return true;
  if (A.size() > 16) return A == B;
  for (qsizetype i = 0; i < A.size(); ++i)
    if (A[i] != B[i]) return false;
  return true;
}

// Splits a declaration's name list at ";": names trimmed, empty entries skipped.
inline QStringList SplitNameList(const QString& ANames) {
  QStringList result;
  for (const QString& part : ANames.split(QLatin1Char(';'))) {
    const QString name = part.trimmed();
    if (!name.isEmpty()) result << name;
  }
  return result;
}
