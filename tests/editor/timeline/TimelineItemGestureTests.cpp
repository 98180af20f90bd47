// Track items and their keyframes edited by hand on a real editor model and undo
// stack: which items a drag moves and where to, snapping and its tie, lane changes,
// overlap avoidance, the trim limits of media, and each release as one named step.
#include <gtest/gtest.h>

#include <QUndoStack>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/timeline/TimelineController.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

// Drives drags, trims and keyframe moves of track items through the controller and checks both the
// gesture in progress and the document after it. A Changed call takes the whole travel since the
// press, in points, and only updates a preview; the matching Ended call commits it as one undo
// step, or as none if nothing is left to change. Several table tests undo or replace the document
// between cases so that each starts from known items. The last tests send press, move and release
// instead, and so also cover hit testing, click thresholds, the marquee and scrubbing.
TrackItem item(std::string id, TrackItem::Kind kind, double startMs, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.file = "media/" + i.id;
  i.anchor = Anchor::output(startMs);
  i.durationMs = durationMs;
  return i;
}

class TimelineItemGestureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  TimelineItemGestureTest() {
    std::filesystem::create_directories(bundle.url);
    EditDocument document;
    // 8 s of edit over 1000 points of lanes: 0.125 points per ms, so that travels
    // and times stay exact. Segment starts 0 and 4000, a marker at 1000.
    document.timeline = timelineOf({seg("a", 0, 4000), seg("b", 10000, 14000)});
    // Key times count from the item's start, so the key at 1000 shows at 7000 ms in the edit. The
    // opacity keys are out of order on purpose, and glow is no property the editor knows; both
    // must come through edits and undo intact.
    TrackItem keyed = item("k", TrackItem::Kind::image, 6000, 1500);
    keyed.keyframes = std::map<std::string, std::vector<KeyPoint>>{
        {"x", {{0, 0.1}, {1000, 0.5}}},
        {"opacity", {{1000, 1}, {500, 0.2, Easing::easeIn}}},
        {"glow", {{1000, 3}}},
    };
    // Tests also reach these tracks by position: 0 is o1, 1 is o2, 2 is o3, 3 is m1 and 4 is m2.
    // Keep the order when adding one. The final true marks o3 and m3 as locked.
    document.timeline.tracks = {
        track("o1", Track::Kind::overlay,
              {item("v1", TrackItem::Kind::video, 1000, 1000), item("v2", TrackItem::Kind::image, 3000, 1000)}),
        track("o2", Track::Kind::overlay, {keyed}),
        track("o3", Track::Kind::overlay, {}, true),
        track("m1", Track::Kind::music, {item("s1", TrackItem::Kind::audio, 0, 1990)}),
        track("m2", Track::Kind::music),
        track("m3", Track::Kind::music, {}, true),
        track("x1", Track::Kind::sfx),
    };
    document.timeline.markers = {Marker{"mk", 1000, "Intro", Marker::Color::green}};
    model.setDocument(document);
    controller.setWidth(LaneMetrics::headerWidth + 1000);
  }

  // A power of two, so times multiplied into points and divided back come out exact and can be
  // compared without a tolerance. It holds only while the edit lasts 8000 ms over 1000 points.
  static constexpr double scale = 0.125;
  const Timeline& timeline() const { return model.document()->timeline; }
  // The reference points into the model's document, so fetch the item again after an edit. An
  // unknown id throws and fails the test.
  const TrackItem& itemNamed(const std::string& id) const {
    const auto at = timeline().locateItem(id);
    if (!at) throw std::runtime_error("no item " + id);
    return timeline().tracks[at->track].items[at->item];
  }
  // The id must exist: unlike itemNamed, this does not check the lookup.
  std::string trackOf(const std::string& id) const { return timeline().tracks[timeline().locateItem(id)->track].id; }
  // A height inside the lane of this track.
  double laneY(const std::string& track) {
    for (const auto& lane : controller.scene().lanes) {
      if (lane.track->id == track) return lane.top + lane.height / 2;
    }
    throw std::runtime_error("no lane " + track);
  }

  testing::ScratchFolder folder;
  ProjectBundle bundle{folder.path() / "T.brevn"};
  EditorModel model{bundle};
  EditorWindowState state;
  QUndoStack undo;
  // Declared last because it is built from the three members above it.
  TimelineController controller{model, state, &undo};
};

