// The caption look gallery: the first drawing of its 16 samples (cache emptied each
// time) beside one captioned 1080p frame drawn by the compositor's caption stage
// from an empty cache (the page drawn and composited over the canvas), and a redraw
// of the whole gallery once its samples are cached, against one frame (16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QPixmap>

#include "OffscreenMain.h"
#include "compositor/CaptionStage.h"
#include "editor/inspector/LookPickers.h"
#include "model/captions/CaptionPage.h"
#include "picture/Picture.h"

namespace {

using namespace brevanto;

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

CaptionStyle projectStyle() {
  CaptionStyle style;
  style.preset = "bold";
  style.textColor = RGBA{1, 0.88, 0.3, 1};
  return style;
}

void BM_CaptionSamplesFirstDrawing(benchmark::State& state) {
  const CaptionStyle style = projectStyle();
  for (auto _ : state) {
    CaptionGallery::clearPreviewCache();
    for (const CaptionLook& look : CaptionLook::builtIn())
      benchmark::DoNotOptimize(CaptionGallery::preview(look.id, style));
  }
  state.counters["samples"] = double(CaptionLook::builtIn().size());
}
BENCHMARK(BM_CaptionSamplesFirstDrawing)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);

// The reference: what the compositor does for one frame with a caption it has not drawn yet.
void BM_CompositorCaptionedFrame(benchmark::State& state) {
  const CaptionStyle style = projectStyle();
  CompositionPlan plan;
  plan.document.timeline.segments = {Timeline::Segment{}};
  plan.document.timeline.segments[0].id = "s";
  plan.document.timeline.segments[0].sourceEndMs = 60000;
  plan.document.timeline.sourceDurationMs = 60000;
  plan.document.captions = style;
  plan.canvasSize = plan.screenSize = plan.capturedPoints = {1920, 1080};
  CaptionPage page;
  page.startMs = 0;
  page.endMs = 3000;
  page.words = {{"Edit", 0, 900}, {"by", 900, 1500}, {"text", 1500, 2600}};
  plan.captions = {page};
  plan.captionLook = style.look();
  const picture::Picture canvas = picture::Picture::color(picture::Color::srgb(0.1, 0.1, 0.12));
  for (auto _ : state) {
    CaptionCache cache;
    const picture::Picture frame = drawCaptions(cache, canvas, plan, style, std::nullopt, 1200, 1);
    benchmark::DoNotOptimize(picture::render(frame, picture::IRect{0, 0, 1920, 1080}));
  }
}
BENCHMARK(BM_CompositorCaptionedFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);

// The whole gallery painted again with every sample in the cache.
void BM_CaptionGalleryRedrawFromCache(benchmark::State& state) {
  CaptionGallery gallery([](const std::string&) {});
  gallery.showStyle(projectStyle());
  gallery.resize(336, gallery.sizeHint().height());
  gallery.show();
  QApplication::processEvents();
  QPixmap into(gallery.size());
  gallery.render(&into);  // fills the cache
  for (auto _ : state) {
    gallery.render(&into);
    benchmark::DoNotOptimize(into);
  }
  state.counters["budget_ms"] = 16;
}
BENCHMARK(BM_CaptionGalleryRedrawFromCache)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
