// The panels' named edits on a small real take: the step each one makes, what it
// changes, and that an edit changing nothing makes no step, build or save; the live
// gestures; the frame's shape; dragging the screen or camera of a segment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include <QSignalSpy>
#include <QUndoStack>

#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "foundation/Files.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::seg;
using testing::spin;
using testing::track;
using testing::waitUntil;

// Places the item at an output time and leaves the fields not set here at TrackItem's defaults, so
// a test that needs a box, grade or animation adds it itself.
TrackItem item(std::string id, TrackItem::Kind kind, double startMs, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.anchor = Anchor::output(startMs);
  i.durationMs = durationMs;
  return i;
}

// Screen above, camera below; no wide arrangement of its own.
LayoutDesign halves() {
  LayoutDesign d;
  d.id = "halves";
  d.name = "Halves";
  // Slot::at takes the left and top edge, then width and height, while Box and Area are written
  // from their centre. The camera slot (0, 0.5, 1, 0.5) therefore has its middle at (0.5, 0.75),
  // as kOnCamera has it.
  d.tall.screen = LayoutDesign::Slot::at(0, 0, 1, 0.5);
  d.tall.camera = LayoutDesign::Slot::at(0, 0.5, 1, 0.5);
  return d;
}

// Where the camera of halves() sits, as an item's box.
const Box kOnCamera{0.5, 0.75, 1, 0.5};

// Recording a take is done once for the suite; each project() call then copies it into a new
// folder with its own edit, and loaded() opens that copy with builds counted. Tests may change
// their copy freely but must leave take_ and *edit_ as they are, since the other tests start from
// them.
class EditorModelEditsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::playerApplication();
    take_ = new testing::ScratchFolder;
    const auto take = testing::makeCountingTake(take_->path());
    edit_ = new EditDocument(take.edit);
  }
  static void TearDownTestSuite() {
    delete edit_;
    delete take_;
  }

  // Two segments; a drone clip with a matched grade, a reframe and a keyframed
  // box, followed on its track by a picture; a picture on the camera; music.
  static EditDocument fixture() {
    EditDocument d = *edit_;
    d.timeline.segments = {seg("s1", 0, 1500), seg("s2", 1500, 3000)};
    // Only s2 has a sticker. The sticker tests rely on s1 having none, to show that a size set
    // there does nothing.
    d.timeline.segments[1].callout = Callout{};
    TrackItem clip = item("clip", TrackItem::Kind::video, 0, 1000);
    clip.mediaDurationMs = 4000;
    Grade matched;
    // The match is the only thing set in this grade, so removing it leaves a neutral grade, which
    // the edit is expected to drop altogether.
    matched.match = SceneMatch{{0.5, 0.5, 0.5}, {1.1, 1, 0.9}, {0, 0, 0}, 1};
    clip.grade = matched;
    clip.aerial = AerialFrame{};
    // The map holds a property with no key points. It still counts as present, so Clear Animation
    // has something to remove.
    clip.keyframes = std::map<std::string, std::vector<KeyPoint>>{{"opacity", {}}};
    // Starts exactly where the clip ends, at 1000 ms, so a change in the clip's length shows up as
    // a shift of this item.
    TrackItem after = item("after", TrackItem::Kind::image, 1000, 500);
    after.box = Box{0.2, 0.2, 0.1, 0.1};
    TrackItem onCamera = item("onCamera", TrackItem::Kind::image, 0, 3000);
    onCamera.box = kOnCamera;
    // The order matters: a live gesture below reaches "after" as tracks[0].items[1], and Back to
    // My Edit removes the music track by popping the last one.
    d.timeline.tracks = {track("drone", Track::Kind::overlay, {clip, after}),
                         track("pictures", Track::Kind::overlay, {onCamera}),
                         track("music", Track::Kind::music, {item("music", TrackItem::Kind::audio, 0, 3000)})};
    d.bubble = BubbleLook{};
    d.captions = CaptionStyle{};
    // With no grade to begin with, the Look File row can compare the whole resulting grade and not
    // just its file.
    d.grade.reset();
    d.canvas.defaultDesign = halves();
    return d;
  }

  // A copy of the take holding this edit, in a folder of its own.
  ProjectBundle project(const EditDocument& document) {
    // A test may ask for several projects, in a loop or in separate blocks, so each gets a
    // numbered folder and the copy never meets an earlier bundle.
    const ProjectBundle bundle{folder.path() / std::to_string(++projects) / "Counting.brevn"};
    fs::create_directories(bundle.url.parent_path());
    fs::copy(take_->path() / "Counting.brevn", bundle.url, fs::copy_options::recursive);
    fs::create_directories(bundle.url / "looks");
    std::ofstream(bundle.url / "looks" / "warm.cube") << "LUT_3D_SIZE 2\n";
    // Comes after the copy so that this document becomes the bundle's edit.json.
    document.save(bundle.url);
    return bundle;
  }

  std::unique_ptr<EditorModel> loaded(const ProjectBundle& bundle) {
    EditorModel::Environment environment;
    environment.player = Player::Environment{clock, false};
    // The counter is captured as a shared pointer, so a build still running on its own thread
    // keeps it alive even if the fixture goes first.
    environment.build = [builds = builds](const ProjectBundle& b, const Manifest& m, const EditDocument& d,
                                          std::stop_token) {
      ++*builds;
      return buildComposition(b, m, d);
    };
    auto model = std::make_unique<EditorModel>(bundle, environment);
    model->load();
    // Waits for the first build, so that the count read later does not include it. This is EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(waitUntil([&] { return model->plan() != nullptr; }));
    return model;
  }

  // Nothing is built, saved or made undoable.
  void expectUntouched(EditorModel& model, const QUndoStack& undo, const std::string& stored, const char* what) {
    SCOPED_TRACE(what);
    // The edit has already run by now, so this count is the baseline for what it might set off
    // later. A rebuild waits for 60 ms of quiet, and the 120 ms below leave room for one to show
    // itself.
    const int built = *builds;
    QSignalSpy changed(&model, &EditorModel::documentChanged);
    spin(120ms);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(*builds, built);
    // A save waits for about 500 ms of quiet, longer than this check spins. A pending save is
    // therefore seen here, while the comparison of the file finds only one already written.
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(readFile(model.project().url / "edit.json"), stored);
  }

  // The id must exist, because the position is dereferenced even after the expectation fails. The
  // result refers into `d`, so the document has to outlive it.
  static const TrackItem& find(const EditDocument& d, std::string_view id) {
    const auto at = d.timeline.locateItem(id);
    EXPECT_TRUE(at) << id;
    return d.timeline.tracks[at->track].items[at->item];
  }

  static inline testing::ScratchFolder* take_ = nullptr;
  static inline EditDocument* edit_ = nullptr;
  testing::ScratchFolder folder;
  int projects = 0;
  std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>();
  std::shared_ptr<std::atomic<int>> builds = std::make_shared<std::atomic<int>>(0);
};

