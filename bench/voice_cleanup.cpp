// The voice clean-up of a 10-minute microphone track (48 kHz mono Apple Lossless,
// a voice-like tone over fan noise) into a new file, on one core, beside FFmpeg's
// command-line tool running its own denoiser over the same file on one thread
// (`ffmpeg -threads 1 -i mic.mov -af afftdn -f null -`): at least 20 times real
// time. The sides run in turn, BV_BENCH_ROUNDS rounds (5 unless set), each in a
// process of its own; best and median with the load average. The track is made
// once and kept in the build folder.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Timing.h"
#include "audio/VoiceCleanup.h"
#include "support/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr double kTrackSeconds = 600;

const fs::path& folder() {
  static const fs::path made = [] {
    const fs::path f = fs::path(BV_BINARY_DIR) / "bench-voice-cleanup";
    fs::create_directories(f);
    const fs::path mic = f / "mic.mov";
    if (!fs::exists(mic)) {
      const fs::path part = f / "mic.part.mov";
      testing::ffmpeg({"-f", "lavfi", "-i",
                       "aevalsrc='0.3*sin(2*PI*(180+40*sin(2*PI*3*t))*t)*gt(sin(2*PI*0.4*t),0)+0.02*(2*random(0)-1)':"
                       "s=48000:d=600",
                       "-c:a", "alac", "-f", "mov", part.string()});
      fs::rename(part, mic);
    }
    return f;
  }();
  return made;
}

bench::Run ours() {
  auto run = bench::inChild([] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    const fs::path out = folder() / "out.caf";
    fs::remove(out);
    const auto start = Clock::now();
    VoiceCleanup::prepare(folder() / "mic.mov", out, 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(out);
    return std::to_string(seconds);
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg() {
  return bench::programSide({"ffmpeg", "-v", "error", "-threads", "1", "-i", (folder() / "mic.mov").string(),
                             "-filter_threads", "1", "-af", "afftdn", "-f", "null", "-"});
}

void BM_VoiceCleanupTenMinutes(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(5), {ours, ffmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["afftdn_best_s"] = bench::minimum(reference);
    state.counters["afftdn_median_s"] = bench::median(reference);
    state.counters["ratio_median"] = bench::median(mine) / bench::median(reference);
    state.counters["realtime_x_median"] = kTrackSeconds / bench::median(mine);
    state.counters["ours_peak_MiB"] = bench::median(bench::figures(runs[0], &bench::Run::peakMiB));
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_VoiceCleanupTenMinutes)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
