// The call sheet as PDF beside QPdfWriter alone, side by side in one run: a sheet of
// three pages (four stops of eight shots with the gear, permits and drone note) and
// a sheet of 200 shot rows, every shot with lines of its own. Two library sides:
//   same_text: every text the sheet shows (recorded once from its own pages), in its
//     own font and place, one drawText each: the least any sheet of these words
//     costs, without measuring, wrapping, cards or symbols;
//   lines: one line of text per row the sheet shows, in one font, packed 40 to a
//     page (the figure recorded before).
// The sides run in turn, BV_BENCH_ROUNDS rounds (9 unless set); the medians, their
// ratios (of wall and of processor time) and the load average are printed as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QTextItem>

#include "OffscreenMain.h"
#include "Timing.h"
#include "director/CallSheetPdf.h"

namespace {

using brevanto::CallSheet;
namespace pdf = brevanto::CallSheetPdf;

CallSheet sheetOf(int stops, int shotsPerStop) {
  CallSheet sheet;
  sheet.title = "Launch day";
  sheet.date = "2026-06-20";
  sheet.format = "Walk and talk";
  sheet.dateLine = "Saturday 20 June 2026";
  sheet.sunrise = "5:48 am";
  sheet.golden = "7:52 pm\u20138:35 pm";
  sheet.sunset = "8:35 pm";
  sheet.people = {"Ada", "Lin"};
  sheet.cameras = {"Mac camera", "iPhone on its own"};
  int shot = 0;
  for (int s = 0; s < stops; ++s) {
    CallSheet::Stop stop;
    stop.role = "bench";
    stop.place = "Stop " + std::to_string(s + 1);
    stop.kind = "Park";
    stop.coordinates = "37.7596, -122.4269";
    stop.call = "9:00 am";
    stop.wrap = "9:40 am";
    stop.best = "Best 8:00 am\u201310:00 am";
    stop.lighting = "Front-lit at 9:00 am";
    stop.warnings = {"It's a weekend: busy with walkers."};
    stop.permit = "Small crews without sets may work without a permit.";
    stop.drone = "No drones: national park ground.";
    CallSheet::Setup setup{"Camera A \u00B7 tripod", {}};
    for (int i = 0; i < shotsPerStop; ++i, ++shot)
      setup.shots.push_back(
          {"S" + std::to_string(i), "Shot", "MCU", "Eye level", "Static", "A", 4.5,
           "We made the thing people kept asking us for, and here is take " + std::to_string(shot + 1) + " of it.",
           "9:15 am"});
    stop.setups.push_back(std::move(setup));
    sheet.stops.push_back(std::move(stop));
  }
  sheet.gear = {{"Audio", {{"Lav", true}, {"Windscreen", false}, {"Room tone", false}}},
                {"Power and storage", {{"24 GB free", false}, {"Power bank", false}}}};
  sheet.permits = {{"City Parks", "A permit for crews over five.", {"https://parks.test/a"}}};
  sheet.drone = CallSheet::DroneCard::commercial();
  return sheet;
}

// A text the sheet draws: its page, where on it, its font.
struct DrawnText {
  int page = 0;
  QPointF at;
  QFont font;
  QString text;
};

// A paint engine that keeps the texts drawn through it and nothing else.
class TextRecorder : public QPaintEngine {
 public:
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    texts.push_back({page, painter()->combinedTransform().map(p), item.font(), item.text()});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;
  int page = 0;
};

class RecordedPage : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable TextRecorder engine;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return static_cast<int>(pdf::kPageWidth);
      case PdmHeight:
        return static_cast<int>(pdf::kPageHeight);
      case PdmWidthMM:
        return 216;
      case PdmHeightMM:
        return 279;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return 72;  // the dots per inch: a point is a unit, as in the sheet's PDF
    }
  }
};

// Every text of the sheet's pages as its blocks and footers draw them.
std::vector<DrawnText> textsOf(const CallSheet& sheet) {
  const auto pages = pdf::paginate(pdf::blocks(sheet));
  RecordedPage device;
  QPainter painter(&device);
  QFont footer(QStringLiteral("DejaVu Sans"));
  footer.setPointSizeF(7.5);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    device.engine.page = static_cast<int>(i);
    double y = pdf::kMargin;
    for (const auto& block : pages[i]) {
      painter.save();
      painter.translate(pdf::kMargin, y);
      block.view(&painter, pdf::kContentWidth);
      painter.restore();
      y += block.height;
    }
    painter.setFont(footer);
    const double baseline = pdf::kPageHeight - pdf::kMargin - 3;
    painter.drawText(QPointF(pdf::kMargin, baseline),
                     QString::fromStdString("Brevanto Director \u00B7 " + sheet.title + " \u00B7 " + sheet.date));
    painter.drawText(QPointF(pdf::kMargin + 300, baseline),
                     pdf::footerPageText(static_cast<int>(i) + 1, static_cast<int>(pages.size())));
  }
  painter.end();
  return std::move(device.engine.texts);
}

// A Letter PDF at 72 dots per inch, drawn by `draw` with its writer and painter.
template <class Draw>
QByteArray letterPdf(Draw draw) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  draw(writer, painter);
  painter.end();
  return bytes;
}

