// The timeline widget on the offscreen platform: its height and scroll bar, clicks,
// drags and keys on the real widget, the header's rename field and buttons, the
// marker editor, file drops, and screenshots of a busy timeline for a person to
// look at.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/RecordingWaveform.h"
#include "editor/timeline/PlayheadAddButton.h"
#include "editor/timeline/TimelineView.h"
#include "foundation/Json.h"
#include "model/project/CaptureEvent.h"
#include "player/PlayerFixtures.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

// Drives the real timeline widget over a project written to a scratch folder. A test usually loads
// the busy edit through the model, makes a view, and sends it mouse, key, drag or accessibility
// requests, or calls its controller directly. Results are then read from the window state for
// selection and zoom, from the model's document for edits, and from the undo stack for the number
// and names of steps. The project has to be loaded before scene blocks are looked up, and pending
// events are processed before pixels or child widgets are examined.
TrackItem item(std::string id, TrackItem::Kind kind, std::string title, double startMs, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.title = std::move(title);
  i.file = i.id + ".media";
  i.anchor = Anchor::output(startMs);
  i.durationMs = durationMs;
  return i;
}

// A three-minute take cut into 24 segments with layouts, speeds, zooms, two overlay
// tracks (one hidden), music and sounds, markers (one cut away) and angle switches.
EditDocument busyDocument() {
  std::vector<Timeline::Segment> segments;
  // Segment n starts at source (n - 1) * 7500 and keeps 7000 ms, leaving a 500 ms gap that is cut.
  // Ids count from 1, so s2 is at index 1 and covers 7500 to 14500. With s4 at double speed and s8
  // at 1.5, the edit runs about 162.2 s of the 180 s take.
  for (int i = 0; i < 24; ++i) {
    auto s = seg("s" + std::to_string(i + 1), i * 7500.0, i * 7500.0 + 7000);
    if (i == 3) s.speed = 2;
    if (i == 7) s.speed = 1.5;
    if (i == 3) s.layout = SegmentLayout::split;
    if (i == 5) s.layout = SegmentLayout::camera;
    if (i == 9) s.layout = SegmentLayout::screen;
    if (i == 12) s.layout = SegmentLayout::pip;
    segments.push_back(s);
  }
  EditDocument d;
  d.timeline = timelineOf(segments, 180000);
  // Each zoom lies wholly inside a kept segment, so all four get a chip and z2 is at index 1 in
  // the scene as well.
  d.timeline.zooms = {Timeline::Zoom{"z1", 2000, 5000, 1.6}, Timeline::Zoom{"z2", 16000, 21000, 2.125},
                      Timeline::Zoom{"z3", 60000, 62000, 1.3}, Timeline::Zoom{"z4", 120000, 126000, 1.8}};
  // The item is 60 s long, shorter than the edit, and is marked to loop and fill it.
  auto song = item("song", TrackItem::Kind::audio, "Morning light", 0, 60000);
  song.loops = true;
  song.fillsEdit = true;
  // The stored order is sounds, graphics, music, b-roll, while the lanes are drawn graphics,
  // b-roll, music, sounds. Music happens to be at index 2 in both; for the other tracks a document
  // index is not a lane index.
  d.timeline.tracks = {
      track("sfx", Track::Kind::sfx,
            {item("w1", TrackItem::Kind::audio, "Whoosh", 7000, 900),
             item("w2", TrackItem::Kind::audio, "Pop", 52000, 400),
             item("w3", TrackItem::Kind::audio, "Ding", 101000, 1500)}),
      track("graphics", Track::Kind::overlay,
            {item("clip", TrackItem::Kind::video, "Product close-up", 12000, 9000),
             item("title", TrackItem::Kind::composition, "Lower third: Ana Ruiz", 30000, 6000),
             item("pic", TrackItem::Kind::image, "Chart", 64000, 12000),
             item("blur", TrackItem::Kind::mask, "Blur", 90000, 3000)}),
      track("music", Track::Kind::music, {song}),
      track("broll", Track::Kind::overlay, {item("b1", TrackItem::Kind::image, "Office", 40000, 8000)}),
  };
  d.timeline.tracks[0].name = "Sounds";
  d.timeline.tracks[1].name = "Graphics";
  d.timeline.tracks[2].name = "Music";
  d.timeline.tracks[2].isMuted = true;
  d.timeline.tracks[3].name = "B-roll";
  d.timeline.tracks[3].isHidden = true;
  // The first three markers sit exactly on the start of a kept segment. 7200 falls between the end
  // of s1 at 7000 and the start of s2 at 7500, so only three flags are drawn.
  d.timeline.markers = {Marker{"m1", 15000, "Intro", Marker::Color::blue}, Marker{"m2", 52500, "", Marker::Color::red},
                        Marker{"m3", 97500, "Demo starts", Marker::Color::green},
                        Marker{"cut", 7200, "Gone", Marker::Color::purple}};  // in a removed gap
  Multicam multicam;
  for (const auto& [at, camera] : std::vector<std::pair<double, std::string>>{{5000, "side.mov"},
                                                                              {14000, "camera.mov"},
                                                                              {30000, "wide.mov"},
                                                                              {45000, "camera.mov"},
                                                                              {80000, "side.mov"}}) {
    Multicam::Switch cut;
    cut.sourceMs = at;
    cut.camera = camera;
    multicam.switches.push_back(cut);
  }
  d.multicam = multicam;
  return d;
}

