// Overlay items in the export beside ffmpeg's overlay graph on the same files: the
// example project (24 s of 1080p30 edit) with a picture over its whole length, a
// 10 s clip from its start and a 10 s HTML lower third, each in a box of its own,
// exported by `brevanto export`, against ffmpeg decoding the same screen and camera
// recordings, drawing the project's own look from them (its segments, zoom, card,
// backdrop and camera bubble, as bench_render's graph does), overlaying the same
// picture, clip and HTML frames (the PNG files the page renderer left, rendered
// before the rounds) at the same places and sizes and encoding with the same x264
// settings and bit rate. Each program runs as a child of its own, so each peak is
// its own.
//
// The summary gives the min and median of the rounds, ffmpeg time / our time (1 or
// more is as fast), our peak memory / ffmpeg's (at most 1.2), each side's processor
// time and the machine's load.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ExampleGraph.h"
#include "ExampleProject.h"
#include "FfmpegDelivery.h"
#include "Timing.h"
#include "compositor/CompositionBuilder.h"
#include "export/Exporter.h"
#include "export/MovieWriter.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;

namespace {

constexpr double kClipSeconds = 10;
const Box kPictureBox{0.75, 0.3, 0.4, 0.4};
const Box kClipBox{0.25, 0.7, 0.4, 0.4};
const Box kPageBox{0.5, 0.85, 0.8, 0.2};

constexpr const char* kLowerThird = R"html(<!doctype html>
<html><head><style>
  body { font: 64px sans-serif; color: white; }
  #bar { position: absolute; left: 0; top: 0; height: 100%; width: 100%; background: rgba(20, 30, 60, 0.8);
         border-radius: 24px; transform-origin: 0 50%; animation: grow 0.6s ease-out both; }
  #name { position: absolute; left: 48px; top: 40px; animation: rise 0.8s 0.3s ease-out both; }
  @keyframes grow { from { transform: scaleX(0); } to { transform: scaleX(1); } }
  @keyframes rise { from { opacity: 0; transform: translateY(40px); } to { opacity: 1; transform: none; } }
</style></head><body>
<div data-composition-id="lower-third" data-duration="10"><div id="bar"></div><div id="name">Lower third</div></div>
</body></html>)html";

using Run = bench::ProgramRun;

Run measured(const std::vector<std::string>& args) { return bench::runProgram(args); }

struct Fixture {
  testing::ScratchFolder dir;
  fs::path project;
  fs::path pageFrames;  // the HTML item's frames, frame-00000.png on
  double editSeconds = 0;
  ExportPlan plan;
  bench::ExampleGraph look;  // the project's look as ffmpeg draws it, inputs 0 to 4
};

TrackItem overlayItem(const std::string& id, TrackItem::Kind kind, const std::string& file, double ms, const Box& box) {
  TrackItem item;
  item.id = id, item.kind = kind, item.file = file, item.anchor = Anchor::output(0), item.durationMs = ms;
  item.box = box;
  return item;
}

Fixture& fixture() {
  static Fixture f;
  static const bool made = [] {
    Fixture& x = f;
    auto example = bench::loadExampleProject();
    x.project = x.dir.path() / "items.brevn";
    fs::copy(example.bundle.url, x.project, fs::copy_options::recursive);
    testing::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720", "-frames:v", "1",
                      (x.project / "picture.png").string()});
    testing::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                      fmt::format("testsrc2=s=640x360:r=30:d={}", kClipSeconds), "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", (x.project / "clip.mp4").string()});
    x.editSeconds = example.edit.timeline.durationMs() / 1000;
    x.look = bench::exampleGraph(example.edit, buildComposition(example.bundle, example.manifest, example.edit).plan(),
                                 x.project, x.dir.path(), "base");
    Track track;
    track.id = "items", track.kind = Track::Kind::overlay, track.name = "Overlay";
    track.items = {
        overlayItem("picture", TrackItem::Kind::image, "picture.png", x.editSeconds * 1000, kPictureBox),
        overlayItem("clip", TrackItem::Kind::video, "clip.mp4", kClipSeconds * 1000, kClipBox),
    };
    track.items[1].volume = 0;
    writeFileAtomically(x.project / "lower-third.html", kLowerThird);
    Track pages;
    pages.id = "pages", pages.kind = Track::Kind::overlay, pages.name = "Graphics";
    pages.items = {
        overlayItem("lower-third", TrackItem::Kind::composition, "lower-third.html", kClipSeconds * 1000, kPageBox)};
    example.edit.timeline.tracks.push_back(track);
    example.edit.timeline.tracks.push_back(pages);
    example.edit.save(x.project);
    // The page is rendered once, before the rounds: both sides read its frames.
    const fs::path cache = x.dir.path() / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    testing::runTool({BV_PROGRAM, "dump-plan", x.project.string()});
    for (const auto& e : fs::recursive_directory_iterator(cache))
      if (e.path().filename() == "frame-00000.png") x.pageFrames = e.path().parent_path();
    if (x.pageFrames.empty()) throw std::runtime_error("the HTML item was not rendered");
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

