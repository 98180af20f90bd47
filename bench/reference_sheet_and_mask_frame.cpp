// The flow form's work off the main thread, each beside the program people would
// use for it, every run in a process of its own: a reference sheet from four
// 12-megapixel JPEG pieces beside ImageMagick's montage of the same pictures at the
// same height, and the mask frame of a 4K HEVC file beside
// `ffmpeg -i FILE -frames:v 1`. Time and peak resident size of each side.
#include <benchmark/benchmark.h>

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

const testing::ScratchFolder& scratch() {
  static const testing::ScratchFolder folder;
  return folder;
}

// Four 4000 × 3000 photos with detail enough that the encoder can't make them tiny.
std::vector<fs::path> pieces() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    for (int i = 0; i < 4; ++i) {
      QImage image(4000, 3000, QImage::Format_RGB32);
      QPainter painter(&image);
      for (int y = 0; y < 3000; y += 50)
        for (int x = 0; x < 4000; x += 50)
          painter.fillRect(x, y, 50, 50, QColor::fromHsv((x / 50 * 7 + y / 50 * 13 + i * 40) % 360, 160, 200));
      painter.end();
      const fs::path file = scratch() / ("piece-" + std::to_string(i) + ".jpg");
      image.save(QString::fromStdString(file.string()), "JPEG", 90);
      out.push_back(file);
    }
    return out;
  }();
  return files;
}

const fs::path& hevc4K() {
  static const fs::path file = [] {
    const fs::path f = scratch() / "drone-4k.mp4";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:d=1:r=30", "-c:v", "libx265", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", "-tag:v", "hvc1", f.string()});
    return f;
  }();
  return file;
}

void ReferenceSheetFourPiecesBesideMontage(benchmark::State& state) {
  const auto files = pieces();
  const ComfyFlow flow = ComfyFlow::fromJson(parseJson(R"({"id": "bench", "title": "Bench", "summary": "s",
    "category": "other", "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "video",
    "estimatedSeconds": 1, "inputs": [{"key": "sheet", "label": "Sheet", "kind": "image", "assist": "ingredients"}]})"));
  std::vector<Ingredients::Item> items;
  const Ingredients::Slot kinds[] = {Ingredients::Slot::person, Ingredients::Slot::outfit, Ingredients::Slot::prop,
                                     Ingredients::Slot::place};
  for (int i = 0; i < 4; ++i) items.push_back({kinds[i], files[i], ""});
  const fs::path out = scratch() / "sheets";
  fs::create_directories(out);
  std::vector<std::string> montage{"montage"};
  for (const fs::path& f : files) montage.push_back(f.string());
  montage.insert(montage.end(), {"-geometry", "x" + std::to_string(Ingredients::kSheetHeight) + "+8+0", "-tile", "4x1",
                                 (scratch() / "montage.png").string()});
  std::vector<double> loads;
  std::vector<std::vector<bench::Run>> runs;
  for (auto _ : state)
    runs = bench::interleaved(bench::rounds(3),
                              {[&] {
                                 return bench::inChild([&] {
                                   const auto composed = Ingredients::compose(items, out, flow, {});
                                   fs::remove(composed.sheet);
                                   return std::string();
                                 });
                               },
                               [&] { return bench::programSide(montage); }},
                              &loads);
  bench::reportPairedRuns(state, runs, loads, "montage");
  state.counters["montage_peak_MiB"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
}
BENCHMARK(ReferenceSheetFourPiecesBesideMontage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void MaskFrame4KHevcBesideFfmpeg(benchmark::State& state) {
  const fs::path file = hevc4K();
  const std::vector<std::string> ffmpeg{
      "ffmpeg", "-v", "error", "-y", "-i", file.string(), "-frames:v", "1", (scratch() / "frame.png").string()};
  std::vector<double> loads;
  std::vector<std::vector<bench::Run>> runs;
  for (auto _ : state)
    runs = bench::interleaved(bench::rounds(5),
                              {[&] {
                                 return bench::inChild([&] {
                                   const MaskPicture picture = maskFrame(file);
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
