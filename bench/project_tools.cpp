// The project tools on a two-hour take (20,000 words, 500 segments): get_project,
// get_transcript and propose_edit called as an outside agent through the registry's
// whole dispatch (what the agent server runs for each tools/call, the HTTP framing
// aside), against reading and parsing the same files with the JSON library alone;
// how late a 10 ms timer fires on the main loop while the calls run; and one poll of
// the 2 MB transcript.json as the transcript wait makes it, against a bare read.
//
//   bench_project_tools [ROUNDS [CALL]]   (median and p99 in milliseconds; CALL runs that
//   tool alone, for a profiler)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "Synthetic.h"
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

struct BenchHost : ToolHost {
  std::vector<ProjectSummary> projects() const override { return {}; }
  void refreshLibrary() override {}
  std::optional<ProjectBundle> lastRecording() const override { return std::nullopt; }
  std::vector<fs::path> libraryRoots() const override { return {root}; }
  fs::path videosFolder() const override { return root.parent_path(); }
  EditorModel* editor(const fs::path&) const override { return nullptr; }
  fs::path renameProject(const ProjectSummary& p, const std::string&) override { return p.url; }
  std::optional<TranscriptionService::Status> transcriptionStatus(const fs::path&) const override {
    return std::nullopt;
  }
  void transcribeIfNeeded(const fs::path&) override {}
  void transcribe(const fs::path&, std::optional<SpeechLanguageChoice>) override {}
  std::vector<std::string> vocabulary() const override { return {}; }
  void learnCorrection(std::string_view, std::string_view) override {}
  fs::path root;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median, p99;
};
Figures figures(std::vector<double> samples) {
  std::ranges::sort(samples);
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
  };
  return {at(0.5), at(0.99)};
}

// One call run to its end on the event loop.
ToolResult run(ToolRegistry& registry, const std::string& name, const Json& arguments) {
  std::optional<ToolResult> out;
  [](ToolRegistry& r, std::string n, Json a, std::optional<ToolResult>& result) -> QCoro::Task<> {
    result = co_await r.call(std::move(n), std::move(a), ToolCallContext::agent("Bench", false));
  }(registry, name, arguments, out);
  while (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!out->ok) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), out->text.c_str());
    std::exit(1);
  }
  return std::move(*out);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
  QTemporaryDir scratch;
  BenchHost host;
  host.root = fs::path(scratch.path().toStdString()) / "Videos" / "Brevanto";
  const fs::path project = host.root / "Long take.brevn";
  fs::create_directories(project);

  Manifest manifest = Manifest::load(BV_SOURCE_DIR "/examples/demo.brevn");
  manifest.duration = kTakeMs / 1000;
  manifest.write(project);
  EditDocument edit = EditDocument::load(BV_SOURCE_DIR "/examples/demo.brevn", manifest);
  edit.timeline = bench::cutTake(
      500, [](int) { return kTakeMs / 500 - 1200; }, 1200);
  edit.save(project);
  Transcript transcript;
  transcript.locale = "en-US";
  transcript.words = bench::spokenWords(20'000, kTakeMs);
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

  // The same files read and parsed with the JSON library alone.
  std::vector<double> bare;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    for (const char* file : {"manifest.json", "edit.json", "transcript.json"})
      if (Json::parse(readFile(project / file)).is_discarded()) return 1;
    bare.push_back(ms(Clock::now() - start));
  }
  const Figures parse = figures(bare);
  std::printf("take: 20000 words, 500 segments, transcript.json %.2f MB\n", static_cast<double>(transcriptBytes) / 1e6);
  std::printf("%-28s median %7.2f ms  p99 %7.2f ms\n", "parse the three files", parse.median, parse.p99);

  // A 10 ms timer on the main loop, and how late it fires while the calls run.
  std::vector<double> lags;
  QElapsedTimer since;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    lags.push_back(std::max(0.0, static_cast<double>(since.nsecsElapsed()) / 1e6 - 10));
    since.restart();
  });
  since.start();
  tick.start(10);
  const std::string only = argc > 2 ? argv[2] : "";
  for (const auto& [name, arguments] : calls) {
    if (!only.empty() && name != only) continue;
    run(registry, name, arguments);  // warm
    std::vector<double> samples;
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      bytes = run(registry, name, arguments).text.size();
      samples.push_back(ms(Clock::now() - start));
      // Let the timer fire between calls, as the server's loop does between requests.
      QCoreApplication::processEvents();
    }
    const Figures f = figures(samples);
    const std::string label = name + (arguments.contains("from_ms") ? " (5 min)" : "");
    std::printf("%-28s median %7.2f ms  p99 %7.2f ms  %.1fx parse  %zu bytes\n", label.c_str(), f.median, f.p99,
                f.median / parse.median, bytes);
  }
  tick.stop();
  const Figures lag = figures(lags);
  std::printf("%-28s median %7.2f ms  p99 %7.2f ms  (%zu ticks)\n", "10 ms timer late by", lag.median, lag.p99,
              lags.size());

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
  std::printf("%-28s median %7.2f ms  p99 %7.2f ms\n", "one transcript poll", poll.median, poll.p99);
  std::printf("%-28s median %7.2f ms  p99 %7.2f ms\n", "bare read of the file", read.median, read.p99);
  return 0;
}
