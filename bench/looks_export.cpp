// The export with every look on beside an ffmpeg filter graph doing comparable work
// on the same files: the example project (24 s of 1080p30 edit in three segments,
// one at 1.5x) with captions, a picture over its whole length and a 10 s clip, a
// graded look with a .cube table on the clip and the camera, and transitions on
// both cuts (a dissolve and a wipe), exported by `brevanto export`; against ffmpeg
// reading each segment as an input of its own, joining them with xfade, overlaying
// the same picture and clip (the clip through lut3d with the same table), burning
// in the same captions (subtitles, from `brevanto captions --srt`) and encoding with
// the same x264 settings and bit rate. Memory is also set beside ffmpeg's plain
// transcode of the screen recording to the same output. Each program runs as a
// child of its own, so each peak is its own.
//
// The summary gives the min and median of the rounds, ffmpeg time / our time (1 or
// more is as fast), our peak memory / the plain transcode's (at most 1.2) and the
// machine's load.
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

#include "ExampleProject.h"
#include "FfmpegDelivery.h"
#include "Timing.h"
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

using Run = bench::ProgramRun;

Run measured(const std::vector<std::string>& args) { return bench::runProgram(args); }

struct Fixture {
  testing::ScratchFolder dir;
  fs::path project;
  double editSeconds = 0;
  ExportPlan plan;
  struct Span {
    double from, to, speed;
  };
  std::vector<Span> segments;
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
    Track track;
    track.id = "items", track.kind = Track::Kind::overlay, track.name = "Overlay";
    track.items = {
        overlayItem("picture", TrackItem::Kind::image, "picture.png", x.editSeconds * 1000, kPictureBox),
        overlayItem("clip", TrackItem::Kind::video, "clip.mp4", kClipSeconds * 1000, kClipBox),
    };
    track.items[1].volume = 0;
    // A warm look as a 17-point table, on the clip and the camera.
    fs::create_directories(x.project / "assets" / "luts");
    {
      std::string cube = "LUT_3D_SIZE 17\n";
      for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
          for (int r = 0; r < 17; ++r)
            cube += fmt::format("{:.4f} {:.4f} {:.4f}\n", std::min(1.0, r / 16.0 * 1.08), g / 16.0, b / 16.0 * 0.9);
      writeFileAtomically(x.project / "assets" / "luts" / "warm.cube", cube);
    }
    Grade grade;
    grade.lut = "assets/luts/warm.cube";
    grade.lutAmount = 1;
    track.items[1].grade = grade;
    example.edit.grade = grade;
    example.edit.timeline.tracks.push_back(track);
    example.edit.captions = CaptionStyle{};
    auto& segments = example.edit.timeline.segments;
    if (segments.size() >= 3) {
      segments[1].transitionIn = Transition{Transition::Kind::dissolve, 1000};
      segments[2].transitionIn = Transition{Transition::Kind::wipeLeft, 1000};
    }
    for (const auto& s : segments) x.segments.push_back({s.sourceStartMs / 1000, s.sourceEndMs / 1000, s.speed});
    example.edit.save(x.project);
    x.plan = *Exporter::projectPlan(ExportPreset(ExportPreset::Kind::universal1080), example.manifest, example.edit);
    testing::runTool({BV_PROGRAM, "captions", x.project.string(), "--srt", "--out",
                      (x.dir.path() / "captions.srt").string(), "--overwrite"});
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

void BM_Export(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    record(state, "ours",
           measured({BV_PROGRAM, "export", f.project.string(), "--out", (f.dir.path() / "out.mp4").string(),
                     "--overwrite"}));
}

// The box's top-left corner and size in pixels of the frame.
std::string placed(const Box& b, double W, double H, const std::string& in, const std::string& over,
                   const std::string& out, const std::string& extra = "") {
  const int w = static_cast<int>(b.w * W), h = static_cast<int>(b.h * H);
  const int x = static_cast<int>((b.x - b.w / 2) * W), y = static_cast<int>((b.y - b.h / 2) * H);
  return fmt::format("[{0}]scale={2}:{3}[{0}s];[{1}][{0}s]overlay={4}:{5}{6}[{7}]", in, over, w, h, x, y, extra, out);
}

// The encoder settings both ffmpeg runs share with the exporter.
void encoderArgs(const Fixture& f, std::vector<std::string>& args) { bench::appendH264Delivery(args, f.plan); }

void BM_FfmpegLooks(benchmark::State& state) {
  Fixture& f = fixture();
  const double W = f.plan.size.width, H = f.plan.size.height;
  const fs::path cube = f.project / "assets" / "luts" / "warm.cube";
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  // Each segment an input of its own, cut and timed as the edit plays it.
  for (const auto& s : f.segments)
    args.insert(args.end(), {"-ss", fmt::format("{}", s.from), "-t", fmt::format("{}", s.to - s.from), "-i",
                             (f.project / "screen.mov").string()});
  const int n = static_cast<int>(f.segments.size());
  args.insert(args.end(), {"-i", (f.project / "mic.mov").string(), "-loop", "1", "-i",
                           (f.project / "picture.png").string(), "-i", (f.project / "clip.mp4").string()});
  std::string graph;
  double length = 0;
  for (int i = 0; i < n; ++i)
    graph += fmt::format("[{}:v]setpts=(PTS-STARTPTS)/{},scale={}:{},fps=30,format=yuv420p[s{}];", i,
                         f.segments[i].speed, W, H, i);
  std::string last = "s0";
  length = (f.segments[0].to - f.segments[0].from) / f.segments[0].speed;
  const char* kinds[] = {"fade", "wipeleft"};
  for (int i = 1; i < n; ++i) {
    const std::string out = fmt::format("x{}", i);
    graph += fmt::format("[{}][s{}]xfade=transition={}:duration=1:offset={}[{}];", last, i, kinds[(i - 1) % 2],
                         length - 1, out);
    length += (f.segments[i].to - f.segments[i].from) / f.segments[i].speed - 1;
    last = out;
  }
  graph += fmt::format("[{}:v]lut3d=file={}[graded];", n + 2, cube.string());
  graph += placed(kPictureBox, W, H, fmt::format("{}:v", n + 1), last, "withPicture") + ";";
  graph += placed(kClipBox, W, H, "graded", "withPicture", "withClip", ":eof_action=pass") + ";";
  graph += fmt::format("[withClip]subtitles={}[v]", (f.dir.path() / "captions.srt").string());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", fmt::format("{}:a", n), "-t",
                           fmt::format("{}", length)});
  encoderArgs(f, args);
  args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
                           (f.dir.path() / "ffmpeg.mp4").string()});
  for (auto _ : state) record(state, "ffmpeg", measured(args));
}

