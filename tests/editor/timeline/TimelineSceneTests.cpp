// The lane layout, its hit test, the header rows and the blocks' drawing rules,
// without a screen.
#include <gtest/gtest.h>

#include <QLocale>

#include "compositor/LayoutGeometry.h"
#include "editor/timeline/scene/TimelinePainter.h"
#include "editor/timeline/scene/TimelineScene.h"
#include "editor/timeline/scene/TrackHeaders.h"
#include "model/composition/ZoomEasing.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;
using Kind = TimelineScene::Hit::Kind;

// Checks the timeline's pure layout code by value, with no widget involved. Most tests build a
// small edit in source milliseconds, run it through the scene helper at a round scale, and compare
// the resulting blocks, chips, flags and lanes with positions worked out by hand. The zoom test
// also asks the compositor what it shows at the same times, so drawing and playback are held to
// one answer. Header rows are measured against the same lane metrics as the lanes, and the badge,
// waveform and filmstrip rules are called directly.
TrackItem item(std::string id, TrackItem::Kind kind, double startMs, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.title = i.id;
  i.kind = kind;
  i.anchor = Anchor::output(startMs);
  i.durationMs = durationMs;
  return i;
}

// Scale is points per edit millisecond, so 0.1 puts 1 s on 100 points. Flag widths are fixed at 16
// points without a label and 40 with one, which keeps the results independent of fonts. The inputs
// take the address of the timeline, so the caller's edit has to outlive the build.
TimelineScene scene(const Timeline& t, double scale, TimelineScene::Inputs in = {}) {
  in.timeline = &t;
  in.geometry = {scale, t.durationMs()};
  in.flagWidth = [](std::string_view label) { return label.empty() ? 16.0 : 40.0; };
  return TimelineScene::build(in);
}

TEST(TimelineScene, SegmentBlocksKeepTwoPointGapsAndTheirNarrowestWidth) {
  // 5 s, then 4 s of source at speed 2 (2 s), then 50 ms.
  Timeline t = timelineOf({seg("a", 0, 5000), seg("b", 10000, 14000, 2), seg("c", 20000, 20050)});
  // The blocks span 0 to 500, 500 to 700 and 700 to 705 points. Each gives up one point on either
  // side, which makes the two-point gap between neighbours: the first ends at 499 and the second
  // starts at 501.
  const auto s = scene(t, 0.1);
  ASSERT_EQ(s.segments.size(), 3u);
  EXPECT_DOUBLE_EQ(s.segments[0].x, 1);
  EXPECT_DOUBLE_EQ(s.segments[0].width, 498);
  EXPECT_DOUBLE_EQ(s.segments[1].x, 501);
  EXPECT_DOUBLE_EQ(s.segments[1].endMs - s.segments[1].startMs, 2000);
  EXPECT_DOUBLE_EQ(s.segments[2].width, 3);  // 5 - 2
  // A segment trimmed to 100 ms at a small scale is still 2 points wide.
  TimelineScene::Inputs in;
  in.segmentTrim = SegmentTrim{"a", 0, 100};
  in.selectedSegment = "a";
  // 100 ms at 0.01 is 1 point, and taking off the 2-point gap would leave a negative width, so the
  // floor of 2 applies.
  const auto trimmed = scene(t, 0.01, in);
  EXPECT_DOUBLE_EQ(trimmed.segments[0].width, 2);
  EXPECT_EQ(trimmed.selectedSegmentBox, 0u);
  // The trim in progress changes the drawn block only; the second segment still reports the place
  // it has in the stored edit, 5000 to 7000.
  EXPECT_EQ(trimmed.storedRange(1), (std::pair<double, double>{5000, 7000}));
}

