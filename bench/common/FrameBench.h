// What the per-frame picture benchmarks share: a 1080p test frame in 8 bits, the
// engine's pools by thread count, the engine's render loop, and an FFmpeg filter
// chain run on the same frame on one thread beside it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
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
#include <libavutil/mem.h>
}

#include "picture/Rgba8.h"

namespace brevanto::bench {

using namespace brevanto::picture;

// Both `input` and `renderLoop` assume this size with tightly packed rows, 4 * 1920 = 7680 bytes
// each.
constexpr int kW = 1920, kH = 1080;

// Fills a seed's frame on its first call and returns the same pixels afterwards. Adding another
// seed to a std::map moves no existing entry, so references handed out earlier stay valid.
inline const std::vector<std::uint8_t>& frame8(int seed) {
  static std::map<int, std::vector<std::uint8_t>> frames;
  auto& p = frames[seed];
  if (p.empty()) {
    p.resize(4 * kW * kH);
    std::uint32_t s = 1 + seed;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The 32-bit state wraps by design, and blue takes its top byte because the low bits of
        // such a generator repeat quickly.
        s = s * 1664525u + 1013904223u;
        std::uint8_t* o = p.data() + 4 * (y * kW + x);
        // Seed shifts the red ramp, and the cast wraps it past 255: with seed 1, x = 0 gives 39
        // and x = 1919 gives 294, stored as 38.
        o[0] = static_cast<std::uint8_t>((x + seed * 300) * 255 / kW), o[1] = static_cast<std::uint8_t>(y * 255 / kH);
        o[2] = static_cast<std::uint8_t>(s >> 24), o[3] = 255;
      }
  }
  return p;
}

// The image only points at pixels, which `frame8` keeps until the program exits.
inline Picture input(int seed) { return rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8(seed).data(), nullptr}); }

inline ThreadPool& pool(int threads) {
  static std::map<int, std::unique_ptr<ThreadPool>> pools;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<ThreadPool>(threads);
  return *p;
}

// Reads the thread count from the benchmark's second argument, so a registration must give at
// least two. The pool and the output buffer are made before the loop, to keep their cost out of
// the timing.
inline void renderLoop(benchmark::State& state, const Picture& p) {
  ThreadPool& tp = pool(static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(p, IRect{0, 0, kW, kH}, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
}

// The chain on the top left `width` x `height` of the test frame (at most 1080p).
inline void ffmpegFilterAt(benchmark::State& state, const std::string& chain, int width, int height) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  // Has to be set before any filter is added to the graph.
  graph->nb_threads = 1;
  AVFilterContext *src = nullptr, *sink = nullptr;
  const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=1/30";
  avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // Names are seen from the chain: the source's open output feeds the chain's "in", and the
  // chain's "out" feeds the sink.
  outputs->name = av_strdup("in"), outputs->filter_ctx = src, outputs->pad_idx = 0, outputs->next = nullptr;
  inputs->name = av_strdup("out"), inputs->filter_ctx = sink, inputs->pad_idx = 0, inputs->next = nullptr;
  if (avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("graph failed");
    return;
  }
  AVFrame* in = av_frame_alloc();
  in->format = AV_PIX_FMT_RGBA, in->width = width, in->height = height;
  av_frame_get_buffer(in, 64);
  // Copied row by row because FFmpeg may pad its lines. A width of 1280 takes the first 5120 bytes
  // of each 7680-byte row.
  for (int y = 0; y < height; ++y)
    std::memcpy(in->data[0] + y * in->linesize[0], frame8(0).data() + 4 * kW * y, 4 * std::size_t(width));
  AVFrame* out = av_frame_alloc();
  std::int64_t pts = 0;
  for (auto _ : state) {
    // The clone shares the pixels through a new reference, which the buffer source takes over, so
    // `in` serves every iteration without a copy.
    AVFrame* f = av_frame_clone(in);
    f->pts = pts++;
    if (av_buffersrc_add_frame(src, f) < 0) state.SkipWithError("the filter refused a frame");
    av_frame_free(&f);
    // A filter that holds frames back may have none ready yet; that iteration then times only the
    // feeding.
    if (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
  }
  av_frame_free(&in);
  av_frame_free(&out);
  avfilter_graph_free(&graph);
}

inline void BM_FFmpegFilter(benchmark::State& state, const std::string& chain) { ffmpegFilterAt(state, chain, kW, kH); }

}  // namespace brevanto::bench
