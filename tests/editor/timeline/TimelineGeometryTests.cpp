// The timeline's arithmetic: scale, lane heights and order, the track under a
// height, snapping, free places on a track, following the playhead, pinch zoom and
// the ruler's steps and labels.
#include <gtest/gtest.h>

#include "editor/timeline/scene/TimelineGeometry.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

TEST(TimelineGeometry, ScaleFillsTheVisibleWidthAtZoomOneAndMapsBack) {
  const auto g = TimelineGeometry::make(1136, 10000, 1);
  EXPECT_DOUBLE_EQ(g.scale, 0.1);
  EXPECT_DOUBLE_EQ(g.contentWidth(), 1000);
  EXPECT_DOUBLE_EQ(TimelineGeometry::make(1136, 10000, 4).contentWidth(), 4000);
  EXPECT_DOUBLE_EQ(g.msAt(500), 5000);
  EXPECT_DOUBLE_EQ(g.msAt(-20), 0);
  EXPECT_DOUBLE_EQ(g.msAt(5000), 10000);
  // Without an edit: one millisecond divides the width, and the lanes are 0 wide.
  const auto empty = TimelineGeometry::make(1136, 0, 1);
  EXPECT_DOUBLE_EQ(empty.scale, 1000);
  EXPECT_DOUBLE_EQ(empty.contentWidth(), 0);
  // Narrower than the header column: one point of visible width.
  EXPECT_DOUBLE_EQ(TimelineGeometry::make(100, 1000, 1).scale, 0.001);
  // A zoom below 1 counts as 1.
  EXPECT_DOUBLE_EQ(TimelineGeometry::make(1136, 10000, 0.2).scale, 0.1);
}

TEST(TimelineGeometry, LanesStackAtTheirHeightsAnd150PointsWithoutTracks) {
  const LaneMetrics m;
  EXPECT_DOUBLE_EQ(m.segmentTop(), 26);
  EXPECT_DOUBLE_EQ(m.zoomTop(), 96);
  EXPECT_DOUBLE_EQ(m.firstTrackTop(), 124);
  EXPECT_DOUBLE_EQ(m.totalHeight({}), 150);
  Timeline t = timelineOf({seg("s1", 0, 1000)});
  t.tracks = {track("a", Track::Kind::sfx), track("b", Track::Kind::overlay), track("c", Track::Kind::music)};
  const auto ordered = TimelineLayout::orderedTracks(t);
  // 150 + (36 + 6) + (40 + 6) + (32 + 6)
  EXPECT_DOUBLE_EQ(m.totalHeight(ordered), 276);
  EXPECT_EQ(m.trackTops(ordered), (std::vector<double>{124, 166, 212}));
  EXPECT_DOUBLE_EQ(m.dropTop(ordered), 250);
}

TEST(TimelineGeometry, TracksShowOverlayThenMusicThenSfxKeepingDocumentOrderWithinAKind) {
  Timeline t;
  t.tracks = {track("x1", Track::Kind::sfx), track("o1", Track::Kind::overlay), track("m1", Track::Kind::music),
              track("o2", Track::Kind::overlay), track("x2", Track::Kind::sfx)};
  std::vector<std::string> ids;
  for (const Track* tr : TimelineLayout::orderedTracks(t)) ids.push_back(tr->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"o1", "o2", "m1", "x1", "x2"}));
}

TEST(TimelineGeometry, TrackUnderAHeightSplitsGapsAtTheirMiddle) {
  Timeline t;
  t.tracks = {track("x", Track::Kind::sfx), track("o", Track::Kind::overlay)};
  const auto ordered = TimelineLayout::orderedTracks(t);  // o: 124..160, x: 166..198, drop: 204..230
  const LaneMetrics m;
  const struct {
    double y;
    const char* id;
  } cases[] = {{120.9, nullptr}, {121, "o"},     {140, "o"},     {162.9, "o"},  {163, "x"},   {198, "x"},
               {200.9, "x"},     {201, nullptr}, {215, nullptr}, {10, nullptr}, {60, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    const Track* hit = TimelineLayout::trackAt(c.y, ordered, m);
    if (!c.id) {
      EXPECT_EQ(hit, nullptr);
    } else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->id, c.id);
    }
  }
}