// Frames that show their time as a colour and a number, and a wave that swells.
Filmstrip paintedFilmstrip() {
  Filmstrip strip;
  // 36 frames 5 s apart run from 0 to 175 s, which covers the 180 s take.
  for (int i = 0; i < 36; ++i) {
    QImage image(160, 90, QImage::Format_RGB32);
    // Stepping the hue by 37 degrees makes neighbouring frames clearly different, so a wrongly
    // chosen frame can be seen in a screenshot.
    image.fill(QColor::fromHsv((i * 37) % 360, 90, 170));
    QPainter p(&image);
    p.fillRect(QRect(10, 10, 90, 14), QColor(255, 255, 255, 200));
    p.fillRect(QRect(10, 32, 140, 48), QColor(30, 30, 40, 160));
    p.setPen(Qt::white);
    p.drawText(QRect(110, 8, 40, 20), Qt::AlignCenter, QString::number(i));
    strip.frames.push_back({i * 5000.0, image});
  }
  return strip;
}

// A quick ripple multiplied by a slow swell. The second factor runs from 0.4 to 0.9, so the levels
// stay between 0 and 0.9.
Waveform wave(std::size_t count, double durationMs) {
  Waveform w;
  w.durationMs = durationMs;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i);
    w.levels.push_back(static_cast<float>(std::abs(std::sin(t / 7)) * (0.4 + 0.5 * std::abs(std::sin(t / 53)))));
  }
  return w;
}

// Each test gets a fresh fixture, and so its own folder, model, state and undo stack. The members
// are built in the order declared: the bundle needs the folder and the model needs the bundle.
// Views refer to the model, state and undo stack, so the tests hold them in locals that go before
// the fixture does.
class TimelineViewTest : public ::testing::Test {
 protected:
  // Widgets need an application object, and this runs before the first fixture is constructed.
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  // The folder has to exist before a test writes a manifest, an edit or a sound into it.
  TimelineViewTest() { std::filesystem::create_directories(bundle.url); }

  // The busy edit opened the way the editor opens it, with its manifest and marks.
  void openBusy() {
    // The manifest, edit and events must be on disk before the model loads. The assertions at the
    // end leave only this function when they fail; the calling test carries on.
    Manifest manifest;
    manifest.screenSize = {1920, 1080};
    Manifest::CameraInfo side, camera, wide;
    side.file = "side.mov";
    camera.file = "camera.mov";
    camera.isMain = true;  // listed last among the first two: still first in the strip
    wide.file = "wide.mov";
    manifest.cameras = std::vector<Manifest::CameraInfo>{side, wide, camera};
    manifest.write(bundle.url);
    busyDocument().save(bundle.url);
    std::ofstream events(bundle.url / ProjectBundle::eventsFile);
    // Event times are in seconds, unlike the milliseconds of the edit. 7.3 s lies in the gap
    // between the first two segments.
    for (double t : {3.0, 40.2, 95.0, 7.3 /* cut away */}) {
      CaptureEvent marker;
      marker.kind = CaptureEvent::Kind::marker;
      marker.t = t;
      events << marker.toJson().dump() << "\n";
    }
    // Closing flushes the events to disk, so the load that follows reads them whole.
    events.close();
    model.load();
    ASSERT_TRUE(model.document());
    ASSERT_TRUE(model.manifest());
  }

  // Only the width is chosen; the height is the one the view has set for itself. Processing events
  // lets the first layout finish before a test asks for positions.
  std::unique_ptr<TimelineView> makeView(int width = 1200) {
    auto view = std::make_unique<TimelineView>(model, state, &undo);
    view->resize(width, view->height());
    view->show();
    QApplication::processEvents();
    return view;
  }

  // Turns lane coordinates, in which the scene is laid out, into the nearest whole viewport pixel
  // that a mouse event needs. Tests that compare times exactly must allow for this rounding.
  QPoint at(TimelineView& view, double laneX, double laneY) { return view.toViewport({laneX, laneY}).toPoint(); }

  testing::ScratchFolder folder;
  ProjectBundle bundle{folder.path() / "Busy.brevn"};
  EditorModel model{bundle};
  EditorWindowState state;
  QUndoStack undo;
};

TEST_F(TimelineViewTest, WithoutAnEditItIs150PointsTallAndShowsTheTwoTitles) {
  auto view = makeView(800);
  // The same 150 at which the header rows end when there are no tracks.
  EXPECT_EQ(view->height(), 150);
  EXPECT_EQ(view->headerColumn()->width(), 136);
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  testing::saveScreenshot(*view, "timeline-empty");
}

