// The editor's timeline over an edit of 5,000 segments, 2,000 items on four tracks
// and 300 markers, on the offscreen platform: a full repaint of the visible lanes
// (no cached picture) at the whole-edit view, at zoom 20 and at zoom 200 mid-scroll
// (target under 8 ms a frame, so scrolling keeps up with 120 Hz), the playhead
// drawn over the cached lanes, laying the lanes out again after an edit, one hit
// test, one move of an item drag (targets, snapping, a free place; under 2 ms), and
// the frames of an item drag, an item trim and a selection rectangle: a mouse move
// sent to the timeline and the frame it paints, each under 8 ms at its worst and
// within 1.5 times a plain repaint ("worst_ms" and "median_ms" per run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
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
constexpr int kItems = 2000;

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
  bench::dealItems(d.timeline, kItems, [&](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::overlay ? (i % 3 ? TrackItem::Kind::image : TrackItem::Kind::video)
                                                   : TrackItem::Kind::audio;
    item.title = "Item " + std::to_string(i);
    item.file = "media" + std::to_string(i % 20) + ".m4a";
    item.anchor = Anchor::output(edit * i / double(kItems));
    item.durationMs = 4000 + (i % 5) * 1000;
    return item;
  });
  for (int i = 0; i < 300; ++i) {
    d.timeline.markers.push_back(Marker{"m" + std::to_string(i), d.timeline.sourceDurationMs * i / 300.0 + 10,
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

// Frames of a gesture as a person makes it: a mouse move with the button held sent
// to the timeline's surface, then the frame it paints (the view's own paint, with
// its cached lanes). The worst frame counts, not only the mean.
class Frames {
 public:
  explicit Frames(Fixture& f) : f_(f), surface_(f.view->viewport()) {}

  void send(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, surface_->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(surface_, &event);
  }
  void press(QPointF at) {
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    surface_->repaint();
  }
  void frame(QPointF at) {
    const auto began = std::chrono::steady_clock::now();
    send(QEvent::MouseMove, at, Qt::LeftButton);
    surface_->repaint();
    times_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  void release(QPointF at, benchmark::State& state) {
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    if (f_.undo.canUndo()) f_.undo.undo();
    std::sort(times_.begin(), times_.end());
    if (times_.empty()) return;
    state.counters["worst_ms"] = times_.back();
    state.counters["median_ms"] = times_[times_.size() / 2];
  }

 private:
  Fixture& f_;
  QWidget* surface_;
  std::vector<double> times_;
};

// The timeline at a zoom with `ms` in the middle of the view.
void showAround(Fixture& f, double zoom, double ms) {
  f.state.setTimelineZoom(zoom);
  auto& c = f.view->controller();
  f.view->horizontalScrollBar()->setValue(int(std::max(0.0, ms * c.geometry().scale - c.visibleWidth() / 2)));
  f.view->viewport()->repaint();
}

// The overlay item the gestures act on, in the middle of the view at a zoom (about
// its start, or its end).
OutputRange showItem(Fixture& f, double zoom, bool end = false) {
  const auto range = *overlayItem(f).outputRange(f.model->document()->timeline);
  showAround(f, zoom, end ? range.end : range.start);
  return range;
}

// Travels back and forth over `span` points, a few points a move.
double swing(int i, double span) {
  const double t = std::fmod(i * 7.3, 2 * span);
  return t < span ? t : 2 * span - t;
}

void BM_ItemDragFrame(benchmark::State& state) {
  Fixture& f = fixture();
  const auto range = showItem(f, double(state.range(0)));
  auto& c = f.view->controller();
  const double y = c.metrics().firstTrackTop() + 5;
  const QPointF from = f.view->toViewport({range.start * c.geometry().scale + 1, y});
  Frames frames(f);
  frames.press(from);
  int i = 0;
  for (auto _ : state) frames.frame(from + QPointF(10 + swing(i++, 300), 0));
  frames.release(from, state);
}
BENCHMARK(BM_ItemDragFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ItemTrimFrame(benchmark::State& state) {
  Fixture& f = fixture();
  f.state.setSelectedItems({overlayItem(f).id});
  showItem(f, double(state.range(0)), true);
  auto& c = f.view->controller();
  const auto handle = c.scene().itemHandleRect(TrimEdge::trailing);
  const QPointF from = f.view->toViewport({handle.x + handle.width / 2, handle.y + handle.height / 2});
  Frames frames(f);
  frames.press(from);
  int i = 0;
  for (auto _ : state) frames.frame(from + QPointF(swing(i++, 200) - 100, 0));
  frames.release(from, state);
  f.state.setSelectedItems({});
}
BENCHMARK(BM_ItemTrimFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_MarqueeFrame(benchmark::State& state) {
  Fixture& f = fixture();
  showItem(f, double(state.range(0)));
  auto& c = f.view->controller();
  // A bare place in the first track lane, left of the middle of the view.
  const double y = c.metrics().firstTrackTop() + 5;
  double x = c.scrollX() + c.visibleWidth() / 3;
  while (c.scene().hitTest(x, y).kind != TimelineScene::Hit::Kind::trackLane && x > c.scrollX()) x -= 1;
  const QPointF from = f.view->toViewport({x, y});
  const double down = c.scene().dropTop - y - 4;
  Frames frames(f);
  frames.press(from);
  int i = 0;
  for (auto _ : state) {
    const double t = swing(i++, 400);
    frames.frame(from + QPointF(10 + t, 5 + down * t / 400));
  }
  frames.release(from, state);
}
BENCHMARK(BM_MarqueeFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return brevanto::bench::runOffscreenBenchmarks(argc, argv, [] { delete shared; });
}
