// The camera bubble's picture: each background effect on 720p frames (the astronaut
// photograph), from the frame handed to the renderer to the finished picture, with
// the 50th and 99th percentile per frame and the allocations per frame once warm;
// and the pass-through, the frame handed on untouched, at 720p and 1080p. FFmpeg's
// gblur on the 720p frame, on one thread, stands beside the blur. The effects run
// through the network and through a segmenter handing back a fixed mask (at once,
// and after 20 or 40 ms with the camera at 30 frames a second), which tells the
// bubble's own time and allocations from the network's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <opencv2/imgproc.hpp>

#include "AllocationCounter.h"
#include "FrameBench.h"
#include "capture/bubble/CameraPreviewRenderer.h"
#include "capture/bubble/FittedFrameImage.h"
#include "capture/camera/FrameImage.h"
#include "looks/PersonMatte.h"
#include "platform/segmentation/OpenCVThreads.h"
#include "platform/segmentation/PersonSegmenter.h"

extern "C" {
#include <libswscale/swscale.h>
}

using namespace brevanto;

namespace {

const QImage& photo(int w, int h) {
  static QImage image;
  if (image.width() != w || image.height() != h)
    image = QImage("/usr/lib/python3/dist-packages/skimage/data/astronaut.png")
                .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
  return image;
}

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void percentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The photograph as a camera hands it on: NV12 (the luma plane, then the chroma pairs).
std::shared_ptr<PixelBuffer> nv12Frame(const QImage& image) {
  const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                     std::size_t(image.bytesPerLine()));
  cv::Mat i420;
  cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
  const int w = image.width(), h = image.height();
  auto b = std::make_shared<PixelBuffer>(w, h);
  for (int y = 0; y < h; ++y) std::copy_n(i420.ptr<uchar>(y), w, b->luma() + std::ptrdiff_t(y) * b->lumaStride());
  const uchar* u = i420.ptr<uchar>(h);
  const uchar* v = u + std::ptrdiff_t(w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y) {
    std::uint8_t* row = b->chroma() + std::ptrdiff_t(y) * b->chromaStride();
    for (int x = 0; x < w / 2; ++x) row[2 * x] = u[y * (w / 2) + x], row[2 * x + 1] = v[y * (w / 2) + x];
  }
  return b;
}

const CameraBackground kBackgrounds[] = {
    {CameraBackground::Blur{}},
    {CameraBackground::Colour{0.08, 0.08, 0.09}},
    {CameraBackground::Gradient{GradientPreset::ocean}},
    {CameraBackground::Image{"/usr/lib/python3/dist-packages/skimage/data/coffee.png"}}};

// Hands back one fixed mask at the network's own size (a head and shoulders in the
// middle of the picture) after waiting `delay`, with no work of its own: what is
// left of an effect's time and allocations is the bubble's own.
struct FixedMaskSegmenter : PersonSegmenter {
  explicit FixedMaskSegmenter(std::chrono::milliseconds wait) : delay(wait) {}
  std::chrono::milliseconds delay;

  struct Sequence : SegmentationSequence {
    explicit Sequence(std::chrono::milliseconds wait) : delay(wait) {}
    std::chrono::milliseconds delay;
    GreyMask fixed;
    SegmentationQuality quality() const override { return SegmentationQuality::balanced; }
    std::optional<GreyMask> segment(const RgbaView& picture) override {
      GreyMask mask;
      if (!segmentInto(picture, mask)) return std::nullopt;
      return mask;
    }
    bool segmentInto(const RgbaView& picture, GreyMask& mask) override {
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      const bool wide = picture.width >= 1.2 * picture.height;
      const int w = 256, h = wide ? 144 : 256;
      if (fixed.width != w || fixed.height != h) {
        fixed = {w, h, std::vector<float>(std::size_t(w) * h)};
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const double head = std::hypot((x - w / 2.0) / (0.13 * w), (y - 0.35 * h) / (0.22 * h));
            const bool shoulders = y > 0.6 * h && std::abs(x - w / 2.0) < 0.3 * w;
            fixed.values[std::size_t(y) * w + x] = head < 1 || shoulders ? 1.0f : 0.0f;
          }
      }
      mask.width = w, mask.height = h;
      mask.values.assign(fixed.values.begin(), fixed.values.end());
      return true;
    }
  };
  std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality) override {
    return std::make_unique<Sequence>(delay);
  }
};

