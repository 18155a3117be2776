/*
 * Emulates design-time Align, Anchors and Margins over Qt widgets. Each rule is kept as a dynamic
 * property on the child widget. The setters also take geometry snapshots: the design rectangle,
 * which fixes the order within an alignment, and the anchor base rectangle with the parent's size.
 * They put one resize filter on the parent, so every resize of the parent re-lays its children
 * through RealignChildren. That function carves the parent's contents rectangle in the order top,
 * bottom, left, right, client, then moves anchored children relative to their snapshot. Owners
 * must call VCLBoundsChanged after moving a widget; otherwise anchors keep counting from the old
 * snapshot.
 */
#include "src/Platform/Presenter/VCL/vclAlign.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRect>
#include <QResizeEvent>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

// Rules live on the widget itself, so they are destroyed with it and need no separate registry.
constexpr const char* cAlignProperty = "vclAlign";
constexpr const char* cAnchorsProperty = "vclAnchors";
// Stored as a QRect whose x, y, width and height hold the left, top, right and bottom margins;
// MarginsOf unpacks the same encoding.
constexpr const char* cMarginsProperty = "vclMargins";
constexpr const char* cWithMarginsProperty = "vclAlignWithMargins";
// The child's rectangle and its parent's size when the anchors last counted.
constexpr const char* cAnchorRectProperty = "vclAnchorRect";
constexpr const char* cAnchorParentProperty = "vclAnchorParent";
// Where the owner put an aligned child: children of one alignment keep
// that order, however they were moved since.
constexpr const char* cAlignRectProperty = "vclAlignRect";
// Marks a container that already has a TAlignFilter, so repeated setters do not stack filters on
// it.
constexpr const char* cWatchedProperty = "vclAlignWatched";

// Re-lays a container's children on each of its resizes.
class TAlignFilter : public QObject {
 public:
  explicit TAlignFilter(QObject* AParent) : QObject(AParent) {}
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Resize && AWatched->isWidgetType()) RealignChildren(static_cast<QWidget*>(AWatched));
    // Returning false lets the resize still reach the container itself.
    return false;
  }
};

// The filter is parented to the container and is deleted with it; a null container is ignored.
void WatchContainer(QWidget* AContainer) {
  if (!AContainer || AContainer->property(cWatchedProperty).toBool()) return;
  AContainer->setProperty(cWatchedProperty, true);
  AContainer->installEventFilter(new TAlignFilter(AContainer));
}

// A widget without AlignWithMargins, or without a margins property (a null QRect), gives zero
// margins.
QMargins MarginsOf(const QWidget* AWidget) {
  if (!AWidget->property(cWithMarginsProperty).toBool()) return QMargins();
  const QRect r = AWidget->property(cMarginsProperty).toRect();
  return QMargins(r.left(), r.top(), r.width(), r.height());
}

// Without a parent no snapshot is taken, so RealignChildren, which tests the rect property, leaves
// such a child out of the anchored list.
void RememberAnchorBase(QWidget* AWidget) {
  QWidget* parent = AWidget->parentWidget();
  if (!parent) return;
  AWidget->setProperty(cAnchorRectProperty, AWidget->geometry());
  AWidget->setProperty(cAnchorParentProperty, parent->size());
}

// Places one side of an anchored child: both edges anchored stretch, one
// edge keeps its distance, none keeps the centre's share.
void AnchorAxis(bool ANear, bool AFar, int APos, int ASize, int ABaseParent, int AParent, int& AOutPos, int& AOutSize) {
  // Example of the unanchored case: APos 100, ASize 50, base parent 400, new parent 800 gives
  // (250*800)/800 - 25 = 225, so the centre moves from 125/400 to 250/800 and keeps its share. A
  // base parent of 0 skips this step and keeps the position. With both edges anchored, a parent
  // that shrinks by more than the size gives 0, never a negative size.
  const int delta = AParent - ABaseParent;
  AOutPos = APos;
  AOutSize = ASize;
  if (ANear && AFar)
    AOutSize = std::max(0, ASize + delta);
  else if (AFar)
    AOutPos = APos + delta;
  else if (!ANear && ABaseParent > 0)
    AOutPos = (APos * 2 + ASize) * AParent / (ABaseParent * 2) - ASize / 2;
}

