// The Remix page's picture of three characters for the full-body engine: three
// 12-megapixel JPEG photos side by side at 1024 pixels of height, written as PNG,
// beside ImageMagick's `convert +append` of the same files (at their own size, as
// the person would type it) and beside `convert -resize x1024 +append`, which does
// the same work as ours. Every run in a process of its own; time and peak resident
// size of each side.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "Timing.h"
#include "generatewindows/remixpage/RemixCharacters.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

const testing::ScratchFolder& scratch() {
  static const testing::ScratchFolder folder;
  return folder;
}

// Three 4000 × 3000 photos with detail enough that the encoder can't make them tiny.
std::vector<fs::path> photos() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    for (int i = 0; i < 3; ++i) {
      QImage image(4000, 3000, QImage::Format_RGB32);
      QPainter painter(&image);
      for (int y = 0; y < 3000; y += 40)
        for (int x = 0; x < 4000; x += 40)
          painter.fillRect(x, y, 40, 40, QColor::fromHsv((x / 40 * 11 + y / 40 * 17 + i * 50) % 360, 150, 210));
      painter.end();
      const fs::path file = scratch() / ("character-" + std::to_string(i) + ".jpg");
      image.save(QString::fromStdString(file.string()), "JPEG", 90);
      out.push_back(file);
    }
    return out;
  }();
  return files;
}

std::vector<std::string> convert(const std::vector<fs::path>& files, bool resize, const fs::path& out) {
  std::vector<std::string> command{"convert"};
  for (const fs::path& f : files) command.push_back(f.string());
  if (resize) command.insert(command.end(), {"-resize", "x" + std::to_string(RemixCharacters::kHeight)});
  command.insert(command.end(), {"+append", out.string()});
  return command;
}

void CharactersPictureThreePhotosBesideConvertAppend(benchmark::State& state) {
  const auto files = photos();
  const fs::path folder = scratch() / "composites";
  fs::create_directories(folder);
  const auto plain = convert(files, false, scratch() / "append.png");
  const auto resized = convert(files, true, scratch() / "append-1024.png");
  std::vector<double> loads;
  std::vector<std::vector<bench::Run>> runs;
  for (auto _ : state)
    runs = bench::interleaved(bench::rounds(3),
                              {[&] {
                                 return bench::inChild([&] {
                                   const auto written = RemixCharacters::write(files, folder);
                                   if (!written) return std::string("no picture");
                                   fs::remove(*written);
                                   return std::string();
                                 });
                               },
                               [&] { return bench::programSide(plain); }, [&] { return bench::programSide(resized); }},
                              &loads);
  bench::reportPairedRuns(state, runs, loads, "convert_append");
  state.counters["convert_append_peak_MiB"] = bench::median(bench::figures(runs[1], &bench::Run::peakMiB));
  const double ours = bench::median(bench::figures(runs[0], &bench::Run::wallSeconds));
  const double sameWork = bench::median(bench::figures(runs[2], &bench::Run::wallSeconds));
  state.counters["convert_resize_append_median_s"] = sameWork;
  state.counters["convert_resize_append_peak_MiB"] = bench::median(bench::figures(runs[2], &bench::Run::peakMiB));
  state.counters["ratio_to_resize_append"] = sameWork > 0 ? ours / sameWork : 0;
}
BENCHMARK(CharactersPictureThreePhotosBesideConvertAppend)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
