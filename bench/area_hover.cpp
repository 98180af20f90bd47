// The area overlay looks up the window under the pointer on every mouse move, so
// one lookup among a crowded desktop's windows must cost far less than a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/bubble/AreaSelectionModel.h"

namespace {

using brevanto::AreaSelectionModel;

// 300 windows front to back in a cascade over two displays; the pointer sits where
// only the backmost window lies, so every lookup walks the whole list.
void HoverAmong300Windows(benchmark::State& state) {
  std::vector<QRectF> windows;
  for (int i = 0; i < 299; ++i) windows.emplace_back(100 + (i % 40) * 20, 100 + (i / 40) * 30, 800, 500);
  windows.emplace_back(0, 0, 3360, 1080);
  const AreaSelectionModel model({{1, {0, 0, 1440, 900}, 1}, {2, {1440, 0, 1920, 1080}, 1}}, windows);
  const QPointF point(1900, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(model.windowFrame(point, 2));
}
BENCHMARK(HoverAmong300Windows);

}  // namespace

BENCHMARK_MAIN();
