// Reversed copies: a take whose pictures show their own index (as a grey level)
// comes out backwards, is written once and found again, and a pass that fails or
// is stopped leaves no copy and no partial file behind.
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/CompositionBuilder.h"
#include "compositor/ProjectFixtures.h"
#include "compositor/Reverser.h"
#include "platform/video/VideoDecoder.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using T = ProjectBundle::Track;

// 30 pictures a second whose grey level is 8 times their index.
std::string countingSource(int width, int height) {
  return fmt::format("color=c=black:s={}x{}:r=30,format=gray,geq=lum='8*N'", width, height);
}

int greyAt(VideoDecoder& decoder, double ms) {
  const auto frame = decoder.frameAt(MediaTime::fromMs(ms));
  if (!frame) return -1;
  const std::uint8_t* p = frame->pixels + (frame->height / 2) * frame->bytesPerRow + 4 * (frame->width / 2);
  return p[1];
}

std::vector<fs::path> assetFiles(const fs::path& project) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(project / "assets", ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

class ReverserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.url = dir / "take.brevn";
    fs::create_directories(bundle.url);
    testing::makeMovie(bundle.url / "screen.mov", countingSource(128, 72), 30);
  }
  testing::ScratchFolder dir;
  ProjectBundle bundle;
};

TEST_F(ReverserTest, TheCopyRunsBackwardsFromTheStretchsLastPicture) {
  // Every picture its own keyframe, and one keyframe for all (read a few chunks at a time).
  const std::vector<std::string> kinds{"png", "h264"};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind);
    if (kind == "h264") {
      fs::remove_all(bundle.url / "assets");
      testing::ffmpeg({"-f", "lavfi", "-i", countingSource(128, 72), "-frames:v", "30", "-c:v", "libx264", "-g", "300",
                       "-qp", "0", "-pix_fmt", "yuv420p", (bundle.url / "screen.mov").string()});
    }
    const fs::path copy = Reverser::reversedCopy(T::screen, bundle, 200, 800);
    EXPECT_EQ(copy, bundle.url / "assets" / "reversed-screen-200-800.mov");
    VideoDecoder decoder(copy, 0, {});
    // Pictures 6 to 23 lie in [200, 800): 23 shows first, each earlier one 1/30 s later.
    for (int k = 0; k < 18; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(greyAt(decoder, k * 1000.0 / 30 + 5), 8 * (23 - k), 6);
    }
    EXPECT_EQ(assetFiles(bundle.url), std::vector<fs::path>{"reversed-screen-200-800.mov"});
  }
}

TEST_F(ReverserTest, ACopyIsWrittenOnceAndReused) {
  const fs::path copy = Reverser::reversedCopy(T::screen, bundle, 0, 1000.9);
  EXPECT_EQ(copy.filename(), "reversed-screen-0-1000.mov");
  const auto written = fs::last_write_time(copy);
  // What a half-finished pass left behind is no copy and is never read.
  testing::writeLines(bundle.url / "assets" / ".partial-1-0-reversed-screen-0-2000.mov", {"half"});
  EXPECT_EQ(Reverser::reversedCopy(T::screen, bundle, 0, 1000.2), copy);
  EXPECT_EQ(fs::last_write_time(copy), written);

  // Two builds of a reversed segment: the second opens the copy the first wrote.
  Manifest m = testing::takeManifest(128, 72, {T::screen}, 1);
  auto backwards = testing::seg("r", 0, 1000);
  backwards.reversed = true;
  const auto d = testing::plainEdit(m, {backwards});
  const auto first = buildComposition(bundle, m, d);
  const auto second = buildComposition(bundle, m, d);
  EXPECT_EQ(fs::last_write_time(copy), written);
  EXPECT_EQ(second.asset.track(kScreenTrackID)->segments.at(0).source->media.file.filename(), copy.filename());
}

TEST_F(ReverserTest, AFailedPassLeavesNothingUnderEitherName) {
  // No camera was recorded: the pass fails and the build fails with it.
  EXPECT_THROW(Reverser::reversedCopy(T::camera, bundle, 0, 500), Error);
  testing::writeLines(bundle.url / "camera.mov", {"not a movie"});
  EXPECT_THROW(Reverser::reversedCopy(T::camera, bundle, 0, 500), Error);
  EXPECT_TRUE(assetFiles(bundle.url).empty());
}

TEST_F(ReverserTest, ALongStretchWrittenInTwoHalvesJoinsWithoutASeam) {
  // 150 pictures whose grey level grows by 1.7 a picture (rounded down), keyframes
  // 10 s apart.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=128x72:r=30,format=gray,geq=lum='1.7*N'", "-frames:v", "150",
                   "-c:v", "libx264", "-g", "300", "-qp", "0", "-pix_fmt", "yuv420p",
                   (bundle.url / "screen.mov").string()});
  const fs::path copy = Reverser::reversedCopy(T::screen, bundle, 500, 4500);
  VideoDecoder decoder(copy, 0, {});
  // Pictures 15 to 134 lie in [500, 4500): 134 shows first, and the half that
  // starts at picture 74 follows picture 75 without a gap or a repeat.
  for (int k = 0; k < 120; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(greyAt(decoder, k * 1000.0 / 30 + 5), std::floor(1.7 * (134 - k)), 1.0);
  }
}

TEST_F(ReverserTest, AStoppedBuildEndsAsStoppedAndLeavesNothingInTheAssets) {
  // Ten seconds of pictures: the pass is still writing when the stop comes.
  testing::makeMovie(bundle.url / "screen.mov", countingSource(640, 360), 300);
  Manifest m = testing::takeManifest(640, 360, {T::screen}, 10);
  auto backwards = testing::seg("r", 0, 10000);
  backwards.reversed = true;
  const auto d = testing::plainEdit(m, {backwards});
  std::stop_source stop;
  BuildOptions options;
  options.stop = stop.get_token();
  {
    const auto watcher = testing::stopOnceAPartialCopyShows(bundle.url, stop);
    EXPECT_THROW(buildComposition(bundle, m, d, options), BuildCancelled);
  }
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_TRUE(assetFiles(bundle.url).empty());
  // Stopped before it starts: no pass at all.
  EXPECT_THROW(buildComposition(bundle, m, d, options), BuildCancelled);
  EXPECT_TRUE(assetFiles(bundle.url).empty());
}

}  // namespace
}  // namespace brevanto
