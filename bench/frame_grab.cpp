// Exact stills of an edit: 12 frames between the key frames of a one-minute 1080p30
// H.264 screen recording whose key frames are 250 pictures apart, beside FFmpeg's
// command-line tool taking the same frames with its accurate seek
// (`ffmpeg -ss T -i screen.mov -frames:v 1 -vf scale=W:-2 frame.jpg`), one process a
// frame, as a person would script it:
// - the frame grab itself, each frame drawn as the player shows it and encoded as a
//   JPEG of at most 1280 px (target: no slower than the reference);
// - look_at_frames as an outside agent calls it, through the registry's whole
//   dispatch (project, frames drawn as the export draws them, JPEG at 960 px, images
//   under the byte budget), beside the same at 960 px.
// The sides run in turn, each of ours in a process of its own, BV_BENCH_ROUNDS
// rounds (3 unless set), best and median with the load average. The take is made
// once and kept in the build folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QGuiApplication>

#include "Timing.h"
#include "ToolBench.h"
#include "compositor/FrameGrab.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 60;
constexpr int kFrames = 12;

const fs::path& library() {
  static const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-frame-grab" / "Videos" / "Brevanto";
  return folder;
}

const fs::path& project() {
  static const fs::path folder = [] {
    const fs::path f = library() / "Take.brevn";
    fs::create_directories(f);
    if (!fs::exists(f / "screen.mov")) {
      const fs::path part = f / "screen.part.mov";
      testing::ffmpeg({"-f", "lavfi", "-i", fmt::format("testsrc2=s=1920x1080:r=30:d={}", kSeconds), "-c:v", "libx264",
                       "-preset", "superfast", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-pix_fmt",
                       "yuv420p", "-f", "mov", part.string()});
      fs::rename(part, f / "screen.mov");
    }
    Manifest m;
    m.framesPerSecond = 30;
    m.screenSize = Manifest::Size::truncating(1920, 1080);
    m.tracks = {ProjectBundle::Track::screen};
    m.duration = kSeconds;
    m.write(f);
    EditDocument d(m);
    d.cursor.isVisible = false;
    d.save(f);
    return f;
  }();
  return folder;
}

// Times between key frames, the farthest 7 s past the last one.
std::vector<double> times() {
  std::vector<double> out;
  for (int k = 0; k < kFrames; ++k) out.push_back(k * 4900.0 + 2100 + 1000.0 / 60);
  return out;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run ours() {
  auto run = bench::inChild([] {
    const ProjectBundle bundle{project()};
    const Manifest manifest = Manifest::load(bundle.url);
    const EditDocument edit = EditDocument::load(bundle.url, manifest);
    const auto start = Clock::now();
    const auto frames = FrameGrab::grab(bundle, manifest, edit, times(), 1280, 0.9);
    if (frames.size() != kFrames) throw std::runtime_error("frames missing");
    return std::to_string(since(start));
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

// FFmpeg's frames at `width` pixels and JPEG quality `quality` (2 best, 31 worst).
bench::Run ffmpeg(int width, int quality) {
  const fs::path out = project().parent_path() / "frame.jpg";
  const auto start = Clock::now();
  for (const double ms : times()) {
    const auto run =
        testing::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", fmt::format("{:.4f}", ms / 1000), "-i",
                             (project() / "screen.mov").string(), "-frames:v", "1", "-vf",
                             fmt::format("scale={}:-2", width), "-q:v", std::to_string(quality), out.string()},
                            std::chrono::minutes(5));
    if (run.status != 0) throw std::runtime_error(run.err);
  }
  bench::Run r;
  r.wallSeconds = since(start);
  return r;
}

// Ours beside FFmpeg's, a frame at a time.
void compare(benchmark::State& state, const std::function<bench::Run()>& mineSide,
             const std::function<bench::Run()>& referenceSide) {
  project();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {mineSide, referenceSide}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_ms_a_frame_best"] = bench::minimum(mine) * 1000 / kFrames;
    state.counters["ours_ms_a_frame_median"] = bench::median(mine) * 1000 / kFrames;
    state.counters["ffmpeg_ms_a_frame_best"] = bench::minimum(reference) * 1000 / kFrames;
    state.counters["ffmpeg_ms_a_frame_median"] = bench::median(reference) * 1000 / kFrames;
    state.counters["ratio_median"] = bench::median(mine) / bench::median(reference);
    state.counters["load"] = bench::median(loads);
  }
}

bench::Run lookAtFrames() {
  auto run = bench::inChild([] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "bench_frame_grab";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    bench::LibraryHost host;
    host.root = library();
    ToolRegistry::Environment e;
    e.families["frameTools"] = [&host](ToolRegistry&) { return frameTools(host); };
    e.resolveProject = [&host](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    ToolRegistry registry(std::move(e));
    Json seconds = Json::array();
    for (const double ms : times()) seconds.push_back(ms / 1000);
    const auto start = Clock::now();
    const ToolResult result =
        bench::callAsAgent(registry, "look_at_frames", {{"project", project().string()}, {"times", seconds}});
    const double wall = since(start);
    if (result.images.size() != kFrames) throw std::runtime_error("images missing");
    return std::to_string(wall);
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

void BM_FrameGrabBesideFfmpegSeeks(benchmark::State& state) {
  compare(state, ours, [] { return ffmpeg(1280, 3); });
}
BENCHMARK(BM_FrameGrabBesideFfmpegSeeks)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_LookAtFramesBesideFfmpegSeeks(benchmark::State& state) {
  compare(state, lookAtFrames, [] { return ffmpeg(960, 5); });
}
BENCHMARK(BM_LookAtFramesBesideFfmpegSeeks)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
