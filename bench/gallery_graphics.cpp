// The gallery's Graphics page on the offscreen platform. With every template's
// picture already on disk: the page made, every picture read from its file and the
// page drawn once at the sidebar's width, with a counter of pages drawn (0); beside
// it, only reading the same files, the least such a start can cost. The target is
// under 100 ms. And one template's picture made by the page renderer (the page
// loaded at 1920 x 1080, one frame taken and scaled to 480 x 270). And the tiles'
// picture cache making a 640-pixel picture of a 24-megapixel photo (target under
// 60 ms), beside ffmpeg scaling the same file to the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <cstdio>

#include <jpeglib.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include "OffscreenMain.h"
#include "common/Timing.h"
#include "compositor/CompositionPages.h"
#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/gallery/GallerySections.h"
#include "editor/gallery/TemplateThumbnails.h"
#include "picture/qt/Thumbnails.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

constexpr int kSidebarWidth = 336;

// The build's resources (a benchmark's own folder holds none).
const fs::path kResources = BV_BINARY_DIR "/apps/brevanto/resources";

const std::vector<CompositionTemplate>& templates() {
  static const auto list = CompositionTemplate::catalogue(kResources);
  return list;
}

struct Take {
  QTemporaryDir folder;
  std::unique_ptr<EditorModel> model;

  Take() {
    const ProjectBundle bundle{fs::path(folder.path().toStdString()) / "T.brevn"};
    fs::create_directories(bundle.url);
    const Manifest manifest = brevanto::testing::takeManifest(1920, 1080, {ProjectBundle::Track::screen}, 60);
    manifest.write(bundle.url);
    EditDocument(manifest).save(bundle.url);
    EditorModel::Environment environment;
    environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                           std::stop_token) -> BuiltComposition { throw std::runtime_error("not built here"); };
    model = std::make_unique<EditorModel>(bundle, environment);
    model->load();
  }
};

// Every built-in template's picture written as the renderer leaves it.
fs::path picturesOnDisk(const QTemporaryDir& folder) {
  const fs::path cache = fs::path(folder.path().toStdString()) / "gallery";
  fs::create_directories(cache);
  TemplateThumbnails names(cache, "1", {});
  QImage picture(TemplateThumbnails::kWidth, TemplateThumbnails::kHeight, QImage::Format_ARGB32);
  for (const CompositionTemplate& t : templates()) {
    QPainter p(&picture);
    p.fillRect(picture.rect(), QColor::fromHsv(int(t.id.size() * 37 % 360), 160, 200));
    p.drawText(picture.rect(), Qt::AlignCenter, QString::fromStdString(t.name));
    p.end();
    picture.save(QString::fromStdString(names.cacheFile(t, std::nullopt).string()), "png");
  }
  return cache;
}

// Argument: 1 the whole page, 0 the files read alone.
void BM_GraphicsPageFromFiles(benchmark::State& state) {
  Take take;
  QTemporaryDir folder;
  const fs::path cache = picturesOnDisk(folder);
  std::atomic<int> drawn{0};
  QImage frame;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (const auto& entry : fs::directory_iterator(cache))
        benchmark::DoNotOptimize(QImageReader(QString::fromStdString(entry.path().string())).read());
      continue;
    }
    TemplateThumbnails thumbs(cache, "1",
                              [&](const CompositionTemplate&, const std::optional<StylePalette>&, const fs::path&) {
                                return ++drawn, false;
                              });
    GraphicTemplatesSection page(*take.model, nullptr, thumbs, templates());
    page.resize(kSidebarWidth, 100);
    page.resize(kSidebarWidth, page.heightForWidth(kSidebarWidth));
    if (frame.size() != page.size()) frame = QImage(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&frame);  // the tiles ask for their pictures
    QApplication::processEvents();
    page.render(&frame);  // and show them
  }
  state.SetLabel(state.range(0) ? "page with every picture from its file" : "reading the files alone");
  state.counters["templates"] = double(templates().size());
  state.counters["pages_drawn"] = drawn.load();
}
BENCHMARK(BM_GraphicsPageFromFiles)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

