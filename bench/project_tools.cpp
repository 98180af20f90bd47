// The project tools on a two-hour take (20,000 words, 500 segments): get_project,
// get_transcript and propose_edit called as an outside agent through the registry's
// whole dispatch, and then over MCP (tools/call posted to the agent server on
// 127.0.0.1 from another thread, one connection per call as the server closes each),
// against reading and parsing the same files with the JSON library alone; how late a
// 10 ms timer fires on the main loop while the calls run; and one poll of the
// transcript.json as the transcript wait makes it, against a bare read.
//
//   bench_project_tools [ROUNDS [CALL]]   (median and p99 in milliseconds; CALL runs that
//   tool alone, for a profiler)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "McpBench.h"
#include "Synthetic.h"
#include "ToolBench.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTakeMs = 2 * 60 * 60 * 1000.0;

using BenchHost = bench::LibraryHost;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time the calling thread has used, in milliseconds.
double threadMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

using bench::Figures;
using bench::figures;

// One call run to its end on the event loop.
ToolResult run(ToolRegistry& registry, const std::string& name, const Json& arguments) {
  return bench::callAsAgent(registry, name, arguments);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
  QTemporaryDir scratch;
  BenchHost host;
  bench::LongTake take = bench::longTake(host, scratch.path().toStdString(), kTakeMs);
  const fs::path project = take.project;
  EditDocument& edit = take.edit;
  edit.timeline = bench::cutTake(
      500, [](int) { return kTakeMs / 500 - 1200; }, 1200);
  edit.save(project);
  Transcript transcript;
  transcript.locale = "en-US";
  transcript.words = bench::spokenWords(20'000, kTakeMs);
  // As a recogniser and the speaker labelling leave them: each word with its
  // confidence and speaker, which makes the file about 2 MB.
  transcript.speakers = std::vector<std::string>{"Host"};
  for (std::size_t i = 0; i < transcript.words.size(); ++i) {
    transcript.words[i].confidence = 0.5 + static_cast<double>((i * 37) % 499) / 1000.0 + 1e-4;
    transcript.words[i].speaker = 0;
  }
  transcript.save(project);
  const auto transcriptBytes = fs::file_size(project / ProjectBundle::transcriptFile);

  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));
  const Json where{{"project", project.string()}};
  Json proposal = where;
  proposal["ops"] = Json::parse(R"([{"op": "cut_range", "sourceFromMs": 600000, "sourceToMs": 660000},
                                    {"op": "remove_fillers"}])");
  Json stretch = where;
  stretch["from_ms"] = 3'600'000;
  stretch["to_ms"] = 3'900'000;
  const std::vector<std::pair<std::string, Json>> calls{
      {"get_project", where}, {"get_transcript", where}, {"get_transcript", stretch}, {"propose_edit", proposal}};

  // The same files read and parsed with the JSON library alone. The machine's load
  // changes while the bench runs, so each call is set against parses made in turn
  // with it, on the same thread that waits for the call.
  const auto parseOnce = [&] {
    const auto start = Clock::now();
    for (const char* file : {"manifest.json", "edit.json", "transcript.json"})
      if (Json::parse(readFile(project / file)).is_discarded()) std::exit(1);
    return ms(Clock::now() - start);
  };
  std::vector<double> bare;
  for (int i = 0; i < rounds; ++i) bare.push_back(parseOnce());
  const Figures parse = figures(bare);
  std::printf("take: 20000 words, 500 segments, transcript.json %.2f MB\n", static_cast<double>(transcriptBytes) / 1e6);
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms\n", "parse the three files", parse.median, parse.p99);

  // A 10 ms timer on the main loop, and how late it fires while the calls run.
  // Beside each lateness, the processor time the main thread itself spent since the
  // last tick: on a busy machine a tick is late mostly for want of a processor, and
  // this says how much of it was the loop's own work.
  std::vector<double> lags, busy;
  double busySince = threadMs();
  QElapsedTimer since;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    lags.push_back(std::max(0.0, static_cast<double>(since.nsecsElapsed()) / 1e6 - 10));
    since.restart();
    const double now = threadMs();
    busy.push_back(now - busySince);
    busySince = now;
  });
  since.start();
  tick.start(10);
  const std::string only = argc > 2 ? argv[2] : "";
  for (const auto& [name, arguments] : calls) {
    if (!only.empty() && name != only) continue;
    run(registry, name, arguments);  // warm
    std::vector<double> samples, parses;
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
      // The main loop's own parse is no lateness of the calls'.
      tick.stop();
      parses.push_back(parseOnce());
      since.restart();
      busySince = threadMs();
      tick.start(10);
      const auto start = Clock::now();
      bytes = run(registry, name, arguments).text.size();
      samples.push_back(ms(Clock::now() - start));
      // Let the timer fire between calls, as the server's loop does between requests.
      QCoreApplication::processEvents();
    }
    const Figures f = figures(samples), p = figures(parses);
    const std::string label = name + (arguments.contains("from_ms") ? " (5 min)" : "");
    std::printf("%-34s median %7.2f ms  p99 %7.2f ms  %.1fx parse (%.2f ms)  %zu bytes\n", label.c_str(), f.median,
                f.p99, f.median / p.median, p.median, bytes);
  }
  const Figures lag = figures(lags), own = figures(busy);
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms  (%zu ticks)\n", "10 ms timer late by", lag.median, lag.p99,
              lags.size());
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms\n", "main thread busy between ticks", own.median, own.p99);

  // The same calls over MCP: the server on this main loop, the agent on a thread of its own.
  const auto mcp = bench::startMcp(registry);
  if (!mcp) {
    std::fprintf(stderr, "the agent server didn't start\n");
    return 1;
  }
  const auto port = mcp->port;
  const std::string path = mcp->path;
  struct Measured {
    std::string label;
    Figures call, parse;
  };
  std::vector<Measured> overMcp;
  bool failed = false;
  lags.clear();
  busy.clear();
  std::thread agent([&] {
    for (const auto& [name, arguments] : calls) {
      if (!only.empty() && name != only) continue;
      const std::string body = Json{{"jsonrpc", "2.0"},
                                    {"id", 1},
                                    {"method", "tools/call"},
                                    {"params", {{"name", name}, {"arguments", arguments}}}}
                                   .dump();
      std::vector<double> samples, parses;
      for (int i = 0; i <= rounds; ++i) {
        if (i > 0) parses.push_back(parseOnce());
        const auto start = Clock::now();
        const std::string reply = bench::postMcp(port, path, body);
        if (i > 0) samples.push_back(ms(Clock::now() - start));  // the first warms
        if (!reply.starts_with("HTTP/1.1 200") || reply.find("\"isError\":false") == std::string::npos) {
          std::fprintf(stderr, "%s over MCP failed: %.300s\n", name.c_str(), reply.c_str());
          failed = true;
          break;
        }
      }
      if (failed) break;
      overMcp.push_back(
          {name + (arguments.contains("from_ms") ? " (5 min)" : "") + " over MCP", figures(samples), figures(parses)});
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  });
  since.restart();
  busySince = threadMs();
  QCoreApplication::exec();
  agent.join();
  tick.stop();
  if (failed) return 1;
  for (const auto& m : overMcp)
    std::printf("%-34s median %7.2f ms  p99 %7.2f ms  %.1fx parse (%.2f ms)\n", m.label.c_str(), m.call.median,
                m.call.p99, m.call.median / m.parse.median, m.parse.median);
  const Figures mcpLag = figures(lags), mcpOwn = figures(busy);
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms  (%zu ticks)\n", "10 ms timer late (MCP)", mcpLag.median, mcpLag.p99,
              lags.size());
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms\n", "main thread busy (MCP)", mcpOwn.median, mcpOwn.p99);

  // One poll of the transcript wait against the bare read.
  std::vector<double> polls, reads;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!EditDocument::transcript(ProjectBundle::transcriptFile, project)) return 1;
    polls.push_back(ms(Clock::now() - start));
    start = Clock::now();
    if (readFile(project / ProjectBundle::transcriptFile).size() != transcriptBytes) return 1;
    reads.push_back(ms(Clock::now() - start));
  }
  const Figures poll = figures(polls), read = figures(reads);
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms\n", "one transcript poll", poll.median, poll.p99);
  std::printf("%-34s median %7.2f ms  p99 %7.2f ms\n", "bare read of the file", read.median, read.p99);
  return 0;
}
