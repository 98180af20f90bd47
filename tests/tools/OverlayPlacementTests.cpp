// The placement add_image and add_clip end in, on the example project's edit: how
// long an item plays, its box on the canvas, its fades, sound, loop and skip, the
// device boxes and the slow zoom of full-frame pictures.
#include <gtest/gtest.h>

#include <functional>

#include "ToolsFixture.h"
#include "model/looks/LayoutDesign.h"
#include "tools/OverlayPlacement.h"

namespace brevanto {
namespace {

using OverlayPlacement::Media;
using OverlayPlacement::place;

// Builds the media that the cases place: a picture anchored 1000 ms into the edit. mediaDurationMs
// is left unset, which a later case expects to find unchanged on the placed item.
Media still(double aspect = 16.0 / 9.0) {
  Media m;
  m.kind = TrackItem::Kind::image;
  m.file = "assets/image-a.png";
  m.title = "A";
  m.aspect = aspect;
  m.anchor = Anchor::output(1000);
  m.isStill = true;
  return m;
}

// Starts from still(), so title, aspect and the anchor at 1000 ms are shared, then replaces what
// makes it a video. The length given here is the limit that duration_ms, in_ms and loop are tested
// against.
Media clip(double lengthMs, double aspect = 16.0 / 9.0) {
  Media m = still(aspect);
  m.kind = TrackItem::Kind::video;
  m.file = "assets/clip-a.mov";
  m.mediaDurationMs = lengthMs;
  m.isStill = false;
  return m;
}

// Keeps a document that SetUp builds anew from the demo project for each test, so a test may
// change it freely.
class OverlayPlacementTest : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    document = savedEdit(demo());
  }
  // Returns the item alone and drops the new document that place hands back. The next case
  // therefore starts from the same edit, and items do not pile up on one another.
  TrackItem placed(const Media& media, const Json& arguments) {
    return place(media, arguments, document, 1920, 1080).item;
  }
  EditDocument document;
};

