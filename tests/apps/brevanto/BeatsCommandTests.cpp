// brevanto beats FILE: the beat grid printed as the JSON cut_to_beat keeps, exit 1
// without a steady beat, 2 for a file that cannot be read.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

using testing::CommandTest;
using testing::runProgram;

// Runs the beats command on synthesised audio and checks its exit status, output and error text.
// One test feeds a click track of known tempo and reads the printed JSON back. The other covers
// the failures, where status 1 leaves stdout empty and status 2 comes with an error message.
class BeatsCommand : public CommandTest {};

TEST_F(BeatsCommand, PrintsTheBeatGridAsJson) {
  const auto music = dir / "click.wav";
  // The lt() gate lets a 1 kHz tone through for 20 ms of every half second: 60 / 0.5 gives 120
  // bpm, and 10 s hold 20 clicks.
  testing::ffmpeg({"-f", "lavfi", "-i",
                   "aevalsrc='lt(mod(t,0.5),0.02)*0.8*sin(2*PI*1000*t)*exp(-mod(t,0.5)*200)':s=44100:d=10", "-c:a",
                   "pcm_s16le", music.string()});
  const auto run = runProgram({"beats", music.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j.size(), 5u);
  EXPECT_EQ(j["bpm"], 120);
  EXPECT_EQ(j["durationMs"], 10000);
  EXPECT_EQ(j["beats"].size(), 20u);
  EXPECT_GE(j["confidence"].get<double>(), 0.15);
}

TEST_F(BeatsCommand, SaysWhenThereIsNoBeatOrTheFileCannotBeRead) {
  const auto tone = testing::makeTone(dir / "short.wav", 3, 44100, 1);
  const auto none = runProgram({"beats", tone.string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("No steady beat"), std::string::npos) << none.err;

  writeFileAtomically(dir / "text.wav", "not a sound");
  const auto bad = runProgram({"beats", (dir / "text.wav").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(bad.err.empty());
  // Leaving out the file argument shares status 2 with an unreadable file.
  EXPECT_EQ(runProgram({"beats"}).status, 2);
}

}  // namespace
}  // namespace brevanto