TEST(TimelineScene, OnlyTheSegmentsOfAStretchAreVisited) {
  std::vector<Timeline::Segment> segments;
  for (int i = 0; i < 1000; ++i) segments.push_back(seg("s" + std::to_string(i), i * 2000.0, i * 2000.0 + 1000));
  const Timeline t = timelineOf(segments, 2'000'000);
  const auto s = scene(t, 0.1);  // each block 100 points apart, 98 wide
  // Block 99 ends at 9999 and block 100 starts at 10001, so the search may begin one or two blocks
  // early but not further back. Block 105 starts at 10501, past the stretch, so the second number
  // is one beyond the last block to visit. Past the end of the edit, first equals the segment
  // count and nothing is visited.
  const auto [first, last] = s.segmentsBetween(10000, 10500);
  EXPECT_LE(first, 99u);
  EXPECT_GE(first, 98u);
  EXPECT_EQ(last, 105u);
  EXPECT_EQ(s.segmentsBetween(1e9, 2e9).first, 1000u);
}

TEST(TimelineScene, CutZoomsMarkersAndMarksAreLeftOutAndChipsHaveAFloor) {
  Timeline t = timelineOf({seg("a", 0, 5000), seg("b", 8000, 10000)});  // 5000..8000 cut
  t.zooms = {Timeline::Zoom{"z1", 1000, 1050, 1.6}, Timeline::Zoom{"cut", 6000, 7000, 2},
             Timeline::Zoom{"z2", 8500, 9500, 2}};
  t.markers = {Marker{"m1", 9000, "Intro", Marker::Color::blue}, Marker{"gone", 6000, "", Marker::Color::red}};
  TimelineScene::Inputs in;
  in.markersMs = {100, 5500, 8000};
  in.selectedZoom = "z2";
  // Zooms, markers and marks are stored in source time and drawn in edit time, where source 8000
  // becomes 5000 after the 3 s cut. So z2 starts at 5500, or 550 points, and the marker at 9000
  // lands on 600, its flag one point to the left. The mark at 5500 lies inside the cut and is
  // dropped, while the one at 8000 is the first kept instant and stays, at 5000.
  const auto s = scene(t, 0.1, in);
  ASSERT_EQ(s.zooms.size(), 2u);
  EXPECT_DOUBLE_EQ(s.zooms[0].width, 18);  // 5 points at this scale
  EXPECT_DOUBLE_EQ(s.zooms[1].x, 550);
  EXPECT_TRUE(s.zooms[1].selected);
  ASSERT_EQ(s.flags.size(), 1u);
  EXPECT_DOUBLE_EQ(s.flags[0].x, 600 - 1);
  EXPECT_EQ(s.recordedMarks, (std::vector<double>{100, 5000}));
  // Restoring the cut brings them back.
  const Timeline whole = timelineOf({seg("a", 0, 10000)});
  Timeline restored = whole;
  restored.markers = t.markers;
  restored.zooms = t.zooms;
  const auto back = scene(restored, 0.1, in);
  EXPECT_EQ(back.flags.size(), 2u);
  EXPECT_EQ(back.zooms.size(), 3u);
  EXPECT_EQ(back.recordedMarks.size(), 3u);
}