TEST_F(TimelineItemGestureTest, ADragSnapsTheNearerEdgeAndChangesLaneOnlyIntoAFreeLaneOfItsKind) {
  ASSERT_DOUBLE_EQ(controller.geometry().scale, scale);
  // Snapping reaches 6 points, here 48 ms. s1 is 1990 ms long, so its edges miss their targets by
  // different amounts: at 6030 the start is 30 ms from 6000 and the end, 8020, is 20 ms from 8000,
  // so the end wins and the shift becomes 6010. At 2005 both edges are 5 ms off and the start
  // wins.
  const struct {
    const char* what;
    std::string item;
    double travelMs;
    std::string lane;  // where the pointer is
    bool alt;
    // In order: the items moved, the shift, the new lane if any, and the snap guide if any. In the
    // last case v1 snaps to 3000, where v2 already lies; the free places at 2000 and 4000 are
    // equally far, the later one is taken, and the guide goes because the item no longer sits on
    // it.
    ItemDrag expected;
  } cases[] = {
      {"nothing near", "s1", 2500, "m1", false, {{"s1"}, 2500, {}, {}}},
      {"the start snaps to a segment start", "s1", 3970, "m1", false, {{"s1"}, 4000, {}, 4000.0}},
      {"only the end snaps", "s1", 5520, "m1", false, {{"s1"}, 5510, {}, 7500.0}},
      {"both snap, the end nearer wins", "s1", 6030, "m1", false, {{"s1"}, 6010, {}, 8000.0}},
      {"both 5 ms away: the start wins", "s1", 2005, "m1", false, {{"s1"}, 2000, {}, 2000.0}},
      {"Alt: no snapping", "s1", 970, "m1", true, {{"s1"}, 970, {}, {}}},
      {"into another music lane", "s1", 2500, "m2", false, {{"s1"}, 2500, "m2", {}}},
      {"not into a locked lane", "s1", 2500, "m3", false, {{"s1"}, 2500, {}, {}}},
      {"not into a lane of another kind", "s1", 2500, "x1", false, {{"s1"}, 2500, {}, {}}},
      {"an overlay into a free overlay lane", "v1", 2200, "o2", false, {{"v1"}, 2200, "o2", {}}},
      {"snapped onto a neighbour: moved past it, no guide", "v1", 1990, "o1", false, {{"v1"}, 3000, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case left its item selected, and a selection decides which items a drag
    // carries.
    state.setSelectedItems({});
    controller.itemDragChanged(c.travelMs * scale, laneY(c.lane), c.item, c.alt);
    ASSERT_TRUE(controller.itemDrag());
    EXPECT_EQ(controller.itemDrag()->ids, c.expected.ids);
    EXPECT_DOUBLE_EQ(controller.itemDrag()->deltaMs, c.expected.deltaMs);
    EXPECT_EQ(controller.itemDrag()->trackID, c.expected.trackID);
    EXPECT_EQ(controller.itemDrag()->guideMs, c.expected.guideMs);
    controller.itemDragEnded();
    // Every case commits a step, so one undo puts the items back for the next one.
    undo.undo();
  }
  EXPECT_EQ(itemNamed("s1").anchor, Anchor::output(0));
  EXPECT_EQ(trackOf("v1"), "o1");
}

TEST_F(TimelineItemGestureTest, SelectedItemsMoveTogetherAsOneStepOnTheirTracks) {
  state.setSelectedItems({"v1", "s1"});
  state.setSelectedSegment("a");
  // Dragging an item outside the selection makes it the only one.
  controller.itemDragChanged(500 * scale, laneY("o1"), "v2", false);
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"v2"}));
  // Taking hold of an unselected item clears the segment selection as well.
  EXPECT_EQ(state.selectedSegment(), std::nullopt);
  controller.itemDragEnded();
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Move"));
  EXPECT_EQ(itemNamed("v2").anchor, Anchor::output(3500));
  undo.undo();
  EXPECT_EQ(itemNamed("v2").anchor, Anchor::output(3000));

  // Two selected: both move by the same shift, never to another lane and with no
  // overlap avoidance (v1 lands on v2).
  state.setSelectedItems({"v1", "s1"});
  controller.itemDragChanged(2500 * scale, laneY("o2"), "v1", false);
  ASSERT_TRUE(controller.itemDrag());
  // The pointer is over o2, a free overlay lane that v1 alone could enter; with two items carried
  // the lane change is refused.
  EXPECT_EQ(controller.itemDrag()->trackID, std::nullopt);
  EXPECT_DOUBLE_EQ(controller.itemDrag()->deltaMs, 2500);
  EXPECT_EQ(itemNamed("v1").anchor, Anchor::output(1000)) << "nothing changes while dragging";
  controller.itemDragEnded();
  EXPECT_EQ(controller.itemDrag(), std::nullopt);
  // A shared move has its own step name. The index is used to find it because the push dropped the
  // undone Move before it.
  EXPECT_EQ(undo.text(undo.index() - 1), QStringLiteral("Move Items"));
  EXPECT_EQ(itemNamed("v1").anchor, Anchor::output(3500));
  EXPECT_EQ(itemNamed("s1").anchor, Anchor::output(2500));
  EXPECT_EQ(trackOf("v1"), "o1");
  undo.undo();
  EXPECT_EQ(itemNamed("v1").anchor, Anchor::output(1000));
  EXPECT_EQ(itemNamed("s1").anchor, Anchor::output(0));
}

