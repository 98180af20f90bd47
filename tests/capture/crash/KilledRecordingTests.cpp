/*
 * Kills a real recording in the middle of a take and checks that what it left on disk becomes a
 * project that plays. The test starts the program as a child process, polls its output folder for
 * a bundle with the recording marker, then polls the screen track until ten seconds can be read,
 * and sends SIGKILL. Recovery then runs inside the test process, and its result is judged through
 * the manifest, ffprobe, ffmpeg and the log.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "capture/QtTestSupport.h"
#include "capture/session/TakeRecovery.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

extern char** environ;

namespace brevanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The one bundle in `folder` once its take has left its marker; none in time.
std::optional<fs::path> markedBundle(const fs::path& folder, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and the next poll tries again.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (fs::exists(e.path() / ProjectBundle::recordingMarkerFile)) return e.path();
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// How much of a track still being written its complete fragments hold; 0 before
// the first fragment.
double writtenSeconds(const fs::path& track) {
  // These options make ffprobe print the bare number, with no section or key around it, so
  // std::stod can parse it.
  const auto run = testing::runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                        "default=noprint_wrappers=1:nokey=1", track.string()});
  try {
    return run.status == 0 ? std::stod(run.out) : 0;
  } catch (const std::exception&) {
    return 0;  // "N/A" before the first fragment
  }
}

class KilledRecording : public testing::ScratchTest {
 protected:
  // GTEST_SKIP returns from SetUp, so without the session neither the Qt application nor the test
  // body is reached.
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
  }
};

TEST_F(KilledRecording, ATakeKilledAfterTenSecondsIsRecoveredIntoAProjectThatPlays) {
  // The program's settings and data in the scratch folder, not the person's.
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path takes = dir / "takes";
  fs::create_directories(takes);
  std::vector<std::string> args{BV_PROGRAM, "record", "--no-mic", "--preset", "compact", "--into", takes.string()};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete before this loop and outlive
  // the spawn. posix_spawn finds the end by the null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  const auto bundle = markedBundle(takes, 30s);
  // Ten seconds of take in its file, however long a loaded machine takes to start
  // the sources after the marker is laid.
  if (bundle) {
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < until && writtenSeconds(*bundle / "screen.mov") < 10)
      std::this_thread::sleep_for(500ms);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An ASSERT leaves the test at once, so this one waits until the child is killed and reaped.
  ASSERT_TRUE(bundle) << "the take never started";
  // A program that had already exited by itself would fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  // With no manifest at this point, the one loaded below must come from the recovery.
  ASSERT_FALSE(fs::exists(*bundle / ProjectBundle::manifestFile));

  testing::LogCapture log("com.morvalen.Brevanto.capture");
  const auto repaired = recoverInterruptedTakesNow({takes}, fs::file_time_type::clock::now());
  ASSERT_EQ(repaired.size(), 1U);
  EXPECT_FALSE(fs::exists(*bundle / ProjectBundle::recordingMarkerFile));
  const Manifest m = Manifest::load(*bundle);
  ASSERT_FALSE(m.tracks.empty());
  EXPECT_EQ(m.tracks.front(), ProjectBundle::Track::screen);
  // The wait above aims at ten seconds; this bound leaves two of slack.
  EXPECT_GE(m.duration, 8.0);
  const fs::path screen = *bundle / "screen.mov";
  // Decodes the whole file and discards the output. At this log level stderr stays empty unless
  // ffmpeg meets an error.
  const testing::ProgramRun decode =
      testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", screen.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.err, "");
  const auto shown = testing::ffprobe(screen, {"-show_entries", "format=duration"});
  EXPECT_GE(std::stod(shown["format"]["duration"].get<std::string>()), 8.0);
  bool recovered = false;
  // rfind from position 0 can match only at the start of the line, so this is a prefix test.
  for (const auto& line : log.lines()) recovered |= line.rfind("Recovered interrupted take ", 0) == 0;
  EXPECT_TRUE(recovered) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace brevanto