TEST_F(TimelineViewTest, TheScrollBarShowsOnlyAboveZoomOneAndKeysZoom) {
  openBusy();
  auto view = makeView();
  const int flat = view->height();
  // To the bare 150 each lane adds its height and a gap of 6: two overlays at 36, music at 40 and
  // sounds at 32, 318 in all.
  EXPECT_EQ(flat, 150 + 36 + 6 + 36 + 6 + 40 + 6 + 32 + 6);
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_Plus);
  // A key press multiplies or divides the zoom by 1.5, so two steps up give 2.25 and one step down
  // returns to 1.5.
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 1.5);
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // The scroll bar takes its room from added height, not from the lanes.
  EXPECT_GT(view->height(), flat);
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
  QTest::keyClick(view.get(), Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 2.25);
  QTest::keyClick(view.get(), Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 1.5);
  QTest::keyClick(view.get(), Qt::Key_0);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 1);
  // A pinch: steps of magnification summed from 1, over the zoom in force at its start.
  const auto pinch = [&](Qt::NativeGestureType type, double value) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(300, 40), QPointF(300, 40),
                              QPointF(300, 40), value, QPointF());
    QApplication::sendEvent(view->viewport(), &event);
  };
  // From a zoom of 2, the first step gives 2 * (1 + 0.5) = 3 and the second 2 * (1 + 0.5 + 0.5) =
  // 4. Compounding on the current zoom would give 4.5 instead.
  state.setTimelineZoom(2);
  pinch(Qt::BeginNativeGesture, 0);
  pinch(Qt::ZoomNativeGesture, 0.5);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 3);
  pinch(Qt::ZoomNativeGesture, 0.5);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 4) << "the base stays the zoom at the pinch's start";
  pinch(Qt::EndNativeGesture, 0);
  QTest::keyClick(view.get(), Qt::Key_0);
  EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(view->height(), flat);
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "the lanes fill the width exactly";
}

TEST_F(TimelineViewTest, ClicksAndDragsSelectAndTrimOnTheWidget) {
  openBusy();
  auto view = makeView();
  QWidget* lanes = view->viewport();
  auto& controller = view->controller();
  const double segmentY = controller.metrics().segmentTop() + 20;
  // The block is copied, so the positions worked out from it below stay those from before the
  // click and the trim.
  const auto second = controller.scene().segments[1];
  // The click has to come first: trim handles belong to the selected segment, and the drag below
  // takes hold of one.
  QTest::mouseClick(lanes, Qt::LeftButton, {}, at(*view, second.x + second.width / 2, segmentY));
  EXPECT_EQ(state.selectedSegment(), "s2");

  // Drag the trailing handle of the selected segment 1 second to the left.
  const double scale = controller.geometry().scale;
  const QPoint handle = at(*view, second.x + second.width - 4, segmentY);
  // At this width one second is only some 6.6 points, so the drag is rounded to whole pixels and
  // trims slightly more or less than a second.
  const QPoint to = handle - QPoint(int(std::lround(1000 * scale)), 0);
  QTest::mousePress(lanes, Qt::LeftButton, {}, handle);
  QTest::mouseMove(lanes, handle - QPoint(3, 0));
  QTest::mouseMove(lanes, to);
  ASSERT_TRUE(controller.segmentTrim());
  EXPECT_EQ(model.document()->timeline.segments[1].sourceEndMs, 14500) << "nothing changes while dragging";
  QTest::mouseRelease(lanes, Qt::LeftButton, {}, to);
  EXPECT_FALSE(controller.segmentTrim());
  // The expected end is worked out from the pixels really moved, not from 1000 ms. s2 plays at
  // normal speed, so edit and source milliseconds are the same length here.
  EXPECT_NEAR(model.document()->timeline.segments[1].sourceEndMs, 14500 + (to.x() - handle.x()) / scale, 1e-6);
  // However many moves the drag had, letting go makes a single undo step.
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Trim"));

  // The chip is looked up after the trim, because shortening s2 moves what follows it to the left.
  const auto chip = controller.scene().zooms[1];
  QTest::mouseClick(lanes, Qt::LeftButton, {}, at(*view, chip.x + 5, controller.metrics().zoomTop() + 10));
  EXPECT_EQ(state.selectedZoom(), "z2");
  EXPECT_EQ(state.selectedSegment(), std::nullopt);

  // Items: a click selects one, Shift adds another.
  const auto& graphics = controller.scene().lanes[0];
  ASSERT_EQ(graphics.track->id, "graphics");
  // Both blocks and the height are taken before the first click, so the second click does not
  // depend on a scene made for an earlier selection.
  const auto clip = graphics.items[0], title = graphics.items[1];
  const double laneY = graphics.top + 10;
  QTest::mouseClick(lanes, Qt::LeftButton, {}, at(*view, clip.x + 3, laneY));
  QTest::mouseClick(lanes, Qt::LeftButton, Qt::ShiftModifier, at(*view, title.x + 3, laneY));
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"clip", "title"}));
  // Selections of different sorts replace one another: choosing the chip dropped the segment, and
  // choosing items drops the chip.
  EXPECT_EQ(state.selectedZoom(), std::nullopt);
}

