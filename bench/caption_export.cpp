// What captions add to an export, like against like: the example project (24 s of
// 1080p30 edit) exported by `brevanto export` with the Classic captions and without
// them, beside ffmpeg burning the project's own .srt (from `brevanto captions
// --srt`) with its subtitles filter over the same composed video (our export
// without captions) and ffmpeg encoding that video again without the filter, with
// the same x264 settings and bit rate. The caption stage is what each side's
// captioned run costs over its plain one (ours at most 10 % of our plain export).
// The runs alternate, three rounds; each program runs as a child of its own, so
// each peak is its own, and the peak memory captions add is ours with less ours
// without (at most 50 MB).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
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
  fs::path plain, captioned, srt, composed;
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
    x.composed = x.dir.path() / "composed.mp4";
    testing::runTool({BV_PROGRAM, "export", x.plain.string(), "--out", x.composed.string(), "--overwrite"});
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

// ffmpeg encoding the composed video again, with the subtitles burnt in or not.
void BM_Ffmpeg(benchmark::State& state, bool captions) {
  Fixture& f = fixture();
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v",   "error", "-y", "-i", f.composed.string(),
                                "-map",   "0:v",      "-map", "0:a"};
  if (captions) args.insert(args.end(), {"-vf", fmt::format("subtitles={}", f.srt.string())});
  bench::appendH264Delivery(args, f.plan);
  args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
                           (f.dir.path() / "ffmpeg.mp4").string()});
  for (auto _ : state) record(state, captions ? "ffmpeg captions" : "ffmpeg plain", measured(args));
}

void configureRound(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

std::vector<double> field(const std::vector<Run>& runs, double Run::*member) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(r.*member);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Rounds of the four, each starting with another, so that a change in the
  // machine's load falls on every side.
  const std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> sides{
      {"export/captions", [](benchmark::State& s) { BM_Export(s, true); }},
      {"export/plain", [](benchmark::State& s) { BM_Export(s, false); }},
      {"ffmpeg/captions", [](benchmark::State& s) { BM_Ffmpeg(s, true); }},
      {"ffmpeg/plain", [](benchmark::State& s) { BM_Ffmpeg(s, false); }}};
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const auto& [name, run] = sides[(i + round) % sides.size()];
      benchmark::RegisterBenchmark(fmt::format("{}/round:{}", name, round).c_str(), run)->Apply(configureRound);
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Wall time, and processor time, which a busy machine changes less.
  for (const auto& [what, member] : {std::pair{"wall", &Run::seconds}, std::pair{"processor", &Run::cpuSeconds}}) {
    const auto seconds = [&](const char* name) { return median(field(gRuns[name], member)); };
    const double ours = seconds("captions"), oursPlain = seconds("plain"), theirs = seconds("ffmpeg captions"),
                 theirsPlain = seconds("ffmpeg plain");
    std::printf("\n%.0f s of edit, %s time, median of the runs (load %.1f):\n", fixture().editSeconds, what,
                bench::loadAverage());
    if (ours > 0 && oursPlain > 0)
      std::printf("  export %.2f s with captions, %.2f s without: the caption stage costs %+.1f %% (at most 10)\n",
                  ours, oursPlain, 100 * (ours - oursPlain) / oursPlain);
    if (theirs > 0 && theirsPlain > 0)
      std::printf("  ffmpeg over the composed video %.2f s with subtitles, %.2f s without: its stage costs %+.1f %%\n",
                  theirs, theirsPlain, 100 * (theirs - theirsPlain) / theirsPlain);
    if (ours > 0 && oursPlain > 0 && theirs > 0 && theirsPlain > 0)
      std::printf("  caption stage, ours / ffmpeg's: %.2f s / %.2f s\n", ours - oursPlain, theirs - theirsPlain);
  }
  const double withPeak = median(field(gRuns["captions"], &Run::peakMB)),
               withoutPeak = median(field(gRuns["plain"], &Run::peakMB));
  if (withPeak > 0 && withoutPeak > 0)
    std::printf("  peak memory: %.0f MB with captions, %.0f MB without: captions add %.0f MB (at most 50)\n", withPeak,
                withoutPeak, withPeak - withoutPeak);
  return 0;
}