void BM_OneTemplatePicture(benchmark::State& state) {
  PageRendering rendering;
  rendering.program = BV_BINARY_DIR "/apps/brevanto/brevanto-web";
  if (!fs::is_regular_file(rendering.program)) return state.SkipWithError("the page renderer is not built");
  QTemporaryDir folder;
  const CompositionTemplate* t = CompositionTemplate::named(templates(), "lower-third");
  if (!t) return state.SkipWithError("no lower-third page");
  const fs::path page = kResources / "lower-third.html";
  const fs::path out = fs::path(folder.path().toStdString()) / "still.png";
  for (auto _ : state)
    renderPageStill(page, {{"brand-accent", "#FF5A36"}}, t->defaultDurationMs / 1000, 1920, 1080, 480, 270, out,
                    rendering);
  state.SetLabel("lower-third, 1920x1080 page to a 480x270 picture");
}
BENCHMARK(BM_OneTemplatePicture)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// A 6000 x 4000 photo-like JPEG: gradients with fine noise, so it does not compress to nothing.
fs::path bigPhoto(const QTemporaryDir& folder) {
  const fs::path file = fs::path(folder.path().toStdString()) / "photo-24mp.jpg";
  QImage image(6000, 4000, QImage::Format_RGB32);
  std::uint32_t noise = 12345;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28);
      row[x] = qRgb((x * 255 / 6000 + n) & 255, (y * 255 / 4000 + n) & 255, ((x + y) / 40 + n) & 255);
    }
  }
  image.save(QString::fromStdString(file.string()), "JPEG", 90);
  return file;
}

// The same photo as a camera writes it: a 1620 x 1080 preview after the picture,
// listed in an MPF block (big-endian TIFF, one image list of two entries).
fs::path cameraPhoto(const QTemporaryDir& folder, const fs::path& photo) {
  QFile in(QString::fromStdString(photo.string()));
  in.open(QIODevice::ReadOnly);
  const QByteArray main = in.readAll();
  QByteArray preview;
  QBuffer buffer(&preview);
  buffer.open(QIODevice::WriteOnly);
  QImageReader reader(QString::fromStdString(photo.string()));
  reader.setScaledSize({1620, 1080});
  reader.read().save(&buffer, "JPEG", 90);
  const auto be = [](std::uint32_t v, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xFF));
    return out;
  };
  const std::uint32_t previewFromHeader = std::uint32_t(2 + 66 + main.size() - 2 - 10);
  QByteArray mpf = QByteArray("MPF\0MM\0*", 8) + be(8, 4) + be(1, 2) + be(0xB002, 2) + be(7, 2) + be(32, 4) +
                   be(26, 4) + be(0, 4) + be(0x20030000, 4) + be(std::uint32_t(main.size()), 4) + be(0, 4) + be(0, 4) +
                   be(0x00020002, 4) + be(std::uint32_t(preview.size()), 4) + be(previewFromHeader, 4) + be(0, 4);
  const fs::path file = fs::path(folder.path().toStdString()) / "camera-24mp.jpg";
  QFile out(QString::fromStdString(file.string()));
  out.open(QIODevice::WriteOnly);
  out.write(main.left(2) + QByteArray("\xFF\xE2", 2) + be(std::uint32_t(mpf.size() + 2), 2) + mpf + main.mid(2) +
            preview);
  return file;
}

