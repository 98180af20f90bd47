// The shoot join of 12 pieces of 15 s (BV_BENCH_PIECES makes fewer), each read from
// a take with a 2880 by 1800 screen, a 1080p30 camera and a voice, beside FFmpeg's
// command-line tool doing the same for each track: the pieces cut from the same
// files, scaled and padded (the screen) or scaled and cropped (the camera) onto
// 1920 by 1080, fps=30, libx264 at the same bit rate and preset, and AAC at
// 128 kbit/s in one channel. Both sides run in processes of their own, in turn,
// BV_BENCH_ROUNDS rounds (1 unless set): the seconds of each track, the whole,
// peak memory and the load average. The take is made once in the build folder.
// Then assemble_shoot over a shoot of as many shots, each kept on that take, called
// as the in-app assistant calls it: its whole time, the longest the main thread
// went without handling its events meanwhile, and the time of each step: the takes
// loaded and joined (until the session begins), each tool it calls, and its own
// work after each of them (after begin_edit_session the cut's commit, after the
// last the faces, callouts, versions and the shoot's save).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "Timing.h"
#include "ToolBench.h"
#include "assistant/ToolRegistry.h"
#include "director/DirectorModel.h"
#include "director/ShootJoin.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "session/EditDrafts.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "tools/ToolFamilies.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr double kPieceSeconds = 15;
constexpr double kTakeSeconds = 20;

int pieces() {
  const char* set = std::getenv("BV_BENCH_PIECES");
  const int n = set != nullptr ? std::atoi(set) : 0;
  return n > 0 ? n : 12;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const fs::path& take() {
  static const fs::path folder = [] {
    const fs::path f = fs::path(BV_BINARY_DIR) / "bench-shoot-join" / "Take.brevn";
    const fs::path done = f / ".made";
    if (fs::exists(done) && fs::exists(f / "manifest.json")) return f;
    fs::create_directories(f);
    const std::string seconds = std::to_string(kTakeSeconds);
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=2880x1800:rate=30:duration=" + seconds, "-c:v", "libx264",
                     "-preset", "veryfast", "-b:v", "12M", "-pix_fmt", "yuv420p", (f / "screen.mov").string()});
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + seconds, "-c:v", "libx264",
                     "-preset", "veryfast", "-b:v", "10M", "-pix_fmt", "yuv420p", (f / "camera.mov").string()});
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=" + seconds, "-ac", "1",
                     "-c:a", "alac", (f / "mic.mov").string()});
    Manifest manifest;
    manifest.screenSize = {2880, 1800};
    manifest.framesPerSecond = 30;
    manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
    manifest.duration = kTakeSeconds;
    Manifest::CameraInfo camera;
    camera.file = "camera.mov";
    camera.name = "Camera";
    camera.deviceID = "cam";
    camera.size = {1920, 1080};
    camera.isMain = true;
    manifest.cameras = std::vector<Manifest::CameraInfo>{camera};
    manifest.write(f);
    std::ofstream(done) << "made";
    return f;
  }();
  return folder;
}

// Piece i reads from a different point of the take, so that every piece seeks.
double fromMs(int i) { return (i % 4) * 1000.0 + 250; }

std::vector<ShootAssembly::Piece> plan() {
  std::vector<ShootAssembly::Piece> out;
  for (int i = 0; i < pieces(); ++i) {
    ShootAssembly::TakeSource source{
        take().string(), "camera.mov", true, true, 0, fromMs(i), fromMs(i) + kPieceSeconds * 1000};
    out.push_back({"s" + std::to_string(i), 0, source, i * kPieceSeconds * 1000, kPieceSeconds * 1000, "screen"});
  }
  return out;
}

