// Instant versions and style examples, each beside what a person would run instead.
// make_instant_versions on a copy of the example take beside the same tool steps
// called one by one through the registry (each kind in a scratch session of its own,
// then saved as a version): asked within 1.2 times. Measuring a 60 s 1280 x 720
// example video (cuts, faces, captions; no speech) beside `ffmpeg -i clip -f null -`
// decoding it: asked within 2 times. Measuring ten minutes of 1080p
// (BV_BENCH_MINUTES) beside `ffmpeg -vf fps=5,scale=32:18 -f null -`, which takes
// the same pictures a person would look at. The sides run in turn, BV_BENCH_ROUNDS rounds
// (3 unless set), in this process (the tools need its event loop); the best and the
// median are reported with the load average and the process's peak resident size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include "Timing.h"
#include "assistant/ToolRegistry.h"
#include "model/edit/EditVersion.h"
#include "platform/faces/FaceDetector.h"
#include "platform/ocr/ScreenTextReader.h"
#include "session/EditDrafts.h"
#include "support/Processes.h"
#include "tools/ProjectContext.h"
#include "tools/ReferenceAnalyzer.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const fs::path& folder() {
  static const fs::path f = [] {
    const fs::path dir = fs::path(BV_BINARY_DIR) / "bench-instant-versions";
    fs::create_directories(dir);
    const fs::path clip = dir / "example.mp4";
    if (!fs::exists(clip)) {
      std::vector<std::string> args{"-v", "error", "-y"};
      for (int i = 0; i < 12; ++i) {
        const char* greys[] = {"0xb0b0b0", "0x404040", "0xe0e0e0"};
        args.insert(args.end(), {"-f", "lavfi", "-i", std::string("color=c=") + greys[i % 3] + ":s=1280x720:d=5:r=30"});
      }
      std::string chain;
      for (int i = 0; i < 12; ++i) chain += "[" + std::to_string(i) + "]";
      chain +=
          "concat=n=12:v=1:a=0,drawtext=text='big bold words':fontsize=64:fontcolor=black:box=1:boxborderw=10:"
          "boxcolor=white:x=(w-tw)/2:y=h*0.8,format=yuv420p";
      args.insert(args.end(), {"-filter_complex", chain, "-c:v", "libx264", "-preset", "veryfast", clip.string()});
      std::vector<std::string> command{"ffmpeg"};
      command.insert(command.end(), args.begin(), args.end());
      const auto run = testing::runCommand(command, std::chrono::minutes(5));
      if (run.status != 0) throw std::runtime_error(run.err);
    }
    return dir;
  }();
  return f;
}

// The program without windows as the tools see it: one library folder, no editors.
struct BenchHost : ToolHost {
  fs::path videos;
  EditDrafts editDrafts;
  std::vector<ProjectSummary> projects() const override { return {}; }
  void refreshLibrary() override {}
  std::optional<ProjectBundle> lastRecording() const override { return std::nullopt; }
  std::vector<fs::path> libraryRoots() const override { return {videos / "Brevanto"}; }
  fs::path videosFolder() const override { return videos; }
  ProjectSession* session(const fs::path&) const override { return nullptr; }
  fs::path renameProject(const ProjectSummary&, const std::string&) override { return {}; }
  EditDrafts* drafts() override { return &editDrafts; }
  std::optional<TranscriptionService::Status> transcriptionStatus(const fs::path&) const override {
    return std::nullopt;
  }
  void transcribeIfNeeded(const fs::path&) override {}
  void transcribe(const fs::path&, std::optional<SpeechLanguageChoice>) override {}
  std::vector<std::string> vocabulary() const override { return {}; }
  void learnCorrection(std::string_view, std::string_view) override {}
};