// A zoom's chip covers the edit time in which the zoom plays, and nothing else: a
// zoom whose start or end was cut shows from, or up to, its kept part, as the
// compositor zooms there; one wholly cut neither shows nor plays.
TEST(TimelineScene, AZoomsChipCoversWhereItPlays) {
  const Timeline cut = timelineOf({seg("a", 0, 5000), seg("b", 8000, 10000)});  // 5000..8000 cut
  const struct {
    const char* name;
    double from, to;                                 // source ms
    std::optional<std::pair<double, double>> shown;  // edit ms
  } cases[] = {
      {"kept whole", 1000, 3000, std::pair{1000.0, 3000.0}},
      {"its start cut", 6000, 9000, std::pair{5000.0, 6000.0}},
      {"its end cut", 4000, 7000, std::pair{4000.0, 5000.0}},
      {"reaching over the cut", 4500, 8500, std::pair{4500.0, 5500.0}},
      {"wholly cut", 6000, 7500, std::nullopt},
  };
  const double scale = 0.1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline t = cut;
    t.zooms = {Timeline::Zoom{"z", c.from, c.to, 2}};
    const auto s = scene(t, scale);
    ASSERT_EQ(s.zooms.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_DOUBLE_EQ(s.zooms[0].x, c.shown->first * scale);
      EXPECT_DOUBLE_EQ(s.zooms[0].width, (c.shown->second - c.shown->first) * scale);
    }
    // What plays at each edit time, between frames: the zoom covers it inside the
    // chip only, and the compositor's picture is zoomed in the chip's middle.
    const auto inChip = [&](double ms) { return c.shown && c.shown->first <= ms && ms <= c.shown->second; };
    // Starting at 25 and stepping by 50 keeps the samples off the chip edges and the cut, which
    // lie on multiples of 50, so no result hangs on whether a boundary is inclusive.
    for (double ms = 25; ms < t.durationMs(); ms += 50) {
      const double source = t.sourcePosition(ms)->sourceMs;
      EXPECT_EQ(zoomCovering(t.zooms, source) != nullptr, inChip(ms)) << ms;
    }
    CompositionPlan plan;
    plan.document.timeline = t;
    if (c.shown) {
      // The middle is taken in edit time and then mapped back to source. For the zoom reaching
      // over the cut it is edit 5000, the join itself, and source 5000 and 8000 both lie within
      // 4500 to 8500.
      const double middle = t.sourcePosition((c.shown->first + c.shown->second) / 2)->sourceMs;
      EXPECT_GT(zoomWindow(plan, middle, {1920, 1080}).scale, 1.5);
    } else {
      for (double ms = 25; ms < t.durationMs(); ms += 50)
        EXPECT_EQ(zoomWindow(plan, t.sourcePosition(ms)->sourceMs, {1920, 1080}).scale, 1) << ms;
    }
  }
}

TEST(TimelineScene, HitTestTakesFlagsThenHandlesThenBlocksThenLanes) {
  Timeline t = timelineOf({seg("a", 0, 5000), seg("b", 5000, 10000)});
  t.tracks = {track("music", Track::Kind::music, {item("song", TrackItem::Kind::audio, 1000, 2000)}),
              track("over", Track::Kind::overlay, {item("pic", TrackItem::Kind::image, 0, 500)})};
  t.markers = {Marker{"m", 2000, "", Marker::Color::orange}};
  t.zooms = {Timeline::Zoom{"z", 3000, 4000, 1.5}};
  TimelineScene::Inputs in;
  in.selectedSegment = "b";
  const auto s = scene(t, 0.1, in);  // overlay lane 124..160, music 166..206, drop 212..238
  // A hit gives the kind, the index within its row, the lane and the trim edge. Lanes count in
  // drawn order, so the overlay is lane 0 although the music track is stored first. Segment b
  // starts at 501, and x 496 is inside block a, yet b's widened handle wins because handles are
  // tried before blocks.
  const struct {
    double x, y;
    TimelineScene::Hit hit;
  } cases[] = {
      {205, 5, {Kind::markerFlag, 0}},
      {100, 5, {Kind::ruler}},
      {100, 40, {Kind::segment, 0}},
      {502, 40, {Kind::segmentHandle, 1, 0, TrimEdge::leading}},
      {496, 40, {Kind::segmentHandle, 1, 0, TrimEdge::leading}},  // hit area 6 points wider
      {998, 40, {Kind::segmentHandle, 1, 0, TrimEdge::trailing}},
      {350, 100, {Kind::zoom, 0}},
      {450, 100, {Kind::none}},
      {20, 130, {Kind::item, 0, 0}},
      {80, 130, {Kind::trackLane, 0, 0}},
      {150, 180, {Kind::item, 0, 1}},
      {150, 220, {Kind::dropLane}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(s.hitTest(c.x, c.y), c.hit);
  }
}

TEST(TrackHeaders, RowsStandLevelWithTheirLanes) {
  const LaneMetrics m;
  const auto empty = headerRows({}, m);
  ASSERT_EQ(empty.size(), 4u);
  EXPECT_EQ(empty[1].kind, HeaderRow::Kind::recording);
  EXPECT_EQ(empty[2].kind, HeaderRow::Kind::zooms);
  EXPECT_DOUBLE_EQ(empty.back().top + empty.back().height, 150);

  Timeline t;
  t.tracks = {track("x", Track::Kind::sfx), track("o", Track::Kind::overlay)};
  // The sounds track is stored first, but overlays are drawn above it, so rows must follow the
  // ordered tracks and not the stored ones. Three fixed rows come before the tracks and the drop
  // row comes last.
  const auto ordered = TimelineLayout::orderedTracks(t);
  const auto rows = headerRows(ordered, m);
  const auto tops = m.trackTops(ordered);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[3].track->id, "o");
  EXPECT_EQ(rows[4].track->id, "x");
  EXPECT_DOUBLE_EQ(rows[3].top, tops[0]);
  EXPECT_DOUBLE_EQ(rows[4].top, tops[1]);
  EXPECT_DOUBLE_EQ(rows[5].top, m.dropTop(ordered));
}

