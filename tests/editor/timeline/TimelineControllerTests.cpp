// The timeline's gestures on a real editor model and undo stack: selection, the
// segment trim as one "Trim", renaming and flag changes of tracks as one step each,
// marker renames and removals, and the zoom.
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

// Runs the timeline controller against a real model, window state and undo stack, so a gesture is
// judged by the document and the steps it leaves behind. The fixture's three segments play back to
// back: a at 0 to 5000 ms, b at 5000 to 10000 and tiny at 10000 to 10080, although b and tiny come
// from later source times. Some tests call the controller's methods directly, others send press,
// move and release in points. Members are built in declaration order, so the model, state and
// stack must stay above the controller that is given them.
class TimelineControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  TimelineControllerTest() {
    std::filesystem::create_directories(bundle.url);
    EditDocument document;
    document.timeline = timelineOf({seg("a", 0, 5000), seg("b", 10000, 15000), seg("tiny", 20000, 20080)});
    document.timeline.tracks = {track("x", Track::Kind::sfx), track("m", Track::Kind::music),
                                track("o", Track::Kind::overlay)};
    document.timeline.markers = {Marker{"mk", 1000, "Intro", Marker::Color::green}};
    document.timeline.zooms = {Timeline::Zoom{"z", 1000, 2000, 1.5}};
    model.setDocument(document);
    controller.setWidth(1136);  // 1000 points of lanes: 0.0988... points per ms
  }

  const EditDocument& document() const { return *model.document(); }
  // Throws on an unknown id, so a mistyped name fails the test instead of reading a missing track.
  // The reference points into the model's current document, so look the track up again after each
  // edit.
  const Track& trackNamed(const std::string& id) const {
    for (const Track& t : document().timeline.tracks) {
      if (t.id == id) return t;
    }
    throw std::runtime_error("no track " + id);
  }

  testing::ScratchFolder folder;
  ProjectBundle bundle{folder.path() / "T.brevn"};
  EditorModel model{bundle};
  EditorWindowState state;
  QUndoStack undo;
  TimelineController controller{model, state, &undo};
};

TEST_F(TimelineControllerTest, SelectingASegmentZoomOrItemClearsTheOthers) {
  // These ids belong to no item in the document: the selection is a plain set of ids, which lets
  // this test do without track items.
  state.setSelectedItems({"i1", "i2"});
  controller.selectZoom("z");
  EXPECT_EQ(state.selectedZoom(), "z");
  EXPECT_TRUE(state.selectedItems().empty());
  controller.selectSegment("a");
  EXPECT_EQ(state.selectedSegment(), "a");
  EXPECT_EQ(state.selectedZoom(), std::nullopt);
  controller.selectItem("i1", false);
  controller.selectItem("i2", true);
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"i1", "i2"}));
  EXPECT_EQ(state.selectedSegment(), std::nullopt);
  // With true as the second argument the call toggles: i2 was added to i1 above, and i1, already
  // selected, is now taken out.
  controller.selectItem("i1", true);
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"i2"}));
}

