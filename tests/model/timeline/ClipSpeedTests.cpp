#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/timeline/ClipRamp.h"
#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Points = std::vector<Timemap::Point>;

ClipRamp rampOf(double atMs, double speed, double holdMs, double easeMs) { return {atMs, speed, holdMs, easeMs}; }

TrackItem video(std::string id, Anchor anchor, double durationMs, std::optional<double> mediaDurationMs = {}) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = TrackItem::Kind::video;
  i.file = "media/clip.mov";
  i.title = "Clip";
  i.anchor = anchor;
  i.durationMs = durationMs;
  i.mediaDurationMs = mediaDurationMs;
  return i;
}

// The speed a map plays the media at over [fromMedia, toMedia], read back through
// its inverse.
double speedOver(const Timemap& map, double fromMedia, double toMedia) {
  const Timemap inverse = map.inverted();
  return (toMedia - fromMedia) / (inverse.map(toMedia) - inverse.map(fromMedia));
}

// ---- building the map -------------------------------------------------------------------

TEST(ClipRampTimemap, ConstantSpeeds) {
  struct Case {
    double speed;
    double mediaMs;
    std::optional<Points> expected;
  };
  const std::vector<Case> cases = {
      {1, 1000, std::nullopt},
      {1.00005, 1000, std::nullopt},
      {0.99995, 1000, std::nullopt},
      {2, 1000, Points{{0, 0}, {500, 1000}}},
      {10, 1000, Points{{0, 0}, {250, 1000}}},    // played at 4
      {0.1, 1000, Points{{0, 0}, {4000, 1000}}},  // played at 0.25
      {0.5, 1010, Points{{0, 0}, {2020, 1010}}},  // a short last step
      {2, 0.0005, Points{{0, 0}}},                // too little media for a step
      {2, 0, std::nullopt},
      {2, -40, std::nullopt},
  };
  for (const auto& c : cases) {
    auto map = ClipRamp::timemap(std::nullopt, c.speed, c.mediaMs);
    if (!c.expected) {
      EXPECT_FALSE(map) << c.speed << " over " << c.mediaMs;
      continue;
    }
    ASSERT_TRUE(map) << c.speed << " over " << c.mediaMs;
    EXPECT_EQ(map->points, *c.expected) << c.speed << " over " << c.mediaMs;
  }
  // Media left after the last whole step by no more than 0.001 ms gets no step.
  auto almost = ClipRamp::timemap(std::nullopt, 2, 40.0005);
  ASSERT_TRUE(almost);
  EXPECT_EQ(almost->points, (Points{{0, 0}, {20, 40}}));
}

TEST(ClipRampTimemap, RampHoldsEasesAndReturnsToBase) {
  // Base 1, ramp to 0.5 around 500 with a hold of 200 and eases of 100.
  auto map = ClipRamp::timemap(rampOf(500, 0.5, 200, 100), 1, 1000);
  ASSERT_TRUE(map);
  ASSERT_GE(map->points.size(), 2u);
  EXPECT_EQ(map->points.front(), (Timemap::Point{0, 0}));
  EXPECT_EQ(map->points.back().to, 1000);

  for (int k = 0; k < 25; ++k) {
    const double from = k * 40.0, middle = from + 20, r = std::abs(middle - 500);
    const double s = speedOver(*map, from, from + 40);
    if (r <= 100)
      EXPECT_NEAR(s, 0.5, 1e-9) << middle;
    else if (r < 200) {
      EXPECT_GT(s, 0.5 + 1e-3) << middle;
      EXPECT_LT(s, 1 - 1e-3) << middle;
    } else
      EXPECT_NEAR(s, 1, 1e-9) << middle;
  }
  // The ease steps lie 120 and 160 from the centre: t = 0.2 and 0.6, whose
  // smootherstep values 0.05792 and 0.68256 give speeds 0.52896 and 0.84128 (the
  // ramp speed near the hold, the base speed near the far edge).
  EXPECT_NEAR(speedOver(*map, 360, 400), 0.52896, 1e-9);
  EXPECT_NEAR(speedOver(*map, 320, 360), 0.84128, 1e-9);
  EXPECT_NEAR(speedOver(*map, 600, 640), 0.52896, 1e-9);
  // 16 steps at 1, 5 at 0.5 and two of each ease speed.
  const double total = 16 * 40 + 5 * 80 + 2 * (40 / 0.52896 + 40 / 0.84128);
  EXPECT_NEAR(map->points.back().from, total, 1e-9);
  EXPECT_GT(map->points.back().from, 1000);
  // Equal-speed steps form one piece: before the ease, the two ease steps, the hold,
  // the two ease steps, after the ease.
  EXPECT_EQ(map->points.size(), 8u);
}

