// Drawing an edit, decode included, beside the ffmpeg command line running a
// comparable filter graph on the same files: the example project (a 1080p30 H.264
// screen, a 720p camera as a mirrored circle bubble, three segments one at 1.5x,
// two 2x zooms one following the pointer, a gradient backdrop with padding and a
// shadow), 600 frames at 1080p and at 960 x 540. Each run prints frames a second;
// the sides run in turn (ours 1080p, ffmpeg, ours 960 x 540, again) for
// BV_BENCH_ROUNDS rounds (3 unless set), and the summary gives the best and the
// median of the rounds, the ratios and the machine's load.
//
// The processor time a frame costs is printed beside (all threads, ours or the
// ffmpeg process's): on a machine shared with other work it varies far less than
// the frames a second.
//
// Beside them: ours at 1080p drawn straight into the YUV 4:2:0 planes an export
// hands its encoder, and the reader with nothing drawn (decoding alone), whose
// processor time taken from ours gives the compositing a frame costs.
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
#include "OneBlasThread.h"
#include "Timing.h"
#include "compositor/CanvasCaches.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "compositor/LayoutGeometry.h"
#include "foundation/Files.h"
#include "model/composition/BubbleGeometry.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;
using bench::processorSeconds;

namespace {

std::size_t frameCount() {
  const char* v = std::getenv("BREVANTO_BENCH_FRAMES");
  return v != nullptr && std::atoi(v) > 0 ? static_cast<std::size_t>(std::atoi(v)) : 600;
}

struct Fixture : bench::ExampleProject {
  BuiltComposition built;
  std::vector<MediaTime> times;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    static_cast<bench::ExampleProject&>(x) = bench::loadExampleProject();
    x.built = buildComposition(x.bundle, x.manifest, x.edit);
    x.times = CompositionReader::frameTimes(x.built, MediaTime::zero(), frameCount());
    return x;
  }();
  return f;
}

std::map<std::string, std::vector<double>> gFps;
std::map<std::string, std::vector<double>> gCpuMs;

void record(benchmark::State& state, const std::string& name, double seconds, double cpuSeconds, std::size_t frames) {
  const double fps = static_cast<double>(frames) / seconds;
  const double cpuMs = cpuSeconds * 1000 / static_cast<double>(frames);
  state.SetIterationTime(seconds);
  state.counters["fps"] = fps;
  state.counters["cpu_ms_per_frame"] = cpuMs;
  gFps[name].push_back(fps);
  gCpuMs[name].push_back(cpuMs);
}

void BM_Draw(benchmark::State& state, int width, int height, FrameLayout layout, const std::string& name) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds(RUSAGE_SELF);
    CompositionReader::Options options;
    options.size = RenderContext{width, height, layout};
    CompositionReader reader(f.built, options);
    std::size_t drawn = 0;
    reader.read(f.times, [&](std::size_t, const RenderResult& r) { drawn += r.frame ? 1 : 0; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (drawn != f.times.size()) state.SkipWithError("frames were not drawn");
    record(state, name, seconds, processorSeconds(RUSAGE_SELF) - cpu, f.times.size());
  }
}

// The reader with nothing drawn: decoding and the passing of frames alone, so that
// the compositing a frame costs is the difference.
class NothingDrawn final : public FrameStages {
 public:
  picture::Picture composeSegment(CompositorCaches&, SegmentLayout, const picture::Picture&, const CameraFrame*,
                                  const CompositionPlan&, double, double) override {
    return {};
  }
  picture::Picture composeDesigned(CompositorCaches&, const LayoutDesign&, const picture::Picture&, const CameraFrame*,
                                   const CompositionPlan&, double) override {
    return {};
  }
};

void BM_DecodeOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds(RUSAGE_SELF);
    CompositionReader::Options options;
    options.size = RenderContext{1920, 1080};
    CompositionReader reader(f.built, options, std::make_shared<NothingDrawn>());
    std::size_t drawn = 0;
    reader.read(f.times, [&](std::size_t, const RenderResult& r) { drawn += r.frame ? 1 : 0; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (drawn != f.times.size()) state.SkipWithError("frames were not read");
    record(state, "decoding only", seconds, processorSeconds(RUSAGE_SELF) - cpu, f.times.size());
  }
}

