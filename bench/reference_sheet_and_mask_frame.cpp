// The flow form's work off the main thread, each beside the program people would
// use for it, every run in a process of its own: a reference sheet from four
// 24-megapixel JPEG pieces, and one from a single 48-megapixel PNG, each beside
// ImageMagick's convert fitting and placing the same pictures in the same cells of a
// black 1536 × 896 sheet; and the mask frame of a 4K HEVC file beside
// `ffmpeg -i FILE -frames:v 1`. Time and peak resident size of each side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "Timing.h"
#include "generate/inputs/Ingredients.h"
#include "generate/inputs/MaskFrame.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

// Makes the test pictures and the 4K clip in one scratch folder, then times the program's own code
// and an outside tool over them in alternation. The sources are function-local statics, built at
// first use, which in these benchmarks comes before the timed loop, so making them isn't measured.
// Each side list names our work first and the tool second; the peak figures read from `runs[1]`
// depend on that order.
const testing::ScratchFolder& scratch() {
  static const testing::ScratchFolder folder;
  return folder;
}

// A photo-sized picture with detail enough that the encoder can't make it tiny.
fs::path detailed(const std::string& name, int width, int height, int hue, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  // Neighbouring 50-pixel squares differ in hue: at x = 100, y = 50 with hue 40 it is 2 * 7 + 1 *
  // 13 + 40 = 67.
  for (int y = 0; y < height; y += 50)
    for (int x = 0; x < width; x += 50)
      painter.fillRect(x, y, 50, 50, QColor::fromHsv((x / 50 * 7 + y / 50 * 13 + hue) % 360, 160, 200));
  // Ends the painting before the save; the painter's destructor would run only after it.
  painter.end();
  const fs::path file = scratch() / name;
  // The 90 is the quality for a JPEG; a PNG stays lossless, so there it only affects how hard the
  // data is compressed.
  image.save(QString::fromStdString(file.string()), format, 90);
  return file;
}

// Four 6000 × 4000 JPEG photos.
std::vector<fs::path> pieces() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    // The hue offsets 0, 40, 80 and 120 make the four pictures differ.
    for (int i = 0; i < 4; ++i)
      out.push_back(detailed("ingredient-" + std::to_string(i) + ".jpg", 6000, 4000, i * 40, "JPEG"));
    return out;
  }();
  return files;
}

// One 8000 × 6000 PNG.
const fs::path& bigPng() {
  static const fs::path file = detailed("ingredient-48mp.png", 8000, 6000, 200, "PNG");
  return file;
}

// The smallest flow that gives `Ingredients::compose` an image input with the ingredients assist.
// It is parsed before the timed loop.
ComfyFlow sheetFlow() {
  return ComfyFlow::fromJson(parseJson(R"({"id": "bench", "title": "Bench", "summary": "s",
    "category": "other", "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "video",
    "estimatedSeconds": 1, "inputs": [{"key": "sheet", "label": "Sheet", "kind": "image", "assist": "ingredients"}]})"));
}

// convert fitting each picture whole into its cell, centred, on a black sheet: the
// same cells the program draws, JPEGs decoded at a reduced size where libjpeg can.
std::vector<std::string> convertCommand(const std::vector<fs::path>& files, const std::vector<QSize>& sizes,
                                        const fs::path& output) {
  // The cast keeps the division fractional: 6000 × 4000 gives 1.5, where integers would give 1.
  std::vector<double> aspects;
  for (const QSize& size : sizes) aspects.push_back(static_cast<double>(size.width()) / size.height());
  const std::vector<QRectF> cells =
      Ingredients::cells(aspects, Ingredients::kSheetWidth, Ingredients::kSheetHeight, Ingredients::kSheetGap);
  std::vector<std::string> command{
      "convert", "-size", std::to_string(Ingredients::kSheetWidth) + "x" + std::to_string(Ingredients::kSheetHeight),
      "xc:black"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const QRectF& cell = cells[i];
    // The smaller ratio lets the whole picture fit. In a 600 × 448 cell, 6000 × 4000 gives ratios
    // 0.1 and 0.112, so it is drawn at 600 × 400, with 24 pixels free above and below.
    const double s = std::min(cell.width() / sizes[i].width(), cell.height() / sizes[i].height());
    const int w = static_cast<int>(std::lround(sizes[i].width() * s));
    const int h = static_cast<int>(std::lround(sizes[i].height() * s));
    const int x = static_cast<int>(std::lround(cell.center().x() - w / 2.0));
    const int y = static_cast<int>(std::lround(cell.center().y() - h / 2.0));
    // The size hint must precede the file name, since it steers how the JPEG is read; twice the
    // target leaves detail for the resize. The parentheses keep the resize off the sheet built so
    // far, and "!" forces exactly w × h, which already holds the proportions.
    command.insert(command.end(), {"(", "-define", "jpeg:size=" + std::to_string(2 * w) + "x" + std::to_string(2 * h),
                                   files[i].string(), "-resize", std::to_string(w) + "x" + std::to_string(h) + "!", ")",
                                   "-geometry", "+" + std::to_string(x) + "+" + std::to_string(y), "-composite"});
  }
  // TrueColor keeps the result RGB, whatever colours the pictures happen to hold.
  command.insert(command.end(), {"-depth", "8", "-type", "TrueColor", output.string()});
  return command;
}