// Each effect frame by frame, the next handed on once the one before is shown:
// through the network, or through a segmenter that does no work of its own.
void effectFrames(benchmark::State& state, const std::shared_ptr<PersonSegmenter>& segmenter) {
  const QImage& image = photo(1280, 720);
  if (!segmenter || image.isNull()) {
    state.SkipWithError("the photograph or the networks are missing");
    return;
  }
  CameraPreviewRenderer renderer(segmenter);
  renderer.setBackground(kBackgrounds[state.range(0)]);
  // The bubble's side in pixels; none: the most rows.
  const int side = int(state.range(1));
  renderer.setDisplaySize(side, side);
  // The camera's NV12 (0), or packed BGRA (1).
  const bool packed = state.range(2) == 1;
  const auto buffer =
      packed ? std::make_shared<PixelBuffer>(1280, 720, int(image.bytesPerLine()), const_cast<uchar*>(image.bits()))
             : nv12Frame(image);
  // Waited for without spinning, so that the process's processor time is the work's.
  std::mutex mutex;
  std::condition_variable shown;
  long shownCount = 0;
  // Told on the worker once each frame is done: the worker's own processor time and
  // the times it was made to give way to another thread, to tell slow frames that
  // were more work from ones that waited for a core.
  double workerCpuMs = 0;
  long workerPreempted = 0;
  renderer.setOnShown([&] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    std::lock_guard lock(mutex);
    workerCpuMs = t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    workerPreempted = usage.ru_nivcsw;
    ++shownCount;
    shown.notify_one();
  });
  const auto workerNow = [&] {
    std::lock_guard lock(mutex);
    return std::pair{workerCpuMs, workerPreempted};
  };
  const auto one = [&] {
    std::unique_lock lock(mutex);
    const long before = shownCount;
    lock.unlock();
    renderer.consume({buffer, 0}, 0);
    lock.lock();
    shown.wait_for(lock, std::chrono::seconds(5), [&] { return shownCount != before; });
    lock.unlock();
    // The worker is told it may take the next frame just after showing this one.
    while (renderer.isProcessing()) std::this_thread::yield();
  };
  for (int i = 0; i < 5; ++i) one();  // warm: pools, the sequence, the picture
  std::vector<double> ms, workerMs;
  ms.reserve(100000), workerMs.reserve(100000);
  long framesPreempted = 0, slowFramesPreempted = 0, slowFrames = 0;
  std::vector<long> preempted;
  preempted.reserve(100000);
  const long allocations = bench::allocationCount();
  const double cpuStart = processCpuMs();
  long frames = 0;
  auto before = workerNow();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    one();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    const auto after = workerNow();
    workerMs.push_back(after.first - before.first);
    preempted.push_back(after.second - before.second);
    before = after;
    ++frames;
  }
  const long allocated = bench::allocationCount() - allocations;
  percentiles(state, ms);
  if (!workerMs.empty()) {
    // The slowest hundredth of frames by wall time: how many of them the worker
    // was made to give way in, against all frames.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double slow = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    for (std::size_t i = 0; i < ms.size(); ++i) {
      framesPreempted += preempted[i] > 0;
      if (ms[i] >= slow) ++slowFrames, slowFramesPreempted += preempted[i] > 0;
    }
    std::sort(workerMs.begin(), workerMs.end());
    state.counters["worker_p50_ms"] = workerMs[workerMs.size() / 2];
    state.counters["worker_p99_ms"] = workerMs[std::min(workerMs.size() - 1, workerMs.size() * 99 / 100)];
    state.counters["preempted_share"] = double(framesPreempted) / double(ms.size());
    state.counters["slow_preempted_share"] = double(slowFramesPreempted) / double(std::max(1L, slowFrames));
  }
  state.counters["allocations_per_frame"] = double(allocated) / std::max(1L, frames);
  // Processor time of every thread (the network's helpers included) per frame.
  state.counters["cpu_ms_per_frame"] = (processCpuMs() - cpuStart) / std::max(1L, frames);
  renderer.setOnShown(nullptr);
  state.SetLabel(kBackgrounds[state.range(0)].label() +
                 (side > 0 ? " in a " + std::to_string(side) + " px bubble" : "") + (packed ? ", BGRA" : ", NV12"));
}
void BM_Effect720p(benchmark::State& state) { effectFrames(state, DnnPersonSegmenter::shared()); }
BENCHMARK(BM_Effect720p)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 320, 220}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// The same with the segmenter that does no work: the bubble's own share, which
// allocates nothing once warm.
void BM_EffectFixedMask720p(benchmark::State& state) {
  effectFrames(state, std::make_shared<FixedMaskSegmenter>(std::chrono::milliseconds(0)));
}
BENCHMARK(BM_EffectFixedMask720p)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 320, 220}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);

