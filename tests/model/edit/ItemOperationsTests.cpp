// The track item and marker operations, one at a time through applyOne.
#include <gtest/gtest.h>

#include <limits>

#include "ApplierTestSupport.h"
#include "foundation/Text.h"
#include "model/edit/EditApplier.h"

namespace brevanto {
namespace {

using namespace applier_testing;
using Kind = TrackItem::Kind;

// Stands in for a time or length that isn't a number. Ordered comparisons with it are false, so a
// plain range check can let it through; the tests expect a move to land on 0 and a duration to be
// refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// threeSegments (edit 0 … 30 000; source 0–10 s, 20–30 s, 40–50 s) with:
//   t1 overlay: i1 video at edit 1000 for 4000, media 10 s from 2000; i2 image
//               pinned at source 21 000 (edit 11 000) for 3000
//   t2 music:   i3 audio at edit 0 for 20 000
//   t3 sfx, locked: i4 audio at edit 5000 for 1000
//   t4 overlay, locked, empty
//   markers m1 (source 5000), m2 (source 45 000)
Timeline itemsTimeline() {
  // The three segments play back to back, so a source moment maps to the edit through its segment:
  // source 21 000 is 1000 into the second one, which starts at edit 10 000, giving edit 11 000.
  // Source 10–20 s and 30–40 s play nowhere.
  Timeline t = threeSegments();
  TrackItem video = item("i1", Kind::video, Anchor::output(1000), 4000);
  // An in point of 2000 in media of 10 000 leaves 8000 ms to play. The duration and trim tests
  // below are held to that figure.
  video.inMs = 2000;
  video.mediaDurationMs = 10000;
  t.tracks = {
      track("t1", Track::Kind::overlay, {video, item("i2", Kind::image, Anchor::source(21000), 3000)}),
      track("t2", Track::Kind::music, {item("i3", Kind::audio, Anchor::output(0), 20000)}),
      track("t3", Track::Kind::sfx, {item("i4", Kind::audio, Anchor::output(5000), 1000)}, true),
      track("t4", Track::Kind::overlay, {}, true),
  };
  t.markers = {{"m1", 5000, "one", Marker::Color::green}, {"m2", 45000, "two", Marker::Color::blue}};
  return t;
}

// Searches the tracks by id and returns a reference into t. When t is the temporary result of
// applied(), the reference lasts until the end of that full expression, so callers copy the item
// or read a field at once.
const TrackItem& found(const Timeline& t, std::string_view id) {
  const auto at = t.locateItem(id);
  EXPECT_TRUE(at) << id;
  return t.tracks[at->track].items[at->item];
}

// Keeps the stored order, which is what the move tests check: a lane's order is its vector order,
// not the order of play.
std::vector<std::string> itemIds(const Track& track) {
  std::vector<std::string> out;
  for (const auto& i : track.items) out.push_back(i.id);
  return out;
}

// A change with the fields the function sets.
template <class Set>
EditOp::ItemChange with(Set set) {
  // Starts from a change with nothing set, so the operation touches just the fields the lambda
  // assigns. Taking the setter as a template lets callers write a generic lambda without naming
  // ItemChange.
  EditOp::ItemChange change;
  set(change);
  return change;
}

// One operation and the exact phrase it must be refused with. The phrases are compared whole, so
// rewording one in the applier breaks its case here.
struct RefusalCase {
  const char* name;
  EditOp op;
  std::string reason;
};

TEST(ItemOperations, RefusalsUseTheirPhrasesExactly) {
  Timeline t = itemsTimeline();
  // A video at edit 1000 with only 200 ms of media before its in point.
  TrackItem early = item("i5", Kind::video, Anchor::output(1000), 3000);
  // Trimming i5 from 1000 back to 700 needs 300 ms of earlier media, but the in point is 200: it
  // would fall to -100, hence the refusal.
  early.inMs = 200;
  early.mediaDurationMs = 10000;
  // Pinned to a source moment that was cut.
  t.tracks[0].items.push_back(early);
  // Source 15 000 lies between the first segment's end at 10 000 and the second's start at 20 000.
  // The item therefore has no edit time from which a trim could measure its edges.
  t.tracks[0].items.push_back(item("i6", Kind::image, Anchor::source(15000), 1000));
  // Some cases would pass another check, which shows which rule answers. i4 is audio and t2 takes
  // audio, so its refusal comes from the lock on t3. The ids m1 and s1 exist, yet ripple_delete
  // counts neither as an item. The trim from 1000 to 1099.9 leaves 99.9 ms, just under the 100 ms
  // that other tests accept.
  const RefusalCase cases[] = {
      {"move unknown", EditOp::Move{"i9", 0, std::nullopt}, "no such item"},
      {"move from a locked track, even to another", EditOp::Move{"i4", 0, "t2"}, "the track is locked"},
      {"move to an unknown track", EditOp::Move{"i1", 0, "t9"}, "no such track"},
      {"audio onto an overlay track", EditOp::Move{"i3", 0, "t1"}, "that track can't hold this item"},
      {"video onto a music track", EditOp::Move{"i1", 0, "t2"}, "that track can't hold this item"},
      {"set_item unknown", EditOp::SetItem{"i9", {}}, "no such item"},
      {"set_item 99 ms", EditOp::SetItem{"i1", with([&](auto& c) { c.durationMs = 99; })}, "too short"},
      {"set_item duration not a number", EditOp::SetItem{"i1", with([&](auto& c) { c.durationMs = kNaN; })},
       "too short"},
      {"set_keyframes unknown", EditOp::Keyframes{"i9", KeyProperty::x, {}}, "no such item"},
      {"trim an item whose moment was cut", EditOp::Trim{"i6", 0, 2000}, "the item isn't in the edit"},
      {"trim to 99.9 ms", EditOp::Trim{"i1", 1000, 1099.9}, "would trim the item away"},
      {"trim before the media starts", EditOp::Trim{"i5", 700, std::nullopt}, "there's no more media before the start"},
      {"ripple_delete nothing", EditOp::RippleDelete{{}}, "no such items"},
      {"ripple_delete markers and segments", EditOp::RippleDelete{{"m1", "s1", "i9"}}, "no such items"},
      {"set_marker unknown", EditOp::SetMarker{"m9", "x"}, "no such marker"},
      {"remove_marker unknown", EditOp::RemoveMarker{"m9"}, "no such marker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-fatal check, so one wrong phrase doesn't hide the cases after it.
    EXPECT_EQ(refusal(c.op, t), c.reason);
  }
  // Without segments there is no source moment for a marker to be stored at, so even time 0 is
  // refused.
  EXPECT_EQ(refusal(EditOp::AddMarker{0, "x"}, timelineOf({})), "empty timeline");
}

// ---- move ------------------------------------------------------------------------------

TEST(ItemOperations, MoveHoldsTheTimeToTheEditAndKeepsTheAnchorsKind) {
  // Shared by the cases and const: an operation hands back a new timeline, so no case sees the
  // result of another.
  const Timeline t = itemsTimeline();
  // The edit is 30 000 long, so times are held to 0 … 30 000. For i2 the new edit time is turned
  // back into a source moment: 15 000 is 5000 into the second segment, giving 20 000 + 5000 = 25
  // 000. The edit's end maps to the end of the last segment, 50 000.
  struct Case {
    const char* name;
    EditOp::Move op;
    Anchor anchor;
  } cases[] = {
      {"before the start", {"i1", -500, std::nullopt}, Anchor::output(0)},
      {"past the end", {"i1", 99999, std::nullopt}, Anchor::output(30000)},
      {"not a number", {"i1", kNaN, std::nullopt}, Anchor::output(0)},
      {"source anchor: the moment under the new time", {"i2", 15000, std::nullopt}, Anchor::source(25000)},
      {"source anchor past the end", {"i2", 99999, std::nullopt}, Anchor::source(50000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole anchor, so an item that landed at the right moment but changed from a
    // source anchor to an output anchor would fail too.
    EXPECT_EQ(found(applied(c.op, t), c.op.id).anchor, c.anchor);
  }
}

TEST(ItemOperations, MovedItemsGoToTheEndOfTheirLane) {
  const Timeline t = itemsTimeline();
  // No track is named, so i1 stays on t1. It is still taken out and appended, which turns i1, i2
  // into i2, i1 even though it plays before i2.
  Timeline out = applied(EditOp::Move{"i1", 2000, std::nullopt}, t);
  EXPECT_EQ(itemIds(out.tracks[0]), (std::vector<std::string>{"i2", "i1"}));
  // Onto a locked track: only the lock of the track the item leaves counts.
  out = applied(EditOp::Move{"i1", 2000, "t4"}, t);
  // The item has to leave its old lane as well as arrive in the new one; a copy left behind would
  // put the same id on two tracks.
  EXPECT_EQ(itemIds(out.tracks[0]), (std::vector<std::string>{"i2"}));
  EXPECT_EQ(itemIds(out.tracks[3]), (std::vector<std::string>{"i1"}));
  // Audio between audio tracks.
  out = applied(EditOp::Move{"i3", 0, "t3"}, t);
  EXPECT_EQ(itemIds(out.tracks[2]), (std::vector<std::string>{"i4", "i3"}));
  EXPECT_TRUE(out.tracks[1].items.empty());
}

// ---- set_item ----------------------------------------------------------------------------

TEST(ItemOperations, SetItemLimitsValuesInsteadOfRefusing) {
  // Nearly all the values lie outside their range, and each such value is brought to the nearest
  // limit. fadeOutMs at 700 and the fit are valid and must come through as given. The item is
  // audio, yet the picture fields are stored on it all the same.
  EditOp::ItemChange change;
  change.volume = 3;
  change.opacity = -1;
  change.x = -1;
  change.y = 2;
  change.w = 0;
  change.h = 5;
  change.fit = TrackItem::Fit::contain;
  change.fadeInMs = -5;
  change.fadeOutMs = 700;
  change.ducks = true;
  change.duckedVolume = 2;
  // On a locked track: only "move" looks at locks.
  const TrackItem out = found(applied(EditOp::SetItem{"i4", change}, itemsTimeline()), "i4");
  EXPECT_EQ(out.volume, 2);
  EXPECT_EQ(out.opacity, 0);
  // x and y are held to -0.5 … 1.5, so a box may lie partly outside the frame. The size stops at
  // 0.02, not 0, and at 2 on the large side.
  EXPECT_EQ(out.box, (Box{-0.5, 1.5, 0.02, 2}));
  EXPECT_EQ(out.fit, TrackItem::Fit::contain);
  EXPECT_EQ(out.fadeInMs, 0);
  EXPECT_EQ(out.fadeOutMs, 700);
  EXPECT_TRUE(out.ducks);
  EXPECT_EQ(out.duckedVolume, 1);
  // Nothing else moved.
  TrackItem expected = found(itemsTimeline(), "i4");
  expected.volume = 2;
  expected.opacity = 0;
  expected.box = {-0.5, 1.5, 0.02, 2};
  expected.fit = TrackItem::Fit::contain;
  expected.fadeOutMs = 700;
  expected.ducks = true;
  expected.duckedVolume = 1;
  EXPECT_EQ(out, expected);
}

TEST(ItemOperations, SetItemDurationStopsAtTheMediaUnlessTheItemLoops) {
  const Timeline t = itemsTimeline();
  // i1 has 10 000 - 2000 = 8000 ms of media after its in point, so a request for 60 000 is lowered
  // to that rather than refused. At the other end, 100 ms is allowed.
  struct Case {
    const char* name;
    EditOp::ItemChange change;
    double durationMs;
  } cases[] = {
      {"lowered to the media after the in point", with([&](auto& c) { c.durationMs = 60000; }), 8000},
      {"the loop flag as it was before the change", with([&](auto& c) {
         // The duration is judged by the item as stored, which doesn't loop yet. Setting loops in
         // the same change therefore doesn't lift the limit of 8000.
         c.durationMs = 60000;
         c.loops = true;
       }),
       8000},
      {"exactly the shortest", with([&](auto& c) { c.durationMs = 100; }), 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(applied(EditOp::SetItem{"i1", c.change}, t), "i1").durationMs, c.durationMs);
  }
  // Making the item loop first and lengthening it in a second operation does work: the stored flag
  // is now true and 60 000 is kept.
  const Timeline looping = applied(EditOp::SetItem{"i1", with([&](auto& c) { c.loops = true; })}, t);
  EXPECT_EQ(
      found(applied(EditOp::SetItem{"i1", with([&](auto& c) { c.durationMs = 60000; })}, looping), "i1").durationMs,
      60000);
}

TEST(ItemOperations, SetItemRefusesADurationTheMediaCannotFill) {
  // Only 50 ms of media after the in point: lowering the duration to it would
  // leave an item shorter than any item may be.
  Timeline t = itemsTimeline();
  // Index 0 on t1 is i1. Its media now ends 10 000 - 9950 = 50 ms after the in point.
  t.tracks[0].items[0].inMs = 9950;
  // The request for 5000 is long enough by itself. The minimum has to be checked after lowering to
  // the media, where 50 is under 100; checked earlier, it would let a 50 ms item through.
  EXPECT_EQ(refusal(EditOp::SetItem{"i1", with([&](auto& c) { c.durationMs = 5000; })}, t), "too short");
  // Now 10 000 - 10 500 = -500 ms are left, so lowering would give a negative duration. It ends in
  // the same refusal.
  t.tracks[0].items[0].inMs = 10500;  // past the media's end
  EXPECT_EQ(refusal(EditOp::SetItem{"i1", with([&](auto& c) { c.durationMs = 5000; })}, t), "too short");
}

TEST(ItemOperations, SetItemBehindFlagsAndDeviceFrames) {
  const Timeline t = itemsTimeline();
  // Setting behindNear alone also turns behindPerson on, so the stored item has both.
  TrackItem out = found(applied(EditOp::SetItem{"i2", with([&](auto& c) { c.behindNear = true; })}, t), "i2");
  EXPECT_EQ(out.behindNear, true);
  EXPECT_EQ(out.behindPerson, true);
  const Timeline behind = applied(EditOp::SetItem{"i2", with([&](auto& c) { c.behindNear = true; })}, t);
  // Turning behindPerson off takes behindNear with it. Both end up unset rather than false, so an
  // optional that holds false would fail here.
  out = found(applied(EditOp::SetItem{"i2", with([&](auto& c) { c.behindPerson = false; })}, behind), "i2");
  EXPECT_FALSE(out.behindPerson.has_value());
  EXPECT_FALSE(out.behindNear.has_value());
  // behindNear given alongside: it decides for itself.
  out = found(applied(EditOp::SetItem{"i2", with([&](auto& c) {
                                        c.behindPerson = true;
                                        c.behindNear = false;
                                      })},
                      t),
              "i2");
  // An explicit behindNear of false isn't overridden by behindPerson, and it is stored as unset.
  EXPECT_EQ(out.behindPerson, true);
  EXPECT_FALSE(out.behindNear.has_value());

  const DeviceFrame laptop{DeviceFrame::Kind::laptop, true};
  const Timeline framed = applied(EditOp::SetItem{"i2", with([&](auto& c) { c.device = laptop; })}, t);
  EXPECT_EQ(found(framed, "i2").device, laptop);
  // When one change both names a frame and asks for none, noDevice wins.
  EXPECT_FALSE(found(applied(EditOp::SetItem{"i2", with([&](auto& c) {
                                               c.device = laptop;
                                               c.noDevice = true;
                                             })},
                             t),
                     "i2")
                   .device);
  EXPECT_FALSE(found(applied(EditOp::SetItem{"i2", with([&](auto& c) { c.noDevice = true; })}, framed), "i2").device);
  // noDevice set to false is no request to remove anything, so the stored frame stays.
  EXPECT_EQ(found(applied(EditOp::SetItem{"i2", with([&](auto& c) { c.noDevice = false; })}, framed), "i2").device,
            laptop);
}

// ---- set_keyframes -----------------------------------------------------------------------

TEST(ItemOperations, SetKeyframesKeepsOneKeyPerTimeSortedAndDropsEmptyLanes) {
  const Timeline t = itemsTimeline();
  // Two keys share time 0. The later one in the list replaces the earlier, so value 3 with smooth
  // easing stays and value 1 goes.
  const std::vector<KeyPoint> keys{{0, 1, Easing::linear}, {500, 2, Easing::linear}, {0, 3, Easing::smooth}};
  Timeline out = applied(EditOp::Keyframes{"i2", KeyProperty::opacity, keys}, t);
  // Applied to the previous result, so this also shows that setting the x lane leaves the opacity
  // lane alone.
  out = applied(EditOp::Keyframes{"i2", KeyProperty::x, {{100, 0.2, Easing::linear}}}, out);
  auto lanes = found(out, "i2").keyframes;
  // Fatal on purpose: the lines below dereference the optional.
  ASSERT_TRUE(lanes);
  EXPECT_EQ(lanes->at("opacity"), (std::vector<KeyPoint>{{0, 3, Easing::smooth}, {500, 2, Easing::linear}}));
  EXPECT_EQ(lanes->size(), 2u);

  // An empty list of keys removes the property's lane instead of storing an empty one. The x lane
  // remains, so the map is still there.
  out = applied(EditOp::Keyframes{"i2", KeyProperty::opacity, {}}, out);
  lanes = found(out, "i2").keyframes;
  ASSERT_TRUE(lanes);
  EXPECT_FALSE(lanes->contains("opacity"));
  out = applied(EditOp::Keyframes{"i2", KeyProperty::x, {}}, out);
  // With the last lane gone the map itself is unset, so the item no longer carries an empty map of
  // lanes.
  EXPECT_FALSE(found(out, "i2").keyframes.has_value());
}

// ---- trim of an item ----------------------------------------------------------------------

TEST(ItemOperations, TrimMovesEitherEdgeAndTheInPointOfMediaItems) {
  const Timeline t = itemsTimeline();
  // An edge left as nullopt stays where it is. Moving i1's start from 1000 to 1500 takes 500 off
  // the duration and adds 500 to the in point: 3500 and 2500. An end at 20 000 asks for 19 000 ms
  // and is held to 10 000 - 2000 = 8000.
  struct Case {
    const char* name;
    EditOp::Trim op;
    // For i2 the new start is turned back into a source moment. Edit 10 000 is the cut between two
    // segments and counts as the start of the later one: source 20 000, not 10 000.
    Anchor anchor;
    double durationMs;
    double inMs;
  } cases[] = {
      // i1: video at 1000 for 4000, media 10 s from 2000.
      {"start later: the in point follows", {"i1", 1500, std::nullopt}, Anchor::output(1500), 3500, 2500},
      {"start earlier, within the media", {"i1", 0, 3000}, Anchor::output(0), 3000, 1000},
      {"end later", {"i1", std::nullopt, 7000}, Anchor::output(1000), 6000, 2000},
      {"longer than the media: held to it", {"i1", std::nullopt, 20000}, Anchor::output(1000), 8000, 2000},
      {"exactly the shortest", {"i1", 1000, 1100}, Anchor::output(1000), 100, 2000},
      // i2: image pinned at source 21 000 (edit 11 000) for 3000.
      {"an image's in point stays", {"i2", 10000, std::nullopt}, Anchor::source(20000), 4000, 0},
      {"a source anchor stays one", {"i2", 12500, 13000}, Anchor::source(22500), 500, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackItem out = found(applied(c.op, t), c.op.id);
    EXPECT_EQ(out.anchor, c.anchor);
    EXPECT_EQ(out.durationMs, c.durationMs);
    EXPECT_EQ(out.inMs, c.inMs);
  }
}

TEST(ItemOperations, TrimOfAnImageIgnoresTheMediaBeforeTheStart) {
  Timeline t = itemsTimeline();
  TrackItem still = item("i5", Kind::image, Anchor::output(1000), 3000);
  // The in point is smaller than the 300 ms the start moves back. A video in this position is
  // refused, as i5 is in the refusals test; an image has no media to run out of, so the value
  // stays as it is.
  still.inMs = 200;
  t.tracks[0].items.push_back(still);
  const TrackItem out = found(applied(EditOp::Trim{"i5", 700, std::nullopt}, t), "i5");
  EXPECT_EQ(out.anchor, Anchor::output(700));
  EXPECT_EQ(out.inMs, 200);
  // The end stays at edit 4000, so the item grows by the 300 ms its start moved: 3000 + 300.
  EXPECT_EQ(out.durationMs, 3300);
}

TEST(ItemOperations, TrimRefusesWhenTooLittleMediaIsLeftAfterTheNewInPoint) {
  Timeline t = itemsTimeline();
  // Moving i1's start 7950 ms later leaves 50 ms of media after the new in point:
  // refused, not an item of 50 ms.
  EXPECT_EQ(refusal(EditOp::Trim{"i1", 8950, 20000}, t), "would trim the item away");
  // 200 ms left: held to it.
  const TrackItem held = found(applied(EditOp::Trim{"i1", 8800, 20000}, t), "i1");
  EXPECT_EQ(held.durationMs, 200);
  EXPECT_EQ(held.inMs, 9800);
  // A looping item may run past its media.
  t.tracks[0].items[0].loops = true;
  // The same edges that were refused above now give the full 20 000 - 8950 = 11 050 ms.
  EXPECT_EQ(found(applied(EditOp::Trim{"i1", 8950, 20000}, t), "i1").durationMs, 11050);
}

TEST(ItemOperations, TrimThroughTheSharedStepAndThroughTrim) {
  const Timeline t = itemsTimeline();
  // Calls the shared step directly. It returns either the new timeline or a Reason, and must agree
  // with what the Trim operation produces for the same edges.
  auto outcome = EditApplier::trimItem("i1", 1500, std::nullopt, t);
  // std::get throws on the wrong alternative, so the test stops here if the trim was refused.
  ASSERT_TRUE(std::holds_alternative<Timeline>(outcome));
  EXPECT_EQ(std::get<Timeline>(outcome), applied(EditOp::Trim{"i1", 1500, std::nullopt}, t));
  // Segments are untouched by an item trim.
  EXPECT_EQ(std::get<Timeline>(outcome).segments, t.segments);
  EXPECT_EQ(std::get<EditApplier::Reason>(EditApplier::trimItem("i9", 0, 1, t)).message, "no such item");
}

// ---- delete, ripple_delete -------------------------------------------------------------------

TEST(ItemOperations, DeleteOfItemsAndMarkersLeavesSegmentsAndGaps) {
  const Timeline t = itemsTimeline();
  // A marker and a segment: only the marker goes.
  Timeline out = applied(EditOp::Delete{{"m1", "s1"}}, t);
  EXPECT_EQ(out.segments, t.segments);
  ASSERT_EQ(out.markers.size(), 1u);
  EXPECT_EQ(out.markers[0].id, "m2");
  // Items on any track, a locked one too; the items after keep their places.
  out = applied(EditOp::Delete{{"i1", "i4", "nothing"}}, t);
  EXPECT_EQ(itemIds(out.tracks[0]), (std::vector<std::string>{"i2"}));
  EXPECT_TRUE(out.tracks[2].items.empty());
  // i2 keeps its anchor, so a plain delete leaves a gap where i1 played. Closing that gap is what
  // ripple_delete adds.
  EXPECT_EQ(found(out, "i2").anchor, Anchor::source(21000));
  EXPECT_EQ(out.segments, t.segments);
}

TEST(ItemOperations, RippleDeleteClosesTheGapOnTheItemsTrack) {
  Timeline t = itemsTimeline();
  // Appended after i2 although it plays earlier, at 8000 against 11 000, so the shift has to go by
  // time and not by position in the lane.
  t.tracks[0].items.push_back(item("i5", Kind::image, Anchor::output(8000), 1000));
  // One id that names an item is enough for the operation to go ahead; m1 is then ignored rather
  // than refused.
  const Timeline out = applied(EditOp::RippleDelete{{"i1", "m1"}}, t);
  EXPECT_EQ(itemIds(out.tracks[0]), (std::vector<std::string>{"i2", "i5"}));
  // i1 played 1000 … 5000: what came after it moves 4000 earlier.
  EXPECT_EQ(found(out, "i5").anchor, Anchor::output(4000));
  // i2 started at edit 11 000: now at edit 7000, which plays source 7000.
  EXPECT_EQ(found(out, "i2").anchor, Anchor::source(7000));
  EXPECT_EQ(out.markers, t.markers);  // markers are not ripple-deleted
}

// ---- markers --------------------------------------------------------------------------------

TEST(ItemOperations, AddMarkerAppendsAnOrangeMarkerAtTheSourceMoment) {
  const Timeline t = itemsTimeline();
  // The time given is an edit time, but a marker stores a source moment: 12 000 is 2000 into the
  // second segment, so 22 000.
  Timeline out = applied(EditOp::AddMarker{12000, "Demo"}, t);
  ASSERT_EQ(out.markers.size(), 3u);
  EXPECT_EQ(out.markers[2], (Marker{"m3", 22000, "Demo", Marker::Color::orange}));
  // Past the edit's end: taken at the end.
  out = applied(EditOp::AddMarker{99999, ""}, t);
  // 99 999 is held to the edit's end at 30 000, where the last segment ends at source 50 000.
  EXPECT_EQ(out.markers[2].sourceMs, 50000);
  EXPECT_EQ(out.markers[2].label, "");
}

TEST(ItemOperations, LabelsAreCutToSixtyCharactersBetweenGraphemeClusters) {
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
  const std::string accented = "e\u0301";                                   // one character, 3 bytes
  // Seventy clusters make 210 bytes and 140 code points. Keeping sixty clusters means 180 bytes
  // and 120 code points, so a limit counted in either of those units would cut too early.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += accented;
  std::string sixtyAccents;
  for (int i = 0; i < 60; ++i) sixtyAccents += accented;
  // In the family case, 59 letters leave room for one more character. The whole joined emoji fits
  // as the sixtieth, and the two letters after it are dropped.
  struct Case {
    const char* name;
    std::string label;
    std::string stored;
  } cases[] = {
      {"80 ASCII", std::string(80, 'a'), std::string(60, 'a')},
      {"exactly 60", std::string(60, 'b'), std::string(60, 'b')},
      {"a cluster of several scalars at the cut", std::string(59, 'c') + family + "dd", std::string(59, 'c') + family},
      {"combining marks stay on their letters", accents, sixtyAccents},
      {"CR LF is one character", std::string(59, 'e') + "\r\nff", std::string(59, 'e') + "\r\n"},
  };
  const Timeline t = itemsTimeline();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new marker is appended, so back() is the one just added. The next line sends the same
    // label through a rename, since both ways of setting a label must apply the same limit.
    EXPECT_EQ(applied(EditOp::AddMarker{0, c.label}, t).markers.back().label, c.stored);
    EXPECT_EQ(applied(EditOp::SetMarker{"m2", c.label}, t).markers[1].label, c.stored);
  }
}

TEST(ItemOperations, FirstCharactersNeverSplitsAByteSequence) {
  // Bytes that are not UTF-8 count as one character each and are kept as they are.
  const std::string broken =
      "ab\xFF\xFE"
      "c\u00E9d";
  EXPECT_EQ(firstCharacters(broken, 3), "ab\xFF");
  // The six characters are a, b, the two stray bytes, c and é. The é takes two bytes, so the
  // result is 7 bytes long and stops before d.
  EXPECT_EQ(firstCharacters(broken, 6),
            "ab\xFF\xFE"
            "c\u00E9");
  EXPECT_EQ(firstCharacters("\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9");
  // A limit beyond the end of the text returns the text as it is, and a limit of 0 returns an
  // empty string.
  EXPECT_EQ(firstCharacters("", 5), "");
  EXPECT_EQ(firstCharacters("abc", 0), "");
}

TEST(ItemOperations, SetMarkerRenamesTheFirstAndRemoveMarkerRemovesEvery) {
  Timeline t = itemsTimeline();
  // A second marker with the id m1, stored at index 2 behind m2. A rename changes the first match
  // only, while a removal takes out both.
  t.markers.push_back({"m1", 7000, "again", Marker::Color::red});
  Timeline out = applied(EditOp::SetMarker{"m1", "renamed"}, t);
  EXPECT_EQ(out.markers[0], (Marker{"m1", 5000, "renamed", Marker::Color::green}));
  EXPECT_EQ(out.markers[2].label, "again");
  // Starts again from t, where both m1 markers are still present.
  out = applied(EditOp::RemoveMarker{"m1"}, t);
  ASSERT_EQ(out.markers.size(), 1u);
  EXPECT_EQ(out.markers[0].id, "m2");
}

}  // namespace
}  // namespace brevanto
