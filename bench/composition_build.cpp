// Building the composition of edits of 5,000, 50,000 and 200,000 segments on the
// example project (a 200,000-segment edit.json is about 15 MB, well inside the
// 64 MB a project file may hold): pieces taken round the take over and over, every
// fifth at another speed and every seventh with a split edit, so pieces land both at
// the end of the tracks and inside them. Google Benchmark fits the growth; the
// "ns_per_segment" counter shows it directly. Inserting once scanned and shifted
// every later piece: 200,000 segments took more than two minutes.
#include <benchmark/benchmark.h>

#include <string>

#include "ExampleProject.h"
#include "compositor/CompositionBuilder.h"

using namespace brevanto;

namespace {

bench::ExampleProject& example() {
  static bench::ExampleProject x = bench::loadExampleProject();
  return x;
}

EditDocument editOf(int count) {
  const auto& x = example();
  EditDocument edit = x.edit;
  const double lengthMs = 90;
  const int pieces = static_cast<int>(x.manifest.duration * 1000 / lengthMs) - 1;
  edit.timeline.segments.clear();
  edit.timeline.zooms.clear();
  edit.timeline.segments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Timeline::Segment s;
    s.id = "s" + std::to_string(i + 1);
    s.sourceStartMs = (i % pieces) * lengthMs;
    s.sourceEndMs = s.sourceStartMs + lengthMs;
    if (i % 5 == 4) s.speed = 1.5;
    if (i % 7 == 6) s.pictureOffsetMs = -30;
    edit.timeline.segments.push_back(s);
  }
  return edit;
}

void BM_BuildComposition(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const EditDocument edit = editOf(count);
  const auto& x = example();
  for (auto _ : state) {
    const BuiltComposition built = buildComposition(x.bundle, x.manifest, edit);
    benchmark::DoNotOptimize(built.asset.duration());
  }
  state.SetComplexityN(count);
  state.counters["ns_per_segment"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildComposition)
    ->Arg(5'000)
    ->Arg(50'000)
    ->Arg(200'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
