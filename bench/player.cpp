// The editor's preview player and rebuilds on the example project (a 1080p30 H.264
// screen with a camera bubble, 30 s): paused seeks to the exact frame (median and
// 95th percentile from the seek to the frame on screen), on the example's files
// (key frames 8.3 s apart, the worst case) and on copies with a key frame every 2 s
// as the recorder writes them, playing at 1x and 2x by the
// steady clock without sound at preview size (frames shown and dropped), one
// composition build of a 5,000-segment edit of the same take, and playing with sound
// (a private PulseAudio null sink) beside 16 busy processes in play/pause cycles:
// how long each play waits before its clock moves (the target is 150 ms), the
// stretches of 100 ms or more in which a playing clock was seen standing still, the
// longest wait between two looks at the clock (the benchmark's own thread starved),
// the frames dropped, and the plays whose sound was heard at their end.
//
// BREVANTO_BENCH_SECONDS sets how long each playback runs (30 by default; 60 of
// playing beside the busy processes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fmt/format.h>

#include "ExampleProject.h"
#include "PrivateDesktop.h"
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
  // The same project with its screen and camera encoded with a key frame every
  // 2 s, as the recorder writes them (the example's own are 8.3 s apart).
  std::shared_ptr<const BuiltComposition> recorderKeyFrames;
};

// A copy of the example project whose pictures have a key frame every `frames`.
std::shared_ptr<const BuiltComposition> withKeyFramesEvery(const bench::ExampleProject& example, int frames) {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "examples" / fmt::format("keyframes-{}", frames);
  const fs::path copy = folder / example.bundle.url.filename();
  if (!fs::exists(copy / "screen.mov")) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(example.bundle.url, copy, fs::copy_options::recursive);
    for (const char* file : {"screen.mov", "camera.mov"}) {
      const fs::path out = folder / file;
      testing::runTool({"ffmpeg",
                        "-nostdin",
                        "-v",
                        "error",
                        "-y",
                        "-i",
                        (example.bundle.url / file).string(),
                        "-map",
                        "0",
                        "-c",
                        "copy",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-crf",
                        "26",
                        "-g",
                        std::to_string(frames),
                        "-pix_fmt",
                        "yuv420p",
                        "-movflags",
                        "+faststart",
                        out.string()});
      fs::rename(out, copy / file);
    }
  }
  return std::make_shared<const BuiltComposition>(
      buildComposition(ProjectBundle{copy}, example.manifest, example.edit));
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    static_cast<bench::ExampleProject&>(x) = bench::loadExampleProject();
    x.built = std::make_shared<const BuiltComposition>(buildComposition(x.bundle, x.manifest, x.edit));
    x.recorderKeyFrames = withKeyFramesEvery(x, 60);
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