// A 720p camera at 30 frames a second, the segmenter taking 20 or 40 ms a frame (the
// fixed mask), or the network (-1): the frames shown a second and the share dropped
// while one was in work.
void BM_EffectAt30fps(benchmark::State& state) {
  const int delay = int(state.range(1));
  const std::shared_ptr<PersonSegmenter> segmenter =
      delay < 0 ? std::shared_ptr<PersonSegmenter>(DnnPersonSegmenter::shared())
                : std::make_shared<FixedMaskSegmenter>(std::chrono::milliseconds(delay));
  const QImage& image = photo(1280, 720);
  if (!segmenter || image.isNull()) {
    state.SkipWithError("the photograph or the networks are missing");
    return;
  }
  const auto buffer = nv12Frame(image);
  CameraPreviewRenderer renderer(segmenter);
  renderer.setBackground(kBackgrounds[state.range(0)]);
  const auto idle = [&] {
    while (renderer.isProcessing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  for (int i = 0; i < 5; ++i) renderer.consume({buffer, 0}, 0), idle();  // warm
  const long received = renderer.framesReceived(), dropped = renderer.framesDropped(),
             processed = renderer.framesProcessed();
  const long allocations = bench::allocationCount();
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  std::int64_t t = 0;
  for (auto _ : state) {
    renderer.consume({buffer, t}, 0);
    t += 33'333'333;
    next += std::chrono::microseconds(33'333);
    std::this_thread::sleep_until(next);
  }
  idle();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long fed = renderer.framesReceived() - received;
  state.counters["fps"] = double(renderer.framesProcessed() - processed) / seconds;
  state.counters["drop_ratio"] = double(renderer.framesDropped() - dropped) / double(std::max(1L, fed));
  state.counters["allocations_per_frame"] = double(bench::allocationCount() - allocations) / double(std::max(1L, fed));
  state.SetLabel(kBackgrounds[state.range(0)].label() +
                 (delay < 0 ? std::string(", the network") : ", " + std::to_string(delay) + " ms fixed mask"));
}
BENCHMARK(BM_EffectAt30fps)
    ->ArgsProduct({{0, 1, 2, 3}, {20, 40, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(90);

// A 720p camera frame made the effects' 569 x 320 working picture: by the bubble (0),
// and by swscale's bilinear conversion straight to that size (1), each on one thread.
void BM_CameraFrameToWorking(benchmark::State& state) {
  const auto frame = nv12Frame(photo(1280, 720));
  const int w = 569, h = 320;
  std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
  const OpenCVOnThisThread alone;
  SwsContext* sws =
      sws_getContext(1280, 720, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const std::uint8_t* src[4] = {frame->luma(), frame->chroma(), nullptr, nullptr};
  const int srcStrides[4] = {frame->lumaStride(), frame->chromaStride(), 0, 0};
  std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStrides[4] = {4 * w, 0, 0, 0};
  for (auto _ : state) {
    if (state.range(0) == 0)
      shrinkNv12Picture({1280, 720, frame->luma(), frame->lumaStride(), frame->chroma(), frame->chromaStride()}, w, h,
                        out.data(), 4 * w);
    else
      sws_scale(sws, src, srcStrides, 0, 720, dst, dstStrides);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  state.SetLabel(state.range(0) == 0 ? "bubble" : "swscale bilinear");
}
BENCHMARK(BM_CameraFrameToWorking)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a person would run instead of the blur: gblur over the whole 720p frame, at
// the sigma the bubble's blur has at that height.
void BM_FFmpegGblur720p(benchmark::State& state) {
  bench::ffmpegFilterAt(state, "gblur=sigma=" + std::to_string(backgroundBlurRadius(720)), 1280, 720);
}
BENCHMARK(BM_FFmpegGblur720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The person's mask alone, on the picture the renderer hands the network (640 x 360),
// to tell the network's share of an effect's time and allocations: on OpenCV's
// shared pool (0), and on this thread alone as in the bubble (1).
void BM_SegmentationOnly(benchmark::State& state) {
  std::optional<OpenCVOnThisThread> alone;
  if (state.range(0) == 1) alone.emplace();
  const auto network = DnnPersonSegmenter::shared();
  const QImage image = photo(1280, 720).scaled(640, 360).convertToFormat(QImage::Format_RGBA8888);
  if (!network || image.isNull()) {
    state.SkipWithError("the photograph or the networks are missing");
    return;
  }
  const auto sequence = network->startSequence(SegmentationQuality::balanced);
  const RgbaView view{image.width(), image.height(), image.bytesPerLine(), image.constBits()};
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(sequence->segment(view));
  std::vector<double> ms;
  ms.reserve(100000);
  const long allocations = bench::allocationCount();
  const double cpuStart = processCpuMs();
  long frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sequence->segment(view));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  percentiles(state, ms);
  state.counters["allocations_per_frame"] = double(bench::allocationCount() - allocations) / std::max(1L, frames);
  state.counters["cpu_ms_per_frame"] = (processCpuMs() - cpuStart) / std::max(1L, frames);
}
BENCHMARK(BM_SegmentationOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassThrough(benchmark::State& state) {
  const int h = int(state.range(0)), w = h * 16 / 9;
  CameraPreviewRenderer renderer(nullptr);
  auto buffer = std::make_shared<PixelBuffer>(w, h);
  std::vector<double> ms;
  ms.reserve(100000);
  const long allocations = bench::allocationCount();
  long frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    renderer.consume({buffer, 0}, 0);
    benchmark::DoNotOptimize(renderer.newest());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  percentiles(state, ms);
  state.counters["allocations_per_frame"] = double(bench::allocationCount() - allocations) / std::max(1L, frames);
}
BENCHMARK(BM_PassThrough)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Painting a passed-through frame: its converted image, made at the bubble's size.
void BM_PassThroughPaint(benchmark::State& state) {
  const int h = int(state.range(0)), w = h * 16 / 9;
  const QSize side(int(state.range(1)), int(state.range(1)));
  auto buffer = std::make_shared<PixelBuffer>(w, h);
  FittedFrameImage fitted;
  benchmark::DoNotOptimize(fitted.image(*buffer, side).constBits());  // warm: the scaler, the image
  std::vector<double> ms;
  ms.reserve(100000);
  const long allocations = bench::allocationCount();
  long frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fitted.image(*buffer, side).constBits());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  percentiles(state, ms);
  state.counters["allocations_per_frame"] = double(bench::allocationCount() - allocations) / std::max(1L, frames);
}
BENCHMARK(BM_PassThroughPaint)->Args({720, 320})->Args({1080, 320})->Args({1080, 640})->Unit(benchmark::kMicrosecond);

// The same frame converted whole at its own size into a new image, for comparison.
void BM_FullSizeConversion(benchmark::State& state) {
  const int h = int(state.range(0)), w = h * 16 / 9;
  auto buffer = std::make_shared<PixelBuffer>(w, h);
  FrameImageConverter converter;
  for (auto _ : state) benchmark::DoNotOptimize(converter.image(*buffer).constBits());
}
BENCHMARK(BM_FullSizeConversion)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
