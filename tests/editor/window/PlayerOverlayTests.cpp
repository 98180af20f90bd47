// Moving and resizing on the editor window's player, offscreen, with hand-made
// mouse events (they carry the modifiers): the camera and screen slots of a stacked
// portrait take, the seam between them, a graphic with its text popover, and the
// captions' band. Screenshots of each state go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "editor/inspector/CommitControls.h"
#include "editor/inspector/GraphicVariables.h"
#include "editor/inspector/PlayerOverlayView.h"
#include "editor/window/WindowModels.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Overlay = PlayerOverlayEditor;
using testing::waitUntil;

// The graphic declares one text variable, with the id title and the default Hello. The popover
// test looks up its control by that same id, so the two have to agree.
constexpr const char* kPage = R"(<!doctype html>
<html data-composition-variables='[{"id": "title", "type": "text", "label": "Title", "default": "Hello"}]'>
<body><div data-composition-id="g" data-duration="2"></div></body></html>)";

// The stacked take with a graphic's page.
fs::path stackedTakeWithPage(const fs::path& dir) {
  const fs::path project = testing::stackedTake(dir);
  // The folder matches the path that the graphic test gives its item,
  // assets/compositions/g/index.html. Change one and the item no longer finds its page.
  fs::create_directories(project / "assets/compositions/g");
  writeFileAtomically(project / "assets/compositions/g/index.html", kPage);
  return project;
}

// The suite builds one take and each test opens its own copy of it in a shown window. The helpers
// below turn shares of the picture into view points and send them to the player surface as mouse
// events.
class PlayerOverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Widgets need an application object, so it has to exist before any test makes its window.
    testing::ensureOffscreenApplication();
    take_ = new testing::ScratchFolder;
    stackedTakeWithPage(take_->path());
  }
  static void TearDownTestSuite() { delete take_; }

  void SetUp() override {
    const fs::path url = folder.path() / "Stacked.brevn";
    // The copy keeps one test's edits out of the next: they all start from the same untouched
    // take.
    fs::copy(take_->path() / "Stacked.brevn", url, fs::copy_options::recursive);
    EditorModel::Environment model = testing::modelWithoutPages();
    EditorView::Environment environment;
    // Settings go to a map in the fixture instead of the user's own store. The window holds these
    // functions, so the map has to outlive it.
    environment.settings = {
        [this](std::string_view key) {
          const auto it = settings.find(std::string(key));
          // A key that was never written reads as an invalid QVariant, so each test begins with
          // nothing stored.
          return it == settings.end() ? QVariant() : it->second;
        },
        [this](std::string_view key, const QVariant& value) { settings[std::string(key)] = value; }};
    window = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
    window->resize(1100, 900);
    window->show();
    // The order matters: canvas() reads the plan, and a frame has to be there before the picture's
    // place is asked for. A fatal failure in SetUp skips the test's body, so the tests can use
    // these without checking again.
    ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return window->model().player().frame() != nullptr; }));
    overlay = window->playerOverlay();
    surface = window->playerSurface();
    ASSERT_TRUE(overlay && surface);
    ASSERT_TRUE(overlay->picture());
  }

  EditorModel& model() { return window->model(); }
  QUndoStack& undo() { return window->undoStack(); }
  // This asks the overlay on each call, so a point made after a layout change uses the current
  // place. The dereference relies on the check at the end of SetUp.
  QRectF picture() { return *overlay->picture(); }
  QSizeF canvas() {
    const auto& size = model().plan()->canvasSize;
    return {size.width, size.height};
  }
  // A point of the picture, in shares.
  QPointF at(double x, double y) {
    // Shares may lie outside 0 to 1: at(0.3, 2.0) is a point one whole picture height below the
    // bottom edge, which the tests use to drag past the bounds.
    return {picture().left() + picture().width() * x, picture().top() + picture().height() * y};
  }
  // Read it again after every move instead of keeping the reference, since an edit may replace
  // what it points to. It needs a first segment with a design, so it is of no use once a test has
  // reset that.
  const LayoutDesign::Arrangement& arrangement() { return model().document()->timeline.segments[0].design->tall; }

  void send(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers keys = Qt::NoModifier) {
    // In a Qt mouse event, button is the one that caused the event and buttons are those held
    // after it. That is why a move names no button, a drag keeps the left one held, and a release
    // holds none.
    QMouseEvent event(type, point, surface->mapToGlobal(point), button, buttons, keys);
    QApplication::sendEvent(surface, &event);
  }
  void press(QPointF p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
  void moveTo(QPointF p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, keys);
  }
  void hover(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
  void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
  void doubleClick(QPointF p) {
    // This is the order in which Qt delivers a double-click: the second press arrives as the
    // double-click event and still gets its own release.
    press(p);
    release(p);
    send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    release(p);
  }
  // The build of the edit as it is now, and its picture.
  void shown(const std::string& name) {
    // Pending events run first, so that work queued by the last mouse event can start before the
    // wait asks whether a build is under way.
    QApplication::processEvents();
    // A failed assertion in here leaves only this helper; the calling test goes on with its next
    // line.
    ASSERT_TRUE(waitUntil([&] { return !model().isBuilding(); }));
    testing::spin(std::chrono::milliseconds(150));
    testing::saveScreenshot(*window, name);
  }

  static inline testing::ScratchFolder* take_ = nullptr;
  testing::ScratchFolder folder;
  std::map<std::string, QVariant> settings;
  // Members are destroyed in reverse order, so the window goes before the settings it writes to
  // and the folder its project lies in.
  std::unique_ptr<EditorView> window;
  PlayerOverlayView* overlay = nullptr;
  PlayerSurface* surface = nullptr;
};

