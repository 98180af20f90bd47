// Building the footage index of a one-hour take (a 1080p60 screen showing pages of
// text that change every 12 seconds, and a 720p30 camera), beside FFmpeg's command
// line extracting the same frames, 16 at a time, each screen frame piped into the
// `tesseract` command line (`ffmpeg -ss T -i screen.mov -frames:v 1 ... | tesseract
// stdin stdout`) and each camera frame scaled as ours is. Targets: ours at least 20
// times faster than real time, and no slower than the reference.
//
// "heading_hits" is the share of our screen frames with a line holding the heading
// the page showed (the side bar's first entry may share its line): the text must
// still be read while the build gets faster. The sides
// run in turn, BV_BENCH_ROUNDS rounds (3 unless set), reporting the best and the
// median with the load average. The take is made once and kept in the build folder;
// BV_BENCH_MINUTES makes it shorter for a quick look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Timing.h"
#include "model/project/Manifest.h"
#include "platform/video/FrameGrabber.h"
#include "recorded/FootageIndexBuild.h"
#include "support/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kPageSeconds = 12;
constexpr int kCameraPartSeconds = 300;
constexpr int kReferenceJobs = 16;

int minutes() { return bench::minutes(60); }

const std::vector<std::string> kTopics{"Pricing Plans",  "Export Settings", "Team Members",  "Billing History",
                                       "Project Files",  "Audio Levels",    "Camera Setup",  "Shared Links",
                                       "Caption Styles", "Storage Usage",   "Release Notes", "Account Security"};
const std::vector<std::string> kSentences{
    "Choose the plan that fits your team",     "Every change is saved as you type",
    "Invite people by their email address",    "Files stay on this computer until shared",
    "Turn on captions for every new take",     "Recordings older than a month are archived",
    "The microphone level should stay green",  "Drag a clip to move it along the timeline",
    "Exports keep the frame rate of the take", "Links expire after seven days"};

std::string heading(int page) { return kTopics[page % kTopics.size()] + " " + std::to_string(page + 1); }

// Runs every job, `parallel` at a time.
void inParallel(int count, int parallel, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  std::vector<std::jthread> pool;
  for (int w = 0; w < parallel; ++w)
    pool.emplace_back([&] {
      for (int i = next++; i < count; i = next++) job(i);
    });
}

void concatenate(const fs::path& folder, const std::vector<fs::path>& parts, const fs::path& out) {
  const fs::path list = folder / "parts.txt";
  {
    std::ofstream file(list);
    for (const auto& p : parts) file << "file '" << p.string() << "'\n";
  }
  const fs::path part = out.string() + ".part.mov";
  testing::ffmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", "-f", "mov", part.string()});
  fs::rename(part, out);
  for (const auto& p : parts) fs::remove(p);
  fs::remove(list);
}

// A page of an application: a menu bar, a side bar, a large heading and lines of text.
std::string pageFilter(int page) {
  const std::string font = std::string("drawtext=fontfile=") + kFont + ":fontcolor=black:";
  std::string f = font + "fontsize=26:x=24:y=8:text='File  Edit  View  History  Window  Help'";
  const char* side[] = {"Overview", "Library", "Recordings", "Settings", "Help Center"};
  for (int i = 0; i < 5; ++i)
    f += "," + font + "fontsize=30:x=48:y=" + std::to_string(180 + 70 * i) + ":text='" + side[i] + "'";
  f += "," + font + "fontsize=80:x=440:y=150:text='" + heading(page) + "'";
  for (int i = 0; i < 6; ++i)
    f += "," + font + "fontsize=40:x=440:y=" + std::to_string(320 + 80 * i) + ":text='" +
         kSentences[(page + i) % kSentences.size()] + "'";
  return f;
}

