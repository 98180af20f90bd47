// The chat panel's two costs that grow with use. The attachment strip for 20
// attached 4K pictures: the thumbnail reader (scaled while decoding, then cached)
// beside a full decode followed by a scale, as a strip without it would do. And one
// more row appended to a 2,000-row conversation, laid out and painted, which should
// stay within a frame (16 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QImageReader>

#include <unistd.h>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ChatPanel.h"
#include "picture/qt/Thumbnails.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

constexpr int kPictures = 20;

const std::vector<fs::path>& pictures() {
  static const std::vector<fs::path> files = [] {
    const fs::path dir = fs::temp_directory_path() / ("bench-chat-panel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> out;
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int i = 0; i < kPictures; ++i) {
      // A gradient with noise-like bands, so the files decode like photos, not flat fills.
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
          line[x] = qRgb((x * 7 + i * 13) & 255, (y * 3 + x) & 255, (x ^ y) & 255);
      }
      out.push_back(dir / ("shot-" + std::to_string(i) + ".jpg"));
      image.save(QString::fromStdString(out.back().string()), "JPG", 85);
    }
    return out;
  }();
  return files;
}

void StripThroughThumbnails(benchmark::State& state) {
  const auto& files = pictures();
  for (auto _ : state) {
    for (const auto& file : files) picture::forgetThumbnail(file);
    for (const auto& file : files) benchmark::DoNotOptimize(picture::thumbnailImage(file, 64));
  }
}
BENCHMARK(StripThroughThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);

void StripThroughThumbnailsCached(benchmark::State& state) {
  const auto& files = pictures();
  for (const auto& file : files) picture::thumbnailImage(file, 64);
  for (auto _ : state)
    for (const auto& file : files) benchmark::DoNotOptimize(picture::thumbnailImage(file, 64));
}
BENCHMARK(StripThroughThumbnailsCached)->Unit(benchmark::kMicrosecond);

void StripThroughFullDecodeThenScale(benchmark::State& state) {
  const auto& files = pictures();
  for (auto _ : state) {
    for (const auto& file : files) {
      QImageReader reader(QString::fromStdString(file.string()));
      reader.setAutoTransform(true);
      const QImage full = reader.read();
      benchmark::DoNotOptimize(full.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
  }
}
BENCHMARK(StripThroughFullDecodeThenScale)->Unit(benchmark::kMillisecond)->Iterations(3);

void AppendToALongConversation(benchmark::State& state) {
  ToolRegistry registry{ToolRegistry::Environment{}};
  ChatModel::Environment environment;
  environment.loadSettings = [] { return LLMProviderSettings{}; };
  environment.readKey = [](std::string_view) { return std::optional<std::string>(); };
  ChatModel chat(registry, std::nullopt, environment);
  for (int i = 0; i < 2000; ++i) {
    switch (i % 4) {
      case 0:
        chat.appendItem(ChatModel::Item::User{"Cut the pause after the intro, please"});
        break;
      case 1:
        chat.appendItem(ChatModel::Item::Assistant{"Done: I cut **1.2 s** after the intro."});
        break;
      case 2:
        chat.appendItem(ChatModel::Item::Tool{"Cut words", "3 words cut", true});
        break;
      default:
        chat.appendItem(ChatModel::Item::NextSteps{{"Add captions", "Export"}});
        break;
    }
  }
  ChatPanel panel(chat, {});
  panel.resize(380, 800);
  panel.show();
  QApplication::processEvents();
  for (auto _ : state) {
    chat.appendItem(ChatModel::Item::Tool{"Zoom", "2 zooms", true});
    // The view lays out and paints the new row, as the next frame would.
    QApplication::processEvents();
    panel.list()->scrollToBottom();
    panel.list()->viewport()->repaint();
  }
}
BENCHMARK(AppendToALongConversation)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(fs::temp_directory_path() / ("bench-chat-panel-" + std::to_string(::getpid())));
  return 0;
}
