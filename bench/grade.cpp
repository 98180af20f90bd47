// Colour grades: baking a grade's 33-point cube (a look, adjustments, a shot match
// and a 33-point table), and the cube on a 1080p 8-bit frame (in and out of the
// engine) beside FFmpeg's lut3d with trilinear interpolation applying the same
// cube, written out as a .cube file, on one thread. The engine's cube is also timed on
// light-linear floats, where a picture does not arrive in 8 bits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "OneBlasThread.h"
#include "looks/GradeLook.h"
#include "picture/Rgba8.h"

using namespace brevanto;
using namespace brevanto::picture;

namespace {

// The buffer source's arguments in BM_FFmpegLut3dTrilinear spell out 1920x1080 again, so a new
// size has to be changed there too.
constexpr int kW = 1920, kH = 1080;

// Built on the first call and kept until exit, so the pointers handed to Rgba8Image stay valid
// while the benchmarks render. Red rises from left to right, green from top to bottom: x = 960
// gives 960 * 255 / 1920 = 127, and the last column 254.
const std::vector<std::uint8_t>& frame8() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(4 * kW * kH);
    std::uint32_t s = 1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // A linear congruential step, wrapping modulo 2^32. The fixed seed gives the same blue
        // noise in every run; the top byte is used because the low bits of such a generator repeat
        // after short periods.
        s = s * 1664525u + 1013904223u;
        std::uint8_t* o = p.data() + 4 * (y * kW + x);
        o[0] = static_cast<std::uint8_t>(x * 255 / kW), o[1] = static_cast<std::uint8_t>(y * 255 / kH);
        o[2] = static_cast<std::uint8_t>(s >> 24), o[3] = 255;
      }
    return p;
  }();
  return pixels;
}

Grade busyGrade() {
  return Grade{.look = Grade::Look::tealOrange,
               .intensity = 0.8,
               .exposure = 0.3,
               .contrast = 0.1,
               .saturation = 0.2,
               .temperature = 0.1,
               .lutAmount = 0.5,
               .match = SceneMatch{{50, 0, 0}, {1, 1.1, 1.1}, {2, 1, -1}, 0.5}};
}

CubeLUT table33() {
  CubeLUT t;
  t.size = 33;
  // Entry r + 33 * (g + 33 * b) holds {g, b, r} / 32, which turns the channels round: r = 32 with
  // g = b = 0 is entry 32 and holds {0, 0, 1}. Dividing by 32 lets the last step reach exactly 1.
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) t.values.insert(t.values.end(), {g / 32.0f, b / 32.0f, r / 32.0f});
  return t;
}

void BM_BakeCube(benchmark::State& state) {
  const Grade g = busyGrade();
  const CubeLUT t = table33();
  for (auto _ : state) benchmark::DoNotOptimize(gradeColorCube(g, &t, nullptr));
}

// The same bake on the calling thread alone.
void BM_BakeCubeOneThread(benchmark::State& state) {
  const Grade g = busyGrade();
  const CubeLUT t = table33();
  for (auto _ : state) benchmark::DoNotOptimize(g.bakeCube(&t, nullptr));
}

// Baked once and shared by the engine's benchmarks and the .cube file, so both sides apply the
// same values. Callers fetch it before their timed loops, which keeps the bake out of the frame
// times.
std::shared_ptr<const ColorCube> theCube() {
  static const auto cube = [] {
    const CubeLUT t = table33();
    return gradeColorCube(busyGrade(), &t, nullptr);
  }();
  return cube;
}

// One pool per thread count, kept until exit, so later runs reuse its threads. The map has no
// lock: call this from one thread only.
ThreadPool& pool(int threads) {
  static std::map<int, std::unique_ptr<ThreadPool>> pools;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<ThreadPool>(threads);
  return *p;
}

void BM_GradeCubeFrame(benchmark::State& state) {
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  const Picture p = colorCube(rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8().data(), nullptr}), theCube());
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(p, IRect{0, 0, kW, kH}, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
}

// The cube where a picture does not pass through in 8 bits (a colour matrix after it
// takes light-linear floats, as the stages of an export frame do): on floats, then
// converted to 8 bits.
void BM_GradeCubeFloatFrame(benchmark::State& state) {
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  const Picture p = colorMatrix(
      colorCube(rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8().data(), nullptr}), theCube()), ColorMatrix{});
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(p, IRect{0, 0, kW, kH}, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
}

// The same without the cube, for what the cube itself adds.
void BM_PlainFloatFrame(benchmark::State& state) {
  // One thread, so compare it with the one-thread run of BM_GradeCubeFloatFrame, not the one on
  // 16.
  ThreadPool& tp = pool(1);
  const Picture p = colorMatrix(rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8().data(), nullptr}), ColorMatrix{});
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(p, IRect{0, 0, kW, kH}, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FFmpegLut3dTrilinear(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "bench-grade-cube.cube";
  {
    // The stream's scope ends before the graph is parsed, so the file is flushed and closed when
    // lut3d reads it.
    std::ofstream f(file);
    f << "LUT_3D_SIZE 33\n";
    const auto& v = theCube()->rgb;
    for (std::size_t i = 0; i < v.size(); i += 3) f << v[i] << ' ' << v[i + 1] << ' ' << v[i + 2] << '\n';
  }
  AVFilterGraph* graph = avfilter_graph_alloc();
  // Has to be set before the first filter is added, as FFmpeg sets up the graph's threads then.
  graph->nb_threads = 1;
  AVFilterContext *src = nullptr, *sink = nullptr;
  const std::string args = "video_size=1920x1080:pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=1/30";
  avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The names are seen from outside the chain: the source's open output feeds the chain's
  // unlabelled input, "in" by default, and the sink takes its "out". FFmpeg frees these names
  // itself, hence av_strdup.
  outputs->name = av_strdup("in"), outputs->filter_ctx = src, outputs->pad_idx = 0, outputs->next = nullptr;
  inputs->name = av_strdup("out"), inputs->filter_ctx = sink, inputs->pad_idx = 0, inputs->next = nullptr;
  const std::string chain = "lut3d=file=" + file.string() + ":interp=trilinear";
  if (avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("lut3d graph failed");
    return;
  }
  AVFrame* in = av_frame_alloc();
  in->format = AV_PIX_FMT_RGBA, in->width = kW, in->height = kH;
  av_frame_get_buffer(in, 64);
  // Copied row by row because FFmpeg chooses linesize and may pad rows beyond 4 * kW bytes.
  for (int y = 0; y < kH; ++y) std::memcpy(in->data[0] + y * in->linesize[0], frame8().data() + 4 * kW * y, 4 * kW);
  AVFrame* out = av_frame_alloc();
  std::int64_t pts = 0;
  for (auto _ : state) {
    // The clone shares the pixels of `in` without copying them. As `in` keeps its own reference,
    // the frame is not writable, so the filter writes to another buffer and each pass starts from
    // the same picture.
    AVFrame* f = av_frame_clone(in);
    f->pts = pts++;
    if (av_buffersrc_add_frame(src, f) < 0) state.SkipWithError("lut3d refused a frame");
    av_frame_free(&f);
    if (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
  }
  av_frame_free(&in);
  av_frame_free(&out);
  avfilter_graph_free(&graph);
}

}  // namespace

// Wall time, since the calling thread's processor time would leave out work done on other threads.
BENCHMARK(BM_BakeCube)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BakeCubeOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradeCubeFrame)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradeCubeFloatFrame)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFloatFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegLut3dTrilinear)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Comes before Initialize, which takes the flags it knows out of argv; the restart needs the
  // full list.
  brevanto::bench::restartWithOneBlasThread(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
