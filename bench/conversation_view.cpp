// The conversation view while an answer streams: 20,000 text deltas arrive in
// bursts from the event loop and grow one row; a 1 ms timer on the same loop
// measures how late the loop gets (its worst and 99th-percentile lateness should
// stay under 16 ms, since the row is redrawn at most once a frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/panel/ConversationView.h"

namespace {

using namespace brevanto;

void StreamIntoTheView(benchmark::State& state) {
  constexpr int kDeltas = 20'000;
  constexpr int kPerBurst = 20;  // deltas handed over per loop turn, as a fast stream does
  ToolRegistry registry{ToolRegistry::Environment{}};
  ChatModel::Environment environment;
  environment.loadSettings = [] { return LLMProviderSettings{}; };
  environment.readKey = [](std::string_view) { return std::optional<std::string>(); };
  environment.referer = "https://example.org";
  std::vector<double> lateness;
  for (auto _ : state) {
    ChatModel chat(registry, std::nullopt, environment);
    ConversationView view(chat);
    view.resize(380, 700);
    view.show();
    chat.appendItem(ChatModel::Item::User{"Write a long script"});
    const auto row = chat.appendItem(ChatModel::Item::Assistant{""});
    std::string text;
    int sent = 0;
    lateness.clear();
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      lateness.push_back(double(std::max<qint64>(0, now - expected)));
      expected = now + 1;
    });
    probe.start();
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, [&] {
      for (int i = 0; i < kPerBurst && sent < kDeltas; ++i, ++sent) {
        text += sent % 12 == 11 ? "word.\n" : "word ";
        chat.updateItem(row, ChatModel::Item::Assistant{text});
      }
      if (sent == kDeltas) feed.stop();
    });
    feed.start();
    while (sent < kDeltas) QApplication::processEvents(QEventLoop::AllEvents, 5);
    view.list()->flush();
    probe.stop();
  }
  std::sort(lateness.begin(), lateness.end());
  if (!lateness.empty()) {
    state.counters["late_max_ms"] = lateness.back();
    state.counters["late_p99_ms"] = lateness[std::size_t(double(lateness.size() - 1) * 0.99)];
  }
}
BENCHMARK(StreamIntoTheView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
