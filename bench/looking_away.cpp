// Measuring how often the speaker looks away on a one-hour 720p30 camera file (180
// frames at up to 480 px, each through the Haar face cascade), beside FFmpeg's
// command-line tool taking the same 180 frames one after another
// (`ffmpeg -ss T -i camera.mov -frames:v 1 -vf scale=480:-2 -f null -`): at most
// 1.2 times as long. "frames" is our side without the face cascade. The sides run in
// turn, BV_BENCH_ROUNDS rounds (3 unless set), reporting the best and the median
// with the load average. The camera file is made once and kept in the build folder;
// BV_BENCH_MINUTES makes it shorter for a quick look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Timing.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/FrameGrabber.h"
#include "recorded/DeliveryMeasure.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

int minutes() {
  const char* value = std::getenv("BV_BENCH_MINUTES");
  const int m = value != nullptr ? std::atoi(value) : 0;
  return m > 0 ? m : 60;
}

// A camera-like H.264 file with B-frames and the encoder's usual key-frame distance.
const fs::path& camera() {
  static const fs::path file = [] {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-looking-away" / std::to_string(minutes());
    fs::create_directories(folder);
    const fs::path f = folder / "camera.mov";
    if (!fs::exists(f)) {
      const fs::path part = folder / "camera.part.mov";
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=" + std::to_string(minutes() * 60), "-c:v",
                       "libx264", "-preset", "superfast", "-pix_fmt", "yuv420p", "-f", "mov", part.string()});
      fs::rename(part, f);
    }
    return f;
  }();
  return file;
}

// The sample times of the measurement.
std::vector<double> sampleTimes(double seconds) {
  const int n = static_cast<int>(std::min<double>(std::floor(seconds), kDeliveryLookingAwaySamples));
  std::vector<double> out;
  for (int k = 0; k < n; ++k) out.push_back((k + 0.5) * seconds / n);
  return out;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Our side in a process of its own, the cascade loaded before the clock starts.
bench::Run ours(bool faces) {
  auto run = bench::inChild([faces] {
    HaarFaceDetector detector;
    const auto start = Clock::now();
    if (faces) {
      if (!measureLookingAway(camera(), kDeliveryLookingAwaySamples, &detector))
        throw std::runtime_error("no measurement");
    } else {
      FrameGrabber grabber(camera(), {.toleranceSeconds = 1e9, .largestSide = 480, .farApart = true});
      for (const double t : sampleTimes(grabber.durationSeconds()))
        if (!grabber.frame(t)) throw std::runtime_error("no frame");
    }
    return std::to_string(since(start));
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg() {
  FrameGrabber probe(camera());
  const auto times = sampleTimes(probe.durationSeconds());
  const auto start = Clock::now();
  for (const double t : times) {
    const auto run = testing::runCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(t), "-i", camera().string(),
                                          "-frames:v", "1", "-vf", "scale=480:-2", "-f", "null", "-"},
                                         std::chrono::minutes(5));
    if (run.status != 0) throw std::runtime_error(run.err);
  }
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

void BM_LookingAway(benchmark::State& state) {
  camera();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs =
        bench::interleaved(bench::rounds(3), {[] { return ours(true); }, [] { return ours(false); }, ffmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto frames = bench::figures(runs[1], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[2], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["frames_best_s"] = bench::minimum(frames);
    state.counters["frames_median_s"] = bench::median(frames);
    state.counters["ffmpeg_best_s"] = bench::minimum(reference);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_LookingAway)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
