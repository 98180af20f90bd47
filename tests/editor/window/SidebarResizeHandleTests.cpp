// The sidebar's handle: its bounds, a drag measured from where it began, the
// double-click reset, its hover look, and assistive stepping through the value
// interface, all held within the same bounds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include "editor/SidebarResizeHandle.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Bounds, drags and steps are checked as plain calculations, without a widget or an application.
TEST(SidebarResizeHandleTest, TheWidthStaysWithinItsBoundsHoweverItChanges) {
  struct Case {
    double available, upper, reset;
  } bounds[] = {{800, 360, 360}, {740, 300, 300}, {600, 300, 300}, {780, 340, 340}, {1400, 960, 360}};
  // The upper bound is the available width less 440, but at least 300: 780 gives 340, while 600
  // would give 160 and is raised to 300. A reset goes to 360 or to the upper bound, whichever is
  // smaller.
  for (const auto& c : bounds) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(SidebarResizeHandle::upperBound(c.available), c.upper);
    EXPECT_EQ(SidebarResizeHandle::reset(c.available), c.reset);
  }
  struct Drag {
    double start, translation, available, width;
  } drags[] = {
      {360, -50, 1400, 410},   {360, 50, 1400, 310},  {360, 5000, 1400, 300},
      {360, -5000, 1400, 960}, {360, -100, 740, 300}, {360, 0, 1400, 360},
  };
  // A move to the left widens, so the translation is subtracted: 360 - (-50) = 410. The result is
  // then held within the bounds: at 740 available, 360 + 100 = 460 comes down to 300.
  for (const auto& d : drags) {
    SCOPED_TRACE(d.translation);
    EXPECT_EQ(SidebarResizeHandle::dragged(d.start, d.translation, d.available), d.width);
  }
  // A step is 40 points. 940 + 40 = 980 stops at 960, 320 - 40 = 280 stops at 300, and two steps
  // from 400 give 480.
  EXPECT_EQ(SidebarResizeHandle::stepped(940, 1, 1400), 960);
  EXPECT_EQ(SidebarResizeHandle::stepped(320, -1, 1400), 300);
  EXPECT_EQ(SidebarResizeHandle::stepped(400, 2, 1400), 480);
}

struct HandleFixture {
  HandleFixture() {
    testing::ensureOffscreenApplication();
    // The handle keeps no width of its own to compare with: it reads and writes through this
    // binding, and asks for the available width again, so a test can change either between events.
    handle = std::make_unique<SidebarResizeHandle>(
        SidebarResizeHandle::Binding{[this] { return stored; }, [this](double w) { stored = w, ++writes; }},
        [this] { return available; });
    handle->resize(SidebarResizeHandle::kStripWidth, 400);
    handle->show();
  }
  // The local point stays the same and just the global one changes, as the handle itself moves
  // along with the edge it drags. The event is delivered before this returns, so the result can be
  // checked at once.
  void mouse(QEvent::Type type, double globalX, Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local(3, 100);
    QMouseEvent event(type, local, local, QPointF(globalX, 300), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle.get(), &event);
  }
  double stored = 360, available = 1400;
  int writes = 0;
  // Declared last, so it is destroyed before the values its callbacks read.
  std::unique_ptr<SidebarResizeHandle> handle;
};

TEST(SidebarResizeHandleTest, ADragFollowsThePointerFromWhereItBeganAndADoubleClickResets) {
  HandleFixture f;
  EXPECT_EQ(f.handle->cursor().shape(), Qt::SplitHCursor);
  EXPECT_EQ(f.handle->width(), 7);
  EXPECT_EQ(f.handle->toolTip(), QString::fromUtf8("Drag to resize the sidebar \u00B7 double-click to reset"));

  f.mouse(QEvent::MouseButtonPress, 500);
  // A move without distance must neither write the width nor count as a drag, or a plain click
  // would store a value.
  f.mouse(QEvent::MouseMove, 500);
  EXPECT_EQ(f.writes, 0) << "a press that has not moved is no drag yet";
  EXPECT_FALSE(f.handle->dragging());
  f.mouse(QEvent::MouseMove, 450);
  EXPECT_EQ(f.stored, 410);
  EXPECT_TRUE(f.handle->dragging());
  // 80 points left of the press at 500 gives 360 + 80 = 440. Added to the 410 already reached, the
  // same distance would give 490.
  f.mouse(QEvent::MouseMove, 420);
  EXPECT_EQ(f.stored, 440) << "from where the drag began, not from the last step";
  // Overshooting does not shift the starting point: after stopping at 300 here, the next move is
  // again measured from 360 and reaches the upper bound.
  f.mouse(QEvent::MouseMove, 3000);
  EXPECT_EQ(f.stored, 300);
  f.mouse(QEvent::MouseMove, -3000);
  EXPECT_EQ(f.stored, 960);
  f.mouse(QEvent::MouseButtonRelease, -3000, Qt::NoButton);
  EXPECT_FALSE(f.handle->dragging());

  f.mouse(QEvent::MouseButtonDblClick, 0);
  EXPECT_EQ(f.stored, 360);
  f.available = 780;
  f.stored = 700;
  // 780 available gives an upper bound of 340, below the usual 360. With 700 it would be 260, and
  // the minimum of 300 wins.
  f.mouse(QEvent::MouseButtonDblClick, 0);
  EXPECT_EQ(f.stored, 340) << "the default lowered to the bound";
  f.available = 700;
  f.mouse(QEvent::MouseButtonDblClick, 0);
  EXPECT_EQ(f.stored, 300);
}

