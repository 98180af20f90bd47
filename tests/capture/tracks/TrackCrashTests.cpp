#include <gtest/gtest.h>

#include "capture/tracks/TrackTestSupport.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace testing;
using Json = nlohmann::json;

constexpr double kTakeSeconds = 5.5;

// The last decodable time of a file's one stream, decoding every packet on the way.
double decodedUntil(const std::filesystem::path& file) {
  const ProgramRun decode = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0) << decode.err;
  const Json frames = ffprobe(file, {"-show_entries", "packet=pts_time,duration_time"})["packets"];
  if (frames.empty()) return 0;
  const Json& last = frames.back();
  return std::stod(last["pts_time"].get<std::string>()) + std::stod(last["duration_time"].get<std::string>());
}

TEST(TrackCrashTest, AWriterKilledMidTakeLeavesFilesThatDecodeUpToTheLastFragment) {
  ScratchFolder scratch;
  ASSERT_TRUE(recordAndKill(scratch.path(), kTakeSeconds));

  for (const char* name : {"screen.mov", "mic.mov"}) {
    SCOPED_TRACE(name);
    const double until = decodedUntil(scratch / name);
    // Fragments close every 2 s: at most the one under way is lost.
    EXPECT_GE(until, kTakeSeconds - 2.0);
    EXPECT_LE(until, kTakeSeconds);
  }
}

}  // namespace
}  // namespace brevanto
