// How long the main thread stops when the store follows a mount event, with ten
// locations, one of them on a mount that hangs. The storage views redraw from the
// store's fields only; what a mount event costs the main thread is the store's own
// volume event: starting every location's check, then taking in their answers as
// they arrive. The hung mount is a FUSE mount whose server never answers, so every
// access to it waits; it needs root and /dev/fuse (skipped otherwise). Each
// iteration is one volume event followed until every check has answered; its time
// is the longest stretch the main thread spent in the store (the event itself, or
// one turn of the event loop taking answers in), so the time is the stall. The
// "settledMs" counter is how long the last answer took to come.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "storage/LocationStore.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "brevanto-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// A FUSE mount nobody serves: the kernel's first request is never answered, so
// every look at the folder waits until the mount goes.
struct HungMount {
  fs::path where;
  int fd = -1;
  bool mounted = false;
  explicit HungMount(fs::path at) : where(std::move(at)) {
    if (::geteuid() != 0) return;
    fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
    mounted = ::mount("brevanto-hung", where.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~HungMount() {
    if (mounted) ::umount2(where.c_str(), MNT_DETACH);
    if (fd >= 0) ::close(fd);  // ends the connection: the waiting threads get an error
  }
};

std::unique_ptr<LocationStore> tenLocations(const Scratch& scratch, const std::optional<std::string>& defaultID) {
  LocationStore::Environment env;
  env.supportFolder = scratch.path / "support";
  env.builtInFolder = scratch.path / "Videos/Brevanto";
  env.settings = {[defaultID] { return defaultID; }, [](const std::string&) {}};
  env.measureWriteSpeed = [](const fs::path&, std::int64_t, std::stop_token) { return 200e6; };
  env.followMounts = false;
  auto store = std::make_unique<LocationStore>(env);
  // The built-in location, eight folders on this disk and one on the share.
  for (int i = 0; i < 8; ++i) {
    fs::create_directories(scratch.path / ("Takes " + std::to_string(i)));
    store->add(scratch.path / ("Takes " + std::to_string(i)));
  }
  fs::create_directories(scratch.path / "share/Takes");
  store->add(scratch.path / "share/Takes");
  return store;
}

void VolumeEvent(benchmark::State& state, bool hang) {
  Scratch scratch;
  auto store = tenLocations(scratch, std::nullopt);
  std::optional<HungMount> hung;
  if (hang) {
    hung.emplace(scratch.path / "share");
    if (!hung->mounted) {
      state.SkipWithError("a hung mount needs root and /dev/fuse");
      return;
    }
  }
  double settled = 0;
  double longestCpu = 0;
  double eventCpu = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double startCpu = threadCpuMs();
    store->volumeEvent();
    auto longest = Clock::now() - start;
    longestCpu = std::max(longestCpu, threadCpuMs() - startCpu);
    eventCpu = std::max(eventCpu, threadCpuMs() - startCpu);
    while (store->isCheckingVolumes()) {
      const auto turn = Clock::now();
      const double turnCpu = threadCpuMs();
      QCoreApplication::processEvents();
      longest = std::max(longest, Clock::now() - turn);
      longestCpu = std::max(longestCpu, threadCpuMs() - turnCpu);
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // idle, not the store's
    }
    settled = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
  }
  // The longest stretch in the main thread's own CPU time: the wall figure less
  // the time a loaded machine kept the thread waiting for a core.
  state.counters["longestCpuMs"] = longestCpu;
  state.counters["settledMs"] = settled;
  state.counters["eventCpuMs"] = eventCpu;
  state.counters["locations"] = static_cast<double>(store->locations().size());
  state.counters["reachable"] = static_cast<double>(store->volumes().size());
}

void TenReachableLocations(benchmark::State& state) { VolumeEvent(state, false); }
void OneOfTenOnAHungMount(benchmark::State& state) { VolumeEvent(state, true); }
BENCHMARK(TenReachableLocations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(OneOfTenOnAHungMount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
