// The peaks of an audio result (160 bars, read at 8 kHz mono 16-bit as the result
// views read them) of a one-minute and a three-hour AAC file, beside FFmpeg's
// command-line tool decoding the same files to the same samples
// (`ffmpeg -i FILE -ac 1 -ar 8000 -f s16le -`, its output thrown away): wall time and
// peak resident size of each side, in processes of their own, in turn,
// BV_BENCH_ROUNDS rounds (3 unless set), with the load average. The files are made
// once in the build folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Timing.h"
#include "generatewindows/results/AudioPeaks.h"
#include "support/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

fs::path sound(int minutes) {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-audio-peaks";
  fs::create_directories(folder);
  const fs::path f = folder / ("song-" + std::to_string(minutes) + "min.m4a");
  if (!fs::exists(f)) {
    const fs::path part = folder / ("song-" + std::to_string(minutes) + "min.part.m4a");
    testing::ffmpeg({"-f", "lavfi", "-i",
                     "aevalsrc=0.6*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*t/7)):s=44100:d=" + std::to_string(minutes * 60),
                     "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-f", "mp4", part.string()});
    fs::rename(part, f);
  }
  return f;
}

void peaksBeside(benchmark::State& state, int minutes) {
  const fs::path file = sound(minutes);
  const auto ours = [&file] {
    auto run = bench::inChild([&file] {
      const auto start = Clock::now();
      const AudioPeaks::Summary summary = AudioPeaks::read(file);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (summary.peaks.size() != std::size_t(AudioPeaks::kBars)) return std::string();
      return std::to_string(seconds);
    });
    if (run.output.empty()) throw std::runtime_error("our side failed");
    run.wallSeconds = std::stod(run.output);
    return run;
  };
  const auto ffmpeg = [&file] {
    return bench::programSide(
        {"ffmpeg", "-v", "error", "-i", file.string(), "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
  };
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {ours, ffmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    state.counters["ratio"] = bench::median(mine) / std::max(1e-9, bench::median(reference));
    state.counters["ours_peak_mib"] = bench::median(bench::figures(runs[0], &bench::Run::peakMiB));
    state.counters["ffmpeg_peak_mib"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
    state.counters["load"] = bench::median(loads);
  }
}

void BM_PeaksOfAMinute(benchmark::State& state) { peaksBeside(state, 1); }
void BM_PeaksOfThreeHours(benchmark::State& state) { peaksBeside(state, 180); }
BENCHMARK(BM_PeaksOfAMinute)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PeaksOfThreeHours)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