TEST_F(TimelineItemGestureTest, AShiftOfHalfAMillisecondCommitsOnlyWithALaneChange) {
  // Alt is on because s1 would otherwise snap back to 0 from half a millisecond away, and the
  // limit under test would never be reached.
  controller.itemDragChanged(0.5 * scale, laneY("m1"), "s1", true);
  controller.itemDragEnded();
  EXPECT_EQ(undo.count(), 0);
  controller.itemDragChanged(0.5 * scale, laneY("m2"), "s1", true);
  controller.itemDragEnded();
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(trackOf("s1"), "m2");
  // The lane change carries the tiny shift along instead of rounding it off.
  EXPECT_EQ(itemNamed("s1").anchor, Anchor::output(0.5));
  undo.undo();
  EXPECT_EQ(trackOf("s1"), "m1");
}

TEST_F(TimelineItemGestureTest, ItemsGoneDuringADragAreLeftOutAndTheRestMove) {
  state.setSelectedItems({"v1", "v2"});
  controller.itemDragChanged(200 * scale, laneY("o1"), "v1", true);
  // Stands in for an edit arriving while the button is held: v2 is the last item of o1 and goes.
  // The drag still lists both ids and has to sort out the missing one on release.
  model.edit(QStringLiteral("Delete"), &undo, [](EditDocument& d) { d.timeline.tracks[0].items.pop_back(); });
  controller.itemDragEnded();
  EXPECT_EQ(itemNamed("v1").anchor, Anchor::output(1200));
  EXPECT_FALSE(timeline().locateItem("v2"));
  // One step for the deletion and one for the move of v1.
  EXPECT_EQ(undo.count(), 2);
}

