// Giving space back beside FFmpeg's command-line tool, on the same files:
// - a 10-minute 1080p30 camera file with every frame kept, next to
//   `ffmpeg -i camera.mov -map 0:v -c:v libx265 -crf 20 -x265-params
//   keyint=60:bframes=0 -tag:v hvc1 out.mov` at the same preset: at least as fast
//   (the read-back check is timed apart, as "verify_s");
// - the same file a quarter used: three times as fast as with every frame kept;
// - 10 minutes of 24-bit PCM to ALAC next to `ffmpeg -c:a alac`: at least as fast.
// The sides run in turn, BV_BENCH_ROUNDS rounds (3 unless set), reporting the best
// and the median with the load average. The sources are made once and kept in the
// build folder; BV_BENCH_MINUTES makes them shorter for a quick look.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "Timing.h"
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

// Our rewrite of a copy of `source`: the write until the new file is complete as
// the run's time, the read-back check after it as its output.
bench::Run ours(
    const fs::path& source,
    const std::function<std::optional<std::string>(const fs::path&, const ProjectCompactor::JobOptions&)>& job) {
  testing::ScratchFolder scratch;
  const fs::path file = scratch / source.filename();
  fs::copy_file(source, file);
  ProjectCompactor::JobOptions options;
  Clock::time_point written;
  options.afterWrite = [&](const fs::path&) { written = Clock::now(); };
  const auto start = Clock::now();
  const auto failure = job(file, options);
  if (failure) throw std::runtime_error(*failure);
  bench::Run run;
  run.wallSeconds = std::chrono::duration<double>(written - start).count();
  run.output = std::to_string(since(written));
  return run;
}

bench::Run ffmpeg(const std::vector<std::string>& args) {
  testing::ScratchFolder scratch;
  std::vector<std::string> command{"ffmpeg", "-v", "error"};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back((scratch / "out.mov").string());
  const auto start = Clock::now();
  const auto run = testing::runCommand(command, std::chrono::hours(4));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

std::vector<double> verifySeconds(const std::vector<bench::Run>& runs) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(std::stod(r.output));
  return out;
}

// Every frame kept beside ffmpeg's x265 at the same preset, and a quarter kept.
void BM_CameraRewrite(benchmark::State& state) {
  const double length = minutes() * 60.0;
  auto camera = [&](double kept) {
    return ours(cameraSource(), [=](const fs::path& file, const ProjectCompactor::JobOptions& options) {
      return ProjectCompactor::replaceCamera(
          file, {{0, length * kept}}, [] { return true; }, options);
    });
  };
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs =
        bench::interleaved(bench::rounds(3),
                           {[&] { return camera(1.0); },
                            [&] {
                              return ffmpeg({"-i", cameraSource().string(), "-map", "0:v", "-c:v", "libx265", "-preset",
                                             std::string(ProjectCompactor::kCameraPreset), "-crf", "20", "-x265-params",
                                             "keyint=60:bframes=0:log-level=error", "-tag:v", "hvc1"});
                            },
                            [&] { return camera(0.25); }},
                           &loads);
    const auto all = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    const auto quarter = bench::figures(runs[2], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(all));
    state.counters["all_kept_best_s"] = bench::minimum(all);
    state.counters["all_kept_median_s"] = bench::median(all);
    state.counters["ffmpeg_best_s"] = bench::minimum(reference);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    state.counters["quarter_best_s"] = bench::minimum(quarter);
    state.counters["quarter_median_s"] = bench::median(quarter);
    state.counters["verify_all_median_s"] = bench::median(verifySeconds(runs[0]));
    state.counters["load"] = bench::median(loads);
  }
}

// 24-bit PCM to ALAC beside ffmpeg's encoder.
void BM_LosslessSound(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3),
                                         {[&] { return ours(pcmSource(), &ProjectCompactor::replaceAudio); },
                                          [&] {
                                            return ffmpeg({"-i", pcmSource().string(), "-c:a", "alac"});
                                          }},
                                         &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["ffmpeg_best_s"] = bench::minimum(reference);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    state.counters["verify_median_s"] = bench::median(verifySeconds(runs[0]));
    state.counters["load"] = bench::median(loads);
  }
}

BENCHMARK(BM_LosslessSound)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CameraRewrite)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
