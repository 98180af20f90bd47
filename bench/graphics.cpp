// Animated graphics beside their references: a built-in template's 3 s of 1080p30
// frames drawn by `brevanto render-composition` against ffmpeg writing as many
// 1080p PNG files from one still (at most 3x), and `brevanto export` of the example
// project with one 3 s graphic against the same export without it (at most 1.3x),
// its frames drawn anew in every round (an empty cache). Each program runs as a
// child of its own; the sides take turns within each round.
//
// The summary gives the min and median of the rounds, the ratios and the load.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ExampleProject.h"
#include "Timing.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;

namespace {

const fs::path kResources = fs::path(BV_PROGRAM).parent_path() / "resources";

// Wall seconds of one program run to its end.
double measured(const std::vector<std::string>& args) { return bench::runProgram(args).seconds; }

struct Fixture {
  testing::ScratchFolder dir;
  fs::path plain, graphic, still;
};

Fixture& fixture() {
  static Fixture f;
  static const bool made = [] {
    const auto example = bench::loadExampleProject();
    f.plain = f.dir.path() / "plain.brevn";
    f.graphic = f.dir.path() / "graphic.brevn";
    fs::copy(example.bundle.url, f.plain, fs::copy_options::recursive);
    fs::copy(example.bundle.url, f.graphic, fs::copy_options::recursive);
    ::setenv("XDG_DATA_HOME", (f.dir.path() / "data").c_str(), 1);
    testing::runTool(
        {BV_PROGRAM, "tool", "add_composition",
         Json{{"project", f.graphic.string()}, {"template", "lower-third"}, {"output_ms", 2000}, {"duration_ms", 3000}}
             .dump()});
    f.still = f.dir.path() / "still.png";
    testing::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080", "-frames:v", "1",
                      f.still.string()});
    return true;
  }();
  (void)made;
  return f;
}

std::map<std::string, std::vector<double>> gRuns;

void freshCache(const Fixture& f) {
  std::error_code ec;
  fs::remove_all(f.dir.path() / "cache", ec);
  ::setenv("XDG_CACHE_HOME", (f.dir.path() / "cache").c_str(), 1);
}

void BM_TemplateFrames(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path ours = f.dir.path() / "ours", theirs = f.dir.path() / "theirs";
  for (auto _ : state) {
    fs::remove_all(ours);
    const double s = measured({BV_PROGRAM, "render-composition", (kResources / "lower-third.html").string(), "--size",
                               "1920x1080", "--fps", "30", "--duration", "3", "--out", ours.string()});
    state.SetIterationTime(s);
    gRuns["frames ours"].push_back(s);
    fs::remove_all(theirs);
    fs::create_directories(theirs);
    gRuns["frames ffmpeg"].push_back(
        measured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-loop", "1", "-i", f.still.string(), "-frames:v", "90",
                  "-compression_level", "1", (theirs / "frame-%05d.png").string()}));
  }
}

void BM_ExportWithGraphic(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    freshCache(f);
    const double with = measured(
        {BV_PROGRAM, "export", f.graphic.string(), "--out", (f.dir.path() / "with.mp4").string(), "--overwrite"});
    state.SetIterationTime(with);
    gRuns["export with"].push_back(with);
    freshCache(f);
    gRuns["export without"].push_back(measured(
        {BV_PROGRAM, "export", f.plain.string(), "--out", (f.dir.path() / "without.mp4").string(), "--overwrite"}));
  }
}

int rounds() {
  const char* v = std::getenv("BV_BENCH_ROUNDS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 3;
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(rounds())->UseManualTime()->ReportAggregatesOnly(false);
}

BENCHMARK(BM_TemplateFrames)->Apply(configure);
BENCHMARK(BM_ExportWithGraphic)->Apply(configure);

double smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void line(const char* what, const std::vector<double>& v) {
  std::printf("  %-16s min %.2f s, median %.2f s\n", what, smallest(v), median(v));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nGraphics, %zu rounds (load %.1f):\n", gRuns["frames ours"].size(), load[0]);
  line("frames ours", gRuns["frames ours"]);
  line("frames ffmpeg", gRuns["frames ffmpeg"]);
  line("export with", gRuns["export with"]);
  line("export without", gRuns["export without"]);
  if (median(gRuns["frames ffmpeg"]) > 0)
    std::printf("  frames ours/ffmpeg %.2f x (at most 3)\n",
                median(gRuns["frames ours"]) / median(gRuns["frames ffmpeg"]));
  if (median(gRuns["export without"]) > 0)
    std::printf("  export with/without %.2f x (at most 1.3)\n",
                median(gRuns["export with"]) / median(gRuns["export without"]));
  return 0;
}