TEST_F(TimelineItemGestureTest, TrimsStopAtTheMediaTheEditAndOneTenthOfASecond) {
  const struct {
    const char* what;
    TrackItem::Kind kind;
    // inMs is how far into its media the item starts, which limits how far the leading edge can go
    // back: 2000 ms in, a start of 3000 can reach 1000. For the trailing edge, media of 2000 ms
    // entered at 500 leaves 1500, so an item at 1000 ends by 2500. Looping or an unknown media
    // length lifts that limit and leaves the edit's end at 8000.
    double startMs, durationMs, inMs;
    std::optional<double> mediaMs;
    bool loops;
    TrimEdge edge;
    double travelMs;
    double expectedStart, expectedEnd;
  } cases[] = {
      {"video from its first frame: no earlier", TrackItem::Kind::video, 1000, 1000, 0, 5000, false, TrimEdge::leading,
       -700, 1000, 2000},
      {"video 2 s in: up to 2 s earlier", TrackItem::Kind::video, 3000, 1000, 2000, 5000, false, TrimEdge::leading,
       -2700, 1000, 4000},
      {"never below 0", TrackItem::Kind::video, 1000, 1000, 2000, 5000, false, TrimEdge::leading, -1700, 0, 2000},
      {"no later than the media's end", TrackItem::Kind::audio, 1000, 1000, 500, 2000, false, TrimEdge::trailing, 2700,
       1000, 2500},
      {"looping: up to the edit's end", TrackItem::Kind::audio, 1000, 1000, 500, 2000, true, TrimEdge::trailing, 9700,
       1000, 8000},
      {"unknown media length: the edit's end",
       TrackItem::Kind::video,
       1000,
       1000,
       0,
       {},
       false,
       TrimEdge::trailing,
       9700,
       1000,
       8000},
      {"a picture: from 0", TrackItem::Kind::image, 1000, 1000, 0, {}, false, TrimEdge::leading, -1700, 0, 2000},
      {"100 ms from the end", TrackItem::Kind::image, 1000, 1000, 0, {}, false, TrimEdge::leading, 1700, 1900, 2000},
      {"100 ms from the start",
       TrackItem::Kind::image,
       1000,
       1000,
       0,
       {},
       false,
       TrimEdge::trailing,
       -1700,
       1000,
       1100},
      {"50 ms from its first frame: the start stays", TrackItem::Kind::video, 1000, 50, 0, 50, false, TrimEdge::leading,
       700, 1000, 1050},
      {"50 ms of media: the end stays", TrackItem::Kind::video, 1000, 50, 0, 50, false, TrimEdge::trailing, 700, 1000,
       1050},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrackItem t = item("t", c.kind, c.startMs, c.durationMs);
    t.inMs = c.inMs;
    t.mediaDurationMs = c.mediaMs;
    t.loops = c.loops;
    EditDocument d = *model.document();
    // The case before may have left its item on either track; both are emptied so that only one
    // item has the id t.
    d.timeline.tracks[2].items.clear();
    d.timeline.tracks[4].items.clear();
    d.timeline.tracks[c.kind == TrackItem::Kind::audio ? 4 : 2].items = {t};
    model.setDocument(d);
    const double from = c.edge == TrimEdge::leading ? c.startMs : c.startMs + c.durationMs;
    // Alt is on, so the expected edges come from the limits alone and no guide may appear.
    controller.itemTrimChanged(c.travelMs * scale, c.edge, "t", c.startMs, c.startMs + c.durationMs, true);
    ASSERT_TRUE(controller.itemTrim());
    EXPECT_DOUBLE_EQ(controller.itemTrim()->startMs, c.expectedStart) << from;
    EXPECT_DOUBLE_EQ(controller.itemTrim()->endMs, c.expectedEnd);
    EXPECT_EQ(controller.itemTrim()->guideMs, std::nullopt);
    controller.itemTrimEnded();
    EXPECT_EQ(controller.itemTrim(), std::nullopt);
    EXPECT_DOUBLE_EQ(itemNamed("t").anchor.ms, c.expectedStart);
    // The document stores a start and a length, not an end. Checking their sum catches a leading
    // trim that moves the start without shortening the item.
    EXPECT_DOUBLE_EQ(itemNamed("t").anchor.ms + itemNamed("t").durationMs, c.expectedEnd);
  }
}

