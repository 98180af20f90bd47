// A drone clip's frame analysis kept beside it: made once from a movie made with
// ffmpeg, read back while the clip is unchanged, made again once it changes.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/media/MediaInput.h"
#include "recorded/DroneFootage.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class DroneFootageTest : public testing::ScratchTest {};

void makeClip(const fs::path& file, const std::string& seconds) {
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x54:r=25", "-t", seconds, "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

TEST_F(DroneFootageTest, TheAnalysisIsKeptBesideTheClipWhileTheClipIsUnchanged) {
  const fs::path clip = dir / "camera.mov";
  makeClip(clip, "2");
  fs::path kept = clip;
  kept += DroneFootage::kAnalysisSuffix;

  const auto first = DroneFootage::clipAnalysis(clip);
  EXPECT_NEAR(double(first.size()), 10, 1) << "one sample every 200 ms";
  ASSERT_TRUE(fs::is_regular_file(kept));

  // What is kept is what is read: a marked copy comes back as it is.
  Json stored = parseJsonFile(kept);
  stored["samples"][0]["luma"] = 0.123;
  writeFileAtomically(kept, stored.dump());
  EXPECT_EQ(DroneFootage::clipAnalysis(clip).at(0).luma, 0.123);

  // A clip changed since is analysed again.
  fs::remove(clip);
  makeClip(clip, "3");
  const auto again = DroneFootage::clipAnalysis(clip);
  EXPECT_NEAR(double(again.size()), 15, 1);
  EXPECT_NE(again.at(0).luma, 0.123);

  EXPECT_THROW(DroneFootage::clipAnalysis(dir / "missing.mov"), MediaError);
  writeFileAtomically(dir / "broken.mov", "not a movie");
  EXPECT_THROW(DroneFootage::clipAnalysis(dir / "broken.mov"), MediaError);
}

}  // namespace
}  // namespace brevanto
