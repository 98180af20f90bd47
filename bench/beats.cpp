// The beat analysis of an hour of music (an AAC drum loop over a chord), which
// reads no further than the six minutes the estimate looks at, beside FFmpeg's
// command-line tool decoding the same stretch to 22,050 Hz mono floats
// (`ffmpeg -t 360.26 -i music.m4a -ac 1 -ar 22050 -f f32le /dev/null`): at most 1.2
// times as long, and at least 200 times real time over the hour. The estimate alone
// on 36,000 frames: under 50 ms. The sides run in turn, BV_BENCH_ROUNDS rounds (5
// unless set), each in a process of its own; best and median with the load average.
// The music is made once and kept in the build folder.
//
// cut_to_beat's analysis of a ten-minute track beside aubio's tempo command on the
// same file (`aubio tempo -i ten-minutes.m4a`, which reads it all), each with the
// tempo it found (the track is 128 beats a minute); the same rounds and figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Timing.h"
#include "audio/Beats.h"
#include "support/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr double kHourSeconds = 3600;

const fs::path& music() {
  static const fs::path file = [] {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-beats";
    fs::create_directories(folder);
    const fs::path f = folder / "music.m4a";
    if (!fs::exists(f)) {
      const fs::path part = folder / "music.part.m4a";
      testing::ffmpeg({"-f", "lavfi", "-i",
                       "aevalsrc='0.7*sin(2*PI*60*mod(t,0.46875))*exp(-mod(t,0.46875)*20)+0.15*(2*random(0)-1)*"
                       "exp(-mod(t-0.234375,0.46875)*90)+0.08*sin(2*PI*220*t)':s=44100:d=3600",
                       "-c:a", "aac", "-b:a", "128k", "-f", "mp4", part.string()});
      fs::rename(part, f);
    }
    return f;
  }();
  return file;
}

// The drum loop over a chord for ten minutes, at 128 beats a minute.
const fs::path& tenMinutes() {
  static const fs::path file = [] {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-beats";
    fs::create_directories(folder);
    const fs::path f = folder / "ten-minutes.m4a";
    if (!fs::exists(f)) {
      const fs::path part = folder / "ten-minutes.part.m4a";
      testing::ffmpeg({"-f", "lavfi", "-i",
                       "aevalsrc='0.7*sin(2*PI*60*mod(t,0.46875))*exp(-mod(t,0.46875)*20)+0.15*(2*random(0)-1)*"
                       "exp(-mod(t-0.234375,0.46875)*90)+0.08*sin(2*PI*220*t)':s=44100:d=600",
                       "-c:a", "aac", "-b:a", "128k", "-f", "mp4", part.string()});
      fs::rename(part, f);
    }
    return f;
  }();
  return file;
}

// The tempo aubio prints for the file ("128.11 bpm"), read once outside the timing.
double aubioTempo(const fs::path& file) {
  const std::string command = "aubio tempo -i '" + file.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("could not start aubio");
  double bpm = 0;
  const int read = std::fscanf(pipe, "%lf", &bpm);
  if (::pclose(pipe) != 0 || read != 1) throw std::runtime_error("aubio tempo failed");
  return bpm;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run ours() {
  auto run = bench::inChild([] {
    const auto start = Clock::now();
    const auto beats = Beats::analyse(music());
    if (!beats) throw std::runtime_error("no beats");
    return std::to_string(since(start));
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg() {
  const double seconds = static_cast<double>(Beats::kMostFramesRead) / Beats::kFramesPerSecond;
  return bench::programSide({"ffmpeg", "-v", "error", "-t", std::to_string(seconds), "-i", music().string(), "-ac", "1",
                             "-ar", "22050", "-f", "f32le", "-y", "/dev/null"});
}

void BM_BeatAnalysis(benchmark::State& state) {
  music();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(5), {ours, ffmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["ffmpeg_best_s"] = bench::minimum(reference);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    state.counters["ratio_median"] = bench::median(mine) / bench::median(reference);
    state.counters["realtime_x_median"] = kHourSeconds / bench::median(mine);
    state.counters["ours_peak_MiB"] = bench::median(bench::figures(runs[0], &bench::Run::peakMiB));
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_BeatAnalysis)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_TenMinutesBesideAubio(benchmark::State& state) {
  tenMinutes();
  double ourBpm = 0;
  const auto oursOnTen = [&ourBpm] {
    auto run = bench::inChild([] {
      const auto start = Clock::now();
      const auto beats = Beats::analyse(tenMinutes());
      if (!beats) throw std::runtime_error("no beats");
      return std::to_string(since(start)) + " " + std::to_string(beats->bpm);
    });
    if (run.output.empty()) throw std::runtime_error("our side failed");
    const auto space = run.output.find(' ');
    run.wallSeconds = std::stod(run.output.substr(0, space));
    ourBpm = std::stod(run.output.substr(space + 1));
    return run;
  };
  const auto aubio = [] { return bench::programSide({"aubio", "tempo", "-i", tenMinutes().string()}); };
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(5), {oursOnTen, aubio}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["aubio_best_s"] = bench::minimum(reference);
    state.counters["aubio_median_s"] = bench::median(reference);
    state.counters["ratio_median"] = bench::median(mine) / bench::median(reference);
    state.counters["ours_peak_MiB"] = bench::median(bench::figures(runs[0], &bench::Run::peakMiB));
    state.counters["aubio_peak_MiB"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
    state.counters["ours_bpm"] = ourBpm;
    state.counters["aubio_bpm"] = aubioTempo(tenMinutes());
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_TenMinutesBesideAubio)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// A made-up envelope of six minutes: a beat every 47 frames over a little noise.
void BM_Estimate36000Frames(benchmark::State& state) {
  std::vector<double> o(Beats::kMostFrames);
  for (std::size_t i = 0; i < o.size(); ++i)
    o[i] = (i % 47 == 5 ? 1.0 : 0.0) + 0.05 * std::fabs(std::sin(static_cast<double>(i) * 12.9898));
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto beats = Beats::estimate(o, 360000);
    benchmark::DoNotOptimize(beats);
    times.push_back(since(start));
    state.SetIterationTime(times.back());
  }
  state.counters["best_ms"] = bench::minimum(times) * 1000;
  state.counters["median_ms"] = bench::median(times) * 1000;
  state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_Estimate36000Frames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