TEST(SidebarResizeHandleTest, HoveringLightsTheLineAndLeavingReturnsIt) {
  HandleFixture f;
  // The setting is shared by the whole process, so the last line of the test turns it off again
  // for the tests that follow.
  ReduceMotion::shared().set(true);  // the look jumps, so it can be read at once
  QEnterEvent enter(QPointF(3, 10), QPointF(3, 10), QPointF(3, 10));
  QApplication::sendEvent(f.handle.get(), &enter);
  EXPECT_TRUE(f.handle->hovering());
  EXPECT_EQ(f.handle->emphasis(), 1);
  const QImage lit = f.handle->grab().toImage();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f.handle.get(), &leave);
  EXPECT_EQ(f.handle->emphasis(), 0);
  const QImage rest = f.handle->grab().toImage();
  // Column 3 is the middle of the strip's seven, where the line is drawn.
  EXPECT_NE(lit.pixelColor(3, 50), rest.pixelColor(3, 50));
  // A drag that ends with the pointer outside returns to the thin line too.
  f.mouse(QEvent::MouseButtonPress, 500);
  f.mouse(QEvent::MouseMove, 400);
  // The pointer has already left, so the drag alone keeps the line lit.
  EXPECT_EQ(f.handle->emphasis(), 1) << "lit while dragging";
  // Built by hand because the helper puts the local point inside the strip; here it has to lie
  // outside, or the line would have a reason to stay lit.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-80, 100), QPointF(-80, 100), QPointF(400, 300),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(f.handle.get(), &release);
  EXPECT_EQ(f.handle->emphasis(), 0);
  ReduceMotion::shared().set(false);
}

TEST(SidebarResizeHandleTest, AssistiveToolsStepTheWidthWithinItsBounds) {
  HandleFixture f;
  QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(f.handle.get());
  ASSERT_NE(ax, nullptr);
  EXPECT_EQ(ax->text(QAccessible::Name), QStringLiteral("Sidebar width"));
  EXPECT_EQ(ax->text(QAccessible::Value), QStringLiteral("360 points"));
  QAccessibleValueInterface* value = ax->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toDouble(), 360);
  EXPECT_EQ(value->minimumValue().toDouble(), 300);
  EXPECT_EQ(value->maximumValue().toDouble(), 960);
  EXPECT_EQ(value->minimumStepSize().toDouble(), 40);
  QAccessibleActionInterface* actions = ax->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));

  // One step up gives 400; three down pass 360 and 320 and would reach 280, where the minimum
  // holds them at 300.
  actions->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(f.stored, 400);
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(f.stored, 300) << "never below the minimum";
  value->setCurrentValue(5000.0);
  EXPECT_EQ(f.stored, 960) << "never above the bound";
  actions->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(f.stored, 960);
  f.stored = 412.7;
  EXPECT_EQ(ax->text(QAccessible::Value), QStringLiteral("412 points")) << "truncated";
  // Not a number slips through a clamp, since comparisons with it are false. It has to be refused
  // before the bounds are applied, and the stored width stays as it was.
  value->setCurrentValue(QStringLiteral("nan"));
  EXPECT_EQ(f.stored, 412.7) << "no width from what is not a number";

  // A focus stop of its own: the arrow keys step it the same way.
  EXPECT_EQ(f.handle->focusPolicy(), Qt::TabFocus);
  f.stored = 360;
  QTest::keyClick(f.handle.get(), Qt::Key_Left);
  EXPECT_EQ(f.stored, 400) << "Left widens the panel on the right";
  QTest::keyClick(f.handle.get(), Qt::Key_Right);
  // Two steps back from 400, so 320.
  QTest::keyClick(f.handle.get(), Qt::Key_Right);
  EXPECT_EQ(f.stored, 320);
}

}  // namespace
}  // namespace brevanto
