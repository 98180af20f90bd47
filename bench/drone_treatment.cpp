// The drone treatment's fit and the overlay's texts: the ramped fit places a reveal
// by thirty halvings, each a time map over the media before the reveal, so a reveal
// late in a 10-minute clip must still fit in well under a frame's time; the
// overlay's samples text and flight path over a 36,000-sample log (10 minutes at
// 60 fps) are made once per call.
#include <benchmark/benchmark.h>

#include "tools/DroneOverlay.h"
#include "tools/DroneTreatment.h"

namespace {

using namespace brevanto;

TrackItem tenMinutes() {
  TrackItem item;
  item.kind = TrackItem::Kind::video;
  item.durationMs = 10 * 60 * 1000;
  item.mediaDurationMs = item.durationMs;
  item.drone = DroneInfo{};
  item.drone->fileFps = 60;
  return item;
}

void RampedFitTenMinutes(benchmark::State& state) {
  const TrackItem item = tenMinutes();
  const RevealFinder::Reveal reveal{9 * 60 * 1000, 2, "opens"};
  for (auto _ : state) benchmark::DoNotOptimize(DroneTreatment::fit(item, reveal, true, 4000, 30));
}

void PlainFitTenMinutes(benchmark::State& state) {
  const TrackItem item = tenMinutes();
  for (auto _ : state) benchmark::DoNotOptimize(DroneTreatment::fit(item, std::nullopt, false, 4000, 30));
}

DroneTelemetry longLog() {
  DroneTelemetry log;
  for (int i = 0; i < 36000; ++i) {
    DroneTelemetry::Sample s;
    s.t = i / 60.0;
    s.latitude = 47.37 + i * 1e-6;
    s.longitude = 8.54;
    s.relativeAltitude = 12 + i / 600.0;
    s.speed = 4;
    log.samples.push_back(s);
  }
  return log;
}

void OverlayTextsOfALongLog(benchmark::State& state) {
  const DroneTelemetry log = longLog();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DroneOverlay::samplesText(log, 0, 10 * 60 * 1000));
    benchmark::DoNotOptimize(DroneOverlay::pathPoints(log.samples));
  }
}

}  // namespace

BENCHMARK(RampedFitTenMinutes)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainFitTenMinutes)->Unit(benchmark::kMicrosecond);
BENCHMARK(OverlayTextsOfALongLog)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