const fs::path& take() {
  static const fs::path bundle = [] {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-footage-index" / std::to_string(minutes());
    const fs::path b = folder / "take.brevn";
    fs::create_directories(b);
    const int parallel = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
    const int seconds = minutes() * 60;
    if (!fs::exists(b / "screen.mov")) {
      const int pages = (seconds + kPageSeconds - 1) / kPageSeconds;
      std::vector<fs::path> parts;
      for (int p = 0; p < pages; ++p) parts.push_back(folder / ("page-" + std::to_string(p) + ".mov"));
      inParallel(pages, parallel, [&](int p) {
        const int length = std::min(kPageSeconds, seconds - p * kPageSeconds);
        testing::ffmpeg({"-f", "lavfi", "-i",
                         "color=c=white:s=1920x1080:r=60:d=" + std::to_string(length) + ",format=yuv420p", "-vf",
                         pageFilter(p), "-c:v", "libx264", "-preset", "ultrafast", "-threads", "2", "-f", "mov",
                         parts[p].string()});
      });
      concatenate(folder, parts, b / "screen.mov");
    }
    if (!fs::exists(b / "camera.mov")) {
      const int count = (seconds + kCameraPartSeconds - 1) / kCameraPartSeconds;
      std::vector<fs::path> parts;
      for (int p = 0; p < count; ++p) parts.push_back(folder / ("camera-" + std::to_string(p) + ".mov"));
      inParallel(count, parallel, [&](int p) {
        const int length = std::min(kCameraPartSeconds, seconds - p * kCameraPartSeconds);
        testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=" + std::to_string(length), "-c:v", "libx264",
                         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-threads", "2", "-f", "mov",
                         parts[p].string()});
      });
      concatenate(folder, parts, b / "camera.mov");
    }
    Manifest manifest;
    manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
    manifest.write(b);
    return b;
  }();
  return bundle;
}

double durationSeconds(const char* file) { return FrameGrabber(take() / file).durationSeconds(); }

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Our side in a process of its own, from no stored index to the written one.
bench::Run ours() {
  fs::remove(take() / std::string(FootageIndex::kFileName));
  auto run = bench::inChild([] {
    const auto start = Clock::now();
    const FootageIndex index = buildFootageIndex(ProjectBundle{take()}, FootageReaders::standard());
    const double seconds = since(start);
    int screen = 0, hits = 0;
    for (const auto& frame : index.frames) {
      if (frame.track != "screen") continue;
      ++screen;
      const std::string expected = heading(static_cast<int>(frame.ms / 1000 / kPageSeconds));
      if (std::ranges::any_of(frame.text,
                              [&](const std::string& line) { return line.find(expected) != std::string::npos; }))
        ++hits;
    }
    if (!fs::exists(take() / std::string(FootageIndex::kFileName))) throw std::runtime_error("not stored");
    return std::to_string(seconds) + " " + std::to_string(screen) + " " +
           std::to_string(static_cast<int>(index.frames.size()) - screen) + " " + std::to_string(hits);
  });
  if (run.output.empty()) throw std::runtime_error("our side failed");
  std::istringstream in(run.output);
  in >> run.wallSeconds;
  run.output = run.output.substr(run.output.find(' ') + 1);
  return run;
}

bench::Run reference() {
  const fs::path screen = take() / "screen.mov", camera = take() / "camera.mov";
  std::vector<std::string> jobs;
  for (const double ms : footageSampleTimes(durationSeconds("screen.mov") * 1000, 4000))
    jobs.push_back("ffmpeg -nostdin -v error -ss " + std::to_string(ms / 1000) + " -i '" + screen.string() +
                   "' -frames:v 1 -f image2pipe -c:v ppm - | OMP_THREAD_LIMIT=1 tesseract stdin stdout");
  for (const double ms : footageSampleTimes(durationSeconds("camera.mov") * 1000, 2000))
    jobs.push_back("ffmpeg -nostdin -v error -ss " + std::to_string(ms / 1000) + " -i '" + camera.string() +
                   "' -frames:v 1 -vf scale=960:-2 -f null -");
  const auto start = Clock::now();
  std::atomic<bool> failed{false};
  inParallel(static_cast<int>(jobs.size()), kReferenceJobs, [&](int i) {
    try {
      bench::runProgram({"sh", "-c", jobs[i]});
    } catch (const std::exception&) {
      failed = true;
    }
  });
  if (failed) throw std::runtime_error("the reference failed");
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

void BM_FootageIndex(benchmark::State& state) {
  const double seconds = durationSeconds("screen.mov");
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {ours, reference}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto theirs = bench::figures(runs[1], &bench::Run::wallSeconds);
    int screen = 0, camera = 0, hits = 0;
    std::istringstream(runs[0].back().output) >> screen >> camera >> hits;
    bench::reportAgainstReference(state, seconds, mine, theirs);
    state.counters["screen_frames"] = screen;
    state.counters["camera_frames"] = camera;
    state.counters["heading_hits"] = screen > 0 ? static_cast<double>(hits) / screen : 0;
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_FootageIndex)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