TEST_F(EditorModelEditsTest, EveryEditIsOneNamedStepAndOneThatChangesNothingIsNone) {
  using Run = std::function<void(EditorModel&, QUndoStack*)>;
  using Check = std::function<void(const EditDocument& before, const EditDocument& after)>;
  // Each row names the expected undo text, an edit that changes the fixture and its check, and a
  // call of the same edit that must do nothing. A null check marks a row whose `run` changes
  // nothing either.
  struct Case {
    const char* name;
    Run run;
    Check check;
    Run unchanged;  // the same edit where it finds nothing to change
  };
  // Being static, it can be used in the lambdas below without a capture.
  static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  ClipRamp ramp{500, 0.5, 200, 100};
  CameraBackground blur;
  blur.value = CameraBackground::Blur{};
  const std::vector<Case> cases = {
      {"Clip Speed", [](auto& m, auto* u) { m.setClipSpeed("clip", 2, u); },
       [](const auto&, const auto& a) {
         // At 2x the 1000 ms clip lasts 1000 / 2 = 500 ms, and the item that began at its end
         // moves from 1000 to 500 with it.
         EXPECT_NEAR(find(a, "clip").durationMs, 500, 1);
         EXPECT_NEAR(find(a, "after").anchor.ms, 500, 1) << "the item after moves by the change";
         EXPECT_EQ(find(a, "onCamera").anchor.ms, 0) << "another track stays";
       },
       [](auto& m, auto* u) {
         // An unknown id, zero, a negative speed, NaN and infinity are all ignored; none of them
         // gives a usable duration.
         m.setClipSpeed("nobody", 2, u);
         m.setClipSpeed("clip", 0, u);
         m.setClipSpeed("clip", -1, u);
         m.setClipSpeed("clip", nan, u);
         m.setClipSpeed("clip", std::numeric_limits<double>::infinity(), u);
       }},
      {"Clip Speed", [](auto& m, auto* u) { m.setClipSpeed("clip", 1.0004, u); },
       [](const auto&, const auto& a) {
         // 1000 / 1.0004 is about 999.6 ms, so the clip gets shorter by some 0.4 ms, which is
         // under the limit for moving the next item.
         EXPECT_LT(find(a, "clip").durationMs, 1000);
         EXPECT_EQ(find(a, "after").anchor.ms, 1000) << "0.5 ms or less moves nothing";
       },
       [](auto& m, auto* u) { m.setClipSpeed("clip", 1, u); }},
      {"Slow Motion", [](auto& m, auto* u) { m.setSlowMotion("clip", 0.5, u); },
       [](const auto&, const auto& a) {
         // Half speed doubles the length: 1000 / 0.5 = 2000 ms, and the next item moves 1000 ms
         // later.
         EXPECT_NEAR(find(a, "clip").durationMs, 2000, 1);
         EXPECT_NEAR(find(a, "after").anchor.ms, 2000, 1);
       },
       [](auto& m, auto* u) { m.setSlowMotion("clip", 0, u); }},
      {"Speed Ramp", [ramp](auto& m, auto* u) { m.setSpeedRamp("clip", ramp, u); },
       [ramp](const auto&, const auto& a) {
         EXPECT_EQ(find(a, "clip").ramp, ramp);
         EXPECT_GT(find(a, "clip").durationMs, 1000);
       },
       [ramp](auto& m, auto* u) { m.setSpeedRamp("nobody", ramp, u); }},
      {"Normal Speed", [](auto& m, auto* u) { m.setNormalSpeed("nobody", u); }, nullptr,
       [](auto& m, auto* u) { m.setNormalSpeed("clip", u); }},
      {"Remove Ramp", [](auto& m, auto* u) { m.removeRamp("nobody", u); }, nullptr,
       [](auto& m, auto* u) { m.removeRamp("clip", u); }},
      {"Remove Colour Match", [](auto& m, auto* u) { m.removeColourMatch("clip", u); },
       [](const auto&, const auto& a) { EXPECT_FALSE(find(a, "clip").grade) << "a grade left neutral goes"; },
       [](auto& m, auto* u) { m.removeColourMatch("after", u); }},
      {"Remove Reframe", [](auto& m, auto* u) { m.removeReframe("clip", u); },
       [](const auto&, const auto& a) { EXPECT_FALSE(find(a, "clip").aerial); },
       [](auto& m, auto* u) { m.removeReframe("nobody", u); }},
      {"Layout",
       [](auto& m, auto* u) { m.chooseDesign(*LayoutDesign::builtin(LayoutDesign::builtins().front().id), u); },
       [](const auto&, const auto& a) {
         EXPECT_EQ(a.canvas.defaultDesign, LayoutDesign::builtins().front());
         EXPECT_FALSE(a.canvas.tallDesign);
         // A layout or design on a segment would stand in for the canvas's own, so the choice has
         // to leave none behind for the whole edit to show it.
         for (const auto& s : a.timeline.segments) EXPECT_FALSE(s.layout || s.design);
       },
       [](auto& m, auto* u) { m.chooseDesign(halves(), u); }},
      {"Look File", [](auto& m, auto* u) { m.setLookFile("looks/warm.cube", u); },
       [](const auto&, const auto& a) {
         ASSERT_TRUE(a.grade);
         EXPECT_EQ(a.grade->lut, "looks/warm.cube");
         // Comparing with an otherwise default grade shows that choosing a file sets the file and
         // no other value.
         Grade neutral;
         neutral.lut = "looks/warm.cube";
         EXPECT_EQ(*a.grade, neutral);
       },
       [](auto& m, auto* u) {
         // An absolute path, a path that climbs out of the bundle and an empty one are refused;
         // the accepted path is stored relative to the bundle.
         m.setLookFile("/etc/passwd", u);
         m.setLookFile("../outside.cube", u);
         m.setLookFile("", u);
       }},
      {"Camera Background", [blur](auto& m, auto* u) { m.setCameraBackground(blur, u); },
       [blur](const auto&, const auto& a) { EXPECT_EQ(a.bubble->background, blur); },
       [](auto& m, auto* u) { m.setCameraBackground(CameraBackground{}, u); }},
      {"Caption Look", [](auto& m, auto* u) { m.setCaptionLook("film", u); },
       [](const auto& b, const auto& a) {
         // Changing the look keeps the rest of the current style, so the expectation starts from
         // the captions before the edit. The reset row below starts from a default CaptionStyle
         // instead.
         CaptionStyle expected = *b.captions;
         expected.preset = "film";
         EXPECT_EQ(a.captions, expected);
       },
       [](auto& m, auto* u) { m.setCaptionLook(CaptionStyle{}.preset, u); }},
      {"Reset Caption Look", [](auto& m, auto* u) { m.resetCaptionLook("film", u); },
       [](const auto&, const auto& a) {
         CaptionStyle expected;
         expected.preset = "film";
         EXPECT_EQ(a.captions, expected);
       },
       [](auto& m, auto* u) { m.resetCaptionLook(CaptionStyle{}.preset, u); }},
      {"Back to My Edit",
       [](auto& m, auto* u) {
         EditDocument kept = *m.document();
         kept.timeline.tracks.pop_back();
         m.backToMyEdit(kept, u);
       },
       [](const auto& b, const auto& a) { EXPECT_EQ(a.timeline.tracks.size(), b.timeline.tracks.size() - 1); },
       [](auto& m, auto* u) { m.backToMyEdit(*m.document(), u); }},
      {"Remove", [](auto& m, auto* u) { m.removeItem("clip", u); },
       [](const auto&, const auto& a) {
         // Unlike a change of speed, removing an item leaves a gap on its track: "after" still
         // begins at 1000 ms.
         EXPECT_FALSE(a.timeline.locateItem("clip"));
         EXPECT_EQ(find(a, "after").anchor.ms, 1000) << "later items stay";
       },
       [](auto& m, auto* u) { m.removeItem("nobody", u); }},
      {"Clear Animation", [](auto& m, auto* u) { m.clearAnimation("clip", u); },
       [](const auto&, const auto& a) { EXPECT_FALSE(find(a, "clip").keyframes); },
       [](auto& m, auto* u) { m.clearAnimation("after", u); }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows that change nothing on the fixture only check the no-change path.
    const bool changes = c.check != nullptr;
    const EditDocument start = fixture();
    const auto bundle = project(start);
    auto model = loaded(bundle);
    // Read after loading, so that anything written while opening the project belongs to the
    // starting state.
    const std::string stored = readFile(bundle.url / "edit.json");
    QUndoStack undo;

    // Runs before the real edit, while the undo stack is still empty and the document untouched,
    // so a step or unsaved change can only come from this call.
    c.unchanged(*model, &undo);
    expectUntouched(*model, undo, stored, "the edit that finds nothing to change");
    if (!changes) {
      c.run(*model, &undo);
      expectUntouched(*model, undo, stored, "an id that matches nothing");
      continue;
    }

    const EditDocument before = *model->document();
    c.run(*model, &undo);
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), c.name);
    // Copied, because the document goes on changing: the undo below would otherwise alter what the
    // saved file is compared with.
    const EditDocument after = *model->document();
    c.check(before, after);
    // Saving is delayed, so the file is polled. It has to arrive before the undo, which is itself
    // a change and would put the old document in the pending save's place.
    ASSERT_TRUE(waitUntil([&] { return EditDocument::decode(readFile(bundle.url / "edit.json")) == after; }));
    undo.undo();
    EXPECT_EQ(*model->document(), before);
  }
}

