// One edit out of stretches of several versions.
#include <gtest/gtest.h>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/planning/VersionCombine.h"
#include "support/ScratchTest.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

// The file follows from the id and is only a path here; no file is created.
TrackItem item(std::string id, TrackItem::Kind kind, Anchor anchor, double durationMs = 1000) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.file = "media/" + i.id;
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

EditDocument documentOf(Timeline timeline) {
  EditDocument d;
  d.timeline = std::move(timeline);
  return d;
}

Timeline::Segment withTransition(Timeline::Segment s) {
  s.transitionIn = Transition::fromJson(parseJson(R"({"kind":"dissolve","durationMs":300})"));
  return s;
}

// The ends are stored just as given, so a test can pass them the wrong way round.
Timeline::Zoom zoom(std::string id, double fromMs, double toMs) {
  Timeline::Zoom z;
  z.id = std::move(id);
  z.sourceStartMs = fromMs;
  z.sourceEndMs = toMs;
  z.scale = 2;
  return z;
}

// Version A plays source 0–10 s; version B plays 20–30 s.
const EditDocument kA = documentOf(timelineOf({seg("s1", 0, 10000)}));
// Both are const, so a test that needs tracks, zooms or markers changes a copy. Their sources
// don't overlap, which lets a span in a result be traced to its version.
const EditDocument kB = documentOf(timelineOf({seg("s4", 20000, 30000)}));

// The stretch is given in edit time and the pieces come back in source time. At double speed edit
// 1000-2000 reads source 2000-4000. Reversed, it counts back from the end: 10000 - 3000 = 7000 to
// 10000 - 1000 = 9000. Across two segments, edit 4000 is where the second begins, so 5000 lands at
// 8000 + 1000 = 9000. An end past the edit is clamped, and the 0.5 ms left after 3999.5 is
// dropped.
TEST(VersionPieces, StretchesCutSegmentsBySpeedAndDirection) {
  struct Case {
    const char* name;
    std::vector<Timeline::Segment> segments;
    double from, to;
    std::vector<std::pair<double, double>> want;  // source spans of the pieces
  } cases[] = {
      {"inside one", {seg("s1", 0, 10000)}, 2000, 5000, {{2000, 5000}}},
      {"across two", {seg("s1", 0, 4000), seg("s2", 8000, 12000)}, 3000, 5000, {{3000, 4000}, {8000, 9000}}},
      {"at double speed", {seg("s1", 0, 10000, 2)}, 1000, 2000, {{2000, 4000}}},
      {"reversed", {testing::reversed(seg("s1", 0, 10000))}, 1000, 3000, {{7000, 9000}}},
      {"past the end", {seg("s1", 0, 4000)}, 3000, 9000, {{3000, 4000}}},
      {"under 1 ms", {seg("s1", 0, 4000)}, 3999.5, 9000, {}},
      {"from after to", {seg("s1", 0, 4000)}, 3000, 1000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = VersionCombine::pieces(c.segments, c.from, c.to);
    std::vector<std::pair<double, double>> spans;
    for (const auto& p : got) spans.emplace_back(p.sourceStartMs, p.sourceEndMs);
    EXPECT_EQ(spans, c.want);
  }
}

// Segment ids are given afresh in playing order, so s4 of the second version becomes s2. Its
// stretch starts 2000 into a segment that begins at source 20000, hence 22000.
TEST(VersionCombine, SegmentsArePiecesRenumberedWithTransitionsOnlyAtTrueStarts) {
  const auto two = VersionCombine::combine({{kA, 0, 4000}, {kB, 2000, 5000}}, kA);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->timeline.segments.size(), 2u);
  EXPECT_EQ(two->timeline.segments[0], seg("s1", 0, 4000));
  EXPECT_EQ(two->timeline.segments[1], seg("s2", 22000, 25000));

  // A transition belongs to the start of its segment. A piece that begins 1000 ms later no longer
  // has that start and loses it.
  struct Case {
    const char* name;
    double from;
    bool keeps;
  } cases[] = {
      {"inside a segment with a transition", 1000, false},
      {"exactly at it", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditDocument b = documentOf(timelineOf({withTransition(seg("s1", 20000, 30000))}));
    const auto out = VersionCombine::combine({{kA, 0, 4000}, {b, c.from, 5000}}, kA);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->timeline.segments[1].transitionIn.has_value(), c.keeps);
  }
  // The first part keeps a transition at its own start as pieces() gives it.
  const EditDocument a = documentOf(timelineOf({withTransition(seg("s1", 0, 10000))}));
  EXPECT_TRUE(VersionCombine::combine({{a, 0, 4000}}, a)->timeline.segments[0].transitionIn);
}

