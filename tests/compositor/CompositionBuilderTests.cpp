// The composition builder on small real takes: where each segment's media lands on
// the edit's time line, what the plan carries, and what cannot be read.
#include <gtest/gtest.h>

#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/EditorLog.h"
#include "looks/GradeLook.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::seg;
using T = ProjectBundle::Track;

MediaTime ms(double v) { return MediaTime::fromMs(v); }

// A take of a 64 x 36 screen, 10 s long, with a camera and a microphone when asked.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.url = dir / "take.brevn";
    std::filesystem::create_directories(bundle.url);
  }
  void makeScreen(const std::vector<std::string>& extra = {}) {
    makeMovie(bundle.url / "screen.mov", testing::solidSource("336699", 64, 36), 300, extra);
  }
  void makeCamera() { makeMovie(bundle.url / "camera.mov", testing::solidSource("CC8844", 32, 18), 300); }
  void makeMic() { testing::makeSound(bundle.url / "mic.mov", 10); }
  BuiltComposition build(const EditDocument& d, const BuildOptions& options = {}) {
    return buildComposition(bundle, manifest, d, options);
  }

  testing::ScratchFolder dir;
  ProjectBundle bundle;
  Manifest manifest = testing::takeManifest(64, 36, {T::screen}, 10);
};

