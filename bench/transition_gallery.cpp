// The transition gallery's swatches on the offscreen platform: one frame of a playing
// swatch (84 × 48 at twice the pixels, as on a high-density screen) for each kind,
// drawn at the times of a whole loop, the reveal masks already made by a first loop
// (budget: under 2 ms a frame for every kind); and the masks a reveal keeps.
#include <benchmark/benchmark.h>

#include "OffscreenMain.h"
#include "editor/toolstrip/TransitionGallery.h"

namespace {

using namespace brevanto;
namespace S = TransitionSwatch;

constexpr int kFramesPerLoop = 88;  // 1.4 s at 16 ms

void BM_PlayingSwatchFrame(benchmark::State& state) {
  const auto kind = Transition::Kind(state.range(0));
  const QSize size(2 * S::kWidth, 2 * S::kHeight);
  S::Masks masks;
  // The first loop makes the masks.
  for (int i = 0; i < kFramesPerLoop; ++i) {
    const double u = S::loopProgress(i * 0.016);
    benchmark::DoNotOptimize(S::frame(kind, u, S::eased(u), size, masks));
  }
  int i = 0;
  for (auto _ : state) {
    const double u = S::loopProgress(i++ * 0.016);
    benchmark::DoNotOptimize(S::frame(kind, u, S::eased(u), size, masks));
  }
  state.SetLabel(std::string(toText(kind)));
  state.counters["masks"] = double(masks.size());
}
BENCHMARK(BM_PlayingSwatchFrame)->DenseRange(0, 15)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
