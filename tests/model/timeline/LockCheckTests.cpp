/*
 * Checks Timeline::lockedChanges, which compares a timeline before and after an edit and returns
 * sentences naming the locked parts the edit would harm. The main table builds a fresh fixture for
 * each row, applies a small change to it and compares the returned strings exactly, so wording and
 * order both count. Locked items are matched by id across tracks, while a locked stretch is judged
 * by the source time still covered, whichever segment ids cover it. Two further tests fix which
 * holder of a repeated id counts and how odd times are labelled.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using Strings = std::vector<std::string>;

Timeline::Segment locked(Timeline::Segment s) {
  s.locked = true;
  return s;
}

// With false the flag stays absent instead of being stored as false. The fixed id lets a test
// imitate the locked logo.
TrackItem logo(bool isLocked = true) {
  TrackItem i;
  i.id = "i1";
  i.kind = TrackItem::Kind::image;
  i.title = "Logo";
  i.durationMs = 2000;
  if (isLocked) i.locked = true;
  return i;
}

// A locked stretch 12 s to 45 s between two unlocked ones, and a locked logo.
Timeline before() {
  auto t = testing::timelineOf({seg("s1", 0, 12000), locked(seg("s2", 12000, 45000)), seg("s3", 45000, 60000)});
  t.tracks = {testing::track("t1", Track::Kind::overlay, {logo()})};
  return t;
}

// The label writes 12000 ms as 0:12 and 45000 ms as 0:45, joined by an en dash; a plain hyphen
// would not match.
const std::string kCut = "the locked stretch 0:12\u20130:45 of the recording would be cut";
const std::string kUnlocked = "the locked stretch 0:12\u20130:45 of the recording would be unlocked";
const std::string kRetimed = "the locked stretch 0:12\u20130:45 of the recording would be re-laid-out or re-timed";

TEST(LockCheck, ItemsAndStretches) {
  struct Case {
    const char* name;
    std::function<void(Timeline&)> change;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"no change", [](Timeline&) {}, {}},
      {"the logo deleted", [](Timeline& t) { t.tracks[0].items.clear(); }, {"\u201CLogo\u201D would be removed"}},
      {"the logo moved", [](Timeline& t) { t.tracks[0].items[0].anchor.ms = 500; }, {"\u201CLogo\u201D would change"}},
      {"the logo moved to another track unchanged",
       [](Timeline& t) {
         // The copy has to go in before the first track is emptied, or items[0] would no longer
         // exist.
         t.tracks.push_back(testing::track("t2", Track::Kind::overlay, {t.tracks[0].items[0]}));
         t.tracks[0].items.clear();
       },
       {}},
      {"an unlocked item moved",
       [](Timeline& t) {
         // Starts out sharing the id i1 with the locked logo; the next line renames it so that it
         // stands as an item of its own.
         t.tracks[0].items.push_back(logo(false));
         t.tracks[0].items[1].id = "i2";
       },
       {}},
      {"the stretch split into two locked halves",
       [](Timeline& t) {
         t.segments = {seg("s1", 0, 12000), locked(seg("s2", 12000, 30000)), locked(seg("s4", 30000, 45000)),
                       seg("s3", 45000, 60000)};
       },
       {}},
      {"a second cut out of its middle",
       [](Timeline& t) {
         t.segments = {seg("s1", 0, 12000), locked(seg("s2", 12000, 30000)), locked(seg("s4", 31000, 45000))};
       },
       {kCut}},
      {"seams of 1 ms still cover it",
       [](Timeline& t) {
         // From 30000 to 30001 is a gap of 1 ms, which is tolerated. s1 and s3 vanish here too,
         // but they are unlocked and go unreported.
         t.segments = {locked(seg("a", 12000, 30000)), locked(seg("b", 30001, 45000))};
       },
       {}},
      {"a seam of 2 ms cuts it",
       [](Timeline& t) {
         // One more millisecond, 30000 to 30002, is past the tolerance.
         t.segments = {locked(seg("a", 12000, 30000)), locked(seg("b", 30002, 45000))};
       },
       {kCut}},
      {"ending half a millisecond early still covers it",
       [](Timeline& t) { t.segments = {locked(seg("a", 12000, 44999.5))}; },
       {}},
      {"ending 2 ms early cuts it", [](Timeline& t) { t.segments = {locked(seg("a", 12000, 44998))}; }, {kCut}},
      {"kept whole but unlocked", [](Timeline& t) { t.segments[1].locked = false; }, {kUnlocked}},
      {"kept whole, lock absent", [](Timeline& t) { t.segments[1].locked.reset(); }, {kUnlocked}},
      {"sped up", [](Timeline& t) { t.segments[1].speed = 1.5; }, {kRetimed}},
      {"given a layout", [](Timeline& t) { t.segments[1].layout = SegmentLayout::stack; }, {kRetimed}},
      {"given a design", [](Timeline& t) { t.segments[1].design = *LayoutDesign::builtin("card"); }, {kRetimed}},
      {"reversed set to false where it was absent", [](Timeline& t) { t.segments[1].reversed = false; }, {kRetimed}},
      {"another segment changed", [](Timeline& t) { t.segments[2].speed = 2; }, {}},
      {"the logo removed and the stretch cut, the item first",
       [](Timeline& t) {
         t.tracks.clear();
         // Index 1 is s2; its neighbours stay, so 12000 to 45000 is left wholly uncovered.
         t.segments.erase(t.segments.begin() + 1);
       },
       {"\u201CLogo\u201D would be removed", kCut}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto after = before();
    c.change(after);
    EXPECT_EQ(Timeline::lockedChanges(before(), after), c.expected);
  }
}

TEST(LockCheck, AnItemIdSharedAfterTheChangeIsComparedWithItsFirstHolder) {
  auto after = before();
  auto impostor = logo();
  impostor.anchor.ms = 9000;
  // Inserting at the front makes the copy with anchor 9000 the first holder of i1, ahead of the
  // untouched logo.
  after.tracks.insert(after.tracks.begin(), testing::track("t0", Track::Kind::overlay, {impostor}));
  EXPECT_EQ(Timeline::lockedChanges(before(), after), (Strings{"\u201CLogo\u201D would change"}));
}

TEST(LockCheck, TimesThatCannotBeCountedAreLabelledWithAQuestionMark) {
  struct Case {
    double startMs, endMs;
    std::string label;
  };
  // Labels count whole seconds and drop the rest: 3725999 ms is 3725 s, or 1 h 2 min 5 s, hence
  // 1:02:05. A start of -500 ms reads 0:00, while infinity, NaN and magnitudes such as 1e30 put a
  // question mark on their own side alone.
  const std::vector<Case> cases = {
      {3723000.9, 3725999, "1:02:03\u20131:02:05"},
      {-500, 1000, "0:00\u20130:01"},
      {-std::numeric_limits<double>::infinity(), 1000, "?\u20130:01"},
      {0, std::nan(""), "0:00\u2013?"},
      {0, 1e30, "0:00\u2013?"},
      {-1e19, 0, "?\u20130:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto t = testing::timelineOf({locked(seg("s1", c.startMs, c.endMs))});
    // Comparing with an empty timeline removes the stretch, so the label can be read out of the
    // cut message even when one end is NaN.
    EXPECT_EQ(Timeline::lockedChanges(t, testing::timelineOf({})),
              (Strings{"the locked stretch " + c.label + " of the recording would be cut"}));
  }
}

}  // namespace
}  // namespace brevanto
