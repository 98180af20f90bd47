// The person look and the atmosphere on a 1080p frame with a person matte (8-bit in
// and out of the engine), beside the FFmpeg filters doing the nearest work on the
// same frame: a dilation and a Gaussian blur (the ring and the halo), and a blur
// with a blend (the fog). FFmpeg runs on one thread; the engine on 1 and on 4.
#include <benchmark/benchmark.h>

#include <cstring>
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

#include "looks/AtmosphereRender.h"
#include "looks/PersonLookRender.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"

using namespace brevanto;
using namespace brevanto::picture;

namespace {

constexpr int kW = 1920, kH = 1080;

const std::vector<std::uint8_t>& frame8(int seed) {
  static std::map<int, std::vector<std::uint8_t>> frames;
  auto& p = frames[seed];
  if (p.empty()) {
    p.resize(4 * kW * kH);
    std::uint32_t s = 1 + seed;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t* o = p.data() + 4 * (y * kW + x);
        o[0] = static_cast<std::uint8_t>((x + seed * 300) * 255 / kW), o[1] = static_cast<std::uint8_t>(y * 255 / kH);
        o[2] = static_cast<std::uint8_t>(s >> 24), o[3] = 255;
      }
  }
  return p;
}

Picture input(int seed) { return rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8(seed).data(), nullptr}); }

ThreadPool& pool(int threads) {
  static std::map<int, std::unique_ptr<ThreadPool>> pools;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<ThreadPool>(threads);
  return *p;
}

void renderLoop(benchmark::State& state, const Picture& p) {
  ThreadPool& tp = pool(static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(p, IRect{0, 0, kW, kH}, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
}

// A person-shaped blob: a disc for the head over a wide rounded body.
Picture matte() {
  static const Picture m =
      rasterized(roundedRectangle({560, 0, 800, 520}, 200, Color::linear(1, 1, 1))
                     .composited(roundedRectangle({760, 480, 400, 460}, 200, Color::linear(1, 1, 1)))
                     .composited(Picture::color(Color::linear(0, 0, 0)).cropped({0, 0, kW, kH})));
  return m;
}

void BM_PersonLook(benchmark::State& state) {
  PersonLook look;
  switch (state.range(0)) {
    case 0:
      look.outline = 1, state.SetLabel("outline");
      break;
    case 1:
      look.glow = 1, state.SetLabel("glow");
      break;
    default:
      look.outline = 0.6, look.glow = 0.5, look.background = PersonLook::Background::dim;
      look.spotlight = {{0, 1000}};
      state.SetLabel("outline, glow, dim, spotlight");
  }
  renderLoop(state, renderPersonLook(input(0), look, matte(), kW, kH, 500));
}

void BM_Atmosphere(benchmark::State& state) {
  const Atmosphere a{.fog = 1, .light = 1, .color = "#FF8000", .pulls = std::vector<PersonLook::Window>{{0, 1000}}};
  renderLoop(state, renderAtmosphere(input(0), a, matte(), matte(), kW, kH, 500));
}

void BM_FFmpegFilter(benchmark::State& state, const std::string& chain) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  graph->nb_threads = 1;
  AVFilterContext *src = nullptr, *sink = nullptr;
  const std::string args = "video_size=1920x1080:pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=1/30";
  avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("in"), outputs->filter_ctx = src, outputs->pad_idx = 0, outputs->next = nullptr;
  inputs->name = av_strdup("out"), inputs->filter_ctx = sink, inputs->pad_idx = 0, inputs->next = nullptr;
  if (avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("graph failed");
    return;
  }
  AVFrame* in = av_frame_alloc();
  in->format = AV_PIX_FMT_RGBA, in->width = kW, in->height = kH;
  av_frame_get_buffer(in, 64);
  for (int y = 0; y < kH; ++y) std::memcpy(in->data[0] + y * in->linesize[0], frame8(0).data() + 4 * kW * y, 4 * kW);
  AVFrame* out = av_frame_alloc();
  std::int64_t pts = 0;
  for (auto _ : state) {
    AVFrame* f = av_frame_clone(in);
    f->pts = pts++;
    if (av_buffersrc_add_frame(src, f) < 0) state.SkipWithError("the filter refused a frame");
    av_frame_free(&f);
    if (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
  }
  av_frame_free(&in);
  av_frame_free(&out);
  avfilter_graph_free(&graph);
}

}  // namespace

BENCHMARK(BM_PersonLook)
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->ArgNames({"look", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Atmosphere)
    ->ArgsProduct({{0}, {1, 4}})
    ->ArgNames({"", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, dilation_gblur39, "dilation,dilation,dilation,gblur=sigma=39")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, gblur14_blend,
                  "split[a][b];[a]gblur=sigma=14[s];[s][b]blend=all_mode=normal:all_opacity=0.35")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
