// A take's delivery measured from its folder: looking away on a camera made with
// ffmpeg, with detectors that find a face, none, or fail.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "recorded/DeliveryMeasure.h"
#include "recorded/RecordedFixtures.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The generated pattern shows no face of its own, so each result in these tests comes from the
// detector passed in. Returns the path it was given, so a call can stand directly as an argument.
fs::path cameraMovie(const fs::path& file, double seconds) {
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x360:r=10:d=" + std::to_string(seconds), "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

// Fails every other picture; finds nothing in the rest.
class FlakyFaces final : public FaceDetector {
 public:
  // Goes through detect, so it advances the same counter, and a failed picture comes out as an
  // empty list.
  std::vector<DetectedFace> faces(const QImage& image) override {
    return detect(image).value_or(std::vector<DetectedFace>{});
  }
  // An empty optional means the detection failed; an empty list means it worked and saw nobody.
  // The first call succeeds, so six calls give three of each.
  std::optional<std::vector<DetectedFace>> detect(const QImage&) override {
    if (++calls % 2 == 0) return std::nullopt;
    return std::vector<DetectedFace>{};
  }
  int calls = 0;
};

class Delivery : public testing::ScratchTest {};

TEST_F(Delivery, LookingAwayByDetector) {
  const fs::path camera = cameraMovie(dir / "camera.mov", 6);
  testing::FixedFaces facing({testing::faceAt(0.3, 0.3, 0.3, 0.4)});
  // An optional without a value never equals 0.0, so this also proves that a measurement was made.
  EXPECT_EQ(measureLookingAway(camera, 180, &facing), 0.0);
  EXPECT_EQ(facing.calls.load(), 6) << "one frame a second";

  // The small face comes first in the list but is only 0.1 high against 0.4, so the turned one
  // must decide the result.
  DetectedFace turned = testing::faceAt(0.3, 0.3, 0.3, 0.4);
  turned.yaw = 0.36;
  DetectedFace small = testing::faceAt(0.1, 0.1, 0.1, 0.1);
  testing::FixedFaces tallestTurned({small, turned});
  EXPECT_EQ(measureLookingAway(camera, 3, &tallestTurned), 1.0);
  EXPECT_EQ(tallestTurned.calls.load(), 3) << "at most the samples asked for";

  testing::FixedFaces nobody({});
  EXPECT_EQ(measureLookingAway(camera, 180, &nobody), 1.0) << "no face counts as looking away";

  FlakyFaces flaky;
  // The three pictures that worked all lack a face, so the share is 3 of 3; dividing by all six
  // would give 0.5.
  EXPECT_EQ(measureLookingAway(camera, 180, &flaky), 1.0) << "failed frames are left out, not counted as away";
  EXPECT_EQ(flaky.calls, 6);

  // These check for a missing value, not for zero: an optional holding 0.0 would still count as
  // true.
  EXPECT_FALSE(measureLookingAway(camera, 180, nullptr)) << "no detector, no measurement";
  EXPECT_FALSE(measureLookingAway(cameraMovie(dir / "short.mov", 1), 180, &facing)) << "1 second is too short";
  EXPECT_FALSE(measureLookingAway(dir / "missing.mov", 180, &facing));
  std::stop_source stop;
  stop.request_stop();
  // A stop requested before the start gives no result, not a share of the frames seen so far.
  EXPECT_FALSE(measureLookingAway(camera, 180, &facing, stop.get_token()));
}

TEST_F(Delivery, ReportOfAFolder) {
  const fs::path take = dir / "take.brevn";
  fs::create_directories(take);
  testing::FixedFaces nobody({});
  EXPECT_FALSE(buildDeliveryReport(take, {}, &nobody)) << "no transcript";

  Transcript transcript;
  transcript.locale = "en-US";
  // Word starts are 400 ms apart and each word lasts 300 ms, so the eighth ends at 3100 ms: 8
  // words in 3.1 s is 154.8 a minute, rounded to 155 below.
  for (int i = 0; i < 8; ++i) transcript.words.push_back(testing::word("word", i * 400.0, i * 400.0 + 300));
  transcript.save(take);
  Manifest manifest;
  // The camera movie lies in the folder but is not listed as a track, and the manifest decides
  // whether it is measured.
  manifest.tracks = {ProjectBundle::Track::screen};
  manifest.write(take);
  cameraMovie(take / "camera.mov", 3);
  const auto withoutCamera = buildDeliveryReport(take, {}, &nobody);
  ASSERT_TRUE(withoutCamera);
  EXPECT_FALSE(withoutCamera->toJson().contains("lookingAway"));
  EXPECT_EQ(withoutCamera->wordsPerMinute, 155);

  manifest.tracks.push_back(ProjectBundle::Track::camera);
  manifest.write(take);
  writeFileAtomically(take / "script.md", "# Talk\n\n## Intro\nword word word word\n");
  const auto report = buildDeliveryReport(take, {}, &nobody);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->lookingAway, 1.0);
  ASSERT_EQ(report->parts.size(), 1u);
  EXPECT_EQ(report->parts[0].title, "Intro");
  EXPECT_EQ(report->tips.size(), 1u) << report->toJson().dump();
}

}  // namespace
}  // namespace brevanto