TEST_F(PlayerOverlayTest, SlotsMoveAndResizeAsOneStepEachAndTheSeamStopsAtItsBounds) {
  // In this take the screen fills the upper half and the camera the lower one, so a point at 0.2
  // of the height hits the screen and one at 0.8 the camera.
  const Overlay::Target camera = Overlay::Slot{true, 0}, screen = Overlay::Slot{false, 0};
  ASSERT_EQ(overlay->editor().targets(canvas()).size(), 2u);
  shown("player-overlay-slots");
  hover(at(0.3, 0.8));
  EXPECT_EQ(overlay->editor().hovered(), camera);
  EXPECT_EQ(overlay->hitAt(at(0.3, 0.2)).target, screen);
  shown("player-overlay-slot-hovered");

  // While playing, the layout offers nothing.
  model().togglePlayback();
  ASSERT_TRUE(waitUntil([&] { return model().isPlaying(); }));
  EXPECT_TRUE(overlay->editor().targets(canvas()).empty());
  EXPECT_FALSE(overlay->editor().seam(canvas()));
  model().togglePlayback();
  ASSERT_TRUE(waitUntil([&] { return !model().isPlaying(); }));
  // Playback moved the playhead on, so it goes back to the start before the drags.
  model().seek(0);

  // A bare click changes nothing and reaches no selection.
  const EditDocument before = *model().document();
  press(at(0.3, 0.8));
  release(at(0.3, 0.8));
  EXPECT_EQ(*model().document(), before);
  EXPECT_EQ(undo().count(), 0);
  EXPECT_FALSE(overlay->editor().dragStart());

  // Up by nearly 0.083: the camera's centre comes 2 points short of 2/3 and snaps.
  const double H = picture().height();
  press(at(0.3, 0.8));
  // Taken after the press and before the first move, so that whatever counts beyond it comes from
  // the drag itself.
  const std::int64_t builds = model().rebuildGeneration();
  // A first small move gets the drag going; the next one is measured from the press again, not
  // from here.
  moveTo(at(0.3, 0.8 - 0.02));
  ASSERT_TRUE(waitUntil([&] { return model().rebuildGeneration() > builds; })) << "a drag is rebuilt at once";
  moveTo(at(0.3, 0.8 - (0.75 - 2.0 / 3) + 2 / H));
  // The centre starts at 0.75 and would land 2 points below 2/3. Snapping puts it on the line
  // exactly, so the guide can be compared without a tolerance.
  EXPECT_EQ(overlay->editor().guides().y, 2.0 / 3);
  // The stored y is the slot's top edge: the centre at 2/3 less half of the height 0.5, which is
  // about 0.417.
  EXPECT_NEAR(arrangement().camera->y, 2.0 / 3 - 0.25, 1e-9);
  shown("player-overlay-drag-guides");
  EXPECT_GE(model().rebuildGeneration(), builds + 2) << "the player kept showing the drag";
  // Alt (or Ctrl) from the next move on: no snapping, the camera follows exactly.
  for (const auto keys : {Qt::AltModifier, Qt::ControlModifier}) {
    moveTo(at(0.3, 0.8 - (0.75 - 2.0 / 3) + 3 / H), keys);
    EXPECT_EQ(overlay->editor().guides(), SnapGuides{});
    // The top starts at 0.5 and follows the pointer: up by 0.083, less 3 points. A snapped slot
    // would miss this by those 3 points.
    EXPECT_NEAR(arrangement().camera->y, 0.5 - (0.75 - 2.0 / 3) + 3 / H, 1e-9);
  }
  // Dragged far down, the slot stays inside the frame.
  moveTo(at(0.3, 2.0), Qt::AltModifier);
  // With a height of 0.5 the top can go no lower than 0.5, where the bottom edge meets the
  // frame's.
  EXPECT_NEAR(arrangement().camera->y, 0.5, 1e-9);
  // The drag has to end away from where it began, or there would be no change to record as a step.
  moveTo(at(0.3, 0.7), Qt::AltModifier);
  release(at(0.3, 0.7));
  EXPECT_FALSE(overlay->editor().dragStart());
  EXPECT_EQ(overlay->editor().guides(), SnapGuides{});
  ASSERT_EQ(undo().count(), 1);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Move Camera"));
  const EditDocument moved = *model().document();
  undo().undo();
  EXPECT_EQ(*model().document(), before) << "undo gives back the layout from before the drag";
  undo().redo();
  EXPECT_EQ(*model().document(), moved);
  // The camera goes back to its half, so that the seam part starts from the original layout.
  undo().undo();

  // The seam: hovered it shows its line; dragged to a tenth of the height it stops at 0.2.
  const auto seam = overlay->editor().seam(canvas());
  ASSERT_TRUE(seam);
  const QPointF grip(picture().right() - 25, picture().top() + H * seam->position);
  EXPECT_EQ(overlay->hitAt(grip).kind, PlayerOverlayView::Hit::Kind::seam);
  hover(grip);
  shown("player-overlay-seam");
  press(grip);
  moveTo(grip + QPointF(0, -20));
  moveTo(QPointF(grip.x(), picture().top() + H * 0.1));
  EXPECT_NEAR(overlay->editor().seam(canvas())->position, 0.2, 1e-9);
  release(QPointF(grip.x(), picture().top() + H * 0.1));
  // The count is 1 again, not 2: QUndoStack drops the undone camera move when a new step is
  // pushed.
  ASSERT_EQ(undo().count(), 1);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Resize Halves"));
  EXPECT_FALSE(overlay->editor().seamStart());

  // A corner of the camera (its handle reaches beyond the corner), dragged inwards.
  const QPointF corner = at(1, 1) + QPointF(4, 4);
  EXPECT_EQ(overlay->hitAt(corner).kind, PlayerOverlayView::Hit::Kind::corner);
  const QPointF inwards = corner + QPointF(-picture().width() * 0.3, -H * 0.2);
  press(corner);
  moveTo(inwards, Qt::AltModifier);
  // The pointer went up by 0.2 of the height: 0.8 - 0.2 = 0.6.
  EXPECT_NEAR(arrangement().camera->h, 0.6, 0.01);
  // Shift from the next move on keeps the camera's shape from the drag's start (1 × 0.8).
  moveTo(inwards, Qt::AltModifier | Qt::ShiftModifier);
  // The width decides here: 1 - 0.3 = 0.7, and the height follows in the starting ratio, 0.7 × 0.8
  // = 0.56, instead of the 0.6 under the pointer.
  EXPECT_NEAR(arrangement().camera->h, 0.7 * 0.8, 0.01);
  release(inwards);
  ASSERT_EQ(undo().count(), 2);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Move Camera"));
  EXPECT_NEAR(arrangement().camera->w, 0.7, 0.01);
  shown("player-overlay-resized");
  undo().undo();

  // The playhead leaves for a segment without halves while the seam is dragged: the
  // drag ends there as its one step, and what the pointer does next changes nothing.
  model().edit("Split", &undo(), [](EditDocument& d) {
    // The copy is made before the first segment is shortened, so it keeps the old end. The two
    // then meet at 1000 ms of the source.
    auto second = d.timeline.segments[0];
    d.timeline.segments[0].sourceEndMs = 1000;
    second.id = "s2";
    second.sourceStartMs = 1000;
    second.design.reset();
    second.layout = SegmentLayout::screen;
    d.timeline.segments.push_back(second);
  });
  // The index counts the steps now applied, while count() would also include undone ones.
  const int steps = undo().index();
  const double now = overlay->editor().seam(canvas())->position;
  const QPointF bar(picture().right() - 25, picture().top() + H * now);
  press(bar);
  moveTo(bar + QPointF(0, 30));
  // Without a drag really under way here, the checks after the seek would pass for nothing.
  ASSERT_TRUE(overlay->editor().seamStart());
  // 1500 ms lies in the second segment, which has no design and so no seam to hold on to.
  model().seek(1500);
  QApplication::processEvents();
  EXPECT_FALSE(overlay->editor().seam(canvas()));
  EXPECT_FALSE(overlay->editor().seamStart());
  EXPECT_EQ(undo().index(), steps + 1);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Resize Halves"));
  const EditDocument ended = *model().document();
  // The button is still down as far as the test's events go. These late events must neither move
  // the halves nor add a second step.
  moveTo(bar + QPointF(0, 60));
  release(bar + QPointF(0, 60));
  EXPECT_EQ(*model().document(), ended);
  EXPECT_EQ(undo().index(), steps + 1);
}

