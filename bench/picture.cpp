// The picture engine's main operations on 1080p frames, in megapixels per second
// (the conversions out of and through 8-bit sRGB among them):
// one core and up to 16 threads (the argument), with FFmpeg's swscale (Lanczos, up
// and down) and gblur filter on the same frame beside them, each on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "OneBlasThread.h"
#include "picture/Convert.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"

using namespace brevanto::picture;

namespace {

// Changing the frame size takes care: the halves must stay whole, since the 4:2:0 planes are kW *
// kH / 4 = 518,400 bytes, exactly 960 x 540. The gblur graph also spells out 1920x1080 in its
// argument string and has to be changed with these.
constexpr int kW = 1920, kH = 1080;
// Shared by the engine's blur and FFmpeg's gblur, so both do the same blur; a change here moves
// both.
constexpr double kSigma = 10;

// The same frame for everyone: a gradient with noise, 8-bit sRGB.
const std::vector<std::uint8_t>& frame8() {
  // Built on the first call and kept for the life of the process, so the pointers that the 8-bit
  // pictures take into it stay valid. Callers fetch it before their timed loops, which keeps the
  // generation out of the figures.
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(4 * kW * kH);
    std::uint32_t s = 1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // A linear congruential step with a fixed seed, so every run gets the same noise; the
        // unsigned product wraps modulo 2^32 by definition. Blue takes the top byte because the
        // low bits of such a generator repeat after short periods. From s = 1 the first step gives
        // 1,015,568,748, whose top byte is 60.
        s = s * 1664525u + 1013904223u;
        std::uint8_t* o = p.data() + 4 * (y * kW + x);
        // Integer division rounds down, so the ramp stops just short of white: x = 960 gives 127
        // and the last column, 1919, gives 254.
        o[0] = static_cast<std::uint8_t>(x * 255 / kW);
        o[1] = static_cast<std::uint8_t>(y * 255 / kH);
        o[2] = static_cast<std::uint8_t>(s >> 24);
        o[3] = 255;
      }
    return p;
  }();
  return pixels;
}

Picture framePicture() {
  // The 8-bit frame is converted once, on the first call, so the benchmarks that draw this picture
  // don't time the conversion.
  static const Picture p = Picture::raster(fromRgba8(frame8().data(), kW, kH, 4 * kW, false));
  return p;
}

ThreadPool& pool(int threads) {
  // One pool for each thread count, made on first use and kept, so no timed loop pays for starting
  // threads. The unique_ptr keeps a returned reference valid as the map grows. The map has no
  // lock: call this from the benchmark's main thread only, as the loops here do.
  static std::map<int, std::unique_ptr<ThreadPool>> pools;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<ThreadPool>(threads);
  return *p;
}

