// The recording recipes' measures:
// - the reveal over 36,000 motion samples (2.5 h at 4 a second) and 5,000 cue
//   words, beside 3,600 samples with the same cues: the cue look-up is a binary
//   search, so ten times the samples costs about ten times as much;
// - the screen finder on a 1024 × 1024 RGBA scene, all green and all grey, beside
//   one plain pass summing the same bytes (target: within twice that pass);
// Each figure is the best and the median of BV_BENCH_ROUNDS rounds (5 unless set),
// with the load average. The camera's frame changes have a benchmark of their own
// (frame_changes.cpp).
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

}  // namespace

int main() {
  const int rounds = bench::rounds(5);
  std::printf("load average %.1f\n", bench::loadAverage());
  reveal(rounds);
  screenQuad(rounds);
  return 0;
}