TEST(ClipRampTimemap, RampValuesOutOfRangeReadAsTheirLimits) {
  struct Case {
    const char* what;
    std::optional<ClipRamp> given;
    double givenSpeed;
    std::optional<ClipRamp> same;
    double sameSpeed;
  };
  const std::vector<Case> cases = {
      {"ramp speed 8 holds at 4", rampOf(500, 8, 100, 100), 1, rampOf(500, 4, 100, 100), 1},
      {"ease 0 is 1 ms", rampOf(500, 0.5, 100, 0), 1, rampOf(500, 0.5, 100, 1), 1},
      {"negative ease is 1 ms", rampOf(500, 0.5, 100, -30), 1, rampOf(500, 0.5, 100, 1), 1},
      {"negative hold is none", rampOf(500, 0.5, -200, 100), 1, rampOf(500, 0.5, 0, 100), 1},
      {"base 10 is 4 around a ramp", rampOf(500, 0.5, 100, 100), 10, rampOf(500, 0.5, 100, 100), 4},
      {"speed not a number plays at 1", rampOf(500, nan, 100, 100), nan, rampOf(500, 1, 100, 100), 1},
  };
  for (const auto& c : cases) {
    auto a = ClipRamp::timemap(c.given, c.givenSpeed, 2000);
    auto b = ClipRamp::timemap(c.same, c.sameSpeed, 2000);
    ASSERT_TRUE(a && b) << c.what;
    EXPECT_EQ(a->points, b->points) << c.what;
  }
  // With an ease of 1 ms the ramp's edge is sharp: the hold of 200 covers the step
  // whose middle lies 100 from the centre, and the next one (140) runs at the base.
  auto sharp = ClipRamp::timemap(rampOf(480, 0.5, 200, 0), 1, 1000);
  ASSERT_TRUE(sharp);
  EXPECT_NEAR(speedOver(*sharp, 360, 400), 0.5, 1e-9);  // middle 380
  EXPECT_NEAR(speedOver(*sharp, 320, 360), 1, 1e-9);    // middle 340
  // A ramp needs a map even at speed 1, and a map needs media.
  EXPECT_TRUE(ClipRamp::timemap(rampOf(500, 1, 0, 0), 1, 1000));
  EXPECT_FALSE(ClipRamp::timemap(rampOf(500, 0.5, 100, 100), 1, 0));
  EXPECT_FALSE(ClipRamp::timemap(rampOf(500, 0.5, 100, 100), 1, -1));
}

