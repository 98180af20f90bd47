// The editor's timeline over an edit of 5,000 segments, 500 items on four tracks and
// 200 markers, on the offscreen platform: a full repaint of the visible lanes (no
// cached picture) at the whole-edit view, at zoom 20 and at zoom 200 mid-scroll
// (target under 8 ms a frame, so scrolling keeps up with 120 Hz), the playhead
// drawn over the cached lanes, laying the lanes out again after an edit, one hit
// test, and an item drag: one move (targets, snapping, a free place; under 2 ms)
// and one move with its repaint (within 1.5 times a plain repaint).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUndoStack>

#include "OffscreenMain.h"
#include "Synthetic.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/timeline/TimelineView.h"

namespace {

using namespace brevanto;

constexpr int kWidth = 1600;

EditDocument bigEdit() {
  EditDocument d;
  d.timeline = bench::cutTake(
      5000, [](int i) { return 1500.0 + (i * 7919) % 2500; }, 400,
      [](Timeline::Segment& s, int i) {
        if (i % 11 == 0) s.speed = 1.5;
        if (i % 17 == 0) s.layout = SegmentLayout::split;
      });
  d.timeline.tracks =
      bench::emptyTracks({Track::Kind::overlay, Track::Kind::overlay, Track::Kind::music, Track::Kind::sfx});
  const double edit = d.timeline.durationMs();
  bench::dealItems(d.timeline, 500, [&](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? (i % 3 ? TrackItem::Kind::image : TrackItem::Kind::video)
                                                   : TrackItem::Kind::audio;
    item.title = "Item " + std::to_string(i);
    item.file = "media" + std::to_string(i % 20) + ".m4a";
    item.anchor = Anchor::output(edit * i / 500.0);
    item.durationMs = 4000 + (i % 5) * 1000;
    return item;
  });
  for (int i = 0; i < 200; ++i) {
    d.timeline.markers.push_back(Marker{"m" + std::to_string(i), d.timeline.sourceDurationMs * i / 200.0 + 10,
                                        i % 3 ? "" : "Marker " + std::to_string(i), Marker::Color::orange});
  }
  d.timeline.zooms.push_back(Timeline::Zoom{"z1", 1000, 3000, 1.6});
  return d;
}

struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<EditorModel> model;
  EditorWindowState state;
  QUndoStack undo;
  std::unique_ptr<TimelineView> view;

