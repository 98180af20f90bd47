// A footage still cut from a 4K HEVC take (10 s, 3840 × 2160 at 30 fps, a key frame
// every 2 s as the recorder writes them) at second 7,
// at most 480 pixels wide, as a JPEG at quality 80, beside FFmpeg's command-line tool
// doing the same (`ffmpeg -ss 7 -i screen.mov -frames:v 1 -vf scale=480:-2 -q:v 5
// still.jpg`): under 300 ms. Ours shows the key picture up to two seconds before
// the second (here second 6, decoded alone), FFmpeg decodes on to second 7. Every
// round cuts a new still (the cache is emptied first), in a process of its own; the
// sides run in turn, BV_BENCH_ROUNDS rounds (5 unless set); best and median with the
// load average. The take is made once and kept
// in the build folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Timing.h"
#include "editor/gallery/FootageStills.h"
#include "support/MediaFiles.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

const fs::path& project() {
  static const fs::path folder = [] {
    const fs::path p = fs::path(BV_BINARY_DIR) / "bench-footage-still" / "Take.brevn";
    fs::create_directories(p);
    const fs::path movie = p / "screen.mov";
    if (!fs::exists(movie)) {
      const fs::path part = p / "screen.part.mov";
      brevanto::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10", "-c:v", "libx265",
                                 "-preset", "ultrafast", "-x265-params", "keyint=60:log-level=error", "-tag:v", "hvc1",
                                 "-pix_fmt", "yuv420p", part.string()});
      fs::rename(part, movie);
    }
    return p;
  }();
  return folder;
}

bench::Run ours() {
  auto run = bench::inChild([] {
    brevanto::testing::ensureOffscreenApplication();
    const fs::path thumbs = project().parent_path() / "thumbs";
    fs::remove_all(thumbs);
    const auto start = Clock::now();
    auto made = brevanto::testing::runTask(footageThumbnail(project().string(), "screen", 7000, thumbs));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!std::get<std::optional<fs::path>>(made)) throw std::runtime_error("no still");
    return std::to_string(seconds);
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg() {
  const fs::path out = project().parent_path() / "ffmpeg-still.jpg";
  return bench::programSide({"ffmpeg", "-v", "error", "-y", "-ss", "7", "-i", (project() / "screen.mov").string(),
                             "-frames:v", "1", "-vf", "scale=480:-2", "-q:v", "5", out.string()});
}

void BM_FootageStill4K(benchmark::State& state) {
  project();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(5), {ours, ffmpeg}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_ms"] = bench::minimum(mine) * 1000;
    state.counters["ours_median_ms"] = bench::median(mine) * 1000;
    state.counters["ffmpeg_best_ms"] = bench::minimum(reference) * 1000;
    state.counters["ffmpeg_median_ms"] = bench::median(reference) * 1000;
    state.counters["ratio_median"] = bench::median(mine) / bench::median(reference);
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_FootageStill4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