TEST_F(BuilderTest, SpeedScalesASegmentAndMovesWhatFollows) {
  makeScreen();
  makeCamera();
  makeMic();
  manifest.tracks = {T::screen, T::camera, T::microphone};
  const auto d = testing::plainEdit(manifest, {seg("s1", 0, 4000, 2), seg("s2", 5000, 8000)});
  const auto built = build(d);
  const auto* screen = built.asset.track(kScreenTrackID);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->segments.size(), 2u);
  EXPECT_EQ(screen->segments[0].target, (MediaTimeRange{ms(0), ms(2000)}));
  EXPECT_EQ(screen->segments[0].source->range.duration, ms(4000));
  EXPECT_EQ(screen->segments[1].target, (MediaTimeRange{ms(2000), ms(3000)}));
  // The sound is cut and scaled the same way, on a track the composition numbered.
  const auto& tracks = built.asset.tracks();
  const auto sound =
      std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.type == MediaType::audio; });
  ASSERT_NE(sound, tracks.end());
  EXPECT_EQ(sound->segments[1].target.start, ms(2000));
  EXPECT_EQ(built.instruction()->timeRange(), (MediaTimeRange{MediaTime::zero(), ms(5000)}));
  EXPECT_EQ(built.instruction()->requiredSourceTrackIDs(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(built.plan().cameraTrackID, 2);
  EXPECT_EQ(built.videoComposition.frameDuration, (MediaTime{1, 30}));
}

TEST_F(BuilderTest, SplitEditsMoveOnlyThePicture) {
  makeScreen();
  makeMic();
  manifest.tracks = {T::screen, T::microphone};
  for (double offset : {300.0, -300.0}) {
    SCOPED_TRACE(offset);
    auto second = seg("s2", 5000, 8000);
    second.pictureOffsetMs = offset;
    const auto built = build(testing::plainEdit(manifest, {seg("s1", 0, 3000), second}));
    const auto& video = built.asset.track(kScreenTrackID)->segments;
    ASSERT_EQ(video.size(), 2u);
    // The first picture runs on past the cut (or ends before it), the second starts there.
    EXPECT_EQ(video[0].target.end(), ms(3000 + offset));
    EXPECT_EQ(video[1].target.start, ms(3000 + offset));
    EXPECT_EQ(video[1].source->range.start, ms(5000 + offset));
    const auto& sound = built.asset.tracks().back().segments;
    EXPECT_EQ(sound[0].target.end(), ms(3000));
    EXPECT_EQ(sound[1].source->range.start, ms(5000));
  }
  // At another speed the split is refused and moves nothing.
  auto fast = seg("s2", 5000, 8000, 2);
  fast.pictureOffsetMs = 300;
  const auto built = build(testing::plainEdit(manifest, {seg("s1", 0, 3000), fast}));
  EXPECT_EQ(built.asset.track(kScreenTrackID)->segments[0].target.end(), ms(3000));
}

TEST_F(BuilderTest, PicturesALittleLateSnapToTheSegmentStart) {
  struct Case {
    double lateSeconds;
    bool gap;
  } cases[] = {{0.02, false}, {0.04, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lateSeconds);
    makeScreen({"-output_ts_offset", std::to_string(c.lateSeconds)});
    const auto built = build(testing::plainEdit(manifest, {seg("s1", 0, 3000)}));
    const auto& video = built.asset.track(kScreenTrackID)->segments;
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(!video[0].source, c.gap);
    if (c.gap)
      EXPECT_NEAR(video[0].target.duration.ms(), 40, 1.5);
    else
      EXPECT_EQ(video[0].target.start, MediaTime::zero());
  }
}

TEST_F(BuilderTest, FrozenMutedAndReversedSegmentsAreSilent) {
  makeScreen();
  makeMic();
  manifest.tracks = {T::screen, T::microphone};
  auto frozen = seg("f", 1000, 1033.333, 1033.333 / 1000 - 1);  // one picture held for a second
  frozen.freeze = true;
  auto muted = seg("m", 2000, 3000);
  muted.muted = true;
  auto backwards = seg("r", 4000, 6000);
  backwards.reversed = true;
  const auto built = build(testing::plainEdit(manifest, {frozen, muted, backwards}));
  const auto& sound = built.asset.tracks().back();
  EXPECT_EQ(sound.type, MediaType::audio);
  EXPECT_TRUE(sound.segments.empty());
  const auto& video = built.asset.track(kScreenTrackID)->segments;
  ASSERT_EQ(video.size(), 3u);
  // A reversed stretch is a copy written backwards into the project, from its start.
  EXPECT_EQ(video[2].source->media.file.filename(), "reversed-screen-4000-6000.mov");
  EXPECT_EQ(video[2].source->range.start, MediaTime::zero());
  EXPECT_NEAR(video[2].target.duration.ms(), 2000, 40);
  ASSERT_EQ(built.mediaAssets.size(), 1u);
  EXPECT_EQ(built.mediaAssets[0], video[2].source->media.file.path());
}

TEST_F(BuilderTest, PlanSizesTracksAndOutputSize) {
  makeScreen();
  manifest.screenSize = {1365, 767};
  auto d = testing::plainEdit(manifest, {seg("s1", 0, 3000)});
  const auto built = build(d);
  EXPECT_EQ(built.plan().canvasSize, (CanvasStyle::Size{1364, 766}));
  EXPECT_EQ(built.plan().capturedPoints, built.plan().screenSize);
  EXPECT_FALSE(built.plan().cameraTrackID);
  EXPECT_EQ(built.instruction()->requiredSourceTrackIDs(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(evenCanvasSize(CanvasStyle{}, {1919.7, 1080.4}), (CanvasStyle::Size{1918, 1080}));
  // An export's own size and rate leave the plan's canvas as it is.
  BuildOptions options;
  options.renderSize = CanvasStyle::Size{3840, 2160};
  options.frameRate = 60;
  const auto big = build(d, options);
  EXPECT_EQ(big.videoComposition.renderSize, (CanvasStyle::Size{3840, 2160}));
  EXPECT_EQ(big.videoComposition.frameDuration, (MediaTime{1, 60}));
  EXPECT_EQ(big.plan().canvasSize, (CanvasStyle::Size{1364, 766}));
  manifest.geometry = CaptureGeometry{{0, 0, 1440, 900}, {1365, 767}};
  EXPECT_EQ(build(d).plan().capturedPoints, (CanvasStyle::Size{1440, 900}));
  // No segments: an empty composition of no length.
  const auto empty = build(testing::plainEdit(manifest, {}));
  EXPECT_EQ(empty.instruction()->timeRange().duration, MediaTime::zero());
  EXPECT_TRUE(empty.asset.track(kScreenTrackID)->segments.empty());
}

TEST_F(BuilderTest, UnreadableRecordingsAreNamedAndACameraWithoutPicturesStaysListed) {
  manifest.tracks = {T::screen};
  try {
    build(testing::plainEdit(manifest, {seg("s1", 0, 3000)}));
    ADD_FAILURE() << "built without a screen recording";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("screen.mov"), std::string::npos) << e.what();
  }
  makeScreen();
  testing::makeSound(bundle.url / "camera.mov", 5);  // a camera file holding only sound
  manifest.tracks = {T::screen, T::camera};
  const auto built = build(testing::plainEdit(manifest, {seg("s1", 0, 3000)}));
  EXPECT_EQ(built.plan().cameraTrackID, kCameraTrackID);
  EXPECT_EQ(built.asset.track(kCameraTrackID), nullptr);
}

TEST_F(BuilderTest, CursorPicturesOrientationAndFaceTracks) {
  makeMovie(dir / "plain.mov", testing::solidSource("336699", 64, 36), 60);
  testing::ffmpeg({"-i", (dir / "plain.mov").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   (bundle.url / "screen.mov").string()});
  std::filesystem::create_directories(bundle.url / "cursors");
  makeMovie(bundle.url / "cursors" / "arrow.png", testing::solidSource("FFFFFF", 8, 8), 1);
  makeMovie(bundle.url / "cursors" / "hand.PNG", testing::solidSource("FFFFFF", 8, 8), 1);
  writeFileAtomically(bundle.url / "cursors" / "notes.txt", "not a picture");
  writeFileAtomically(bundle.url / "cursors" / "broken.png", "not a picture either");
  // A picture reached through a link out of the project is not read.
  makeMovie(dir / "outside.png", testing::solidSource("FFFFFF", 8, 8), 1);
  std::filesystem::create_symlink(dir / "outside.png", bundle.url / "cursors" / "outside.png");
  // Only the shapes the pointer log names are read; a picture it never names is not.
  makeMovie(bundle.url / "cursors" / "unused.png", testing::solidSource("FFFFFF", 8, 8), 1);
  makeMovie(dir / "escaped.png", testing::solidSource("FFFFFF", 8, 8), 1);
  std::vector<std::string> log;
  for (const char* shape :
       {"arrow", "hand", "notes", "broken", "outside", "missing", "../../escaped", "../cursors/arrow"})
    log.push_back(
        fmt::format(R"({{"t":0,"kind":"cursor","cursor":"{}","hotX":0,"hotY":0,"width":8,"height":8}})", shape));
  testing::writeLines(bundle.url / "events.jsonl", log);
  std::filesystem::create_directories(bundle.url / "faces");
  writeFileAtomically(bundle.url / "faces" / "camera.json",
                      R"({"points":[{"ms":0,"x":0.5,"y":0.4},{"ms":250,"x":0.5,"y":0.4},{"ms":500,"x":0.9,"y":0.4}]})");
  const auto built = build(testing::plainEdit(manifest, {seg("s1", 0, 1000)}));
  const auto& plan = built.plan();
  ASSERT_EQ(plan.cursorImages.size(), 1u);
  EXPECT_EQ(plan.cursorImages.begin()->first, "arrow");
  EXPECT_EQ(plan.screenOrientation, ImageOrientation::left);
  ASSERT_EQ(plan.faceTracks.count("camera.mov"), 1u);
  EXPECT_EQ(plan.faceTracks.at("camera.mov").points[2].x, 0.5);  // smoothed on reading
}

TEST_F(BuilderTest, SpeechSpansAndCaptionPagesFromTheWords) {
  makeScreen();
  Transcript t;
  t.locale = "en-US";
  t.words = {{"One", 100, 400, {}, {}},
             {"two.", 1399, 1600, {}, {}},
             {"Three", 6000, 6300, {}, {}},
             {"four", 7300, 7500, {}, {}}};
  t.save(bundle.url);
  auto d = testing::plainEdit(manifest, {seg("late", 5000, 8000), seg("early", 0, 2000)});
  EXPECT_TRUE(build(d).plan().speech.empty());  // only when the camera hides in silence
  EXPECT_TRUE(build(d).plan().captions.empty());
  d.cameraHidesInSilence = true;
  d.captions = CaptionStyle{};  // Classic
  const auto plan = build(d).plan();
  // Edit times: "Three" 1000-1300, "four" 2300-2500, "One" 3100-3400, "two." 4399-4600;
  // a silence of 1000 ms parts spans, one of 999 ms joins them.
  EXPECT_EQ(plan.speech, (std::vector<SpeechSpan>{{1000, 1300}, {2300, 4600}}));
  // Pages follow the edit's order although the words come from two segments played
  // out of recording order.
  ASSERT_GE(plan.captions.size(), 2u);
  for (std::size_t i = 1; i < plan.captions.size(); ++i)
    EXPECT_LE(plan.captions[i - 1].startMs, plan.captions[i].startMs);
  EXPECT_EQ(plan.captions.front().words.front().text, "Three");
  EXPECT_EQ(plan.captionLook->maxWords, 8);
  // The plan carries the complete look of the style's preset, not Classic's.
  d.captions->preset = "comic";
  EXPECT_EQ(build(d).plan().captionLook->maxWords, 2);
  d.captions->preset = "classic";
  // A dub whose words file lies outside the project is ignored for the recording's words.
  d.dub = DubTrack{"de", "dub/mix.m4a", "/etc/passwd"};
  EXPECT_EQ(build(d).plan().captions.front().words.front().text, "Three");
}

// Services that record what the build asks of them.
struct RecordingServices : BuildServices {
  std::vector<std::string> rendered;
  CompositionVariables variables;
  int cubes = 0;
  FrameSequence renderComposition(const TrackItem& item, const ProjectBundle&, const CompositionVariables& vars, double,
                                  double) override {
    rendered.push_back(item.id);
    variables = vars;
    if (item.id == "bad") throw Error("The page has no body.");
    return FrameSequence{30, {"frame-0.png"}};
  }
  std::shared_ptr<const picture::ColorCube> gradeCube(const Grade&, const std::filesystem::path&) override {
    ++cubes;
    return std::make_shared<picture::ColorCube>();
  }
};

TrackItem compositionItem(std::string id) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = TrackItem::Kind::composition;
  i.file = "page.html";
  i.durationMs = 1000;
  return i;
}

TEST_F(BuilderTest, CompositionFramesVariablesAndCubes) {
  makeScreen();
  auto d = testing::plainEdit(manifest, {seg("s1", 0, 3000)});
  Track hidden;
  hidden.id = "t1", hidden.isHidden = true, hidden.items = {compositionItem("h")};
  d.timeline.tracks = {hidden};
  RecordingServices services;
  services.memoryFile = dir / "memory.json";
  writeFileAtomically(services.memoryFile, R"({"preferences":{"brand":{"primary":"#111111","accent":"#222222"}}})");
  auto plan = buildComposition(bundle, manifest, d, {}, services).plan();
  EXPECT_TRUE(plan.compositionFrames.empty());
  EXPECT_TRUE(services.rendered.empty());

  Track shown;
  shown.id = "t2", shown.items = {compositionItem("bad"), compositionItem("good")};
  d.timeline.tracks.push_back(shown);
  d.palette = StylePalette{"#333333", "#444444", std::nullopt};
  std::vector<std::string> lines;
  setEditorLogSink([&](const std::string& l) { lines.push_back(l); });
  plan = buildComposition(bundle, manifest, d, {}, services).plan();
  setEditorLogSink({});
  EXPECT_EQ(services.rendered, (std::vector<std::string>{"bad", "good"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Composition bad didn't render: The page has no body.");
  EXPECT_EQ(plan.compositionFrames.count("good"), 1u);
  EXPECT_EQ(services.variables, (CompositionVariables{{"brand-primary", "#333333"}, {"brand-accent", "#444444"}}));

  // Only a grade that changes colour asks for a cube.
  d.grade = Grade{.vignette = 0.5};
  EXPECT_FALSE(buildComposition(bundle, manifest, d, {}, services).plan().cameraCube);
  d.grade = Grade{.exposure = 0.2};
  EXPECT_TRUE(buildComposition(bundle, manifest, d, {}, services).plan().cameraCube);

  // One bake per distinct grade in a build: items that share the camera's grade share its cube.
  d.timeline.tracks[1].items[0].grade = Grade{.exposure = 0.2};
  d.timeline.tracks[1].items[1].grade = Grade{.exposure = 0.2};
  services.cubes = 0;
  plan = buildComposition(bundle, manifest, d, {}, services).plan();
  EXPECT_EQ(services.cubes, 1);
  EXPECT_EQ(plan.itemCubes.at("good"), plan.cameraCube);
  const std::size_t before = gradeCubeBakes();
  d.timeline.tracks[1].items[1].grade = Grade{.look = Grade::Look::noir, .lut = "../../outside.cube"};
  plan = buildComposition(bundle, manifest, d).plan();
  EXPECT_EQ(gradeCubeBakes() - before, 2u);
  ASSERT_TRUE(plan.itemCubes.at("good"));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// An export stops its reader by throwing from the sink, early or among the last
// frames; the reader must then finish the frames under way and let go.
// The preview's build draws the canvas beside itself: under the key the frames ask
// for, and the frames the same as from a build that leaves it to the compositor.
TEST_F(BuilderTest, ACanvasDrawnBesideTheBuildGivesTheSameFrames) {
  makeScreen();
  const auto d = testing::plainEdit(manifest, {seg("s1", 0, 2000)});
  BuildOptions ahead;
  ahead.drawCanvas = true;
  const auto drawn = build(d, ahead);
  const auto plain = build(d);
  EXPECT_FALSE(plain.plan().drawnCanvas);
  ASSERT_TRUE(drawn.plan().drawnCanvas);
  EXPECT_EQ(drawn.plan().drawnCanvas->baseKey, CanvasCaches::baseKey(d.canvas, {64, 36}, drawn.plan().canvasSize));
  auto firstFrame = [](const BuiltComposition& built) {
    std::vector<std::uint8_t> pixels;
    CompositionReader(built).read({MediaTime::zero()}, [&](std::size_t, const RenderResult& result) {
      ASSERT_TRUE(result.frame);
      const auto& f = *result.frame;
      for (int y = 0; y < f.height; ++y)
        pixels.insert(pixels.end(), f.pixels() + y * f.bytesPerRow, f.pixels() + y * f.bytesPerRow + 4 * f.width);
    });
    return pixels;
  };
  const auto expected = firstFrame(plain);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(firstFrame(drawn), expected);
}

TEST_F(BuilderTest, AReaderStoppedByItsSinkEndsCleanly) {
  makeScreen();
  const auto built = build(testing::plainEdit(manifest, {seg("s1", 0, 2000)}));
  const auto times = CompositionReader::frameTimes(built, MediaTime::zero(), 60);
  ASSERT_EQ(times.size(), 60u);
  struct Stop {};
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{57}, std::size_t{59}}) {
    SCOPED_TRACE(at);
    CompositionReader reader(built);
    std::size_t seen = 0;
    EXPECT_THROW(reader.read(times,
                             [&](std::size_t i, const RenderResult&) {
                               EXPECT_EQ(i, seen++);
                               if (i == at) throw Stop{};
                             }),
                 Stop);
    EXPECT_EQ(seen, at + 1);
  }
}

}  // namespace
}  // namespace brevanto
