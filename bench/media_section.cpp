// The inspector's Music and sound section over an edit of 500 items: showing it
// afresh (every row built) and showing it again after a change of the music's
// volume (the rows kept), beside the detail texts alone; all within a frame of
// 16 ms is the aim.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "OffscreenMain.h"
#include "editor/inspector/BoundControls.h"
#include "editor/inspector/MediaSection.h"

namespace {

using namespace brevanto;

EditDocument editOf(int items) {
  EditDocument d;
  Timeline::Segment s;
  s.id = "s1";
  s.sourceStartMs = 0;
  s.sourceEndMs = 600000;
  d.timeline.segments = {s};
  Track overlay;
  overlay.id = "t1";
  overlay.kind = Track::Kind::overlay;
  for (int i = 0; i < items; ++i) {
    TrackItem item;
    item.id = "i" + std::to_string(i);
    item.kind = i % 3 == 0 ? TrackItem::Kind::video : i % 3 == 1 ? TrackItem::Kind::image : TrackItem::Kind::audio;
    item.title = "Item number " + std::to_string(i);
    item.anchor = i % 2 ? Anchor::output(i * 1000.0) : Anchor::source(i * 1000.0);
    item.durationMs = 3000;
    overlay.items.push_back(item);
  }
  Track music;
  music.id = "t2";
  music.kind = Track::Kind::music;
  TrackItem bed;
  bed.id = "bed";
  bed.kind = TrackItem::Kind::audio;
  bed.title = "Bed";
  bed.fillsEdit = true;
  music.items = {bed};
  d.timeline.tracks = {overlay, music};
  return d;
}

void BM_MediaSectionShow(benchmark::State& state) {
  const EditDocument d = editOf(int(state.range(0)));
  EditDocument other = d;
  other.timeline.tracks[0].items.pop_back();  // a different list: every row built again
  MediaSection section(InspectorEditor{}, [] {});
  section.resize(360, 800);
  section.QWidget::show();
  QImage frame(section.size(), QImage::Format_ARGB32_Premultiplied);
  bool flip = false;
  for (auto _ : state) {
    section.show(flip ? other : d);
    section.render(&frame);  // laid out and drawn, as the frame shows it
    flip = !flip;
    state.PauseTiming();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the rows of before go, as between frames
    state.ResumeTiming();
  }
  QApplication::processEvents();
  state.SetLabel("every row built and drawn");
}

void BM_MediaSectionVolumeChange(benchmark::State& state) {
  EditDocument d = editOf(int(state.range(0)));
  MediaSection section(InspectorEditor{}, [] {});
  section.resize(360, 800);
  section.QWidget::show();
  section.show(d);
  int step = 0;
  for (auto _ : state) {
    d.timeline.tracks[1].items[0].volume = (++step % 100) / 100.0;
    section.show(d);
  }
  state.SetLabel("rows kept");
}

void BM_MediaDetailsAlone(benchmark::State& state) {
  const EditDocument d = editOf(int(state.range(0)));
  for (auto _ : state)
    for (const auto& item : d.allItems()) benchmark::DoNotOptimize(MediaSection::detail(item, d.timeline));
  state.SetLabel("detail texts alone");
}

const auto kMin = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };

BENCHMARK(BM_MediaSectionShow)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", kMin);
BENCHMARK(BM_MediaSectionVolumeChange)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", kMin);
BENCHMARK(BM_MediaDetailsAlone)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", kMin);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