TEST_F(EditorModelEditsTest, WithoutAnEditNoEditDoesAnything) {
  const auto bundle = project(fixture());
  // Without a manifest the load yields no document, and every edit called below has to cope with
  // that, including the live ones that take no undo stack.
  fs::remove(bundle.url / "manifest.json");
  EditorModel model(bundle);
  model.load();
  QUndoStack undo;
  model.setClipSpeed("clip", 2, &undo);
  model.removeItem("clip", &undo);
  model.resetCaptionLook("film", &undo);
  model.setStickerSizeLive("s2", 1.2);
  model.setSegmentLayout(EditorModel::LayoutSlot::camera, {0.5, 0.5, 0.5, 0.5}, 0, 1920, 1080, 0.5);
  EXPECT_FALSE(model.document());
  EXPECT_EQ(undo.count(), 0);
}

TEST_F(EditorModelEditsTest, LiveGesturesMakeOneStepWhenTheyEndAndNoneWhenTheyEndWhereTheyBegan) {
  // The live function is given a step number and computes its value from it. The checks expect
  // step 5: a volume of 1 - 0.5 = 0.5, a box x of 0.2 + 0.25 = 0.45, a scale of 1.25.
  struct Case {
    const char* name;
    std::function<void(EditorModel&, int step)> live;  // step 0 is where it began
    std::function<void(const EditDocument&)> check;
  };
  const std::vector<Case> cases = {
      {"Music Volume", [](auto& m, int s) { m.setItemVolumeLive("music", 1 - 0.1 * s); },
       [](const auto& d) { EXPECT_NEAR(find(d, "music").volume, 0.5, 1e-9); }},
      {"Move Picture",
       [](auto& m, int s) {
         m.setItemBoxLive("after", Box{0.2 + 0.05 * s, 0.2, 0.1, 0.1});
       },
       [](const auto& d) { EXPECT_NEAR(find(d, "after").box.x, 0.45, 1e-9); }},
      {"Sticker Size", [](auto& m, int s) { m.setStickerSizeLive("s2", 1 + 0.05 * s); },
       [](const auto& d) { EXPECT_EQ(d.timeline.segments[1].callout->scale, 1.25); }},
      {"Opacity",
       [](auto& m, int s) {
         // This is the "after" picture, second on the fixture's first track. It goes through the
         // general updateLive, where the other rows use a setter of their own.
         m.updateLive([s](EditDocument& d) { d.timeline.tracks[0].items[1].opacity = 1 - 0.1 * s; });
       },
       [](const auto& d) { EXPECT_NEAR(find(d, "after").opacity, 0.5, 1e-9); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bundle = project(fixture());
    auto model = loaded(bundle);
    const std::string stored = readFile(bundle.url / "edit.json");
    const EditDocument start = *model->document();
    QUndoStack undo;

    model->beginInteraction();
    for (int s = 1; s <= 5; ++s) c.live(*model, s);
    c.check(*model->document());
    // Longer than the 500 ms of quiet after which an ordinary edit is saved, so a gesture that
    // failed to hold its save back would have written the file by now.
    spin(600ms);
    EXPECT_EQ(readFile(bundle.url / "edit.json"), stored) << "nothing is saved before the gesture ends";
    EXPECT_EQ(undo.count(), 0);
    model->endInteraction(c.name, &undo);
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), c.name);
    const EditDocument ended = *model->document();
    ASSERT_TRUE(waitUntil([&] { return EditDocument::decode(readFile(bundle.url / "edit.json")) == ended; }));

    undo.undo();
    // The second half needs the exact starting document, since "back where it began" is judged
    // against it; hence a fatal check.
    ASSERT_EQ(*model->document(), start);
    model->beginInteraction();
    for (int s = 1; s <= 3; ++s) c.live(*model, s);
    // Step 0 sets the starting value again after three real changes, so only comparing the end
    // with the beginning can tell that nothing changed.
    c.live(*model, 0);
    model->endInteraction(c.name, &undo);
    // The undone step is still on the stack for redo, so count() would be 1 either way. The index
    // stays 0 unless a new step is pushed.
    EXPECT_EQ(undo.index(), 0) << "back where it began: no step";
    EXPECT_EQ(*model->document(), start);
  }
}

