// Dragging on the player: the geometry of one step (move, corner resize, seam), one
// drag move of a camera slot on an edit of 100 segments (geometry and live write),
// and a real drag at 60 moves a second over two seconds, whose builds are counted
// and timed beside the player's frame interval (1/30 s). The take is small (320 ×
// 180, made with ffmpeg); the builds are real.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUndoStack>

#include "OffscreenMain.h"
#include "Timing.h"
#include "compositor/CompositionPlan.h"
#include "compositor/ProjectFixtures.h"
#include "editor/EditorModel.h"
#include "editor/inspector/PlayerOverlayEditor.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

constexpr double kFrameIntervalMs = 1000.0 / 30;
constexpr int kSegments = 100;

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// The stacked take cut into 100 segments of 20 ms, opened by a model that builds.
struct Open {
  QTemporaryDir folder;
  ProjectBundle bundle;
  std::unique_ptr<EditorModel> model;
  QUndoStack undo;

  Open() {
    const fs::path project = brevanto::testing::stackedTake(folder.path().toStdString());
    EditDocument d = EditDocument::load(project, Manifest::load(project));
    const auto design = d.timeline.segments.front().design;
    d.timeline.segments.clear();
    for (int i = 0; i < kSegments; ++i) {
      auto s = brevanto::testing::seg("s" + std::to_string(i), i * 20.0, i * 20.0 + 20);
      s.design = design;
      d.timeline.segments.push_back(s);
    }
    d.save(project);
    bundle = ProjectBundle{project};
    model = std::make_unique<EditorModel>(bundle);
    model->load();
    QElapsedTimer t;
    t.start();
    while (!model->plan() && t.elapsed() < 20000) spin(5);
  }
  QSizeF canvas() const { return {model->plan()->canvasSize.width, model->plan()->canvasSize.height}; }
};

// The camera slot of the open take, ready to be dragged on a 405 × 720 player.
struct CameraDrag {
  PlayerOverlayEditor overlay;
  QSizeF canvas;
  QRectF picture;
  std::vector<PlayerOverlayEditor::Entry> entries;

  explicit CameraDrag(Open& open)
      : overlay(*open.model, &open.undo),
        canvas(open.canvas()),
        picture(aspectFitRect(canvas, {405, 720})),
        entries(overlay.targets(canvas)) {}
  bool ready() const { return entries.size() == 2; }
  void move(double dy) { overlay.dragBox(QPointF(0, dy), entries[1].target, entries[1].box, picture, canvas, true); }
  void end() { overlay.endBoxDrag(entries[1].target); }
};

// The drag of the open take's camera, or none (the benchmark skipped with the reason).
std::optional<CameraDrag> cameraDrag(benchmark::State& state, Open& open) {
  if (!open.model->plan()) {
    state.SkipWithError("the take did not build");
    return std::nullopt;
  }
  CameraDrag drag(open);
  if (!drag.ready()) {
    state.SkipWithError("the slots are not offered");
    return std::nullopt;
  }
  return drag;
}

void BM_GeometryStep(benchmark::State& state) {
  const QRectF picture(0, 90, 405, 720);
  const Box start{0.5, 0.75, 1, 0.5};
  double t = 0;
  for (auto _ : state) {
    t += 0.37;
    const QPointF d(std::fmod(t, 40) - 20, std::fmod(t * 3, 60) - 30);
    benchmark::DoNotOptimize(boxAfterMove(start, d, picture, true));
    benchmark::DoNotOptimize(boxAfterResize(start, OverlayCorner::topRight, d, picture, true, true));
    benchmark::DoNotOptimize(seamAfterDrag(0.5, d.y(), 720, true));
    benchmark::DoNotOptimize(clampSlotBox(start));
  }
  state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_GeometryStep);

// One move of the camera slot: the step's geometry and its live write into the
// edit (the build it asks for runs on a worker and is not waited for here).
void BM_DragMove100Segments(benchmark::State& state) {
  Open open;
  auto drag = cameraDrag(state, open);
  if (!drag) return;
  int i = 0;
  for (auto _ : state) drag->move(-(++i % 50));
  drag->end();
  state.counters["frame_interval_ms"] = kFrameIntervalMs;
  state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_DragMove100Segments)->Unit(benchmark::kMicrosecond);

// A drag of two seconds at 60 moves a second: how many builds reached the player
// while it ran (each a new picture), the median and longest time from a build's
// start to its picture, and the longest move.
void BM_DragAt60MovesASecond(benchmark::State& state) {
  for (auto _ : state) {
    Open open;
    auto drag = cameraDrag(state, open);
    if (!drag) return;
    std::vector<double> buildMs;
    QElapsedTimer sinceBuild;
    std::int64_t generation = open.model->rebuildGeneration();
    int shown = 0;
    QObject::connect(open.model.get(), &EditorModel::rebuilt, open.model.get(), [&] {
      ++shown;
      buildMs.push_back(sinceBuild.nsecsElapsed() / 1e6);
    });
    double longestMoveMs = 0;
    QElapsedTimer clock;
    for (int i = 0; i < 120; ++i) {
      clock.start();
      drag->move(-i);
      longestMoveMs = std::max(longestMoveMs, clock.nsecsElapsed() / 1e6);
      QElapsedTimer wait;
      wait.start();
      while (wait.elapsed() < 16) {
        if (open.model->rebuildGeneration() != generation) {
          generation = open.model->rebuildGeneration();
          sinceBuild.start();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      }
    }
    const int duringDrag = shown;
    drag->end();
    spin(300);
    state.counters["pictures_during_drag"] = duringDrag;
    state.counters["build_to_picture_median_ms"] = bench::median(buildMs);
    state.counters["build_to_picture_max_ms"] = buildMs.empty() ? 0 : *std::max_element(buildMs.begin(), buildMs.end());
    state.counters["longest_move_ms"] = longestMoveMs;
    state.counters["frame_interval_ms"] = kFrameIntervalMs;
    state.counters["load"] = bench::loadAverage();
  }
}
BENCHMARK(BM_DragAt60MovesASecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
