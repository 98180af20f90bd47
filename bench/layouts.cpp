// Drawing the example project in each segment layout at 1080p, decode included,
// beside the ffmpeg command line running a comparable graph on the same files:
// the screen scaled into its place, the camera cropped, scaled, mirrored and
// overlaid (bubble, split, stack, camera, facecam band), and for the mock-up design
// the screen warped in perspective onto a scene. Each side runs in turn for
// BV_BENCH_ROUNDS rounds (3 unless set); the summary gives the best and the median
// frames a second of each, the ratios and the machine's load.
//
// BREVANTO_BENCH_FRAMES sets another number of frames (a short smoke run).
#include <benchmark/benchmark.h>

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
#include "Timing.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;

namespace {

// Both sides name the scene by this constant: the design in mockupDesign() and the fourth input of
// the ffmpeg command.
constexpr const char* kScene = "bench-scene.png";

// Text that atoi cannot read, zero and negative numbers all fall back to 300 frames.
std::size_t frameCount() {
  const char* v = std::getenv("BREVANTO_BENCH_FRAMES");
  return v != nullptr && std::atoi(v) > 0 ? static_cast<std::size_t>(std::atoi(v)) : 300;
}

// Loaded on the first call and shared from then on. The scene is written inside the initializer,
// so whoever gets the project finds the picture already in its bundle.
bench::ExampleProject& project() {
  static bench::ExampleProject p = [] {
    bench::ExampleProject x = bench::loadExampleProject();
    // A grey desk with a lighter panel: the scene of the mock-up design.
    const picture::Picture scene =
        picture::Picture::color(picture::Color::srgb(0.8, 0.8, 0.82))
            .cropped({400, 200, 1120, 680})
            .composited(picture::Picture::color(picture::Color::srgb(0.3, 0.3, 0.32)).cropped({0, 0, 1920, 1080}));
    // BM_Ffmpeg opens this file for each layout, not just for the mock-up, so it has to exist
    // before the first ffmpeg run.
    picture::writePng(picture::render(scene, picture::IRect{0, 0, 1920, 1080}), x.bundle.url / kScene);
    return x;
  }();
  return p;
}

LayoutDesign mockupDesign() {
  LayoutDesign d;
  d.id = "bench-mockup";
  d.stage = LayoutDesign::Stage::dark;
  LayoutDesign::Mockup m;
  m.scene = kScene, m.sceneWidth = 1920, m.sceneHeight = 1080;
  // Corners as x, y pairs in fractions of the scene: the first is 0.25 * 1920 = 480 and 0.22 *
  // 1080 = 237.6, which graphFor() writes as x0=480, y0=238. A change here needs the pixel numbers
  // there changed too.
  m.quad = {0.25, 0.22, 0.76, 0.26, 0.75, 0.78, 0.24, 0.8};
  d.mockup = m;
  return d;
}

struct Built {
  BuiltComposition built;
  std::vector<MediaTime> times;
};

// Built once per layout and kept, so later rounds reuse it. The returned reference stays good
// while other layouts are added, because a std::map does not move its elements. Both benchmarks
// call this before their clock starts, which keeps the building out of the measured time.
Built& builtFor(const std::string& layout) {
  static std::map<std::string, Built> cache;
  if (auto it = cache.find(layout); it != cache.end()) return it->second;
  bench::ExampleProject& x = project();
  EditDocument d = x.edit;
  // The example's own designs go first, so that a design is set for "mockup" alone.
  d.canvas.defaultDesign.reset();
  d.canvas.tallDesign.reset();
  if (layout == "mockup") d.canvas.defaultDesign = mockupDesign();
  // A name that is no SegmentLayout leaves the example's default layout as it was.
  const std::optional<SegmentLayout> classic = fromText<SegmentLayout>(layout);
  if (classic) d.canvas.defaultLayout = *classic;
  // Segments lose their own choices, so that the whole timeline follows the canvas defaults set
  // above.
  for (auto& s : d.timeline.segments) {
    s.layout.reset();
    s.design.reset();
  }
  Built b;
  b.built = buildComposition(x.bundle, x.manifest, d);
  b.times = CompositionReader::frameTimes(b.built, MediaTime::zero(), frameCount());
  return cache.emplace(layout, std::move(b)).first->second;
}

// Frames a second, one value per run, under the side and the layout, as in "ours pip" or "ffmpeg
// pip". main() looks them up by the same keys.
std::map<std::string, std::vector<double>> gFps;

void BM_Layout(benchmark::State& state, const std::string& layout) {
  Built& b = builtFor(layout);
  for (auto _ : state) {
    // The clock covers making the reader as well as drawing, as the ffmpeg side's covers its whole
    // call.
    const auto start = std::chrono::steady_clock::now();
    CompositionReader::Options options;
    options.size = RenderContext{1920, 1080};
    CompositionReader reader(b.built, options);
    std::size_t drawn = 0;
    reader.read(b.times, [&](std::size_t, const RenderResult& r) { drawn += r.frame ? 1 : 0; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (drawn != b.times.size()) state.SkipWithError("frames were not drawn");
    state.SetIterationTime(seconds);
    gFps["ours " + layout].push_back(static_cast<double>(b.times.size()) / seconds);
  }
}

// The ffmpeg side: a graph of the same shape for the layout on the same files.
std::string graphFor(const std::string& layout) {
  // A square from the middle of a camera picture 1280 wide: (1280 - 720) / 2 = 280.
  const std::string cam = "[1:v]crop=720:720:280:0,hflip";
  if (layout == "pip")
    return "[0:v]scale=1690:951:flags=lanczos[s];[2:v][s]overlay=115:64[b];" + cam +
           ",scale=330:330:flags=lanczos[c];[b][c]overlay=1460:630";
  // The screen ends at 58 + 1114 = 1172 and the camera starts at 1204, a gap of 32 pixels.
  if (layout == "split")
    return "[0:v]scale=1114:627:flags=lanczos[s];[2:v][s]overlay=58:226[b];" + cam +
           ",scale=659:964:flags=lanczos[c];[b][c]overlay=1204:58";
  if (layout == "stack")
    return "[0:v]crop=1920:540:0:270,scale=1920:540:flags=lanczos[s];[2:v][s]overlay=0:0[b];" + cam +
           ",scale=1920:540:flags=lanczos[c];[b][c]overlay=0:540";
  if (layout == "camera") return "[1:v]crop=720:405:280:157,hflip,scale=1920:1080:flags=lanczos";
  // The band fills the bottom of the frame: 756 + 324 = 1080.
  if (layout == "facecam")
    return "[0:v]scale=1920:1080:flags=lanczos[s];[1:v]crop=1280:200:0:260,hflip,scale=1920:324:flags=lanczos[c];"
           "[s][c]overlay=0:756";
  // mock-up: the screen warped onto the scene's quad.
  return "[0:v]scale=1920:1080,perspective=x0=480:y0=238:x1=1459:y1=281:x2=1440:y2=842:x3=461:y3=864:sense=destination"
         ":eval=init,format=rgba,colorkey=black:0.01[w];[3:v][w]overlay=0:0";
}

void BM_Ffmpeg(benchmark::State& state, const std::string& layout) {
  Built& b = builtFor(layout);
  const fs::path url = project().bundle.url;
  // The order of the inputs gives the numbers used in graphFor(): 0 the screen, 1 the camera, 2 a
  // plain background, 3 the scene. The last two never end by themselves, so -frames:v stops the
  // run, at the same number of frames as ours. The null output discards the pictures, so no video
  // encoder is timed.
  const std::vector<std::string> args{"-i",
                                      (url / "screen.mov").string(),
                                      "-i",
                                      (url / "camera.mov").string(),
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "color=c=0x202028:s=1920x1080:r=30",
                                      "-loop",
                                      "1",
                                      "-framerate",
                                      "30",
                                      "-i",
                                      (url / kScene).string(),
                                      "-filter_complex",
                                      graphFor(layout) + ",format=rgba[out]",
                                      "-map",
                                      "[out]",
                                      "-frames:v",
                                      std::to_string(b.times.size()),
                                      "-f",
                                      "null",
                                      "-"};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    testing::ffmpeg(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    gFps["ffmpeg " + layout].push_back(static_cast<double>(b.times.size()) / seconds);
  }
}

// A name added here needs its own branch in graphFor(), which otherwise gives it the mock-up's
// graph.
const std::vector<std::string> kLayouts{"pip", "split", "stack", "camera", "facecam", "mockup"};
std::vector<double> gLoads;

// One iteration per registration makes each round add one value per side. With manual time, the
// benchmark has to call SetIterationTime itself.
void configure(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime(); }

// Registering everything once per round, rather than asking for repetitions, puts the two sides of
// a layout next to each other in each round, so a change in the machine's load touches both.
void registerRounds(int rounds) {
  for (int r = 0; r < rounds; ++r) {
    benchmark::RegisterBenchmark("BM_Load", [](benchmark::State& state) {
      for (auto _ : state) state.SetIterationTime(0);
      // Taken once at the start of a round, so the size of gLoads is also the number of rounds
      // that main() prints.
      gLoads.push_back(bench::loadAverage());
    })->Apply(configure);
    for (const auto& l : kLayouts) {
      benchmark::RegisterBenchmark(("BM_Layout/" + l).c_str(), BM_Layout, l)->Apply(configure);
      benchmark::RegisterBenchmark(("BM_Ffmpeg/" + l).c_str(), BM_Ffmpeg, l)->Apply(configure);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerRounds(bench::rounds(3));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%zu frames at 1920 x 1080, %zu rounds in turn, load average %.1f min %.1f median;\n", frameCount(),
              gLoads.size(), bench::minimum(gLoads), median(gLoads));
  std::printf("frames a second, best / median:\n");
  for (const auto& l : kLayouts) {
    auto& ours = gFps["ours " + l];
    auto& theirs = gFps["ffmpeg " + l];
    // A filter on the command line can leave a side without values, and max_element on an empty
    // list would give nothing to read.
    if (ours.empty() || theirs.empty()) continue;
    // These are rates, so the best is the largest. A ratio above 1 means ours is faster: medians
    // of 120 and 60 print 2.00.
    std::printf("  %-8s ours %6.1f / %6.1f   ffmpeg %6.1f / %6.1f   ours / ffmpeg %.2f x median\n", l.c_str(),
                *std::max_element(ours.begin(), ours.end()), median(ours),
                *std::max_element(theirs.begin(), theirs.end()), median(theirs), median(ours) / median(theirs));
  }
  return 0;
}