// The caller builds the picture once, before the loop, and each iteration times a render call on
// it. Reads range(0) as the thread count, so a benchmark that uses this has to be registered with
// an argument, as threads() does.
void run(benchmark::State& state, const Picture& p, IRect region) {
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(render(p, region, tp));
  // Counts the pixels of the region drawn, not those of the source: a full frame is 2.0736 MP, the
  // half-size one 0.5184 MP. The count is taken after the loop, and kIsRate divides it by the
  // measured time.
  state.counters["MP/s"] =
      benchmark::Counter(double(region.width) * region.height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

const IRect kFull{0, 0, kW, kH};

// A whole frame out of the engine as 8-bit sRGB: the last step of every drawn frame.
void BM_ToRgba8(benchmark::State& state) {
  static const Raster r = fromRgba8(frame8().data(), kW, kH, 4 * kW, false);
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    // Takes no pool, which is why this benchmark is registered without a thread argument and must
    // not read range(0).
    toRgba8(r, out.data(), 4 * kW);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// A decoded 8-bit frame through the engine and out as 8-bit again, laid over an
// opaque background as a frame is drawn: both conversions and one blend.
void BM_Rgba8InAndOut(benchmark::State& state) {
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  const Picture frame = rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8().data(), nullptr})
                            .composited(Picture::color(Color::linear(0.1, 0.2, 0.3)));
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(frame, kFull, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_SourceOver(benchmark::State& state) {
  // Mixing the opaque frame with a half-transparent red leaves a top layer that isn't opaque, so
  // the layer below shows through and has to be blended in. The lower copy is shifted by (7, 3),
  // so the two layers don't line up pixel for pixel.
  const Picture top = dissolve(framePicture(), Picture::color(Color::srgb(1, 0, 0, 0.5)), 0.5);
  run(state, top.composited(framePicture().translated(7, 3)), kFull);
}

void BM_ColorMatrix(benchmark::State& state) {
  ColorMatrix m;
  m.r = {0.5f, 0.3f, 0.2f, 0};
  m.bias = {0.1f, 0, 0, 0};
  run(state, colorMatrix(framePicture(), m), kFull);
}

void BM_AffineBilinear(benchmark::State& state) {
  // The steps apply in the order written: the frame's centre goes to the origin, is turned and
  // enlarged there, and goes back, so (960, 540) stays put. With the angle in radians, an output
  // corner reads about (841, 528) from the centre, still inside the 960 x 540 half-frame, so the
  // frame covers the whole output.
  run(state,
      framePicture().transformed(Affine::translation(-960, -540)
                                     .followedBy(Affine::rotation(0.1))
                                     .followedBy(Affine::scale(1.2, 1.2))
                                     .followedBy(Affine::translation(960, 540))),
      kFull);
}

// A mirrored 720p camera enlarged to fill the frame (a camera-only layout), into
// YUV 4:2:0 as an export draws it.
void BM_MirroredCameraYuv420(benchmark::State& state) {
  constexpr int kCw = 1280, kCh = 720;
  static const std::vector<std::uint8_t> camera = [] {
    std::vector<std::uint8_t> p(4 * kCw * kCh);
    for (int y = 0; y < kCh; ++y)
      for (int x = 0; x < kCw; ++x) {
        std::uint8_t* o = p.data() + 4 * (y * kCw + x);
        // The offsets and moduli keep each channel within a byte: red tops out at 209, green at
        // 149 and blue at 109, so no cast wraps.
        o[0] = static_cast<std::uint8_t>(90 + (x * 7 + y * 3) % 120), o[1] = static_cast<std::uint8_t>(60 + y % 90);
        o[2] = static_cast<std::uint8_t>(40 + x % 70), o[3] = 255;
      }
    return p;
  }();
  // 1920 / 1280 = 1.5, and 720 * 1.5 = 1080, so one factor fills both sides. The transform maps x
  // to 1920 - 1.5x: the camera's left edge lands at 1920 and its right edge at 0, which is the
  // mirroring, and the shift by kW brings the result back into the frame.
  const double k = double(kW) / kCw;
  const Picture frame = rgba8Picture(Rgba8Image{kCw, kCh, 4 * kCw, camera.data(), nullptr})
                            .transformed(Affine{-k, 0, 0, k, double(kW), 0})
                            .cropped({0, 0, kW, kH});
  std::vector<std::uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  for (auto _ : state) renderYuv420(frame, kFull, Yuv420Planes{y.data(), kW, u.data(), v.data(), kW / 2}, tp);
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// A zoom: the middle 1280 x 720 scaled by 1.5 to fill the frame.
void BM_LanczosZoom(benchmark::State& state) {
  // The crop is moved to the origin first because the scale works from there: 1280 x 720 times 1.5
  // then lands exactly on the full region. The swscale zooms take the same rectangle.
  const Picture crop = framePicture().cropped({320, 180, 1280, 720}).translated(-320, -180);
  run(state, lanczosScale(crop, 1.5), kFull);
}

// A held 2x zoom of an opaque 8-bit screen drawn to 8 bits, as an export draws
// it: the middle 960 x 540, edges repeated, enlarged to fill the frame.
void BM_LanczosZoomRgba8(benchmark::State& state) {
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  const Picture screen = rgba8Picture(Rgba8Image{kW, kH, 4 * kW, frame8().data(), nullptr});
  // Output x comes from (x + 960.3) / 2, so the frame shows source columns 480.15 to 1440.15 and
  // rows 270.3 to 810.3. The fractional offsets keep the samples off whole source pixels.
  // Repeating the edges leaves the picture without bounds, so it is cropped back to the frame.
  const Picture zoom = lanczosTransform(screen.clampedToExtent(), 2, 2, -960.3, -540.6).cropped({0, 0, kW, kH});
  std::vector<std::uint8_t> out(4 * kW * kH);
  for (auto _ : state) {
    renderRgba8(zoom, kFull, out.data(), 4 * kW, tp);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_LanczosHalf(benchmark::State& state) { run(state, lanczosScale(framePicture(), 0.5), {0, 0, kW / 2, kH / 2}); }

void BM_GaussianBlur(benchmark::State& state) { run(state, gaussianBlur(framePicture(), kSigma), kFull); }

// The glow's blur at 1080p: a grey opaque matte (the frame's red as its grey) against
// the frame itself, which takes all four channels.
constexpr double kGlowSigma = 39;
Picture greyMatte() {
  static const Picture p = [] {
    Raster r(IRect{0, 0, kW, kH});
    const std::vector<std::uint8_t>& f = frame8();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The byte's fraction is used as it stands, with no sRGB decoding. Equal red, green and
        // blue with alpha 1 are what make the matte grey and opaque; a change to any of them would
        // change the case being measured.
        const float v = f[4 * (static_cast<std::size_t>(y) * kW + x)] / 255.0f;
        r.setPixel(x, y, {v, v, v, 1});
      }
    return Picture::raster(std::move(r));
  }();
  return p;
}
void BM_GlowBlurColour(benchmark::State& state) {
  // Repeating the edge pixels outwards keeps the wide blur from mixing transparency in at the
  // borders; the crop then bounds the endless result. The grey-matte benchmark must keep the same
  // sigma and steps, so that only the source differs.
  run(state, gaussianBlur(framePicture().clampedToExtent(), kGlowSigma).cropped(Rect{0, 0, kW, kH}), kFull);
}
void BM_GlowBlurGreyMatte(benchmark::State& state) {
  run(state, gaussianBlur(greyMatte().clampedToExtent(), kGlowSigma).cropped(Rect{0, 0, kW, kH}), kFull);
}

void BM_RoundedCardOverGradient(benchmark::State& state) {
  const Picture bg = linearGradient({0, kH}, Color::srgb(0.36, 0.25, 0.75), {kW, 0}, Color::srgb(0.95, 0.45, 0.55));
  // Scaled by 0.88 the frame is 1689.6 x 950.4, which the 1690 x 950 rounded mask matches to
  // within a pixel. Scaling comes before the move, so the (115, 65) offset is not itself scaled.
  // Outside the mask the card is empty and the gradient shows.
  const Picture card =
      blendWithAlphaMask(framePicture().transformed(Affine::scale(0.88, 0.88).followedBy(Affine::translation(115, 65))),
                         {}, roundedRectangle({115, 65, 1690, 950}, 20, Color::srgb(1, 1, 1)));
  run(state, card.composited(bg).cropped({0, 0, kW, kH}), kFull);
}

// An 8-bit screen shrunk into a rounded card over a gradient, straight into YUV
// 4:2:0 planes (the inside in fixed point from the screen's bytes), as an export
// draws its unzoomed frames.
void BM_ScreenCardYuv420(benchmark::State& state) {
  static const std::vector<std::uint8_t> screen = [] {
    // Flat panels and smooth ramps, as a screen shows.
    std::vector<std::uint8_t> p(4 * kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        std::uint8_t* o = p.data() + 4 * (y * kW + x);
        o[0] = static_cast<std::uint8_t>(x * 255 / kW), o[1] = static_cast<std::uint8_t>(y * 255 / kH);
        o[2] = (x / 40 + y / 40) % 2 ? 230 : 30, o[3] = 255;
      }
    return p;
  }();
  const Picture bg = linearGradient({0, kH}, Color::srgb(0.36, 0.25, 0.75), {kW, 0}, Color::srgb(0.95, 0.45, 0.55));
  // The fractional offset puts the screen's pixels between output pixels, while the mask in the
  // next step stays on whole ones.
  const Picture placed = rgba8Picture(Rgba8Image{kW, kH, 4 * kW, screen.data(), nullptr})
                             .transformed(Affine::scale(0.88, 0.88).followedBy(Affine::translation(115.3, 65.6)));
  const Picture card = blendWithAlphaMask(placed, {}, roundedRectangle({115, 65, 1690, 950}, 20, Color::srgb(1, 1, 1)));
  const Picture frame = card.composited(bg).cropped({0, 0, kW, kH});
  std::vector<std::uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  ThreadPool& tp = pool(static_cast<int>(state.range(0)));
  for (auto _ : state) renderYuv420(frame, kFull, Yuv420Planes{y.data(), kW, u.data(), v.data(), kW / 2}, tp);
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// ---- FFmpeg on one thread -----------------------------------------------------------

// The sw x sh of the frame from (sx, sy) scaled to dw x dh.
void swsScale(benchmark::State& state, AVPixelFormat format, int sx, int sy, int sw, int sh, int dw, int dh) {
  // Scales within one format, so no change of pixel format is asked for. The options have to be
  // set before sws_init_context, which reads them to build the scaler.
  SwsContext* ctx = sws_alloc_context();
  av_opt_set_int(ctx, "srcw", sw, 0);
  av_opt_set_int(ctx, "srch", sh, 0);
  av_opt_set_int(ctx, "src_format", format, 0);
  av_opt_set_int(ctx, "dstw", dw, 0);
  av_opt_set_int(ctx, "dsth", dh, 0);
  av_opt_set_int(ctx, "dst_format", format, 0);
  av_opt_set_int(ctx, "sws_flags", SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
  av_opt_set_int(ctx, "threads", 1, 0);
  if (sws_init_context(ctx, nullptr, nullptr) < 0) {
    state.SkipWithError("swscale refused the formats");
    return;
  }
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  // av_frame_get_buffer allocates from the format and size, so these must be set first.
  in->format = out->format = format;
  in->width = sw, in->height = sh, out->width = dw, out->height = dh;
  av_frame_get_buffer(in, 64);
  av_frame_get_buffer(out, 64);
  if (format == AV_PIX_FMT_RGBA) {
    // Copied row by row because the allocated rows may be padded: linesize can be larger than 4 *
    // sw. The rectangle's offset is applied on the reading side only, so the scaler sees a frame
    // that starts at (0, 0).
    for (int y = 0; y < sh; ++y)
      std::memcpy(in->data[0] + y * in->linesize[0], frame8().data() + 4 * (kW * (y + sy) + sx), 4 * sw);
  } else {
    for (int plane = 0; plane < 4; ++plane)
      for (int y = 0; y < sh; ++y) {
        auto* row = reinterpret_cast<float*>(in->data[plane] + y * in->linesize[plane]);
        // The planar float format stores green, blue, red in that order, while the frame's bytes
        // run red, green, blue: (plane + 1) % 3 sends planes 0, 1, 2 to bytes 1, 2, 0.
        for (int x = 0; x < sw; ++x) row[x] = frame8()[4 * (kW * (y + sy) + x + sx) + (plane + 1) % 3] / 255.0f;
      }
  }
  for (auto _ : state) sws_scale_frame(ctx, out, in);
  // Counts output pixels, as run() does, so the figures compare with the engine's zoom and
  // half-size benchmarks.
  state.counters["MP/s"] = benchmark::Counter(double(dw) * dh * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  av_frame_free(&in);
  av_frame_free(&out);
  sws_freeContext(ctx);
}

void BM_SwsLanczosZoomRgba8(benchmark::State& state) { swsScale(state, AV_PIX_FMT_RGBA, 320, 180, 1280, 720, kW, kH); }
void BM_SwsLanczosZoomFloat(benchmark::State& state) {
  swsScale(state, AV_PIX_FMT_GBRAPF32LE, 320, 180, 1280, 720, kW, kH);
}
void BM_SwsLanczosHalfRgba8(benchmark::State& state) { swsScale(state, AV_PIX_FMT_RGBA, 0, 0, kW, kH, kW / 2, kH / 2); }
void BM_SwsLanczosHalfFloat(benchmark::State& state) {
  swsScale(state, AV_PIX_FMT_GBRAPF32LE, 0, 0, kW, kH, kW / 2, kH / 2);
}

void BM_FFmpegGblur(benchmark::State& state) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  // Set before any filter is created, since filters take their threading from the graph.
  graph->nb_threads = 1;
  AVFilterContext *src = nullptr, *sink = nullptr;
  // The buffer source must know the size, pixel format and time base before the graph is
  // configured, and the frames pushed later must match them.
  const std::string args = "video_size=1920x1080:pix_fmt=" + std::to_string(AV_PIX_FMT_GBRAPF32LE) + ":time_base=1/30";
  avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The names are seen from the existing filters, not from the chain: the source's open output is
  // listed in outputs and feeds the chain's input, and the sink's open input is listed in inputs.
  // The names are av_strdup copies because libavfilter frees them with the lists.
  outputs->name = av_strdup("in"), outputs->filter_ctx = src, outputs->pad_idx = 0, outputs->next = nullptr;
  inputs->name = av_strdup("out"), inputs->filter_ctx = sink, inputs->pad_idx = 0, inputs->next = nullptr;
  // planes is a bit mask: 15 = 1 + 2 + 4 + 8 selects all four planes.
  const std::string chain = "gblur=sigma=" + std::to_string(kSigma) + ":planes=15";
  if (avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("gblur graph failed");
    return;
  }
  AVFrame* in = av_frame_alloc();
  in->format = AV_PIX_FMT_GBRAPF32LE, in->width = kW, in->height = kH;
  av_frame_get_buffer(in, 64);
  for (int plane = 0; plane < 4; ++plane)
    for (int y = 0; y < kH; ++y) {
      auto* row = reinterpret_cast<float*>(in->data[plane] + y * in->linesize[plane]);
      for (int x = 0; x < kW; ++x) row[x] = frame8()[4 * (kW * y + x) + (plane + 1) % 3] / 255.0f;
    }
  AVFrame* out = av_frame_alloc();
  std::int64_t pts = 0;
  for (auto _ : state) {
    // A clone is a new reference to the same pixels, not a copy. Pushing it hands that reference
    // to the graph, and av_frame_free then releases the emptied frame. As `in` keeps its own
    // reference, the buffer counts as shared and the filter may not blur it in place, so every
    // pass starts from the same picture.
    AVFrame* f = av_frame_clone(in);
    f->pts = pts++;
    if (av_buffersrc_add_frame(src, f) < 0) state.SkipWithError("gblur refused a frame");
    av_frame_free(&f);
    // Each blurred frame is taken out in the same pass and released at once, so output doesn't
    // pile up in the sink and `out` can be filled again.
    if (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
  }
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  av_frame_free(&in);
  av_frame_free(&out);
  // Frees the source and sink contexts too, since the graph owns its filters.
  avfilter_graph_free(&graph);
}

// Each Arg becomes a separate run whose range(0) is the thread count. Wall time is used because
// the default, the calling thread's processor time, would leave out work done on the pool's
// threads.
void threads(benchmark::internal::Benchmark* b) {
  for (int t : {1, 2, 4, 8, 16}) b->Arg(t);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ToRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgba8InAndOut)->Apply(threads);
BENCHMARK(BM_SourceOver)->Apply(threads);
BENCHMARK(BM_ColorMatrix)->Apply(threads);
BENCHMARK(BM_AffineBilinear)->Apply(threads);
BENCHMARK(BM_RoundedCardOverGradient)->Apply(threads);
BENCHMARK(BM_ScreenCardYuv420)->Apply(threads);
BENCHMARK(BM_MirroredCameraYuv420)->Apply(threads);
BENCHMARK(BM_LanczosZoom)->Apply(threads);
BENCHMARK(BM_LanczosZoomRgba8)->Apply(threads);
BENCHMARK(BM_LanczosHalf)->Apply(threads);
BENCHMARK(BM_GaussianBlur)->Apply(threads);
BENCHMARK(BM_GlowBlurColour)->Apply(threads);
BENCHMARK(BM_GlowBlurGreyMatte)->Apply(threads);
// The FFmpeg runs take no thread argument and keep the default clock, so their rates are per
// second of processor time, whereas the engine's runs with a thread argument are per second of
// wall time.
BENCHMARK(BM_SwsLanczosZoomRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsLanczosZoomFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsLanczosHalfRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsLanczosHalfFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegGblur)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // libavfilter brings in OpenBLAS, whose idle threads would spin beside the one-core runs.
  brevanto::bench::restartWithOneBlasThread(argv);
  // Initialize removes the flags it recognises from argv, so it comes after the restart call,
  // which is given the full command line. Whatever flag is left is unknown, and the program ends
  // with 1 before running a benchmark.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