TEST_F(EditorModelEditsTest, ARampTakesThePlaceOfTheClipsSpeed) {
  const auto bundle = project(fixture());
  auto model = loaded(bundle);
  QUndoStack undo;
  // Gives the clip a speed first, so that the last expectation shows the ramp clearing it.
  model->setSlowMotion("clip", 0.5, &undo);
  const ClipRamp ramp{500, 0.5, 200, 100};
  model->setSpeedRamp("clip", ramp, &undo);
  ASSERT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Speed Ramp");
  const auto at = model->document()->timeline.locateItem("clip");
  const TrackItem& clip = model->document()->timeline.tracks[at->track].items[at->item];
  EXPECT_EQ(clip.ramp, ramp);
  EXPECT_FALSE(clip.speed) << "1x around the ramp, as the drone panel's reveal asks";
}

TEST_F(EditorModelEditsTest, AStickerDraggedBackToItsSizeStoresNoScale) {
  const auto bundle = project(fixture());
  auto model = loaded(bundle);
  model->setStickerSizeLive("s2", 1.3);
  // 1.005 is near enough to 1 to count as the original size, and the callout ends up equal to a
  // default one, not holding 1.005.
  model->setStickerSizeLive("s2", 1.005);
  EXPECT_EQ(model->document()->timeline.segments[1].callout, Callout{});
  // Created after the two real drags, so it counts only signals from the three calls that must do
  // nothing.
  QSignalSpy changed(model.get(), &EditorModel::documentChanged);
  model->setStickerSizeLive("s1", 1.3);
  model->setStickerSizeLive("nobody", 1.3);
  model->setItemBoxLive("nobody", Box{});
  EXPECT_EQ(changed.count(), 0) << "a segment without a sticker, or no such id";
}