// The plain transcode of the screen recording to the same output: the memory mark.
void BM_FfmpegPlainTranscode(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::string> args{"ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-y",
                                "-i",
                                (f.project / "screen.mov").string(),
                                "-i",
                                (f.project / "mic.mov").string(),
                                "-map",
                                "0:v",
                                "-map",
                                "1:a",
                                "-vf",
                                fmt::format("scale={}:{}", f.plan.size.width, f.plan.size.height),
                                "-t",
                                fmt::format("{}", f.editSeconds)};
  encoderArgs(f, args);
  args.insert(args.end(),
              {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", (f.dir.path() / "plain.mp4").string()});
  for (auto _ : state) record(state, "plain", measured(args));
}

int rounds() {
  const char* v = std::getenv("BV_BENCH_ROUNDS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 3;
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(rounds())->UseManualTime()->ReportAggregatesOnly(false);
}

BENCHMARK(BM_Export)->Apply(configure);
BENCHMARK(BM_FfmpegLooks)->Apply(configure);
BENCHMARK(BM_FfmpegPlainTranscode)->Apply(configure);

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
  const auto plainM = field(gRuns["plain"], &Run::peakMB);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\n%.0f s of edit with captions, a picture, a graded clip and two transitions, %zu rounds (load %.1f):\n",
              fixture().editSeconds, oursT.size(), load[0]);
  std::printf("  ours   min %.1f s, median %.1f s; peak %.0f MB (median)\n", smallest(oursT), median(oursT),
              median(oursM));
  std::printf("  ffmpeg min %.1f s, median %.1f s; peak %.0f MB (median)\n", smallest(theirsT), median(theirsT),
              median(theirsM));
  std::printf("  plain transcode peak %.0f MB (median)\n", median(plainM));
  if (median(oursT) > 0 && median(plainM) > 0)
    std::printf(
        "  ffmpeg/ours time %.2f x (1 or more is as fast); ours/plain transcode peak memory %.2f x (at most "
        "1.2)\n",
        median(theirsT) / median(oursT), median(oursM) / median(plainM));
  return 0;
}
