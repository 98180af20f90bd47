/*
 * Checks the spring that moves a window, first as arithmetic and then on real windows. The
 * SpringMotion tests pass in their own clock, so they run without waiting and give the same frames
 * each time. The WindowSpring tests let the event loop drive the window and wait for the run to
 * end. Between them they fix the main promises: whole-point frames on the way, an exact landing, a
 * limit on late steps, and a new target that keeps the present speed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QSignalSpy>
#include <QTest>

#include "design/Motion.h"
#include "design/WindowSpring.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

constexpr double kFrame = 1.0 / 60;

// Compares each value with its floor, so a single fractional side or coordinate makes the result
// false.
bool whole(const QRectF& r) {
  return r.x() == std::floor(r.x()) && r.y() == std::floor(r.y()) && r.width() == std::floor(r.width()) &&
         r.height() == std::floor(r.height());
}

// Runs frames of 1/60 s until the spring rests (at most ten seconds of them).
std::vector<SpringMotion::Step> runToRest(SpringMotion& spring, double& clock) {
  std::vector<SpringMotion::Step> frames;
  for (int i = 0; i < 600; ++i) {
    // The first argument is the time the frame is meant for and the second is the present. The
    // spring keeps the first one as its last timestamp.
    frames.push_back(spring.step(clock + kFrame, clock));
    clock += kFrame;
    if (frames.back().atRest) break;
  }
  // The resting frame is included as the last element. If the spring never rests, the list holds
  // 600 frames and the last has atRest false, so callers check that first.
  return frames;
}

TEST(SpringMotion, SettlesExactlyOnAFractionalTargetThroughWholePointFrames) {
  SpringMotion spring;
  const QRectF target(400.25, 300.5, 180.75, 120.5);
  spring.start({100, 100, 160, 160}, target, {});
  // An arbitrary start other than zero: the motion may depend on differences between times, not on
  // the clock's own value.
  double clock = 10;
  const auto frames = runToRest(spring, clock);
  ASSERT_TRUE(frames.back().atRest);
  EXPECT_EQ(frames.back().frame, target) << "the final frame is the exact target";
  // The last frame is left out because it is the fractional target itself and would not be whole.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(whole(frames[i].frame));
    EXPECT_TRUE(frames[i].frame.contains(QRectF(frames[i].frame.toRect()))) << "rounded outward";
  }
  EXPECT_GT(frames.size(), 10U) << "it glides rather than jumps";
}

TEST(SpringMotion, AFlingOvershootsAndStillEndsOnTheTarget) {
  SpringMotion spring;
  const QRectF target(500, 200, 100, 100);
  spring.start({100, 200, 100, 100}, target, {6000, 0});
  double clock = 0, furthest = 0;
  std::vector<SpringMotion::Step> frames;
  for (int i = 0; i < 600 && (frames.empty() || !frames.back().atRest); ++i) {
    frames.push_back(spring.step(clock + kFrame, clock));
    clock += kFrame;
    // Reads the spring's own position, since the frames returned on the way are rounded to whole
    // points.
    furthest = std::max(furthest, spring.current().x());
  }
  EXPECT_GT(furthest, target.x() + 10) << "past the target";
  EXPECT_EQ(frames.back().frame, target);
  EXPECT_TRUE(frames.back().atRest);

  SpringMotion gentle;  // slightly under-damped: even without a fling it overshoots a little
  gentle.start({100, 200, 100, 100}, target, {});
  clock = 0;
  furthest = 0;
  for (int i = 0; i < 600; ++i, clock += kFrame) {
    if (gentle.step(clock + kFrame, clock).atRest) break;
    furthest = std::max(furthest, gentle.current().x());
  }
  EXPECT_GT(furthest, target.x());
  // The journey is 400 points long, so the overshoot must stay under 40.
  EXPECT_LT(furthest, target.x() + 0.1 * 400);
}

TEST(SpringMotion, ALateStepAdvancesOneThirtiethOfASecondOnly) {
  SpringMotion late, onTime;
  for (auto* spring : {&late, &onTime}) {
    spring->start({0, 0, 100, 100}, {300, 0, 100, 100}, {});
    spring->step(1 + kFrame, 1);  // the first frame measures from now
  }
  // This step comes a quarter of a second after the previous one, yet must move the spring just as
  // far as the 1/30 s step below. A window therefore does not leap after a stall.
  late.step(1 + kFrame + 0.25, 1.2);
  onTime.step(1 + kFrame + 1.0 / 30, 1.0 + 1.0 / 30);
  EXPECT_EQ(late.current(), onTime.current());
  EXPECT_EQ(late.velocity(), onTime.velocity());
  // The time beyond the limit is dropped, not caught up over later frames.
  EXPECT_EQ(late.lastTimestamp(), 1 + kFrame + 0.25) << "the next step measures from the late frame";
}

TEST(SpringMotion, ANewTargetKeepsPositionAndSpeed) {
  SpringMotion spring;
  spring.start({0, 0, 100, 100}, {300, 0, 100, 100}, {});
  double clock = 0;
  for (int i = 0; i < 5; ++i, clock += kFrame) spring.step(clock + kFrame, clock);
  const QRectF where = spring.current();
  const auto speed = spring.velocity();
  spring.retarget({0, 300, 100, 100});
  EXPECT_EQ(spring.current(), where);
  EXPECT_EQ(spring.velocity(), speed);
  EXPECT_EQ(spring.target(), QRectF(0, 300, 100, 100));
}

class WindowSpringTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  // Runs even when an ASSERT leaves the test early, so the shared switch cannot stay on for the
  // next test.
  void TearDown() override { ReduceMotion::shared().set(false); }
};

TEST_F(WindowSpringTest, GlidesARealWindowToItsTarget) {
  QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  panel.setGeometry(100, 100, 160, 160);
  panel.show();
  WindowSpring spring(&panel);
  QSignalSpy frames(&spring, &WindowSpring::frameWritten);
  spring.animateTo(QRectF(600, 400, 200, 200), QPointF(-800, 0));
  EXPECT_TRUE(spring.isRunning());
  // No event loop has run since the first call, so the speed must still be exactly the -800 given
  // there. The large speed passed here would show at once if it were used.
  spring.animateTo(QRectF(700, 300, 200, 200), QPointF(99999, 99999));
  EXPECT_DOUBLE_EQ(spring.motion().velocity().x, -800) << "a second call during a run changes only the target";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !spring.isRunning(); }, 5000));
  EXPECT_EQ(panel.geometry(), QRect(700, 300, 200, 200));
  EXPECT_GT(frames.count(), 5);
}

TEST_F(WindowSpringTest, ReduceMotionJumpsAndStopsARun) {
  QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  panel.setGeometry(0, 0, 100, 100);
  panel.show();
  WindowSpring spring(&panel);
  spring.animateTo(QRectF(300, 300, 100, 100));
  ASSERT_TRUE(spring.isRunning());
  // The switch changes while the spring is running; the next animateTo must both end that run and
  // place the window.
  ReduceMotion::shared().set(true);
  spring.animateTo(QRectF(500, 50, 120, 80));
  EXPECT_FALSE(spring.isRunning()) << "the running spring is stopped";
  EXPECT_EQ(panel.geometry(), QRect(500, 50, 120, 80)) << "at the target at once";
}

TEST_F(WindowSpringTest, AClosedWindowIsLeftAlone) {
  auto* panel = new QWidget(nullptr, Qt::Tool);
  WindowSpring spring(panel);
  // The window goes before the spring does, so the spring has to notice that its target no longer
  // exists. The call below must then start nothing.
  delete panel;
  spring.animateTo(QRectF(10, 10, 10, 10));
  EXPECT_FALSE(spring.isRunning());

  auto* moving = new QWidget(nullptr, Qt::Tool);
  moving->setGeometry(0, 0, 50, 50);
  WindowSpring mid(moving);
  QSignalSpy settled(&mid, &WindowSpring::settled);
  mid.animateTo(QRectF(200, 0, 50, 50));
  delete moving;  // gone mid-run: the spring settles without touching anything
  // QSignalSpy::wait reports signals that arrive while it waits. The spring must therefore settle
  // from the event loop, on a later frame, and not inside the delete above.
  ASSERT_TRUE(settled.wait(5000));
  EXPECT_FALSE(mid.isRunning());
}

}  // namespace
}  // namespace brevanto
