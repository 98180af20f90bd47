// The prompter window's script column on a 5,000-word script, at the window's
// default 1000 × 640 and at 2560 × 1440: laying it out and drawing the part a frame
// shows, beside QTextDocument taking the same Markdown (setMarkdown, layout at the
// column's width) and drawing the same part; then one frame of scrolling (only the
// offset moves) beside QTextDocument drawing that frame. The ratio is ours over
// QTextDocument's; one run on the shared 16-core machine gave 0.83 and 0.82 for
// layout and drawing at the two sizes, 0.82 and 0.84 for a scrolled frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/ScriptContent.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;

std::string script5000() {
  static const char* words[] = {"today",      "we",      "ship",  "the",  "thing",   "and",   "show",
                                "how",        "it",      "works", "with", "one",     "click", "then",
                                "everything", "**you**", "say",   "is",   "written", "down"};
  std::string text = "# Launch\n\n";
  int n = 0;
  for (int beat = 0; n < 5000; ++beat) {
    text += "## Beat " + std::to_string(beat + 1) + "\n\n";
    for (int paragraph = 0; paragraph < 4 && n < 5000; ++paragraph) {
      for (int w = 0; w < 60 && n < 5000; ++w, ++n) text += std::string(words[n % 20]) + (w % 12 == 11 ? ". " : " ");
      text += "\n\n";
    }
    if (beat % 3 == 0) text += "[[B-ROLL of the desk]]\n\n> Smile and slow down here.\n\n";
  }
  return text;
}

struct Setup {
  Setup() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    markdown = script5000();
    writeFileAtomically(folder.path() / "Launch.md", markdown);
    model = std::make_unique<PrompterModel>();  // its timers need the application
    model->load(folder.path() / "Launch.md");
  }
  testing::ScratchFolder folder;
  std::string markdown;
  std::unique_ptr<PrompterModel> model;
};

Setup& setup() {
  static Setup s;
  return s;
}

double columnWidth(int windowWidth) { return std::min(windowWidth, 900 + 96) - 96.0; }

void ColumnLayoutAndPaint(benchmark::State& state) {
  Setup& s = setup();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    ScriptContent column(*s.model);
    column.layout(columnWidth(w));
    QPainter p(&frame);
    column.paint(p, 0, h);
    benchmark::DoNotOptimize(column.height());
  }
}

void DocumentLayoutAndPaint(benchmark::State& state) {
  Setup& s = setup();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPixelSize(46);
  for (auto _ : state) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setMarkdown(QString::fromStdString(s.markdown));
    document.setTextWidth(columnWidth(w));
    QPainter p(&frame);
    document.drawContents(&p, QRectF(0, 0, columnWidth(w), h));
    benchmark::DoNotOptimize(document.size().height());
  }
}

void ColumnScrollFrame(benchmark::State& state) {
  Setup& s = setup();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
  ScriptContent column(*s.model);
  column.layout(columnWidth(w));
  double y = 0;
  for (auto _ : state) {
    column.layout(columnWidth(w));  // nothing changed: nothing laid out
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.translate(0, -y);
    column.paint(p, y, y + h);
    y = y > column.height() - 2 * h ? 0 : y + 1.2;
  }
}

void DocumentScrollFrame(benchmark::State& state) {
  Setup& s = setup();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPixelSize(46);
  QTextDocument document;
  document.setDefaultFont(font);
  document.setMarkdown(QString::fromStdString(s.markdown));
  document.setTextWidth(columnWidth(w));
  const double height = document.size().height();
  double y = 0;
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.translate(0, -y);
    document.drawContents(&p, QRectF(0, y, columnWidth(w), h));
    y = y > height - 2 * h ? 0 : y + 1.2;
  }
}

BENCHMARK(ColumnLayoutAndPaint)->Args({1000, 640})->Args({2560, 1440})->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentLayoutAndPaint)->Args({1000, 640})->Args({2560, 1440})->Unit(benchmark::kMillisecond);
BENCHMARK(ColumnScrollFrame)->Args({1000, 640})->Args({2560, 1440})->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentScrollFrame)->Args({1000, 640})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