// With a single track its row is at index 3, after the three fixed rows.
std::vector<HeaderButton::Kind> buttonsOf(const Track& tr) {
  std::vector<const Track*> one{&tr};
  std::vector<HeaderButton::Kind> kinds;
  const auto rows = headerRows(one, LaneMetrics{});
  for (const auto& b : rows[3].buttons) kinds.push_back(b.kind);
  return kinds;
}

TEST(TrackHeaders, ButtonsFollowWhatTheTrackCanDoAndToggleOneFlag) {
  using B = HeaderButton::Kind;
  Track overlay = track("o", Track::Kind::overlay, {item("pic", TrackItem::Kind::image, 0, 100)});
  EXPECT_EQ(buttonsOf(overlay), (std::vector<B>{B::hide, B::lock}));
  // One video among the items is enough to give an overlay its mute button; with pictures alone it
  // has none.
  overlay.items.push_back(item("clip", TrackItem::Kind::video, 0, 100));
  EXPECT_EQ(buttonsOf(overlay), (std::vector<B>{B::mute, B::hide, B::lock}));
  EXPECT_EQ(buttonsOf(track("m", Track::Kind::music)), (std::vector<B>{B::mute, B::lock}));
  EXPECT_EQ(buttonsOf(track("s", Track::Kind::sfx)), (std::vector<B>{B::mute, B::lock}));

  Track locked = track("l", Track::Kind::music);
  locked.isLocked = true;
  std::vector<const Track*> one{&locked};
  // The button is copied because the rows are a temporary that is gone after this statement.
  const HeaderButton lock = headerRows(one, LaneMetrics{})[3].buttons.back();
  EXPECT_EQ(lock.actionName(), "Unlock Track");
  EXPECT_EQ(lock.symbol(), "lock.fill");
  EXPECT_EQ(lock.help(), "Unlock");
  Track changed = locked;
  lock.toggle(changed);
  // Comparing whole tracks proves that the toggle changed the lock and left the rest alone.
  Track expected = locked;
  expected.isLocked = false;
  EXPECT_EQ(changed, expected);
  EXPECT_EQ((HeaderButton{B::mute, false, {}}.actionName()), "Mute Track");
  EXPECT_EQ((HeaderButton{B::hide, true, {}}.actionName()), "Show Track");
  EXPECT_EQ(defaultTrackName(Track::Kind::sfx), "Sounds");
}

