#pragma once

// Helpers shared by the windowed area's source files (not for other modules).

#include <QColor>
#include <QString>

class QWidget;
class QTabWidget;
class TInteractor;
class TUILayout;

// A page widget's "may be closed" switch, set by the view state.
inline constexpr const char* cCanCloseProperty = "vclCanClose";

// The page control a page widget sits in, or none.
QTabWidget* PageControlOf(QWidget* APage);
// A close button on the current page only, when that page may be closed.
void UpdateCloseButtons(QTabWidget* ATabs);
// User setting "Core"/AName as an integer.
int CoreUserInteger(TInteractor* AInteractor, const QString& AName, int ADefault);

// Design properties of a layout node copied onto a widget.
void ApplyDesignBounds(QWidget* AWidget, TUILayout* ALayout);
void ApplyDesignAlign(QWidget* AWidget, TUILayout* ALayout);
void ApplyDesignFont(QWidget* AWidget, TUILayout* ALayout);
// A layout colour (0x00BBGGRR or a cl... name); invalid when unknown.
QColor DesignColor(TUILayout* ALayout, const QString& AName);
void SetBackground(QWidget* AWidget, const QColor& AColor);