TEST_F(PlayerOverlayTest, ASelectedGraphicMovesAsOneStepAndItsPopoverEditsItsText) {
  model().edit("Add", &undo(), [](EditDocument& d) {
    TrackItem g;
    g.id = "graphic";
    g.kind = TrackItem::Kind::composition;
    g.title = "Sale";
    g.file = "assets/compositions/g/index.html";
    // The item spans 0 to 1000 ms of the output. The seeks below rely on it: 500 shows the
    // graphic, 1500 is past its end.
    g.anchor = Anchor::output(0);
    g.durationMs = 1000;
    g.box = Box{0.5, 0.3, 0.6, 0.2};
    d.timeline.tracks.push_back(testing::track("t", Track::Kind::overlay, {g}));
  });
  // Adding the graphic was a step too. Clearing the stack lets the counts below start at zero.
  undo().clear();
  window->state().setSelectedItems({"graphic"});
  QApplication::processEvents();
  ASSERT_EQ(overlay->editor().targets(canvas()).size(), 1u) << "a selection hides the slots";
  EXPECT_FALSE(overlay->editor().seam(canvas()));
  const QRectF box = viewRect(Box{0.5, 0.3, 0.6, 0.2}, picture());
  // The pencil sits above the box's top right corner, outside the box, so a press on it is not
  // taken for a move.
  const QPointF pencil(box.right(), box.top() - 19);
  EXPECT_EQ(overlay->hitAt(pencil).kind, PlayerOverlayView::Hit::Kind::pencil);

  // A move of the box, then undone.
  const EditDocument before = *model().document();
  press(box.center());
  moveTo(box.center() + QPointF(0, 30));
  moveTo(box.center() + QPointF(0, 2 * picture().height()), Qt::AltModifier);
  // Two picture heights down takes y from 0.3 to about 2.3. Unlike a slot, an item isn't held
  // inside the frame.
  EXPECT_GT(model().document()->timeline.tracks.back().items[0].box.y, 1.5) << "an item may leave the picture";
  release(box.center() + QPointF(0, 40));
  ASSERT_EQ(undo().count(), 1);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Move Box"));
  undo().undo();
  EXPECT_EQ(*model().document(), before);

  // A corner resize of an item carries the same name.
  press(box.bottomRight());
  moveTo(box.bottomRight() + QPointF(-20, -5), Qt::AltModifier);
  release(box.bottomRight() + QPointF(-20, -5));
  ASSERT_EQ(undo().count(), 1);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Move Box"));
  undo().undo();

  // The item's span ends under a drag: it still ends once, as one step.
  press(box.center());
  moveTo(box.center() + QPointF(15, 0), Qt::AltModifier);
  model().seek(1500);
  QApplication::processEvents();
  EXPECT_TRUE(overlay->editor().targets(canvas()).empty());
  moveTo(box.center() + QPointF(25, 0), Qt::AltModifier);
  release(box.center() + QPointF(25, 0));
  // The second release has no press of its own and must not record the move again.
  release(box.center() + QPointF(25, 0));
  EXPECT_FALSE(overlay->editor().dragStart());
  EXPECT_EQ(undo().count(), 1);
  undo().undo();
  model().seek(500);
  QApplication::processEvents();

  // A selected item stays editable while playing.
  model().togglePlayback();
  ASSERT_TRUE(waitUntil([&] { return model().isPlaying(); }));
  EXPECT_EQ(overlay->editor().targets(canvas()).size(), 1u);
  model().togglePlayback();
  ASSERT_TRUE(waitUntil([&] { return !model().isPlaying(); }));
  // Playback may have run past the item's end at 1000 ms, so the playhead goes back to where the
  // graphic is on screen.
  model().seek(500);

  // The pencil opens the popover, titled with the graphic's title.
  press(pencil);
  release(pencil);
  EXPECT_TRUE(window->state().editingText());
  QFrame* popover = overlay->textPopover();
  ASSERT_TRUE(popover);
  ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
  EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("graphicTitle"))->text(), QStringLiteral("Sale"));
  shown("player-overlay-graphic");
  testing::saveScreenshot(*popover, "player-overlay-graphic-popover");
  auto* section = popover->findChild<CompositionVariablesSection*>();
  ASSERT_TRUE(section);
  // The cast gives null for a control of another kind, so a change of the editor used for text
  // variables shows up here and not as a crash further down.
  auto* field = qobject_cast<CommitField*>(section->control("title"));
  ASSERT_TRUE(field);
  auto* line = qobject_cast<QLineEdit*>(field->editor());
  ASSERT_TRUE(line);
  undo().clear();
  line->setFocus();
  line->selectAll();
  // The typed letters replace the selected text and Return commits them, so the whole phrase makes
  // one undo step and not one for each key.
  QTest::keyClicks(line, "Big sale");
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(undo().count(), 1);
  EXPECT_EQ(undo().undoText(), QString(CompositionVariablesSection::kChangeGraphic));
  EXPECT_EQ(model().document()->timeline.tracks.back().items[0].variables->at("title").get(), Json("Big sale"));
  popover->hide();
  EXPECT_FALSE(window->state().editingText()) << "closing it ends the editing";

  // A double-click on the graphic opens it again.
  doubleClick(box.center());
  EXPECT_TRUE(window->state().editingText());
  EXPECT_TRUE(overlay->textPopover());
  // Without the selection the popover has nothing to edit, and the overlay gives it up altogether
  // instead of just hiding it.
  window->state().setSelectedItems({});
  QApplication::processEvents();
  EXPECT_FALSE(overlay->textPopover());
}

