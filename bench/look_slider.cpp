// 500 steps of the Look tab's Padding slider, with the main thread's time per step
// and how often the canvas style is written to the settings, beside the same 500
// steps each stored as it comes (the canvas style set on the application model,
// which writes it whole as JSON every time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <QSlider>
#include <QTest>

#include "OffscreenMain.h"
#include "config/Settings.h"
#include "settings/LookSettingsView.h"
#include "support/qt/AppFixture.h"

namespace {

using namespace brevanto;

// The application model in a scratch folder, as the tests make it.
struct Program : brevanto::testing::AppFixture {
  Program() {
    AppFixture::SetUp();
    model = std::make_unique<AppModel>(environment());
    QObject::connect(settings.get(), &Settings::changed, [this](const QString& key) {
      if (key == QString::fromUtf8(AppModel::kCanvasStyleKey.data())) ++writes;
    });
  }
  ~Program() override { model.reset(); }
  void TestBody() override {}
  std::unique_ptr<AppModel> model;
  int writes = 0;
};

constexpr int kSteps = 500;

void BM_LookSliderSteps(benchmark::State& state) {
  Program program;
  LookSettingsView tab(*program.model);
  tab.resize(660, 500);
  tab.show();
  auto* padding = tab.findChild<QSlider*>(QStringLiteral("padding"));
  int writes = 0;
  for (auto _ : state) {
    program.writes = 0;
    for (int step = 0; step < kSteps; ++step) padding->setValue((step * 7) % LookSettingsView::kSliderSteps);
    tab.flush();
    writes = program.writes;
  }
  state.counters["per_step"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["writes"] = writes;
}
BENCHMARK(BM_LookSliderSteps)->Unit(benchmark::kMillisecond);

void BM_StyleStoredEveryStep(benchmark::State& state) {
  Program program;
  int writes = 0;
  for (auto _ : state) {
    program.writes = 0;
    CanvasStyle style = program.model->canvasStyle();
    for (int step = 0; step < kSteps; ++step) {
      style.padding = LookSettingsView::kLargestPadding * ((step * 7) % LookSettingsView::kSliderSteps) /
                      LookSettingsView::kSliderSteps;
      program.model->setCanvasStyle(style);
    }
    writes = program.writes;
  }
  state.counters["per_step"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["writes"] = writes;
}
BENCHMARK(BM_StyleStoredEveryStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