// A zoom is kept when its source span meets or touches that of a piece. The prefix names the part
// it came from, and it is added here although the first part has no zooms to clash with.
TEST(VersionCombine, ZoomsOverTheKeptSourceIncludingTouchingEnds) {
  EditDocument b = kB;
  b.timeline.zooms = {zoom("z1", 24000, 26000), zoom("z2", 26000, 27000), zoom("z3", 21000, 22000),
                      zoom("z4", 23000, 22500)};
  const auto out = VersionCombine::combine({{kA, 0, 4000}, {b, 2000, 5000}}, kA);
  ASSERT_TRUE(out);
  // The piece is source 22 000–25 000: z2 starts after it, z3 touches its start, and
  // z4, stored the wrong way round, is taken the right way round.
  ASSERT_EQ(out->timeline.zooms.size(), 3u);
  EXPECT_EQ(out->timeline.zooms[0].id, "p2-z1");
  EXPECT_EQ(out->timeline.zooms[1].id, "p2-z3");
  EXPECT_EQ(out->timeline.zooms[2].id, "p2-z4");
  EXPECT_EQ(out->timeline.zooms[2].sourceStartMs, 22500);
  EXPECT_EQ(out->timeline.zooms[2].sourceEndMs, 23000);
}

// Items on edit time move with their part: 3000 - 2000 + 4000 = 5000. Items on source time keep
// their anchor as long as that source still plays in the part, since they follow the picture by
// themselves. The item at edit 6000 falls outside 2000-5000 and goes.
TEST(VersionCombine, ItemsAreMovedKeptOrDropped) {
  EditDocument b = kB;
  TrackItem pinnedAt = item("i3", TrackItem::Kind::audio, Anchor::source(23000));
  pinnedAt.word = "look";
  TrackItem pinnedOut = item("i1", TrackItem::Kind::image, Anchor::output(3000));
  pinnedOut.word = "here";
  b.timeline.tracks = {
      track("t1", Track::Kind::overlay, {pinnedOut, item("i2", TrackItem::Kind::image, Anchor::output(6000))}),
      track("t2", Track::Kind::sfx,
            {pinnedAt, item("i4", TrackItem::Kind::audio, Anchor::source(21000)),
             item("i5", TrackItem::Kind::audio, Anchor::source(40000))})};
  const auto out = VersionCombine::combine({{kA, 0, 4000}, {b, 2000, 5000}}, kA);
  ASSERT_TRUE(out);
  const auto& tracks = out->timeline.tracks;
  ASSERT_EQ(tracks.size(), 2u);
  // Output 3000 of B is 1000 into its part, which starts at 4000 of the combination.
  EXPECT_EQ(tracks[0].id, "t1");
  ASSERT_EQ(tracks[0].items.size(), 1u);
  EXPECT_EQ(tracks[0].items[0].anchor, Anchor::output(5000));
  // A word is tied to a source moment, so it is lost on an item placed by edit time and kept on
  // one that stays anchored to its source.
  EXPECT_FALSE(tracks[0].items[0].word);
  // Source 23 000 still plays; 21 000 (edit 1000 of B) is before the part; 40 000 is
  // not in B's cut at all.
  EXPECT_EQ(tracks[1].id, "t2");
  ASSERT_EQ(tracks[1].items.size(), 1u);
  EXPECT_EQ(tracks[1].items[0].anchor, Anchor::source(23000));
  EXPECT_EQ(tracks[1].items[0].word, "look");
}