TEST_F(TimelineItemGestureTest, ATrimSnapsUnlessAltAndIsOneStep) {
  controller.itemTrimChanged(1700 * scale, TrimEdge::trailing, "v2", 3000, 4000, false);
  ASSERT_TRUE(controller.itemTrim());
  EXPECT_EQ(controller.itemTrim()->endMs, 5700);
  EXPECT_EQ(controller.itemTrim()->guideMs, std::nullopt) << "nothing within 6 points";
  controller.itemTrimChanged(30 * scale, TrimEdge::trailing, "v2", 3000, 4000, false);
  // Travel is measured from the press, so this 30 ms replaces the 1700 before it: the end would be
  // 4030 and snaps to 4000, where the second segment starts.
  EXPECT_EQ(controller.itemTrim(), (ItemTrim{"v2", 3000, 4000, 4000.0}));
  controller.itemTrimChanged(1000 * scale - 20 * scale, TrimEdge::trailing, "v2", 3000, 4000, true);
  EXPECT_EQ(controller.itemTrim(), (ItemTrim{"v2", 3000, 4980, {}}));
  controller.itemTrimEnded();
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Trim"));
  // Three changes and one release give a single step, with the last end counting: 4980 - 3000 =
  // 1980.
  EXPECT_DOUBLE_EQ(itemNamed("v2").durationMs, 1980);
  undo.undo();
  EXPECT_DOUBLE_EQ(itemNamed("v2").durationMs, 1000);
}

TEST_F(TimelineItemGestureTest, ADiamondMovesEveryPropertysKeysAtItsTimeAsOneStep) {
  const TrackItem& keyed = itemNamed("k");
  // One diamond stands for a time and not for a key: the times of the properties are merged,
  // sorted and freed of repeats, so the 1000 shared by x and opacity appears once.
  EXPECT_EQ(TimelineController::keyframeTimes(keyed), (std::vector<double>{0, 500, 1000}));
  EXPECT_EQ(TimelineController::keyframeHelp(2500), "Keyframe at 0:02.5. Drag to move it.");

  // Clamped to the item's length, both ways.
  controller.keyframeDragChanged(-2000 * scale, 1000, 6000, 7500);
  // The pair is the key's time at the press and its time now, both counted from the item's start.
  // The last two arguments are the item's edges in the edit; their distance, 7500 - 6000 = 1500,
  // is the latest time a key can take.
  EXPECT_EQ(controller.keyDrag(), (KeyDrag{1000, 0}));
  controller.keyframeDragChanged(2000 * scale, 1000, 6000, 7500);
  EXPECT_EQ(controller.keyDrag(), (KeyDrag{1000, 1500}));
  controller.keyframeDragChanged(250 * scale, 1000, 6000, 7500);
  EXPECT_EQ(model.document()->timeline.tracks[1].items[0].keyframes, keyed.keyframes) << "nothing changes yet";
  // Only the release names the item; until then the drag knows nothing but times.
  controller.keyframeDragEnded("k");
  EXPECT_EQ(controller.keyDrag(), std::nullopt);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Move Keyframe"));
  const auto& moved = *itemNamed("k").keyframes;
  EXPECT_EQ(moved.at("x"), (std::vector<KeyPoint>{{0, 0.1}, {1250, 0.5}}));
  ASSERT_TRUE(moved.contains("opacity"));
  // Checks only that no opacity key stays at the old time, so the test does not depend on the
  // order in which the moved keys are stored.
  for (const KeyPoint& p : moved.at("opacity")) EXPECT_NE(p.t, 1000);
  EXPECT_EQ(moved.at("glow"), (std::vector<KeyPoint>{{1000, 3}})) << "not a property: left alone";
  undo.undo();
  EXPECT_EQ(itemNamed("k").keyframes->at("x"), (std::vector<KeyPoint>{{0, 0.1}, {1000, 0.5}}));
  // Undo brings back the list exactly as it was, unsorted order and easing included.
  EXPECT_EQ(itemNamed("k").keyframes->at("opacity"), (std::vector<KeyPoint>{{1000, 1}, {500, 0.2, Easing::easeIn}}));
}

TEST_F(TimelineItemGestureTest, MovedKeyframesKeepTheirOrderAndMoveOnlyExactTimes) {
  const std::vector<KeyPoint> keys{{0, 1}, {1000, 2, Easing::smooth}, {1000.5, 3}};
  const auto op = TimelineController::movedKeyframes("k", "scale", keys, 1000, 2000);
  ASSERT_TRUE(op);
  // The moved key keeps its place in the list and its easing, even though 2000 now lies after the
  // 1000.5 that follows it. That neighbour stays put, since a key moves only if its time is
  // exactly the one dragged.
  EXPECT_EQ(*op, EditOp(EditOp::Keyframes{"k", KeyProperty::scale, {{0, 1}, {2000, 2, Easing::smooth}, {1000.5, 3}}}));
  // No operation comes back when no key has the time or the name is no known property, so the
  // caller has nothing to commit.
  EXPECT_FALSE(TimelineController::movedKeyframes("k", "scale", keys, 999.9, 2000));
  EXPECT_FALSE(TimelineController::movedKeyframes("k", "glow", keys, 1000, 2000));
}

