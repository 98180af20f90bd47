// The panels' named edits on a long edit (5000 segments, 600 items): what one
// committed step costs and how much an undo step keeps, and a live drag of an item's
// box at 60 updates a second, built one at a time while it runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUndoStack>

#include "AllocationCounter.h"
#include "OffscreenMain.h"
#include "Synthetic.h"
#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"

namespace {

using namespace brevanto;

EditDocument longEdit() {
  EditDocument d;
  d.timeline = bench::cutTake(
      5000, [](int i) { return 1500.0 + (i % 7) * 100; }, 400);
  d.timeline.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::music});
  bench::dealItems(d.timeline, 600, [](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? TrackItem::Kind::video : TrackItem::Kind::audio;
    item.anchor = Anchor::output(i * 8000.0);
    item.durationMs = 4000;
    item.mediaDurationMs = 20000;
    return item;
  });
  d.captions = CaptionStyle{};
  return d;
}

// A project on disk holding the long edit, opened by a model whose builds are
// counted (and cost nothing).
struct Open {
  QTemporaryDir folder;
  ProjectBundle bundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"};
  EditorModel model{bundle, environment()};
  QUndoStack undo;

  static EditorModel::Environment environment() {
    EditorModel::Environment e;
    e.build = [](const ProjectBundle&, const Manifest&, const EditDocument&, std::stop_token) -> BuiltComposition {
      throw std::runtime_error("not built here");
    };
    return e;
  }
  Open() {
    std::filesystem::create_directories(bundle.url);
    brevanto::testing::takeManifest(1920, 1080, {ProjectBundle::Track::screen}, 3000).write(bundle.url);
    longEdit().save(bundle.url);
    model.load();
  }
};

// One "Clip Speed" step on the first item; the speeds alternate so every step
// changes the edit. Reports the heap each kept undo step holds.
void BM_ClipSpeedStep(benchmark::State& state) {
  Open open;
  const std::string id = open.model.document()->timeline.tracks[0].items.front().id;
  int n = 0;
  const std::size_t before = bench::bytesInUse();
  for (auto _ : state) open.model.setClipSpeed(id, ++n % 2 ? 2.0 : 0.5, &open.undo);
  const std::size_t after = bench::bytesInUse();
  if (open.undo.count() != n) state.SkipWithError("every step should be kept");
  state.counters["bytes_per_step"] = double(after - before) / std::max(n, 1);
  // Beside it, what one whole copy of the edit holds.
  const std::size_t bare = bench::bytesInUse();
  const EditDocument copy = *open.model.document();
  state.counters["document_bytes"] = double(bench::bytesInUse() - bare);
}
BENCHMARK(BM_ClipSpeedStep)->Unit(benchmark::kMicrosecond);

// A live box drag of two seconds at 60 updates a second, pausing 100 ms after one
// second, then 150 ms of quiet after it ends: the builds started are counted (one
// at a time while the drag runs, each with its latest box, and one after the end),
// and the longest update is reported.
void BM_LiveBoxDrag(benchmark::State& state) {
  for (auto _ : state) {
    Open open;
    const std::string id = open.model.document()->timeline.tracks[0].items.front().id;
    QElapsedTimer loaded;
    loaded.start();
    while (loaded.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    const auto generation = open.model.rebuildGeneration();
    double longestUpdateMs = 0;
    open.model.beginInteraction();
    QElapsedTimer clock;
    for (int i = 0; i < 120; ++i) {
      clock.start();
      open.model.setItemBoxLive(id, Box{0.3 + i * 0.002, 0.5, 0.4, 0.4});
      longestUpdateMs = std::max(longestUpdateMs, clock.nsecsElapsed() / 1e6);
      const int pauseMs = i == 60 ? 100 : 16;
      QElapsedTimer wait;
      wait.start();
      while (wait.elapsed() < pauseMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    open.model.endInteraction("Move Clip", &open.undo);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    state.counters["builds"] = double(open.model.rebuildGeneration() - generation);
    state.counters["longest_update_ms"] = longestUpdateMs;
  }
}
BENCHMARK(BM_LiveBoxDrag)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
