#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/Files.h"
#include "foundation/TemporaryFiles.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class TemporaryFiles : public testing::ScratchTest {};

// A process stopped by a signal removes the temporary files it still holds, and
// then ends as the signal says; files it gave up earlier are not touched.
TEST_F(TemporaryFiles, ASignalRemovesTheFilesStillHeldThenEndsTheProcess) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path held = dir / "held.wav";
    const fs::path given = dir / "given-up.wav";
    const auto run = testing::runInChild([&] {
      writeFileAtomically(held, "audio");
      writeFileAtomically(given, "audio");
      removeOnSignal(given);
      removeTemporaryFile(given);
      writeFileAtomically(given, "someone else's now");
      removeOnSignal(held);
      ::raise(signal);
      return 0;  // not reached
    });
    EXPECT_EQ(run.signal, signal);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(fs::exists(given));
    fs::remove(given);
  }
}

// A handler the program set up before keeps its say after the files are removed.
TEST_F(TemporaryFiles, AnEarlierHandlerStillRuns) {
  const fs::path held = dir / "held.wav";
  const auto run = testing::runInChild([&] {
    static volatile sig_atomic_t handled = 0;
    struct sigaction own {};
    own.sa_handler = [](int) { handled = 1; };
    sigemptyset(&own.sa_mask);
    ::sigaction(SIGTERM, &own, nullptr);
    writeFileAtomically(held, "audio");
    removeOnSignal(held);
    ::raise(SIGTERM);
    return handled == 1 ? 7 : 1;
  });
  EXPECT_EQ(run.status, 7);
  EXPECT_FALSE(fs::exists(held));
}

TEST_F(TemporaryFiles, FreeSpaceIsCheckedBeforeWriting) {
  EXPECT_NO_THROW(requireFreeSpace(dir, 1));
  try {
    requireFreeSpace(dir, std::uintmax_t{1} << 62);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOSPC);
    const std::string sentence = e.what();
    EXPECT_TRUE(sentence.starts_with("There is not enough free space in " + dir.string() + ": ")) << sentence;
  }
  EXPECT_NO_THROW(requireFreeSpace(dir / "missing", std::uintmax_t{1} << 62));  // the write will say why
}

}  // namespace
}  // namespace brevanto