TEST(VersionCombine, SourceAnchorsThatNoLongerPlayBecomeEditTimes) {
  // A stretch too short for a piece still takes the item at its start, whose source
  // moment then plays nowhere in the combination.
  EditDocument a = kA;
  TrackItem pinned = item("i1", TrackItem::Kind::image, Anchor::source(5000));
  pinned.word = "hello";
  a.timeline.tracks = {track("t1", Track::Kind::overlay, {pinned})};
  // The first part fills 0-1000, and source 5000 is the very start of the second, so the item
  // lands at 1000. The 0.5 ms stretch adds no segment, and source 20000-21000 of the first part
  // does not hold 5000.
  const auto out = VersionCombine::combine({{kB, 0, 1000}, {a, 5000, 5000.5}}, kB);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->timeline.segments.size(), 1u);
  ASSERT_EQ(out->timeline.tracks.size(), 1u);
  EXPECT_EQ(out->timeline.tracks[0].items[0].anchor, Anchor::output(1000));
  EXPECT_FALSE(out->timeline.tracks[0].items[0].word);
}

// A repeated id gets the number of its part in front, and a count behind if that name is taken as
// well. In the second part i1 would become p2-i1, which the first part already uses, so it ends as
// p2-i1-2, while the repeated p2-i1 becomes p2-p2-i1. The third part finds both p3 names free.
TEST(VersionCombine, RepeatedIdsArePrefixedAndStayUnique) {
  EditDocument a = kA;
  // An item that already carries the name a repeat would be given.
  a.timeline.tracks = {track("t1", Track::Kind::overlay,
                             {item("i1", TrackItem::Kind::image, Anchor::output(100)),
                              item("p2-i1", TrackItem::Kind::image, Anchor::output(200))})};
  const auto out = VersionCombine::combine({{a, 0, 1000}, {a, 0, 1000}, {a, 0, 1000}}, a);
  ASSERT_TRUE(out);
  std::vector<std::string> ids;
  for (const auto& i : out->timeline.tracks[0].items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"i1", "p2-i1", "p2-i1-2", "p2-p2-i1", "p3-i1", "p3-p2-i1"}));
}

// Tracks are matched by kind and by their rank within that kind, not by id: t5 is the first music
// track of its version and t7 the second. The empty overlay and sfx tracks leave no track behind.
TEST(VersionCombine, TracksByKindAndRankAndTheBasesMusicBed) {
  EditDocument a = kA;
  a.timeline.tracks = {track("t1", Track::Kind::music, {item("i1", TrackItem::Kind::audio, Anchor::output(0))})};
  EditDocument b = kB;
  // B's second music track: its item goes onto a second music track, made for it.
  TrackItem bed = item("i9", TrackItem::Kind::audio, Anchor::output(0), 100000);
  bed.fillsEdit = true;
  b.timeline.tracks = {track("t5", Track::Kind::music, {bed}), track("t6", Track::Kind::overlay),
                       track("t7", Track::Kind::music, {item("i2", TrackItem::Kind::audio, Anchor::output(2500))})};
  b.timeline.markers = {Marker{"m1", 22000, "here", Marker::Color::red}};
  // The base supplies what belongs to the edit as a whole: canvas, source duration and music bed.
  // Its segments are not added, and its bed skips the shift that the items of a part go through.
  EditDocument base = kA;
  base.canvas.padding = 0.25;
  TrackItem baseBed = item("i7", TrackItem::Kind::audio, Anchor::output(0), 100000);
  baseBed.fillsEdit = true;
  base.timeline.tracks = {track("t3", Track::Kind::sfx), track("t4", Track::Kind::music, {baseBed})};
  base.timeline.sourceDurationMs = 31000;

  const auto out = VersionCombine::combine({{a, 0, 4000}, {b, 2000, 5000}}, base);
  ASSERT_TRUE(out);
  const auto& tracks = out->timeline.tracks;
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].id, "t1");
  EXPECT_EQ(tracks[1].id, "t2");
  EXPECT_EQ(tracks[1].kind, Track::Kind::music);
  // The id is numbered anew, but the name still comes from the track the item was on.
  EXPECT_EQ(tracks[1].name, "t7");
  ASSERT_EQ(tracks[1].items.size(), 1u);
  EXPECT_EQ(tracks[1].items[0].id, "i2");
  // B's bed is passed over; the base's bed joins the first music track unchanged.
  ASSERT_EQ(tracks[0].items.size(), 2u);
  EXPECT_EQ(tracks[0].items[1], baseBed);
  EXPECT_TRUE(out->timeline.markers.empty());
  EXPECT_EQ(out->canvas.padding, 0.25);
  EXPECT_EQ(out->timeline.sourceDurationMs, 31000);
}