TEST_F(TimelineViewTest, TheHeaderRenamesAndTogglesAsOneStepEach) {
  openBusy();
  auto view = makeView();
  QWidget* header = view->headerColumn();
  const auto& scene = view->controller().scene();
  const auto& music = scene.lanes[2];
  ASSERT_EQ(music.track->id, "music");
  // A point over the name, left of the buttons, at half the lane's height. It stays valid after
  // the resize below, which alters the width and not the lane heights.
  const QPoint name(40, int(music.top + music.height / 2));
  QTest::mouseDClick(header, Qt::LeftButton, {}, name);
  QLineEdit* field = view->nameField();
  ASSERT_TRUE(field->isVisible());
  EXPECT_EQ(field->text(), QStringLiteral("Music"));
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
  testing::saveScreenshot(*view, "timeline-renaming");
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Score"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(field->isVisible());
  EXPECT_EQ(model.document()->timeline.tracks[2].name, "Score");
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Rename Track"));
  // Laying the lanes out again while typing (a resize) moves the field and keeps the text.
  QTest::mouseDClick(header, Qt::LeftButton, {}, name);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("Sco"));
  const int fieldWidth = field->width();
  view->resize(900, view->height());
  QApplication::processEvents();
  ASSERT_TRUE(field->isVisible());
  EXPECT_EQ(field->text(), QStringLiteral("Sco"));
  EXPECT_EQ(field->width(), fieldWidth);
  // The text typed before and after the resize adds up to Score, the name the track already has,
  // so Return closes the field without a second undo step. Had the resize lost the first part, the
  // name would have become something else.
  QTest::keyClicks(field, QStringLiteral("re"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(model.document()->timeline.tracks[2].name, "Score");
  EXPECT_EQ(undo.count(), 1);
  // The same name again adds no step.
  QTest::mouseDClick(header, Qt::LeftButton, {}, name);
  QTest::keyClick(view->nameField(), Qt::Key_Return);
  EXPECT_EQ(undo.count(), 1);

  // The music track is muted: its first button unmutes it; its last locks it.
  const auto rows = headerRows(TimelineLayout::orderedTracks(model.document()->timeline), LaneMetrics{});
  // Three fixed rows, then graphics and b-roll, put music at index 5.
  const HeaderRow& row = rows[5];
  ASSERT_EQ(row.track->id, "music");
  ASSERT_EQ(row.buttons.size(), 2u);
  // Button rectangles are in the header column's own coordinates, so their centres can be clicked
  // without mapping.
  const auto centre = [](const HeaderButton& b) {
    return QPoint(int(b.rect.x + b.rect.width / 2), int(b.rect.y + b.rect.height / 2));
  };
  QTest::mouseClick(header, Qt::LeftButton, {}, centre(row.buttons[0]));
  EXPECT_FALSE(model.document()->timeline.tracks[2].isMuted);
  EXPECT_EQ(undo.text(undo.count() - 1), QStringLiteral("Unmute Track"));
  QTest::mouseClick(header, Qt::LeftButton, {}, centre(row.buttons[1]));
  EXPECT_TRUE(model.document()->timeline.tracks[2].isLocked);
  EXPECT_EQ(undo.text(undo.count() - 1), QStringLiteral("Lock Track"));
  // One step each for the rename, the unmute and the lock. The undo that follows takes back the
  // lock alone.
  EXPECT_EQ(undo.count(), 3);
  undo.undo();
  EXPECT_FALSE(model.document()->timeline.tracks[2].isLocked);
}

TEST_F(TimelineViewTest, AMarkerFlagOpensItsEditorWhichKeepsAChangedName) {
  openBusy();
  auto view = makeView();
  const auto& flags = view->controller().scene().flags;
  ASSERT_EQ(flags.size(), 3u) << "the marker in a removed gap is not drawn";
  // A copy, since the flag's position is used again after the marker has been renamed.
  const auto flag = flags[0];
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(*view, flag.x + 4, 8));
  QWidget* editor = view->markerEditor();
  ASSERT_TRUE(editor->isVisible());
  auto* field = editor->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("Intro"));
  // Closing without typing saves nothing.
  editor->hide();
  EXPECT_EQ(undo.count(), 0);
  // Hiding the editor by any route has to end the editing state too, or the controller would still
  // hold the marker as being edited.
  EXPECT_EQ(view->controller().editingMarker(), std::nullopt);
  // Typing and closing without Return saves the new name once.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(*view, flag.x + 4, 8));
  // setText does not emit textEdited, so saving cannot rest on that signal. The same field object
  // is used for each opening.
  field->setText(QStringLiteral("Opening"));
  editor->hide();
  EXPECT_EQ(model.document()->timeline.markers[0].label, "Opening");
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), QStringLiteral("Rename Marker"));
  // Removing with a changed name removes it without renaming it first.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(*view, flag.x + 4, 8));
  field->setText(QStringLiteral("Typed but removed"));
  QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("removeMarker")), Qt::LeftButton);
  EXPECT_FALSE(editor->isVisible());
  // Four markers were stored, including the one in the gap that has no flag, so three are left.
  EXPECT_EQ(model.document()->timeline.markers.size(), 3u);
  // Just the earlier rename and this removal. Hiding the editor saves a changed name, so removal
  // has to keep that from adding a rename step of its own.
  ASSERT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.text(1), QStringLiteral("Remove Marker"));
}

