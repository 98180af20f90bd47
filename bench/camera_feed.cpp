// Frames through a camera feed: the synthetic camera at 1080p30, shared through
// the camera hub with a consumer in each of the three positions (the take, the
// bubble's preview, the coach's analysis), and the camera preview converting every
// frame for painting. Reports frames per second, the process's CPU time per frame
// (the synthetic camera drawing its pattern included), how often a position after
// the first was handed another picture than the first for the same frame (a copy:
// 0), the heap allocations per frame and the picture buffers the camera made.
//
// The paced runs show the cost at the camera's own 30 fps; the unpaced run lets
// the camera deliver each frame as soon as the consumers let go of the one before,
// which gives the most the path can carry.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "AllocationCounter.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/CameraPreviewLayer.h"
#include "capture/camera/CameraPreviewSession.h"
#include "capture/camera/FrameImage.h"
#include "capture/camera/SyntheticCamera.h"

namespace {

using namespace brevanto;

constexpr int kSeconds = 3;

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the event loop for a while without polling, so the measurement costs nothing.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

template <class T>
T finish(QCoro::Task<T>&& task) {
  bool done = false;
  std::optional<T> value;
  auto run = [](QCoro::Task<T>& t, std::optional<T>& out, bool& flag) -> QCoro::Task<void> {
    out = co_await t;
    flag = true;
  }(task, value, done);
  while (!done) spin(1);
  return std::move(*value);
}

void finish(QCoro::Task<void>&& task) {
  bool done = false;
  auto run = [](QCoro::Task<void>& t, bool& flag) -> QCoro::Task<void> {
    co_await t;
    flag = true;
  }(task, done);
  while (!done) spin(1);
}

// Notes which picture the recording position was handed, and whether the two
// positions after it were handed another one for the same frame (a copy).
struct Positions {
  std::atomic<const PixelBuffer*> recorded{nullptr};
  std::atomic<long> frames{0};
  std::atomic<long> copies{0};
};

class Consumer : public CameraFrameConsumer {
 public:
  Consumer(Positions& positions, bool first) : positions_(positions), first_(first) {}
  void consume(const CameraSample& sample, std::int64_t) override {
    // Read the picture as a consumer would, without copying it.
    benchmark::DoNotOptimize(sample.pixelBuffer->luma()[sample.pixelBuffer->lumaStride() * 540 + 960]);
    if (first_) {
      positions_.recorded = sample.pixelBuffer.get();
      ++positions_.frames;
    } else if (positions_.recorded != sample.pixelBuffer.get()) {
      ++positions_.copies;
    }
  }

 private:
  Positions& positions_;
  bool first_;
};

void report(benchmark::State& state, long frames, double seconds, double cpu, long buffers) {
  state.counters["fps"] = static_cast<double>(frames) / seconds;
  state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000 / static_cast<double>(frames) : 0;
  state.counters["cpu_percent"] = cpu * 100 / seconds;
  state.counters["picture_buffers"] = static_cast<double>(buffers);
}

void hubRun(benchmark::State& state, bool paced) {
  SyntheticCameraSystem cameras;
  cameras.add({"bench", "Bench Camera", {syntheticFormat(1920, 1080), syntheticFormat(1280, 720)}});
  cameras.setPaced(paced);
  CameraHub hub(cameras);
  for (auto _ : state) {
    auto feed = finish(hub.feed("bench", 1080, CameraHub::User::bubble));
    finish(hub.feed("bench", 1080, CameraHub::User::recording));
    Positions positions;
    feed->setConsumer(CameraFeed::Position::recording, std::make_shared<Consumer>(positions, true));
    feed->setConsumer(CameraFeed::Position::preview, std::make_shared<Consumer>(positions, false));
    feed->setConsumer(CameraFeed::Position::analysis, std::make_shared<Consumer>(positions, false));
    spin(500);  // past the start
    const long frames0 = positions.frames;
    const double cpu0 = processCpuSeconds();
    const long allocations0 = brevanto::bench::allocationCount();
    const long copies0 = positions.copies;
    QElapsedTimer timer;
    timer.start();
    spin(kSeconds * 1000);
    const double seconds = static_cast<double>(timer.elapsed()) / 1000;
    const double cpu = processCpuSeconds() - cpu0;
    const long frames = positions.frames - frames0;
    const long allocations = brevanto::bench::allocationCount() - allocations0;
    finish(hub.release(CameraHub::User::recording));
    finish(hub.release(CameraHub::User::bubble));
    report(state, frames, seconds, cpu, cameras.buffersCreated("bench"));
    state.counters["heap_allocs_per_frame"] = frames ? static_cast<double>(allocations) / frames : 0;
    state.counters["copies_per_frame"] = frames ? static_cast<double>(positions.copies - copies0) / frames : 0;
  }
}

void BM_HubFeed_1080p30(benchmark::State& state) { hubRun(state, true); }
BENCHMARK(BM_HubFeed_1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_HubFeed_1080p_Unpaced(benchmark::State& state) { hubRun(state, false); }
BENCHMARK(BM_HubFeed_1080p_Unpaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The onboarding preview: its own session on the default camera, every frame
// turned into an image as a paint would.
void BM_Preview_1080p30(benchmark::State& state) {
  SyntheticCameraSystem cameras;
  cameras.add({"bench", "Bench Camera", {syntheticFormat(1920, 1080)}});
  for (auto _ : state) {
    CameraPreviewSession preview(cameras);
    CameraPreviewLayer layer(preview.session());
    long painted = 0;
    QObject::connect(&layer, &CameraPreviewLayer::frameArrived, [&] {
      benchmark::DoNotOptimize(layer.image().constBits());
      ++painted;
    });
    preview.start();
    spin(500);
    const long painted0 = painted;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    spin(kSeconds * 1000);
    const double seconds = static_cast<double>(timer.elapsed()) / 1000;
    const double cpu = processCpuSeconds() - cpu0;
    const long frames = painted - painted0;
    preview.stop();
    preview.settled().waitForFinished();
    report(state, frames, seconds, cpu, cameras.buffersCreated("bench"));
  }
}
BENCHMARK(BM_Preview_1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A still picture or a painted preview frame: NV12 to a 32-bit RGB image.
void BM_PictureToImage_1080p(benchmark::State& state) {
  PixelBuffer picture(1920, 1080);
  std::fill_n(picture.luma(), picture.lumaStride() * 1080, std::uint8_t{120});
  std::fill_n(picture.chroma(), picture.chromaStride() * 540, std::uint8_t{128});
  FrameImageConverter converter;
  for (auto _ : state) benchmark::DoNotOptimize(converter.image(picture).constBits());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PictureToImage_1080p)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
