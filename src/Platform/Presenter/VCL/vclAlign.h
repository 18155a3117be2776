#pragma once

// The alignment rules of design controls (Align, Anchors, Margins) over Qt
// widgets, which have none of their own. A container whose children carry
// rules gets an event filter that re-lays them whenever it is resized:
// aligned children in the order top, bottom, left, right, client; then
// anchored ones keep their distances to the anchored edges.

#include <QMargins>
#include <QString>

class QWidget;

enum TVCLAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TVCLAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
constexpr int cDefaultAnchors = akLeft | akTop;

// "alTop" etc. as written in a layout; alNone for anything else.
TVCLAlign VCLAlignByName(const QString& AName);
// "[akLeft, akRight]" members as flags.
int VCLAnchorsByNames(const QStringList& ANames);

TVCLAlign VCLAlignOf(const QWidget* AWidget);
void SetVCLAlign(QWidget* AWidget, TVCLAlign AAlign);
int VCLAnchorsOf(const QWidget* AWidget);
// Remembers the widget's distances to its parent's edges as they are now.
void SetVCLAnchors(QWidget* AWidget, int AAnchors);
// Margins count only with AlignWithMargins.
void SetVCLMargins(QWidget* AWidget, const QMargins& AMargins, bool AAlignWithMargins);
// The widget was moved or sized by its owner: anchors count from here.
void VCLBoundsChanged(QWidget* AWidget);
// Re-lays the children of a container now.
void RealignChildren(QWidget* AContainer);
// A bar that, dragged with the mouse, resizes the control aligned the same
// way just before it (the left neighbour of a left splitter, and so on).
void MakeVCLSplitter(QWidget* ASplitter);