// The box's top-left corner and size in pixels of the frame.
std::string placed(const Box& b, double W, double H, const std::string& in, const std::string& over,
                   const std::string& out, const std::string& extra = "") {
  const int w = static_cast<int>(b.w * W), h = static_cast<int>(b.h * H);
  const int x = static_cast<int>((b.x - b.w / 2) * W), y = static_cast<int>((b.y - b.h / 2) * H);
  return fmt::format("[{0}]scale={2}:{3}[{0}s];[{1}][{0}s]overlay={4}:{5}{6}[{7}]", in, over, w, h, x, y, extra, out);
}

// BV_BENCH_BEFORE names the program of an earlier build, to run in each round beside
// this one (its figures printed as "before").
const char* beforeProgram() {
  const char* v = std::getenv("BV_BENCH_BEFORE");
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

std::vector<std::string> ourCommand(const Fixture& f, const char* program = BV_PROGRAM) {
  return {program, "export", f.project.string(), "--out", (f.dir.path() / "out.mp4").string(), "--overwrite"};
}

std::vector<std::string> ffmpegCommand(const Fixture& f) {
  const double W = f.plan.size.width, H = f.plan.size.height;
  // The picture is decoded once and its frame repeated by the graph, as ours draws
  // it once.
  const std::string graph = f.look.graph + ";[6:v]loop=loop=-1:size=1[still];" +
                            placed(kPictureBox, W, H, "still", "base", "withPicture") + ";" +
                            placed(kClipBox, W, H, "7:v", "withPicture", "withClip", ":eof_action=pass") + ";" +
                            placed(kPageBox, W, H, "8:v", "withClip", "v", ":eof_action=pass");
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  args.insert(args.end(), f.look.inputs.begin(), f.look.inputs.end());
  args.insert(args.end(),
              {"-i", (f.project / "mic.mov").string(), "-i", (f.project / "picture.png").string(), "-i",
               (f.project / "clip.mp4").string(), "-framerate", "30", "-i", (f.pageFrames / "frame-%05d.png").string(),
               "-filter_complex", graph, "-map", "[v]", "-map", "5:a", "-t", fmt::format("{}", f.editSeconds)});
  bench::appendH264Delivery(args, f.plan);
  args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
                           (f.dir.path() / "ffmpeg.mp4").string()});
  return args;
}

// The two take turns within each round, so a change of the machine's load falls on
// both alike.
void BM_Export(benchmark::State& state) {
  Fixture& f = fixture();
  // One untimed turn each first: both then read files the system already holds.
  static const bool warm = [&] {
    measured(ourCommand(f));
    measured(ffmpegCommand(f));
    if (const char* before = beforeProgram()) measured(ourCommand(f, before));
    return true;
  }();
  (void)warm;
  for (auto _ : state) {
    record(state, "ours", measured(ourCommand(f)));
    gRuns["ffmpeg"].push_back(measured(ffmpegCommand(f)));
    if (const char* before = beforeProgram()) gRuns["before"].push_back(measured(ourCommand(f, before)));
  }
}

int rounds() {
  const char* v = std::getenv("BV_BENCH_ROUNDS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 3;
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(rounds())->UseManualTime()->ReportAggregatesOnly(false);
}

BENCHMARK(BM_Export)->Apply(configure);

std::vector<double> field(const std::vector<Run>& runs, double Run::*member) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(r.*member);
  return out;
}

double smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::ranges::min_element(v); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto oursT = field(gRuns["ours"], &Run::seconds), theirsT = field(gRuns["ffmpeg"], &Run::seconds);
  const auto oursM = field(gRuns["ours"], &Run::peakMB), theirsM = field(gRuns["ffmpeg"], &Run::peakMB);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\n%.0f s of edit with a picture, a clip and an HTML item, %zu rounds (load %.1f):\n",
              fixture().editSeconds, oursT.size(), load[0]);
  std::printf("  ours   min %.1f s, median %.1f s; peak %.0f MB (median)\n", smallest(oursT), median(oursT),
              median(oursM));
  std::printf("  ffmpeg min %.1f s, median %.1f s; peak %.0f MB (median)\n", smallest(theirsT), median(theirsT),
              median(theirsM));
  if (const auto beforeT = field(gRuns["before"], &Run::seconds); !beforeT.empty())
    std::printf("  before min %.1f s, median %.1f s; peak %.0f MB (median); ffmpeg/before time %.2f x\n",
                smallest(beforeT), median(beforeT), median(field(gRuns["before"], &Run::peakMB)),
                median(theirsT) / median(beforeT));
  // Processor time varies far less with the machine's load than elapsed time does.
  std::printf("  processor time (median): ours %.1f s, ffmpeg %.1f s\n", median(field(gRuns["ours"], &Run::cpuSeconds)),
              median(field(gRuns["ffmpeg"], &Run::cpuSeconds)));
  if (median(oursT) > 0 && median(theirsM) > 0)
    std::printf("  ffmpeg/ours time %.2f x (1 or more is as fast); ours/ffmpeg peak memory %.2f x (at most 1.2)\n",
                median(theirsT) / median(oursT), median(oursM) / median(theirsM));
  return 0;
}