TEST_F(TimelineViewTest, FilesDroppedAnywhereGiveTheTimeUnderThePointer) {
  openBusy();
  auto view = makeView();
  QSignalSpy dropped(view.get(), &TimelineView::mediaDropped);
  // The drag events keep only a pointer to this data, so it must live until the drop has been
  // delivered.
  QMimeData files;
  files.setUrls(
      {QUrl::fromLocalFile(QStringLiteral("/home/someone/clip.mov")), QUrl(QStringLiteral("https://x.example/a.png"))});
  auto& c = view->controller();
  // At zoom 1 there is no scrolling, so viewport x 300 is also lane x 300 and stands for 300 /
  // scale milliseconds.
  const QPointF over(300, c.scene().lanes[2].top + 5);
  QDragEnterEvent enter(over.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(view->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(c.dropTrack(), "music") << "the lane under the pointer";
  QDragMoveEvent overRuler(QPoint(300, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(view->viewport(), &overRuler);
  EXPECT_EQ(c.dropTrack(), "") << "no track: the drop lane lights up";
  QDropEvent drop(over, Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(view->viewport(), &drop);
  // The highlighted target is cleared by the drop itself; no leave event is sent.
  EXPECT_EQ(c.dropTrack(), std::nullopt);
  ASSERT_EQ(dropped.count(), 1);
  const auto urls = dropped[0][0].value<QList<QUrl>>();
  ASSERT_EQ(urls.size(), 1) << "local files only";
  // The time comes from the pointer's x alone, whichever lane the files were dropped on.
  EXPECT_NEAR(dropped[0][1].toDouble(), 300 / c.geometry().scale, 1e-6);
}

TEST_F(TimelineViewTest, TheRecordingsSoundIsMeasuredOnceTheProjectOpens) {
  // The sound is in place before the project is loaded, and the view exists before it too, so the
  // measuring has to be set off by the load and not by the view's construction.
  testing::makeTone(bundle.fileURL(ProjectBundle::Track::microphone), 2, 48000, 2);
  auto view = makeView();
  openBusy();
  // The wave does not arrive with the load, so the test waits for it with events running.
  ASSERT_TRUE(testing::waitUntil([&] { return !view->waveform().levels.empty(); }));
  const Waveform& wave = view->waveform();
  EXPECT_NEAR(wave.durationMs, 2000, 40);
  // One level for each share of the sound, with a last incomplete share left out of the count.
  EXPECT_EQ(wave.levels.size(), std::size_t(wave.durationMs / RecordingWaveform::shareMs));
  // A tone at half strength peaks near 0.5 in every share.
  EXPECT_NEAR(wave.levels[10], 0.5, 0.05);
  EXPECT_NEAR(*std::max_element(wave.levels.begin(), wave.levels.end()), 0.5, 0.05);
  // A project without sound draws no wave, and a file that is not sound reads as none.
  std::atomic<bool> cancelled{false};
  std::ofstream(folder / "noise.mov") << "not a movie";
  EXPECT_EQ(RecordingWaveform::read(folder / "noise.mov", cancelled), std::nullopt);
  EXPECT_EQ(RecordingWaveform::soundTrack(ProjectBundle{folder / "Empty.brevn"}), std::nullopt);
}

// A microphone track whose sound starts a second into the take: the wave is on the
// take's time, as the segments above it are.
TEST_F(TimelineViewTest, TheWaveOfASoundThatStartsLateBeginsWithItsSilence) {
  const auto tone = testing::makeTone(folder / "tone.wav", 1, 48000, 1);
  const auto mic = testing::makeTakeSound(folder / "mic.mov", tone, 1.0);
  std::atomic<bool> cancelled{false};
  const auto wave = RecordingWaveform::read(mic, cancelled);
  ASSERT_TRUE(wave);
  EXPECT_NEAR(wave->durationMs, 2000, 40);
  // This also guards the indexing below. With about 2 s of sound, 95 levels or more mean that a
  // share lasts roughly 21 ms at most.
  ASSERT_GE(wave->levels.size(), 95u);
  // Stopping at 980 ms, short of the tone's start at 1000, keeps the share in which the tone
  // begins out of the silent stretch.
  const std::size_t silent = std::size_t(980 / RecordingWaveform::shareMs);
  EXPECT_EQ(*std::max_element(wave->levels.begin(), wave->levels.begin() + silent), 0.0f);
  EXPECT_NEAR(wave->levels[60], 0.5, 0.05);
}

TEST_F(TimelineViewTest, ScreenshotsOfABusyTimeline) {
  openBusy();
  auto view = makeView(1400);
  view->setFilmstrip(paintedFilmstrip());
  // 4000 levels over 180 s, one for every 45 ms.
  view->setWaveform(wave(4000, 180000));
  // Item waves are keyed by file name, which the item helper makes from the id. The song's wave
  // covers 20 s of an item that lasts 60 s and loops.
  view->setItemWaveforms({{"song.media", wave(600, 20000)}, {"w1.media", wave(40, 900)}});
  state.setSelectedSegment("s4");
  model.seek(41000);
  QApplication::processEvents();
  const QImage whole = testing::render(*view);
  testing::saveScreenshot(whole, "timeline-busy-zoom1");

  // Measurable: the playhead is the accent colour; the selected block's trim handle too.
  auto& c = view->controller();
  const QColor accent = view->palette().color(QPalette::Highlight);
  // The picture is of the whole view with its header column, so a lane point is mapped from the
  // viewport into the view before its pixel is read.
  const QPoint playhead = view->viewport()->mapTo(view.get(), at(*view, 41000 * c.geometry().scale, 60));
  EXPECT_TRUE(testing::near(whole.pixelColor(playhead), accent, 10)) << testing::describe(whole.pixelColor(playhead));
  // Index 3 is s4, the segment selected above. The handle is sampled 4.5 points in from the
  // block's left edge at half its height.
  const auto box = c.scene().segments[3];
  const QPoint handle = view->viewport()->mapTo(
      view.get(), at(*view, box.x + 4.5, c.metrics().segmentTop() + c.metrics().segmentHeight / 2));
  EXPECT_TRUE(testing::near(whole.pixelColor(handle), accent, 10)) << testing::describe(whole.pixelColor(handle));

  state.setSelectedZoom("z2");
  state.setSelectedItems({"title"});
  c.setZoom(6);
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-busy-zoom6");
  c.setZoom(60);
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-busy-zoom60");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A screen reader meets the timeline as a named list whose items are the segment
// and track blocks, named with their times and marked as the timeline selects them.
TEST_F(TimelineViewTest, ScreenReadersReadEachSegmentAndItemWithItsTimes) {
  openBusy();
  auto view = makeView();
  QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(view.get());
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(timeline->role(), QAccessible::List);
  EXPECT_EQ(timeline->text(QAccessible::Name), "Timeline");
  EXPECT_TRUE(timeline->state().focusable);

  std::vector<std::string> names;
  QAccessibleInterface* second = nullptr;
  for (int i = 0; i < timeline->childCount(); ++i) {
    QAccessibleInterface* child = timeline->child(i);
    ASSERT_NE(child, nullptr) << i;
    // The view's other children, such as scroll bars, are not blocks. They are skipped here, which
    // is why the names are counted apart from the child index.
    if (child->role() != QAccessible::ListItem) continue;
    names.push_back(child->text(QAccessible::Name).toStdString());
    if (names.size() == 2) second = child;
    // Looking up a child and asking for its index must agree, as assistive tools walk the tree in
    // both directions.
    EXPECT_EQ(timeline->indexOfChild(child), i);
    EXPECT_EQ(child->parent(), timeline);
  }
  // 24 segments, 3 sounds, 4 graphics and one more item make 32. Nine items are stored, so the
  // hidden b-roll track's picture may be listed or not.
  ASSERT_GE(names.size(), 24u + 3 + 4 + 1) << "the segments, then each lane's items";
  EXPECT_EQ(names[0], "Segment 1 of 24, 0:00.0 to 0:07.0");
  // The times are edit times: s2 starts at 7500 in the source but at 0:07.0 once the gap is cut.
  EXPECT_EQ(names[1], "Segment 2 of 24, 0:07.0 to 0:14.0");
  EXPECT_NE(std::find(names.begin(), names.end(), "Sounds, item 1 of 3, 0:07.0 to 0:07.9"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Graphics, item 2 of 4, 0:30.0 to 0:36.0"), names.end());

  // Placed where the block is drawn, and selected as the timeline selects it.
  ASSERT_NE(second, nullptr);
  // This block is read before the selection changes below; only the accessible object is used
  // afterwards.
  const auto& box = view->controller().scene().segments.at(1);
  // Accessible rectangles are in screen coordinates, so the lane point goes through the viewport
  // to the screen.
  const QPoint drawn =
      view->viewport()->mapToGlobal(at(*view, box.x + box.width / 2, view->controller().metrics().segmentTop() + 20));
  EXPECT_TRUE(second->rect().contains(drawn)) << second->rect().x() << "," << second->rect().y();
  EXPECT_FALSE(second->state().selected);
  view->controller().selectSegment(model.document()->timeline.segments.at(1).id);
  QApplication::processEvents();
  // The same object is asked again, so it has to read the selection at the time of the question
  // and not keep what it held when it was made.
  EXPECT_TRUE(second->state().selected);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A drag, a trim or a selection rectangle draws only the track lanes again over the
// cached picture of the rest: what shows must be what drawing everything gives.
TEST_F(TimelineViewTest, TrackLanesRedrawnAloneMatchTheWholeLanesRedrawn) {
  openBusy();
  auto view = makeView(1400);
  auto& c = view->controller();
  c.setZoom(6);
  view->horizontalScrollBar()->setValue(int(24000 * c.geometry().scale));
  QApplication::processEvents();
  const double scale = c.geometry().scale;
  // Looks the lane up by id in the current scene at each call, because drawn order differs from
  // stored order.
  const auto top = [&](const std::string& id) {
    for (const auto& lane : c.scene().lanes) {
      if (lane.track->id == id) return lane.top;
    }
    return 0.0;
  };
  // The order matters: the first grab may paint the lanes alone over the cached picture, and
  // setting an equal waveform then forces everything to be drawn. Taken the other way round, both
  // pictures could come from a full drawing and the comparison would prove nothing.
  const auto sameAsWhole = [&](const char* what) {
    SCOPED_TRACE(what);
    const QImage partly = view->viewport()->grab().toImage();
    view->setWaveform(Waveform(view->waveform()));  // everything drawn again
    const QImage whole = view->viewport()->grab().toImage();
    EXPECT_EQ(partly, whole);
  };
  state.setSelectedItems({"title"});
  // Paints once before the drag starts, so that a cached picture with the present selection is
  // there to draw over.
  view->viewport()->grab();
  // The x is the distance moved, and the y a position that picks the lane. The title starts at
  // 30000, so it reaches 39970 and snaps to the b-roll picture at 40000, which gives the guide.
  c.itemDragChanged(9970 * scale, top("graphics") + 5, "title", false);
  ASSERT_TRUE(c.itemDrag() && c.itemDrag()->guideMs);
  sameAsWhole("a drag on its guide");
  // Two seconds along, the title covers 32000 to 38000 and ends before the b-roll picture begins
  // at 40000, so it has room in that lane.
  c.itemDragChanged(2000 * scale, top("broll") + 5, "title", true);
  sameAsWhole("a lane change");
  c.itemDragEnded();
  // Puts the title back on its own track, where the selection rectangle below is to find it.
  undo.undo();

  // Pressing just above the first lane, and not on an item, starts a selection rectangle instead
  // of a drag. From 25000 to 38000 it takes in the title at 30000 to 36000.
  c.press(25000 * scale, top("graphics") - 2, false);
  view->viewport()->grab();
  c.move(38000 * scale, top("music") + 10);
  ASSERT_TRUE(c.marquee());
  EXPECT_FALSE(state.selectedItems().empty());
  sameAsWhole("a selection rectangle");
  c.release(38000 * scale, top("music") + 10);
}

// Hand edits as they look while the button is held: a drag with its guide, an item
// carried to another lane, a trim held at its limit, diamonds, and a marquee.
TEST_F(TimelineViewTest, ScreenshotsOfHandEditsInProgress) {
  openBusy();
  model.edit(QStringLiteral("Keys"), nullptr, [](EditDocument& d) {
    for (Track& t : d.timeline.tracks) {
      for (TrackItem& i : t.items) {
        if (i.id == "title") {
          // The times count from the item's start and fit its 6000 ms. Both properties have a key
          // at 2500, which shares one diamond, so four keys give three times.
          i.keyframes = std::map<std::string, std::vector<KeyPoint>>{{"x", {{0, 0.2}, {2500, 0.5}, {5000, 0.6}}},
                                                                     {"opacity", {{2500, 1}}}};
        }
      }
    }
  });
  auto view = makeView(1400);
  auto& c = view->controller();
  c.setZoom(6);
  state.setSelectedItems({"title"});
  const auto scrollTo = [&](double ms) {
    view->horizontalScrollBar()->setValue(int(ms * c.geometry().scale));
    QApplication::processEvents();
  };
  scrollTo(26000);
  ASSERT_TRUE(c.scene().itemOverlay);
  EXPECT_EQ(c.scene().itemOverlay->keyTimes.size(), 3u);
  testing::saveScreenshot(*view, "timeline-hand-diamonds");

  const double scale = c.geometry().scale;
  // Returns the lane by value, so a caller keeps its position while the scene changes, and an
  // unknown id gives an empty lane.
  const auto laneOf = [&](const std::string& id) {
    for (const auto& lane : c.scene().lanes) {
      if (lane.track->id == id) return lane;
    }
    return TimelineScene::Lane{};
  };
  // 9.97 s later: the start snaps to the b-roll picture's start at 40 s.
  c.itemDragChanged(9970 * scale, laneOf("graphics").top + 5, "title", false);
  ASSERT_TRUE(c.itemDrag());
  EXPECT_EQ(c.itemDrag()->guideMs, 40000);
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-hand-drag-guide");
  c.itemDragChanged(2000 * scale, laneOf("broll").top + 5, "title", true);
  EXPECT_EQ(c.itemDrag()->trackID, "broll");
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-hand-lane-change");
  c.itemDragEnded();
  undo.undo();

  state.setSelectedItems({"w1"});
  scrollTo(0);
  // Moving the start 20 s to the left from 7000 would put it at -13000, before the edit begins, so
  // the trim has to be held at its limit. The view is scrolled to the start beforehand to show it.
  c.itemTrimChanged(-20000 * scale, TrimEdge::leading, "w1", 7000, 7900, true);
  ASSERT_TRUE(c.itemTrim());
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-hand-trim-limit");
  c.itemTrimEnded();

  scrollTo(24000);
  const auto graphics = laneOf("graphics");
  // The same rectangle as in the redraw test, left held so that it is in the picture.
  c.press(25000 * scale, graphics.top - 2, false);
  c.move(38000 * scale, laneOf("music").top + 10);
  ASSERT_TRUE(c.marquee());
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-hand-marquee");
  c.release(38000 * scale, laneOf("music").top + 10);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Once something takes dropped files the drop lane invites them: the first ones on
// an edit without tracks, more once there are tracks.
TEST_F(TimelineViewTest, ScreenshotsOfTheDropLaneInvitations) {
  openBusy();
  auto view = makeView(1000);
  // The receiver does nothing with the files; being connected is what brings up the invitation.
  QObject::connect(view.get(), &TimelineView::mediaDropped, view.get(), [](const QList<QUrl>&, double) {});
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-drop-more");
  // The copy loses its tracks and keeps its segments, so the lane shows the invitation for the
  // first files and not an empty project.
  EditDocument bare = *model.document();
  bare.timeline.tracks.clear();
  model.setDocument(bare);
  QApplication::processEvents();
  testing::saveScreenshot(*view, "timeline-drop-first");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The plus rides on the playhead inside the ruler, grows under the pointer, and opens
// the menu the window fills; it shows only once the window offers that menu.
TEST_F(TimelineViewTest, ThePlusRidesOnThePlayheadAndOpensTheAddMenu) {
  openBusy();
  auto view = makeView(1400);
  PlayheadAddButton* plus = view->addButton();
  ASSERT_TRUE(plus);
  EXPECT_FALSE(plus->isVisible()) << "no menu offered yet";
  int fills = 0;
  // The function runs each time the menu is about to show, and the counter tells how often.
  view->setAddMenu([&](QMenu& menu) {
    ++fills;
    menu.addAction(QStringLiteral("Marker"));
  });
  model.seek(41000);
  QApplication::processEvents();
  ASSERT_TRUE(plus->isVisible());
  EXPECT_EQ(plus->size(), QSize(15, 15));
  EXPECT_EQ(plus->toolTip(), "Add something here");
  auto& c = view->controller();
  const QPointF centre = view->toLanes(QRectF(plus->geometry()).center());
  // The button sits on whole pixels while the playhead does not, hence a tolerance of one point.
  EXPECT_NEAR(centre.x(), 41000 * c.geometry().scale, 1);
  EXPECT_NEAR(centre.y(), c.metrics().rulerHeight / 2, 1);

  // It follows the playhead and the scroll, and leaves when the playhead scrolls away.
  model.seek(90000);
  QApplication::processEvents();
  EXPECT_NEAR(view->toLanes(QRectF(plus->geometry()).center()).x(), 90000 * c.geometry().scale, 1);
  c.setZoom(20);
  // At zoom 20 the playhead at 90 s is many screen widths to the right. Setting the scroll to 0
  // keeps it out of sight whatever offset the zoom change left.
  view->horizontalScrollBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_FALSE(plus->isVisible()) << "the playhead is off the visible stretch";
  c.setZoom(1);
  QApplication::processEvents();
  EXPECT_TRUE(plus->isVisible());

  // Hovering is sent as events straight to the button, so the result does not depend on where a
  // real pointer is.
  QEnterEvent enter(QPointF(7, 7), QPointF(7, 7), plus->mapToGlobal(QPointF(7, 7)));
  QApplication::sendEvent(plus, &enter);
  EXPECT_TRUE(plus->isHovered());
  EXPECT_DOUBLE_EQ(plus->targetScale(), 1.15);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(plus, &leave);
  EXPECT_FALSE(plus->isHovered());
  EXPECT_DOUBLE_EQ(plus->targetScale(), 1);

  // Each opening fills the menu afresh.
  for (int i = 0; i < 2; ++i) {
    // Emitting the signal fills the menu without opening a popup. Still finding one action the
    // second time shows that the old entries are cleared before the menu is filled.
    emit plus->addMenu()->aboutToShow();
    ASSERT_EQ(plus->addMenu()->actions().size(), 1);
  }
  EXPECT_EQ(fills, 2);
  const QImage shot = testing::render(*view);
  // In the 15-point button this is about 5.7 points from the centre, inside its disc but clear of
  // the plus's strokes, so the pixel shows the fill colour.
  const QPoint middle = plus->mapTo(view.get(), QPoint(3, 11));  // beside the plus
  EXPECT_TRUE(testing::near(shot.pixelColor(middle), view->palette().color(QPalette::Highlight), 40))
      << testing::describe(shot.pixelColor(middle));
}

}  // namespace
}  // namespace brevanto
