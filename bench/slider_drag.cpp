// The inspector over a long edit (3000 segments, 100 zooms, 600 items, captions on,
// a segment selected): one live tick of a slider drag, which replaces the edit and
// refreshes every shown section in place.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include "OffscreenMain.h"
#include "Synthetic.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/InspectorView.h"
#include "editor/inspector/OutputFrameRows.h"

namespace {

using namespace brevanto;

// Builds a large synthetic edit, loads it into an editor model and times single slider movements
// with an inspector attached. The inspector works on the model, window state and undo stack
// through pointers. Its padding slider is pressed before the timed loop and released after it, and
// the undo count then shows whether the ticks merged into one step.
EditDocument longEdit() {
  EditDocument d;
  d.timeline = bench::cutTake(
      3000, [](int i) { return 1500.0 + (i % 7) * 100; }, 400);
  for (int i = 0; i < 100; ++i) {
    const double start = i * 40000.0;
    d.timeline.zooms.push_back({"z" + std::to_string(i + 1), start, start + 3000, 1.8, 0.3, 0.6, false});
  }
  d.timeline.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::music});
  bench::dealItems(d.timeline, 600, [](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? TrackItem::Kind::image : TrackItem::Kind::audio;
    item.title = "Item " + std::to_string(i + 1);
    // Items start 8 s apart and last 4 s, so none overlaps the next, whichever track it lands on.
    item.anchor = Anchor::output(i * 8000.0);
    item.durationMs = 4000;
    return item;
  });
  d.captions = CaptionStyle{};
  return d;
}

void BM_LiveSliderTick(benchmark::State& state) {
  QTemporaryDir folder;
  EditorModel model(ProjectBundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"});
  QUndoStack undo;
  EditorWindowState window;
  model.setDocument(longEdit());
  window.setSelectedSegment("s1500");
  // Declared after the three objects it points to, so it is destroyed before them.
  InspectorView inspector(&model, &window, &undo);
  inspector.resize(360, 1400);
  QSlider* padding = inspector.canvas()->padding()->slider();
  padding->setSliderDown(true);
  int position = 0;
  for (auto _ : state) {
    // QSlider ignores a position it already has, so each tick must move. If kSteps were 100, the
    // positions would run 37, 74, 11, 48.
    position = (position + 37) % SliderRow::kSteps;
    padding->setSliderPosition(position);  // the edit is replaced; every section refreshes
  }
  padding->setSliderDown(false);
  if (undo.count() != 1) state.SkipWithError("a drag should leave one step");
}
BENCHMARK(BM_LiveSliderTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