// A 640-pixel thumbnail of a 24-megapixel photo through the tiles' picture cache,
// beside ffmpeg scaling the same file; `camera`: the photo carries a camera's preview.
void photoThumbnail(benchmark::State& state, bool camera) {
  QTemporaryDir folder;
  const fs::path plain = bigPhoto(folder);
  const fs::path photo = camera ? cameraPhoto(folder, plain) : plain;
  const std::string out = (fs::path(folder.path().toStdString()) / "ffmpeg.png").string();
  std::vector<double> ours, theirs, loads;
  for (auto _ : state) {
    loads.push_back(bench::loadAverage());
    picture::forgetThumbnail(photo);
    const auto start = std::chrono::steady_clock::now();
    const QImage thumb = picture::thumbnailImage(photo, 640);
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (thumb.width() != 640)
      return state.SkipWithError(
          ("the thumbnail is " + std::to_string(thumb.width()) + " pixels wide, not 640").c_str());
    theirs.push_back(1000 * bench::runProgram({"ffmpeg", "-v", "error", "-y", "-i", photo.string(), "-vf",
                                               "scale=640:-2", "-frames:v", "1", out})
                                .seconds);
    state.SetIterationTime(ours.back() / 1000);
  }
  state.SetLabel(camera ? "6000x4000 camera JPEG with its 1620x1080 preview to 640 px; ffmpeg scaling the same file"
                        : "6000x4000 JPEG to 640 px; ffmpeg scaling the same file beside it");
  state.counters["ours_min_ms"] = bench::minimum(ours);
  state.counters["ours_median_ms"] = bench::median(ours);
  state.counters["ffmpeg_min_ms"] = bench::minimum(theirs);
  state.counters["ffmpeg_median_ms"] = bench::median(theirs);
  state.counters["ratio_median"] = bench::median(ours) / std::max(1e-9, bench::median(theirs));
  state.counters["load"] = bench::median(loads);
}

// The floor under the photo thumbnail: libjpeg-turbo itself decoding straight to
// 1/8 size with its fastest settings (what its TurboJPEG calls' fast DCT and fast
// upsampling flags choose), then a box scale to 640 px, beside the picture cache's
// thumbnail of the same file in the same run. Every coefficient of the stream must
// still be entropy-decoded, so this is as fast as one core reads the file.
QImage decodedAtOneEighth(const QByteArray& bytes) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1, d.scale_denom = 8;
  d.out_color_space = JCS_EXT_BGRX;
  d.dct_method = JDCT_IFAST;
  d.do_fancy_upsampling = FALSE;
  d.do_block_smoothing = FALSE;
  jpeg_start_decompress(&d);
  QImage out(int(d.output_width), int(d.output_height), QImage::Format_RGB32);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.scanLine(int(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

void BM_PhotoThumbnailFloor(benchmark::State& state) {
  QTemporaryDir folder;
  const fs::path photo = bigPhoto(folder);
  QFile file(QString::fromStdString(photo.string()));
  file.open(QIODevice::ReadOnly);
  const QByteArray bytes = file.readAll();
  std::vector<double> floor, ours, loads;
  for (auto _ : state) {
    loads.push_back(bench::loadAverage());
    const auto start = std::chrono::steady_clock::now();
    const QImage thumb = decodedAtOneEighth(bytes).scaledToWidth(640, Qt::FastTransformation);
    floor.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (thumb.width() != 640) return state.SkipWithError("the decoded picture is not 640 pixels wide");
    picture::forgetThumbnail(photo);
    const auto again = std::chrono::steady_clock::now();
    picture::thumbnailImage(photo, 640);
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - again).count());
    state.SetIterationTime(floor.back() / 1000);
  }
  state.SetLabel(
      "6000x4000 JPEG: libjpeg-turbo at 1/8 size, fast DCT and upsampling, box-scaled to 640 px; "
      "the picture cache's thumbnail beside it");
  state.counters["floor_min_ms"] = bench::minimum(floor);
  state.counters["floor_median_ms"] = bench::median(floor);
  state.counters["ours_min_ms"] = bench::minimum(ours);
  state.counters["ours_median_ms"] = bench::median(ours);
  state.counters["load"] = bench::median(loads);
}

void BM_PhotoThumbnail(benchmark::State& state) { photoThumbnail(state, false); }
void BM_CameraPhotoThumbnail(benchmark::State& state) { photoThumbnail(state, true); }
BENCHMARK(BM_CameraPhotoThumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_PhotoThumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_PhotoThumbnailFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
