// The inspector's Segment and Item sections over an edit of 2,000 segments and 500
// items on the offscreen platform: selecting another segment, selecting another item
// (the section shown afresh with its rows for that item), and one live tick of the
// item's opacity drag (the edit replaced and every shown section refreshed). Each is
// to stay within one frame of the player (16.7 ms at 60 frames a second).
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
#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorView.h"
#include "editor/inspector/ItemSection.h"

namespace {

using namespace brevanto;

constexpr int kSegments = 2000, kItems = 500;

EditDocument bigEdit() {
  EditDocument d;
  d.timeline = bench::cutTake(
      kSegments, [](int i) { return 1500.0 + (i % 7) * 100; }, 400,
      [](Timeline::Segment& s, int i) {
        if (i % 5 == 0) s.transitionIn = Transition{Transition::Kind::dissolve, 500};
        if (i % 7 == 0) s.callout = Callout{};
      });
  d.timeline.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::sfx});
  bench::dealItems(d.timeline, kItems, [](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? (i % 2 ? TrackItem::Kind::image : TrackItem::Kind::video)
                                                   : TrackItem::Kind::audio;
    item.title = "Item " + std::to_string(i + 1);
    item.anchor = Anchor::output(i * 6000.0);
    item.durationMs = 4000;
    if (i % 3 == 0) item.keyframes = std::map<std::string, std::vector<KeyPoint>>{{"scale", {{0, 1}, {400, 1.2}}}};
    return item;
  });
  return d;
}

struct Fixture {
  QTemporaryDir folder;
  QUndoStack undo;
  EditorWindowState window;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<InspectorView> inspector;
  Fixture() {
    model = std::make_unique<EditorModel>(ProjectBundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"});
    model->setDocument(bigEdit());
    inspector = std::make_unique<InspectorView>(model.get(), &window, &undo);
    inspector->resize(360, 1400);
    inspector->show();
  }
};

void BM_SelectAnotherSegment(benchmark::State& state) {
  Fixture f;
  int i = 0;
  for (auto _ : state) {
    i = (i + 373) % kSegments;
    f.window.setSelectedSegment("s" + std::to_string(i + 1));
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SelectAnotherSegment)->Unit(benchmark::kMillisecond);

void BM_SelectAnotherItem(benchmark::State& state) {
  Fixture f;
  const auto items = f.model->document()->allItems();
  std::size_t i = 0;
  for (auto _ : state) {
    i = (i + 37) % items.size();
    f.window.setSelectedItems({items[i].id});
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SelectAnotherItem)->Unit(benchmark::kMillisecond);

void BM_OpacityDragTick(benchmark::State& state) {
  Fixture f;
  const auto items = f.model->document()->allItems();
  f.window.setSelectedItems({items[kItems / 2].id});
  QSlider* opacity = f.inspector->item()->opacity()->slider();
  opacity->setSliderDown(true);
  int position = 0;
  for (auto _ : state) {
    position = (position + 37) % SliderRow::kSteps;
    opacity->setSliderPosition(position);
  }
  opacity->setSliderDown(false);
  if (f.undo.count() != 1) state.SkipWithError("a drag should leave one step");
}
BENCHMARK(BM_OpacityDragTick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
