// Captions in the export beside ffmpeg burning the same subtitles: the example
// project (24 s of 1080p30 edit) exported by `brevanto export` with the Classic
// captions, against ffmpeg decoding the same screen recording, burning the project's
// own .srt (from `brevanto captions --srt`) with its subtitles filter and encoding
// with the same x264 settings and bit rate. The export without captions gives the
// memory the captions add: its peak resident size beside the captioned export's.
// Each program runs as a child of its own, so each peak is its own.
//
// The summary gives the medians, ffmpeg time / our time (1 or more is as fast) and
// the peak memory captions add (at most 50 MB).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ExampleProject.h"
#include "FfmpegDelivery.h"
#include "Timing.h"
#include "export/Exporter.h"
#include "export/MovieWriter.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;

namespace {

using Run = bench::ProgramRun;

Run measured(const std::vector<std::string>& args) { return bench::runProgram(args); }

struct Fixture {
  testing::ScratchFolder dir;
  fs::path plain, captioned, srt;
  double editSeconds = 0;
  ExportPlan plan;
};

Fixture& fixture() {
  static Fixture f;
  static const bool made = [] {
    Fixture& x = f;
    const auto example = bench::loadExampleProject();
    x.plain = x.dir.path() / "plain.brevn";
    x.captioned = x.dir.path() / "captioned.brevn";
    fs::copy(example.bundle.url, x.plain, fs::copy_options::recursive);
    fs::copy(example.bundle.url, x.captioned, fs::copy_options::recursive);
    Json edit = parseJsonFile(x.captioned / "edit.json");
    edit["captions"] = Json{{"preset", "classic"}, {"size", 1}};
    writeFileAtomically(x.captioned / "edit.json", edit.dump());
    x.srt = x.dir.path() / "cues.srt";
    testing::runTool({BV_PROGRAM, "captions", x.captioned.string(), "--srt", "--out", x.srt.string()});
    x.editSeconds = example.edit.timeline.durationMs() / 1000;
    x.plan = *Exporter::projectPlan(ExportPreset(ExportPreset::Kind::universal1080), example.manifest, example.edit);
    return true;
  }();
  (void)made;
  return f;
}

std::map<std::string, std::vector<Run>> gRuns;

void record(benchmark::State& state, const std::string& name, const Run& run) {
  state.SetIterationTime(run.seconds);
  state.counters["peak_MB"] = run.peakMB;
  gRuns[name].push_back(run);
}

void BM_Export(benchmark::State& state, bool captions) {
  Fixture& f = fixture();
  const fs::path project = captions ? f.captioned : f.plain;
  for (auto _ : state)
    record(state, captions ? "captions" : "plain",
           measured(
               {BV_PROGRAM, "export", project.string(), "--out", (f.dir.path() / "out.mp4").string(), "--overwrite"}));
}

void BM_FfmpegSubtitles(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::string> args{
      "ffmpeg",
      "-nostdin",
      "-v",
      "error",
      "-y",
      "-i",
      (f.plain / "screen.mov").string(),
      "-i",
      (f.plain / "mic.mov").string(),
      "-map",
      "0:v",
      "-map",
      "1:a",
      "-t",
      fmt::format("{}", f.editSeconds),
      "-vf",
      fmt::format("scale={}:{},subtitles={}", f.plan.size.width, f.plan.size.height, f.srt.string())};
  bench::appendH264Delivery(args, f.plan);
  args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
                           (f.dir.path() / "ffmpeg.mp4").string()});
  for (auto _ : state) record(state, "ffmpeg", measured(args));
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime()->ReportAggregatesOnly(false);
}

BENCHMARK_CAPTURE(BM_Export, captions, true)->Apply(configure);
BENCHMARK(BM_FfmpegSubtitles)->Apply(configure);
BENCHMARK_CAPTURE(BM_Export, plain, false)->Apply(configure);

std::vector<double> field(const std::vector<Run>& runs, double Run::*member) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(r.*member);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ours = median(field(gRuns["captions"], &Run::seconds)),
               theirs = median(field(gRuns["ffmpeg"], &Run::seconds));
  std::printf("\n%.0f s of edit, median of the runs:\n", fixture().editSeconds);
  if (ours > 0 && theirs > 0)
    std::printf("  captioned export %.1f s, ffmpeg burning the .srt %.1f s: ffmpeg/ours %.2f x\n", ours, theirs,
                theirs / ours);
  const double withPeak = median(field(gRuns["captions"], &Run::peakMB)),
               withoutPeak = median(field(gRuns["plain"], &Run::peakMB));
  if (withPeak > 0 && withoutPeak > 0)
    std::printf("  peak memory: %.0f MB with captions, %.0f MB without: captions add %.0f MB (at most 50)\n", withPeak,
                withoutPeak, withPeak - withoutPeak);
  return 0;
}