// The same work for the ffmpeg command line: cut and speed the screen and the
// camera into three segments, zoom the screen by a crop and one Lanczos scale into
// its card, round its corners over the backdrop with its shadow, and put the
// camera, cropped square, scaled, mirrored and cut round, in its corner.
void BM_FfmpegGraph(benchmark::State& state) {
  Fixture& f = fixture();
  testing::ScratchFolder dir;
  const auto& plan = f.built.plan();
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const auto card = f.edit.canvas.screenFrame(plan.screenSize, plan.canvasSize);
  const auto bubble = BubbleGeometry::of(*f.edit.bubble).frame(screenArea(plan), plan.capturedPoints.height);
  const int cw = static_cast<int>(std::lround(card.width)), ch = static_cast<int>(std::lround(card.height));
  const int side = static_cast<int>(std::lround(bubble.width));
  CanvasCaches caches;
  auto save = [&](const picture::Picture& p, int w, int h, const std::string& name) {
    picture::writePng(picture::render(p, picture::IRect{0, 0, w, h}), dir / name);
  };
  save(caches.baseImage(f.edit.canvas, plan.screenSize, plan.canvasSize), int(W), int(H), "base.png");
  const auto black = picture::Picture::color(picture::Color::linear(0, 0, 0));
  save(picture::roundedRectangle({0, 0, double(cw), double(ch)},
                                 std::min(card.width, card.height) * f.edit.canvas.cornerRadius,
                                 picture::Color::linear(1, 1, 1))
           .composited(black),
       cw, ch, "card.png");
  save(picture::superellipse({0, 0, double(side), double(side)}, 2, picture::Color::linear(1, 1, 1)).composited(black),
       side, side, "round.png");
  auto cuts = [](const std::string& in, const std::string& tail) {
    return "[" + in + "]split=3[" + in + "0][" + in + "1][" + in + "2];[" + in + "0]trim=0:8,setpts=PTS-STARTPTS[" +
           in + "a];[" + in + "1]trim=10:19,setpts=(PTS-STARTPTS)/1.5[" + in + "b];[" + in +
           "2]trim=20:30,setpts=PTS-STARTPTS[" + in + "c];[" + in + "a][" + in + "b][" + in +
           "c]concat=n=3:v=1:a=0,fps=30," + tail;
  };
  // A still is decoded once and its frame repeated by the graph (as ours draws it
  // once), not read and decoded again for every frame as an image input looped by
  // the demuxer would be.
  const std::string still = "loop=loop=-1:size=1";
  const std::string graph =
      cuts("0:v",
           fmt::format("crop=960:540:'480+300*sin(t)':270,scale={}:{}:flags=lanczos,format=rgba[scr];", cw, ch)) +
      "[3:v]format=gray," + still + "[cm];[scr][cm]alphamerge[card];" +
      fmt::format("[2:v]{}[base];[base][card]overlay={}:{}:shortest=1[bg];", still, std::lround(card.x),
                  std::lround(card.y)) +
      cuts("1:v", fmt::format("crop=720:720:280:0,scale={0}:{0}:flags=lanczos,hflip,format=rgba[cam];", side)) +
      "[4:v]format=gray," + still + "[m];[cam][m]alphamerge[bub];" +
      fmt::format("[bg][bub]overlay={}:{},format=rgba[out]", std::lround(bubble.x), std::lround(bubble.y));
  const std::vector<std::string> args{"-i",
                                      (f.bundle.url / "screen.mov").string(),
                                      "-i",
                                      (f.bundle.url / "camera.mov").string(),
                                      "-framerate",
                                      "30",
                                      "-i",
                                      (dir / "base.png").string(),
                                      "-framerate",
                                      "30",
                                      "-i",
                                      (dir / "card.png").string(),
                                      "-framerate",
                                      "30",
                                      "-i",
                                      (dir / "round.png").string(),
                                      "-filter_complex",
                                      graph,
                                      "-map",
                                      "[out]",
                                      "-frames:v",
                                      std::to_string(f.times.size()),
                                      "-f",
                                      "null",
                                      "-"};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds(RUSAGE_CHILDREN);
    testing::ffmpeg(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record(state, "ffmpeg 1080p", seconds, processorSeconds(RUSAGE_CHILDREN) - cpu, f.times.size());
  }
}