TEST_F(PlayerOverlayTest, TheCaptionBandSnapsClampsMakesOneStepAndResets) {
  model().edit("Captions", &undo(), [](EditDocument& d) {
    CaptionStyle captions;
    captions.preset = "bold";
    captions.size = 1;
    // A named place and no y of its own: the drag below has to replace the one with the other.
    captions.position = CaptionStyle::Position::top;
    d.captions = captions;
  });
  // The whole screen: no slots lie over the band.
  model().edit("Screen", &undo(), [](EditDocument& d) {
    d.timeline.segments[0].design.reset();
    d.timeline.segments[0].layout = SegmentLayout::screen;
  });
  undo().clear();
  QApplication::processEvents();
  CaptionDragLayer& captions = overlay->captions();
  ASSERT_TRUE(captions.isShown());
  // The top place puts the captions at 0.16 of the height. The drags below measure from that
  // number.
  EXPECT_NEAR(*captions.currentY(), 0.16, 1e-9);
  const QRectF band = *captions.band(QSizeF(overlay->size()));
  EXPECT_EQ(overlay->hitAt(band.center() + QPointF(0, band.height() * 0.4)).kind,
            PlayerOverlayView::Hit::Kind::captions);
  // The grab point is off the band's centre, so the expected places hold only if the drag goes by
  // the distance moved and not by the pointer's own position.
  const QPointF grab(band.center().x(), band.bottom() - 4);
  hover(grab);
  EXPECT_TRUE(captions.handleShown());
  shown("player-overlay-captions-hovered");

  const EditDocument before = *model().document();
  const double H = picture().height();
  press(grab);
  moveTo(grab + QPointF(0, 1));
  EXPECT_FALSE(captions.dragging()) << "under 2 points is no drag";
  // To 0.5 less 5 points: snapped to the middle.
  moveTo(grab + QPointF(0, (0.5 - 0.16) * H - 5));
  EXPECT_EQ(captions.guide(), 0.5);
  EXPECT_EQ(model().document()->captions->y, 0.5);
  // A dragged height takes the place of the named position; the two are not kept side by side.
  EXPECT_FALSE(model().document()->captions->position);
  shown("player-overlay-captions-dragged");
  moveTo(grab + QPointF(0, (0.5 - 0.16) * H - 7));
  EXPECT_FALSE(captions.guide()) << "7 points away";
  // Up by a whole height would give 0.16 - 1 = -0.84, which is held at 0.08. The move after it
  // would give 2.16 and is held at 0.92.
  moveTo(grab + QPointF(0, -H));
  EXPECT_EQ(model().document()->captions->y, 0.08);
  moveTo(grab + QPointF(0, 2 * H));
  EXPECT_EQ(model().document()->captions->y, 0.92);
  // Alt switches snapping off for the captions as well: 3 points from 0.84 no guide shows.
  moveTo(grab + QPointF(0, (0.84 - 0.16) * H + 3), Qt::AltModifier);
  EXPECT_FALSE(captions.guide());
  release(grab);
  EXPECT_FALSE(captions.dragging());
  ASSERT_EQ(undo().count(), 1);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Move Captions"));
  undo().undo();
  EXPECT_EQ(*model().document(), before) << "the top place comes back";
  // The move is applied again so that the double-click has a place to take back.
  undo().redo();

  // A double-click gives the place back to the look; again, nothing changes.
  const QRectF now = *captions.band(QSizeF(overlay->size()));
  doubleClick(now.center());
  // One step more, not two: the press and release within the double-click don't count as a move.
  ASSERT_EQ(undo().count(), 2);
  EXPECT_EQ(undo().undoText(), QStringLiteral("Reset Caption Position"));
  EXPECT_FALSE(model().document()->captions->y);
  EXPECT_FALSE(model().document()->captions->position);
  const QRectF reset = *captions.band(QSizeF(overlay->size()));
  doubleClick(reset.center());
  // The captions have no place of their own any more, so a second reset finds nothing to change
  // and records no step.
  EXPECT_EQ(undo().count(), 2);
}

}  // namespace
}  // namespace brevanto
