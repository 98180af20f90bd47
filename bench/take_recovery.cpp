// Repairing the screen track of a 10-minute 1080p take cut short (fragmented
// QuickTime without its fragment index, as a killed writer leaves it), side by
// side with `ffmpeg -c copy` of the same file into a QuickTime movie.
//
// Reports the wall time of each and the bytes each read from files (the
// process's, or the child's, read-character count), and our time over ffmpeg's
// (below 1.5 is the target). The repair puts its copy on disk (fsync) before it
// replaces the original; ffmpeg does not, so its time is also given with an fsync
// of its output. The source movie (x264, a key frame every 2 s, 30
// fps) is made once and cached in the build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/tracks/TrackRepair.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

// The read-character count of a process ("self" or a pid), from /proc.
long long readBytes(const std::string& process) {
  std::ifstream io("/proc/" + process + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// A 10-minute 1080p fragmented movie without its index, made once.
const fs::path& unfinishedTake() {
  static const fs::path file = [] {
    const fs::path cached = fs::path(BV_BINARY_DIR) / "bench-take-recovery-screen.mov";
    if (!fs::exists(cached)) {
      const fs::path whole = fs::path(BV_BINARY_DIR) / "bench-take-recovery-whole.mov";
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "600", "-c:v", "libx264",
                       "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", "-movflags",
                       "+frag_keyframe+empty_moov+default_base_moof", whole.string()});
      // Cut at the end of its last fragment: the index a finished writer adds goes.
      const auto shape = TrackRepair::layout(whole);
      fs::resize_file(whole, static_cast<std::uintmax_t>(shape->completeEnd));
      fs::rename(whole, cached);
    }
    return cached;
  }();
  return file;
}

void syncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RepairBesideFfmpegCopy(benchmark::State& state) {
  const fs::path& source = unfinishedTake();
  double ours = 0, theirs = 0, theirsSynced = 0;
  long long ourBytes = 0, theirBytes = 0;
  for (auto _ : state) {
    testing::ScratchFolder scratch;
    const fs::path copy = scratch / "screen.mov";
    fs::copy_file(source, copy);
    syncFile(copy);  // its writing done before the clock starts, as for the source ffmpeg reads

    const long long before = readBytes("self");
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = TrackRepair::repairIfUnfinished(copy);
    ours += seconds(std::chrono::steady_clock::now() - start);
    ourBytes += readBytes("self") - before;
    if (outcome != TrackRepair::Outcome::repaired) state.SkipWithError("the repair failed");

    std::vector<std::string> args{"ffmpeg", "-nostdin",      "-v", "error", "-y",
                                  "-i",     source.string(), "-c", "copy",  (scratch / "copy.mov").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto ffStart = std::chrono::steady_clock::now();
    pid_t child = -1;
    if (::posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ffmpeg did not start");
      break;
    }
    // Waited for without reaping, so its count can still be read.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    theirs += seconds(std::chrono::steady_clock::now() - ffStart);
    theirBytes += readBytes(std::to_string(child));
    ::waitpid(child, nullptr, 0);
    syncFile(scratch / "copy.mov");
    theirsSynced += seconds(std::chrono::steady_clock::now() - ffStart);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["ffmpeg_s"] = theirs / n;
  state.counters["ffmpeg_fsync_s"] = theirsSynced / n;
  state.counters["ours_over_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_over_ffmpeg_fsync"] = theirsSynced > 0 ? ours / theirsSynced : 0;
  state.counters["ours_read_MB"] = static_cast<double>(ourBytes) / n / 1e6;
  state.counters["ffmpeg_read_MB"] = static_cast<double>(theirBytes) / n / 1e6;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(source)) / 1e6;
}
BENCHMARK(BM_RepairBesideFfmpegCopy)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
