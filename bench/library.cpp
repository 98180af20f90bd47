// The library's two costs, each beside the least that does the same work, in one
// run. A refresh over 1,000 project bundles (their manifests read and decoded,
// the sizes of the files lying in each, the index read and written) beside reading
// the same manifests with the JSON library alone. A poster of a 4K HEVC recording
// (decoded, made 640 pixels on its long side, written as a JPEG) beside
// `ffmpeg -ss 1 -i screen.mov -frames:v 1 -vf scale=640:-2 poster.jpg`. The sides run
// in turn, BV_BENCH_ROUNDS rounds (5 unless set), reporting the best and the median
// with the load average and the ratio of the medians. The bundles and the recording
// are made once and kept in the build folder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Timing.h"
#include "foundation/Files.h"
#include "library/LibraryModel.h"
#include "library/ProjectStills.h"
#include "model/project/Manifest.h"
#include "storage/StorageLocation.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 1000;

const fs::path& folder() {
  static const fs::path f = fs::path(BV_BINARY_DIR) / "bench-library";
  return f;
}

// 1,000 bundles, each with its manifest and a few small files beside it.
const fs::path& bundles() {
  static const fs::path root = [] {
    const fs::path r = folder() / "bundles";
    const fs::path done = folder() / "bundles.done";
    if (!fs::exists(done)) {
      fs::remove_all(r);
      for (int i = 0; i < kBundles; ++i) {
        const fs::path bundle = r / ("Take " + std::to_string(i) + ".brevn");
        fs::create_directories(bundle / "thumbs");
        Manifest manifest;
        manifest.createdAt = Manifest::Date(std::chrono::seconds(1'700'000'000 + i * 600));
        manifest.duration = 60 + i;
        manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
        manifest.write(bundle);
        for (const char* name : {"screen.mov", "camera.mov", "edit.json"}) std::ofstream(bundle / name) << name;
      }
      std::ofstream(done) << "made";
    }
    return r;
  }();
  return root;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run refresh() {
  const std::vector<LibraryModel::ScanRoot> roots{{bundles(), StorageLocation::builtInID(), false}};
  const fs::path index = folder() / "library-index.json";
  std::atomic<bool> cancelled{false};
  const auto start = Clock::now();
  const auto found = LibraryModel::scan(roots, index, cancelled);
  bench::Run run;
  run.wallSeconds = since(start);
  if (!found || found->size() != kBundles) throw std::runtime_error("the scan missed bundles");
  return run;
}

bench::Run manifestsAlone() {
  const auto start = Clock::now();
  std::size_t read = 0;
  for (const auto& entry : fs::directory_iterator(bundles())) {
    const auto parsed = nlohmann::json::parse(readFile(entry.path() / "manifest.json"));
    read += parsed.is_object() ? 1 : 0;
  }
  bench::Run run;
  run.wallSeconds = since(start);
  if (read != kBundles) throw std::runtime_error("manifests missed");
  return run;
}

// A three-second 4K HEVC screen recording in a bundle.
const fs::path& recording() {
  static const fs::path bundle = [] {
    const fs::path b = folder() / "Poster.brevn";
    const fs::path f = b / "screen.mov";
    if (!fs::exists(f)) {
      fs::create_directories(b);
      const fs::path part = b / "screen.part.mov";
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30:d=3", "-c:v", "libx265", "-preset", "ultrafast",
                       "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-f", "mov", part.string()});
      fs::rename(part, f);
    }
    return b;
  }();
  return bundle;
}

bench::Run poster() {
  std::error_code ec;
  fs::remove(recording() / ProjectBundle::posterFile, ec);
  const auto start = Clock::now();
  const bool made = !makePoster(recording(), {}).isNull();
  bench::Run run;
  run.wallSeconds = since(start);
  if (!made || !fs::exists(recording() / ProjectBundle::posterFile)) throw std::runtime_error("no poster");
  return run;
}

bench::Run ffmpegPoster() {
  const fs::path out = folder() / "ffmpeg-poster.jpg";
  const auto start = Clock::now();
  const auto run =
      testing::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", "1", "-i", (recording() / "screen.mov").string(),
                           "-frames:v", "1", "-vf", "scale=640:-2", "-q:v", "3", out.string()},
                          std::chrono::minutes(5));
  bench::Run r;
  r.wallSeconds = since(start);
  if (run.status != 0) throw std::runtime_error(run.err);
  return r;
}

void report(benchmark::State& state, const std::vector<std::vector<bench::Run>>& runs, const std::vector<double>& loads,
            const char* reference) {
  const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto theirs = bench::figures(runs[1], &bench::Run::wallSeconds);
  state.SetIterationTime(bench::median(mine));
  state.counters["ours_best_ms"] = bench::minimum(mine) * 1000;
  state.counters["ours_median_ms"] = bench::median(mine) * 1000;
  state.counters[std::string(reference) + "_best_ms"] = bench::minimum(theirs) * 1000;
  state.counters[std::string(reference) + "_median_ms"] = bench::median(theirs) * 1000;
  state.counters["ratio"] = bench::median(theirs) > 0 ? bench::median(mine) / bench::median(theirs) : 0;
  state.counters["load"] = bench::median(loads);
}

void BM_RefreshOf1000Bundles(benchmark::State& state) {
  bundles();
  for (auto _ : state) {
    std::vector<double> loads;
    report(state, bench::interleaved(bench::rounds(5), {refresh, manifestsAlone}, &loads), loads, "json");
  }
}
BENCHMARK(BM_RefreshOf1000Bundles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PosterOf4KHEVC(benchmark::State& state) {
  recording();
  for (auto _ : state) {
    std::vector<double> loads;
    report(state, bench::interleaved(bench::rounds(5), {poster, ffmpegPoster}, &loads), loads, "ffmpeg");
  }
}
BENCHMARK(BM_PosterOf4KHEVC)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
