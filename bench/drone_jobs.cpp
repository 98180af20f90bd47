// The drone section's jobs on a 30 s 4K30 clip, each beside FFmpeg's command-line
// tool decoding the frames that job reads: the reveal ramp and the reframing read a
// frame every 200 ms at up to 320 px (`ffmpeg -i clip -vf fps=5,scale=320:-2 -f null
// -`), following a subject reads them again at 480 px, and the colour match reads
// five frames at 192 px (`ffmpeg -ss T -i clip -frames:v 1 -vf scale=192:-2 -f null
// -` five times). Asked: each within 1.5 times FFmpeg's time. The sides run in turn,
// BV_BENCH_ROUNDS rounds (3 unless set), reporting the best and the median with the
// load average and our side's peak resident size. The clip is made once and kept in
// the build folder.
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
#include "tools/DroneEditingOnFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 30;

const fs::path& folder() {
  static const fs::path f = [] {
    const fs::path dir = fs::path(BV_BINARY_DIR) / "bench-drone-jobs";
    fs::create_directories(dir / "assets");
    const fs::path clip = dir / "assets" / "DJI_0001.MP4";
    if (!fs::exists(clip)) {
      const fs::path part = dir / "assets" / "part.mp4";
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30:d=30", "-c:v", "libx264", "-preset", "superfast",
                       "-pix_fmt", "yuv420p", part.string()});
      fs::rename(part, clip);
    }
    return dir;
  }();
  return f;
}

fs::path clipFile() { return folder() / "assets" / "DJI_0001.MP4"; }

TrackItem clip() {
  TrackItem item;
  item.id = "drone";
  item.kind = TrackItem::Kind::video;
  item.file = "assets/DJI_0001.MP4";
  item.title = "Test pattern";
  item.durationMs = kSeconds * 1000;
  item.mediaDurationMs = kSeconds * 1000;
  return item;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

enum class Job { reveal, reframe, subject, match };

bench::Run ours(Job job) {
  auto run = bench::inChild([job] {
    DroneEditingOnFiles drone;
    const DroneEditing::Reference reference(1, RgbaFrame{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 128)});
    const auto start = Clock::now();
    switch (job) {
      case Job::reveal:
        drone.revealRamp(clip(), folder(), std::nullopt, 30);
        break;
      case Job::reframe:
        drone.reframe(clip(), folder(), AerialFrame::Follow::scene, true, {});
        break;
      case Job::subject:
        drone.reframe(clip(), folder(), AerialFrame::Follow::subject, true, {});
        break;
      case Job::match:
        drone.matchColour(clip(), folder(), reference, 0.6);
        break;
    }
    return std::to_string(since(start));
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpegEvery(int side) {
  const auto start = Clock::now();
  const auto run = testing::runCommand({"ffmpeg", "-v", "error", "-i", clipFile().string(), "-vf",
                                        "fps=5,scale=" + std::to_string(side) + ":-2", "-f", "null", "-"},
                                       std::chrono::minutes(10));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

bench::Run ffmpegFive() {
  const auto start = Clock::now();
  for (int j = 0; j < 5; ++j) {
    const auto run =
        testing::runCommand({"ffmpeg", "-v", "error", "-ss", std::to_string((j + 0.5) * kSeconds / 5), "-i",
                             clipFile().string(), "-frames:v", "1", "-vf", "scale=192:-2", "-f", "null", "-"},
                            std::chrono::minutes(5));
    if (run.status != 0) throw std::runtime_error(run.err);
  }
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

void report(benchmark::State& state, const std::function<bench::Run()>& mine,
            const std::function<bench::Run()>& reference) {
  folder();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {mine, reference}, &loads);
    bench::reportPairedRuns(state, runs, loads, "ffmpeg");
  }
}

void BM_RevealRamp(benchmark::State& state) {
  report(
      state, [] { return ours(Job::reveal); }, [] { return ffmpegEvery(320); });
}
void BM_ReframeScene(benchmark::State& state) {
  report(
      state, [] { return ours(Job::reframe); }, [] { return ffmpegEvery(320); });
}
void BM_ReframeSubject(benchmark::State& state) {
  // The analysis at 320 px, then the tracker's own pass at 480 px.
  report(
      state, [] { return ours(Job::subject); },
      [] {
        bench::Run a = ffmpegEvery(320);
        a.wallSeconds += ffmpegEvery(480).wallSeconds;
        return a;
      });
}
void BM_MatchColour(benchmark::State& state) {
  report(
      state, [] { return ours(Job::match); }, ffmpegFive);
}
BENCHMARK(BM_RevealRamp)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ReframeScene)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ReframeSubject)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MatchColour)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
