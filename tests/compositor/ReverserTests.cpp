// Reversed copies: a take whose pictures show their own index (as a grey level)
// comes out backwards, is written once and found again, and a pass that fails or
// is stopped leaves no copy and no partial file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "compositor/CompositionBuilder.h"
#include "compositor/ProjectFixtures.h"
#include "compositor/Reverser.h"
#include "platform/video/ReverseVideo.h"
#include "platform/video/VideoDecoder.h"
#include "support/MediaFiles.h"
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

TEST_F(ReverserTest, KeyframesOneAndTenSecondsApartGiveTheSamePicturesWithinOneChunk) {
  // 150 pictures whose grey level grows by 1.7 a picture (rounded down), with
  // B-pictures, keyframes 1 s and 10 s apart; the source is turned a quarter.
  for (const int gop : {30, 300}) {
    SCOPED_TRACE(gop);
    const fs::path plain = dir / "plain.mov";
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=128x72:r=30,format=gray,geq=lum='1.7*N'", "-frames:v", "150",
                     "-c:v", "libx264", "-g", std::to_string(gop), "-qp", "0", "-pix_fmt", "yuv420p", plain.string()});
    testing::ffmpeg(
        {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", (bundle.url / "screen.mov").string()});
    fs::remove_all(bundle.url / "assets");
    const fs::path copy = Reverser::reversedCopy(T::screen, bundle, 500, 4500);
    VideoDecoder decoder(copy, 0, {});
    // Pictures 15 to 134 lie in [500, 4500): 134 shows first, each earlier one 1/30 s later.
    for (int k = 0; k < 120; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(greyAt(decoder, k * 1000.0 / 30 + 5), std::floor(1.7 * (134 - k)), 1.0);
    }
    // HEVC in QuickTime under "hvc1", the source's size and turn, BT.709, no sound.
    const auto probe = testing::ffprobe(copy, {"-show_streams", "-show_format"});
    ASSERT_EQ(probe["streams"].size(), 1u);
    const auto& video = probe["streams"][0];
    EXPECT_EQ(video["codec_name"], "hevc");
    EXPECT_EQ(video["codec_tag_string"], "hvc1");
    EXPECT_EQ(video["width"], 128);
    EXPECT_EQ(video["height"], 72);
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["nb_frames"], "120");
    // The last picture keeps its 1/30 s, so the copy lasts as long as the stretch.
    EXPECT_NEAR(std::stod(video["duration"].get<std::string>()), 4.0, 0.002);
    EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mov"), std::string::npos);
    auto rotation = [](const nlohmann::json& stream) {
      for (const auto& side : stream.value("side_data_list", nlohmann::json::array()))
        if (side.value("side_data_type", "") == "Display Matrix") return side.value("rotation", 0);
      return 0;
    };
    const auto source = testing::ffprobe(bundle.url / "screen.mov", {"-show_streams"})["streams"][0];
    EXPECT_NE(rotation(source), 0);
    EXPECT_EQ(rotation(video), rotation(source)) << video.dump();

    // What is read at once stays within one quarter second of pictures.
    const ReverseReport report =
        writeReversedVideo(bundle.url / "screen.mov", dir / "direct.mov", 500, 4500, ReverseOptions{});
    EXPECT_EQ(report.pictures, 120);
    EXPECT_EQ(report.perChunk, 8);
    EXPECT_LE(report.mostHeld, report.perChunk);
  }
}

TEST_F(ReverserTest, EmptyStretchesSoundTracksAndTimesPastTheEndAreHandledSoundly) {
  // An empty or backwards stretch is refused before anything is written.
  for (const auto& [from, to] : std::vector<std::pair<double, double>>{{500, 500}, {800, 200}}) {
    try {
      Reverser::reversedCopy(T::screen, bundle, from, to);
      ADD_FAILURE() << "an empty stretch was written";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), kReverseEmptyRange);
    }
  }
  EXPECT_TRUE(assetFiles(bundle.url).empty());

  // A microphone track has no pictures to reverse.
  testing::makeTone(bundle.url / "mic.mov", 1, 48000, 1, "aac");
  try {
    Reverser::reversedCopy(T::microphone, bundle, 0, 500);
    ADD_FAILURE() << "a sound track was reversed";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The recording has no video to reverse.");
  }
  EXPECT_TRUE(assetFiles(bundle.url).empty());

  // An end far past the recording's (a corrupt duration) reads to the last picture
  // once, not chunk by chunk through the missing hours.
  const fs::path copy = Reverser::reversedCopy(T::screen, bundle, 500, 3.6e9);
  VideoDecoder decoder(copy, 0, {});
  EXPECT_NEAR(greyAt(decoder, 5), 8 * 29, 6);  // the last of the 30 pictures first
  EXPECT_NEAR(greyAt(decoder, 14 * 1000.0 / 30 + 5), 8 * 15, 6);
  // A stretch wholly past the end has nothing in it.
  EXPECT_THROW(Reverser::reversedCopy(T::screen, bundle, 5000, 6000), Error);
}

TEST_F(ReverserTest, TwoPassesAtOnceWriteOneCopyAndAKilledPassLeavesNoCopy) {
  testing::makeMovie(bundle.url / "screen.mov", countingSource(320, 180), 150);
  std::vector<fs::path> made(2);
  {
    std::jthread a([&] { made[0] = Reverser::reversedCopy(T::screen, bundle, 0, 5000); });
    std::jthread b([&] { made[1] = Reverser::reversedCopy(T::screen, bundle, 0, 5000); });
  }
  EXPECT_EQ(made[0], made[1]);
  EXPECT_EQ(assetFiles(bundle.url), std::vector<fs::path>{"reversed-screen-0-5000.mov"});

  // A pass killed while it writes leaves only its hidden partial; the next pass
  // writes the copy whole and clears what the dead one left.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      Reverser::reversedCopy(T::screen, bundle, 100, 5000);
    } catch (...) {
    }
    ::_exit(0);
  }
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    for (const auto& name : assetFiles(bundle.url)) seen = seen || name.string().starts_with(".partial-");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(fs::exists(bundle.url / "assets" / "reversed-screen-100-5000.mov"));
  const fs::path copy = Reverser::reversedCopy(T::screen, bundle, 100, 5000);
  // Pictures 3 to 149.
  EXPECT_EQ(testing::ffprobe(copy, {"-show_streams"})["streams"][0]["nb_frames"], "147");
  EXPECT_EQ(assetFiles(bundle.url),
            (std::vector<fs::path>{"reversed-screen-0-5000.mov", "reversed-screen-100-5000.mov"}));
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
