// brevanto measure-faces, head-anchor, upscale and plan-zooms --screen-changes on
// files made with the ffmpeg command line.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "recorded/RecordedFixtures.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RecordedFilesCommand : public testing::CommandTest {
 protected:
  // Initialised after the base class, whose scratch folder it needs, so each test gets a fresh
  // copy.
  fs::path project = copyOfDemo("take.brevn");
};

TEST_F(RecordedFilesCommand, MeasureFacesMeasuresOnce) {
  testing::movingAstronaut(project / "camera.mov");
  auto run = runProgram({"measure-faces", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // One step every 250 ms from 0 to 3000, both ends included, makes 13.
  EXPECT_TRUE(contains(run.out, "camera.mov: measured 13 steps from 0 to 3000 ms, 8 with a face")) << run.out;
  const std::string stored = readFile(project / "faces" / "camera.json");

  // This range lies inside the one already measured, so the stored result must be enough and its
  // file must stay the same to the byte.
  run = runProgram({"measure-faces", project.string(), "camera.mov", "--from", "500", "--to", "1500"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "nothing was decoded")) << run.out;
  EXPECT_EQ(readFile(project / "faces" / "camera.json"), stored);

  // Cameras are looked up by their name in the project, so a path that leads out of it is refused.
  run = runProgram({"measure-faces", project.string(), "../camera.mov"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "The project has no camera file named \"../camera.mov\".")) << run.err;
}

TEST_F(RecordedFilesCommand, HeadAnchorPrintsTheHeadOrSaysThereIsNone) {
  testing::movingAstronaut(project / "camera.mov");
  auto run = runProgram({"head-anchor", project.string(), "--at", "500", "--size", "1280x720"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto anchor = nlohmann::json::parse(run.out);
  // The position is a fraction of the picture's width, not a pixel of the 1280 asked for.
  EXPECT_NEAR(anchor["x"].get<double>(), 0.355, 0.02);
  EXPECT_GT(anchor["size"].get<double>(), 0);

  run = runProgram({"head-anchor", project.string(), "--at", "2500"});
  // Status 1 means the command ran but found no face; status 2 is for input it cannot use.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "No face was found at 2500 ms of camera.mov.")) << run.err;
}

// The example take has no clicks: its zooms are only the screen's.
TEST_F(RecordedFilesCommand, PlanZoomsAddsScreenChanges) {
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xe0e0e0:s=960x540:r=30:d=6.4", "-vf",
                   "drawbox=x=600:y=100:w=240:h=216:color=0x2050a0:t=fill:enable='gte(t,2.5)'", "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", (project / "screen.mov").string()});
  // The plain run must be empty, so that a zoom in the second run can only come from the screen.
  const auto clicks = runProgram({"plan-zooms", project.string()});
  ASSERT_EQ(clicks.status, 0) << clicks.err;
  EXPECT_EQ(nlohmann::json::parse(clicks.out), nlohmann::json::array());
  const auto both = runProgram({"plan-zooms", project.string(), "--screen-changes"});
  ASSERT_EQ(both.status, 0) << both.err;
  const auto zooms = nlohmann::json::parse(both.out);
  ASSERT_EQ(zooms.size(), 1u) << both.out;
  // The box appears at 2500 ms; the zoom starts 100 ms before that and ends 2000 ms after it.
  EXPECT_EQ(zooms[0]["sourceStartMs"], 2400);
  EXPECT_EQ(zooms[0]["sourceEndMs"], 4500);
  EXPECT_EQ(zooms[0]["followsCursor"], false);
}

TEST_F(RecordedFilesCommand, UpscaleRefusesAndCtrlCCancels) {
  const fs::path tone = testing::makeTone(dir / "tone.m4a", 1, 48000, 1, "aac");
  auto run = runProgram({"upscale", tone.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "That file has no video.")) << run.err;
  EXPECT_FALSE(fs::exists(dir / "tone.2x.mov"));

  // Thirty seconds of video keep the upscaling busy long enough to be interrupted.
  const fs::path clip = dir / "clip.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=30", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", clip.string()});
  // The known content shows later that neither the refusal nor the cancelled run touched the file.
  writeFileAtomically(dir / "clip.2x.mov", "old");
  run = runProgram({"upscale", clip.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "add --overwrite")) << run.err;

  // A folder of its own keeps the log out of the entries searched below.
  const testing::ScratchFolder logs;
  const int pid =
      testing::startCommand({BV_PROGRAM, "upscale", clip.string(), "--overwrite"}, "/dev/null", logs / "err");
  bool writing = false;
  // Waits up to 30 s for the partial file. A signal sent before it exists would not test that it
  // is cleared away.
  for (int i = 0; i < 600 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& name : scratch.entries()) writing = writing || contains(name, ".clip.2x.mov.partial-");
  }
  EXPECT_TRUE(writing);
  ::kill(pid, SIGINT);
  const int status = testing::waitForCommand(pid);
  const std::string err = readFile(logs / "err");
  // 130 is 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(status, 130) << err;
  EXPECT_TRUE(contains(err, "Upscaling cancelled.")) << err;
  // The new video goes to the partial file first, so after a cancel the old one is whole and the
  // partial one is gone.
  EXPECT_EQ(readFile(dir / "clip.2x.mov"), "old");
  for (const auto& name : scratch.entries()) EXPECT_FALSE(contains(name, "partial")) << name;
}

}  // namespace
}  // namespace brevanto