TEST(BlockRules, BadgesPercentagesAndAngleRuns) {
  const QLocale english(QLocale::English);
  EXPECT_EQ(speedBadge(1, english), std::nullopt);
  EXPECT_EQ(speedBadge(2, english), QStringLiteral("2\u00d7"));
  EXPECT_EQ(speedBadge(1.5, english), QStringLiteral("1.5\u00d7"));
  EXPECT_EQ(speedBadge(0.333, english), QStringLiteral("0.33\u00d7"));
  EXPECT_EQ(speedBadge(1.5, QLocale(QLocale::German)), QStringLiteral("1,5\u00d7"));
  EXPECT_EQ(layoutBadge(SegmentLayout::pip), std::nullopt);
  EXPECT_EQ(layoutBadge(std::nullopt), std::nullopt);
  EXPECT_EQ(layoutBadge(SegmentLayout::split), "Side by side");
  EXPECT_EQ(zoomPercent(1.6), QStringLiteral("160%"));
  // 212.5 rounds up to 213.
  EXPECT_EQ(zoomPercent(2.125), QStringLiteral("213%"));
  EXPECT_EQ(angleHelp({"camera.mov", "side.mov"}), QStringLiteral("Camera angles: 1 camera.mov, 2 side.mov"));

  Multicam multicam;
  multicam.switches = {Multicam::Switch{}, Multicam::Switch{}};
  multicam.switches[0].sourceMs = 2000;
  multicam.switches[0].camera = "side.mov";
  multicam.switches[1].sourceMs = 3000;
  multicam.switches[1].camera = "unknown.mov";
  const std::vector<std::string> order{"camera.mov", "side.mov"};
  auto s = seg("s", 0, 4000);
  // A run is its start and length as shares of the segment, then a colour taken from the camera's
  // place in the order. The switch at 2000 of 4000 starts the second run at 0.5, and a camera
  // missing from the order falls back to colour 0.
  EXPECT_EQ(angleRuns(s, multicam, order), (std::vector<AngleRun>{{0, 0.5, 0}, {0.5, 0.25, 1}, {0.75, 0.25, 0}}));
  s.reversed = true;
  // Reversing mirrors each start to 1 - start - length, so 0.5 with length 0.25 becomes 0.25. The
  // runs stay in source order.
  EXPECT_EQ(angleRuns(s, multicam, order), (std::vector<AngleRun>{{0.5, 0.5, 0}, {0.25, 0.25, 1}, {0, 0.25, 0}}));
  // The fifth camera takes the first colour again.
  multicam.switches[1].camera = "e.mov";
  // The camera at index 4 wraps round to colour 0, so there are four colours.
  EXPECT_EQ(angleRuns(seg("s", 0, 4000), multicam, {"a", "b", "c", "side.mov", "e.mov"})[2].colour, 0);
}

TEST(BlockRules, WaveformPeaksAndFilmstripFrames) {
  // Four levels over 4000 ms give each level 1000 ms. The end is rounded down to a whole level, so
  // 1999 stops short of the second level and 2000 takes it in.
  Waveform wave{{0.1f, 0.9f, 0.2f, 0.02f}, 4000};
  EXPECT_FLOAT_EQ(wave.peak(0, 1999), 0.1f);      // i0 0, i1 raised to 1
  EXPECT_FLOAT_EQ(wave.peak(0, 2000), 0.9f);      // [0, 2)
  EXPECT_FLOAT_EQ(wave.peak(3000, 9000), 0.02f);  // i1 lowered to 4
  EXPECT_FLOAT_EQ(wave.peak(5000, 6000), 0);      // past the levels
  EXPECT_FLOAT_EQ((Waveform{{}, 1000}.peak(0, 10)), 0);
  Filmstrip strip;
  for (double t : {1000.0, 2000.0, 3000.0}) strip.frames.push_back({t, QImage()});
  // The index is that of the last frame at or before the time, or -1 when there are no frames.
  EXPECT_EQ(strip.frameIndex(500), 0);  // before the first: the first
  EXPECT_EQ(strip.frameIndex(2000), 1);
  EXPECT_EQ(strip.frameIndex(2999), 1);
  EXPECT_EQ(strip.frameIndex(1e9), 2);
  EXPECT_EQ(Filmstrip{}.frameIndex(0), -1);
}

}  // namespace
}  // namespace brevanto
