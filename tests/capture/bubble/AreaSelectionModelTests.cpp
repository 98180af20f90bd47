/*
 * Checks the geometry and the rules behind choosing a screen area, without opening a window. Free
 * functions shape, fit and hit-test rectangles in the points of one display, with its top left at
 * zero. The model adds what spans displays: it finds the window under a point, holds the chosen
 * display and rectangle, and on confirming settles that rectangle, turns it into pixels and hands
 * it to the finish callback. Most tests are tables of named cases, each run under its name so that
 * a failure tells which one broke.
 */
#include <gtest/gtest.h>

#include <QDebug>

#include "capture/bubble/AreaSelectionModel.h"

namespace brevanto {
namespace {

std::string show(const QRectF& r) {
  QString s;
  QDebug(&s) << r;
  return s.toStdString();
}

// Compares with a small tolerance, since halving and aspect ratios leave rounding errors that an
// exact comparison would trip over.
void expectRect(const QRectF& actual, const QRectF& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << show(actual);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << show(actual);
  EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << show(actual);
  EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << show(actual);
}

const QRectF kDisplay(0, 0, 1440, 900);

// Settling cuts to the display, rounds the edges outward and then grows to 64. Of {10.4, 20.6,
// 100.2, 50.1}, the right edge at 110.6 becomes 111 and the left one 10, so the width is 101; the
// height of 51 grows to 64. A rectangle that grows past an edge is pushed back: 1440 - 64 = 1376.
// One with no part on the display ends at the top left corner, even when it lay beyond the bottom
// right.
TEST(AreaSelectionGeometry, SettlingGivesWholePointsInsideAndAtLeast64) {
  const struct {
    const char* name;
    QRectF in, out;
  } cases[] = {
      {"tiny at the right edge grows inward", {1430, 100, 10, 10}, {1376, 100, 64, 64}},
      {"fractions grow to whole points", {10.4, 20.6, 100.2, 50.1}, {10, 20, 101, 64}},
      {"past the bottom is cut", {100, 800, 300, 300}, {100, 800, 300, 100}},
      {"cut to a sliver grows back inside", {1400, 880, 300, 300}, {1376, 836, 64, 64}},
      {"negative origin is cut", {-50, -20, 200, 200}, {0, 0, 150, 180}},
      {"wholly outside ends at a corner", {2000, 2000, 100, 100}, {0, 0, 64, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(AreaSelectionModel::settled(c.in, kDisplay), c.out);
  }
}

// The width leads and the height follows: 400 wide at 16:9 is 225 high, and around the centre at y
// = 300 that starts at 187.5. Where the height does not fit, it is capped and the width follows
// instead: 900 high at 9:16 is 506.25 wide. The centre gives way last: 810 high around y = 50
// would start above the display, so it moves to 0. Nothing is rounded here; that is left to
// settling.
TEST(AreaSelectionGeometry, FittingKeepsTheCentreAndTheWidthWhereTheDisplayAllows) {
  const struct {
    const char* name;
    AreaAspect aspect;
    QRectF in, out;
  } cases[] = {
      {"wide", AreaAspect::wide, {100, 100, 400, 400}, {100, 187.5, 400, 225}},
      {"tall over the whole display", AreaAspect::tall, kDisplay, {466.875, 0, 506.25, 900}},
      {"square pushed down from the top", AreaAspect::square, {100, 100, 400, 200}, {100, 0, 400, 400}},
      {"classic", AreaAspect::classic, {0, 0, 400, 400}, {0, 50, 400, 300}},
      {"free leaves it", AreaAspect::free, {3.5, 4, 10, 20}, {3.5, 4, 10, 20}},
      {"wider than the display is capped", AreaAspect::wide, {0, 0, 1440, 100}, {0, 0, 1440, 810}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(fit(c.aspect, c.in, kDisplay), c.out);
  }
}

// The anchor stays a corner of the result, and the side that asks for the larger shape decides.
// From (100, 100) to (420, 130) the 320 across needs 180 down, more than the 30 dragged. The room
// between anchor and edge then limits both sides together: the square from (1300, 800) has 140
// across but 100 down, so it becomes 100 by 100 and keeps its shape.
TEST(AreaSelectionGeometry, ShapedRectanglesFollowTheAspectAndStopAtTheEdges) {
  const struct {
    const char* name;
    QPointF anchor, point;
    AreaAspect aspect;
    QRectF out;
  } cases[] = {
      {"wide to the right", {100, 100}, {420, 130}, AreaAspect::wide, {100, 100, 320, 180}},
      {"wide up and left", {420, 300}, {100, 290}, AreaAspect::wide, {100, 120, 320, 180}},
      {"tall: the height wins", {100, 100}, {110, 420}, AreaAspect::tall, {100, 100, 180, 320}},
      {"square into the bottom right corner shrinks toward the anchor",
       {1300, 800},
       {1500, 950},
       AreaAspect::square,
       {1300, 800, 100, 100}},
      {"square into the top left corner", {50, 100}, {-100, -60}, AreaAspect::square, {0, 50, 50, 50}},
      {"free stops at the right edge", {1400, 100}, {1600, 200}, AreaAspect::free, {1400, 100, 40, 100}},
      {"free wholly outside is empty", {-10, -10}, {-5, -5}, AreaAspect::free, {0, 0, 0, 0}},
      {"free backwards", {300, 300}, {100, 200}, AreaAspect::free, {100, 200, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(shapedRect(c.anchor, c.point, c.aspect, kDisplay.size()), c.out);
  }
}

// Reach is the straight distance and includes 12 itself: (108, 392) is 8 off both ways from the
// bottom left, about 11.3 away. In the small rectangle the point is about 7.1 from all four
// corners, so the order of looking decides.
TEST(AreaSelectionGeometry, CornersWithin12PointsAndTheTopLeftWins) {
  const QRectF small(100, 100, 10, 10);  // every corner within reach of its centre
  const QRectF big(100, 100, 400, 300);
  const struct {
    const char* name;
    QPointF point;
    QRectF rect;
    std::optional<AreaCorner> corner;
  } cases[] = {
      {"on the top left", {100, 100}, big, AreaCorner::topLeft},
      {"12 points right of the top right", {512, 100}, big, AreaCorner::topRight},
      {"just past reach", {512.1, 100}, big, std::nullopt},
      {"diagonal inside reach", {108, 392}, big, AreaCorner::bottomLeft},
      {"bottom right", {495, 395}, big, AreaCorner::bottomRight},
      {"the middle", {300, 250}, big, std::nullopt},
      {"two in reach: top left first", {105, 105}, small, AreaCorner::topLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nearCorner(c.point, c.rect), c.corner);
  }
  EXPECT_EQ(cornerPoint(opposite(AreaCorner::topRight), big), QPointF(100, 400));
}

// The expected points are the bar's centre, not its corner. Below a selection ending at 400 it
// sits at 400 + 14 + 20 = 434, a gap of 14 and half the bar's height. Sideways the centre keeps
// half the width plus 8 from the edge: 258 on the left, 1440 - 258 = 1182 on the right.
TEST(AreaSelectionGeometry, TheToolbarSitsBelowAboveOrInsideAndKeepsOffTheSides) {
  const QSizeF bar(500, 40);
  const struct {
    const char* name;
    QRectF rect;
    QPointF centre;
  } cases[] = {
      {"below", {400, 100, 400, 300}, {600, 434}},
      {"above near the bottom", {400, 500, 400, 380}, {600, 466}},
      {"inside for a full display", kDisplay, {720, 866}},
      {"kept off the left edge", {0, 100, 100, 100}, {258, 234}},
      {"kept off the right edge", {1400, 100, 40, 100}, {1182, 234}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toolbarPosition(c.rect, kDisplay, bar), c.centre);
  }
}

TEST(AreaSelectionGeometry, AspectsAndTheSizeReadOut) {
  EXPECT_EQ(areaAspect("square"), AreaAspect::square);
  EXPECT_EQ(areaAspect("Square"), std::nullopt);
  for (AreaAspect a : kAreaAspects) EXPECT_EQ(areaAspect(rawValue(a)), a);
  EXPECT_EQ(label(AreaAspect::tall), QStringLiteral("9:16"));
  EXPECT_EQ(pixelSizeText({0, 0, 640, 360}, 2), QStringLiteral("1280 \u00d7 720"));
  EXPECT_EQ(pixelSizeText({0, 0, 960, 540}, 2), QStringLiteral("1920 \u00d7 1080"));
  // Halves go up: 100.25 points at scale 2 are 200.5 pixels, shown as 201.
  EXPECT_EQ(pixelSizeText({0, 0, 100.25, 0.5}, 2), QStringLiteral("201 \u00d7 1"));
}

// Two displays side by side in one shared space of points, the second starting at x = 1440 with
// two pixels to the point. Window frames are given in that shared space, front to back.
AreaSelectionModel twoDisplays(std::vector<QRectF> windows) {
  return AreaSelectionModel({{7, {0, 0, 1440, 900}, 1}, {9, {1440, 0, 1920, 1080}, 2}}, std::move(windows));
}

// Both the point asked for and the frame returned are local to the named display. Point (10, 100)
// on display 9 is (1450, 100) in the shared space; the wide window reaches from 50 to 2050, so its
// part there starts at local 0 and is 2050 - 1440 = 610 wide.
TEST(AreaSelectionModelWindows, TheFrontmostWindowUnderThePointCutToItsDisplay) {
  // Front to back; the second spans both displays.
  const auto model = twoDisplays({{100, 100, 300, 200}, {50, 50, 2000, 500}, {1500, 600, 400, 300}});
  const struct {
    const char* name;
    QPointF point;
    std::uint32_t display;
    std::optional<QRectF> frame;
  } cases[] = {
      {"the front one", {150, 150}, 7, QRectF(100, 100, 300, 200)},
      {"the one behind, cut at the display's right", {600, 100}, 7, QRectF(50, 50, 1390, 500)},
      {"the wide one on the second display", {10, 100}, 9, QRectF(0, 50, 610, 500)},
      {"a window only on the second display", {100, 700}, 9, QRectF(60, 600, 400, 300)},
      {"bare desktop", {10, 800}, 7, std::nullopt},
      {"an unknown display", {150, 150}, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model.windowFrame(c.point, c.display), c.frame);
  }
}

TEST(AreaSelectionModelWindows, OnlyOtherProgramsNormalWindowsOfAUsefulSize) {
  using W = ShareableContent::Window;
  using T = ShareableContent::WindowType;
  const std::vector<W> windows{
      {1, {0, 0, 800, 600}, 40, T::normal}, {2, {0, 0, 800, 600}, 99, T::normal},
      {3, {0, 0, 800, 600}, 41, T::dock},   {4, {0, 0, 1920, 1080}, 42, T::desktop},
      {5, {0, 0, 79, 600}, 43, T::normal},  {6, {0, 0, 800, 59}, 44, T::normal},
      {7, {10, 20, 80, 60}, 0, T::normal},  {8, {0, 0, 800, 600}, 45, T::notification},
  };
  // Windows of process 99 are left out, as are docks, desktops and notifications. The least size
  // is 80 by 60 and counts as useful, so 79 wide or 59 high is dropped. Order is kept, which
  // finding the frontmost window depends on.
  const auto frames = AreaSelectionModel::visibleWindowFrames(windows, 99);
  EXPECT_EQ(frames, (std::vector<QRectF>{{0, 0, 800, 600}, {10, 20, 80, 60}}));
}

TEST(AreaSelectionModelEnding, ConfirmSettlesInPixelsAndEndsOnce) {
  auto model = twoDisplays({});
  // Counted apart from the value, because an empty selection is also what a cancel delivers.
  int calls = 0;
  std::optional<AreaSelection> got;
  model.finish = [&](std::optional<AreaSelection> s) {
    ++calls;
    got = s;
  };
  model.confirm(true);  // nothing drawn: stays open
  EXPECT_EQ(calls, 0);
  model.displayID = 9;
  // Settling comes before scaling. The 10 points of width grow to 64 and are pushed back to x =
  // 1856; the height runs from 10.5 to 110.5, so from 10 to 111. At scale 2 this gives 3712, 20,
  // 128 and 202 pixels.
  model.rect = QRectF(1900, 10.5, 10, 100);
  model.confirm(true);
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->recordNow);
  const auto* area = std::get_if<CaptureTarget::Area>(&got->target.value);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->display, 9u);
  EXPECT_EQ(area->rect, (CaptureGeometry::Rect{(1920 - 64) * 2, 10 * 2, 64 * 2, 101 * 2}));
  // Once ended, the model ignores both ways of ending, so whoever waits on finish is answered
  // once.
  model.cancel();
  model.confirm(true);
  EXPECT_EQ(calls, 1);
}

TEST(AreaSelectionModelEnding, CancelEndsWithNothing) {
  auto model = twoDisplays({});
  int calls = 0;
  model.finish = [&](std::optional<AreaSelection> s) {
    ++calls;
    EXPECT_FALSE(s);
  };
  model.cancel();
  model.cancel();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace brevanto
