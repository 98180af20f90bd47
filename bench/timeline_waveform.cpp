// The timeline's sound levels of a one-hour AAC recording (3000 buckets, read at
// 12 kHz mono as the editor reads the recording's sound) beside FFmpeg's
// command-line tool decoding the same file to 12 kHz mono floats
// (`ffmpeg -i mic.m4a -ac 1 -ar 12000 -f f32le -y /dev/null`), which is the decoding
// a person would start from to draw a wave. Both sides run in processes of their
// own, in turn, BV_BENCH_ROUNDS rounds (3 unless set), with the load average. The
// recording is made once in the build folder (BV_BENCH_MINUTES makes it shorter).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Timing.h"
#include "editor/TimelineMediaLoading.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kBuckets = 3000;

int minutes() { return bench::minutes(60); }

const fs::path& sound() {
  static const fs::path file = [] {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-timeline-waveform" / std::to_string(minutes());
    fs::create_directories(folder);
    const fs::path f = folder / "mic.m4a";
    if (!fs::exists(f)) {
      // Speech-like: a tone whose loudness rises and falls every few seconds.
      const fs::path part = folder / "mic.part.m4a";
      testing::ffmpeg(
          {"-f", "lavfi", "-i",
           "aevalsrc=0.6*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*t/7)):s=48000:d=" + std::to_string(minutes() * 60), "-c:a",
           "aac", "-b:a", "128k", "-ac", "1", part.string()});
      fs::rename(part, f);
    }
    return f;
  }();
  return file;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run ours() {
  auto run = bench::inChild([] {
    const std::atomic<bool> running{false};
    const auto start = Clock::now();
    const auto wave = TimelineMediaLoading::loadWaveform(sound(), minutes() * 60'000.0, kBuckets, running);
    const double seconds = since(start);
    if (!wave) return std::string();
    return std::to_string(seconds) + " " + std::to_string(wave->levels.size());
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg() {
  const auto start = Clock::now();
  const auto run = testing::runCommand(
      {"ffmpeg", "-v", "error", "-i", sound().string(), "-ac", "1", "-ar", "12000", "-f", "f32le", "-y", "/dev/null"},
      std::chrono::minutes(60));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

void BM_HourWaveform(benchmark::State& state) {
  sound();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {ours, ffmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["ffmpeg_best_s"] = bench::minimum(reference);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    state.counters["ratio"] = bench::median(mine) / std::max(1e-9, bench::median(reference));
    state.counters["ours_peak_mib"] = bench::median(bench::figures(runs[0], &bench::Run::peakMiB));
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_HourWaveform)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