TEST_F(EditorModelEditsTest, DraggingTheCameraOrScreenAdjustsTheDesignTheSegmentShows) {
  using Slot = EditorModel::LayoutSlot;
  // Given by centre and size: 0.75 less half of 0.5 puts the left and top edges at 0.5, which is
  // the Slot::at(0.5, 0.5, 0.5, 0.5) expected below.
  const LayoutDesign::Area moved{0.75, 0.75, 0.5, 0.5};
  const Box movedBox{0.75, 0.75, 0.5, 0.5};

  {
    SCOPED_TRACE("wide output, canvas design without a wide arrangement");
    const auto bundle = project(fixture());
    auto model = loaded(bundle);
    QUndoStack undo;
    const EditDocument start = *model->document();
    model->beginInteraction();
    // A position on the way. The next call moves the camera again, and the picture on it has to
    // follow both steps to end at movedBox.
    model->setSegmentLayout(Slot::camera, {0.6, 0.75, 0.5, 0.5}, 1, 1920, 1080, 0.5);
    model->setSegmentLayout(Slot::camera, moved, 1, 1920, 1080, 0.5);
    model->endInteraction("Resize Halves", &undo);
    ASSERT_EQ(undo.count(), 1) << "one drag, one step";
    const EditDocument& d = *model->document();
    ASSERT_TRUE(d.canvas.defaultDesign);
    EXPECT_EQ(d.canvas.defaultDesign->tall, halves().tall) << "the tall arrangement stays";
    // The design had no wide arrangement, so the drag on a 1920 by 1080 output makes one: the
    // camera takes the dragged area and the screen is carried over from the tall arrangement.
    ASSERT_TRUE(d.canvas.defaultDesign->wide);
    EXPECT_EQ(d.canvas.defaultDesign->wide->camera, LayoutDesign::Slot::at(0.5, 0.5, 0.5, 0.5));
    EXPECT_EQ(d.canvas.defaultDesign->wide->screen, halves().tall.screen);
    for (const auto& s : d.timeline.segments) EXPECT_FALSE(s.design) << "both segments follow the canvas";
    EXPECT_EQ(find(d, "onCamera").box, movedBox) << "the item on the camera goes with it";
    EXPECT_EQ(find(d, "after").box, find(start, "after").box) << "an item elsewhere stays";
    undo.undo();
    EXPECT_EQ(*model->document(), start);
  }
  {
    SCOPED_TRACE("tall output: the tall arrangement changes");
    const auto bundle = project(fixture());
    auto model = loaded(bundle);
    model->setSegmentLayout(Slot::screen, {0.5, 0.3, 1, 0.6}, 0, 1080, 1920, 0.5);
    const auto& design = model->document()->canvas.defaultDesign;
    // The centre (0.5, 0.3) with size 1 by 0.6 gives a left edge of 0.5 - 0.5 = 0 and a top edge
    // of 0.3 - 0.3 = 0.
    EXPECT_EQ(design->tall.screen, LayoutDesign::Slot::at(0, 0, 1, 0.6));
    EXPECT_FALSE(design->wide);
  }
  {
    SCOPED_TRACE("classic layouts");
    EditDocument start = fixture();
    // With a canvas design out of the way, the segments' classic layouts decide what is shown.
    start.canvas.defaultDesign.reset();
    start.timeline.segments[0].layout = SegmentLayout::pip;
    start.timeline.segments[1].layout = SegmentLayout::split;
    const auto bundle = project(start);
    auto model = loaded(bundle);
    const EditDocument loadedStart = *model->document();
    model->setSegmentLayout(Slot::camera, moved, 0, 1920, 1080, 0.5);
    EXPECT_EQ(*model->document(), loadedStart) << "the corner camera stays as it is";
    // The split screen's drag turns this segment's layout into a design of its own: the layout is
    // cleared and the new design keeps the classic one's name. The canvas and the other segment
    // are not involved.
    model->setSegmentLayout(Slot::screen, {0.25, 0.5, 0.5, 1}, 1, 1920, 1080, 0.5);
    const auto& s = model->document()->timeline.segments[1];
    EXPECT_FALSE(s.layout);
    ASSERT_TRUE(s.design);
    // Built with the same output size and last argument as the drag above, so that both describe
    // the same classic arrangement.
    const auto classic = LayoutDesign::classic(SegmentLayout::split, 1920, 1080, start.canvas.padding, 0.5);
    ASSERT_TRUE(classic);
    EXPECT_EQ(s.design->name, classic->name);
    ASSERT_TRUE(s.design->wide);
    EXPECT_EQ(s.design->wide->screen->w, 0.5);
    EXPECT_EQ(model->document()->timeline.segments[0], loadedStart.timeline.segments[0]);
  }
  {
    SCOPED_TRACE("a design without a camera, and a segment that does not exist");
    EditDocument start = fixture();
    start.canvas.defaultDesign->tall.camera.reset();
    const auto bundle = project(start);
    auto model = loaded(bundle);
    QSignalSpy changed(model.get(), &EditorModel::documentChanged);
    model->setSegmentLayout(Slot::camera, moved, 0, 1920, 1080, 0.5);
    // The fixture has segments 0 and 1, so 2 is just past the end and -1 just before the start.
    model->setSegmentLayout(Slot::screen, moved, 2, 1920, 1080, 0.5);
    model->setSegmentLayout(Slot::screen, moved, -1, 1920, 1080, 0.5);
    EXPECT_EQ(changed.count(), 0);
  }
}

