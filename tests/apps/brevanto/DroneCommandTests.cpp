// brevanto drone analyze CLIP: a script-made drone clip, dark for 4 s and then open,
// with and without its flight log beside it; the analysis kept beside the clip and
// read back; the clip's failures and the command's own.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/DroneLogs.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

using testing::CommandTest;
using testing::runProgram;

class DroneCommand : public CommandTest {
 protected:
  // 8 s at 60 frames a second, named as a drone names its files.
  std::filesystem::path clip() {
    const auto file = dir / "DJI_0042.MP4";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=60", "-t", "8", "-vf",
                     "eq=brightness='if(lt(t,4),-0.7,0)':eval=frame", "-c:v", "libx264", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", file.string()});
    return file;
  }
};

TEST_F(DroneCommand, PrintsWhatTheAnalysisFoundAndKeepsItBesideTheClip) {
  const auto file = clip();
  const auto run = runProgram({"drone", "analyze", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("DJI_0042.MP4: 40 samples\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Reveal: at 4."), std::string::npos) << "where the picture opens up\n" << run.out;
  EXPECT_NE(run.out.find("% sure: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Horizon: no steady horizon found\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Frame rate: captured at 60 fps: every frame once at 30 fps is 0.5\u00D7\n"),
            std::string::npos)
      << run.out;
  ASSERT_TRUE(std::filesystem::is_regular_file(dir / "drone" / "DJI_0042.analysis.json"));

  // Read back from what was kept; another timeline rate changes only the note.
  const auto again = runProgram({"drone", "analyze", file.string(), "--fps", "24"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.substr(0, again.out.find("Frame rate:")), run.out.substr(0, run.out.find("Frame rate:")));
  EXPECT_NE(again.out.find("every frame once at 24 fps is 0.4\u00D7"), std::string::npos) << again.out;
  EXPECT_EQ(again.err.find("Drone analysis"), std::string::npos) << "measured again:\n" << again.err;
}

TEST_F(DroneCommand, AFlightLogBesideTheClipAddsTheClimbAndItsRate) {
  const auto file = clip();
  // 30 frames a second, rising 3.5 m a second on one spot.
  writeFileAtomically(dir / "DJI_0042.SRT", testing::droneFlightLog(240, "default", 47.37, 8.54, 12, 3.5));
  const auto run = runProgram({"drone", "analyze", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("40 samples, with its flight log\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", with the climb)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Move: rise-reveal, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sure: it climbs 2"), std::string::npos) << "about 28 m\n" << run.out;
  EXPECT_NE(run.out.find("Frame rate: captured at 30 fps: not fast enough to slow cleanly\n"), std::string::npos)
      << run.out;
}

TEST_F(DroneCommand, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  writeFileAtomically(dir / "broken.mov", "not a movie");
  const std::vector<Case> cases{
      {{"drone", "analyze", (dir / "missing.mov").string()}, "Can't open missing.mov."},
      {{"drone", "analyze", (dir / "broken.mov").string()}, "broken.mov"},
      {{"drone", "analyze"}, "Usage: brevanto drone analyze CLIP"},
      {{"drone", "look", (dir / "broken.mov").string()}, "Usage: brevanto drone analyze CLIP"},
      {{"drone", "analyze", (dir / "broken.mov").string(), "--fps", "0"}, "--fps needs a frame rate above 0"},
      {{"drone", "analyze", (dir / "broken.mov").string(), "--fps", "fast"}, "not \u201Cfast\u201D"},
  };
  for (const Case& c : cases) {
    const auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace brevanto
