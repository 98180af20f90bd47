// Reading the recorded screen for private data.
//
// BM_SensitiveScan: the scan at its default 1 s interval over a 1080p60 screen.mov
// as a take records it (HEVC, a key frame every 2 s; pages of settings text with
// keys and addresses changing every 30 s), beside FFmpeg's command line taking the
// same frames, 16 at a time, each piped into the `tesseract` command line. Target:
// ours at least 10 times faster than real time on 16 cores. Ten minutes long unless
// BV_BENCH_MINUTES says otherwise; made once and kept in the build folder.
//
// BM_ReadFixtures: milliseconds per frame and recall (the share of drawn words read)
// on a page in dark mode and a row of white-on-blue buttons, with the dark-block
// pass and without it.
//
// BM_Matches: the patterns over 10,000 lines of screen text, microseconds a line.
//
// The sides run in turn, BV_BENCH_ROUNDS rounds (3 unless set), reporting the best
// and the median with the load average.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "Timing.h"
#include "foundation/Text.h"
#include "model/analysis/SensitiveText.h"
#include "platform/ocr/ScreenTextReader.h"
#include "platform/video/FrameGrabber.h"
#include "recorded/ScreenText.h"
#include "support/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kPageSeconds = 30;
constexpr int kReferenceJobs = 16;

int minutes() { return bench::minutes(10); }

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string drawn(int size, int x, int y, const std::string& text, const char* colour = "black",
                  const char* font = kFont) {
  return std::string("drawtext=fontfile=") + font + ":fontcolor=" + colour + ":fontsize=" + std::to_string(size) +
         ":x=" + std::to_string(x) + ":y=" + std::to_string(y) + ":text='" + text + "'";
}

// A settings page: a menu bar, a heading, labelled values (some of them private)
// and a blue button; page p shows values of its own from its time on.
std::string pageFilter(int pages) {
  std::string f = drawn(26, 24, 8, "File  Edit  View  Window  Help");
  for (int p = 0; p < pages; ++p) {
    const std::string on =
        ":enable='between(t," + std::to_string(p * kPageSeconds) + "," + std::to_string((p + 1) * kPageSeconds) + ")'";
    const std::string n = std::to_string(1000 + p);
    f += "," + drawn(56, 120, 120, "Account settings " + n) + on;
    f += "," + drawn(34, 120, 260, "API key AKIAXMPLQWERT" + n + "ZZZ") + on;
    f += "," + drawn(34, 120, 340, "Contact team" + n + "@example.com") + on;
    f += "," + drawn(34, 120, 420, "Phone +1 (555) 867-" + n) + on;
    f += "," + drawn(34, 120, 500, "Every change is saved as you type") + on;
  }
  f += ",drawbox=x=1500:y=900:w=300:h=80:color=0x1a73e8:t=fill," + drawn(34, 1590, 920, "Export", "white", kBold);
  return f;
}

const fs::path& take() {
  static const fs::path movie = [] {
    const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-screen-text" / std::to_string(minutes());
    fs::create_directories(folder);
    const fs::path file = folder / "screen.mov";
    if (!fs::exists(file)) {
      const int seconds = minutes() * 60;
      const fs::path part = folder / "screen.part.mov";
      testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1920x1080:r=60:d=" + std::to_string(seconds), "-vf",
                       pageFilter((seconds + kPageSeconds - 1) / kPageSeconds) + ",format=yuv420p", "-c:v", "libx265",
                       "-preset", "ultrafast", "-x265-params", "keyint=120:min-keyint=120:log-level=error", "-tag:v",
                       "hvc1", "-f", "mov", part.string()});
      fs::rename(part, file);
    }
    return file;
  }();
  return movie;
}

std::vector<double> sampleTimes() {
  const double ms = FrameGrabber(take()).durationSeconds() * 1000;
  std::vector<double> times;
  for (double t = 0; t < ms; t += 1000) times.push_back(t);
  return times;
}

bench::Run ours() {
  const auto times = sampleTimes();
  const auto start = Clock::now();
  const auto lines = ScreenText::lines(take(), times, SensitiveText::matchByteRanges,
                                       [](const ScreenText::Line& l) { return !l.spanBoxes.empty(); });
  bench::Run run;
  run.wallSeconds = since(start);
  std::size_t found = 0;
  for (const auto& s : SensitiveText::sightings(lines)) found += s.kind == SensitiveText::Kind::apiKey;
  run.output = std::to_string(found) + " " + std::to_string(times.size());
  return run;
}

bench::Run reference() {
  std::vector<std::string> jobs;
  for (const double ms : sampleTimes())
    jobs.push_back("ffmpeg -nostdin -v error -ss " + std::to_string(ms / 1000) + " -i '" + take().string() +
                   "' -frames:v 1 -f image2pipe -c:v ppm - | OMP_THREAD_LIMIT=1 tesseract stdin stdout " +
                   "-c load_system_dawg=0 -c load_freq_dawg=0 > /dev/null 2>&1");
  const auto start = Clock::now();
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> pool;
    for (int w = 0; w < kReferenceJobs; ++w)
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) bench::runProgram({"sh", "-c", jobs[i]});
      });
  }
  bench::Run out;
  out.wallSeconds = since(start);
  return out;
}

