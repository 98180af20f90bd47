// The timeline tools an agent reads with on a long project: timeline_get on an edit
// of 1,000 segments with items and markers, version_list with 200 saved versions,
// and get_clicks on an hour of events.jsonl (the pointer's moves at 60 a second and
// a click every three), each called as an outside agent through the registry's
// whole dispatch, against reading and parsing the same files with the JSON library
// alone; and how late a 10 ms timer fires on the main loop while the calls run.
//
//   bench_timeline_tools [ROUNDS [CALL]]   (median and p99 in milliseconds; CALL runs
//   that tool alone, for a profiler)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "Synthetic.h"
#include "ToolBench.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "model/project/CaptureEvent.h"
#include "model/project/Manifest.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTakeMs = 60 * 60 * 1000.0;

using BenchHost = bench::LibraryHost;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using bench::Figures;
using bench::figures;

ToolResult run(ToolRegistry& registry, const std::string& name, const Json& arguments) {
  return bench::callAsAgent(registry, name, arguments);
}

// An hour of the pointer: moves 60 times a second on a slow circle, and every 3 s a
// press and release where it is.
void writeEvents(const fs::path& file) {
  std::ofstream out(file);
  for (int i = 0; i < static_cast<int>(kTakeMs / 1000 * 60); ++i) {
    CaptureEvent e;
    e.t = i / 60.0;
    e.x = 960 + 700 * std::cos(e.t / 7);
    e.y = 540 + 400 * std::sin(e.t / 5);
    out << e.line() << '\n';
    if (i % 180 == 90) {
      for (const auto kind : {CaptureEvent::Kind::down, CaptureEvent::Kind::up}) {
        CaptureEvent press = e;
        press.kind = kind;
        press.button = 0;
        press.t += kind == CaptureEvent::Kind::up ? 0.08 : 0;
        out << press.line() << '\n';
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  const std::string only = argc > 2 ? argv[2] : "";
  QTemporaryDir scratch;
  BenchHost host;
  bench::LongTake take = bench::longTake(host, scratch.path().toStdString(), kTakeMs);
  const fs::path project = take.project;
  EditDocument& edit = take.edit;
  edit.timeline = bench::cutTake(
      1000, [](int) { return kTakeMs / 1000 - 600; }, 600,
      [](Timeline::Segment& s, int i) {
        if (i % 7 == 3) s.speed = 1.5;
      });
  edit.timeline.tracks = bench::emptyTracks({Track::Kind::overlay, Track::Kind::sfx});
  bench::dealItems(edit.timeline, 200, [](int i, const Track& track) {
    TrackItem item;
    item.kind = track.kind == Track::Kind::sfx ? TrackItem::Kind::audio : TrackItem::Kind::image;
    item.anchor = Anchor::output(i * 17'000.0);
    item.durationMs = 3000;
    item.title = "item";
    return item;
  });
  for (int i = 0; i < 100; ++i)
    edit.timeline.markers.push_back({.id = "m" + std::to_string(i + 1), .sourceMs = i * 35'000.0, .label = "Marker"});
  edit.save(project);
  for (int i = 0; i < 200; ++i)
    EditVersion::save(edit, "Version " + std::to_string(i + 1), project, std::nullopt,
                      EditVersion::Date(std::chrono::seconds(1'800'000'000 + i)));
  writeEvents(project / ProjectBundle::eventsFile);

  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));
  const Json where{{"project", project.string()}};

  // What each call reads, parsed with the JSON library alone.
  const auto parseEdit = [&] { return !Json::parse(readFile(project / "edit.json")).is_discarded(); };
  const auto parseVersions = [&] {
    for (const auto& entry : fs::directory_iterator(project / ProjectBundle::versionsFolder))
      if (Json::parse(readFile(entry.path())).is_discarded()) return false;
    return true;
  };
  const auto parseEvents = [&] {
    std::ifstream in(project / ProjectBundle::eventsFile);
    std::string line;
    std::size_t clicks = 0;
    while (std::getline(in, line))
      if (Json::parse(line).value("kind", "") == "down") ++clicks;
    return clicks > 0;
  };
  struct Call {
    std::string label, tool;
    Json arguments;
    std::function<bool()> parse;
  };
  const std::vector<Call> calls{
      {"timeline_get (1,000 segments)", "timeline_get", where, parseEdit},
      {"version_list (200 versions)", "version_list", where, parseVersions},
      {"get_clicks (an hour of events)", "get_clicks", where, parseEvents},
  };
  std::printf(
      "edit.json %.2f MB, versions %zu, events.jsonl %.1f MB\n",
      static_cast<double>(fs::file_size(project / "edit.json")) / 1e6,
      static_cast<std::size_t>(std::distance(fs::directory_iterator(project / ProjectBundle::versionsFolder), {})),
      static_cast<double>(fs::file_size(project / ProjectBundle::eventsFile)) / 1e6);

  std::vector<double> lags;
  QElapsedTimer since;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    lags.push_back(std::max(0.0, static_cast<double>(since.nsecsElapsed()) / 1e6 - 10));
    since.restart();
  });
  for (const auto& call : calls) {
    if (!only.empty() && call.tool != only) continue;
    run(registry, call.tool, call.arguments);  // warm
    std::vector<double> samples, parses;
    std::size_t bytes = 0;
    lags.clear();
    for (int i = 0; i < rounds; ++i) {
      // The machine's load changes as the bench runs: each call beside a parse made in turn.
      tick.stop();
      auto start = Clock::now();
      if (!call.parse()) return 1;
      parses.push_back(ms(Clock::now() - start));
      since.start();
      tick.start(10);
      start = Clock::now();
      bytes = run(registry, call.tool, call.arguments).text.size();
      samples.push_back(ms(Clock::now() - start));
      QCoreApplication::processEvents();
    }
    tick.stop();
    const Figures f = figures(samples), p = figures(parses);
    std::printf("%-32s median %8.2f ms  p99 %8.2f ms  %.2fx parse (%.2f ms)  %zu bytes\n", call.label.c_str(), f.median,
                f.p99, f.median / p.median, p.median, bytes);
    if (!lags.empty()) {
      const Figures lag = figures(lags);
      std::printf("%-32s median %8.2f ms  p99 %8.2f ms  (%zu ticks)\n", "  10 ms timer late by", lag.median, lag.p99,
                  lags.size());
    } else {
      std::printf("  10 ms timer: no tick fired while the calls ran (each holds the main loop)\n");
    }
  }
  return 0;
}
