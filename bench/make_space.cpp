// Giving space back beside FFmpeg's command-line tool, on the same files:
// - a 10-minute 1080p30 camera file with every frame kept, next to
//   `ffmpeg -i camera.mov -map 0:v -c:v libx265 -crf 20 -x265-params
//   keyint=60:bframes=0 -tag:v hvc1 out.mov` at the same preset: at least as fast
//   (the read-back check is timed apart, as "verify_s");
// - the same file a quarter used: three times as fast as with every frame kept;
// - 10 minutes of 24-bit PCM to ALAC next to `ffmpeg -c:a alac`: at least as fast.
// The sources are made once and kept in the build folder; BV_BENCH_MINUTES makes
// them shorter for a quick look.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "compactor/ProjectCompactor.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

int minutes() {
  const char* value = std::getenv("BV_BENCH_MINUTES");
  const int m = value != nullptr ? std::atoi(value) : 0;
  return m > 0 ? m : 10;
}

fs::path sourceFolder() {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-make-space" / std::to_string(minutes());
  fs::create_directories(folder);
  return folder;
}

// A camera-like picture: a moving pattern with sensor noise, as the recorder's H.264.
const fs::path& cameraSource() {
  static const fs::path file = [] {
    const fs::path f = sourceFolder() / "camera.mov";
    if (!fs::exists(f))
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30,noise=alls=2:allf=t", "-t",
                       std::to_string(minutes() * 60), "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                       "-pix_fmt", "yuv420p", f.string()});
    return f;
  }();
  return file;
}

const fs::path& pcmSource() {
  static const fs::path file = [] {
    const fs::path f = sourceFolder() / "mic.mov";
    if (!fs::exists(f))
      testing::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3", "-t",
                       std::to_string(minutes() * 60), "-ac", "2", "-c:a", "pcm_s24le", f.string()});
    return f;
  }();
  return file;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void rewrite(benchmark::State& state, double keptFraction) {
  const double length = minutes() * 60.0;
  for (auto _ : state) {
    testing::ScratchFolder scratch;
    const fs::path file = scratch / "camera.mov";
    fs::copy_file(cameraSource(), file);
    ProjectCompactor::JobOptions options;
    Clock::time_point written;
    options.afterWrite = [&](const fs::path&) { written = Clock::now(); };
    const auto start = Clock::now();
    const auto failure = ProjectCompactor::replaceCamera(
        file, {{0, length * keptFraction}}, [] { return true; }, options);
    const double total = since(start);
    if (failure) state.SkipWithError(failure->c_str());
    const double write = std::chrono::duration<double>(written - start).count();
    state.SetIterationTime(write);
    state.counters["verify_s"] = total - write;
    state.counters["fps"] = length * 30 / write;
  }
}

void BM_RewriteEveryFrameKept(benchmark::State& state) { rewrite(state, 1.0); }
void BM_RewriteQuarterKept(benchmark::State& state) { rewrite(state, 0.25); }

void BM_FfmpegX265(benchmark::State& state) {
  for (auto _ : state) {
    testing::ScratchFolder scratch;
    const auto start = Clock::now();
    const auto run =
        testing::runCommand({"ffmpeg", "-v", "error", "-i", cameraSource().string(), "-map", "0:v", "-c:v", "libx265",
                             "-preset", std::string(ProjectCompactor::kCameraPreset), "-crf", "20", "-x265-params",
                             "keyint=60:bframes=0:log-level=error", "-tag:v", "hvc1", (scratch / "out.mov").string()},
                            std::chrono::hours(2));
    state.SetIterationTime(since(start));
    if (run.status != 0) state.SkipWithError(run.err.c_str());
    state.counters["fps"] = minutes() * 60.0 * 30 / since(start);
  }
}

void BM_AlacOurs(benchmark::State& state) {
  for (auto _ : state) {
    testing::ScratchFolder scratch;
    const fs::path file = scratch / "mic.mov";
    fs::copy_file(pcmSource(), file);
    ProjectCompactor::JobOptions options;
    Clock::time_point written;
    options.afterWrite = [&](const fs::path&) { written = Clock::now(); };
    const auto start = Clock::now();
    const auto failure = ProjectCompactor::replaceAudio(file, options);
    const double total = since(start);
    if (failure) state.SkipWithError(failure->c_str());
    const double write = std::chrono::duration<double>(written - start).count();
    state.SetIterationTime(write);
    state.counters["verify_s"] = total - write;
  }
}

void BM_AlacFfmpeg(benchmark::State& state) {
  for (auto _ : state) {
    testing::ScratchFolder scratch;
    const auto start = Clock::now();
    const auto run = testing::runCommand(
        {"ffmpeg", "-v", "error", "-i", pcmSource().string(), "-c:a", "alac", (scratch / "out.mov").string()});
    state.SetIterationTime(since(start));
    if (run.status != 0) state.SkipWithError(run.err.c_str());
  }
}

BENCHMARK(BM_AlacOurs)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AlacFfmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RewriteQuarterKept)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RewriteEveryFrameKept)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FfmpegX265)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
