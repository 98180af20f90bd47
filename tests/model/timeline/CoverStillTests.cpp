// The still of one frame held in front of an edit for its cover.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

TrackItem item(std::string id, Anchor anchor, bool fills = false) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = TrackItem::Kind::image;
  i.anchor = anchor;
  i.durationMs = 1000;
  i.fillsEdit = fills;
  return i;
}

// The source time comes from walking the edit: s1 fills edit 0 to 4000, so edit 5000 is 1000 ms
// into s2 and shows source 11000. In the 10 ms segment, edit 4005 would be source 6005, but a
// whole frame cannot fit, so the start falls back to 6000.
TEST(CoverStill, TheFrameShownLiesInsideItsSegment) {
  struct Case {
    const char* name;
    std::vector<Timeline::Segment> segments;
    double atMs;
    double wantStartMs;
  } cases[] = {
      {"inside", {seg("s1", 0, 4000), seg("s2", 10000, 20000)}, 5000, 11000},
      // The frame at 19 990 would run past the segment: it moves back to end with it.
      {"near the end", {seg("s1", 0, 4000), seg("s2", 10000, 20000)}, 13990, 20000 - 1000.0 / 30},
      // Clamped to the edit's end.
      {"past the end", {seg("s1", 0, 4000)}, 90000, 4000 - 1000.0 / 30},
      // A segment shorter than a frame: from its start, past its end.
      {"short segment", {seg("s1", 0, 4000), seg("s2", 6000, 6010)}, 4005, 6000},
      {"at double speed", {seg("s1", 0, 4000, 2)}, 1000, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Timeline t = timelineOf(c.segments);
    const Timeline out = t.prependingCover(c.atMs);
    ASSERT_EQ(out.segments.size(), t.segments.size() + 1);
    const auto& cover = out.segments.front();
    EXPECT_DOUBLE_EQ(cover.sourceStartMs, c.wantStartMs);
    EXPECT_EQ(cover.sourceEndMs, cover.sourceStartMs + 33.333333333333336);
    // One frame of 33.33 ms stretched over 200 ms of edit needs a speed of one sixth.
    EXPECT_EQ(cover.speed, 0.16666666666666669);
    EXPECT_NEAR(cover.outputLengthMs(), 200, 1e-9);
    EXPECT_EQ(cover.id, t.nextSegmentID());
    EXPECT_EQ(cover.freeze, true);
    EXPECT_EQ(cover.hardCut, true);
    EXPECT_FALSE(cover.transitionIn);
    EXPECT_DOUBLE_EQ(out.durationMs(), t.durationMs() + 200);
    EXPECT_EQ(std::vector(out.segments.begin() + 1, out.segments.end()), t.segments);
  }
}

// Edit 6000 is 2000 ms into s7, so the cover holds source 12000 to 12033.33.
TEST(CoverStill, CopiesTheSegmentsLookAndMovesOnlyEditTimeItems) {
  Timeline t = timelineOf({seg("s1", 0, 4000), seg("s7", 10000, 20000)});
  auto& shown = t.segments[1];
  shown.layout = SegmentLayout::split;
  shown.muted = true;
  shown.locked = true;
  shown.hidesCaptions = true;
  shown.reversed = false;
  // The picture offset and the transition belong to the cut in front of s7. The cover opens the
  // edit with no cut before it, so both must be gone from it.
  shown.pictureOffsetMs = 300;
  shown.transitionIn = Transition::fromJson(parseJson(R"({"kind":"dissolve","durationMs":300})"));
  t.tracks = {track(
      "t1", Track::Kind::overlay,
      {item("i1", Anchor::output(1000)), item("i2", Anchor::source(15000)), item("i3", Anchor::output(0), true)})};
  t.zooms = {Timeline::Zoom{"z1", 11000, 12000}};
  t.markers = {Marker{"m1", 11000, "", Marker::Color::red}};

  const Timeline out = t.prependingCover(6000);
  const auto& cover = out.segments.front();
  // Numbering goes on from the highest identifier, s7, not from the count of segments.
  EXPECT_EQ(cover.id, "s8");
  EXPECT_EQ(cover.layout, SegmentLayout::split);
  EXPECT_EQ(cover.muted, true);
  EXPECT_EQ(cover.locked, true);
  EXPECT_EQ(cover.hidesCaptions, true);
  EXPECT_FALSE(cover.reversed);
  EXPECT_FALSE(cover.pictureOffsetMs);
  EXPECT_FALSE(cover.transitionIn);
  EXPECT_EQ(out.tracks[0].items[0].anchor, Anchor::output(1200));
  // A source anchor needs no shift: source 15000 played at edit 9000 and now plays at 9200. Moving
  // the anchor too would shift the item twice.
  EXPECT_EQ(out.tracks[0].items[1].anchor, Anchor::source(15000));
  // An item that fills the edit has to keep starting at 0, or the cover would be left without it.
  EXPECT_EQ(out.tracks[0].items[2].anchor, Anchor::output(0));
  // Source times play 200 ms later by themselves, except those inside the cover
  // frame, which the cover now shows first.
  EXPECT_DOUBLE_EQ(*out.outputMs(15000), *t.outputMs(15000) + 200);
  // Source 12010 is 10 ms into the cover, which at one sixth speed is 60 ms of edit.
  EXPECT_DOUBLE_EQ(*out.outputMs(12010), 60);
  EXPECT_EQ(out.zooms, t.zooms);
  EXPECT_EQ(out.markers, t.markers);
  EXPECT_EQ(out.sourceDurationMs, t.sourceDurationMs);

  // With no segment there is no frame to hold, so the empty timeline comes back as it was.
  EXPECT_EQ(Timeline{}.prependingCover(100), Timeline{});
}

}  // namespace
}  // namespace brevanto
