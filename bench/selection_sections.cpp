// The inspector's Segment and Item sections over an edit of 2,000 segments and 500
// items on the offscreen platform: selecting another segment, selecting another item
// (the section shown afresh with its rows for that item), and one live tick of the
// item's opacity drag (the edit replaced and every shown section refreshed). Each is
// to stay within one frame of the player (16.7 ms at 60 frames a second). And on the
// example project, with its media: one tick of a picture's opacity drag with the
// rebuild it starts, until the new composition is in the player, beside the
// player's frame interval there (30 frames a second).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include "ExampleProject.h"
#include "OffscreenMain.h"
#include "Synthetic.h"
#include "editor/EditorEnvironment.h"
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
    model =
        std::make_unique<EditorModel>(ProjectBundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"});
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

// A copy of the example project with a picture over its first seconds, opened with
// the real build, the picture's section shown.
struct ExampleFixture {
  QTemporaryDir folder;
  QUndoStack undo;
  EditorWindowState window;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<InspectorView> inspector;
  ExampleFixture() {
    const auto example = bench::loadExampleProject();
    const std::filesystem::path copy = std::filesystem::path(folder.path().toStdString()) / "example.brevn";
    std::filesystem::copy(example.bundle.url, copy, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(copy / "assets");
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(51, 102, 204));
    picture.save(QString::fromStdString((copy / "assets/picture.png").string()));
    EditDocument edit = example.edit;
    edit.timeline.tracks = bench::emptyTracks({Track::Kind::overlay});
    TrackItem item;
    item.id = "picture";
    item.kind = TrackItem::Kind::image;
    item.title = "Picture";
    item.file = "assets/picture.png";
    item.anchor = Anchor::output(0);
    item.durationMs = 5000;
    item.box = Box{0.7, 0.3, 0.4, 0.4};
    edit.timeline.tracks[0].items.push_back(item);
    edit.save(copy);
    model = std::make_unique<EditorModel>(ProjectBundle{copy});
    model->load();
    inspector = std::make_unique<InspectorView>(model.get(), &window, &undo);
    inspector->resize(360, 1400);
    inspector->show();
    window.setSelectedItems({"picture"});
    waitForBuild();
  }
  ~ExampleFixture() { model->close(); }
  // Until the build started last is in the player (or failed); false after 10 s.
  bool waitForBuild() {
    bool built = false;
    const auto connection = QObject::connect(model.get(), &EditorModel::rebuilt, [&] { built = true; });
    QElapsedTimer clock;
    clock.start();
    while (!built && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return built;
  }
};

// One tick of the opacity drag, then the rebuild it starts (at once rather than after
// the model's short wait for more ticks) until its composition is installed: the
// whole is the iteration's time, its two parts counters beside the frame interval.
void BM_OpacityDragTickAndRebuildOnTheExample(benchmark::State& state) {
  ExampleFixture f;
  QSlider* opacity = f.inspector->item()->opacity()->slider();
  opacity->setSliderDown(true);
  int position = 0;
  double liveMs = 0, rebuildMs = 0;
  for (auto _ : state) {
    position = (position + 37) % SliderRow::kSteps;
    QElapsedTimer clock;
    clock.start();
    opacity->setSliderPosition(position);
    const double live = clock.nsecsElapsed() / 1e6;
    f.model->rebuild();
    if (!f.waitForBuild()) {
      state.SkipWithError("the rebuild never finished");
      break;
    }
    const double whole = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(whole / 1000);
    liveMs += live;
    rebuildMs += whole - live;
  }
  opacity->setSliderDown(false);
  const double n = std::max<double>(1, double(state.iterations()));
  state.counters["live_ms"] = liveMs / n;
  state.counters["rebuild_ms"] = rebuildMs / n;
  state.counters["frame_interval_ms"] = 1000.0 / 30;
}
BENCHMARK(BM_OpacityDragTickAndRebuildOnTheExample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