TEST_F(TimelineItemGestureTest, AReleaseAfterTheKeysOrItemWentCommitsNothing) {
  controller.keyframeDragChanged(100 * scale, 500, 6000, 7500);
  model.edit(QStringLiteral("Clear"), &undo, [](EditDocument& d) { d.timeline.tracks[1].items[0].keyframes.reset(); });
  controller.keyframeDragEnded("k");
  // The one step is the Clear itself; the release added none.
  EXPECT_EQ(undo.count(), 1);
  controller.itemTrimChanged(100 * scale, TrimEdge::trailing, "v1", 1000, 2000, true);
  model.edit(QStringLiteral("Delete"), &undo, [](EditDocument& d) { d.timeline.tracks[0].items.clear(); });
  controller.itemTrimEnded();
  EXPECT_EQ(undo.count(), 2);
  // The controller drops the release on its own, so no edit reaches the model only to be skipped
  // there.
  EXPECT_TRUE(model.lastSkipped().empty());
}

TEST_F(TimelineItemGestureTest, AnItemIsDraggedThroughThePointer) {
  const auto& lanes = controller.scene().lanes;
  const auto lane = std::find_if(lanes.begin(), lanes.end(), [](const auto& l) { return l.track->id == "m1"; });
  ASSERT_NE(lane, lanes.end());
  // Both coordinates are taken before the first press, because lane points into the scene's own
  // list, which the gestures below change.
  const double x = lane->items[0].x + 100;
  const double y = lane->top + 5;
  // Under 3 points it is a click: the item is selected, nothing moves.
  controller.press(x, y, false);
  controller.move(x + 2, y);
  EXPECT_EQ(controller.itemDrag(), std::nullopt);
  controller.release(x + 2, y);
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"s1"}));
  EXPECT_EQ(undo.count(), 0);

  controller.press(x, y, false);
  // The travel is in points, 2500 * 0.125 = 312.5 to the right, while the height alone picks the
  // lane. The last argument is Alt.
  controller.move(x + 2500 * scale, laneY("m2"), true);
  ASSERT_TRUE(controller.itemDrag());
  EXPECT_EQ(controller.itemDrag()->trackID, "m2");
  EXPECT_FALSE(controller.scene().itemOverlay) << "no handles or diamonds mid-drag";
  controller.release(x + 2500 * scale, laneY("m2"));
  EXPECT_EQ(trackOf("s1"), "m2");
  EXPECT_EQ(itemNamed("s1").anchor, Anchor::output(2500));
  EXPECT_EQ(undo.text(0), QStringLiteral("Move"));
}

