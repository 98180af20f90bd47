// The call sheet as PDF beside QPdfWriter drawing the same lines as plain text (the
// library alone), side by side in one run: a sheet of three pages (four stops of eight
// shots with the gear, permits and drone note) and a sheet of 200 shot rows. The
// plain run draws one line of text per row the sheet shows, with no measuring and no
// cards, so the ratio is what the blocks, their measuring and the symbols cost.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "OffscreenMain.h"
#include "director/CallSheetPdf.h"

namespace {

using brevanto::CallSheet;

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
    for (int i = 0; i < shotsPerStop; ++i)
      setup.shots.push_back({"S" + std::to_string(i), "Shot", "MCU", "Eye level", "Static", "A", 4.5,
                             "We made the thing people kept asking us for, and here it is.", "9:15 am"});
    stop.setups.push_back(std::move(setup));
    sheet.stops.push_back(std::move(stop));
  }
  sheet.gear = {{"Audio", {{"Lav", true}, {"Windscreen", false}, {"Room tone", false}}},
                {"Power and storage", {{"24 GB free", false}, {"Power bank", false}}}};
  sheet.permits = {{"City Parks", "A permit for crews over five.", {"https://parks.test/a"}}};
  sheet.drone = CallSheet::DroneCard::commercial();
  return sheet;
}

// The same rows as one line of text each, packed 40 to a Letter page.
QByteArray plainText(const CallSheet& sheet) {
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
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && i % 40 == 0) writer.newPage();
    painter.drawText(QPointF(36, 48 + static_cast<double>(i % 40) * 17), lines[i]);
  }
  painter.end();
  return bytes;
}

void run(benchmark::State& state, const CallSheet& sheet, bool plain) {
  std::size_t size = 0;
  for (auto _ : state) {
    const QByteArray pdf = plain ? plainText(sheet) : brevanto::CallSheetPdf::render(sheet);
    size = static_cast<std::size_t>(pdf.size());
    benchmark::DoNotOptimize(pdf.constData());
  }
  state.counters["bytes"] = static_cast<double>(size);
  if (!plain)
    state.counters["pages"] =
        static_cast<double>(brevanto::CallSheetPdf::paginate(brevanto::CallSheetPdf::blocks(sheet)).size());
}

void BM_CallSheetThreePages(benchmark::State& state) { run(state, sheetOf(4, 8), false); }
void BM_PlainTextThreePages(benchmark::State& state) { run(state, sheetOf(4, 8), true); }
void BM_CallSheet200Rows(benchmark::State& state) { run(state, sheetOf(10, 20), false); }
void BM_PlainText200Rows(benchmark::State& state) { run(state, sheetOf(10, 20), true); }
BENCHMARK(BM_CallSheetThreePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextThreePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallSheet200Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainText200Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return brevanto::bench::runOffscreenBenchmarks(argc, argv); }