// Arg 0: the example's own files (key frames 8.3 s apart, the worst case); 1: key
// frames every 2 s, as recorded.
void BM_PausedSeekToExactFrame(benchmark::State& state) {
  auto& f = fixture();
  Player player(Player::Environment{std::make_shared<ManualTimeSource>(), false});
  player.setItem(state.range(0) == 0 ? f.built : f.recorderKeyFrames);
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
BENCHMARK(BM_PausedSeekToExactFrame)
    ->ArgName("keyframes_2s")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// Holding an arrow key: one-frame steps forward while paused, each waited for until
// its exact frame is on screen (median and 95th percentile per step), beside
// ffmpeg decoding the same frames of the screen and the camera (per frame: a run of
// every stepped frame less a run of the first alone). Args: the frame the steps
// start from, 4 s into the example's 8.3 s between key frames, and the direction
// (1 forward, -1 back: a step back shows a picture kept from the decoding before,
// and seeks to the key frame again only when those run out).
void BM_PausedFrameSteps(benchmark::State& state) {
  auto& f = fixture();
  Player player(Player::Environment{std::make_shared<ManualTimeSource>(), false});
  player.setItem(f.built);
  const std::int64_t direction = state.range(1);
  constexpr std::int64_t kSteps = 60;
  const std::int64_t first = direction > 0 ? state.range(0) : state.range(0) + kSteps;
  std::vector<double> ms;
  for (auto _ : state) {
    player.seek(player.grid().msOf(first) + 1);
    while (player.frameIndex() != first) pump();
    QElapsedTimer all;
    all.start();
    for (std::int64_t step = 1; step <= kSteps; ++step) {
      const std::int64_t next = first + direction * step;
      QElapsedTimer timer;
      timer.start();
      player.seek(player.grid().msOf(next) + 1);
      while (player.frameIndex() != next) pump();
      ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    state.SetIterationTime(static_cast<double>(all.nsecsElapsed()) / 1e9);
  }
  const auto ffmpeg = [&](std::int64_t frames) {
    const std::string at =
        fmt::format("{:.3f}", player.grid().msOf(std::min(first, first + direction * kSteps)) / 1000);
    return bench::runProgram({"ffmpeg",
                              "-v",
                              "error",
                              "-threads",
                              "0",
                              "-ss",
                              at,
                              "-i",
                              (f.bundle.url / "screen.mov").string(),
                              "-ss",
                              at,
                              "-i",
                              (f.bundle.url / "camera.mov").string(),
                              "-map",
                              "0:v",
                              "-map",
                              "1:v",
                              "-frames:v",
                              std::to_string(frames),
                              "-f",
                              "null",
                              "-"})
        .seconds;
  };
  std::vector<double> perFrame;
  for (int round = 0; round < 3; ++round)
    perFrame.push_back((ffmpeg(kSteps + 1) - ffmpeg(1)) * 1000 / static_cast<double>(kSteps));
  state.counters["median_ms"] = bench::median(ms);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["ffmpeg_ms_per_frame"] = bench::median(perFrame);
  state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_PausedFrameSteps)
    ->ArgNames({"from", "direction"})
    ->Args({120, 1})
    ->Args({120, -1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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

// Plays in cycles of kPlayMs playing and kPauseMs paused until `seconds` of playing
// have passed, from where the last pause left off (from the start again at the end).
void BM_PlaybackBesideBusyProcesses(benchmark::State& state) {
  constexpr int kBusy = 16;
  constexpr double kPlayMs = 4000, kPauseMs = 500, kStallMs = 100;
  auto& f = fixture();
  bench::PrivateDesktop desktop;
  if (!desktop.ok()) {
    state.SkipWithError("the private desktop did not start (Xvfb, openbox, PulseAudio)");
    return;
  }
  ::setenv("PULSE_SERVER", desktop.pulseServer().c_str(), 1);
  std::vector<std::unique_ptr<testing::StartedProgram>> busy;
  for (int i = 0; i < kBusy; ++i)
    busy.push_back(
        std::make_unique<testing::StartedProgram>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
  const double limitMs = bench::benchSeconds(60) * 1000;
  for (auto _ : state) {
    Player player;
    player.setItem(f.built);
    while (player.frameIndex() != 0) pump();
    std::vector<double> starts;
    std::vector<double> stalls;
    long soundLed = 0;
    double longestGap = 0;
    double playedMs = 0;
    QElapsedTimer wall;
    wall.start();
    while (playedMs < limitMs) {
      if (player.currentTimeMs() >= player.durationMs()) player.seek(0);
      QElapsedTimer cycle;
      cycle.start();
      const double from = player.currentTimeMs();
      player.play();
      // The start: until the clock moves.
      while (player.currentTimeMs() == from && cycle.elapsed() < kPlayMs) pump();
      starts.push_back(static_cast<double>(cycle.nsecsElapsed()) / 1e6);
      // Playing: every stretch in which the clock was seen standing still, and the
      // longest wait between two looks at it (this thread starved by the load).
      double last = player.currentTimeMs();
      double sinceMs = static_cast<double>(cycle.nsecsElapsed()) / 1e6, seenMs = sinceMs;
      const auto closeStretch = [&] {
        if (seenMs - sinceMs >= kStallMs) stalls.push_back(seenMs - sinceMs);
      };
      while (cycle.elapsed() < kPlayMs && player.rate() > 0) {
        pump();
        const double nowMs = static_cast<double>(cycle.nsecsElapsed()) / 1e6;
        longestGap = std::max(longestGap, nowMs - seenMs);
        const double t = player.currentTimeMs();
        if (t != last) {
          closeStretch();
          last = t;
          sinceMs = nowMs;
        }
        seenMs = nowMs;
      }
      closeStretch();
      if (player.soundHeardMs()) ++soundLed;
      player.pause();
      playedMs += static_cast<double>(cycle.elapsed());
      QElapsedTimer paused;
      paused.start();
      while (paused.elapsed() < kPauseMs) pump();
    }
    state.SetIterationTime(static_cast<double>(wall.elapsed()) / 1000);
    state.counters["plays"] = static_cast<double>(starts.size());
    state.counters["start_median_ms"] = bench::median(starts);
    state.counters["start_max_ms"] = *std::max_element(starts.begin(), starts.end());
    state.counters["stalls"] = static_cast<double>(stalls.size());
    state.counters["longest_stall_ms"] = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
    state.counters["stalled_ms"] = std::accumulate(stalls.begin(), stalls.end(), 0.0);
    state.counters["longest_look_gap_ms"] = longestGap;
    state.counters["shown"] = static_cast<double>(player.statistics().shown);
    state.counters["dropped"] = static_cast<double>(player.statistics().dropped);
    state.counters["sound_plays"] = static_cast<double>(soundLed);
  }
}
BENCHMARK(BM_PlaybackBesideBusyProcesses)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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
