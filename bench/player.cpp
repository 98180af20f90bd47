// The editor's preview player and rebuilds on the example project (a 1080p30 H.264
// screen with a camera bubble, 30 s): paused seeks to the exact frame (median and
// 95th percentile from the seek to the frame on screen), playing at 1x and 2x by the
// steady clock without sound at preview size (frames shown and dropped), and one
// composition build of a 5,000-segment edit of the same take.
//
// BREVANTO_BENCH_SECONDS sets how long each playback runs (30 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ExampleProject.h"
#include "Timing.h"
#include "compositor/CompositionBuilder.h"
#include "foundation/Files.h"
#include "player/Player.h"
#include "support/Processes.h"

namespace fs = std::filesystem;
using namespace brevanto;

namespace {

double playSeconds() { return bench::benchSeconds(30); }

struct Fixture : bench::ExampleProject {
  std::shared_ptr<const BuiltComposition> built;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    static_cast<bench::ExampleProject&>(x) = bench::loadExampleProject();
    x.built = std::make_shared<const BuiltComposition>(buildComposition(x.bundle, x.manifest, x.edit));
    return x;
  }();
  return f;
}

void pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QThread::usleep(200);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_PausedSeekToExactFrame(benchmark::State& state) {
  auto& f = fixture();
  Player player(Player::Environment{std::make_shared<ManualTimeSource>(), false});
  player.setItem(f.built);
  while (player.frameIndex() != 0) pump();
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> frames(0, player.grid().count() - 1);
  std::vector<double> ms;
  for (auto _ : state) {
    std::int64_t target = frames(random);
    if (target == player.frameIndex()) target = (target + 1) % player.grid().count();
    QElapsedTimer timer;
    timer.start();
    player.seek(player.grid().msOf(target) + 1);
    while (player.frameIndex() != target) pump();
    const double took = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    ms.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  state.counters["median_ms"] = bench::median(ms);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}
BENCHMARK(BM_PausedSeekToExactFrame)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_Playback(benchmark::State& state) {
  auto& f = fixture();
  const double rate = static_cast<double>(state.range(0));
  for (auto _ : state) {
    Player player(Player::Environment{nullptr, false});
    player.setItem(f.built);
    while (player.frameIndex() != 0) pump();
    QElapsedTimer timer;
    timer.start();
    const double limitMs = playSeconds() * 1000;
    player.setRate(rate);
    while (timer.elapsed() < limitMs) {
      if (player.rate() == 0) {  // the end: from the start again
        player.seek(0);
        player.setRate(rate);
      }
      pump();
    }
    player.pause();
    state.SetIterationTime(static_cast<double>(timer.elapsed()) / 1000);
    state.counters["shown"] = static_cast<double>(player.statistics().shown);
    state.counters["dropped"] = static_cast<double>(player.statistics().dropped);
  }
}
BENCHMARK(BM_Playback)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_Rebuild5000Segments(benchmark::State& state) {
  auto& f = fixture();
  // 5,000 pieces of 400 ms taken round the take over and over.
  EditDocument edit = f.edit;
  const double lengthMs = 400;
  const int pieces = static_cast<int>(f.manifest.duration * 1000 / lengthMs);
  edit.timeline.segments.clear();
  edit.timeline.zooms.clear();
  for (int i = 0; i < 5000; ++i) {
    Timeline::Segment s;
    s.id = "s" + std::to_string(i + 1);
    s.sourceStartMs = (i % pieces) * lengthMs;
    s.sourceEndMs = s.sourceStartMs + lengthMs;
    edit.timeline.segments.push_back(s);
  }
  for (auto _ : state) {
    const BuiltComposition built = buildComposition(f.bundle, f.manifest, edit);
    benchmark::DoNotOptimize(built.asset.tracks().size());
  }
}
BENCHMARK(BM_Rebuild5000Segments)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