TEST_F(TimelineControllerTest, ASegmentTrimOnlyShortensAndAppliesOneTrim) {
  const double scale = controller.geometry().scale;
  // Travel is given in edit milliseconds and turned into points at the call. Leading by 6000 asks
  // for a start of 6000 and is held at 5000 - 100 = 4900; trailing by -6000 asks for an end of
  // -1000 and is held at 0 + 100 = 100.
  const struct {
    const char* what;
    TrimEdge edge;
    double travelMs;
    SegmentTrim expected;
  } cases[] = {
      {"leading to the left stays", TrimEdge::leading, -2000, {"a", 0, 5000}},
      {"leading right by 2 s", TrimEdge::leading, 2000, {"a", 2000, 5000}},
      {"leading right by 6 s stops 100 ms before the end", TrimEdge::leading, 6000, {"a", 4900, 5000}},
      {"trailing to the right stays", TrimEdge::trailing, 3000, {"a", 0, 5000}},
      {"trailing left by 6 s stops 100 ms after the start", TrimEdge::trailing, -6000, {"a", 0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Travel counts from the press, and the bounds passed are those at the press. Each call
    // therefore replaces the trim in progress, and the cases need no release between them.
    controller.segmentTrimChanged(c.travelMs * scale, c.edge, "a", 0, 5000);
    ASSERT_TRUE(controller.segmentTrim());
    // Compared with a tolerance because the travel was multiplied by the scale and is divided by
    // it again.
    EXPECT_NEAR(controller.segmentTrim()->startMs, c.expected.startMs, 1e-6);
    EXPECT_NEAR(controller.segmentTrim()->endMs, c.expected.endMs, 1e-6);
  }
  // A segment already under 100 ms keeps its bounds rather than growing.
  controller.segmentTrimChanged(10 * scale, TrimEdge::leading, "tiny", 10000, 10080);
  // The bounds are edit times, so tiny starts at 10000 and not at its source time 20000. Holding
  // the start 100 ms before the end would give 9980, which is earlier than where the segment
  // begins.
  EXPECT_EQ(controller.segmentTrim(), (SegmentTrim{"tiny", 10000, 10080}));

  controller.segmentTrimChanged(2000 * scale, TrimEdge::leading, "a", 0, 5000);
  EXPECT_EQ(document().timeline.segments[0].sourceStartMs, 0) << "nothing changes while dragging";
  controller.segmentTrimEnded();
  EXPECT_EQ(controller.segmentTrim(), std::nullopt);
  EXPECT_NEAR(document().timeline.segments[0].sourceStartMs, 2000, 1e-6);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Trim"));
  undo.undo();
  EXPECT_EQ(document().timeline.segments[0].sourceStartMs, 0);
  controller.segmentTrimEnded();  // nothing in progress: nothing happens
  // The index is checked and not the count: a new step pushed after an undo replaces the undone
  // one, so the count would be 1 either way, while the index would rise to 1.
  EXPECT_EQ(undo.index(), 0);
}

TEST_F(TimelineControllerTest, DraggingAHandleThroughThePointerTrims) {
  controller.selectSegment("b");
  // A copy, so the right edge further down is still worked out from the layout before any trim.
  const auto box = controller.scene().segments[1];
  const double y = controller.metrics().segmentTop() + 30;
  const double scale = controller.geometry().scale;
  // Under a point of travel no trim starts, and the release applies nothing.
  controller.press(box.x + 4, y, false);
  controller.move(box.x + 4.5, y);
  EXPECT_EQ(controller.segmentTrim(), std::nullopt);
  controller.release(box.x + 4.5, y);
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(state.selectedSegment(), "b");

  const double right = box.x + box.width - 4;
  controller.press(right, y, false);
  controller.move(right - 1000 * scale, y);
  ASSERT_TRUE(controller.segmentTrim());
  // The trim in progress is in edit time: b ends at 10000 there, and 1000 less is 9000. The
  // document checked after the release holds source time, where the same cut takes the end from
  // 15000 to 14000.
  EXPECT_NEAR(controller.segmentTrim()->endMs, 9000, 1e-6);
  controller.release(right - 1000 * scale, y);
  EXPECT_NEAR(document().timeline.segments[1].sourceEndMs, 14000, 1e-6);
  EXPECT_EQ(undo.count(), 1);
}

TEST_F(TimelineControllerTest, ClicksSelectSegmentsZoomsAndOpenMarkers) {
  const auto first = controller.scene().segments[0];
  const double segmentY = controller.metrics().segmentTop() + 10;
  controller.press(first.x + 200, segmentY, false);
  // Two points between press and release still count as a click.
  controller.release(first.x + 202, segmentY);
  EXPECT_EQ(state.selectedSegment(), "a");
  const auto chip = controller.scene().zooms[0];
  controller.press(chip.x + 2, controller.metrics().zoomTop() + 5, false);
  controller.release(chip.x + 2, controller.metrics().zoomTop() + 5);
  EXPECT_EQ(state.selectedZoom(), "z");
  EXPECT_EQ(state.selectedSegment(), std::nullopt);
  // A drag across a segment is no click.
  controller.press(300, segmentY, false);
  // No move is sent in between, so the release has to tell the drag from a click by its own
  // distance of 40 points. The zoom click left no segment selected, which is why a wrong selection
  // would show.
  controller.release(340, segmentY);
  EXPECT_EQ(state.selectedSegment(), std::nullopt);
  const auto flag = controller.scene().flags[0];
  controller.press(flag.x + 3, 5, false);
  controller.release(flag.x + 3, 5);
  EXPECT_EQ(controller.editingMarker(), "mk");
}

// The edit can change while the button is held (an undo by key): the release acts on
// what is under the press now, never on what the press found in the lanes before.
TEST_F(TimelineControllerTest, AReleaseAfterTheEditChangedActsOnlyOnWhatIsThereNow) {
  const auto flag = controller.scene().flags[0];
  controller.press(flag.x + 3, 5, false);
  model.apply({EditOp::RemoveMarker{"mk"}}, QStringLiteral("Remove Marker"), &undo);
  controller.release(flag.x + 3, 5);
  EXPECT_EQ(controller.editingMarker(), std::nullopt);

  // tiny is the last block and only about 8 points wide, so the press aims at its middle.
  const auto last = controller.scene().segments[2];
  const double segmentY = controller.metrics().segmentTop() + 10;
  controller.press(last.x + last.width / 2, segmentY, false);
  model.apply({EditOp::Delete{{"tiny"}}}, QStringLiteral("Delete"), &undo);
  controller.release(last.x + last.width / 2, segmentY);
  // Only the deleted id is ruled out; the test leaves open what else the release may select.
  EXPECT_NE(state.selectedSegment(), "tiny");
}

TEST_F(TimelineControllerTest, RenamingIsOneStepAndTheSameNameAddsNone) {
  controller.rename("m");
  EXPECT_EQ(controller.renamingTrack(), "m");
  controller.rename("x");  // the field moves
  EXPECT_EQ(controller.renamingTrack(), "x");
  controller.commitTrackName("Whoosh ", "x");
  EXPECT_EQ(controller.renamingTrack(), std::nullopt);
  // The trailing space is kept: the name is stored as typed, not trimmed.
  EXPECT_EQ(trackNamed("x").name, "Whoosh ");
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Rename Track"));
  controller.commitTrackName("Whoosh ", "x");
  EXPECT_EQ(undo.count(), 1) << "the same name again";
  // An empty name falls back to a default that depends on the track's kind. Each fallback differs
  // from the name before it, so the three commits add three steps to the one above and make 4.
  const struct {
    const char* id;
    const char* name;
  } defaults[] = {{"m", "Music"}, {"x", "Sounds"}, {"o", "Overlay"}};
  for (const auto& c : defaults) {
    SCOPED_TRACE(c.id);
    controller.commitTrackName("", c.id);
    EXPECT_EQ(trackNamed(c.id).name, c.name);
  }
  EXPECT_EQ(undo.count(), 4);
  controller.rename("gone");
  // A commit for a track that does not exist still closes the name field but adds no step.
  controller.commitTrackName("Anything", "gone");
  EXPECT_EQ(controller.renamingTrack(), std::nullopt);
  EXPECT_EQ(undo.count(), 4);
  // With no document loaded a late commit must be ignored rather than reach for a track.
  model.setDocument(std::nullopt);
  controller.commitTrackName("Anything", "m");
  EXPECT_EQ(undo.count(), 4);
}

TEST_F(TimelineControllerTest, AFlagChangeIsOneStepUnderTheHeadersName) {
  controller.changeTrack("m", QStringLiteral("Mute Track"), [](Track& t) { t.isMuted = !t.isMuted; });
  EXPECT_TRUE(trackNamed("m").isMuted);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Mute Track"));
  undo.undo();
  EXPECT_FALSE(trackNamed("m").isMuted);
  // Neither an unknown track nor a change that leaves the track as it was may become a step.
  controller.changeTrack("nope", QStringLiteral("Lock Track"), [](Track& t) { t.isLocked = true; });
  controller.changeTrack("m", QStringLiteral("Nothing"), [](Track&) {});
  EXPECT_EQ(undo.index(), 0);
  // The count of 1 is the undone Mute Track, still there to redo; together with index 0 it shows
  // that nothing was pushed over it.
  EXPECT_EQ(undo.count(), 1);
}

TEST_F(TimelineControllerTest, MarkersAreRenamedAndRemovedAsSteps) {
  controller.setEditingMarker("mk");
  controller.renameMarker("mk", "Intro");
  controller.renameMarker("mk", "Start");
  EXPECT_EQ(document().timeline.markers[0].label, "Start");
  // Reads the newest step, whatever the number of steps before it.
  EXPECT_EQ(undo.text(undo.count() - 1), QStringLiteral("Rename Marker"));
  controller.removeMarker("mk");
  // Removing the marker also ends its editing, so no editor stays open for an id that is gone.
  EXPECT_EQ(controller.editingMarker(), std::nullopt);
  EXPECT_TRUE(document().timeline.markers.empty());
  undo.undo();
  EXPECT_EQ(document().timeline.markers.size(), 1u);
}

TEST_F(TimelineControllerTest, ZoomStaysInItsBoundsAndRecentresThePlayhead) {
  std::vector<double> scrolls;
  // Connected before the first zoom change, so the single entry expected below also shows that
  // neither the clamped setZoom(0.5) nor the seek asked for a scroll.
  QObject::connect(&controller, &TimelineController::scrollRequested, [&](double x) { scrolls.push_back(x); });
  controller.setZoom(0.5);
  EXPECT_EQ(controller.zoom(), 1);
  model.seek(5000);
  controller.zoomIn();
  EXPECT_DOUBLE_EQ(controller.zoom(), 1.5);
  ASSERT_EQ(scrolls.size(), 1u);
  const auto g = controller.geometry();
  // The playhead goes to the middle of the 1000 visible points: at zoom 1.5 it lies at about 744,
  // so the view scrolls to about 244.
  EXPECT_NEAR(scrolls[0], 5000 * g.scale - 500, 1e-6);
  controller.setZoom(1000);
  EXPECT_EQ(controller.zoom(), 200);
  controller.zoomOut();
  EXPECT_NEAR(controller.zoom(), 200 / 1.5, 1e-9);
  controller.pinchChanged(0.5);
  // The pinch multiplies the zoom in force when it began: 200 / 1.5 is about 133.3, and half of
  // that is 200 / 3.
  EXPECT_NEAR(controller.zoom(), 200 / 3.0, 1e-9);
  controller.pinchEnded();
}

}  // namespace
}  // namespace brevanto
