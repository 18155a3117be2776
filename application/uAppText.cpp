#include "application/uAppText.h"

bool SameTextAscii(const QString& A, const QString& B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A[i].unicode(), b = B[i].unicode();
    if (a >= u'A' && a <= u'Z') a += u'a' - u'A';
    if (b >= u'A' && b <= u'Z') b += u'a' - u'A';
    if (a != b) return false;
  }
  return true;
}