TEST_F(OverlayPlacementTest, BoxesLengthsSoundAndFadesFollowTheArguments) {
  struct Case {
    const char* name;
    Media media;
    Json arguments;
    std::function<void(const TrackItem&)> check;
  };
  // The corner margin is 0.04 of the canvas width. As a fraction of the height of a 16:9 canvas
  // that is 0.04 * 16 / 9, about 0.0711, so both margins come to 76.8 px at 1920 by 1080.
  const double m = 0.04 * 16 / 9;
  const std::vector<Case> cases{
      {"an unknown placement is full",
       clip(4000),
       {{"placement", "left"}},
       [](const TrackItem& i) {
         // A placement that is not recognised is not refused: it ends as the full frame, without
         // the 250 ms fades that a corner gets.
         EXPECT_EQ(i.box, Box::full());
         EXPECT_EQ(i.fadeInMs, 0);
         EXPECT_EQ(i.fadeOutMs, 0);
         EXPECT_EQ(i.fit, TrackItem::Fit::cover);
       }},
      {"topLeft 0.35 of a 16:9 clip",
       clip(4000),
       {{"placement", "topLeft"}, {"size", 0.35}},
       [m](const TrackItem& i) {
         // Clip and canvas are both 16:9, so the same fraction serves for width and height.
         EXPECT_NEAR(i.box.w, 0.35, 1e-9);
         EXPECT_NEAR(i.box.h, 0.35, 1e-9);
         // x and y are the centre of the box, not its corner: 0.04 + 0.35 / 2 = 0.215 across, and
         // 0.0711 + 0.175 = 0.2461 down.
         EXPECT_NEAR(i.box.x, 0.215, 1e-9);
         EXPECT_NEAR(i.box.y, m + 0.175, 1e-9);
         EXPECT_NEAR(i.box.y, 0.2461, 1e-4);
         EXPECT_EQ(i.fadeInMs, 250);
         EXPECT_EQ(i.fadeOutMs, 250);
       }},
      {"size 0 is the smallest",
       still(),
       {{"placement", "center"}, {"size", 0}},
       [](const TrackItem& i) { EXPECT_NEAR(i.box.w, 0.05, 1e-12); }},
      {"size 3 is the whole width",
       still(),
       {{"placement", "bottomRight"}, {"size", 3}},
       [](const TrackItem& i) {
         // The size is held to 1 and the right margin still counts: the centre is 0.96 - 0.5 =
         // 0.46, so the box runs from -0.04 to 0.96 across the canvas.
         EXPECT_EQ(i.box.w, 1);
         EXPECT_NEAR(i.box.x, 0.96 - 0.5, 1e-12);
       }},
      {"a huge size is clamped as a double",
       still(),
       {{"placement", "center"}, {"size", 1e300}},
       [](const TrackItem& i) { EXPECT_EQ(i.box.w, 1); }},
      {"a tall picture in a corner is as high as the frame at most",
       still(9.0 / 16),
       {{"placement", "topRight"}},
       [m](const TrackItem& i) {
         // A 9:16 picture on a 16:9 canvas needs a height fraction of about 3.16 times its width
         // fraction. Widths above roughly 0.316 would pass the frame, so the height is held to 1.
         EXPECT_EQ(i.box.h, 1);
         EXPECT_NEAR(i.box.y, m + 0.5, 1e-12);
       }},
      {"size does nothing for full", still(), {{"size", 0.2}}, [](const TrackItem& i) { EXPECT_EQ(i.box.w, 1); }},
      {"a clip plays at most its own length",
       clip(4000),
       {{"duration_ms", 10000}},
       [](const TrackItem& i) {
         // Without loop the shorter of the two lengths wins: 10000 ms asked, 4000 ms of media. The
         // media's own length stays on the item.
         EXPECT_EQ(i.durationMs, 4000);
         EXPECT_FALSE(i.loops);
         EXPECT_EQ(i.mediaDurationMs, 4000);
       }},
      {"a looping clip fills the length",
       clip(4000),
       {{"duration_ms", 10000}, {"loop", true}},
       [](const TrackItem& i) {
         // With loop the length asked for stands, although it is longer than the 4000 ms of media.
         EXPECT_EQ(i.durationMs, 10000);
         EXPECT_TRUE(i.loops);
       }},
      {"a negative skip is none",
       clip(10000),
       {{"in_ms", -500}},
       [](const TrackItem& i) {
         EXPECT_EQ(i.inMs, 0);
         EXPECT_EQ(i.durationMs, 10000);
       }},
      {"a skip shortens the clip",
       clip(10000),
       {{"in_ms", 2500}},
       [](const TrackItem& i) {
         // No duration is given, so the clip plays what is left after the skip: 10000 - 2500 =
         // 7500 ms.
         EXPECT_EQ(i.inMs, 2500);
         EXPECT_EQ(i.durationMs, 7500);
       }},
      {"a clip is muted unless asked", clip(4000), Json::object(), [](const TrackItem& i) { EXPECT_EQ(i.volume, 0); }},
      {"a clip's volume is at most 1", clip(4000), {{"volume", 3}}, [](const TrackItem& i) { EXPECT_EQ(i.volume, 1); }},
      {"a clip's volume is at least 0",
       clip(4000),
       {{"volume", -1}},
       [](const TrackItem& i) { EXPECT_EQ(i.volume, 0); }},
      {"a still shows 3 s, loud, never looping",
       still(),
       {{"loop", true}, {"volume", 0.2}},
       [](const TrackItem& i) {
         // 3000 ms is the length of a still when none is given. Its loop and volume arguments are
         // ignored without an error.
         EXPECT_EQ(i.durationMs, 3000);
         EXPECT_EQ(i.volume, 1);
         EXPECT_FALSE(i.loops);
         EXPECT_FALSE(i.mediaDurationMs);
       }},
      {"the word is kept", still(), {{"at_word", "zoom"}}, [](const TrackItem& i) { EXPECT_EQ(i.word, "zoom"); }},
      {"a full-frame still drifts in",
       still(),
       {{"duration_ms", 5000}},
       [](const TrackItem& i) {
         // The lines below dereference keyframes, so the case has to stop here when there are
         // none. ASSERT leaves only this lambda, and the loop goes on with the next case.
         ASSERT_TRUE(i.keyframes);
         // Key times count from the start of the item, not of the edit: they run from 0 to its
         // 5000 ms although it is anchored at 1000.
         const std::vector<KeyPoint> lane{{0, 1.0, Easing::linear}, {5000, 1.08, Easing::linear}};
         EXPECT_EQ(i.keyframes->at("scale"), lane);
         EXPECT_EQ(i.keyframes->size(), 1u);
       }},
      {"unless asked not to", still(), {{"ken_burns", false}}, [](const TrackItem& i) { EXPECT_FALSE(i.keyframes); }},
      {"a corner still never drifts",
       still(),
       {{"placement", "topLeft"}},
       [](const TrackItem& i) { EXPECT_FALSE(i.keyframes); }},
      {"a clip never gets keys", clip(4000), Json::object(), [](const TrackItem& i) { EXPECT_FALSE(i.keyframes); }},
      {"a device without placement takes the stage",
       still(),
       {{"device", "laptop"}},
       [](const TrackItem& i) {
         ASSERT_TRUE(i.device);
         EXPECT_EQ(i.device->kind, DeviceFrame::Kind::laptop);
         EXPECT_FALSE(i.device->grid);
         // Without a free stage the device gets a centred box of 0.84 by 0.84 instead of the full
         // frame, and the slow zoom of a full-frame still is left out.
         EXPECT_EQ(i.box, (Box{0.5, 0.5, 0.84, 0.84})) << "a classic layout has no free stage";
         EXPECT_EQ(i.fadeInMs, 0);
         EXPECT_EQ(i.fadeOutMs, 200);
         EXPECT_FALSE(i.keyframes);
       }},
      {"a device keeps a placement given",
       still(),
       {{"device", "phone"}, {"placement", "topRight"}, {"grid", true}},
       [](const TrackItem& i) {
         ASSERT_TRUE(i.device);
         EXPECT_EQ(i.device->grid, true);
         // The corner rule still applies to a device: with no size given the width is 0.35, so the
         // centre is 0.96 - 0.175 = 0.785. The fade out is the device's 200 ms, not the corner's
         // 250.
         EXPECT_NEAR(i.box.x, 0.96 - 0.175, 1e-12);
         EXPECT_EQ(i.fadeOutMs, 200);
       }},
      {"grid false is no grid",
       still(),
       {{"device", "phone"}, {"grid", false}},
       [](const TrackItem& i) { EXPECT_FALSE(i.device->grid); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackItem item = placed(c.media, c.arguments);
    c.check(item);
    // These hold for all the cases, whatever the arguments were, so a new case needs to check only
    // what it is about.
    EXPECT_EQ(item.anchor, Anchor::output(1000));
    EXPECT_EQ(item.opacity, 1);
    EXPECT_FALSE(item.ducks);
    EXPECT_EQ(item.duckedVolume, 0.08);
  }
}

TEST_F(OverlayPlacementTest, RefusalsComeBeforeAnythingChanges) {
  struct Case {
    Media media;
    Json arguments;
    std::string error;
  };
  // The messages also fix the order of the checks. A 50 ms still on an unknown device is told
  // about its length first, and -1e300 is called out of range rather than too short. In the first
  // case 10000 - 9950 leaves 50 ms.
  const std::vector<Case> cases{
      {clip(10000), {{"in_ms", 9950}}, "Too short to show."},
      {still(), {{"duration_ms", 99}}, "Too short to show."},
      {clip(4000), {{"duration_ms", -1}, {"loop", true}}, "Too short to show."},
      {still(), {{"device", "Phone"}}, "`device` is phone or laptop."},
      {still(), {{"duration_ms", 50}, {"device", "tablet"}}, "Too short to show."},
      {clip(4000), {{"in_ms", 1e16}}, "`in_ms` is too far from 0 to be a time in ms."},
      {clip(4000), {{"duration_ms", -1e300}}, "`duration_ms` is too far from 0 to be a time in ms."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    try {
      place(c.media, c.arguments, document, 1920, 1080);
      // Reached only when place returned instead of throwing, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "placed";
    } catch (const ToolError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// The parts share one document, and the last one changes the design of its first segment, so it
// has to stay behind the others.
TEST_F(OverlayPlacementTest, TracksAnchorsAndTheStageBesideTheCamera) {
  // A recording time that was cut out still places the item, at edit time 0 for the track.
  Timeline& timeline = document.timeline;
  ASSERT_FALSE(timeline.segments.empty());
  // One ms past the end of the first segment is a cut time, unless another segment covers it; the
  // condition below asks outputMs which it is.
  const double cutAt = timeline.segments.front().sourceEndMs + 1;
  Media cut = still();
  cut.anchor = Anchor::source(cutAt);
  if (!timeline.outputMs(cutAt)) {
    const auto p = place(cut, Json::object(), document, 1920, 1080);
    // The anchor stays a source time and is not turned into an edit time.
    EXPECT_EQ(p.item.anchor, Anchor::source(cutAt));
  }
  // Two items at the same time go on two overlay tracks; the second gets the next id.
  const auto first = place(still(), Json::object(), document, 1920, 1080);
  // Takes first.document, not document: the second item must see the first one for the two to
  // clash and need separate tracks.
  const auto second = place(still(), Json::object(), first.document, 1920, 1080);
  EXPECT_NE(first.track, second.track);
  EXPECT_NE(first.item.id, second.item.id);
  EXPECT_EQ(second.document.timeline.tracks[second.track].items.back(), second.item);

  // A design with a camera card leaves a stage beside it, where a device goes.
  document.timeline.segments[0].design = *LayoutDesign::builtin("stage-card");
  const CanvasStyle::Size canvas = document.canvas.renderSize({1920, 1080});
  // The expected box comes from the same design and render size that the placement works with, so
  // the test holds no numbers of its own for the stage.
  const auto area = LayoutDesign::builtin("stage-card")->stageBox(canvas.width, canvas.height);
  ASSERT_TRUE(area);
  Media onStage = still();
  // The design was set on the first segment only, so the item is moved from 1000 ms to the start
  // of the edit, where that segment plays.
  onStage.anchor = Anchor::output(0);
  const TrackItem staged = place(onStage, {{"device", "laptop"}}, document, 1920, 1080).item;
  EXPECT_EQ(staged.box, (Box{area->x, area->y, area->w, area->h}));
  // A placement given in the arguments wins over the free stage, as it does over the default
  // device box.
  const TrackItem corner = place(onStage, {{"device", "laptop"}, {"placement", "topRight"}}, document, 1920, 1080).item;
  EXPECT_NE(corner.box, staged.box);
}

}  // namespace
}  // namespace brevanto
