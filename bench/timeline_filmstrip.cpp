// The timeline's densest filmstrip (density 16: 960 thumbnails of at most 284 x 160)
// of a one-hour 1080p30 screen recording, beside FFmpeg's command-line tool taking
// the same thumbnails in two ways a person would: one pass with its fps and scale
// filters
// (`ffmpeg -i screen.mov -vf fps=960/3600,scale=284:160:force_original_aspect_ratio=decrease -f null -`),
// and one `ffmpeg -ss <t> -i screen.mov -frames:v 1 -vf scale=... -f null -` per
// thumbnail time, the three side by side in one run. Our side loads on a worker as
// the editor does, while the main thread's event loop runs a 4 ms timer;
// "stall_max_ms" is the longest the main thread waited past a tick meanwhile (under
// 16 ms asked), and "idle_stall_max_ms" the same over five seconds before the load
// starts, with nothing of ours running, which is what the machine's load alone
// costs. The sides run in turn, BV_BENCH_ROUNDS rounds (3 unless set), with the load
// average. The recording is made once in the build folder (BV_BENCH_MINUTES makes it
// shorter), or taken from BV_BENCH_SCREEN.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include "Timing.h"
#include "editor/TimelineMediaLoading.h"
#include "platform/video/FrameGrabber.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kDensity = 16;

const fs::path& screen() {
  static const fs::path file = [] {
    if (const char* given = std::getenv("BV_BENCH_SCREEN")) return fs::path(given);
    const int minutes = bench::minutes(60);
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-timeline-filmstrip" / std::to_string(minutes);
    fs::create_directories(folder);
    const fs::path f = folder / "screen.mov";
    if (!fs::exists(f)) {
      const fs::path part = folder / "screen.part.mov";
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=" + std::to_string(minutes * 60), "-c:v",
                       "libx264", "-preset", "ultrafast", "-crf", "38", "-g", "120", "-pix_fmt", "yuv420p", "-f", "mov",
                       part.string()});
      fs::rename(part, f);
    }
    return f;
  }();
  return file;
}

double durationMs() { return FrameGrabber(screen()).durationSeconds() * 1000; }

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Our side in a process of its own: "seconds stall_ms frames idle_stall_ms".
bench::Run ours() {
  auto run = bench::inChild([] {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const double ms = durationMs();
    // The main thread's ticks: how late each one comes, first for a few seconds with
    // nothing else running (what the machine's load alone costs), then while the
    // filmstrip loads.
    double worst = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      worst = std::max(worst, double(now - last) / 1e6 - 4);
      last = now;
    });
    tick.start(4);
    QTimer::singleShot(std::chrono::seconds(5), &app, &QCoreApplication::quit);
    app.exec();
    const double idle = worst;
    worst = 0;
    last = clock.nsecsElapsed();
    std::atomic<bool> cancelled{false};
    std::size_t frames = 0;
    double seconds = 0;
    const auto start = Clock::now();
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.setThreadPriority(QThread::LowPriority);  // as the editor's loader runs
    pool.start([&] {
      const auto strip = TimelineMediaLoading::loadFilmstrip(screen(), ms, kDensity, cancelled);
      frames = strip ? strip->frames.size() : 0;
      seconds = since(start);
      QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    pool.waitForDone();
    return std::to_string(seconds) + " " + std::to_string(worst) + " " + std::to_string(frames) + " " +
           std::to_string(idle);
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  run.wallSeconds = std::stod(run.output);
  return run;
}

bench::Run ffmpeg() {
  const double ms = durationMs();
  const auto count = TimelineMediaLoading::filmstripTimes(ms, kDensity).size();
  const std::string rate = std::to_string(count) + "/" + std::to_string(ms / 1000);
  const auto start = Clock::now();
  const auto run =
      testing::runCommand({"ffmpeg", "-v", "error", "-i", screen().string(), "-vf",
                           "fps=" + rate + ",scale=284:160:force_original_aspect_ratio=decrease", "-f", "null", "-"},
                          std::chrono::minutes(60));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

// One seek and one picture per thumbnail time, each an ffmpeg of its own.
bench::Run ffmpegSeeks() {
  const double ms = durationMs();
  const auto times = TimelineMediaLoading::filmstripTimes(ms, kDensity);
  const auto start = Clock::now();
  for (const double t : times) {
    const auto run = testing::runCommand(
        {"ffmpeg", "-v", "error", "-ss", std::to_string(t / 1000), "-i", screen().string(), "-frames:v", "1", "-vf",
         "scale=284:160:force_original_aspect_ratio=decrease", "-f", "null", "-"},
        std::chrono::minutes(5));
    if (run.status != 0) throw std::runtime_error(run.err);
  }
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

void BM_DensestFilmstrip(benchmark::State& state) {
  screen();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {ours, ffmpeg, ffmpegSeeks}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    // "seconds stall_ms frames idle_stall_ms"
    const auto field = [](const std::string& output, int n) {
      std::istringstream in(output);
      double value = 0;
      for (int i = 0; i <= n; ++i) in >> value;
      return value;
    };
    std::vector<double> stalls, idleStalls;
    for (const auto& run : runs[0]) {
      stalls.push_back(field(run.output, 1));
      idleStalls.push_back(field(run.output, 3));
    }
    const auto reference = bench::figures(runs[1], &bench::Run::wallSeconds);
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_best_s"] = bench::minimum(mine);
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["ffmpeg_best_s"] = bench::minimum(reference);
    state.counters["ffmpeg_median_s"] = bench::median(reference);
    const auto seeks = bench::figures(runs[2], &bench::Run::wallSeconds);
    state.counters["ffmpeg_seeks_best_s"] = bench::minimum(seeks);
    state.counters["ffmpeg_seeks_median_s"] = bench::median(seeks);
    state.counters["ratio_to_seeks"] = bench::median(mine) / std::max(1e-9, bench::median(seeks));
    state.counters["stall_max_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["idle_stall_max_ms"] = *std::max_element(idleStalls.begin(), idleStalls.end());
    state.counters["ours_peak_mib"] = bench::median(bench::figures(runs[0], &bench::Run::peakMiB));
    state.counters["frames"] = field(runs[0].front().output, 2);
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_DensestFilmstrip)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