// The control a splitter sizes: aligned like it, touching its near edge.
QWidget* SplitterNeighbour(QWidget* ASplitter) {
  // The near-edge test uses right()+1 because QRect::right() is left+width-1. Neighbour rectangles
  // include their margins. The first match in child order wins, and hidden siblings never match.
  QWidget* parent = ASplitter->parentWidget();
  const TVCLAlign align = VCLAlignOf(ASplitter);
  if (!parent) return nullptr;
  const QRect s = ASplitter->geometry();
  for (QObject* object : parent->children()) {
    if (!object->isWidgetType() || object == ASplitter) continue;
    auto* w = static_cast<QWidget*>(object);
    if (w->isHidden() || VCLAlignOf(w) != align) continue;
    const QRect r = w->geometry().marginsAdded(MarginsOf(w));
    if ((align == alLeft && r.right() + 1 == s.left()) || (align == alRight && r.left() == s.right() + 1) ||
        (align == alTop && r.bottom() + 1 == s.top()) || (align == alBottom && r.top() == s.bottom() + 1))
      return w;
  }
  return nullptr;
}

// Drags a splitter. A press records the neighbour, the global press point and the neighbour's
// size. Each move applies the total offset from the press to that starting size. A release ends
// the drag. All three mouse events are consumed.
class TSplitterFilter : public QObject {
 public:
  explicit TSplitterFilter(QObject* AParent) : QObject(AParent) {}
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    auto* splitter = static_cast<QWidget*>(AWatched);
    switch (AEvent->type()) {
      case QEvent::MouseButtonPress:
        // The neighbour is looked up anew at each press, so alignment or layout changes between
        // drags are taken into account.
        FNeighbour = SplitterNeighbour(splitter);
        FStart = static_cast<QMouseEvent*>(AEvent)->globalPosition().toPoint();
        FStartSize = FNeighbour ? FNeighbour->size() : QSize();
        return true;
      case QEvent::MouseMove: {
        if (!FNeighbour) return false;
        const QPoint delta = static_cast<QMouseEvent*>(AEvent)->globalPosition().toPoint() - FStart;
        QSize size = FStartSize;
        switch (VCLAlignOf(splitter)) {
          // A left or top splitter grows its neighbour as the mouse moves right or down; a right
          // or bottom one shrinks it. For example, dragging a right splitter 10 pixels right
          // reduces the neighbour's width by 10.
          case alLeft:
            size.rwidth() += delta.x();
            break;
          case alRight:
            size.rwidth() -= delta.x();
            break;
          case alTop:
            size.rheight() += delta.y();
            break;
          case alBottom:
            size.rheight() -= delta.y();
            break;
          default:
            break;
        }
        // The neighbour is never made smaller than 1x1.
        FNeighbour->resize(size.expandedTo(QSize(1, 1)));
        // Realigning moves the splitter and the remaining client area to follow the neighbour's
        // new size.
        RealignChildren(splitter->parentWidget());
        return true;
      }
      case QEvent::MouseButtonRelease:
        FNeighbour = nullptr;
        return true;
      default:
        return false;
    }
  }

 private:
  // QPointer turns null if the neighbour is destroyed mid-drag, so later moves do nothing.
  QPointer<QWidget> FNeighbour;
  QPoint FStart;
  QSize FStartSize;
};

}  // namespace

void MakeVCLSplitter(QWidget* ASplitter) {
  // The filter is owned by the splitter. Its own alignment still has to be set with SetVCLAlign
  // for the neighbour lookup to match.
  if (ASplitter) ASplitter->installEventFilter(new TSplitterFilter(ASplitter));
}

