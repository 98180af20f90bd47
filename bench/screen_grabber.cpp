// The screen grabber at 1080p60 on a private Xvfb (with openbox, from the tests'
// desktop-session script):
// - grab: the X11 stream alone for 5 s, pictures handed to a queue and let go at
//   once. Reports pictures delivered per second (the target is 60 with margin),
//   the process's CPU time per picture, the X server's CPU time per picture (it
//   does the reading), copies per picture on our side (through shared memory: 0)
//   and the shared-memory buffers made.
// - grab_leaving_out_ours: the same while a capsule-sized window of ours stands at
//   the bottom centre and our windows are left out, so that every picture is
//   composed on the server without it (composed per picture: 1).
// - take: the whole screen source with the high preset (HEVC 1080p60) for 10 s:
//   frames in screen.mov against E x fps, samples the writer dropped, and CPU per
//   frame.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "PrivateDesktop.h"
#include "capture/live/TestWindows.h"
#include "capture/screen/ScreenCaptureSource.h"
#include "capture/screen/X11ScreenStream.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

using Desktop = bench::PrivateDesktop;

Desktop& desktop() {
  static Desktop d;
  return d;
}

std::uint32_t firstDisplay() { return ShareableContent::fetch().displays.at(0).displayID; }

void grabWith(benchmark::State& state, const CaptureTarget::Exclusions& exclusions) {
  const int fps = static_cast<int>(state.range(0));
  for (auto _ : state) {
    SerialQueue queue("bench.screen");
    std::atomic<long> delivered{0};
    X11ScreenStream stream({CaptureTarget::Filter::Display{firstDisplay(), exclusions}},
                           StreamConfiguration{.width = 1920, .height = 1080, .framesPerSecond = fps}, {}, nullptr);
    stream.addScreenOutput(queue, [&](const ScreenSample& s) {
      if (s.picture) ++delivered;
    });
    const double cpu0 = processCpuSeconds(), server0 = desktop().serverCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    stream.startCapture().waitForFinished();
    std::this_thread::sleep_for(5s);
    stream.stopCapture().waitForFinished();
    queue.run([] {}).waitForFinished();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto counts = stream.counts();
    const double frames = static_cast<double>(std::max(1L, delivered.load()));
    state.counters["fps"] = frames / wall;
    state.counters["cpu_ms_per_frame"] = (processCpuSeconds() - cpu0) * 1000 / frames;
    state.counters["server_cpu_ms_per_frame"] = (desktop().serverCpuSeconds() - server0) * 1000 / frames;
    state.counters["copies_per_frame"] = static_cast<double>(counts.copies) / frames;
    state.counters["composed_per_frame"] = static_cast<double>(counts.composed) / frames;
    state.counters["buffers"] = static_cast<double>(counts.buffers);
    state.counters["skipped"] = static_cast<double>(counts.skipped);
  }
}

void grab(benchmark::State& state) {
  if (!desktop().ok()) {
    state.SkipWithError("the private desktop did not start (Xvfb, openbox)");
    return;
  }
  grabWith(state, {});
}
BENCHMARK(grab)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void grab_leaving_out_ours(benchmark::State& state) {
  if (!desktop().ok()) {
    state.SkipWithError("the private desktop did not start (Xvfb, openbox)");
    return;
  }
  testing::TestWindow own({.x = 760, .y = 1000, .width = 400, .height = 56, .pixel = 0x202020});
  if (!testing::listedWindow(own.id())) {
    state.SkipWithError("the window of ours never showed");
    return;
  }
  CaptureTarget::Exclusions exclusions;
  exclusions.ownWindows = true;
  grabWith(state, exclusions);
}
BENCHMARK(grab_leaving_out_ours)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void take(benchmark::State& state) {
  if (!desktop().ok()) {
    state.SkipWithError("the private desktop did not start (Xvfb, openbox)");
    return;
  }
  for (auto _ : state) {
    testing::ScratchFolder folder;
    RecordingClock clock;
    const auto content = ShareableContent::fetch();
    const CaptureTarget target{CaptureTarget::Display{firstDisplay()}};
    ScreenCaptureSource::Environment environment{X11ScreenStream::factory(nullptr),
                                                 [] { return ShareableContent::fetch(); },
                                                 [](const ShareableContent&) { return CaptureTarget::Exclusions{}; }};
    auto source = ScreenCaptureSource::make({target, RecordingPreset::high, false, std::nullopt, false},
                                            target.resolve(content, {}), folder.path(), clock, environment);
    const double cpu0 = processCpuSeconds();
    clock.start();
    source->start().waitForFinished();
    std::this_thread::sleep_for(10s);
    const TakeTime end = clock.time();
    clock.pause();
    source->stop(end).waitForFinished();
    const double cpu = processCpuSeconds() - cpu0;
    const auto probe = testing::ffprobe(
        folder / "screen.mov", {"-select_streams", "v", "-count_packets", "-show_entries", "stream=nb_read_packets"});
    const double frames = std::stod(probe["streams"][0]["nb_read_packets"].get<std::string>());
    const double expected = std::round(static_cast<double>(end.count()) / 1e9 * 60);
    state.counters["frames"] = frames;
    state.counters["expected"] = expected;
    state.counters["dropped"] = static_cast<double>(source->screenWriter().droppedSamples());
    state.counters["cpu_ms_per_frame"] = cpu * 1000 / std::max(1.0, frames);
  }
}
BENCHMARK(take)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
