/*
 * Measures write speed in real scratch folders and checks that the test file is gone after
 * success, cancellation and a full volume alike. Failures must arrive as a FileError with the
 * system's own code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "LiveMounts.h"
#include "foundation/Files.h"
#include "storage/VolumeInfo.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

bool isEmptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

TEST(SpeedTest, WritesWholeBlocksAndLeavesNothingBehind) {
  testing::ScratchFolder scratch;
  // Zero bytes gives a speed of 0 and no division by an elapsed time of nothing.
  EXPECT_EQ(VolumeInfo::measureWriteSpeed(scratch.path(), 0), 0.0);
  EXPECT_TRUE(isEmptyFolder(scratch.path()));
  EXPECT_GT(VolumeInfo::measureWriteSpeed(scratch.path(), 1), 0.0);
  EXPECT_TRUE(isEmptyFolder(scratch.path()));

  std::stop_source stop;
  // Stopped before the call, so the outcome doesn't depend on timing.
  stop.request_stop();
  EXPECT_THROW(VolumeInfo::measureWriteSpeed(scratch.path(), 1, stop.get_token()), SpeedTestCancelled);
  EXPECT_TRUE(isEmptyFolder(scratch.path()));
}

TEST(SpeedTest, ReportsTheRealCauseWhenTheFileCannotBeMade) {
  testing::ScratchFolder scratch;
  try {
    VolumeInfo::measureWriteSpeed(scratch / "gone", 1);
    ADD_FAILURE() << "measured a folder that is not there";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOENT);
    // The sentence has to name the missing folder as the cause, not just report that measuring
    // failed.
    EXPECT_NE(std::string(e.what()).find("no such file"), std::string::npos) << e.what();
  }
}

TEST(SpeedTest, AFullVolumeFailsAndKeepsNoFile) {
  testing::ScratchFolder scratch;
  // 6 MiB cannot hold one 8 MiB block, so even a one-byte test runs out of space.
  auto tmpfs = testing::LiveMount::tmpfs(scratch / "small", 6 << 20);
  // Mounting may not be possible on every machine, so the test is skipped there.
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  try {
    VolumeInfo::measureWriteSpeed(tmpfs.path(), 1);
    ADD_FAILURE() << "a full volume was measured";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOSPC);
  }
  EXPECT_TRUE(isEmptyFolder(tmpfs.path()));
}

}  // namespace
}  // namespace brevanto