void BM_SensitiveScan(benchmark::State& state) {
  const double seconds = FrameGrabber(take()).durationSeconds();
  for (auto _ : state) {
    std::vector<double> loads;
    const auto runs = bench::interleaved(bench::rounds(3), {ours, reference}, &loads);
    const auto mine = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto theirs = bench::figures(runs[1], &bench::Run::wallSeconds);
    std::size_t keys = 0, frames = 0;
    std::istringstream(runs[0].back().output) >> keys >> frames;
    bench::reportAgainstReference(state, seconds, mine, theirs);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["key_recall"] = frames > 0 ? static_cast<double>(keys) / static_cast<double>(frames) : 0;
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_SensitiveScan)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// ---- the fixtures -------------------------------------------------------------------

struct Fixture {
  std::string name;
  std::string filter;
  std::vector<std::string> words;
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = [] {
    std::vector<Fixture> out;
    Fixture dark{"dark", "", {}};
    const std::vector<std::string> lines{"Recent projects", "Weekly planning notes", "Invoice for March",
                                         "Contact ada@example.com", "Build finished in 42 seconds"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      dark.filter += (i ? "," : "") + drawn(30, 120, 120 + 90 * static_cast<int>(i), lines[i], "0xd4d4d4");
      std::istringstream words(lines[i]);
      for (std::string w; words >> w;) dark.words.push_back(w);
    }
    out.push_back(dark);
    Fixture buttons{"buttons", "", {"Export", "Share", "Publish", "Delete"}};
    for (std::size_t i = 0; i < buttons.words.size(); ++i) {
      const int x = 120 + 420 * static_cast<int>(i);
      buttons.filter += (i ? "," : "") + std::string("drawbox=x=") + std::to_string(x) +
                        ":y=480:w=300:h=80:color=0x1a73e8:t=fill," +
                        drawn(34, x + 80, 500, buttons.words[i], "white", kBold);
    }
    out.push_back(buttons);
    return out;
  }();
  return list;
}

QImage fixtureImage(const Fixture& f) {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-screen-text";
  fs::create_directories(folder);
  const fs::path png = folder / (f.name + ".png");
  if (!fs::exists(png))
    testing::ffmpeg({"-f", "lavfi", "-i",
                     std::string("color=c=") + (f.name == "dark" ? "0x1e1e1e" : "white") + ":s=1920x1080:d=1", "-vf",
                     f.filter, "-frames:v", "1", png.string()});
  return QImage(QString::fromStdString(png.string()));
}

double recall(const Fixture& f, const std::vector<ReadLine>& lines) {
  std::string all;
  for (const auto& l : lines) all += lowercased(l.text) + "\n";
  std::size_t hits = 0;
  for (const auto& w : f.words) hits += all.find(lowercased(w)) != std::string::npos;
  return static_cast<double>(hits) / static_cast<double>(f.words.size());
}

void BM_ReadFixtures(benchmark::State& state) {
  const bool darkBlocks = state.range(0) != 0;
  TesseractTextReader reader(TesseractTextReader::Options{.darkBlocks = darkBlocks, .languageCorrection = false});
  for (auto _ : state) {
    for (const Fixture& f : fixtures()) {
      const QImage image = fixtureImage(f);
      std::vector<double> ms;
      double got = 0;
      for (int round = 0; round < bench::rounds(3); ++round) {
        const auto start = Clock::now();
        const auto lines = reader.lines(image);
        ms.push_back(since(start) * 1000);
        got = recall(f, lines);
      }
      state.counters[f.name + "_best_ms"] = bench::minimum(ms);
      state.counters[f.name + "_median_ms"] = bench::median(ms);
      state.counters[f.name + "_recall"] = got;
    }
    state.counters["load"] = bench::loadAverage();
  }
}
BENCHMARK(BM_ReadFixtures)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the patterns ---------------------------------------------------------------------

void BM_Matches(benchmark::State& state) {
  const std::vector<std::string> kinds{"File  Edit  View  Window  Help",
                                       "Every change is saved as you type",
                                       "AWS_ACCESS_KEY_ID AKIAXMPLQWERTYZ23456",
                                       "Authorization: Bearer abcDEF234ghiJKL567",
                                       "Contact ada.lovelace@example.com or +1 (555) 867-5309",
                                       "Card 4242 4242 4242 4242 expires 04/29",
                                       "sha d41d8cd98f00b204e9800998ecf8427e",
                                       "Zq8vR2mX7pL4sK9tB3nW6yH1cF5dJ0gA is the signing secret",
                                       "Password: ******",
                                       "git@github.com:team/app.git"};
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; ++i) lines.push_back(kinds[static_cast<std::size_t>(i) % kinds.size()]);
  for (auto _ : state) {
    std::vector<double> us;
    std::size_t found = 0;
    for (int round = 0; round < bench::rounds(3); ++round) {
      const auto start = Clock::now();
      found = 0;
      for (const auto& line : lines) found += SensitiveText::matches(line).size();
      us.push_back(since(start) * 1e6 / static_cast<double>(lines.size()));
    }
    benchmark::DoNotOptimize(found);
    state.counters["best_us_per_line"] = bench::minimum(us);
    state.counters["median_us_per_line"] = bench::median(us);
    state.counters["matches"] = static_cast<double>(found);
    state.counters["load"] = bench::loadAverage();
  }
}
BENCHMARK(BM_Matches)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
