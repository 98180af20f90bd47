// The gallery's Styles page on the offscreen platform: opening it (the page made
// and its eight style previews drawn once, at the sidebar's width) on a wide take
// with a camera and on a portrait one, once the art previews are cached; and, side
// by side, drawing the same page's tiles with plain grey pictures, which is what the
// tiles cost without the previews. The previews read no media: a counter reports how
// many of the styles have a picture file for a backdrop (0). The target is one frame, 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "OffscreenMain.h"
#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/gallery/GallerySections.h"
#include "editor/gallery/StylePreview.h"
#include "looks/BackdropArt.h"
#include "model/looks/BackdropArtKinds.h"

namespace {

using namespace brevanto;

constexpr int kSidebarWidth = 336;

struct Take {
  QTemporaryDir folder;
  std::unique_ptr<EditorModel> model;

  explicit Take(CanvasStyle::Aspect aspect) {
    const ProjectBundle bundle{std::filesystem::path(folder.path().toStdString()) / "T.brevn"};
    std::filesystem::create_directories(bundle.url);
    const Manifest manifest =
        brevanto::testing::takeManifest(1920, 1080, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 60);
    manifest.write(bundle.url);
    EditDocument document(manifest);
    document.canvas.aspect = aspect;
    document.save(bundle.url);
    EditorModel::Environment environment;
    environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                           std::stop_token) -> BuiltComposition { throw std::runtime_error("not built here"); };
    model = std::make_unique<EditorModel>(bundle, environment);
    model->load();
  }
};

// How many built-in styles have a picture file as their backdrop (the only media a preview could read).
int pictureFilesAsked() {
  int asked = 0;
  for (const EditStyle& style : EditStyle::builtIns())
    if (std::holds_alternative<CanvasStyle::Backdrop::Image>(style.backdrop.value)) ++asked;
  return asked;
}

// Arguments: 0 wide, 1 portrait; 1 the previews, 0 grey pictures.
void BM_OpenStylesPage(benchmark::State& state) {
  Take take(state.range(0) == 0 ? CanvasStyle::Aspect::source : CanvasStyle::Aspect::portrait);
  const bool previews = state.range(1) == 1;
  for (BackdropArt art : backdropArtPatterns()) backdropArtPreview(art);  // cached as a session would have them
  for (BackdropArt art : backdropArtAbstracts()) backdropArtPreview(art);
  QImage frame;
  for (auto _ : state) {
    StylesSection page(*take.model, nullptr);
    if (!previews)
      for (const EditStyle& style : EditStyle::builtIns())
        page.tile(style.id)->setPicture([](QPainter& p, const QRectF& area) { p.fillRect(area, Qt::gray); });
    page.resize(kSidebarWidth, 100);
    page.resize(kSidebarWidth, page.heightForWidth(kSidebarWidth));
    if (frame.size() != page.size()) frame = QImage(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&frame);
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "16:9 take" : "4:5 take") +
                 (previews ? ", eight previews" : ", grey pictures"));
  state.counters["picture_backdrops"] = pictureFilesAsked();
}
BENCHMARK(BM_OpenStylesPage)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