template <class T>
T wait(QCoro::Task<T> task) {
  std::optional<T> out;
  [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<> { o = co_await std::move(t); }(std::move(task), out);
  while (!out) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return std::move(*out);
}

struct Take {
  BenchHost host;
  std::unique_ptr<ToolRegistry> registry;
  fs::path project;
  explicit Take(int round) {
    host.videos = folder() / ("videos-" + std::to_string(round));
    fs::remove_all(host.videos);
    project = host.videos / "Brevanto" / "Demo.brevn";
    fs::create_directories(project.parent_path());
    fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", project, fs::copy_options::recursive);
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry = std::make_unique<ToolRegistry>(std::move(e));
  }
};

// The steps that failed in the recorded run.
std::set<std::string>& mayFail() {
  static std::set<std::string> names;
  return names;
}

// The steps the tool runs, in order, recorded once from a run of it.
const std::vector<std::vector<std::pair<std::string, Json>>>& recordedSteps() {
  static const auto steps = [] {
    Take take(-1);
    std::vector<std::vector<std::pair<std::string, Json>>> kinds(1);
    // A step's own calls of other tools (a callout's label) are part of that step.
    int depth = 0;
    for (const char* name :
         {"clean_up", "set_captions", "add_composition", "punch_ins", "add_reactions", "multicam_autocut", "add_music",
          "focus_pull", "auto_zoom", "set_atmosphere", "add_callout", "set_person_look", "set_audio_lead"}) {
      const AgentTool* tool = take.registry->tool(name);
      if (!tool) continue;
      auto original = tool->run;
      const std::string n = name;
      take.registry->replaceRun(name, [&kinds, &depth, original, n](Json arguments) {
        if (depth == 0) {
          const Json& kept = arguments;
          // A new kind begins with its clean-up.
          if (n == "clean_up" && !kinds.back().empty()) kinds.emplace_back();
          kinds.back().emplace_back(n, kept);
        }
        // Tool tasks start at once: the step is inside from before its call to its end.
        ++depth;
        return [](int* d, QCoro::Task<ToolValue> step) -> QCoro::Task<ToolValue> {
          struct Leave {
            int* d;
            ~Leave() { --*d; }
          } leave{d};
          co_return co_await std::move(step);
        }(&depth, original(std::move(arguments)));
      });
    }
    const ToolResult r = wait(take.registry->call("make_instant_versions", {{"project", take.project.string()}},
                                                  ToolCallContext::assistant()));
    if (!r.ok) throw std::runtime_error(r.text);
    // A step the tool skipped (it failed there) may fail here too.
    for (std::size_t k = 0; k < kinds.size() && k < 3; ++k)
      for (const auto& skipped : r.structured->at("versions").at(k).value("skipped", Json::array())) {
        const std::string note = skipped.get<std::string>();
        mayFail().insert(note.substr(0, note.find(':')));
      }
    return kinds;
  }();
  return steps;
}

bench::Run oursTool(int round) {
  Take take(round);
  const auto start = Clock::now();
  const ToolResult r = wait(
      take.registry->call("make_instant_versions", {{"project", take.project.string()}}, ToolCallContext::assistant()));
  if (!r.ok) throw std::runtime_error(r.text);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

bench::Run stepByStep(int round) {
  Take take(round + 1000);
  const auto& kinds = recordedSteps();
  const char* names[] = {"Instant \u00b7 Clean", "Instant \u00b7 Kinetic", "Instant \u00b7 Story"};
  const auto start = Clock::now();
  for (std::size_t k = 0; k < kinds.size() && k < 3; ++k) {
    const std::string key = beginScratchSession(take.host, take.project.string(), "Steps", "Bench");
    for (const auto& [name, recorded] : kinds[k]) {
      ToolCallContext context = ToolCallContext::assistant();
      context.scratchSession = key;
      // The steps were recorded on another copy: they work on this round's.
      Json arguments = recorded;
      arguments["project"] = take.project.string();
      const ToolResult r = wait(take.registry->call(name, std::move(arguments), context));
      if (!r.ok && !mayFail().contains(name)) throw std::runtime_error(name + ": " + r.text);
    }
    const auto draft = storeSessionDraft(take.host, key);
    EditVersion::save(*draft, names[k], take.project, std::nullopt, std::chrono::system_clock::now());
  }
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

bench::Run oursMeasure() {
  ReferenceAnalyzer::Readers readers;
  readers.faces = HaarFaceDetector::shared();
  readers.text = std::make_shared<TesseractTextReader>();
  const auto start = Clock::now();
  const auto stats = ReferenceAnalyzer::analyze(folder() / "example.mp4", "example", readers);
  if (stats.cuts.size() != 11) throw std::runtime_error("the example's cuts were not all found");
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

bench::Run ffmpegDecode() {
  const auto start = Clock::now();
  const auto run = testing::runCommand(
      {"ffmpeg", "-v", "error", "-i", (folder() / "example.mp4").string(), "-f", "null", "-"}, std::chrono::minutes(5));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

// Ten minutes (BV_BENCH_MINUTES) of 1080p: stills changing every 4 s under a
// caption, made once and kept in the build folder.
fs::path longExample() {
  static const fs::path clip = [] {
    const int minutes = bench::minutes(10);
    const fs::path file = folder() / ("reference-" + std::to_string(minutes) + "min-1080p.mp4");
    if (fs::exists(file)) return file;
    const std::string partial = file.string() + ".part.mp4";
    const auto run = testing::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "color=c=0x404040:s=1920x1080:r=30:d=" + std::to_string(minutes * 60), "-vf",
         "geq=lum='if(lt(mod(T,8),4),64,200)':cb=128:cr=128,drawtext=text='big bold words':fontsize=96:"
         "fontcolor=black:box=1:boxborderw=14:boxcolor=white:x=(w-tw)/2:y=h*0.8,format=yuv420p",
         "-c:v", "libx264", "-preset", "veryfast", "-g", "60", partial},
        std::chrono::minutes(30));
    if (run.status != 0) throw std::runtime_error(run.err);
    fs::rename(partial, file);
    return file;
  }();
  return clip;
}

bench::Run oursMeasureLong() {
  ReferenceAnalyzer::Readers readers;
  readers.faces = HaarFaceDetector::shared();
  readers.text = std::make_shared<TesseractTextReader>();
  const auto start = Clock::now();
  const auto stats = ReferenceAnalyzer::analyze(longExample(), "long", readers);
  if (stats.cuts.size() < 10 || stats.captionShare < 0.5)
    throw std::runtime_error("the long example's cuts or captions were not found");
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

// The pictures the measuring looks at, as a person would take them with ffmpeg:
// five a second, each scaled to the 32 x 18 of a signature.
bench::Run ffmpegSignatures() {
  const auto start = Clock::now();
  const auto run = testing::runCommand(
      {"ffmpeg", "-v", "error", "-i", longExample().string(), "-vf", "fps=5,scale=32:18", "-f", "null", "-"},
      std::chrono::minutes(30));
  if (run.status != 0) throw std::runtime_error(run.err);
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

double peakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024;
}

void report(benchmark::State& state, const std::function<bench::Run(int)>& mine,
            const std::function<bench::Run(int)>& other, const char* otherName) {
  folder();
  for (auto _ : state) {
    std::vector<double> ours, theirs, loads;
    for (int i = 0; i < bench::rounds(3); ++i) {
      loads.push_back(bench::loadAverage());
      ours.push_back(mine(i).wallSeconds);
      theirs.push_back(other(i).wallSeconds);
    }
    state.SetIterationTime(bench::median(ours));
    state.counters["ours_best_s"] = bench::minimum(ours);
    state.counters["ours_median_s"] = bench::median(ours);
    state.counters[std::string(otherName) + "_best_s"] = bench::minimum(theirs);
    state.counters[std::string(otherName) + "_median_s"] = bench::median(theirs);
    state.counters["ratio_median"] = bench::median(ours) / bench::median(theirs);
    state.counters["peak_MiB"] = peakMiB();
    state.counters["load"] = bench::median(loads);
  }
}

void BM_MakeInstantVersions(benchmark::State& state) {
  recordedSteps();
  report(state, oursTool, stepByStep, "steps");
}
void BM_MeasureExample(benchmark::State& state) {
  report(
      state, [](int) { return oursMeasure(); }, [](int) { return ffmpegDecode(); }, "ffmpeg");
}
void BM_MeasureTenMinutes(benchmark::State& state) {
  longExample();
  report(
      state, [](int) { return oursMeasureLong(); }, [](int) { return ffmpegSignatures(); }, "ffmpeg");
}
BENCHMARK(BM_MakeInstantVersions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MeasureExample)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MeasureTenMinutes)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