bench::Run ours(const fs::path& out) {
  auto run = bench::inChild([out] {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto pieces = plan();
    const double total = ShootAssembly::totalMs(pieces);
    std::ostringstream times;
    auto start = Clock::now();
    ShootJoin::writeVideo(ShootJoin::screenSpans(pieces), false, ShootJoin::screenFill(), out / "screen.mov",
                          ShootJoin::kWidth, ShootJoin::kHeight, total);
    times << since(start) << " ";
    start = Clock::now();
    ShootJoin::writeVideo(ShootJoin::cameraSpans(pieces), true, ShootJoin::kCameraFill, out / "camera.mov",
                          ShootJoin::kWidth, ShootJoin::kHeight, total);
    times << since(start) << " ";
    start = Clock::now();
    ShootJoin::writeAudio(ShootJoin::voiceSpans(pieces), out / "mic.mov", total);
    times << since(start);
    return times.str();
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  return run;
}

// One ffmpeg run for one track: every piece cut from the take file, fitted, on the
// 30-a-second grid, joined and encoded.
double ffmpegTrack(const std::string& file, const std::string& fit, const std::vector<std::string>& codec,
                   const fs::path& out, bool audio) {
  std::vector<std::string> args{"ffmpeg", "-v", "error", "-y"};
  std::string graph;
  for (int i = 0; i < pieces(); ++i) {
    args.insert(args.end(), {"-ss", std::to_string(fromMs(i) / 1000), "-t", std::to_string(kPieceSeconds), "-i",
                             (take() / file).string()});
    graph += audio ? "[" + std::to_string(i) + ":a]"
                   : "[" + std::to_string(i) + ":v]" + fit + "[v" + std::to_string(i) + "];";
  }
  if (!audio) {
    for (int i = 0; i < pieces(); ++i) graph += "[v" + std::to_string(i) + "]";
  }
  graph += "concat=n=" + std::to_string(pieces()) + (audio ? ":v=0:a=1[out]" : ":v=1:a=0[out]");
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]"});
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(out.string());
  const auto start = Clock::now();
  const auto run = testing::runCommand(args, std::chrono::minutes(60));
  if (run.status != 0) throw std::runtime_error(run.err);
  return since(start);
}

bench::Run ffmpeg(const fs::path& out) {
  fs::create_directories(out);
  const std::string preset = ShootJoin::kH264Preset;
  std::ostringstream times;
  const auto start = Clock::now();
  times << ffmpegTrack("screen.mov",
                       "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,fps=30",
                       {"-c:v", "libx264", "-preset", preset, "-b:v", "6M", "-f", "mov"}, out / "screen.mov", false)
        << " ";
  times << ffmpegTrack("camera.mov", "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,fps=30",
                       {"-c:v", "libx264", "-preset", preset, "-b:v", "10M", "-f", "mov"}, out / "camera.mov", false)
        << " ";
  times << ffmpegTrack("mic.mov", "", {"-ac", "1", "-ar", "48000", "-c:a", "aac", "-b:a", "128k", "-f", "mov"},
                       out / "mic.mov", true);
  bench::Run run;
  run.wallSeconds = since(start);
  run.output = times.str();
  return run;
}

void BM_ShootJoin(benchmark::State& state) {
  take();
  const fs::path scratch = fs::path(BV_BINARY_DIR) / "bench-shoot-join";
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(
        bench::rounds(1), {[&] { return ours(scratch / "ours"); }, [&] { return ffmpeg(scratch / "ffmpeg"); }}, &loads);
    bench::reportPairedRuns(state, runs, loads, "ffmpeg");
    double screen = 0, camera = 0, voice = 0;
    std::istringstream(runs[0].back().output) >> screen >> camera >> voice;
    state.counters["ours_screen_s"] = screen;
    state.counters["ours_camera_s"] = camera;
    state.counters["ours_voice_s"] = voice;
    std::istringstream(runs[1].back().output) >> screen >> camera >> voice;
    state.counters["ffmpeg_screen_s"] = screen;
    state.counters["ffmpeg_camera_s"] = camera;
    state.counters["ffmpeg_voice_s"] = voice;
    state.counters["joined_s"] = pieces() * kPieceSeconds;
  }
}
BENCHMARK(BM_ShootJoin)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

