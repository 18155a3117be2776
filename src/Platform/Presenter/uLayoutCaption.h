#pragma once

#include <QString>
#include <QStringList>

// What the caption of a layout panel asks for.
enum TLayoutCaptionKind {
  lcContainer,  // empty: a plain container over the parent's view
  lcManaged,    // "@Name": an area registered under Name
  lcSelf,       // "$": the parent's own view
  lcViewPath,   // a view path relative to the parent's view
};

struct TLayoutCaption {
  TLayoutCaptionKind Kind = lcContainer;
  // The managed-area name without "@", the view path, or "$".
  QString Name;
  // The part after "?" as name=value items ("&"-separated), empty when fewer
  // than two characters follow the "?".
  QStringList Params;
};

// The trimmed caption, cut at "?" (parameters) and at an "@" after the first
// character (the rest is ignored), then classified.
TLayoutCaption ParseLayoutCaption(const QString& ACaption);

// The value after the first "=" of the first item whose name equals AName
// trimmed, ignoring case; ADefault when there is none.
QString LayoutParamValue(const QStringList& AParams, const QString& AName, const QString& ADefault = QString());

// The descriptor of a tool button, bit button or menu item: "@"-separated
// Key=Value pairs; a text without any "=" is a view path as a whole.
struct TButtonDesc {
  QString Caption;
  QString Hint;
  QString View;  // "Action", when not empty, takes its place
  QString Layout;
  QString WorkArea;
  QString Options;
  QString Id;

  TButtonDesc() = default;
  explicit TButtonDesc(const QString& AText);
};
