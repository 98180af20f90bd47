// Recording storage against the system's own tools, on the same folders:
// - the write-speed test next to `dd bs=8M count=32 oflag=direct conv=fsync` (the
//   same 256 MiB in the same uncached blocks, flush included), on a tmpfs and on
//   the disk; the two figures should agree within 10 %;
// - the verified move of a 2 GiB take (copy, flush, read back and compare both
//   sides, remove the original) next to `cp -r` followed by a flush of the
//   destination's file system; the move should take at most 1.2 times as long.
// The folders: BV_BENCH_DISK (default: the system's temporary folder) and
// BV_BENCH_TMPFS (default: /dev/shm).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "storage/OffloadQueue.h"
#include "storage/VolumeInfo.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSpeedBytes = 268'435'456;
constexpr std::int64_t kTakeBytes = std::int64_t{2} << 30;

fs::path folderFrom(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? fs::path(value) : fallback;
}

// A private folder for one benchmark, removed afterwards.
struct Scratch {
  fs::path path;
  explicit Scratch(const fs::path& parent) {
    std::string pattern = (parent / "brevanto-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Runs a program (no shell) and returns how long it took, or a negative time when
// it failed.
double timedRun(std::vector<std::string> args) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void speedTest(benchmark::State& state, const fs::path& parent) {
  Scratch scratch(parent);
  if (scratch.path.empty()) return state.SkipWithError("no folder to test in");
  double ours = 0;
  for (auto _ : state) ours = VolumeInfo::measureWriteSpeed(scratch.path, kSpeedBytes);
  const fs::path file = scratch.path / "dd.out";
  double dd =
      timedRun({"dd", "if=/dev/zero", "of=" + file.string(), "bs=8M", "count=32", "oflag=direct", "conv=fsync"});
  state.counters["direct_dd"] = dd > 0 ? 1 : 0;
  if (dd < 0)  // no direct I/O on this file system: dd through the cache, flushed
    dd = timedRun({"dd", "if=/dev/zero", "of=" + file.string(), "bs=8M", "count=32", "conv=fsync"});
  fs::remove(file);
  // dd reads its input between writes, and with direct I/O the device waits
  // meanwhile: that reading alone, timed apart, is left out of dd's write rate.
  const double ddRead = timedRun({"dd", "if=/dev/zero", "of=/dev/null", "bs=8M", "count=32"});
  const double ddWrite = dd > 0 && ddRead > 0 && dd > ddRead ? dd - ddRead : dd;
  state.counters["ours_MBps"] = ours / 1e6;
  state.counters["dd_MBps"] = dd > 0 ? kSpeedBytes / dd / 1e6 : 0;
  state.counters["dd_write_MBps"] = ddWrite > 0 ? kSpeedBytes / ddWrite / 1e6 : 0;
  state.counters["ours_over_dd_write"] = ddWrite > 0 ? ours / (kSpeedBytes / ddWrite) : 0;
}

void writeTake(const fs::path& bundle) {
  fs::create_directories(bundle);
  std::ofstream(bundle / "manifest.json") << R"({"version":1})";
  std::vector<char> block(8 << 20);
  std::mt19937_64 random(1);
  for (auto& c : block) c = static_cast<char>(random());
  std::ofstream media(bundle / "screen.mov", std::ios::binary);
  for (std::int64_t written = 0; written < kTakeBytes; written += static_cast<std::int64_t>(block.size())) {
    block[0] = static_cast<char>(written >> 23);  // no two blocks alike
    media.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

void move(benchmark::State& state, const fs::path& parent) {
  Scratch scratch(parent);
  if (scratch.path.empty()) return state.SkipWithError("no folder to test in");
  const fs::path a = scratch.path / "a", b = scratch.path / "b", copy = scratch.path / "cp";
  fs::create_directories(a);
  fs::create_directories(b);
  writeTake(a / "Talk.brevn");
  timedRun({"sync"});

  OffloadQueue queue;
  double moveSeconds = 0, cpSeconds = 0;
  bool forth = true;
  for (auto _ : state) {
    fs::create_directories(copy);
    const fs::path from = forth ? a : b;
    cpSeconds +=
        timedRun({"sh", "-c", "cp -r \"$0\" \"$1\" && sync -f \"$1\"", (from / "Talk.brevn").string(), copy.string()});
    fs::remove_all(copy);
    const auto start = Clock::now();
    queue.move(ProjectBundle{from / "Talk.brevn"}, forth ? b : a);
    moveSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    forth = !forth;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["move_MBps"] = kTakeBytes / (moveSeconds / n) / 1e6;
  state.counters["cp_sync_MBps"] = kTakeBytes / (cpSeconds / n) / 1e6;
  state.counters["move_over_cp"] = moveSeconds / cpSeconds;
  state.counters["peak_MiB"] = static_cast<double>(bench::peakBytes()) / (1 << 20);
}

}  // namespace

BENCHMARK_CAPTURE(speedTest, tmpfs, folderFrom("BV_BENCH_TMPFS", "/dev/shm"))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(speedTest, disk, folderFrom("BV_BENCH_DISK", fs::temp_directory_path()))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(move, tmpfs, folderFrom("BV_BENCH_TMPFS", "/dev/shm"))->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(move, disk, folderFrom("BV_BENCH_DISK", fs::temp_directory_path()))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
