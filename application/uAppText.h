#pragma once

// Texts of the desk's own data: comparisons, fields, file names, messages.

#include <QString>
#include <QStringList>

class TEntity;

// Equal when only the case of the letters A to Z differs: codes, receipt
// identifiers and element names compare so, whatever the locale.
bool SameTextAscii(const QString& A, const QString& B);

// The field's value as text.
QString FieldString(const TEntity* AEntity, const char* AFieldName);

// APath with its last extension (from the last dot of the file name on)
// replaced by AExtension.
QString ChangeFileExt(const QString& APath, const QString& AExtension);

// Fills "%s" and "%d" of a translated text in order; a translation is data,
// never a printf format, and a value may hold a "%" of its own.
QString FillIn(const QString& AText, const QStringList& AValues);
