// Searching a footage index and ranking storyboard scenes: 4,000 sampled frames of
// a long take (2,000 screen frames with a dozen text lines each, 2,000 camera
// frames with labels). A search should take under 5 ms, ranking the scenes of
// those frames against 20 beats under 50 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/analysis/FootageIndex.h"
#include "model/analysis/StoryBoard.h"

namespace {

using namespace brevanto;

const std::vector<std::string> kVocabulary{
    "pricing", "dashboard", "settings", "export", "render", "terminal", "invoice", "customer", "report", "billing",
    "team",    "project",   "timeline", "camera", "editor", "account",  "profile", "search",   "upload", "share"};

const FootageIndex& index() {
  static const FootageIndex made = [] {
    FootageIndex i;
    for (int f = 0; f < 2000; ++f) {
      FootageIndex::Frame frame{
          1000.0 + f * 5400.0, "screen", {"document", "screenshot"}, {}, std::vector<std::string>{}};
      for (int l = 0; l < 12; ++l)
        frame.text.push_back("The " + kVocabulary[(f / 8 + l) % kVocabulary.size()] + " page shows " +
                             kVocabulary[(f / 8 + l * 3) % kVocabulary.size()] + " details");
      frame.headings->push_back(frame.text.front());
      i.frames.push_back(std::move(frame));
    }
    for (int f = 0; f < 2000; ++f)
      i.frames.push_back(FootageIndex::Frame{1000.0 + f * 5400.0,
                                             "camera",
                                             {"person", "office_chair", f % 7 == 0 ? "computer_keyboard" : "desk"},
                                             {},
                                             std::nullopt});
    return i;
  }();
  return made;
}

// A similarity that answers some pairs, as the cached decision model would.
std::optional<double> distance(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) return 0.4;
  return std::nullopt;
}

void BM_Search(benchmark::State& state) {
  const FootageIndex& i = index();
  for (auto _ : state) benchmark::DoNotOptimize(i.moments("where is the billing dashboard", distance, 10, 6000));
  state.counters["frames"] = static_cast<double>(i.frames.size());
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

void BM_RankTwentyBeats(benchmark::State& state) {
  const auto scenes = StoryBoard::scenes("Take", index().frames, {}, 4000, 2000);
  std::vector<std::string> beats;
  for (int b = 0; b < 20; ++b)
    beats.push_back("show the " + kVocabulary[b] + " and the " + kVocabulary[(b * 7) % kVocabulary.size()]);
  for (auto _ : state)
    for (const auto& beat : beats) benchmark::DoNotOptimize(StoryBoard::rank(scenes, beat, distance, 6));
  state.counters["scenes"] = static_cast<double>(scenes.size());
}
BENCHMARK(BM_RankTwentyBeats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
