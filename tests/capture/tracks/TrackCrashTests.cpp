#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/tracks/TrackTestSupport.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace testing;
using Json = nlohmann::json;

constexpr double kTakeSeconds = 5.5;

// In a child process: a screen and a microphone track written in real time until
// `kTakeSeconds` of take time, then word to the parent, then nothing until the
// parent kills it.
[[noreturn]] void recordUntilKilled(const std::filesystem::path& dir, int ready) {
  SerialQueue queue("crash-take");
  TrackWriter screen(dir / "screen.mov", TrackWriter::Video{VideoCodec::hevc, {320, 180}, 30, 1e6, {}}, queue);
  TrackWriter mic(dir / "mic.mov", TrackWriter::Audio{true, kCompressedAudioBitRatePerChannel}, queue);
  const AudioFormat format{48'000, 2, SampleType::float32};
  const auto start = std::chrono::steady_clock::now();
  queue.run([&] {
         for (int k = 0; k < int(kTakeSeconds * 30); ++k) {
           std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1'000'000 / 30));
           screen.append(movingPicture(320, 180, k), seconds(k / 30.0));
           const auto sound = tone(format, 1600, k * 1600);  // 1/30 s
           mic.appendAudio(sound, sound->presentationTime);
         }
       })
      .waitForFinished();
  // What the encoders still hold reaches the muxer; the fragment under way stays in memory.
  std::this_thread::sleep_for(500ms);
  const char byte = 1;
  (void)::write(ready, &byte, 1);
  for (;;) ::pause();
}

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
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    recordUntilKilled(scratch.path(), pipe[1]);
  }
  ::close(pipe[1]);
  pollfd wait{pipe[0], POLLIN, 0};
  const bool ready = ::poll(&wait, 1, 60'000) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe[0]);
  ASSERT_TRUE(ready) << "the child never got through its take";
  ASSERT_TRUE(WIFSIGNALED(status));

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
