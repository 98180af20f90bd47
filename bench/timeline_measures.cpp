// The time measures run for every frame the editor draws: each must grow linearly
// with the segments and allocate nothing but the one list of starts.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "Synthetic.h"
#include "model/timeline/Timeline.h"

namespace {

using brevanto::Timeline;

Timeline makeTimeline(int segments) {
  return brevanto::bench::cutTake(
      segments, [](int i) { return 1500.0 + (i % 7) * 100; }, 400,
      [](Timeline::Segment& s, int i) {
        // Segment 0 meets both tests, so it is sped up and reversed at once; so is every 55th
        // after it.
        s.speed = (i % 5 == 0) ? 1.5 : 1.0;
        if (i % 11 == 0) s.reversed = true;
      });
}

// Times body on one timeline built before the loop, passing a running index so that a measure can
// ask for a different moment each time.
template <class F>
void run(benchmark::State& state, F&& body) {
  Timeline t = makeTimeline(static_cast<int>(state.range(0)));
  // Read after the timeline is built, so its own allocations stay out of the average.
  long before = brevanto::bench::allocationCount();
  std::size_t i = 0;
  for (auto _ : state) {
    body(t, i++);
  }
  state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(brevanto::bench::allocationCount() - before) /
                                                     static_cast<double>(state.iterations()));
  // Gives the Complexity fit its N; without it the times could not be set against the segment
  // count.
  state.SetComplexityN(state.range(0));
}

void DurationMs(benchmark::State& state) {
  run(state, [](const Timeline& t, std::size_t) { benchmark::DoNotOptimize(t.durationMs()); });
}

void SegmentStartsMs(benchmark::State& state) {
  run(state, [](const Timeline& t, std::size_t) { benchmark::DoNotOptimize(t.segmentStartsMs()); });
}

void OutputMs(benchmark::State& state) {
  // 7919 shares no factor with 1000, so the moments jump about and all 1000 come up before one
  // repeats: i = 1 gives 0.919 of the recording, i = 2 gives 0.838.
  run(state, [](const Timeline& t, std::size_t i) {
    // Source moments spread over the recording, kept and cut alike.
    double at = static_cast<double>((i * 7919) % 1000) / 1000.0 * t.sourceDurationMs;
    benchmark::DoNotOptimize(t.outputMs(at));
  });
}

void SourcePosition(benchmark::State& state) {
  run(state, [](const Timeline& t, std::size_t i) {
    // The span is fixed at 2,000,000 ms whatever the segment count: i = 1 asks for 1,838,000.
    double at = static_cast<double>((i * 7919) % 1000) / 1000.0 * 2.0e6;
    benchmark::DoNotOptimize(t.sourcePosition(at));
  });
}

}  // namespace

BENCHMARK(DurationMs)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);
BENCHMARK(SegmentStartsMs)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);
BENCHMARK(OutputMs)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);
BENCHMARK(SourcePosition)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
