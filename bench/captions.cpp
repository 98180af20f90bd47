// Caption pages and subtitle files of a two-hour take, and its clean-up review:
// 20,000 words over 7,200 s, edited down to 1,500 segments (some faster, some played
// backwards). The pages and the subtitle text of the whole take should take under
// 20 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Synthetic.h"
#include "model/captions/CaptionPage.h"
#include "model/edit/CleanupReview.h"

namespace {

using namespace brevanto;

constexpr int kWords = 20000;
constexpr double kTwoHoursMs = 2 * 3600 * 1000;

struct Take {
  Timeline timeline;
  std::vector<Word> words;
};

const Take& take() {
  static const Take t = [] {
    Take made;
    // 1,500 pieces of 4.5 s with 0.3 s cut after each: 7,200 s of recording.
    made.timeline = bench::cutTake(
        1500, [](int) { return 4500.0; }, 300,
        [](Timeline::Segment& s, int i) {
          if (i % 10 == 3) s.speed = 1.5;
          if (i % 50 == 7) s.reversed = true;
        });
    made.words = bench::spokenWords(kWords, made.timeline.sourceDurationMs);
    return made;
  }();
  return t;
}

void BM_MapWords(benchmark::State& state) {
  const auto& t = take();
  for (auto _ : state) benchmark::DoNotOptimize(CaptionWord::mapToTimeline(t.words, t.timeline.segments, false));
  state.counters["words"] = static_cast<double>(t.words.size());
}
BENCHMARK(BM_MapWords)->Unit(benchmark::kMillisecond);

void BM_Paginate(benchmark::State& state) {
  const auto& t = take();
  const auto mapped = CaptionWord::mapToTimeline(t.words, t.timeline.segments, false);
  const CaptionLook look = CaptionLook::preset("classic");
  std::size_t pages = 0;
  for (auto _ : state) {
    auto made = CaptionPage::paginate(mapped, look);
    pages = made.size();
    benchmark::DoNotOptimize(made);
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_Paginate)->Unit(benchmark::kMillisecond);

// What `brevanto captions` and an export do: map, page, write.
void BM_SubtitleFile(benchmark::State& state) {
  const auto& t = take();
  const bool vtt = state.range(0) == 1;
  state.SetLabel(vtt ? "WebVTT" : "SubRip");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto pages = subtitlePages(t.words, t.timeline.segments, std::nullopt);
    const std::string text = vtt ? CaptionPage::vttText(pages) : CaptionPage::srtText(pages);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SubtitleFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Words grow, segments stay: the work should grow linearly with the words.
void BM_SubtitleFileByWords(benchmark::State& state) {
  const auto& t = take();
  const auto words = bench::spokenWords(static_cast<int>(state.range(0)), t.timeline.sourceDurationMs);
  for (auto _ : state)
    benchmark::DoNotOptimize(CaptionPage::srtText(subtitlePages(words, t.timeline.segments, std::nullopt)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SubtitleFileByWords)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_CleanupHits(benchmark::State& state) {
  const auto& t = take();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = CleanupReview::hits(t.words, "en-US");
    hits = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_CleanupHits)->Unit(benchmark::kMillisecond);

// The review with the editor's options, and a rhythm.
void BM_CleanupReview(benchmark::State& state) {
  const auto& t = take();
  CleanupReview::Options options;
  if (state.range(0) == 1) options.rhythm = Cleanup::Rhythm::named("story");
  state.SetLabel(state.range(0) == 1 ? "story rhythm" : "editor's options");
  std::size_t cuts = 0;
  for (auto _ : state) {
    auto found = CleanupReview::findCuts(t.words, t.timeline, "en-US", options);
    cuts = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["cuts"] = static_cast<double>(cuts);
}
BENCHMARK(BM_CleanupReview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