  Fixture() {
    model =
        std::make_unique<EditorModel>(ProjectBundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"});
    model->setDocument(bigEdit());
    view = std::make_unique<TimelineView>(*model, state, &undo);
    view->resize(kWidth, view->height());
    view->show();  // a hidden widget gets its size only when shown
    QApplication::processEvents();
    Filmstrip strip;
    const double source = model->document()->timeline.sourceDurationMs;
    for (int i = 0; i < 2000; ++i) {
      QImage frame(160, 90, QImage::Format_RGB32);
      frame.fill(QColor::fromHsv((i * 37) % 360, 90, 170));
      strip.frames.push_back({source * i / 2000.0, frame});
    }
    view->setFilmstrip(std::move(strip));
    Waveform wave;
    wave.durationMs = source;
    for (int i = 0; i < 200000; ++i) wave.levels.push_back(float(std::abs(std::sin(i / 7.0))));
    view->setWaveform(std::move(wave));
  }
};

// Made on first use and destroyed before the application (see main).
Fixture* shared = nullptr;

Fixture& fixture() {
  if (!shared) shared = new Fixture;
  return *shared;
}

void BM_PaintLanes(benchmark::State& state) {
  Fixture& f = fixture();
  const double zoom = static_cast<double>(state.range(0));
  f.state.setTimelineZoom(zoom);
  auto& c = f.view->controller();
  const double visible = c.visibleWidth();
  const double scroll = std::max(0.0, c.geometry().contentWidth() / 2 - visible / 2);
  QImage image(int(visible), int(c.scene().totalHeight), QImage::Format_ARGB32_Premultiplied);
  // Warm the thumbnail and symbol caches as a first frame would.
  {
    QPainter p(&image);
    p.translate(-scroll, 0);
    f.view->paintLanes(p, scroll, scroll + visible);
  }
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(-scroll, 0);
    f.view->paintLanes(p, scroll, scroll + visible);
  }
  const auto [first, last] = c.scene().segmentsBetween(scroll, scroll + visible);
  state.counters["segments_in_view"] = double(last - first);
  state.counters["width"] = visible;
}
BENCHMARK(BM_PaintLanes)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PaintPlayheadOverCachedLanes(benchmark::State& state) {
  Fixture& f = fixture();
  f.state.setTimelineZoom(1);
  QImage image(f.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  const QPixmap lanes = f.view->viewport()->grab();
  double ms = 0;
  for (auto _ : state) {
    QPainter p(&image);
    p.drawPixmap(0, 0, lanes);
    f.view->painter().paintPlayhead(p, f.view->controller().scene(), ms += 40);
  }
}
BENCHMARK(BM_PaintPlayheadOverCachedLanes)->Unit(benchmark::kMicrosecond);

void BM_LayOutAfterAnEdit(benchmark::State& state) {
  Fixture& f = fixture();
  f.state.setTimelineZoom(1);
  std::string selected = "s1";
  for (auto _ : state) {
    // A selection change lays the lanes out again, as an edit does.
    selected = selected == "s1" ? "s2" : "s1";
    f.state.setSelectedSegment(selected);
    benchmark::DoNotOptimize(f.view->controller().scene().segments.size());
  }
}
BENCHMARK(BM_LayOutAfterAnEdit)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state) {
  Fixture& f = fixture();
  f.state.setTimelineZoom(1);
  auto& c = f.view->controller();
  const TimelineScene& scene = c.scene();
  const double y = c.metrics().segmentTop() + 20;
  double x = 0;
  for (auto _ : state) {
    x = std::fmod(x + 37.3, c.visibleWidth());
    benchmark::DoNotOptimize(scene.hitTest(x, y));
  }
}
BENCHMARK(BM_HitTest);

// One move of an item drag: snap targets, snapping, the free place on its overlay
// track (with the repaint counted in the frame variant), at zoom 1 and 200.
const TrackItem& overlayItem(const Fixture& f) {
  for (const Track& t : f.model->document()->timeline.tracks) {
    if (t.kind == Track::Kind::overlay && t.items.size() > 10) return t.items[t.items.size() / 2];
  }
  return f.model->document()->timeline.tracks.front().items.front();
}

void BM_ItemDragMove(benchmark::State& state) {
  Fixture& f = fixture();
  f.state.setTimelineZoom(double(state.range(0)));
  auto& c = f.view->controller();
  const std::string id = overlayItem(f).id;
  const double y = c.metrics().firstTrackTop() + 5;
  double travel = 0;
  for (auto _ : state) {
    travel = std::fmod(travel + 7.3, 300);
    c.itemDragChanged(travel, y, id, false);
    benchmark::DoNotOptimize(c.itemDrag());
  }
  c.itemDragEnded();
  f.undo.undo();
}
BENCHMARK(BM_ItemDragMove)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_ItemDragFrame(benchmark::State& state) {
  Fixture& f = fixture();
  f.state.setTimelineZoom(double(state.range(0)));
  auto& c = f.view->controller();
  const std::string id = overlayItem(f).id;
  const double y = c.metrics().firstTrackTop() + 5;
  const double visible = c.visibleWidth();
  const auto range = overlayItem(f).outputRange(f.model->document()->timeline);
  const double scroll = std::max(0.0, range->start * c.geometry().scale - visible / 2);
  QImage image(int(visible), int(c.scene().totalHeight), QImage::Format_ARGB32_Premultiplied);
  double travel = 0;
  for (auto _ : state) {
    travel = std::fmod(travel + 7.3, 300);
    c.itemDragChanged(travel, y, id, false);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(-scroll, 0);
    f.view->paintLanes(p, scroll, scroll + visible);
  }
  c.itemDragEnded();
  f.undo.undo();
}
BENCHMARK(BM_ItemDragFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return brevanto::bench::runOffscreenBenchmarks(argc, argv, [] { delete shared; });
}
