// Person mattes of 720p camera frames: the compositor's camera matte (segmentation
// and refinement, a new decoded buffer each frame) beside the bare forward pass of
// the network it runs; and the chroma key of a 720p frame beside FFmpeg's
// chromakey filter, each on one thread and on 16.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <QImage>
#include <opencv2/dnn.hpp>

#include "OneBlasThread.h"
#include "compositor/FrameStages.h"
#include "foundation/Json.h"
#include "looks/ChromaKey.h"
#include "picture/Rgba8.h"

using namespace brevanto;

namespace {

// The filter arguments in BM_FFmpegChromakey720p spell this size out again, so change both
// together. Both numbers are even, which lets the half-size chroma planes divide exactly.
constexpr int kW = 1280, kH = 720;

// The astronaut photograph stretched over a 720p frame.
const QImage& camera720() {
  // Loaded and scaled once, then kept until exit, so frames may borrow its pixels. A missing file
  // leaves a null image. RGBA8888 fixes the byte order in memory as red, green, blue, alpha.
  static const QImage image = QImage("/usr/lib/python3/dist-packages/skimage/data/astronaut.png")
                                  .scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGBA8888);
  return image;
}

// Borrows the pixels without copying them, so the image must outlive the frame.
CameraFrame frameOf(const QImage& image) {
  auto f = std::make_shared<VideoFrame>();
  f->width = image.width(), f->height = image.height(), f->bytesPerRow = image.bytesPerLine();
  f->pixels = image.constBits();
  return CameraFrame{f, {}};
}