TEST(TimelineGeometry, SnapsWithinSixPointsAndTheFirstListedWinsATie) {
  const TimelineGeometry g{0.1, 10000};  // 6 points = 60 ms
  const std::vector<double> targets{0, 10000, 1000, 2000};
  const struct {
    double t;
    double ms;
    std::optional<double> guide;
  } cases[] = {
      {1060, 1000, 1000}, {1060.1, 1060.1, std::nullopt}, {940, 1000, 1000}, {30, 0, 0}, {1500, 1500, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(g.snap(c.t, targets), (TimelineGeometry::Snapped{c.ms, c.guide}));
  }
  // 6.01 points away at another scale.
  const TimelineGeometry one{1, 10000};
  EXPECT_EQ(one.snap(106, {100}).guideMs, 100);
  EXPECT_EQ(one.snap(106.01, {100}).guideMs, std::nullopt);
  // Equally far on both sides: the earlier in the list.
  EXPECT_EQ(one.snap(103, {106, 100}).ms, 106);
  EXPECT_EQ(one.snap(103, {100, 106}).ms, 100);
  EXPECT_EQ(one.snap(5, {}), (TimelineGeometry::Snapped{5, std::nullopt}));
}

TEST(TimelineGeometry, SnapTargetsListEdgesSegmentsMarkersAndItemsNotLeftOut) {
  Timeline t = timelineOf({seg("s1", 0, 2000), seg("s2", 5000, 8000)});  // edit 5000 ms
  t.markers = {Marker{"m1", 6000, "", Marker::Color::red}, Marker{"m2", 3000, "cut", Marker::Color::red}};
  TrackItem a;
  a.id = "a";
  a.anchor = Anchor::output(500);
  a.durationMs = 1000;
  TrackItem b = a;
  b.id = "b";
  b.anchor = Anchor::output(4500);  // runs past the end: ends at the edit's end
  TrackItem cut = a;
  cut.id = "cut";
  cut.anchor = Anchor::source(3000);  // in the removed part: nothing
  t.tracks = {track("t1", Track::Kind::overlay, {a, b, cut})};
  EXPECT_EQ(TimelineLayout::snapTargets(t, {}, 1234),
            (std::vector<double>{0, 5000, 1234, 0, 2000, 3000, 500, 1500, 4500, 5000}));
  EXPECT_EQ(TimelineLayout::snapTargets(t, {"a"}, 1234),
            (std::vector<double>{0, 5000, 1234, 0, 2000, 3000, 4500, 5000}));
}

// Markers and zooms mapped in one go land where outputMs puts each, in source order
// (one binary search each) and out of it (the plain walk), at cuts, shared ends,
// inside reversed and sped-up segments and in what was cut.
TEST(TimelineGeometry, ManyMomentsMapAsOutputMsMapsEach) {
  const std::vector<Timeline> timelines{
      timelineOf({seg("s1", 0, 1000), seg("s2", 5000, 7000, 2), testing::reversed(seg("s3", 7000, 9000)),
                  seg("s4", 9000, 9000), seg("s5", 9500, 12000, 0.5)}),
      timelineOf({seg("s1", 0, 1000), seg("s2", 500, 1500)}),                                 // repeated: in play order
      timelineOf({seg("s1", 5000, 6000), seg("s2", 0, 1000)}),                                // reordered
      timelineOf({seg("s1", 0, 1000, 0), seg("s2", 2000, 3000, -2), seg("s3", 5000, 4000)}),  // hand-edited
      Timeline{},
  };
  for (std::size_t k = 0; k < timelines.size(); ++k) {
    SCOPED_TRACE(k);
    const Timeline& t = timelines[k];
    const TimelineLayout::OutputTimes many(t);
    for (double ms = -250; ms <= 13000; ms += 250) EXPECT_EQ(many(ms), t.outputMs(ms)) << ms;
    for (double ms : {999.9, 1000.0, 6999.5, 7000.0, 9000.0, 9499.0}) EXPECT_EQ(many(ms), t.outputMs(ms)) << ms;
  }
}

// The zooms' ranges mapped in one go span what outputSpan gives each, whether the
// ranges start, end or lie wholly in what was cut, or reach over several segments.
TEST(TimelineGeometry, ManyRangesMapAsOutputSpanMapsEach) {
  const std::vector<Timeline> timelines{
      timelineOf({seg("s1", 0, 1000), seg("s2", 5000, 7000, 2), testing::reversed(seg("s3", 7000, 9000)),
                  seg("s4", 9000, 9000), seg("s5", 9500, 12000, 0.5)}),
      timelineOf({seg("s1", 0, 1000), seg("s2", 500, 1500)}),   // repeated: in play order
      timelineOf({seg("s1", 5000, 6000), seg("s2", 0, 1000)}),  // reordered
      Timeline{},
  };
  for (std::size_t k = 0; k < timelines.size(); ++k) {
    SCOPED_TRACE(k);
    const Timeline& t = timelines[k];
    const TimelineLayout::OutputTimes many(t);
    for (double from = -500; from <= 13000; from += 750)
      for (const double length : {0.0, 300.0, 2500.0, 9000.0})
        EXPECT_EQ(many.span(from, from + length), t.outputSpan(from, from + length)) << from << " + " << length;
    EXPECT_EQ(many.span(3000, 2000), std::nullopt) << "from after to";
  }
}

TEST(TimelineGeometry, FreeStartFindsTheNearestPlaceThatFits) {
  using Spans = std::vector<std::pair<double, double>>;
  const struct {
    const char* name;
    double near, length;
    Spans occupied;
    double edit, expected;
  } cases[] = {
      {"empty track keeps the wish", 3000, 1000, {}, 10000, 3000},
      {"clamped to the end", 9500, 1000, {}, 10000, 9000},
      {"clamped to the start", -400, 1000, {}, 10000, 0},
      {"longer than the edit", 500, 20000, {}, 10000, 0},
      {"touching is no collision", 2000, 1000, {{1000, 2000}, {3000, 4000}}, 10000, 2000},
      {"overlap under half a ms is none", 1999.6, 1000, {{1000, 2000}}, 10000, 1999.6},
      {"after the neighbour is nearer", 1800, 1000, {{1000, 2000}}, 10000, 2000},
      {"before the neighbour is nearer", 1200, 1000, {{1500, 3000}}, 10000, 500},
      {"next to another item", 2500, 1000, {{2000, 3500}, {3500, 6000}, {0, 2000}}, 10000, 6000},
      {"no room anywhere: overlaps", 4000, 3000, {{0, 5000}, {5000, 10000}}, 10000, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(TimelineLayout::freeStart(c.near, c.length, c.occupied, c.edit), c.expected);
  }
}

TEST(TimelineGeometry, FollowingThePlayheadPagesAboveZoomOneOnly) {
  const double width = 1000;
  // Zoom 1: never.
  for (double ms = 0; ms <= 10000; ms += 10) {
    EXPECT_EQ(TimelineLayout::followPlayhead(false, 1, ms, 0.1, 10000, width, 0), std::nullopt);
  }
  EXPECT_EQ(TimelineLayout::followPlayhead(true, 1, 5000, 0.1, 10000, width, 0), std::nullopt);
  // Zoom 2 (content 2000 points): playing from 0 pages when the playhead nears the
  // right edge, to 24 points from the left.
  const double scale = 0.2;
  double scroll = 0;
  std::vector<double> pages;
  for (double ms = 0; ms <= 10000; ms += 10) {
    if (auto to = TimelineLayout::followPlayhead(false, 2, ms, scale, 10000, width, scroll)) {
      scroll = *to;
      pages.push_back(ms);
    }
  }
  ASSERT_FALSE(pages.empty());
  EXPECT_DOUBLE_EQ(pages.front(), 4890);  // x 978 > 0 + 1000 - 24
  EXPECT_DOUBLE_EQ(scroll, 1000);         // held at content width - width
  // A playhead left of the view brings it back.
  EXPECT_EQ(TimelineLayout::followPlayhead(false, 2, 1000, scale, 10000, width, 1000), 176);
  // Recentring after a zoom change, kept inside the content.
  EXPECT_EQ(TimelineLayout::followPlayhead(true, 2, 5000, scale, 10000, width, 0), 500);
  EXPECT_EQ(TimelineLayout::followPlayhead(true, 2, 100, scale, 10000, width, 700), 0);
  EXPECT_EQ(TimelineLayout::followPlayhead(true, 2, 9900, scale, 10000, width, 0), 1000);
}

TEST(TimelineGeometry, PinchStartsFromTheZoomInForceAndStopsAtTheBounds) {
  PinchZoom pinch;
  EXPECT_EQ(pinch.changed(1.005, 3), std::nullopt);  // not yet moved enough
  EXPECT_EQ(pinch.changed(2, 3), 6);
  EXPECT_EQ(pinch.changed(3, 6), 9);  // the same pinch keeps its base of 3
  EXPECT_EQ(pinch.changed(500, 9), 200);
  EXPECT_EQ(pinch.changed(0.01, 200), 1);
  pinch.ended();
  EXPECT_EQ(pinch.changed(0.5, 8), 4);  // a new pinch starts from 8
  EXPECT_DOUBLE_EQ(TimelineZoom::clamp(1000), 200);
  EXPECT_DOUBLE_EQ(TimelineZoom::clamp(0.3), 1);
}

TEST(TimelineGeometry, RulerStepsAndLabels) {
  EXPECT_DOUBLE_EQ(Ruler::step(1), 100);
  EXPECT_DOUBLE_EQ(Ruler::step(0.05), 2000);
  EXPECT_DOUBLE_EQ(Ruler::step(0.0001), 600000);
  EXPECT_DOUBLE_EQ(Ruler::step(0.64), 100);
  EXPECT_DOUBLE_EQ(Ruler::step(0.6399), 250);
  const struct {
    double t, step;
    const char* label;
  } labels[] = {
      {0, 100, "0:00.0"},   {100, 100, "0:00.1"},     {83400, 500, "1:23.4"},       {0, 2000, "0:00"},
      {2000, 2000, "0:02"}, {3599000, 1000, "59:59"}, {3600000, 600000, "1:00:00"}, {3599999, 60000, "59:59"}};
  for (const auto& c : labels) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(Ruler::label(c.t, c.step), c.label);
  }
  EXPECT_EQ(Ruler::ticks(100, 250, 0, 1e9), (std::vector<double>{0, 100, 200}));
  EXPECT_EQ(Ruler::ticks(100, 0, 0, 1e9), (std::vector<double>{0}));
  EXPECT_TRUE(Ruler::ticks(100, -1, 0, 1e9).empty());
  // Only the ticks of the visible stretch.
  EXPECT_EQ(Ruler::ticks(1000, 100000, 4500, 7000), (std::vector<double>{4000, 5000, 6000, 7000}));
}

}  // namespace
}  // namespace brevanto
