// The alignment of design controls over widgets: Align in its order,
// margins, and anchors keeping their distances when the container resizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <memory>

#include "src/Platform/Presenter/VCL/vclAlign.h"

namespace {

// One child: its Align, its geometry before the resize, its anchors, and margins that also turn on
// AlignWithMargins when they are not null.
struct TChild {
  TVCLAlign Align;
  QRect Design;
  int Anchors = cDefaultAnchors;
  QMargins Margins = {};  // with AlignWithMargins when not null
};

// Expected holds one geometry for each child, in the order of Children.
struct TCase {
  const char* Name;
  std::vector<TChild> Children;
  QSize Resized;
  std::vector<QRect> Expected;
};

}  // namespace

TEST(AreasAlign, ChildrenFollowAlignOrderMarginsAndAnchorsWhenTheContainerResizes) {
  // From 200x100: top takes 30 at y 0, bottom takes 20 at y 80, and the client gets the 50
  // between. With margins, top sits at (3,4) with width 100-3-5 = 92, and its bottom margin of 6
  // puts the client at y 4+20+6 = 30. A right anchor moves x 150 to 250 as the width grows by 100.
  // With no horizontal anchor the centre keeps half the width, so x becomes 200-20 = 180.
  const TCase cases[] = {
      {"top then bottom then client takes the rest",
       {{alClient, {0, 0, 10, 10}}, {alBottom, {0, 0, 10, 20}}, {alTop, {0, 0, 10, 30}}},
       {200, 100},
       {{0, 30, 200, 50}, {0, 80, 200, 20}, {0, 0, 200, 30}}},
      {"left and right inside the rows of top and bottom",
       {{alLeft, {0, 0, 40, 5}}, {alTop, {0, 0, 5, 10}}, {alRight, {0, 0, 30, 5}}, {alBottom, {0, 0, 5, 10}}},
       {300, 200},
       {{0, 10, 40, 180}, {0, 0, 300, 10}, {270, 10, 30, 180}, {0, 190, 300, 10}}},
      {"two tops keep their design order",
       {{alTop, {0, 50, 10, 15}}, {alTop, {0, 5, 10, 25}}},
       {100, 100},
       {{0, 25, 100, 15}, {0, 0, 100, 25}}},
      {"margins count only for AlignWithMargins",
       {{alTop, {0, 0, 10, 20}, cDefaultAnchors, {3, 4, 5, 6}}, {alClient, {0, 0, 10, 10}}},
       {100, 100},
       {{3, 4, 92, 20}, {0, 30, 100, 70}}},
      {"right anchor keeps the distance to the right edge",
       {{alNone, {150, 10, 40, 20}, akRight | akTop}},
       {300, 100},
       {{250, 10, 40, 20}}},
      {"left and right anchors stretch, bottom moves",
       {{alNone, {10, 70, 180, 20}, akLeft | akRight | akBottom}},
       {300, 150},
       {{10, 120, 280, 20}}},
      {"no horizontal anchor keeps the centre's share",
       {{alNone, {80, 10, 40, 20}, akTop}},
       {400, 100},
       {{180, 10, 40, 20}}},
      {"left and top stay put", {{alNone, {10, 10, 40, 20}, akLeft | akTop}}, {400, 300}, {{10, 10, 40, 20}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto container = std::make_unique<QWidget>();
    // 200x100 is the size the designs were made in; the container is shown before children get
    // their properties.
    container->resize(200, 100);
    container->show();
    std::vector<QWidget*> children;
    for (const TChild& child : c.Children) {
      auto* widget = new QWidget(container.get());
      widget->setGeometry(child.Design);
      widget->show();
      SetVCLAnchors(widget, child.Anchors);
      if (!child.Margins.isNull()) SetVCLMargins(widget, child.Margins, true);
      // Anchors are set before Align, and Align is set only for aligned children.
      if (child.Align != alNone) SetVCLAlign(widget, child.Align);
      children.push_back(widget);
    }
    // Every geometry is checked only after this single resize.
    container->resize(c.Resized);
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->geometry(), c.Expected[i]) << "child " << i;
  }
}

// Shrinking to 15 would make the stretched width 180-185 negative, so it is held at 0; growing
// back restores 180, so the anchor keeps its distances apart from the clamped geometry. The hidden
// top control takes no room, so the visible one sits at y 0.
TEST(AreasAlign, AnchoredChildReturnsToItsPlaceAfterShrinkingAndHiddenChildrenTakeNoRoom) {
  QWidget container;
  container.resize(200, 100);
  container.show();
  auto* stretched = new QWidget(&container);
  stretched->setGeometry(10, 10, 180, 20);
  stretched->show();
  SetVCLAnchors(stretched, akLeft | akRight | akTop);
  auto* hidden = new QWidget(&container);
  hidden->resize(10, 40);
  SetVCLAlign(hidden, alTop);
  hidden->hide();
  auto* top = new QWidget(&container);
  top->resize(10, 30);
  top->show();
  SetVCLAlign(top, alTop);
  container.resize(15, 100);
  EXPECT_EQ(stretched->width(), 0);
  container.resize(200, 100);
  EXPECT_EQ(stretched->geometry(), QRect(10, 10, 180, 20));
  EXPECT_EQ(top->geometry(), QRect(0, 0, 200, 30));
}

TEST(AreasAlign, NamesFromLayoutsAreRead) {
  // Names are matched without regard to case, an unknown name gives alNone, and anchor names are
  // trimmed and combined.
  EXPECT_EQ(VCLAlignByName(QStringLiteral("alClient")), alClient);
  EXPECT_EQ(VCLAlignByName(QStringLiteral("ALBOTTOM")), alBottom);
  EXPECT_EQ(VCLAlignByName(QStringLiteral("alSideways")), alNone);
  EXPECT_EQ(VCLAnchorsByNames({QStringLiteral("akLeft"), QStringLiteral(" akBottom")}), akLeft | akBottom);
}

TEST(AreasAlign, DraggingASplitterResizesTheControlBeforeIt) {
  const struct {
    TVCLAlign Align;
    QPoint Drag;
    QSize Expected;
  } cases[] = {
      {alLeft, {30, 0}, {130, 200}},
      {alRight, {30, 0}, {70, 200}},
      {alTop, {0, -20}, {300, 80}},
      {alBottom, {0, -20}, {300, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Align));
    QWidget container;
    container.resize(300, 200);
    container.show();
    auto* sized = new QWidget(&container);
    sized->resize(100, 100);
    sized->show();
    SetVCLAlign(sized, c.Align);
    auto* splitter = new QWidget(&container);
    // Placed where the design has it: just after the sized control.
    splitter->setGeometry(c.Align == alRight ? 0 : 200, c.Align == alBottom ? 0 : 150, 4, 4);
    splitter->show();
    SetVCLAlign(splitter, c.Align);
    MakeVCLSplitter(splitter);
    auto* rest = new QWidget(&container);
    rest->show();
    SetVCLAlign(rest, alClient);
    // The press starts at the middle of the 4x4 splitter, in global coordinates so each later
    // event can be mapped back to the splitter.
    const QPointF start = splitter->mapToGlobal(QPointF(2, 2));
    const auto send = [&](QEvent::Type AType, QPointF AGlobal, Qt::MouseButtons AButtons) {
      QMouseEvent event(AType, splitter->mapFromGlobal(AGlobal), AGlobal, Qt::LeftButton, AButtons, Qt::NoModifier);
      QApplication::sendEvent(splitter, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + c.Drag, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + c.Drag, Qt::NoButton);
    EXPECT_EQ(sized->size(), c.Expected);
    // After the drag the splitter must lie between the sized control and the client, overlapping
    // neither.
    EXPECT_FALSE(sized->geometry().intersects(splitter->geometry()));
    EXPECT_FALSE(rest->geometry().intersects(splitter->geometry()));
  }
}
