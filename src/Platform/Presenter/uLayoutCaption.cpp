/*
 * Turns a layout panel's caption into a kind, a name and query parameters, and turns a button
 * descriptor text into named fields. ParseLayoutCaption cuts off the "?" query first and then an
 * inner "@" tail before it classifies what is left. LayoutParamValue looks up "name=value" items.
 * TButtonDesc runs the same lookup over "@"-separated pairs.
 */
#include "src/Platform/Presenter/uLayoutCaption.h"

TLayoutCaption ParseLayoutCaption(const QString& ACaption) {
  TLayoutCaption result;
  QString caption = ACaption.trimmed();
  const qsizetype question = caption.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    const QString query = caption.mid(question + 1);
    // A query of one character, as in "x?a", leaves Params empty. "x?a=1&b=2" gives the items
    // "a=1" and "b=2".
    if (query.size() >= 2) result.Params = query.split(QLatin1Char('&'));
    caption.truncate(question);
  }
  const qsizetype at = caption.indexOf(QLatin1Char('@'));
  // Only an "@" past position 0 cuts: "Orders@2" becomes "Orders". A leading "@" stays for the
  // managed-area test below.
  if (at > 0) caption.truncate(at);

  if (caption.startsWith(QLatin1Char('@'))) {
    result.Kind = lcManaged;
    result.Name = caption.mid(1);
  } else if (caption == QLatin1String("$")) {
    result.Kind = lcSelf;
    result.Name = caption;
  } else if (!caption.isEmpty()) {
    result.Kind = lcViewPath;
    result.Name = caption;
  }
  return result;
}

QString LayoutParamValue(const QStringList& AParams, const QString& AName, const QString& ADefault) {
  const QString name = AName.trimmed();
  for (const QString& item : AParams) {
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    // Items without "=" never match. For "Caption=a=b" the value is "a=b", since only the first
    // "=" splits.
    if (eq >= 0 && QStringView(item).left(eq).compare(name, Qt::CaseInsensitive) == 0) return item.mid(eq + 1);
  }
  return ADefault;
}

TButtonDesc::TButtonDesc(const QString& AText) {
  if (!AText.contains(QLatin1Char('='))) {
    View = AText.trimmed();
    return;
  }
  const QStringList pairs = AText.split(QLatin1Char('@'));
  Caption = LayoutParamValue(pairs, QStringLiteral("Caption"));
  Hint = LayoutParamValue(pairs, QStringLiteral("Hint"));
  View = LayoutParamValue(pairs, QStringLiteral("View"));
  Layout = LayoutParamValue(pairs, QStringLiteral("Layout"));
  WorkArea = LayoutParamValue(pairs, QStringLiteral("WorkArea"));
  Options = LayoutParamValue(pairs, QStringLiteral("Options"));
  Id = LayoutParamValue(pairs, QStringLiteral("Id"));
  const QString action = LayoutParamValue(pairs, QStringLiteral("Action"));
  if (!action.isEmpty()) View = action;
}