TEST_F(TimelineItemGestureTest, HandlesAndDiamondsShowForOneSelectedItemAndDragThroughThePointer) {
  state.setSelectedItems({"k", "v1"});
  // Two selected items get no overlay: handles and diamonds belong to a single one.
  EXPECT_FALSE(controller.scene().itemOverlay);
  state.setSelectedItems({"k"});
  const auto& s = controller.scene();
  ASSERT_TRUE(s.itemOverlay);
  EXPECT_TRUE(s.itemOverlay->handles);
  EXPECT_EQ(s.itemOverlay->keyTimes, (std::vector<double>{0, 500, 1000}));
  const auto diamond = s.diamondRect(2);
  // The third diamond is the key at 1000 in an item starting at 6000, so its middle lies at 7000
  // ms, or 875 points.
  EXPECT_DOUBLE_EQ(diamond.x + diamond.width / 2, 7000 * scale);
  const auto& lane = s.lanes[s.itemOverlay->lane];
  EXPECT_DOUBLE_EQ(diamond.y, lane.top + lane.height - 9);
  // The diamond at 1000 ms, dragged 250 ms later.
  const double dx = diamond.x + 3.5, dy = diamond.y + 3.5;
  EXPECT_EQ(controller.hitAt(dx, dy).kind, TimelineScene::Hit::Kind::keyframe);
  controller.press(dx, dy, false);
  controller.move(dx + 250 * scale, dy);
  EXPECT_EQ(controller.keyDrag(), (KeyDrag{1000, 1250}));
  // shownTimes follows the drag, so the diamond moves with the pointer while the document still
  // holds 1000.
  EXPECT_DOUBLE_EQ(controller.scene().itemOverlay->shownTimes[2], 1250);
  controller.release(dx + 250 * scale, dy);
  EXPECT_EQ(undo.text(0), QStringLiteral("Move Keyframe"));
  EXPECT_EQ(itemNamed("k").keyframes->at("x")[1].t, 1250);

  // The trailing handle, 500 ms earlier.
  const auto handle = controller.scene().itemHandleRect(TrimEdge::trailing);
  const double hx = handle.x + handle.width / 2, hy = handle.y + handle.height / 2;
  EXPECT_EQ(controller.hitAt(hx, hy).kind, TimelineScene::Hit::Kind::itemHandle);
  controller.press(hx, hy, false);
  controller.move(hx - 500 * scale, hy, true);
  ASSERT_TRUE(controller.itemTrim());
  // The item ends at 7500, and 500 less is 7000; after the release that leaves a length of 1000.
  EXPECT_DOUBLE_EQ(controller.itemTrim()->endMs, 7000);
  controller.release(hx - 500 * scale, hy);
  EXPECT_EQ(undo.text(1), QStringLiteral("Trim"));
  EXPECT_DOUBLE_EQ(itemNamed("k").durationMs, 1000);

  // A locked track: selected, but without handles.
  EditDocument d = *model.document();
  d.timeline.tracks[1].isLocked = true;
  // The selection lives in the window state and not in the document, so k stays selected when the
  // document is replaced.
  model.setDocument(d);
  ASSERT_TRUE(controller.scene().itemOverlay);
  EXPECT_FALSE(controller.scene().itemOverlay->handles);
}

TEST_F(TimelineItemGestureTest, TheLanesShowTheDragAndTheTrimWhileTheyRun) {
  // Returns the boxes by value, so a result taken during a gesture can be examined while the scene
  // moves on.
  const auto boxesOf = [&](const std::string& track) {
    for (const auto& lane : controller.scene().lanes) {
      if (lane.track->id == track) return lane.items;
    }
    return std::vector<TimelineScene::ItemBox>{};
  };
  controller.itemDragChanged(2500 * scale, laneY("m2"), "s1", true);
  EXPECT_TRUE(boxesOf("m1").empty()) << "a carried item leaves its lane";
  const auto carried = boxesOf("m2");
  ASSERT_EQ(carried.size(), 1u);
  // The carried item still belongs to m1 in the document, so its box in m2 brings its own pointer
  // to the item.
  ASSERT_NE(carried[0].incoming, nullptr);
  EXPECT_EQ(carried[0].incoming->id, "s1");
  EXPECT_DOUBLE_EQ(carried[0].startMs, 2500);
  controller.itemDragEnded();
  undo.undo();
  EXPECT_EQ(boxesOf("m1").size(), 1u);

  controller.itemTrimChanged(-500 * scale, TrimEdge::leading, "v2", 3000, 4000, true);
  const auto trimmed = boxesOf("o1");
  ASSERT_EQ(trimmed.size(), 2u);
  // v2 is the second item of o1. Its box starts at 3000 - 500 = 2500 while the trim runs, before
  // anything is committed.
  EXPECT_DOUBLE_EQ(trimmed[1].startMs, 2500);
  EXPECT_DOUBLE_EQ(trimmed[1].x, 2500 * scale);
}

