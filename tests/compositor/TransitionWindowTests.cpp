// The second picture of each blended cut: the windows a build records, and what the
// alternate screen and camera tracks hold around each cut.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compositor/CompositionBuilder.h"
#include "compositor/ProjectFixtures.h"
#include "looks/Transitions.h"
#include "model/composition/LookRules.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::seg;
using T = ProjectBundle::Track;

// A piece of a track: edit start and length, file, file start and length (ms).
struct Piece {
  double at, length;
  std::string file;  // empty for an empty edit
  double from, fromLength;
  // Equality is exact on the doubles, which works because pieces() rounds each time to a whole
  // millisecond first.
  bool operator==(const Piece&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so a
// mismatch reads like "3500+500 <- screen.mov 4500+500" instead of raw bytes.
void PrintTo(const Piece& p, std::ostream* os) {
  *os << p.at << "+" << p.length << " <- " << (p.file.empty() ? "empty" : p.file) << " " << p.from << "+"
      << p.fromLength;
}

// Flattens a track into comparable pieces. A null track gives an empty list, so a build with no
// alternate track can be compared with {}. An empty edit has no source and becomes an empty file
// name with zero times.
std::vector<Piece> pieces(const CompositionTrack* track) {
  std::vector<Piece> out;
  if (!track) return out;
  auto r = [](MediaTime t) { return std::round(t.ms()); };
  for (const auto& s : track->segments)
    out.push_back({r(s.target.start), r(s.target.duration), s.source ? s.source->media.file.filename().string() : "",
                   s.source ? r(s.source->range.start) : 0, s.source ? r(s.source->range.duration) : 0});
  return out;
}

// The transition is stored on the incoming segment, so in a pair {a, into(b, ...)} it describes
// the cut between a and b.
Timeline::Segment into(Timeline::Segment s, Transition::Kind kind, double durationMs) {
  s.transitionIn = Transition{kind, durationMs};
  return s;
}

Timeline::Segment reversed(Timeline::Segment s) {
  s.reversed = true;
  return s;
}

class TransitionWindows : public ::testing::Test {
 protected:
  // The bundle folder must exist before the movies are written into it. The two file names are the
  // ones the expected pieces name.
  void SetUp() override {
    bundle.url = dir / "take.brevn";
    std::filesystem::create_directories(bundle.url);
    makeMovie(bundle.url / "screen.mov", testing::solidSource("336699", 32, 18), 300);
    makeMovie(bundle.url / "camera.mov", testing::solidSource("CC8844", 32, 18), 300);
  }
  BuiltComposition build(const Manifest& m, std::vector<Timeline::Segment> segments) {
    return buildComposition(bundle, m, testing::plainEdit(m, std::move(segments)));
  }

  testing::ScratchFolder dir;
  ProjectBundle bundle;
  Manifest withCamera = testing::takeManifest(32, 18, {T::screen, T::camera}, 10);
  Manifest screenOnly = testing::takeManifest(32, 18, {T::screen}, 10);
};

// Half of the transition lies on each side of the cut. With 1000 ms at a cut at 4000, the
// alternate track is empty up to 3500, then shows b's lead-in from 5000 - 500 = 4500, then a's
// continuation from its own end at 4000. Source spans scale with speed: at twice the speed a 500
// ms lead-in takes 1000 ms of source, at half speed a 500 ms continuation takes 250.
TEST_F(TransitionWindows, EachCaseGivesItsWindowAndAlternatePieces) {
  const auto K = Transition::Kind::dissolve;
  struct Case {
    const char* name;
    // Segment times are source times, so an edit length is the source length divided by the speed:
    // 0 to 2000 at 0.5 lasts 4000 ms and puts the cut at 4000.
    std::vector<Timeline::Segment> segments;
    // A window holds the cut's edit time, the half length, the kind, and the indexes of the
    // outgoing and incoming segments. The half is also limited by the shorter neighbour: 2000 ms
    // into a 600 ms segment gives 300, not 1000. A 79.8 ms segment leaves 39.9, under the 40 ms
    // minimum.
    std::vector<TransitionWindow> windows;
    // Missing source shortens a piece but not the window. With b starting at 0 the empty edit runs
    // on to the cut at 4000; with a ending at 9800 the continuation gets 200 ms of its 500.
    std::vector<Piece> screen;  // the alternate screen track
  } cases[] = {
      {"a second of dissolve between two 4 s segments",
       {seg("a", 0, 4000), into(seg("b", 5000, 9000), K, 1000)},
       {{4000, 500, K, 0, 1}},
       {{0, 3500, "", 0, 0}, {3500, 500, "screen.mov", 4500, 500}, {4000, 500, "screen.mov", 4000, 500}}},
      {"a long transition into a short segment",
       {seg("a", 0, 4000), into(seg("b", 5000, 5600), Transition::Kind::wipeLeft, 2000)},
       {{4000, 300, Transition::Kind::wipeLeft, 0, 1}},
       {{0, 3700, "", 0, 0}, {3700, 300, "screen.mov", 4700, 300}, {4000, 300, "screen.mov", 4000, 300}}},
      {"a half under 40 ms makes no window", {seg("a", 0, 4000), into(seg("b", 5000, 5079.8), K, 1000)}, {}, {}},
      {"the incoming segment at twice the speed: its lead-in takes twice the source",
       {seg("a", 0, 4000), into(seg("b", 5000, 9000, 2), K, 1000)},
       {{4000, 500, K, 0, 1}},
       {{0, 3500, "", 0, 0}, {3500, 500, "screen.mov", 4000, 1000}, {4000, 500, "screen.mov", 4000, 500}}},
      {"the outgoing segment at half speed: its continuation takes half the source",
       {seg("a", 0, 2000, 0.5), into(seg("b", 5000, 9000), K, 1000)},
       {{4000, 500, K, 0, 1}},
       {{0, 3500, "", 0, 0}, {3500, 500, "screen.mov", 4500, 500}, {4000, 500, "screen.mov", 2000, 250}}},
      {"a cut to the recording's start has no lead-in",
       {seg("a", 5000, 9000), into(seg("b", 0, 4000), K, 1000)},
       {{4000, 500, K, 0, 1}},
       {{0, 4000, "", 0, 0}, {4000, 500, "screen.mov", 9000, 500}}},
      {"a continuation stops at the recording's end",
       {seg("a", 6000, 9800), into(seg("b", 1000, 5000), K, 1000)},
       {{3800, 500, K, 0, 1}},
       {{0, 3300, "", 0, 0}, {3300, 500, "screen.mov", 500, 500}, {3800, 200, "screen.mov", 9800, 200}}},
      {"two cuts, two windows in order",
       {seg("a", 0, 3000), into(seg("b", 4000, 6000), K, 400), into(seg("c", 7000, 9000), Transition::Kind::zoom, 600)},
       {{3000, 200, K, 0, 1}, {5000, 300, Transition::Kind::zoom, 1, 2}},
       {{0, 2800, "", 0, 0},
        {2800, 200, "screen.mov", 3800, 200},
        {3000, 200, "screen.mov", 3000, 200},
        {3200, 1500, "", 0, 0},
        {4700, 300, "screen.mov", 6700, 300},
        {5000, 300, "screen.mov", 6000, 300}}},
      {"a duration that is no number makes no window",
       {seg("a", 0, 4000), into(seg("b", 5000, 9000), K, std::numeric_limits<double>::quiet_NaN())},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build(withCamera, c.segments);
    const auto& plan = built.plan();
    EXPECT_EQ(plan.transitions, c.windows);
    EXPECT_EQ(pieces(built.asset.track(kAltScreenTrackID)), c.screen);
    // Without a window the plan must name no alternate tracks, and the checks below, which need
    // them, are skipped.
    if (c.windows.empty()) {
      EXPECT_FALSE(plan.altScreenTrackID);
      EXPECT_FALSE(plan.altCameraTrackID);
      continue;
    }
    EXPECT_EQ(plan.altScreenTrackID, kAltScreenTrackID);
    EXPECT_EQ(plan.altCameraTrackID, kAltCameraTrackID);
    // The camera's alternate track holds the same spans of camera.mov.
    auto camera = c.screen;
    // Only the file name changes, because both recordings are cut at the same source times here.
    // Empty edits keep their empty name.
    for (auto& p : camera)
      if (!p.file.empty()) p.file = "camera.mov";
    EXPECT_EQ(pieces(built.asset.track(kAltCameraTrackID)), camera);
    // The main tracks keep the edit's length: nothing was pushed later.
    EXPECT_EQ(built.asset.track(kScreenTrackID)->end(), built.asset.track(kCameraTrackID)->end());
    // Only the last two ids are compared: the alternate screen (3) and camera (4) come after the
    // main tracks.
    const auto& ids = built.instruction()->requiredSourceTrackIDs();
    EXPECT_EQ(std::vector<std::int32_t>(ids.end() - 2, ids.end()), (std::vector<std::int32_t>{3, 4}));
  }
}

TEST_F(TransitionWindows, ReversedNeighboursMakeNoWindow) {
  const auto K = Transition::Kind::dissolve;
  // One reversed side is enough to drop the window, whichever side it is. The same two spans
  // played forwards do give one, as the next test shows.
  for (const bool outgoing : {true, false}) {
    SCOPED_TRACE(outgoing ? "out of a reversed segment" : "into a reversed segment");
    auto a = seg("a", 0, 4000), b = into(seg("b", 5000, 9000), K, 1000);
    if (outgoing)
      a = reversed(a);
    else
      b = reversed(b);
    const auto built = build(screenOnly, {a, b});
    EXPECT_TRUE(built.plan().transitions.empty());
    EXPECT_FALSE(built.plan().altScreenTrackID);
    EXPECT_EQ(built.asset.track(kAltScreenTrackID), nullptr);
  }
}

TEST_F(TransitionWindows, ATakeWithoutCameraGetsOnlyTheAlternateScreen) {
  const auto built =
      build(screenOnly, {seg("a", 0, 4000), into(seg("b", 5000, 9000), Transition::Kind::pushLeft, 1000)});
  const auto& plan = built.plan();
  // An assertion that stops the test, since the checks after it only make sense once there is a
  // window.
  ASSERT_EQ(plan.transitions.size(), 1u);
  EXPECT_EQ(plan.altScreenTrackID, kAltScreenTrackID);
  EXPECT_FALSE(plan.altCameraTrackID);
  EXPECT_EQ(built.asset.track(kAltCameraTrackID), nullptr);
  // The main screen track is 1 and its alternate is 3; no camera id may appear in the list.
  EXPECT_EQ(built.instruction()->requiredSourceTrackIDs(), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(TransitionWindows, CameraPiecesComeFromTheAngleShownAtEachSide) {
  // The fixture makes only the screen and camera movies, so the second angle is added before the
  // build.
  makeMovie(bundle.url / "angle2.mov", testing::solidSource("44CC88", 32, 18), 300);
  EditDocument d =
      testing::plainEdit(withCamera, {seg("a", 0, 4000), into(seg("b", 5000, 9000), Transition::Kind::dissolve, 1000)});
  Multicam m;
  // angle2 from 4.5 s of camera time on, started 1 s after camera.mov.
  m.switches = {{4500, "angle2.mov", std::nullopt, std::nullopt}};
  // The offset is added to camera time to get the file's own time: 4500 - 1000 = 3500. The
  // continuation covers camera time 4000 to 4500 and ends exactly at the switch, so it stays one
  // piece from camera.mov.
  m.offsets = std::map<std::string, double>{{"angle2.mov", -1000}};
  d.multicam = m;
  const auto built = buildComposition(bundle, withCamera, d);
  // The lead-in (camera time 4.5-5 s) from angle2 at its own 3.5 s; the
  // continuation (from 4 s, where camera.mov shows) from camera.mov.
  const std::vector<Piece> want{
      {0, 3500, "", 0, 0}, {3500, 500, "angle2.mov", 3500, 500}, {4000, 500, "camera.mov", 4000, 500}};
  EXPECT_EQ(pieces(built.asset.track(kAltCameraTrackID)), want);
}

TEST(TransitionCaptions, CaptionsFadeWithTheDipsOnly) {
  // Repeated adding of 0.05 can land slightly above 1, so the bound has a little slack to keep the
  // final step in the loop.
  for (double p = 0; p <= 1.0001; p += 0.05) {
    SCOPED_TRACE(p);
    const auto dip = dipOpacities(p);
    // For both dips, captions are as opaque as the two pictures together, capped at 1. A wipe
    // leaves them fully opaque throughout.
    EXPECT_NEAR(overlayOpacity(Transition::Kind::dipBlack, p), std::min(1.0, dip.from + dip.to), 1e-9);
    EXPECT_NEAR(overlayOpacity(Transition::Kind::dipWhite, p), std::min(1.0, dip.from + dip.to), 1e-9);
    EXPECT_EQ(overlayOpacity(Transition::Kind::wipeLeft, p), 1);
  }
  // Captions are dimmed at the midpoint but do not vanish. At both ends the value is exactly 1, so
  // they don't jump as a window begins or ends.
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipBlack, 0.5), 0.342, 1e-3);
  EXPECT_EQ(overlayOpacity(Transition::Kind::dipBlack, 0), 1);
  EXPECT_EQ(overlayOpacity(Transition::Kind::dipBlack, 1), 1);
}

}  // namespace
}  // namespace brevanto
