// The conversation view while a long answer streams: 20,000 text deltas arrive from
// the event loop and grow one row, while a 10 ms timer on the same loop measures how
// late the loop gets. Target: the timer's worst lateness stays under 16 ms (the row
// is redrawn at most once a frame, and only its last paragraph is laid out again).
// Three feeds: as fast as the loop turns (its total time is the view's cost), 2
// deltas every millisecond and 40 every 20 ms (both about ten seconds, faster than
// any model answers). The same paced feeds into a chat without a view show how late
// the loop is on this machine anyway. Reported: lateness p50, p99 and max, total time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "Timing.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ConversationView.h"

namespace {

using namespace brevanto;

constexpr int kDeltas = 20'000;
constexpr int kProbeMs = 10;

struct Run {
  std::vector<double> lateMs;
  double totalMs = 0;
};
std::vector<Run> runs;

// The main thread's own processor time: a frame's work without the time the
// machine gave to others.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? 0 : sorted[std::size_t(double(sorted.size() - 1) * p)];
}

void stream(benchmark::State& state, bool withView) {
  const int paceMs = int(state.range(0));    // 0: every loop turn
  const int perBurst = int(state.range(1));  // deltas handed over at once
  ToolRegistry registry{ToolRegistry::Environment{}};
  ChatModel::Environment environment;
  environment.loadSettings = [] { return LLMProviderSettings{}; };
  environment.readKey = [](std::string_view) { return std::optional<std::string>(); };
  environment.referer = "https://example.org";
  for (auto _ : state) {
    ChatModel chat(registry, std::nullopt, environment);
    std::optional<ConversationView> view;
    if (withView) {
      view.emplace(chat);
      view->resize(380, 700);
      view->show();
    }
    chat.appendItem(ChatModel::Item::User{"Write a long script"});
    const auto row = chat.appendItem(ChatModel::Item::Assistant{""});
    QApplication::processEvents();
    std::string text;
    int sent = 0;
    Run run;
    QElapsedTimer clock;
    clock.start();
    // Lateness against the time each tick was due, so one late tick doesn't
    // excuse the next.
    qint64 due = kProbeMs;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      run.lateMs.push_back(double(std::max<qint64>(0, now - due)));
      due = now + kProbeMs;
    });
    probe.start();
    QEventLoop loop;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(paceMs);
    QObject::connect(&feed, &QTimer::timeout, [&] {
      for (int i = 0; i < perBurst && sent < kDeltas; ++i, ++sent) {
        text += sent % 12 == 11 ? "word.\n" : "word ";
        chat.updateItem(row, ChatModel::Item::Assistant{text});
      }
      if (sent == kDeltas) {
        feed.stop();
        loop.quit();
      }
    });
    feed.start();
    loop.exec();
    if (view) view->list()->flush();
    QApplication::processEvents();
    run.totalMs = double(clock.nsecsElapsed()) / 1e6;
    probe.stop();
    std::ranges::sort(run.lateMs);
    state.counters["late_p50_ms"] = percentile(run.lateMs, 0.5);
    state.counters["late_p99_ms"] = percentile(run.lateMs, 0.99);
    state.counters["late_max_ms"] = run.lateMs.empty() ? 0 : run.lateMs.back();
    state.counters["total_ms"] = run.totalMs;
    state.SetIterationTime(run.totalMs / 1e3);
    std::printf(
        "  %s, %d every %d ms: lateness p50 %.0f ms, p99 %.0f ms, max %.0f ms over %zu ticks; total %.0f ms; load "
        "%.1f\n",
        withView ? "view" : "no view", perBurst, paceMs, percentile(run.lateMs, 0.5), percentile(run.lateMs, 0.99),
        run.lateMs.empty() ? 0 : run.lateMs.back(), run.lateMs.size(), run.totalMs, brevanto::bench::loadAverage());
    if (withView) runs.push_back(std::move(run));
  }
}

// What one frame costs the loop as the answer grows: 40 deltas, then the row drawn
// and the events it posts handled, timed together; no other work competes.
void OneFrameAsTheAnswerGrows(benchmark::State& state) {
  ToolRegistry registry{ToolRegistry::Environment{}};
  ChatModel::Environment environment;
  environment.loadSettings = [] { return LLMProviderSettings{}; };
  environment.readKey = [](std::string_view) { return std::optional<std::string>(); };
  environment.referer = "https://example.org";
  for (auto _ : state) {
    ChatModel chat(registry, std::nullopt, environment);
    ConversationView view(chat);
    view.resize(380, 700);
    view.show();
    chat.appendItem(ChatModel::Item::User{"Write a long script"});
    const auto row = chat.appendItem(ChatModel::Item::Assistant{""});
    QApplication::processEvents();
    std::string text;
    std::vector<double> first, last;  // the first and last fifth of the answer
    double total = 0, mostCpu = 0;
    for (int sent = 0; sent < kDeltas;) {
      for (int i = 0; i < 40; ++i, ++sent) text += sent % 12 == 11 ? "word.\n" : "word ";
      QElapsedTimer clock;
      clock.start();
      const double cpuBefore = threadCpuMs();
      chat.updateItem(row, ChatModel::Item::Assistant{text});
      view.list()->flush();
      QApplication::processEvents();
      const double ms = double(clock.nsecsElapsed()) / 1e6;
      mostCpu = std::max(mostCpu, threadCpuMs() - cpuBefore);
      total += ms;
      if (sent <= kDeltas / 5) first.push_back(ms);
      if (sent > kDeltas * 4 / 5) last.push_back(ms);
    }
    std::ranges::sort(first);
    std::ranges::sort(last);
    state.counters["first_p50_ms"] = percentile(first, 0.5);
    state.counters["last_p50_ms"] = percentile(last, 0.5);
    state.counters["last_max_ms"] = last.back();
    state.counters["most_cpu_ms"] = mostCpu;
    state.SetIterationTime(total / 1e3);
    std::printf(
        "  one frame: first fifth p50 %.2f ms, max %.2f ms; last fifth (%zu bytes) p50 %.2f ms, max %.2f ms; the most "
        "processor time of one frame %.2f ms\n",
        percentile(first, 0.5), first.back(), text.size(), percentile(last, 0.5), last.back(), mostCpu);
  }
}
BENCHMARK(OneFrameAsTheAnswerGrows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void StreamIntoTheView(benchmark::State& state) { stream(state, true); }
void StreamWithoutAView(benchmark::State& state) { stream(state, false); }
BENCHMARK(StreamIntoTheView)
    ->Args({0, 20})
    ->Args({1, 2})
    ->Args({20, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(StreamWithoutAView)
    ->Args({1, 2})
    ->Args({20, 40})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double worst = 0;
  for (const auto& run : runs)
    if (!run.lateMs.empty()) worst = std::max(worst, run.lateMs.back());
  std::printf(
      "Worst lateness of the %d ms timer over every run with the view: %.0f ms (target < 16 ms): %s; load %.1f\n",
      kProbeMs, worst, worst < 16 ? "met" : "NOT met", brevanto::bench::loadAverage());
  return 0;
}