TEST_F(TimelineItemGestureTest, AMarqueeSelectsWhatItTouchesAndAClickInTheTracksClears) {
  const auto rects = controller.itemRects();
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].first, "v1");
  // v1 runs from 1000 to 2000 ms, which is 125 points in and 125 wide; the overlay lane starts at
  // 124 and is 36 high.
  EXPECT_EQ(rects[0].second, (TimelineController::Rect{125, 124, 125, 36}));

  // v1 covers 125 to 250 points and v2 covers 375 to 500. A marquee from 100 to 400 touches both,
  // though it holds only part of v2; drawn back to 200 it still touches v1 alone.
  const struct {
    const char* what;
    bool shift;
    std::set<std::string> before, wide, shrunk;
  } cases[] = {
      {"alone", false, {"s1"}, {"v1", "v2"}, {"v1"}},
      {"with Shift: added to the selection", true, {"s1"}, {"s1", "v1", "v2"}, {"s1", "v1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.setSelectedItems(c.before);
    state.setSelectedSegment("a");
    controller.press(100, 130, c.shift);
    controller.move(101, 131);
    EXPECT_EQ(controller.marquee(), std::nullopt) << "under 3 points";
    controller.move(400, 140);
    EXPECT_EQ(controller.marquee(), (TimelineController::Rect{100, 130, 300, 10}));
    EXPECT_EQ(state.selectedItems(), c.wide);
    EXPECT_EQ(state.selectedSegment(), std::nullopt);
    controller.move(200, 140);
    // v2 drops out again: the selection is worked out afresh at each move from the one at the
    // press, not added to the last result. With Shift, s1 from before the press stays.
    EXPECT_EQ(state.selectedItems(), c.shrunk);
    controller.release(200, 140);
    EXPECT_EQ(controller.marquee(), std::nullopt);
    EXPECT_EQ(state.selectedItems(), c.shrunk);
  }
  // A click on a bare track lane clears the items and moves the playhead there.
  controller.press(600, 130, false);
  controller.release(602, 130);
  EXPECT_TRUE(state.selectedItems().empty());
  // v2 ends at 500 points, so 600 is bare lane. The playhead goes to where the button was
  // released, 602 / 0.125 = 4816 ms.
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 602 / scale);
}

TEST_F(TimelineItemGestureTest, AboveTheTracksAndWithoutThemTheDragScrubs) {
  ASSERT_DOUBLE_EQ(controller.metrics().firstTrackTop(), 124);
  // 121 is in the track area; 120 is not and scrubs from the press, into the tracks.
  controller.press(100, 121, false);
  // In the track area the press alone does not move the playhead, since it may yet become a
  // marquee.
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 0);
  controller.release(100, 121);
  controller.press(100, 120, false);
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 800);
  controller.move(400, 200);
  // What a drag does is settled at the press: at a height of 200 the pointer is over the tracks,
  // yet it goes on scrubbing and draws no marquee.
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 3200);
  EXPECT_EQ(controller.marquee(), std::nullopt);
  controller.move(-50, 10);
  // Positions outside the lanes are held to the edit: left of them gives 0, and 2000 points, which
  // would be 16000 ms, gives 8000.
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 0);
  controller.move(2000, 10);
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 8000);
  controller.release(2000, 10);

  // A segment block: a click selects it, a drag scrubs instead.
  const double segmentY = controller.metrics().segmentTop() + 10;
  controller.press(200, segmentY, false);
  controller.move(210, segmentY);
  // Ten points of travel turn the press on a block into a scrub, so the release selects nothing;
  // the single point of the next press still counts as a click.
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 210 / scale);
  controller.release(210, segmentY);
  EXPECT_EQ(state.selectedSegment(), std::nullopt);
  controller.press(200, segmentY, false);
  controller.release(201, segmentY);
  EXPECT_EQ(state.selectedSegment(), "a");

  EditDocument d = *model.document();
  d.timeline.tracks.clear();
  model.setDocument(d);
  controller.press(300, 200, false);
  // With no tracks the same height has no lane to start a marquee in, so the press scrubs at once,
  // to 2400 ms.
  EXPECT_DOUBLE_EQ(model.currentTimeMs(), 300 / scale);
  controller.release(300, 200);
}

}  // namespace
}  // namespace brevanto
