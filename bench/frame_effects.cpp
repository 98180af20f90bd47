// The frame effects and the blur transition on a 1080p frame (8-bit in and out of
// the engine), each beside the FFmpeg filter nearest to it on the same frame:
// lutrgb for the dither (a per-pixel map), pixelize for the pixels, noise for the
// riso print's grain and gblur at sigma 76.8 for the blur transition at
// the cut. FFmpeg runs on one thread; the engine on 1 and on 4.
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

#include "OneBlasThread.h"
#include "looks/FrameEffects.h"
#include "looks/Transitions.h"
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

void BM_Effect(benchmark::State& state) {
  const auto kind = allCases<FrameEffectLook::Kind>()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(toText(kind)));
  renderLoop(state, renderFrameEffect(input(0), FrameEffectLook{kind, 1, std::nullopt, false}, kW, kH));
}

void BM_BlurTransitionAtTheCut(benchmark::State& state) {
  renderLoop(state, renderTransition(Transition::Kind::blur, input(0), input(1), 0.5, kW, kH));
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

BENCHMARK(BM_Effect)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4}})
    ->ArgNames({"kind", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurTransitionAtTheCut)
    ->Args({0, 1})
    ->Args({0, 4})
    ->ArgNames({"", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, lutrgb_dither, std::string("lutrgb=r='if(gt(val,128),227,3)'"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, pixelize, std::string("pixelize=w=16:h=16"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, noise_riso, std::string("noise=alls=20:allf=u"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegFilter, gblur_76_8, std::string("gblur=sigma=76.8"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  brevanto::bench::restartWithOneBlasThread(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