// A length that is not finite, or far beyond any media, used to make the stepping
// loop run for ever (or until memory ran out). It gets no map now, and long but
// finite media is stepped coarser so that a map always takes a bounded time.
TEST(ClipRampTimemap, UnplayableLengthsGetNoMapAndLongMediaIsBounded) {
  for (double media : {inf, -inf, nan, 1e13, 1e300, std::numeric_limits<double>::max()}) {
    EXPECT_FALSE(ClipRamp::timemap(rampOf(500, 0.5, 100, 100), 2, media)) << media;
    EXPECT_FALSE(ClipRamp::timemap(std::nullopt, 2, media)) << media;
  }

  const auto started = std::chrono::steady_clock::now();
  // 30 years of media at double speed with a long ramp in it, and a ramp whose
  // ease is as long as the media.
  auto decades = ClipRamp::timemap(rampOf(3e11, 0.5, 1e9, 1e10), 2, 9.5e11);
  auto wideEase = ClipRamp::timemap(rampOf(0, 0.25, 0, 9.5e11), 4, 9.5e11);
  // Not finite ramp values only make their steps run at a limit speed.
  auto oddRamp = ClipRamp::timemap(rampOf(nan, inf, inf, nan), 1, 5000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  ASSERT_TRUE(decades && wideEase && oddRamp);
  for (const Timemap* map : {&*decades, &*wideEase, &*oddRamp}) {
    EXPECT_LT(map->points.size(), 20000u);
    for (const auto& p : map->points) ASSERT_TRUE(std::isfinite(p.from) && std::isfinite(p.to));
    for (std::size_t k = 1; k < map->points.size(); ++k) ASSERT_GT(map->points[k].from, map->points[k - 1].from);
  }
  EXPECT_EQ(decades->points.back().to, 9.5e11);
  // Mostly at 2, a little slower around the ramp.
  EXPECT_GT(decades->points.back().from, 9.5e11 / 2);
  EXPECT_LT(decades->points.back().from, 9.5e11 / 2 * 1.05);
  EXPECT_EQ(oddRamp->points, (Points{{0, 0}, {5000, 5000}}));

  // A day of media is still built in 40 ms steps: a ramp near its end is as sharp
  // as one near the start.
  const double day = 24.0 * 60 * 60 * 1000;
  auto wholeDay = ClipRamp::timemap(rampOf(day - 1000, 0.5, 200, 100), 1, day);
  ASSERT_TRUE(wholeDay);
  EXPECT_NEAR(speedOver(*wholeDay, day - 1040, day - 1000), 0.5, 1e-6);
  EXPECT_EQ(wholeDay->points.back().to, day);
}

// ---- the item's own map ------------------------------------------------------------------

TEST(TrackItemTimemap, WarpThenVideoSpeedAndRamp) {
  auto clip = video("i1", Anchor::output(0), 2000, 5000);
  clip.inMs = 1000;
  clip.speed = 2;
  auto map = clip.timemap();
  ASSERT_TRUE(map);
  // Media after the in point: 4000 ms, played in 2000.
  EXPECT_EQ(map->points, (Points{{0, 0}, {2000, 4000}}));

  // Without a known media length, four times the item's length is available.
  auto unknown = clip;
  unknown.mediaDurationMs.reset();
  ASSERT_TRUE(unknown.timemap());
  EXPECT_EQ(unknown.timemap()->points.back(), (Timemap::Point{4000, 8000}));

  // An in point past the end leaves no media to map.
  auto pastEnd = clip;
  pastEnd.inMs = 6000;
  EXPECT_FALSE(pastEnd.timemap());

  // A warp of two or more points replaces speed and ramp; a single point does not.
  auto warped = clip;
  warped.ramp = rampOf(100, 0.5, 0, 50);
  warped.warp = Timemap{{{0, 0}, {1000, 3000}}};
  EXPECT_EQ(warped.timemap(), warped.warp);
  warped.warp = Timemap{{{0, 0}}};
  ASSERT_TRUE(warped.timemap());
  EXPECT_NE(warped.timemap(), warped.warp);

  // Only a video has a speed map; a warp applies to any kind.
  auto picture = clip;
  picture.kind = TrackItem::Kind::image;
  EXPECT_FALSE(picture.timemap());
  picture.warp = Timemap{{{0, 0}, {1000, 3000}}};
  EXPECT_TRUE(picture.timemap());

  EXPECT_FALSE(video("i2", Anchor::output(0), 2000, 5000).timemap());
}

// ---- re-timing ------------------------------------------------------------------------

TEST(TrackItemSettingSpeed, LengthFollowsTheMediaPlayed) {
  struct Case {
    const char* what;
    double durationMs;
    std::optional<double> mediaDurationMs;
    std::optional<double> speed;
    double newSpeed;
    double expectedMs;
  };
  const std::vector<Case> cases = {
      {"2000 ms at 1 to 2", 2000, 10000, std::nullopt, 2, 1000},
      {"never shorter than 100 ms", 150, 10000, std::nullopt, 4, 100},
      {"only the media left", 2000, 1200, std::nullopt, 2, 600},
      {"media the item plays now", 1000, 10000, 2, 1, 2000},
      {"slowed down by a clamped speed", 1000, 10000, std::nullopt, 0.01, 4000},
      {"unknown media length", 1000, std::nullopt, 0.5, 2, 250},
  };
  for (const auto& c : cases) {
    auto clip = video("i1", Anchor::output(0), c.durationMs, c.mediaDurationMs);
    clip.speed = c.speed;
    auto retimed = clip.settingSpeed(c.newSpeed, std::nullopt);
    EXPECT_DOUBLE_EQ(retimed.durationMs, c.expectedMs) << c.what;
  }
}

TEST(TrackItemSettingSpeed, StoresSpeedAndRampAndDropsTheWarp) {
  auto clip = video("i1", Anchor::source(1200), 2000, 10000);
  clip.warp = Timemap{{{0, 0}, {1000, 500}, {2000, 3000}}};
  clip.opacity = 0.7;
  clip.credit = "Someone";

  // The warp is read for the media played now (3000), then removed.
  auto plain = clip.settingSpeed(1.00005, std::nullopt);
  EXPECT_FALSE(plain.warp);
  EXPECT_FALSE(plain.speed);  // within 1e-4 of 1: stored as absent
  EXPECT_FALSE(plain.ramp);
  EXPECT_EQ(plain.durationMs, 3000);
  auto rest = plain;
  rest.durationMs = clip.durationMs;
  rest.warp = clip.warp;
  EXPECT_EQ(rest, clip);  // every other field kept

  // A ramp inside the media kept is stored with its values brought into range.
  auto ramped = clip.settingSpeed(9, rampOf(1500, 8, -10, 5));
  ASSERT_TRUE(ramped.ramp);
  EXPECT_EQ(*ramped.ramp, rampOf(1500, 4, 0, 40));
  EXPECT_EQ(ramped.speed, 4);
  EXPECT_EQ(ramped.durationMs, 750);  // 3000 ms of media, all of it at 4

  // The ends of the media kept still hold a ramp; beyond them it is dropped and the
  // speed stays.
  EXPECT_TRUE(clip.settingSpeed(2, rampOf(0, 0.5, 0, 40)).ramp);
  EXPECT_TRUE(clip.settingSpeed(2, rampOf(3000, 0.5, 0, 40)).ramp);
  for (double at : {3000.5, -1.0, nan}) {
    auto dropped = clip.settingSpeed(2, rampOf(at, 0.5, 0, 40));
    EXPECT_FALSE(dropped.ramp) << at;
    EXPECT_EQ(dropped.speed, 2) << at;
    EXPECT_EQ(dropped.durationMs, 1500) << at;
  }

  // A slow ramp in the middle makes the item longer than the speed alone would.
  auto slowed = clip.settingSpeed(1, rampOf(1500, 0.5, 400, 200));
  EXPECT_FALSE(slowed.speed);
  EXPECT_GT(slowed.durationMs, 3400);
  EXPECT_LT(slowed.durationMs, 3800);
  // The item's own map runs over all the media after the in point, and takes the
  // same steps as the one its length was measured on: it ends on the same moment.
  const auto played = slowed.timemap();
  const auto measured = ClipRamp::timemap(slowed.ramp, 1, 3000);
  ASSERT_TRUE(played && measured);
  for (double t : {0.0, 500.0, 1700.0, 2222.0, slowed.durationMs})
    EXPECT_NEAR(played->map(t), measured->map(t), 1e-6) << t;
  EXPECT_NEAR(played->map(slowed.durationMs), 3000, 1e-6);
}

// Only an item of negative length keeps "less than no" media. Such an item keeps
// no ramp (none can sit in no media), takes the new speed, and gets the shortest
// length; a length that is not a number gets it too.
TEST(TrackItemSettingSpeed, NegativeOrBrokenLengthsGiveTheShortestItem) {
  auto negative = video("i1", Anchor::output(0), -500);
  for (double at : {0.0, -500.0, -2000.0}) {
    auto retimed = negative.settingSpeed(2, rampOf(at, 0.5, 0, 40));
    EXPECT_FALSE(retimed.ramp) << at;
    EXPECT_EQ(retimed.speed, 2) << at;
    EXPECT_EQ(retimed.durationMs, 100) << at;
  }
  for (double length : {nan, inf}) {
    auto broken = video("i1", Anchor::output(0), length);
    auto retimed = broken.settingSpeed(2, rampOf(0, 0.5, 0, 40));
    EXPECT_EQ(retimed.durationMs, 100) << length;
  }
  // An absurd but finite length is kept as it is: no map is built for it, but the
  // value can still be saved.
  auto absurd = video("i1", Anchor::output(0), 1e300);
  EXPECT_EQ(absurd.settingSpeed(0.25, std::nullopt).durationMs, 1e300);
}

// ---- media time to item time ----------------------------------------------------------

TEST(TrackItemItemMs, InvertsTheMapAndFollowsItsEndPieces) {
  auto clip = video("i1", Anchor::output(0), 1000, 5000);
  clip.inMs = 1000;
  clip.speed = 2;  // 4000 ms of media in 2000 ms
  const std::vector<std::pair<double, double>> cases = {
      {1000, 0},    {3000, 1000},
      {5000, 2000}, {500, -250},  // before the in point: along the first piece, not at slope 1
      {7000, 3000},
  };
  for (auto [media, expected] : cases) EXPECT_DOUBLE_EQ(clip.itemMs(media), expected) << media;

  // Without a map the media plays at speed 1.
  auto natural = video("i2", Anchor::output(0), 1000, 5000);
  natural.inMs = 200;
  EXPECT_EQ(natural.itemMs(1000), 800);
  EXPECT_EQ(natural.itemMs(0), -200);

  // Through a ramp the two directions agree.
  auto ramped = clip.settingSpeed(1, rampOf(1000, 0.5, 300, 200));
  const auto map = ramped.timemap();
  ASSERT_TRUE(map);
  for (double t : {0.0, 333.0, 900.0, 1234.5, map->points.back().from})
    EXPECT_NEAR(ramped.itemMs(ramped.inMs + map->map(t)), t, 1e-6) << t;
  // Past the end the last piece's slope (speed 1) holds.
  const auto& last = map->points.back();
  EXPECT_NEAR(ramped.itemMs(ramped.inMs + last.to + 100), last.from + 100, 1e-6);

  // The end pieces of a hand-made warp of zero length do not divide by zero.
  auto flat = natural;
  flat.warp = Timemap{{{0, 0}, {500, 0}, {1000, 1000}}};
  EXPECT_TRUE(std::isfinite(flat.itemMs(flat.inMs - 100)));
}

// ---- putting a re-timed item back ---------------------------------------------------------

Track lane(std::string id, std::vector<TrackItem> items) {
  Track t;
  t.id = std::move(id);
  t.kind = Track::Kind::overlay;
  t.name = "Overlay";
  t.items = std::move(items);
  return t;
}

// 20 s of edit from source 0..10000 and 20000..30000, three back-to-back clips on
// one lane and one on another.
Timeline threeInARow() {
  Timeline t = timelineOf({seg("s1", 0, 10000), seg("s2", 20000, 30000)}, 30000);
  t.tracks = {
      lane("t1", {video("i1", Anchor::output(9000), 1000, 60000), video("i2", Anchor::output(10000), 1000, 60000),
                  video("i3", Anchor::source(21000), 1000, 60000)}),
      lane("t2", {video("i4", Anchor::output(12000), 1000, 60000)})};
  return t;
}

TEST(TimelineReplaceItem, LaterItemsOfTheTrackKeepTheirDistance) {
  auto t = threeInARow();
  const auto loc = t.locateItem("i2");
  ASSERT_TRUE(loc);
  auto retimed = t.tracks[loc->track].items[loc->item].settingSpeed(2, std::nullopt);
  ASSERT_EQ(retimed.durationMs, 500);
  t.replaceItem(retimed);

  const auto& items = t.tracks[0].items;
  EXPECT_EQ(items[1], retimed);
  EXPECT_EQ(items[0].anchor, Anchor::output(9000));
  // The third item started at edit 11000 and now starts at 10500: source 20500.
  EXPECT_EQ(items[2].anchor, Anchor::source(20500));
  EXPECT_EQ(t.tracks[1].items[0].anchor, Anchor::output(12000));
  EXPECT_EQ(t.segments, threeInARow().segments);

  // A change of 0.4 ms moves nothing, but the item is still replaced.
  auto small = threeInARow();
  auto nudged = small.tracks[0].items[1];
  nudged.durationMs += 0.4;
  nudged.title = "Nudged";
  small.replaceItem(nudged);
  EXPECT_EQ(small.tracks[0].items[1], nudged);
  EXPECT_EQ(small.tracks[0].items[2].anchor, Anchor::source(21000));

  // An unknown identifier changes nothing.
  auto unknown = threeInARow();
  auto stranger = unknown.tracks[0].items[1];
  stranger.id = "i99";
  stranger.durationMs = 5000;
  unknown.replaceItem(stranger);
  EXPECT_EQ(unknown, threeInARow());
}

TEST(TimelineReplaceItem, MovesStayWithinTheEditAndSkipCutItems) {
  auto t = threeInARow();
  // i5 starts at source 15000, which was cut: it has no start and stays.
  t.tracks[0].items.push_back(video("i5", Anchor::source(15000), 1000, 60000));
  // i6 starts 0.4 ms before the re-timed item ends: it counts as after it.
  t.tracks[0].items.push_back(video("i6", Anchor::output(10999.6), 1000, 60000));
  auto longer = t.tracks[0].items[1];
  longer.durationMs = 10000;  // 9000 ms longer
  t.replaceItem(longer);

  const auto& items = t.tracks[0].items;
  EXPECT_EQ(items[0].anchor, Anchor::output(9000));
  EXPECT_EQ(items[2].anchor, Anchor::source(30000));  // edit 20000, the end: source end
  EXPECT_EQ(items[3].anchor, Anchor::source(15000));
  EXPECT_EQ(items[4].anchor, Anchor::output(19999.6));

  // Shortening far below the start of a later item: never before the edit's start.
  auto early = threeInARow();
  early.tracks[0].items[0].anchor = Anchor::output(-3000);
  early.tracks[0].items[0].durationMs = 4000;
  early.tracks[0].items[1].anchor = Anchor::output(1000);
  auto shorter = early.tracks[0].items[0];
  shorter.durationMs = 100;
  early.replaceItem(shorter);
  EXPECT_EQ(early.tracks[0].items[1].anchor, Anchor::output(0));
}

}  // namespace
}  // namespace brevanto
