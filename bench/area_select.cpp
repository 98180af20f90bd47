// From "Select Area…" to overlays on screen: select() reads the desktop, makes one
// overlay per display with its frozen backdrop, shows them and the first paint
// follows. Two displays (1440×900 and 1920×1080 beside it) on Qt's offscreen
// platform, configured with those two screens so the backdrop grab runs as well;
// 300 other windows. Each iteration ends with the overlays painted, then cancels
// outside the timing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

#include "capture/bubble/AreaSelector.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

AreaSelector::Desktop twoDisplays() {
  AreaSelector::Desktop d;
  d.screens = {{1, {0, 0, 1440, 900}, 1}, {2, {1440, 0, 1920, 1080}, 1}};
  for (int i = 0; i < 300; ++i) d.windows.emplace_back(100 + (i % 40) * 20, 100 + (i / 40) * 30, 800, 500);
  d.pointerScreen = 1;
  return d;
}

void SelectToVisibleOverlays(benchmark::State& state) {
  AreaSelector selector;
  const AreaSelector::Desktop desktop = twoDisplays();
  selector.readDesktop = [&] { return desktop; };
  selector.grabKeyboard = [](AreaOverlayWindow&) { return true; };
  for (auto _ : state) {
    std::optional<std::optional<AreaSelection>> result;
    const auto start = Clock::now();
    auto task = [&]() -> QCoro::Task<> { result = co_await selector.select(); }();
    // Shown and painted once: the expose and update events are handled here.
    QCoreApplication::processEvents();
    for (const auto& overlay : selector.overlays())
      if (overlay) overlay->repaint();
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (selector.overlays().size() != 2) state.SkipWithError("not one overlay per display");
    selector.cancel();
    QCoreApplication::processEvents();
  }
  state.counters["screens"] = static_cast<double>(QGuiApplication::screens().size());
}
BENCHMARK(SelectToVisibleOverlays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform with the same two screens, so the overlays find theirs.
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screens.json"));
  QFile file(config);
  if (file.open(QIODevice::WriteOnly))
    file.write(R"({"screens": [
      {"name": "left", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96,
       "dpr": 1},
      {"name": "right", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96,
       "dpr": 1}]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