struct DirectorHost : bench::LibraryHost {
  // The take lies in the build folder, which the library keeps here too.
  std::vector<fs::path> libraryRoots() const override { return {root, take().parent_path()}; }
  DirectorModel* director() override { return model; }
  EditDrafts* drafts() override { return &sessions; }
  DirectorModel* model = nullptr;
  EditDrafts sessions;
};

void BM_AssembleShoot(benchmark::State& state) {
  const fs::path scratch = fs::path(BV_BINARY_DIR) / "bench-shoot-join" / "assemble";
  fs::remove_all(scratch);
  const fs::path shoots = scratch / "Shoots";
  Shoot shoot;
  shoot.id = "bench";
  shoot.title = "Bench";
  for (int i = 0; i < pieces(); ++i) {
    ShootShot shot;
    shot.id = "s" + std::to_string(i + 1);
    shot.title = "Shot " + shot.id;
    shot.source = i % 2 == 0 ? "screen" : "camera";
    shot.seconds = kPieceSeconds;
    shot.takes = {ShootShot::Take{.project = take().string(), .good = true, .number = 1}};
    shot.picked = 0;
    shoot.shots.push_back(std::move(shot));
  }
  shoot.save(shoots);
  // Transcribed, as a take is by the time it is assembled.
  if (!fs::exists(take() / "transcript.json")) {
    Transcript transcript;
    Word word;
    word.text = "Hello.";
    word.startMs = 300;
    word.endMs = 700;
    transcript.words = {word};
    transcript.save(take());
  }
  DirectorModel model(shoots, [](const auto&) { return std::nullopt; });
  DirectorHost host;
  host.root = scratch / "Videos" / "Brevanto";
  host.model = &model;
  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));
  // Each tool the assembly calls, timed from its start to its end.
  struct Call {
    std::string tool;
    Clock::time_point from, to;
  };
  std::vector<Call> calls;
  for (const char* name : {"begin_edit_session", "add_composition", "story_board", "add_recording", "library_search",
                           "add_clip", "add_music", "set_captions", "auto_zoom"}) {
    const AgentTool* tool = registry.tool(name);
    if (!tool) continue;
    registry.replaceRun(
        name, [&calls, name, run = tool->run](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
          Call timed{name, Clock::now(), {}};
          ToolValue value = co_await run(std::move(arguments), std::move(call));
          timed.to = Clock::now();
          calls.push_back(std::move(timed));
          co_return value;
        });
  }
  for (auto _ : state) {
    // The main thread's longest wait between two ticks of a 10 ms timer.
    double longest = 0;
    auto last = Clock::now();
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longest = std::max(longest, since(last));
      last = Clock::now();
    });
    ticks.start();
    bool done = false;
    ToolResult result;
    const auto start = Clock::now();
    Json arguments{{"shoot", "bench"}, {"music", false}};
    auto calling = [](ToolRegistry& r, Json args, ToolResult& out, bool& finished) -> QCoro::Task<> {
      out = co_await r.call(std::string("assemble_shoot"), std::move(args), ToolCallContext::assistant());
      finished = true;
    };
    calling(registry, std::move(arguments), result, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto finished = Clock::now();
    const double seconds = since(start);
    ticks.stop();
    if (!result.ok) state.SkipWithError(result.text.c_str());
    state.SetIterationTime(seconds);
    state.counters["assemble_s"] = seconds;
    state.counters["longest_main_stall_ms"] = longest * 1000;
    state.counters["joined_s"] = pieces() * kPieceSeconds;
    const auto between = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double>(b - a).count();
    };
    if (!calls.empty()) state.counters["step_takes_and_join_s"] = between(start, calls.front().from);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      state.counters["step_" + calls[i].tool + "_s"] += between(calls[i].from, calls[i].to);
      const auto next = i + 1 < calls.size() ? calls[i + 1].from : finished;
      state.counters["step_after_" + calls[i].tool + "_s"] += between(calls[i].to, next);
    }
  }
}
BENCHMARK(BM_AssembleShoot)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
