/*
 * Small movies, pictures and tones with known contents are generated by ffmpeg in a scratch
 * folder, and the results of RecipeMedia are compared with values worked out from the filter
 * settings. Each test makes its own input first and then calls the functions on it, so the tests
 * share no files or order. Values that depend on lossy video are compared within a tolerance,
 * while requested times and counts are compared tightly. Failing input is covered too, since some
 * functions throw for it and others return an empty result.
 */
#include "recorded/RecipeMedia.h"

#include <algorithm>
#include <cmath>

#include "RecordedFixtures.h"
#include "foundation/Files.h"
#include "platform/media/MediaInput.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using RecipeMediaTest = testing::ScratchTest;

// A video of a lavfi filter graph, in H.264.
fs::path video(const fs::path& dir, const std::string& name, const std::string& filter) {
  // The file name's extension picks the container. The filter must set its own duration, because
  // nothing else here ends the encoding.
  const fs::path file = dir / name;
  testing::ffmpeg(
      {"-f", "lavfi", "-i", filter, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

TEST_F(RecipeMediaTest, FrameChangesAtTheCallersRate) {
  // Mid grey for 2 s, then white for 2 s.
  const fs::path file = dir / "camera.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x808080:s=640x360:r=30:d=2", "-f", "lavfi", "-i",
                   "color=c=white:s=640x360:r=30:d=2", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  // Four seconds at 4 a second request frames at 0, 250, and so on up to 3750 ms. A change
  // compares a frame with the one before it, so the first has none.
  const auto changes = RecipeMedia::frameChanges(file, 4000, 4);
  // 16 requested frames, 15 changes, each at its requested time.
  ASSERT_EQ(changes.size(), 15u);
  // A change carries the time of the later frame of its pair: index 0 is 250 ms, index 7 is 2000
  // ms, where the white begins.
  for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_DOUBLE_EQ(changes[i].ms, 250.0 * (i + 1)) << i;
  const auto most = std::max_element(changes.begin(), changes.end(),
                                     [](const auto& a, const auto& b) { return a.change < b.change; });
  EXPECT_EQ(most->ms, 2000);
  EXPECT_NEAR(most->change, (255.0 - 128) / 255, 0.02);  // full-range grey: from mid grey to white
  for (const auto& c : changes) {
    // Apart from the cut, the picture stands still; the tolerance leaves room for compression
    // noise.
    if (c.ms == 2000) continue;
    EXPECT_NEAR(c.change, 0, 0.01) << c.ms;
  }

  const auto samples = RecipeMedia::greySamples(file, 4);
  ASSERT_EQ(samples.size(), 16u);
  EXPECT_EQ(samples[0].size(), 1024u);
  // The grey is flat, so any position would do; the first sample lies well before the cut to
  // white.
  EXPECT_NEAR(samples[0][517], 128, 4);
  // A missing file throws here, whereas frameChanges gives an empty list for one, as the next test
  // shows.
  EXPECT_THROW(RecipeMedia::greySamples(dir / "none.mov", 4), Error);
}

TEST_F(RecipeMediaTest, FrameChangesOfStillsBlackToWhiteAndLongVideos) {
  const fs::path still = video(dir, "still.mov", "color=c=0x336699:s=320x240:r=30:d=10");
  // At 3 pictures a second, each colour lasts exactly three pictures, so the cut falls on a
  // requested time.
  const fs::path flip = video(dir, "flip.mov",
                              "color=c=black:s=64x64:r=3:d=1[a];color=c=white:s=64x64:r=3:d=1[b];"
                              "[a][b]concat=n=2:v=1");
  // A still for 10 s at 3 a second: 30 requested frames, 29 changes of nothing, the
  // first at the second requested time.
  const auto quiet = RecipeMedia::frameChanges(still, 10000, 3);
  ASSERT_EQ(quiet.size(), 29u);
  EXPECT_DOUBLE_EQ(quiet.front().ms, 1000.0 / 3);
  EXPECT_DOUBLE_EQ(quiet.back().ms, 29 * 1000.0 / 3);
  for (const auto& c : quiet) EXPECT_EQ(c.change, 0) << c.ms;
  // Black, then white: the whole range.
  const auto flipped = RecipeMedia::frameChanges(flip, 2000, 3);
  ASSERT_EQ(flipped.size(), 5u);
  // Index 2 is the third change, at 3 × 1000 / 3 = 1000 ms, the first white picture.
  EXPECT_EQ(flipped[2].ms, 1000);
  EXPECT_NEAR(flipped[2].change, 1, 0.02);

  struct Case {
    const char* name;
    fs::path file;
    double durationMs, perSecond;
  };
  // Apart from the last case the file is a good one, so the empty result comes from the numbers
  // alone. In the first, 500 ms at 3 a second is 1.5 frames, which leaves no pair to compare.
  const Case empty[] = {
      {"too short for two frames", still, 500, 3},
      {"no length", still, 0, 3},
      {"a length that is not a number", still, std::nan(""), 3},
      {"an endless length", still, INFINITY, 3},
      {"a rate that is not a number", still, 10000, std::nan("")},
      {"no rate", still, 10000, 0},
      {"a file that is not there", dir / "none.mov", 10000, 3},
  };
  for (const auto& c : empty)
    EXPECT_TRUE(RecipeMedia::frameChanges(c.file, c.durationMs, c.perSecond).empty()) << c.name;

  // Two hours at 3 a second: the rate drops to 0.75 a second, 5400 requested frames.
  const fs::path longer = video(dir, "long.mov", "color=c=gray:s=32x32:r=1:d=7200");
  // At the full rate 7200 s would need 21,600 frames. Limited to 5400, the rate becomes 5400 /
  // 7200 = 0.75 a second, or one frame every 1333.3 ms, so the changes still cover the whole
  // video.
  const auto hours = RecipeMedia::frameChanges(longer, 7200000, 3);
  ASSERT_EQ(hours.size(), 5399u);
  EXPECT_DOUBLE_EQ(hours.front().ms, 1000 / 0.75);
  EXPECT_DOUBLE_EQ(hours.back().ms, 5399 * 1000 / 0.75);
}

TEST_F(RecipeMediaTest, FindsTheScreenOfALargeScene) {
  // Twice the searched size: found on the picture scaled to 1024 pixels across.
  const fs::path file = dir / "scene.png";
  // The green box covers 512 to 1536 of 2048 across and 288 to 864 of 1152 down, so it runs from
  // 0.25 to 0.75 both ways.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x404040:s=2048x1152:d=1,format=rgb24", "-frames:v", "1", "-vf",
                   "drawbox=x=512:y=288:w=1024:h=576:c=0x10D020:t=fill", file.string()});
  const auto scene = RecipeMedia::scene(file);
  // The size is that of the file, not of the scaled picture that is searched.
  EXPECT_EQ(scene.size, (RecipePlacer::Size{2048, 1152}));
  ASSERT_TRUE(scene.quad);
  // The quad is pushed outwards by kSceneGrow of the box's width and height on each side. Around
  // the centre at 0.5, the half extent of 0.25 therefore grows by 1 + 2 × kSceneGrow.
  const double grow = 1 + 2 * RecipeMedia::kSceneGrow;
  EXPECT_NEAR((*scene.quad)[0].x, 0.5 - 0.25 * grow, 0.002);
  EXPECT_NEAR((*scene.quad)[0].y, 0.5 - 0.25 * grow, 0.002);
  EXPECT_NEAR((*scene.quad)[2].x, 0.5 + 0.25 * grow, 0.002);
  EXPECT_NEAR((*scene.quad)[2].y, 0.5 + 0.25 * grow, 0.002);

  writeFileAtomically(dir / "fake.png", "not a picture");
  EXPECT_THROW(RecipeMedia::scene(dir / "fake.png"), Error);
}

TEST_F(RecipeMediaTest, DescribesGeneratedFiles) {
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=2", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (dir / "silent.mp4").string()});
  testing::makeTone(dir / "tone.wav", 1.5, 48000, 1);
  // The second argument is the name kept in the result; it may differ from the path that is read.
  const auto clip = RecipeMedia::describe(dir / "silent.mp4", "generated/silent.mp4");
  EXPECT_EQ(clip.file, "generated/silent.mp4");
  // The tolerance is a little over one picture, which lasts 33.3 ms at 30 a second.
  EXPECT_NEAR(*clip.mediaMs, 2000, 40);
  EXPECT_FALSE(clip.hasSound);
  const auto tone = RecipeMedia::describe(dir / "tone.wav", "tone.wav");
  EXPECT_NEAR(*tone.mediaMs, 1500, 40);
  EXPECT_TRUE(tone.hasSound);
}

// What a job hands its flow: a still fitted in its largest side and a clip of the
// stretch, each written whole or not at all; and the facts of results, which never
// fail.
TEST_F(RecipeMediaTest, StillsAndClipsForFlowsAreWrittenWholeOrNotAtAll) {
  const fs::path take = video(dir, "camera.mov", "testsrc2=s=640x360:r=30:d=3");
  // The limit applies to the larger side and the shape is kept: 640 x 360 becomes 320 x 180.
  const QImage still = RecipeMedia::frame(take, 1500, 320);
  EXPECT_EQ(still.width(), 320);
  EXPECT_EQ(still.height(), 180);
  EXPECT_EQ(RecipeMedia::frame(take, -50, 1600).width(), 640) << "an earlier time is 0; never enlarged";
  EXPECT_FALSE(RecipeMedia::frame(take, 60000, 1600).isNull()) << "past the end: the last picture";
  RecipeMedia::writePNG(still, dir / "still.png");
  EXPECT_EQ(RecipeMedia::scene(dir / "still.png").size, (RecipePlacer::Size{320, 180}));

  // An existing file at the target must be replaced by the new clip.
  writeFileAtomically(dir / "clip.mov", "an older clip");
  RecipeMedia::exportClip(take, dir / "clip.mov", 500, 2000);
  const auto facts = RecipeMedia::mediaInfo(dir / "clip.mov");
  ASSERT_TRUE(facts.mediaMs);
  EXPECT_NEAR(*facts.mediaMs, 1500, 80);
  EXPECT_FALSE(facts.hasSound);
  // A stretch outside the take fails and leaves what was there.
  writeFileAtomically(dir / "kept.mov", "kept");
  try {
    RecipeMedia::exportClip(take, dir / "kept.mov", 5000, 6000);
    // This line is reached only if the export does not throw. The try block is used because the
    // message matters as well as the failure.
    ADD_FAILURE() << "exported nothing";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Can't export a clip of camera.mov.");
  }
  EXPECT_EQ(readFile(dir / "kept.mov"), "kept");
  // A null image is refused before a file appears under the final name.
  EXPECT_THROW(RecipeMedia::writePNG(QImage(), dir / "kept.png"), MediaError);
  EXPECT_FALSE(fs::exists(dir / "kept.png"));
  // This runs after the exports that worked and those that failed, so it catches temporary files
  // left behind by either.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();

  EXPECT_EQ(RecipeMedia::mediaInfo(dir / "still.png"), RecipeMedia::MediaFacts{}) << "a picture has no length";
  EXPECT_EQ(RecipeMedia::mediaInfo(dir / "missing.mov"), RecipeMedia::MediaFacts{});
  // The same empty result stands for a readable picture without a green screen and for a missing
  // one, where scene throws for a file it cannot read.
  EXPECT_FALSE(RecipeMedia::sceneInfo(dir / "still.png")) << "no green screen";
  EXPECT_FALSE(RecipeMedia::sceneInfo(dir / "missing.png"));
}

TEST_F(RecipeMediaTest, PairsSpeakersWithTheFacesWhoseMouthsMove) {
  // Two faces side by side; the lower half of the left one flickers for 2 s, then
  // that of the right one.
  const fs::path file = dir / "camera.mov";
  // The noise covers 0.1 to 0.3 across on the left, then 0.7 to 0.9 on the right, and 0.4 to 0.6
  // down in both cases: the lower half of each face.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x808080:s=640x360:r=30:d=4", "-f", "lavfi", "-i",
                   "color=c=0x808080:s=128x72:r=30:d=4,noise=alls=100:allf=t+u", "-filter_complex",
                   "[0][1]overlay=x=64:y=144:enable='lt(t,2)'[a];[a][1]overlay=x=448:y=144:enable='gte(t,2)'[v]",
                   "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  // The right face is listed first, so pairing speakers by the detector's order would give the
  // wrong answer. The boxes count upwards: from 0.4 to 0.8 above the bottom is 0.2 to 0.6 from the
  // top, with its centre at 0.4.
  testing::FixedFaces detector({testing::faceAt(0.7, 0.4, 0.2, 0.4), testing::faceAt(0.1, 0.4, 0.2, 0.4)});
  // The turns keep 100 ms away from the switch at 2 s, so each sees one moving mouth. The last has
  // no speaker and must add no entry.
  const std::vector<RecipeMoments::Turn> turns{{0, 100, 1900}, {1, 2100, 3900}, {std::nullopt, 3900, 4000}};
  const auto faces = RecipeMedia::speakerFaces(file, turns, detector);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_NEAR(faces.at(0).x, 0.2, 1e-9);
  EXPECT_NEAR(faces.at(0).y, 0.4, 1e-9);  // from the top
  EXPECT_NEAR(faces.at(0).height, 0.4, 1e-9);
  EXPECT_NEAR(faces.at(1).x, 0.8, 1e-9);
  EXPECT_TRUE(RecipeMedia::speakerFaces(file, {}, detector).empty());
}

}  // namespace
}  // namespace brevanto
