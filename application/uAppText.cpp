/*
 * Small text helpers of the desk: ASCII-only case folding, a field read as text, extension
 * replacement and positional filling of %s and %d.
 */
#include "application/uAppText.h"

#include "src/Platform/Domain/uEntity.h"

bool SameTextAscii(const QString& A, const QString& B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A[i].unicode(), b = B[i].unicode();
    // Only A to Z are folded; every other UTF-16 unit, Cyrillic included, must match exactly.
    if (a >= u'A' && a <= u'Z') a += u'a' - u'A';
    if (b >= u'A' && b <= u'Z') b += u'a' - u'A';
    if (a != b) return false;
  }
  return true;
}

QString FieldString(const TEntity* AEntity, const char* AFieldName) {
  return VarToStr(AEntity->GetFieldValue(QLatin1String(AFieldName)));
}

QString ChangeFileExt(const QString& APath, const QString& AExtension) {
  const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = APath.lastIndexOf(QLatin1Char('.'));
  // Only '/' separates folders: "a/b.txt" with ".xml" gives "a/b.xml", while "dir.v2/file" has its
  // last dot before the slash and becomes "dir.v2/file.xml".
  return (dot > slash ? APath.left(dot) : APath) + AExtension;
}

QString FillIn(const QString& AText, const QStringList& AValues) {
  QString result = AText;
  qsizetype at = 0;
  for (const QString& value : AValues) {
    for (;; ++at) {
      at = result.indexOf(QLatin1Char('%'), at);
      if (at < 0 || at + 1 >= result.size()) return result;
      if (result[at + 1] == u's' || result[at + 1] == u'd') break;
    }
    result.replace(at, 2, value);
    // The search resumes after the inserted value, so FillIn("%d of %s", {"5", "%s"}) gives "5 of
    // %s"; values beyond the last placeholder are ignored.
    at += value.size();
  }
  return result;
}
