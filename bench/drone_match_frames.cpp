// The frames the colour match reads: ten exact seeks, each picture made to fit 192
// pixels, on a 4K HEVC camera.mov and on a 4K 60 fps drone clip, beside FFmpeg's
// command-line tool fetching the same ten frames at the same scale, one run a time
// (`ffmpeg -ss T -i FILE -frames:v 1 -vf scale=192:-2 -f null -`). The sides run in
// turn, BV_BENCH_ROUNDS rounds (3 unless set), reporting the best and the median with
// the load average and our side's peak resident size. The clips are made once and
// kept in the build folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Timing.h"
#include "recorded/DroneFootage.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 192;
constexpr double kSeconds = 20;

double elapsed(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A moving 4K test pattern of `rate` frames a second, made once.
fs::path uhd(const std::string& name, const std::string& codec, int rate) {
  const fs::path dir = fs::path(BV_BINARY_DIR) / "bench-drone-match";
  fs::create_directories(dir);
  const fs::path file = dir / name;
  if (!fs::exists(file)) {
    const fs::path part = dir / ("part-" + name);
    testing::ffmpeg({"-f", "lavfi", "-i",
                     "testsrc2=s=3840x2160:r=" + std::to_string(rate) + ":d=" + std::to_string(int(kSeconds)), "-c:v",
                     codec, "-preset", "ultrafast", "-pix_fmt", "yuv420p", part.string()});
    fs::rename(part, file);
  }
  return file;
}

// Ten times spread over the clip, off the frame grid.
std::vector<double> seekTimes() {
  std::vector<double> ms;
  for (int i = 0; i < 10; ++i) ms.push_back((i + 0.37) * kSeconds * 100);
  return ms;
}

bench::Run ours(const fs::path& file) {
  auto run = bench::inChild([file] {
    const auto start = Clock::now();
    const auto frames = DroneFootage::frames(file, seekTimes(), kSide);
    if (frames.size() != 10) return std::string();
    return std::to_string(elapsed(start));
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg(const fs::path& file) {
  const auto start = Clock::now();
  for (double ms : seekTimes()) {
    const auto run =
        testing::runCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(ms / 1000), "-i", file.string(),
                             "-frames:v", "1", "-vf", "scale=" + std::to_string(kSide) + ":-2", "-f", "null", "-"},
                            std::chrono::minutes(5));
    if (run.status != 0) throw std::runtime_error(run.err);
  }
  bench::Run out;
  out.wallSeconds = elapsed(start);
  return out;
}

void report(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs =
        bench::interleaved(bench::rounds(3), {[&] { return ours(file); }, [&] { return ffmpeg(file); }}, &loads);
    bench::reportPairedRuns(state, runs, loads, "ffmpeg");
  }
}

void BM_MatchFramesCamera4kHevc(benchmark::State& state) { report(state, uhd("camera.mov", "libx265", 30)); }
void BM_MatchFramesDrone4k60(benchmark::State& state) { report(state, uhd("drone-60.mp4", "libx264", 60)); }

BENCHMARK(BM_MatchFramesCamera4kHevc)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MatchFramesDrone4k60)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
