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
// processor time taken from ours gives the compositing a frame costs. Both again
// with the reader set as an export sets it (two frames drawn at once on two
// threads, one decoding thread a source), where spreading each frame's rows over
// every core would only compete with the encoder, which keeps them busy.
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

#include "ExampleGraph.h"
#include "ExampleProject.h"
#include "OneBlasThread.h"
#include "Timing.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "export/ExportSources.h"
#include "foundation/Files.h"
#include "picture/Filters.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;
using bench::median;
using bench::processorSeconds;
using Options = CompositionReader::Options;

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

void BM_Draw(benchmark::State& state, int width, int height, FrameLayout layout, const std::string& name,
             bool exportReading) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds(RUSAGE_SELF);
    const RenderContext size{width, height, layout};
    Options options = exportReading ? CompositionPictures::readerOptions(size) : Options{};
    options.size = size;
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

void BM_DecodeOnly(benchmark::State& state, bool exportReading, const std::string& name) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds(RUSAGE_SELF);
    const RenderContext size{1920, 1080};
    Options options = exportReading ? CompositionPictures::readerOptions(size) : Options{};
    options.size = size;
    CompositionReader reader(f.built, options, std::make_shared<NothingDrawn>());
    std::size_t drawn = 0;
    reader.read(f.times, [&](std::size_t, const RenderResult& r) { drawn += r.frame ? 1 : 0; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (drawn != f.times.size()) state.SkipWithError("frames were not read");
    record(state, name, seconds, processorSeconds(RUSAGE_SELF) - cpu, f.times.size());
  }
}

// The same work for the ffmpeg command line (see ExampleGraph.h).
void BM_FfmpegGraph(benchmark::State& state) {
  Fixture& f = fixture();
  testing::ScratchFolder dir;
  const auto example = bench::exampleGraph(f.edit, f.built.plan(), f.bundle.url, dir.path());
  std::vector<std::string> args = example.inputs;
  args.insert(args.end(), {"-filter_complex", example.graph, "-map", "[out]", "-frames:v",
                           std::to_string(f.times.size()), "-f", "null", "-"});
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
    benchmark::RegisterBenchmark("BM_Draw/1080p", BM_Draw, 1920, 1080, FrameLayout::rgba8, std::string("ours 1080p"),
                                 false)
        ->Apply(configure);
    benchmark::RegisterBenchmark("BM_FfmpegGraph", BM_FfmpegGraph)->Apply(configure);
    benchmark::RegisterBenchmark("BM_Draw/1080p_yuv420", BM_Draw, 1920, 1080, FrameLayout::yuv420,
                                 std::string("ours 1080p yuv"), false)
        ->Apply(configure);
    benchmark::RegisterBenchmark("BM_DecodeOnly", BM_DecodeOnly, false, std::string("decoding only"))->Apply(configure);
    benchmark::RegisterBenchmark("BM_Draw/540p", BM_Draw, 960, 540, FrameLayout::rgba8, std::string("ours 960x540"),
                                 false)
        ->Apply(configure);
    benchmark::RegisterBenchmark("BM_Draw/1080p_yuv420_export", BM_Draw, 1920, 1080, FrameLayout::yuv420,
                                 std::string("export 1080p yuv"), true)
        ->Apply(configure);
    benchmark::RegisterBenchmark("BM_DecodeOnly/export", BM_DecodeOnly, true, std::string("export decoding only"))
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
  line("as an export, YUV:", "export 1080p yuv");
  line("  decoding only:", "export decoding only");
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
  std::printf("  compositing a 1080p frame as an export draws it: %.1f ms YUV 4:2:0 median, %.1f min (target 15)\n",
              median(gCpuMs["export 1080p yuv"]) - median(gCpuMs["export decoding only"]),
              minimum(gCpuMs["export 1080p yuv"]) - minimum(gCpuMs["export decoding only"]));
  if (ours > 0 && smallCpu > 0)
    std::printf("  960x540 / 1080p:    %7.2f x median (target 2); by processor time %.2f x\n", small / ours,
                oursCpu / smallCpu);
  return 0;
}
