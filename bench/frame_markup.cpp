// Drawing on a frame for the assistant. The marked picture of a 1280 × 720 frame
// with 200 strokes, drawn at the still's size and written as PNG, beside what the
// same still costs written bare through QImageWriter (the target: at most 1.3×).
// The program has the still decoded when it was shown, so the marked render starts
// from it; the reference decodes it each time. Both counters give the PNG's size.
// And a five-second scribble through the feedback bar: the strokes pile up while
// the pen moves, and one render follows the last of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThread>

#include <unistd.h>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "common/OffscreenMain.h"
#include "editor/EditorModel.h"
#include "editor/FeedbackBar.h"
#include "editor/FrameMarkup.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// A still that compresses like a screen recording: flat areas, text-like bands.
QImage still() {
  QImage image(1280, 720, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = (y / 18) % 3 == 0 && (x / 7) % 5 != 0 ? qRgb(30, 30, 34) : qRgb(236, 238, 242 - (x * y) % 9);
  }
  return image;
}

// The picture in `format` through QImageWriter, at its default settings unless a
// quality is given.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

QByteArray jpeg(const QImage& image) { return encoded(image, "jpeg", 70); }

void drawStrokes(FrameMarkup& markup, int count) {
  for (int i = 0; i < count; ++i) {
    const double x = 40 + (i * 37) % 560, y = 30 + (i * 53) % 300;
    markup.press({x, y});
    for (int k = 1; k <= 8; ++k) markup.drag({x + 6 * k, y + 8 * std::sin(k + i)});
    markup.release();
  }
}

void MarkedFramePNG(benchmark::State& state) {
  const QByteArray bytes = jpeg(still());
  FrameMarkup markup;
  markup.fit({640, 360});
  markup.load(bytes, 0);
  drawStrokes(markup, 200);
  std::size_t size = 0;
  for (auto _ : state) {
    const auto png = markup.markedPNG(bytes);
    size = png ? std::size_t(png->size()) : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(MarkedFramePNG)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly();

// What the strokes alone cost: drawn onto the decoded still, not encoded.
void MarkedFrameStrokesOnly(benchmark::State& state) {
  const QByteArray bytes = jpeg(still());
  FrameMarkup markup;
  markup.fit({640, 360});
  drawStrokes(markup, 200);
  for (auto _ : state) {
    QImage image;
    image.loadFromData(bytes);
    QPainter painter(&image);
    markup.paintStrokes(painter, QSizeF(image.size()));
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(MarkedFrameStrokesOnly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly();

// What encoding alone costs once the strokes are on through the reference's writer,
// given the marked picture instead of the bare still (the program writes it on
// every core instead, at the same level and with the same filters).
void MarkedFrameEncodeOnly(benchmark::State& state) {
  const QByteArray bytes = jpeg(still());
  FrameMarkup markup;
  markup.fit({640, 360});
  drawStrokes(markup, 200);
  QImage image;
  image.loadFromData(bytes);
  {
    QPainter painter(&image);
    markup.paintStrokes(painter, QSizeF(image.size()));
  }
  std::size_t size = 0;
  for (auto _ : state) {
    const QByteArray png = encoded(image, "png");
    size = std::size_t(png.size());
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(MarkedFrameEncodeOnly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly();

// The reference: the decoded still written bare as PNG with QImageWriter.
void BareStillThroughQImageWriter(benchmark::State& state) {
  const QByteArray bytes = jpeg(still());
  std::size_t size = 0;
  for (auto _ : state) {
    QImage image;
    image.loadFromData(bytes);
    const QByteArray png = encoded(image, "png");
    size = std::size_t(png.size());
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(BareStillThroughQImageWriter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly();

void FiveSecondScribble(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("bench-frame-markup-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Take.brevn");
  EditorModel model(ProjectBundle{dir / "Take.brevn"});
  ToolRegistry registry(ToolRegistry::Environment{});
  ChatModel chat(registry, dir / "Take.brevn");
  int renders = 0;
  for (auto _ : state) {
    FrameMarkup markup;
    FeedbackBar::Environment environment;
    environment.markedFolder = dir / "marks";
    environment.chat = [&chat] { return &chat; };
    FeedbackBar bar(model, markup, environment);
    markup.fit({640, 360});
    markup.load(jpeg(still()), 0);
    int restarts = 0;
    QElapsedTimer clock;
    clock.start();
    markup.press({100, 100});
    while (clock.elapsed() < 5000) {
      markup.drag({100.0 + double(clock.elapsed() % 400), 100.0 + double((clock.elapsed() / 10) % 200)});
      ++restarts;
      QCoreApplication::processEvents();
      QThread::msleep(16);
    }
    markup.release();
    // The one render follows 0.35 s after the last stroke.
    while (clock.elapsed() < 5600) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    renders += bar.renders();
    state.counters["strokeRevisions"] = restarts;
  }
  state.counters["renders"] = renders;
  fs::remove_all(dir);
}
BENCHMARK(FiveSecondScribble)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runOffscreenBenchmarks(argc, argv); }
