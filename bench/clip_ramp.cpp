// Clip speed ramps: the time map of a re-timed clip is rebuilt whenever a speed or
// ramp changes and whenever an item's timing is read without a cached map, so an
// hour of media must build in well under a frame's time with few allocations.
// Longer media is stepped coarser past a day, so even absurd lengths stay bounded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "AllocationCounter.h"
#include "model/timeline/ClipRamp.h"
#include "model/timeline/Track.h"

namespace {

using brevanto::ClipRamp;

constexpr double hourMs = 60.0 * 60 * 1000;

// Builds one map per iteration and reports its size, the allocations and the peak
// heap of one build.
void buildMaps(benchmark::State& state, const std::optional<ClipRamp>& ramp, double speed, double mediaMs) {
  std::size_t points = 0, peak = 0;
  const long before = brevanto::bench::allocationCount();
  for (auto _ : state) {
    const std::size_t inUse = brevanto::bench::bytesInUse();
    brevanto::bench::resetPeak();
    auto map = ClipRamp::timemap(ramp, speed, mediaMs);
    peak = std::max(peak, brevanto::bench::peakBytes() - inUse);
    points = map ? map->points.size() : 0;
    benchmark::DoNotOptimize(map);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs/map"] = static_cast<double>(brevanto::bench::allocationCount() - before) / iterations;
  state.counters["peakKiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["points"] = static_cast<double>(points);
}

// An hour at double speed: every step merges into one piece.
void HourConstantSpeed(benchmark::State& state) { buildMaps(state, std::nullopt, 2, hourMs); }

// An hour with a slow-motion reveal in the middle: 2 s held at 0.25, 1.5 s eases.
void HourWithRamp(benchmark::State& state) { buildMaps(state, ClipRamp{hourMs / 2, 0.25, 2000, 1500}, 1, hourMs); }

// An hour that eases the whole way: the ramp's ease covers all of the media.
void HourAllEase(benchmark::State& state) { buildMaps(state, ClipRamp{0, 0.25, 0, hourMs}, 4, hourMs); }

// The longest media still built in 40 ms steps, and a length far past it.
void DayWithRamp(benchmark::State& state) { buildMaps(state, ClipRamp{12 * hourMs, 0.5, 2000, 1500}, 1, 24 * hourMs); }
void YearsWithRamp(benchmark::State& state) { buildMaps(state, ClipRamp{3e11, 0.5, 2000, 1500}, 2, 9.5e11); }

// The whole re-timing of an hour-long item: the map it plays by now, then the new one.
void RetimeHourItem(benchmark::State& state) {
  brevanto::TrackItem item;
  item.id = "i1";
  item.kind = brevanto::TrackItem::Kind::video;
  item.durationMs = hourMs;
  item.mediaDurationMs = hourMs;
  item.ramp = ClipRamp{hourMs / 3, 0.5, 2000, 1500};
  for (auto _ : state) {
    auto retimed = item.settingSpeed(1.5, ClipRamp{hourMs / 2, 0.25, 2000, 1500});
    benchmark::DoNotOptimize(retimed);
  }
}

}  // namespace

BENCHMARK(HourConstantSpeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(HourWithRamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(HourAllEase)->Unit(benchmark::kMicrosecond);
BENCHMARK(DayWithRamp)->Unit(benchmark::kMillisecond);
BENCHMARK(YearsWithRamp)->Unit(benchmark::kMillisecond);
BENCHMARK(RetimeHourItem)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