void configure(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime(); }

std::vector<double> gLoads;

// Every side once a round, in turn, so that a change in the machine's load falls on
// each alike.
void registerRounds(int rounds) {
  for (int r = 0; r < rounds; ++r) {
    benchmark::RegisterBenchmark("BM_Load", [](benchmark::State& state) {
      for (auto _ : state) state.SetIterationTime(0);
      gLoads.push_back(bench::loadAverage());
    })->Apply(configure);
    benchmark::RegisterBenchmark("BM_Draw/1080p", BM_Draw, 1920, 1080, FrameLayout::rgba8, std::string("ours 1080p"))
        ->Apply(configure);
    benchmark::RegisterBenchmark("BM_FfmpegGraph", BM_FfmpegGraph)->Apply(configure);
    benchmark::RegisterBenchmark("BM_Draw/1080p_yuv420", BM_Draw, 1920, 1080, FrameLayout::yuv420,
                                 std::string("ours 1080p yuv"))
        ->Apply(configure);
    benchmark::RegisterBenchmark("BM_DecodeOnly", BM_DecodeOnly)->Apply(configure);
    benchmark::RegisterBenchmark("BM_Draw/540p", BM_Draw, 960, 540, FrameLayout::rgba8, std::string("ours 960x540"))
        ->Apply(configure);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // No frame uses BLAS, but OpenBLAS's pool, loaded with OpenCV, polls on every core
  // for a while as the program starts, which the first round's processor time counted.
  bench::restartWithOneBlasThread(argv);
  registerRounds(bench::rounds(3));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using bench::minimum;
  std::printf("\n%zu frames, %zu rounds in turn, load average %.1f min %.1f median; best (min ms, max fps) / median:\n",
              fixture().times.size(), gLoads.size(), minimum(gLoads), median(gLoads));
  auto line = [](const char* label, const std::string& name) {
    auto& fps = gFps[name];
    const double best = fps.empty() ? 0 : *std::max_element(fps.begin(), fps.end());
    std::printf("  %-18s %7.1f / %7.1f fps  %6.1f / %6.1f ms of processor time a frame\n", label, best, median(fps),
                minimum(gCpuMs[name]), median(gCpuMs[name]));
  };
  line("ours, 1080p:", "ours 1080p");
  line("ours, 1080p YUV:", "ours 1080p yuv");
  line("ours, 960 x 540:", "ours 960x540");
  line("decoding only:", "decoding only");
  line("ffmpeg, 1080p:", "ffmpeg 1080p");
  const double ours = median(gFps["ours 1080p"]), small = median(gFps["ours 960x540"]),
               ffmpeg = median(gFps["ffmpeg 1080p"]);
  const double oursCpu = median(gCpuMs["ours 1080p"]), smallCpu = median(gCpuMs["ours 960x540"]),
               ffmpegCpu = median(gCpuMs["ffmpeg 1080p"]);
  if (ffmpeg > 0 && oursCpu > 0)
    std::printf("  ours / ffmpeg:      %7.2f x median (target 1.5); by processor time %.2f x median, %.2f x min\n",
                ours / ffmpeg, ffmpegCpu / oursCpu, minimum(gCpuMs["ffmpeg 1080p"]) / minimum(gCpuMs["ours 1080p"]));
  const double decodeCpu = median(gCpuMs["decoding only"]);
  std::printf(
      "  compositing a 1080p frame (ours less decoding only): %.1f ms RGBA, %.1f ms YUV 4:2:0 median; %.1f / %.1f "
      "min (target 15)\n",
      oursCpu - decodeCpu, median(gCpuMs["ours 1080p yuv"]) - decodeCpu,
      minimum(gCpuMs["ours 1080p"]) - minimum(gCpuMs["decoding only"]),
      minimum(gCpuMs["ours 1080p yuv"]) - minimum(gCpuMs["decoding only"]));
  if (ours > 0 && smallCpu > 0)
    std::printf("  960x540 / 1080p:    %7.2f x median (target 2); by processor time %.2f x\n", small / ours,
                oursCpu / smallCpu);
  return 0;
}
