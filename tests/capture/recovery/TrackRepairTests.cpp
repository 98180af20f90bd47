#include <gtest/gtest.h>

#include "capture/recovery/RecoveryFixtures.h"
#include "capture/tracks/TrackRepair.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace testing;
namespace fs = std::filesystem;

double startTime(const fs::path& file) {
  return std::stod(
      ffprobe(file, {"-show_entries", "stream=start_time"})["streams"][0]["start_time"].get<std::string>());
}

// Where the packets stored before byte `end` of a file end, in seconds: what a
// repair keeping the file's complete fragments keeps. A writer on a loaded machine
// falls behind, so how much of a killed take reached the file varies.
double secondsStoredBefore(const fs::path& file, std::int64_t end) {
  const auto probe = ffprobe(file, {"-select_streams", "0", "-show_entries", "packet=pts_time,duration_time,pos"});
  double last = 0;
  for (const auto& p : probe["packets"]) {
    if (!p.contains("pos") || !p.contains("pts_time") || std::stoll(p["pos"].get<std::string>()) >= end) continue;
    const double duration = p.contains("duration_time") ? std::stod(p["duration_time"].get<std::string>()) : 0.0;
    last = std::max(last, std::stod(p["pts_time"].get<std::string>()) + duration);
  }
  return last;
}

class TrackRepairTest : public ScratchTest {
 protected:
  fs::path killed(const std::string& name) {
    fs::copy_file(killedTake() / name, dir / name);
    return dir / name;
  }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
    return found;
  }
};

TEST_F(TrackRepairTest, KilledTracksAreCopiedIntoFinishedFilesThatDecodeToTheirEnd) {
  for (const char* name : {"screen.mov", "mic.mov"}) {
    SCOPED_TRACE(name);
    const fs::path file = killed(name);
    const auto before = TrackRepair::layout(file);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->fragmented);
    EXPECT_FALSE(before->finished) << "a killed writer leaves no fragment index";
    const double startBefore = startTime(file);
    const double stored = secondsStoredBefore(file, before->completeEnd);

    EXPECT_EQ(TrackRepair::repairIfUnfinished(file), TrackRepair::Outcome::repaired);
    const auto after = TrackRepair::layout(file);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->finished);
    EXPECT_TRUE(decodesCleanly(file));
    const auto seconds = TrackRepair::duration(file);
    ASSERT_TRUE(seconds);
    // Every complete fragment is kept, and nothing more.
    EXPECT_GE(stored, 1.9) << "fragments close at key frames, at least every 2 s";
    EXPECT_NEAR(*seconds, stored, 0.05);
    EXPECT_LE(*seconds, kKilledTakeSeconds + 0.05);
    // The encoder's priming before 0 is left to the index, which skips it as before.
    EXPECT_NEAR(startTime(file), std::max(0.0, startBefore), 1e-3) << "the track keeps its place on the take's clock";
    EXPECT_EQ(TrackRepair::repairIfUnfinished(file), TrackRepair::Outcome::clean) << "once is enough";
  }
  EXPECT_EQ(entries().size(), 2U) << "no copy is left beside the files";
}

TEST_F(TrackRepairTest, AFragmentTornMidWriteIsCutBackToTheOneBefore) {
  const fs::path whole = killed("screen.mov");
  const auto wholeShape = TrackRepair::layout(whole);
  ASSERT_TRUE(wholeShape);
  fs::copy_file(whole, dir / "torn.mov");
  const fs::path torn = dir / "torn.mov";
  ASSERT_EQ(TrackRepair::repairIfUnfinished(whole), TrackRepair::Outcome::repaired);
  const double wholeSeconds = *TrackRepair::duration(whole);

  // The last complete fragment's data stops short, as when the power goes
  // mid-write. (A writer that fell behind may have been killed mid-fragment
  // itself: what follows the last complete one goes first.)
  fs::resize_file(torn, static_cast<std::uintmax_t>(wholeShape->completeEnd) - 600);
  const auto shape = TrackRepair::layout(torn);
  ASSERT_TRUE(shape);
  EXPECT_LT(shape->completeEnd, static_cast<std::int64_t>(fs::file_size(torn)));
  const double claimed = probedSeconds(torn);
  const double stored = secondsStoredBefore(torn, shape->completeEnd);

  EXPECT_EQ(TrackRepair::repairIfUnfinished(torn), TrackRepair::Outcome::repaired);
  EXPECT_TRUE(decodesCleanly(torn));
  const double kept = *TrackRepair::duration(torn);
  EXPECT_LT(kept, claimed) << "the torn fragment's length is not kept";
  EXPECT_NEAR(kept, stored, 0.05) << "the fragments before the torn one";
  EXPECT_LT(kept, wholeSeconds - 0.02) << "one fragment less than the untorn file";
}

TEST_F(TrackRepairTest, WhatCannotBeRepairedIsLeftByteForByte) {
  const fs::path header = killed("screen.mov");
  fs::resize_file(header, 700);  // cut inside the file's start: no fragment at all
  writeFileAtomically(dir / "garbage.mov", std::string(5000, 'x'));
  writeFileAtomically(dir / "empty.mov", "");
  for (const fs::path& file : {header, dir / "garbage.mov", dir / "empty.mov"}) {
    SCOPED_TRACE(file.filename());
    const std::string bytes = readFile(file);
    EXPECT_EQ(TrackRepair::repairIfUnfinished(file), TrackRepair::Outcome::failed);
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_FALSE(TrackRepair::duration(file));
  }
  EXPECT_EQ(entries().size(), 3U) << "no copy is left beside the files";
}

TEST_F(TrackRepairTest, FinishedFilesAreLeftAlone) {
  const fs::path plain = makeExactTone(dir / "plain.mov", samplesFor(0.5));
  const std::string bytes = readFile(plain);
  EXPECT_EQ(TrackRepair::repairIfUnfinished(plain), TrackRepair::Outcome::clean);
  EXPECT_EQ(readFile(plain), bytes);
  EXPECT_DOUBLE_EQ(*TrackRepair::duration(plain), 0.5);
}

}  // namespace
}  // namespace brevanto
