// The recording recipes' measures:
// - the reveal over 36,000 motion samples (2.5 h at 4 a second) and 5,000 cue
//   words, beside 3,600 samples with the same cues: the cue look-up is a binary
//   search, so ten times the samples costs about ten times as much;
// - the screen finder on a 1024 × 1024 RGBA scene, all green and all grey, beside
//   one plain pass summing the same bytes (target: within twice that pass);
// - sampling a 10-minute 1080p30 camera file to 32 × 32 grey at 4 a second,
//   beside `ffmpeg -vf fps=4,scale=32:32,format=gray -f null -` (target: no slower).
// Each figure is the best and the median of BV_BENCH_ROUNDS rounds (5 unless set),
// with the load average. The camera file is made once and kept in the build folder;
// BV_BENCH_MINUTES makes it shorter for a quick look.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "Timing.h"
#include "model/recipes/RecipeMoments.h"
#include "model/recipes/RecipePlacer.h"
#include "recorded/RecipeMedia.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* name, const std::vector<double>& seconds, double unit, const char* unitName) {
  std::printf("%-44s min %10.3f  median %10.3f %s\n", name, bench::minimum(seconds) * unit,
              bench::median(seconds) * unit, unitName);
}

std::vector<double> timed(int rounds, const std::function<void()>& work) {
  std::vector<double> out;
  for (int r = 0; r < rounds; ++r) out.push_back(secondsOf(work));
  return out;
}

void reveal(int rounds) {
  std::vector<Word> words;
  for (int k = 0; k < 20000; ++k) {
    Word w;
    w.startMs = k * 450.0;
    w.endMs = w.startMs + 300;
    // One word in four is a cue: 5,000 cues.
    w.text = k % 4 == 0 ? (k % 8 == 0 ? "finally" : "look") : "kettle";
    words.push_back(w);
  }
  for (int samples : {3600, 36000}) {
    std::vector<RecipeMoments::Motion> motion;
    for (int k = 0; k < samples; ++k) motion.push_back({k * 250.0, (k * 7919 % 1000) / 1000.0});
    const double D = samples * 250.0;
    double sink = 0;
    const auto t = timed(rounds, [&] { sink += RecipeMoments::reveal(motion, words, D).value_or(0); });
    const std::string name = "reveal, " + std::to_string(samples) + " samples, 5000 cues";
    report(name.c_str(), t, 1000, "ms");
    if (sink < 0) std::puts("");
  }
}

void screenQuad(int rounds) {
  const std::size_t side = 1024;
  std::vector<std::uint8_t> green(side * side * 4), grey(side * side * 4, 128);
  for (std::size_t i = 0; i < green.size(); i += 4)
    green[i] = 20, green[i + 1] = 200, green[i + 2] = 30, green[i + 3] = 255;
  for (auto* picture : {&green, &grey}) {
    std::size_t found = 0;
    const auto quad =
        timed(rounds * 4, [&] { found += RecipePlacer::screenQuad(*picture, side, side, 0.006).has_value(); });
    std::uint64_t sum = 0;
    const auto plain =
        timed(rounds * 4, [&] { sum += std::accumulate(picture->begin(), picture->end(), std::uint64_t{0}); });
    report(picture == &green ? "screenQuad, 1024x1024 all green" : "screenQuad, 1024x1024 all grey", quad, 1000, "ms");
    report("  one pass summing the same bytes", plain, 1000, "ms");
    std::printf("  ratio of the medians %.2f (found %zu, sum %llu)\n", bench::median(quad) / bench::median(plain),
                found, static_cast<unsigned long long>(sum % 10));
  }
}

int minutes() {
  const char* value = std::getenv("BV_BENCH_MINUTES");
  const int m = value != nullptr ? std::atoi(value) : 0;
  return m > 0 ? m : 10;
}

void sampling(int rounds) {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-recipes" / std::to_string(minutes());
  fs::create_directories(folder);
  const fs::path camera = folder / "camera.mov";
  if (!fs::exists(camera)) {
    const fs::path part = folder / "camera-part.mov";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30,noise=alls=2:allf=t", "-t",
                     std::to_string(minutes() * 60), "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt",
                     "yuv420p", part.string()});
    fs::rename(part, camera);
  }
  std::vector<bench::Run> ours, theirs;
  std::vector<double> loads;
  std::size_t samples = 0;
  for (int r = 0; r < rounds; ++r) {
    loads.push_back(bench::loadAverage());
    bench::Run run;
    run.wallSeconds = secondsOf([&] { samples = RecipeMedia::motion(camera).size(); });
    ours.push_back(run);
    bench::Run other;
    other.wallSeconds = secondsOf([&] {
      const auto done = testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", camera.string(), "-vf",
                                             "fps=4,scale=32:32,format=gray", "-f", "null", "-"});
      if (done.status != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", done.err.c_str());
    });
    theirs.push_back(other);
  }
  const auto a = bench::figures(ours, &bench::Run::wallSeconds);
  const auto b = bench::figures(theirs, &bench::Run::wallSeconds);
  std::printf("camera sampling, %d min 1080p30, %zu samples\n", minutes(), samples);
  report("  RecipeMedia::motion", a, 1, "s");
  report("  ffmpeg -vf fps=4,scale=32:32,format=gray", b, 1, "s");
  std::printf("  ratio of the medians %.2f, load %.1f to %.1f\n", bench::median(a) / bench::median(b),
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
}

}  // namespace

int main() {
  const int rounds = bench::rounds(5);
  std::printf("load average %.1f\n", bench::loadAverage());
  reveal(rounds);
  screenQuad(rounds);
  sampling(rounds);
  return 0;
}
