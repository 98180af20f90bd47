// The inspector's Zoom, Cursor, Effect and Speaker sections over a 5,000-segment
// edit (a zoom selected, a camera track, an effect and a person look set): one live
// tick of each section's slider, beside the same tick with no inspector listening;
// and turning the spotlight on for a 20,000-word take, beside finding the take's
// moments alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include "OffscreenMain.h"
#include "Synthetic.h"
#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/InspectorView.h"
#include "editor/inspector/LookRowModels.h"
#include "editor/inspector/LookSections.h"
#include "model/analysis/TakeMoments.h"

namespace {

using namespace brevanto;

EditDocument longEdit() {
  EditDocument d;
  d.timeline = bench::cutTake(
      5000, [](int i) { return 1500.0 + (i % 7) * 100; }, 400);
  for (int i = 0; i < 150; ++i) {
    const double start = i * 40000.0;
    d.timeline.zooms.push_back({"z" + std::to_string(i + 1), start, start + 3000, 1.8, 0.3, 0.6, false});
  }
  d.captions = CaptionStyle{};
  d.effect = FrameEffect{FrameEffectLook{FrameEffectLook::Kind::halftone, 0.5, std::nullopt, false}.toJson()};
  d.personLook = PersonLook{.outline = 0.3};
  return d;
}

SliderRow* rowOf(InspectorView& inspector, int which) {
  switch (which) {
    case 0:
      return inspector.zoom()->amount();
    case 1:
      return inspector.cursor()->size();
    case 2:
      return inspector.effect()->amount();
    case 3:
      return inspector.speaker()->outline();
    default:
      return inspector.speaker()->fog();
  }
}

const char* const kRows[] = {"zoom amount", "cursor size", "effect amount", "outline", "fog"};

// Arguments: the row; 1 with the inspector refreshing, 0 with none listening.
void BM_LookSliderTick(benchmark::State& state) {
  QTemporaryDir folder;
  const ProjectBundle bundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"};
  EditorModel::Environment environment;
  environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                         std::stop_token) -> BuiltComposition { throw std::runtime_error("not built here"); };
  std::filesystem::create_directories(bundle.url);
  brevanto::testing::takeManifest(1920, 1080, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 3000)
      .write(bundle.url);
  longEdit().save(bundle.url);
  EditorModel model(bundle, environment);
  model.load();
  QUndoStack undo;
  EditorWindowState window;
  window.setSelectedZoom("z75");
  auto inspector = std::make_unique<InspectorView>(&model, &window, &undo);
  inspector->resize(360, 1800);
  inspector->show();
  QApplication::processEvents();
  SliderRow* row = rowOf(*inspector, int(state.range(0)));
  if (!row->isVisibleTo(inspector.get())) state.SkipWithError("the row is not shown");
  const bool listening = state.range(1) == 1;
  if (!listening) inspector->hide(), model.disconnect(inspector.get()), window.disconnect(inspector.get());
  state.SetLabel(std::string(kRows[state.range(0)]) + (listening ? ", inspector refreshing" : ", no inspector"));
  QSlider* slider = row->slider();
  slider->setSliderDown(true);
  int position = 0;
  for (auto _ : state) {
    position = (position + 37) % SliderRow::kSteps;
    slider->setSliderPosition(position);
  }
  slider->setSliderDown(false);
  if (undo.count() != 1) state.SkipWithError("a drag should leave one step");
}
BENCHMARK(BM_LookSliderTick)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

std::optional<Transcript> longTake() {
  Transcript t;
  t.locale = "en";
  t.words = bench::spokenWords(20000, 20000 * 400.0);
  return t;
}

void BM_SpotlightOn(benchmark::State& state) {
  const std::optional<Transcript> take = longTake();
  EditDocument d;
  for (auto _ : state) {
    SpeakerRowModel::setSpotlight(d, true, take);
    if (!d.personLook) state.SkipWithError("the spotlight found no windows");
    d.personLook.reset();
  }
}
BENCHMARK(BM_SpotlightOn)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

void BM_TakeMomentsByRules(benchmark::State& state) {
  const std::optional<Transcript> take = longTake();
  for (auto _ : state) benchmark::DoNotOptimize(TakeMoments::byRules(take->words));
}
BENCHMARK(BM_TakeMomentsByRules)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
