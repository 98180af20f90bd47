// The camera bubble's picture: each background effect on 720p frames (the astronaut
// photograph), from the frame handed to the renderer to the finished picture, with
// the 50th and 99th percentile per frame and the allocations per frame once warm;
// and the pass-through, the frame handed on untouched, at 720p and 1080p.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <QImage>

#include "AllocationCounter.h"
#include "capture/bubble/CameraPreviewRenderer.h"
#include "platform/segmentation/PersonSegmenter.h"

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

void percentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_Effect720p(benchmark::State& state) {
  const auto network = DnnPersonSegmenter::shared();
  const QImage& image = photo(1280, 720);
  if (!network || image.isNull()) {
    state.SkipWithError("the photograph or the networks are missing");
    return;
  }
  const CameraBackground backgrounds[] = {
      {CameraBackground::Blur{}},
      {CameraBackground::Colour{0.08, 0.08, 0.09}},
      {CameraBackground::Gradient{GradientPreset::ocean}},
      {CameraBackground::Image{"/usr/lib/python3/dist-packages/skimage/data/coffee.png"}}};
  CameraPreviewRenderer renderer(network);
  renderer.setBackground(backgrounds[state.range(0)]);
  auto buffer = std::make_shared<PixelBuffer>(1280, 720, int(image.bytesPerLine()), const_cast<uchar*>(image.bits()));
  const auto one = [&] {
    const long before = renderer.framesProcessed();
    renderer.consume({buffer, 0}, 0);
    while (renderer.framesProcessed() == before && renderer.isProcessing()) std::this_thread::yield();
  };
  for (int i = 0; i < 5; ++i) one();  // warm: pools, the sequence, the picture
  std::vector<double> ms;
  ms.reserve(100000);
  const long allocations = bench::allocationCount();
  long frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    one();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  percentiles(state, ms);
  state.counters["allocations_per_frame"] = double(bench::allocationCount() - allocations) / std::max(1L, frames);
  state.SetLabel(backgrounds[state.range(0)].label());
}
BENCHMARK(BM_Effect720p)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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

}  // namespace

BENCHMARK_MAIN();
