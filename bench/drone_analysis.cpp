// A drone clip's analysis (a frame every 200 ms: brightness, change, attention, the
// horizon at 640 px, the sky line, the block flow) on 60 s of 1080p H.264 and of 4K
// HEVC, each beside FFmpeg's command-line tool decoding the same frames at 320 px
// (`ffmpeg -i clip -vf fps=5,scale=320:-2 -f null -`), and the block flow of one
// pair of 96-pixel grey grids on its own. The sides run in turn, BV_BENCH_ROUNDS
// rounds (3 unless set), reporting the best and the median with the load average
// and our side's peak resident size. The clips are made once and kept in the build
// folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Timing.h"
#include "model/timeline/BlockFlow.h"
#include "recorded/DroneFootage.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A 60 s moving test pattern, made once.
fs::path clip(const std::string& name, const std::string& size, const std::string& codec) {
  const fs::path dir = fs::path(BV_BINARY_DIR) / "bench-drone-analysis";
  fs::create_directories(dir);
  const fs::path file = dir / name;
  if (!fs::exists(file)) {
    const fs::path part = dir / ("part-" + name);
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=30:d=60", "-c:v", codec, "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", part.string()});
    fs::rename(part, file);
  }
  return file;
}

fs::path fullHd() { return clip("hd.mp4", "1920x1080", "libx264"); }
fs::path uhdHevc() { return clip("uhd-hevc.mp4", "3840x2160", "libx265"); }

bench::Run ours(const fs::path& file) {
  auto run = bench::inChild([file] {
    const auto start = Clock::now();
    const auto samples = DroneFootage::analyse(file, 0, 60000);
    if (samples.size() < 250) return std::string();
    return std::to_string(since(start));
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg(const fs::path& file) {
  const auto start = Clock::now();
  const auto run = testing::runCommand(
      {"ffmpeg", "-v", "error", "-i", file.string(), "-vf", "fps=5,scale=320:-2", "-f", "null", "-"},
      std::chrono::minutes(10));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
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

void BM_Analysis1080p(benchmark::State& state) { report(state, fullHd()); }
void BM_Analysis4kHevc(benchmark::State& state) { report(state, uhdHevc()); }

// One pair of 96 × 54 grids as the analysis compares them: a textured field and
// the same field shifted by three pixels.
void BM_BlockFlowPerPair(benchmark::State& state) {
  constexpr int w = 96, h = 54;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0, 1);
  std::vector<float> field((w + 8) * h);
  for (float& v : field) v = value(random);
  std::vector<float> a(w * h), b(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      a[y * w + x] = field[y * (w + 8) + x + 3];
      b[y * w + x] = field[y * (w + 8) + x];
    }
  std::size_t vectors = 0;
  for (auto _ : state) {
    const auto found = BlockFlow::vectors(a, b, w, h, 8, 6);
    benchmark::DoNotOptimize(BlockFlow::motion(found));
    vectors = found.size();
  }
  state.counters["vectors"] = double(vectors);
}

BENCHMARK(BM_Analysis1080p)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Analysis4kHevc)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_BlockFlowPerPair)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