TEST_F(EditorModelEditsTest, ShapeLandsOnceForTheLastChoiceAndUndoesWithItsBoxes) {
  const auto bundle = project(fixture());
  auto model = loaded(bundle);
  QUndoStack undo;
  const EditDocument start = *model->document();
  model->changeAspect(CanvasStyle::Aspect::wide, &undo);
  model->changeAspect(CanvasStyle::Aspect::square, &undo);
  // A change of shape does not land within the call, so the test waits for its step to appear.
  ASSERT_TRUE(waitUntil([&] { return undo.count() > 0; }));
  // Leaves time for the earlier choice, wide, to land as a second step if the later one had not
  // replaced it.
  spin(200ms);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Shape");
  EXPECT_EQ(model->document()->canvas.aspect, CanvasStyle::Aspect::square);
  undo.undo();
  EXPECT_EQ(*model->document(), start) << "aspect and boxes come back together";

  // Puts the square shape back, with its step on the stack, so that choosing square again really
  // is a choice of the current shape.
  undo.redo();
  const EditDocument square = *model->document();
  model->changeAspect(CanvasStyle::Aspect::square, &undo);
  spin(300ms);
  EXPECT_EQ(undo.count(), 1) << "the same shape with fitting items makes no step";
  EXPECT_EQ(*model->document(), square);
}

}  // namespace
}  // namespace brevanto