TVCLAlign VCLAlignByName(const QString& AName) {
  static const char* const names[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
  // The array index is taken as the enum value, so the names must stay in TVCLAlign order.
  // Matching ignores case.
  for (int i = 0; i < 7; ++i)
    if (AName.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return static_cast<TVCLAlign>(i);
  return alNone;
}

// Names are trimmed and compared without regard to case. Unknown names are skipped, and a repeated
// name changes nothing because flags are ORed.
int VCLAnchorsByNames(const QStringList& ANames) {
  int result = 0;
  for (const QString& name : ANames) {
    const QString n = name.trimmed();
    if (n.compare(QLatin1String("akLeft"), Qt::CaseInsensitive) == 0) result |= akLeft;
    if (n.compare(QLatin1String("akTop"), Qt::CaseInsensitive) == 0) result |= akTop;
    if (n.compare(QLatin1String("akRight"), Qt::CaseInsensitive) == 0) result |= akRight;
    if (n.compare(QLatin1String("akBottom"), Qt::CaseInsensitive) == 0) result |= akBottom;
  }
  return result;
}

TVCLAlign VCLAlignOf(const QWidget* AWidget) {
  // An unset property converts to 0, which is alNone.
  return AWidget ? static_cast<TVCLAlign>(AWidget->property(cAlignProperty).toInt()) : alNone;
}

void SetVCLAlign(QWidget* AWidget, TVCLAlign AAlign) {
  if (!AWidget) return;
  AWidget->setProperty(cAlignProperty, static_cast<int>(AAlign));
  // The design rectangle becomes this child's sort key among children of the same alignment.
  AWidget->setProperty(cAlignRectProperty, AWidget->geometry());
  WatchContainer(AWidget->parentWidget());
  RealignChildren(AWidget->parentWidget());
}

int VCLAnchorsOf(const QWidget* AWidget) {
  if (!AWidget) return cDefaultAnchors;
  const QVariant value = AWidget->property(cAnchorsProperty);
  // Only a missing property gives the default left|top; an explicit 0 stays 0.
  return value.isValid() ? value.toInt() : cDefaultAnchors;
}

void SetVCLAnchors(QWidget* AWidget, int AAnchors) {
  if (!AWidget) return;
  AWidget->setProperty(cAnchorsProperty, AAnchors);
  // Takes the snapshot from the current geometry, so the widget should already have its parent and
  // position.
  RememberAnchorBase(AWidget);
  WatchContainer(AWidget->parentWidget());
}

void SetVCLMargins(QWidget* AWidget, const QMargins& AMargins, bool AAlignWithMargins) {
  if (!AWidget) return;
  AWidget->setProperty(cMarginsProperty, QRect(AMargins.left(), AMargins.top(), AMargins.right(), AMargins.bottom()));
  AWidget->setProperty(cWithMarginsProperty, AAlignWithMargins);
  RealignChildren(AWidget->parentWidget());
}

// Re-snapshots both the anchor base and the design rectangle at the new bounds. Only aligned
// widgets trigger a realign, since an anchored widget's new base already equals its geometry.
void VCLBoundsChanged(QWidget* AWidget) {
  if (!AWidget) return;
  RememberAnchorBase(AWidget);
  AWidget->setProperty(cAlignRectProperty, AWidget->geometry());
  if (VCLAlignOf(AWidget) != alNone) RealignChildren(AWidget->parentWidget());
}

void RealignChildren(QWidget* AContainer) {
  if (!AContainer) return;
  // Indexed by enum value 0 to 5. alNone and alCustom children never enter it, which keeps index 6
  // out of range.
  std::vector<QWidget*> aligned[6];
  std::vector<QWidget*> anchored;
  for (QObject* object : AContainer->children()) {
    if (!object->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(object);
    // Hidden children and top-level windows take no space.
    if (child->isWindow() || child->isHidden()) continue;
    const TVCLAlign align = VCLAlignOf(child);
    if (align == alNone || align == alCustom) {
      if (child->property(cAnchorRectProperty).isValid()) anchored.push_back(child);
    } else {
      aligned[align].push_back(child);
    }
  }
  // Within one kind, the design position decides the order (stable for ties).
  const auto byKey = [](std::vector<QWidget*>& AList, auto AKey) {
    std::stable_sort(AList.begin(), AList.end(), [&](QWidget* A, QWidget* B) { return AKey(A) < AKey(B); });
  };
  const auto design = [](QWidget* W) { return W->property(cAlignRectProperty).toRect(); };
  byKey(aligned[alTop], [&](QWidget* W) { return design(W).y(); });
  // Keys are negated bottom edges, so the lowest design bottom comes first and is placed at the
  // very bottom. For example, bottoms of 500 and 450 give keys -500 and -450; the 500 one sits
  // lowest and the other stacks above it.
  byKey(aligned[alBottom], [&](QWidget* W) { return -(design(W).y() + design(W).height()); });
  byKey(aligned[alLeft], [&](QWidget* W) { return design(W).x(); });
  byKey(aligned[alRight], [&](QWidget* W) { return -(design(W).x() + design(W).width()); });

  // contentsRect excludes the container's own contents margins.
  QRect client = AContainer->contentsRect();
  const auto place = [](QWidget* AChild, const QRect& AOuter) {
    const QRect inner = AOuter.marginsRemoved(MarginsOf(AChild));
    // Negative sizes left after removing margins are clamped to 0.
    AChild->setGeometry(inner.x(), inner.y(), std::max(0, inner.width()), std::max(0, inner.height()));
  };
  for (QWidget* child : aligned[alTop]) {
    const QMargins m = MarginsOf(child);
    // Top and bottom children keep their current height and take the client's width. A height of
    // 30 with margins of 2 and 3 uses 35 rows, and the child is placed 2 rows into its band.
    const int h = child->height() + m.top() + m.bottom();
    place(child, QRect(client.left(), client.top(), client.width(), h));
    client.setTop(client.top() + h);
  }
  for (QWidget* child : aligned[alBottom]) {
    const QMargins m = MarginsOf(child);
    const int h = child->height() + m.top() + m.bottom();
    // client.bottom()+1-h is the top of a band of height h ending at the client's last row.
    place(child, QRect(client.left(), client.bottom() + 1 - h, client.width(), h));
    client.setBottom(client.bottom() - h);
  }
  for (QWidget* child : aligned[alLeft]) {
    const QMargins m = MarginsOf(child);
    const int w = child->width() + m.left() + m.right();
    place(child, QRect(client.left(), client.top(), w, client.height()));
    client.setLeft(client.left() + w);
  }
  for (QWidget* child : aligned[alRight]) {
    const QMargins m = MarginsOf(child);
    const int w = child->width() + m.left() + m.right();
    place(child, QRect(client.right() + 1 - w, client.top(), w, client.height()));
    client.setRight(client.right() - w);
  }
  // Every client-aligned child gets the same remaining rectangle, so several of them overlap.
  for (QWidget* child : aligned[alClient]) place(child, client);

  // Anchored children are placed after aligned ones. They use the container's full size rather
  // than contentsRect. Their snapshot is not updated here, so each resize is measured from the
  // same base.
  for (QWidget* child : anchored) {
    const int anchors = VCLAnchorsOf(child);
    const QRect base = child->property(cAnchorRectProperty).toRect();
    const QSize parentBase = child->property(cAnchorParentProperty).toSize();
    int x, w, y, h;
    AnchorAxis(anchors & akLeft, anchors & akRight, base.x(), base.width(), parentBase.width(), AContainer->width(), x,
               w);
    AnchorAxis(anchors & akTop, anchors & akBottom, base.y(), base.height(), parentBase.height(), AContainer->height(),
               y, h);
    child->setGeometry(x, y, w, h);
  }
}