void BM_CameraMatte720p(benchmark::State& state) {
  if (camera720().isNull() || !DnnPersonSegmenter::shared()) {
    state.SkipWithError("the photograph or the networks are missing");
    return;
  }
  // Stages and caches live across all iterations, so whatever they keep from one frame is there
  // for the next.
  FrameStages stages;
  CompositorCaches caches;
  CompositionPlan plan;
  plan.canvasSize = {kW, kH};
  const BubbleLook look;
  double ms = 0;
  for (auto _ : state) {
    const CameraFrame cam = frameOf(camera720());  // a new buffer: never the cached matte
    // Moves the composing time on by about one frame at 30 a second: 33.3, 66.6, 99.9 ms.
    caches.composingMs = ms += 33.3;
    const auto matte = stages.cameraMatte(caches, cam, framePicture(*cam.buffer), look, plan);
    if (!matte) state.SkipWithError("no matte");
    benchmark::DoNotOptimize(matte->node());  // made at full size already: no lazy work is left
  }
  // A rate counter is divided by the elapsed time, which is wall time here because of UseRealTime.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_NetworkForwardPass(benchmark::State& state) {
  const auto folders = DnnPersonSegmenter::modelFolders();
  cv::dnn::Net net;
  // The first folder that holds the file wins. If none does, the net stays empty and the benchmark
  // is skipped below.
  for (const auto& f : folders)
    if (std::filesystem::exists(f / DnnPersonSegmenter::kWideFile)) {
      net = cv::dnn::readNetFromONNX((f / DnnPersonSegmenter::kWideFile).string());
      break;
    }
  if (net.empty()) {
    state.SkipWithError("the networks are missing");
    return;
  }
  // Batch, channels, rows, columns: one three-channel picture 256 wide and 144 high. The blob is
  // filled once before the loop, so preparing a picture isn't timed.
  const int dims[] = {1, 3, 144, 256};
  const cv::Mat blob(4, dims, CV_32F, cv::Scalar(0.5));
  for (auto _ : state) {
    net.setInput(blob);
    benchmark::DoNotOptimize(net.forward());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ChromaKey720p(benchmark::State& state) {
  static const QImage image = camera720();
  // The pool is made before the loop, so starting its threads isn't timed.
  picture::ThreadPool pool(static_cast<int>(state.range(0)));
  const picture::Picture frame =
      picture::rgba8Picture({image.width(), image.height(), image.bytesPerLine(), image.constBits(), nullptr});
  const ChromaKey key{ChromaKey::Screen::green, 0.45, 0.4};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
  for (auto _ : state) {
    // The cubes are asked for inside the loop, so that call counts towards each frame.
    const picture::Picture matte = chromaKeyFilter(frame, chromaKeyCubes(key).matte);
    picture::renderRgba8(matte, {0, 0, kW, kH}, out.data(), kW * 4, pool);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FFmpegChromakey720p(benchmark::State& state) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  // Has to be set before the first filter is added to the graph.
  graph->nb_threads = static_cast<int>(state.range(0));
  AVFilterContext *src = nullptr, *sink = nullptr;
  // The format has an alpha plane because chromakey writes its matte there. With a time base of
  // 1/30, one pts step is one frame.
  const std::string args = "video_size=1280x720:pix_fmt=" + std::to_string(AV_PIX_FMT_YUVA420P) + ":time_base=1/30";
  avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The names are seen from the graph's side: its open output is the source and its open input is
  // the sink. "in" and "out" are the labels the parser assumes for the unlabelled ends of the
  // chain. The strings are duplicated because libavfilter frees them.
  outputs->name = av_strdup("in"), outputs->filter_ctx = src, outputs->pad_idx = 0, outputs->next = nullptr;
  inputs->name = av_strdup("out"), inputs->filter_ctx = sink, inputs->pad_idx = 0, inputs->next = nullptr;
  if (avfilter_graph_parse_ptr(graph, "chromakey=color=0x00FF00:similarity=0.3:blend=0.1", &inputs, &outputs, nullptr) <
          0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("chromakey graph failed");
    return;
  }
  AVFrame* in = av_frame_alloc();
  in->format = AV_PIX_FMT_YUVA420P, in->width = kW, in->height = kH;
  // Needs the format and size set first. Rows may be padded, so the loops below step by linesize,
  // not by width.
  av_frame_get_buffer(in, 64);
  const QImage& image = camera720();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const QRgb c = image.pixel(x, y);
      const int r = qRed(c), g = qGreen(c), b = qBlue(c);
      // Limited-range luma in integers: black gives 16, and white gives 16 + 220 * 255 / 256 =
      // 235.
      in->data[0][y * in->linesize[0] + x] = static_cast<std::uint8_t>(16 + (47 * r + 157 * g + 16 * b) / 256);
      in->data[3][y * in->linesize[3] + x] = 255;
      // One chroma sample per 2x2 block, taken from its top-left pixel without averaging. Each row
      // of weights sums to zero, so any grey gives 128; pure green gives 43 and 27.
      if (x % 2 == 0 && y % 2 == 0) {
        in->data[1][(y / 2) * in->linesize[1] + x / 2] =
            static_cast<std::uint8_t>(128 + (-26 * r - 86 * g + 112 * b) / 256);
        in->data[2][(y / 2) * in->linesize[2] + x / 2] =
            static_cast<std::uint8_t>(128 + (112 * r - 102 * g - 10 * b) / 256);
      }
    }
  AVFrame* out = av_frame_alloc();
  std::int64_t pts = 0;
  for (auto _ : state) {
    // The clone shares its data with `in`, so making it writable copies the planes. That keeps
    // `in` unchanged for the next iteration, and the copy is part of the timed work.
    AVFrame* f = av_frame_clone(in);
    av_frame_make_writable(f);
    f->pts = pts++;
    // On success the source takes over the frame's data and leaves the frame empty; on failure the
    // data stays with it. The free below is right in both cases.
    if (av_buffersrc_add_frame(src, f) < 0) state.SkipWithError("chromakey refused a frame");
    av_frame_free(&f);
    // Pulling from the sink is what drives the filter. The unref empties `out` for the next frame.
    if (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  av_frame_free(&in);
  av_frame_free(&out);
  // Also frees the source and sink contexts, which belong to the graph.
  avfilter_graph_free(&graph);
}

}  // namespace

// Wall time is used because CPU time would count the main thread alone and miss work done on
// others.
BENCHMARK(BM_CameraMatte720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NetworkForwardPass)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the thread count, given to our pool here and to FFmpeg's graph below.
BENCHMARK(BM_ChromaKey720p)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegChromakey720p)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Comes before Initialize, which removes the flags it recognises from argv.
  brevanto::bench::restartWithOneBlasThread(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
