// brevanto find-gestures on the example project: a take without a camera file, and
// one with a camera on a computer without a hand-pose model.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using GesturesCommand = testing::CommandTest;

TEST_F(GesturesCommand, SaysWhyItFindsNone) {
  const fs::path project = copyOfDemo("Gestures.brevn");
  auto run = runProgram({"find-gestures", project.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "This take has no camera.\n");

  // The hand networks run on every sampled frame of a grey picture and find no hand.
  testing::makeMovie(project / "camera.mov", testing::solidSource("808080", 64, 48), 30);
  run = runProgram({"find-gestures", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "No hand gestures in this take.\n");

  run = runProgram({"find-gestures"});
  EXPECT_EQ(run.err, "Usage: brevanto find-gestures PROJECT.brevn\n");
}

}  // namespace
}  // namespace brevanto