// The first stretch starts after the 10 s of its version and the second ends before it starts.
// With no segment left the result is empty rather than a document without content, so callers must
// test it.
TEST(VersionCombine, PartsThatCoverNothingGiveNothing) {
  EXPECT_FALSE(VersionCombine::combine({{kA, 20000, 30000}, {kB, 4000, 1000}}, kA));
  EXPECT_FALSE(VersionCombine::combine({}, kA));
}

using CombineSaved = testing::ScratchTest;

TEST_F(CombineSaved, SavesTheCombinationAsANewVersionOrRefusesWithASentence) {
  const auto at = std::chrono::sys_days{std::chrono::March / 5 / 2026} + std::chrono::hours(13);
  EditVersion::save(kA, "Long cut", dir, std::string("aaaa"), at);
  EditVersion::save(kB, "Short cut", dir, std::string("bbbb"), at);

  // A stretch finds its version by name in any letter case or by id, and an absent end means the
  // end of that version. So the second runs 2000-10000, its label says 10 s, and the total is 4000
  // + 8000 = 12000.
  const auto saved = VersionCombine::combineSaved({{"long CUT", 0, 4000}, {"bbbb", 2000, std::nullopt}}, "", dir, at);
  EXPECT_EQ(saved.labels, (std::vector<std::string>{"Long cut 0\u20134 s", "Short cut 2\u201310 s"}));
  EXPECT_EQ(saved.version.name, "Combined \u00B7 Long cut 0\u20134 s + Short cut 2\u201310 s");
  EXPECT_EQ(saved.version.document.timeline.durationMs(), 12000);
  EXPECT_EQ(EditVersion::load(saved.version.id, dir), saved.version);
  // A given name replaces the one built from the labels.
  EXPECT_EQ(VersionCombine::combineSaved({{"aaaa", 0, 1000}}, "Mine", dir, at).version.name, "Mine");

  // Each row fails before anything is saved. The 50 ms stretch lies inside the version and starts
  // before it ends, yet it is refused as too short with the same sentence as one that starts past
  // the end.
  struct Case {
    std::vector<VersionCombine::Stretch> stretches;
    std::string sentence;
  } cases[] = {
      {{{"gone", 0, 1000}}, "No version \"gone\"."},
      {{{"aaaa", 5000, 5050}}, "Long cut: the stretch must start before it ends and lie inside its 10 s."},
      {{{"aaaa", 12000, std::nullopt}}, "Long cut: the stretch must start before it ends and lie inside its 10 s."},
      {{}, "Name at least one stretch of a version to combine."},
  };
  // Counted after the saves above, so the last check compares only what the refused calls did to
  // the folder.
  const auto before = EditVersion::list(dir).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    try {
      VersionCombine::combineSaved(c.stretches, "", dir, at);
      // Reached only when no Error was thrown; without it a call that went through would pass
      // unnoticed.
      ADD_FAILURE() << "combined";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.sentence);
    }
  }
  EXPECT_EQ(EditVersion::list(dir).size(), before);
}

}  // namespace
}  // namespace brevanto