// `sizes` must hold the pixel size of each file at the same index, and there can be no more files
// than entries in `kSlots`.
void sheetBesideConvert(benchmark::State& state, const std::vector<fs::path>& files, const std::vector<QSize>& sizes) {
  const ComfyFlow flow = sheetFlow();
  std::vector<Ingredients::Item> items;
  for (std::size_t i = 0; i < files.size(); ++i) items.push_back({Ingredients::kSlots[i], files[i], ""});
  const fs::path out = scratch() / "sheets";
  fs::create_directories(out);
  const std::vector<std::string> convert = convertCommand(files, sizes, scratch() / "convert-sheet.png");
  std::vector<double> loads;
  std::vector<std::vector<bench::Run>> runs;
  for (auto _ : state)
    runs = bench::interleaved(bench::rounds(3),
                              {[&] {
                                 return bench::inChild([&] {
                                   const auto composed = Ingredients::compose(items, out, flow, {});
                                   // Removed within the child, so a later round doesn't find the
                                   // sheet of an earlier one.
                                   fs::remove(composed.sheet);
                                   return std::string();
                                 });
                               },
                               [&] { return bench::programSide(convert); }},
                              &loads);
  bench::reportPairedRuns(state, runs, loads, "convert");
  state.counters["convert_peak_MiB"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
}

void ReferenceSheetFour24MPJpegsBesideConvert(benchmark::State& state) {
  sheetBesideConvert(state, pieces(), std::vector<QSize>(4, QSize(6000, 4000)));
}
// One iteration is enough because the rounds repeat inside `bench::interleaved`. Manual time keeps
// the library's own clock, which would add both sides together, out of the result.
BENCHMARK(ReferenceSheetFour24MPJpegsBesideConvert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void ReferenceSheetOne48MPPngBesideConvert(benchmark::State& state) {
  sheetBesideConvert(state, {bigPng()}, {QSize(8000, 6000)});
}
BENCHMARK(ReferenceSheetOne48MPPngBesideConvert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

const fs::path& hevc4K() {
  static const fs::path file = [] {
    const fs::path f = scratch() / "drone-4k.mp4";
    // One second is plenty, as both sides want a single frame; the ultrafast preset shortens only
    // the preparation.
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:d=1:r=30", "-c:v", "libx265", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", "-tag:v", "hvc1", f.string()});
    return f;
  }();
  return file;
}

void MaskFrame4KHevcBesideFfmpeg(benchmark::State& state) {
  const fs::path file = hevc4K();
  // "-y" lets each round overwrite the frame.png of the round before.
  const std::vector<std::string> ffmpeg{
      "ffmpeg", "-v", "error", "-y", "-i", file.string(), "-frames:v", "1", (scratch() / "frame.png").string()};
  std::vector<double> loads;
  std::vector<std::vector<bench::Run>> runs;
  for (auto _ : state)
    runs = bench::interleaved(bench::rounds(5),
                              {[&] {
                                 return bench::inChild([&] {
                                   const MaskPicture picture = maskFrame(file);
                                   // The picture itself stays in the child; only its width is
                                   // handed back as text.
                                   return std::to_string(picture.image.width());
                                 });
                               },
                               [&] { return bench::programSide(ffmpeg); }},
                              &loads);
  bench::reportPairedRuns(state, runs, loads, "ffmpeg");
  state.counters["ffmpeg_peak_MiB"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
}
BENCHMARK(MaskFrame4KHevcBesideFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
