#pragma once

// Text comparisons of the desk's own data.

#include <QString>

// Equal when only the case of the letters A to Z differs: codes, receipt
// identifiers and element names compare so, whatever the locale.
bool SameTextAscii(const QString& A, const QString& B);
