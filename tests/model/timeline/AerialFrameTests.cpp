/*
 * Checks how a followed subject becomes a steady crop of a picture. Raw detections are smoothed
 * into a path, the path is sampled at a time, and position and roll then choose the window that
 * reframe cuts, so the tests run in that order. Between them come tests of the transforms and
 * pictures that reframe builds on. Positions are fractions of the picture with y counted from the
 * top, while the picture plane itself has y pointing up, and roll is in degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/timeline/AerialFrame.h"

namespace brevanto {
namespace {

using P = AerialFrame::Point;

// Points are 100 ms apart with y and roll fixed, so only x can cause a change in the result.
std::vector<P> pathOfX(const std::vector<double>& xs) {
  std::vector<P> out;
  for (size_t i = 0; i < xs.size(); ++i) out.push_back(P{i * 100.0, xs[i], 0.5, 0});
  return out;
}

// ---- smoothing ----

TEST(AerialSmoothing, ShortPathsOnlyCleanTheRoll) {
  // No points must give no points, not a made-up centre.
  EXPECT_TRUE(AerialFrame::smoothedPoints({}).empty());

  // With two points x and y pass through untouched. Only the roll is cleaned: 0.3 is small enough
  // to count as level and 7 is limited to 5.
  const auto two = AerialFrame::smoothedPoints({P{0, 0.1, 0.9, 0.3}, P{40, 0.8, 0.2, 7}});
  EXPECT_EQ(two, (std::vector<P>{P{0, 0.1, 0.9, 0}, P{40, 0.8, 0.2, 5}}));

  // The limit holds for both signs, so -12 becomes -5.
  const auto one = AerialFrame::smoothedPoints({P{10, 0.3, 0.4, -12}});
  EXPECT_EQ(one, (std::vector<P>{P{10, 0.3, 0.4, -5}}));
}

TEST(AerialSmoothing, KeepsLengthAndTimes) {
  std::vector<P> raw;
  // Uneven times and repeating positions make a path with no pattern to lean on, and the roll runs
  // from -10 to 9 so that both limits are reached.
  for (int i = 0; i < 20; ++i) raw.push_back(P{i * 33.3 + 7, 0.1 * (i % 7), 0.05 * (i % 5), i - 10.0});
  const auto out = AerialFrame::smoothedPoints(raw);
  ASSERT_EQ(out.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Exact equality, because times must be carried over and never averaged with their neighbours.
    EXPECT_EQ(out[i].ms, raw[i].ms);
    EXPECT_LE(std::fabs(out[i].roll), 5);
  }
}

TEST(AerialSmoothing, MedianDropsASingleOutlier) {
  // The outlier is alone in any window, so the median there is still 0.5. An average without the
  // median before it would spread 0.95 over the neighbours.
  const auto out = AerialFrame::smoothedPoints(pathOfX({0.5, 0.5, 0.5, 0.5, 0.95, 0.5, 0.5, 0.5, 0.5}));
  for (const P& p : out) EXPECT_DOUBLE_EQ(p.x, 0.5);
}

TEST(AerialSmoothing, DriftInsideTheDeadBandHoldsStill) {
  // After the median pass every x lies within 0.40..0.44: the window never moves.
  const auto out = AerialFrame::smoothedPoints(pathOfX({0.40, 0.43, 0.41, 0.44, 0.42, 0.40, 0.43, 0.41}));
  // Median of the first window (0.40, 0.43, 0.41) is 0.41.
  for (const P& p : out) EXPECT_DOUBLE_EQ(p.x, 0.41);
}

TEST(AerialSmoothing, FollowerTrailsAJumpByTheBandWidth) {
  std::vector<double> xs(6, 0.2);
  // Twelve points after the jump leave room for the averaging to finish, so the last point shows
  // the settled position.
  xs.insert(xs.end(), 12, 0.6);
  const auto out = AerialFrame::smoothedPoints(pathOfX(xs));
  EXPECT_DOUBLE_EQ(out.front().x, 0.2);
  // The follower moves only far enough to bring the target back to the band's edge: 0.6 - 0.05 =
  // 0.55. The tolerance allows for rounding in the average.
  EXPECT_NEAR(out.back().x, 0.55, 1e-12);
  // The step is eased over the average window, never overshooting.
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i].x, out[i - 1].x - 1e-12);
}

// The roll is constant in each case, so the median and the average leave it as it is and just the
// cleaning decides the result.
TEST(AerialSmoothing, RollIsMedianedAveragedAndCleaned) {
  struct Case {
    const char* label;
    double roll;
    double expected;
  };
  for (const Case& c :
       std::vector<Case>{{"steady tilt kept", 2, 2}, {"small tilt is level", 0.3, 0}, {"steep tilt limited", -9, -5}}) {
    SCOPED_TRACE(c.label);
    std::vector<P> raw(8, P{0, 0.5, 0.5, c.roll});
    // Times are set afterwards because the vector is filled with copies of one point at time 0.
    for (size_t i = 0; i < raw.size(); ++i) raw[i].ms = i * 10.0;
    for (const P& p : AerialFrame::smoothedPoints(raw)) EXPECT_NEAR(p.roll, c.expected, 1e-12);
  }
}

// NaN stands for a frame in which nothing was found. One NaN in a sum makes the whole sum NaN, and
// it has no place in an ordering, so both the median and the average must leave such values out.
TEST(AerialSmoothing, LostDetectionsDoNotPoisonThePath) {
  const double nan = std::nan("");
  // Covers a single gap and a run of two at the end, where a window has fewer neighbours to draw
  // on. The lost roll is on another point, so each field must be handled by itself.
  std::vector<P> raw = pathOfX({0.3, 0.3, nan, 0.3, 0.3, 0.3, nan, nan});
  raw[3].roll = nan;
  const auto out = AerialFrame::smoothedPoints(raw);
  for (const P& p : out) {
    EXPECT_DOUBLE_EQ(p.x, 0.3);
    EXPECT_DOUBLE_EQ(p.y, 0.5);
    EXPECT_EQ(p.roll, 0);
  }
  // Lost at the start: the first windows have no number, the averages skip them.
  for (const P& p : AerialFrame::smoothedPoints(pathOfX({nan, nan, nan, 0.7, 0.7, 0.7, 0.7}))) {
    EXPECT_DOUBLE_EQ(p.x, 0.7);
  }
  // A path without a single number falls back to the centre and stays writable.
  AerialFrame frame{AerialFrame::Follow::subject, true,
                    AerialFrame::smoothedPoints({P{0, nan, nan, nan}, P{1, nan, nan, nan}, P{2, nan, nan, nan}})};
  // The expected point reuses the time of the result, so this checks just the three fallback
  // values.
  for (const P& p : frame.points) EXPECT_EQ(p, (P{p.ms, 0.5, 0.5, 0}));
  EXPECT_NO_THROW(dumpCompact(frame.toJson()));
  // Short paths skip the smoothing but still need the fallback, field by field: x is lost and
  // becomes 0.5, while the valid y of 0.2 stays.
  EXPECT_EQ(AerialFrame::smoothedPoints({P{0, nan, 0.2, nan}}), (std::vector<P>{P{0, 0.5, 0.2, 0}}));
}

// ---- sampling ----

TEST(AerialSampling, InterpolatesAndHoldsAtTheEnds) {
  // The gaps are 1000 and 2000 ms, so a fraction worked out from the wrong pair of times would
  // give a wrong value at 3000.
  const std::vector<P> path{P{1000, 0.2, 0.4, 2}, P{2000, 0.6, 0.4, -2}, P{4000, 0.6, 0.8, 0}};
  // An empty path gives the centre and carries the time asked for, unlike a time outside the path,
  // which returns the end point with its own time.
  EXPECT_EQ(AerialFrame::sample({}, 1200), (P{1200, 0.5, 0.5, 0}));
  EXPECT_EQ(AerialFrame::sample(path, 300), path.front());  // its own time, not 300
  EXPECT_EQ(AerialFrame::sample(path, 1000), path.front());
  EXPECT_EQ(AerialFrame::sample(path, 9000), path.back());
  EXPECT_EQ(AerialFrame::sample(path, 2000), (P{2000, 0.6, 0.4, -2}));

  // Halfway from 1000 to 2000: x is 0.2 + 0.5 * 0.4 = 0.4, and the roll passes from 2 to -2
  // through 0.
  const P half = AerialFrame::sample(path, 1500);
  EXPECT_EQ(half.ms, 1500);
  EXPECT_DOUBLE_EQ(half.x, 0.4);
  EXPECT_DOUBLE_EQ(half.y, 0.4);
  EXPECT_DOUBLE_EQ(half.roll, 0);

  // 3000 is halfway through the longer gap, so y goes from 0.4 to 0.6 and the roll from -2 to -1.
  const P later = AerialFrame::sample(path, 3000);
  EXPECT_DOUBLE_EQ(later.y, 0.6);
  EXPECT_DOUBLE_EQ(later.roll, -1);
}

// Each ordered comparison with NaN is false, so range checks alone could let the time through to a
// search that ends outside the vector. The first point is the defined answer.
TEST(AerialSampling, UndefinedTimeDoesNotRunOffThePath) {
  const std::vector<P> path{P{0, 0.2, 0.4, 1}, P{100, 0.6, 0.4, 1}};
  EXPECT_EQ(AerialFrame::sample(path, std::nan("")), path.front());
}

// ---- pictures ----

TEST(Pictures, TransformsComposeInOrderAndBoundTheirExtent) {
  // then() applies the left side first: (1, 1) moves to (11, 1) and doubles to (22, 2). In the
  // other order the result would be (12, 2).
  const auto moveThenDouble = AffineTransform::translation(10, 0).then(AffineTransform::scale(2, 2));
  EXPECT_EQ(moveThenDouble.apply(Vec2{1, 1}), (Vec2{22, 2}));
  const auto inverse = moveThenDouble.inverted();
  ASSERT_TRUE(inverse);
  EXPECT_EQ(inverse->apply(Vec2{22, 2}), (Vec2{1, 1}));
  // A scale of 0 flattens the plane and cannot be undone, so the optional is empty and callers
  // must check it before use.
  EXPECT_FALSE(AffineTransform::scale(0, 1).inverted());

  // A quarter turn counter-clockwise about the origin.
  const Vec2 turned = AffineTransform::rotation(std::numbers::pi / 2).apply(Vec2{1, 0});
  EXPECT_NEAR(turned.x, 0, 1e-12);
  EXPECT_NEAR(turned.y, 1, 1e-12);

  // Turning a square by 45° about its centre bounds it by a larger square.
  const Picture p =
      Picture::withExtent({0, 0, 2, 2}).transformed(AffineTransform::rotation(std::numbers::pi / 4).about(Vec2{1, 1}));
  // The corners lie √2 from the centre (1, 1), so the box starts at 1 - √2 and is 2√2 wide.
  const Rect e = p.extent();
  EXPECT_NEAR(e.x, 1 - std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(e.width, 2 * std::sqrt(2.0), 1e-12);
}

TEST(Pictures, CropsFollowLaterTransforms) {
  const Picture cropped = Picture::withExtent({0, 0, 100, 100}).cropped({10, 20, 30, 40});
  EXPECT_EQ(cropped.extent(), (Rect{10, 20, 30, 40}));
  // A second crop is intersected with the first, not put in its place: x from 10 to 40 and from 0
  // to 20 share 10 to 20.
  EXPECT_EQ(cropped.cropped({0, 0, 20, 100}).extent(), (Rect{10, 20, 10, 40}));
  // Crops that do not meet give a width of 0, never a negative one.
  EXPECT_EQ(cropped.cropped({500, 500, 10, 10}).extent().width, 0);

  // Scaling and moving carries the crop along exactly.
  const Picture scaled = cropped.transformed(AffineTransform::scale(2, 2));
  // A crop stays an upright rectangle under scaling, so it can be multiplied by 2 along with the
  // picture.
  EXPECT_EQ(scaled.extent(), (Rect{20, 40, 60, 80}));

  // A turn moves the crop back onto the source pixels first.
  const Picture turned = scaled.transformed(AffineTransform::rotation(std::numbers::pi).about(Vec2{0, 0}));
  // A crop is an upright rectangle and cannot be turned. With no earlier turn it maps back exactly
  // to source pixels, so the source shrinks to 10, 20, 30, 40 and the crop is cleared.
  EXPECT_FALSE(turned.crop);
  EXPECT_EQ(turned.source, (Rect{10, 20, 30, 40}));
  const Rect e = turned.extent();
  // The half turn about the origin sends x from 20..80 to -80..-20 and y from 40..120 to
  // -120..-40.
  EXPECT_NEAR(e.x, -80, 1e-9);
  EXPECT_NEAR(e.y, -120, 1e-9);
  EXPECT_NEAR(e.width, 60, 1e-9);

  // Turned, cropped and turned again cannot be described by one crop.
  const Picture twisted =
      Picture::withExtent({0, 0, 100, 100}).transformed(AffineTransform::rotation(0.3)).cropped({0, 0, 50, 50});
  // The crop is tilted against the source pixels and, after another turn, also against the result,
  // so neither the source nor the crop can hold it. An exception is raised instead of a picture
  // with wrong bounds.
  EXPECT_THROW(twisted.transformed(AffineTransform::rotation(0.2)), Error);
}

// ---- reframing ----

const Picture k4k = Picture::withExtent({0, 0, 3840, 2160});

TEST(AerialReframing, CutsTheLargestWindowAndKeepsItInside) {
  struct Case {
    const char* label;
    Rect extent;
    double x, y, aspect;
    Rect expected;
  };
  // The 9:16 window is 2160 * 9 / 16 = 1215 wide, so centred it starts at 1920 - 607.5 = 1312.5
  // and at the right edge at 3840 - 1215 = 2625. In the last case the height is 1000 / 4 = 250 and
  // the centre lies at -50 + 0.75 * 1000 = 700, so it starts at 575.
  const std::vector<Case> cases{
      {"vertical from 4K, centred", {0, 0, 3840, 2160}, 0.5, 0.5, 9.0 / 16, {1312.5, 0, 1215, 2160}},
      {"clamped at the left edge", {0, 0, 3840, 2160}, 0, 0.5, 9.0 / 16, {0, 0, 1215, 2160}},
      {"clamped at the right edge", {0, 0, 3840, 2160}, 1, 0.5, 9.0 / 16, {2625, 0, 1215, 2160}},
      {"same shape: the whole picture", {0, 0, 3840, 2160}, 0.3, 0.7, 16.0 / 9, {0, 0, 3840, 2160}},
      // Wide window from a square picture: y counts from the top in a y-up plane.
      {"top of a square", {0, 0, 1000, 1000}, 0.5, 0, 2, {0, 500, 1000, 500}},
      {"bottom of a square", {0, 0, 1000, 1000}, 0.5, 1, 2, {0, 0, 1000, 500}},
      {"upper quarter, away from the origin", {100, -50, 1000, 1000}, 0.5, 0.25, 4, {100, 575, 1000, 250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture out = AerialFrame::reframe(Picture::withExtent(c.extent), true, c.x, c.y, 0, c.aspect);
    // A level frame must not be turned at all, so the transform is compared exactly and not within
    // a tolerance.
    EXPECT_EQ(out.transform, AffineTransform::identity());
    const Rect e = out.extent();
    EXPECT_NEAR(e.x, c.expected.x, 1e-9);
    EXPECT_NEAR(e.y, c.expected.y, 1e-9);
    EXPECT_NEAR(e.width, c.expected.width, 1e-9);
    EXPECT_NEAR(e.height, c.expected.height, 1e-9);
  }
}

TEST(AerialReframing, LevelOffIgnoresTheRoll) {
  // The same position is used on both sides, so the 5 degrees are the only thing that could make
  // the pictures differ.
  EXPECT_EQ(AerialFrame::reframe(k4k, false, 0.4, 0.5, 5, 9.0 / 16),
            AerialFrame::reframe(k4k, true, 0.4, 0.5, 0, 9.0 / 16));
}

// The turned window, mapped back into the source, must not reach past its pixels.
TEST(AerialReframing, TurnedWindowStaysInsideThePicture) {
  // The angles go far beyond the 5 degrees that smoothing allows, because reframe takes its roll
  // directly. Negative and obtuse angles catch a window size worked out from a signed sine or
  // cosine.
  for (double roll : {5.0, -5.0, 2.5, 30.0, -120.0}) {
    for (double x : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << "roll " << roll << " x " << x);
      const Picture out = AerialFrame::reframe(k4k, true, x, 0.1, roll, 9.0 / 16);
      ASSERT_TRUE(out.crop);
      const Rect w = *out.crop;
      EXPECT_GT(w.width, 0);
      // The window may shrink to fit a turn, but its shape must stay as asked.
      EXPECT_NEAR(w.width / w.height, 9.0 / 16, 1e-9);
      // The crop lies in the turned plane, so its corners need the inverse transform before they
      // can be compared with the source's bounds.
      const auto back = out.transform.inverted();
      ASSERT_TRUE(back);
      // The source is a convex rectangle, so if the four corners are inside it the whole window
      // is.
      for (Vec2 corner :
           {Vec2{w.minX(), w.minY()}, Vec2{w.maxX(), w.minY()}, Vec2{w.minX(), w.maxY()}, Vec2{w.maxX(), w.maxY()}}) {
        const Vec2 src = back->apply(corner);
        EXPECT_GE(src.x, -1e-6);
        EXPECT_LE(src.x, 3840 + 1e-6);
        EXPECT_GE(src.y, -1e-6);
        EXPECT_LE(src.y, 2160 + 1e-6);
      }
    }
  }
}

// A positive roll turns clockwise, while a positive angle in the y-up plane turns
// counter-clockwise, hence the minus sign in r.
TEST(AerialReframing, RollTurnsClockwiseAboutTheWindowCentre) {
  const Picture out = AerialFrame::reframe(k4k, true, 0.5, 0.5, 5, 9.0 / 16);
  const double r = -5 * std::numbers::pi / 180;
  EXPECT_NEAR(out.transform.a, std::cos(r), 1e-12);
  EXPECT_NEAR(out.transform.b, std::sin(r), 1e-12);
  // The centre of the turn must not move, or the subject would slide away as the roll changes.
  const Vec2 centre = out.transform.apply(Vec2{1920, 1080});
  EXPECT_NEAR(centre.x, 1920, 1e-9);
  EXPECT_NEAR(centre.y, 1080, 1e-9);
  // Shrunk by k = 2160 ÷ (2160·cos 5° + 1215·sin 5°).
  const double s = std::sin(5 * std::numbers::pi / 180), c = std::cos(5 * std::numbers::pi / 180);
  // A turned window needs a height of h * cos + w * sin in the source. For the full 1215 by 2160
  // window that is about 2258, more than the 2160 available, so it shrinks by about 0.957 to a
  // height of roughly 2067.
  const double k = 2160 / (2160 * c + 1215 * s);
  EXPECT_NEAR(out.crop->height, 2160 * k, 1e-9);
  EXPECT_NEAR(out.crop->midX(), 1920, 1e-9);
}

// At 0.0008 degrees the fit still takes about 0.02 off the height, giving some 2159.98, but the
// turn itself is skipped. Sizing and turning therefore follow separate conditions.
TEST(AerialReframing, TinyRollSizesTheWindowWithoutTurning) {
  const Picture out = AerialFrame::reframe(k4k, true, 0.5, 0.5, 0.0008, 9.0 / 16);
  EXPECT_EQ(out.transform, AffineTransform::identity());
  EXPECT_LT(out.crop->height, 2160);
  EXPECT_GT(out.crop->height, 2159.9);
}

TEST(AerialReframing, DegeneratePicturesOrShapesAreLeftAlone) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  struct Case {
    const char* label;
    Picture picture;
    double aspect;
  };
  // Position and roll are off-centre in each case, so a picture that was reframed after all could
  // not equal its input by chance.
  const std::vector<Case> cases{
      {"width of 1", Picture::withExtent({0, 0, 1, 500}), 1},
      {"height of 0", Picture::withExtent({0, 0, 500, 0}), 1},
      {"zero aspect", k4k, 0},
      {"negative aspect", k4k, -2},
      {"undefined aspect", k4k, nan},
      {"infinite aspect", k4k, inf},
      {"infinite picture", Picture::withExtent({0, 0, inf, 100}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole picture is compared, so not even an unneeded crop or transform may be added.
    EXPECT_EQ(AerialFrame::reframe(c.picture, true, 0.2, 0.2, 3, c.aspect), c.picture);
  }
}

// NaN would spread through the window's arithmetic and pass any clamp built on comparisons, so it
// has to be replaced before use.
TEST(AerialReframing, UndefinedPositionOrRollFallsBackToCentreAndLevel) {
  const double nan = std::nan("");
  EXPECT_EQ(AerialFrame::reframe(k4k, true, nan, nan, nan, 9.0 / 16),
            AerialFrame::reframe(k4k, true, 0.5, 0.5, 0, 9.0 / 16));
}

TEST(AerialReframing, WorksOnPicturesAlreadyPlacedOrCropped) {
  // Scaled down and cropped by the compositor before reframing.
  const Picture placed = k4k.transformed(AffineTransform::scale(0.5, 0.5)).cropped({0, 0, 1600, 1080});
  const Picture out = AerialFrame::reframe(placed, true, 0.5, 0.5, 4, 1);
  const Rect e = out.extent();
  // The extent must be as wide as the crop itself, which shows that the turned picture fills the
  // window.
  EXPECT_NEAR(e.width, out.crop->width, 1e-9);
  EXPECT_NEAR(e.midX(), 800, 1e-9);

  // Turned and cropped already: turning again must not fail.
  const Picture twisted =
      k4k.transformed(AffineTransform::rotation(0.05).about(Vec2{1920, 1080})).cropped({500, 300, 2800, 1500});
  Picture again;
  ASSERT_NO_THROW(again = AerialFrame::reframe(twisted, true, 0.5, 0.5, -3, 9.0 / 16));
  // The crop runs from 500 to 3300, and its middle, 1900, is where the new window must be centred.
  EXPECT_NEAR(again.extent().midX(), 1900, 1e-9);
}

}  // namespace
}  // namespace brevanto
