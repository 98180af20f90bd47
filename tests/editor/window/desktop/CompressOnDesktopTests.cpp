// "Compress a Video…" from the program's keys on a desktop session of its own, as a
// person would: Ctrl+Shift+K in the editor window opens the chooser, a video of the
// person's is chosen in it, and the compressed file appears beside it. A screenshot
// of the chooser goes to <build>/screenshots.
#include <gtest/gtest.h>

#include <chrono>

#include "support/DesktopEditor.h"
#include "support/DesktopHands.h"
#include "support/DesktopWindows.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CompressOnDesktop, TheChosenVideoIsCompressedBesideItself) {
  testing::ScratchFolder scratch;
  testing::DesktopEditor program(BV_PROGRAM, scratch.path());
  const fs::path video = scratch.path() / "home" / "Videos" / "Launch talk.mov";
  fs::create_directories(video.parent_path());
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
                   "sine=frequency=500:sample_rate=48000:duration=3", "-c:v", "mpeg4", "-q:v", "1", "-c:a", "pcm_s16le",
                   "-shortest", video.string()});
  ASSERT_TRUE(program.open(std::pair{1200, 900}));
  ASSERT_TRUE(testing::waitForFirstFrame(program.windowId()));

  program.key("ctrl+shift+k");
  const auto chooser = testing::waitForWindow("Choose a video to compress", 20s);
  ASSERT_TRUE(chooser) << "the chooser opens";
  fs::create_directories(BV_BINARY_DIR "/screenshots");
  testing::grabScreen(testing::windowGeometry(*chooser), BV_BINARY_DIR "/screenshots/compress-desktop-chooser.png");
  ASSERT_TRUE(testing::chooseInFileDialog("Choose a video to compress", video)) << "the chooser takes the video";

  const fs::path beside = video.parent_path() / "Launch talk (compressed).mp4";
  ASSERT_TRUE(testing::waitFor(
      [&] {
        if (!fs::is_regular_file(beside)) return false;
        // Written under a partial name and renamed: once it is there it is whole.
        for (const auto& entry : fs::directory_iterator(video.parent_path()))
          if (entry.path().filename().string().find("partial") != std::string::npos) return false;
        return true;
      },
      60s))
      << "the compressed file beside the video; the program said: " << program.errors();
  const auto streams = testing::ffprobe(beside, {"-show_streams"})["streams"];
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["width"], 640) << "never made larger";
  EXPECT_TRUE(fs::is_regular_file(video)) << "the original stays";
}

}  // namespace
}  // namespace brevanto