QByteArray sameText(const std::vector<DrawnText>& texts) {
  return letterPdf([&](QPdfWriter& writer, QPainter& painter) {
    int page = 0;
    for (const auto& t : texts) {
      for (; page < t.page; ++page) writer.newPage();
      painter.setFont(t.font);
      painter.drawText(t.at, t.text);
    }
  });
}

// The same rows as one line of text each, packed 40 to a Letter page.
QByteArray plainLines(const CallSheet& sheet) {
  std::vector<QString> lines{QString::fromStdString(sheet.title + " \u00B7 " + sheet.dateLine)};
  for (const auto& stop : sheet.stops) {
    lines.push_back(QString::fromStdString(stop.call + "  " + stop.place + "  " + stop.best));
    for (const auto& warning : stop.warnings) lines.push_back(QString::fromStdString(warning));
    lines.push_back(QString::fromStdString(stop.permit));
    lines.push_back(QString::fromStdString(stop.drone));
    for (const auto& setup : stop.setups)
      for (const auto& shot : setup.shots)
        lines.push_back(QString::fromStdString(shot.at + "  " + shot.id + "  " + shot.size + "  " + shot.lines));
  }
  for (const auto& group : sheet.gear)
    for (const auto& item : group.items) lines.push_back(QString::fromStdString(item.title));
  return letterPdf([&](QPdfWriter& writer, QPainter& painter) {
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0 && i % 40 == 0) writer.newPage();
      painter.drawText(QPointF(36, 48 + static_cast<double>(i % 40) * 17), lines[i]);
    }
  });
}

// This thread's processor time: the PDF is made on one thread, and under the load of
// other work beside the run it is the steadier figure.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One run of a side: its wall and processor time; the document's size in `bytes`.
brevanto::bench::Run timed(const std::function<QByteArray()>& make, std::size_t& bytes) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = threadSeconds();
  const QByteArray document = make();
  brevanto::bench::Run run;
  run.cpuSeconds = threadSeconds() - cpu;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bytes = static_cast<std::size_t>(document.size());
  return run;
}

void compare(benchmark::State& state, const CallSheet& sheet) {
  namespace bench = brevanto::bench;
  const std::vector<DrawnText> texts = textsOf(sheet);
  std::size_t ours = 0, same = 0, lines = 0;
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(9),
                                         {[&] { return timed([&] { return pdf::render(sheet); }, ours); },
                                          [&] { return timed([&] { return sameText(texts); }, same); },
                                          [&] { return timed([&] { return plainLines(sheet); }, lines); }},
                                         &loads);
    const auto ms = [&](std::size_t side, double bench::Run::*figure) {
      return bench::median(bench::figures(runs[side], figure)) * 1e3;
    };
    state.SetIterationTime(ms(0, &bench::Run::wallSeconds) / 1e3);
    state.counters["ours_ms"] = ms(0, &bench::Run::wallSeconds);
    state.counters["same_text_ms"] = ms(1, &bench::Run::wallSeconds);
    state.counters["lines_ms"] = ms(2, &bench::Run::wallSeconds);
    state.counters["ratio_same_text"] = ms(0, &bench::Run::wallSeconds) / ms(1, &bench::Run::wallSeconds);
    state.counters["ratio_lines"] = ms(0, &bench::Run::wallSeconds) / ms(2, &bench::Run::wallSeconds);
    state.counters["ours_cpu_ms"] = ms(0, &bench::Run::cpuSeconds);
    state.counters["ratio_same_text_cpu"] = ms(0, &bench::Run::cpuSeconds) / ms(1, &bench::Run::cpuSeconds);
    state.counters["ratio_lines_cpu"] = ms(0, &bench::Run::cpuSeconds) / ms(2, &bench::Run::cpuSeconds);
    state.counters["load"] = bench::median(loads);
  }
  state.counters["pages"] = static_cast<double>(pdf::paginate(pdf::blocks(sheet)).size());
  state.counters["texts"] = static_cast<double>(texts.size());
  state.counters["ours_bytes"] = static_cast<double>(ours);
  state.counters["same_text_bytes"] = static_cast<double>(same);
}

void BM_CallSheetThreePages(benchmark::State& state) { compare(state, sheetOf(4, 8)); }
void BM_CallSheet200Rows(benchmark::State& state) { compare(state, sheetOf(10, 20)); }
BENCHMARK(BM_CallSheetThreePages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CallSheet200Rows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // BV_CALL_SHEET_PDF=<folder> also leaves the two sheets there, to compare what is drawn.
  if (const char* folder = std::getenv("BV_CALL_SHEET_PDF")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const auto& [name, sheet] :
         {std::pair{"three-pages", sheetOf(4, 8)}, std::pair{"200-rows", sheetOf(10, 20)}}) {
      QFile out(QString::fromUtf8(folder) + "/" + name + ".pdf");
      if (!out.open(QIODevice::WriteOnly) || out.write(pdf::render(sheet)) <= 0) return 1;
    }
    return 0;
  }
  return brevanto::bench::runOffscreenBenchmarks(argc, argv);
}
