// A whole take through `brevanto record` on a private 1080p desktop: 60 s with the
// high preset (HEVC 1080p60), the microphone (the desktop's sine source) and the
// system's sound. Reports the manifest's own counts (its duration and the frames
// the writers dropped; the target is 0), the frames in screen.mov against
// duration x 60, the program's CPU use in cores over the take, and the X server's
// CPU per frame (it does the reading).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>

#include "PrivateDesktop.h"
#include "foundation/Files.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

// CPU time of the children waited for so far, in seconds.
double childrenCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void take(benchmark::State& state) {
  static bench::PrivateDesktop desktop;
  if (!desktop.ok()) {
    state.SkipWithError("the private desktop did not start (Xvfb, openbox, PulseAudio)");
    return;
  }
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    testing::ScratchFolder scratch;
    const double cpu0 = childrenCpuSeconds(), server0 = desktop.serverCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto run = testing::runCommand(
        {"env", "PULSE_SERVER=" + desktop.pulseServer(), "XDG_CONFIG_HOME=" + (scratch / "config").string(),
         "XDG_DATA_HOME=" + (scratch / "data").string(), BV_PROGRAM, "record", "--seconds", std::to_string(seconds),
         "--system-audio", "--preset", "high", "--into", (scratch / "Takes").string()});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = childrenCpuSeconds() - cpu0, server = desktop.serverCpuSeconds() - server0;
    if (run.status != 0) {
      state.SkipWithError(("brevanto record failed: " + run.err).c_str());
      return;
    }
    const fs::path bundle = run.out.substr(0, run.out.find('\n'));
    const Manifest manifest = Manifest::decode(readFile(bundle / "manifest.json"));
    const auto probe = testing::ffprobe(
        bundle / "screen.mov", {"-select_streams", "v", "-count_packets", "-show_entries", "stream=nb_read_packets"});
    const double frames = std::stod(probe["streams"][0]["nb_read_packets"].get<std::string>());
    state.counters["duration_s"] = manifest.duration;
    state.counters["tracks"] = static_cast<double>(manifest.tracks.size());
    state.counters["dropped"] = static_cast<double>(manifest.droppedFrames);
    state.counters["frames"] = frames;
    state.counters["expected"] = std::round(manifest.duration * 60);
    state.counters["cpu_cores"] = cpu / wall;
    state.counters["server_cpu_ms_per_frame"] = server * 1000 / std::max(1.0, frames);
  }
}
BENCHMARK(take)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
