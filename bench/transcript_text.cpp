// The transcript panel's text: laying out a transcript must grow linearly with its
// words, and finding a word by a click or a selection must stay logarithmic in
// them (plus one pass over the paragraphs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/analysis/TranscriptText.h"
#include "model/edit/CleanupSuggestions.h"

namespace {

using brevanto::TranscriptText;
using brevanto::Word;

// Speech of two speakers: five-word sentences, a speaker change every 40 words.
std::vector<Word> speech(std::size_t count) {
  static const char* texts[] = {"so", "we", "um", "start", "here."};
  std::vector<Word> words;
  words.reserve(count);
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double gap = i % 5 == 0 ? 950 : 80;
    words.push_back(Word{texts[i % 5], t + gap, t + gap + 250, 0.9, static_cast<int>(i / 40 % 2)});
    t += gap + 250;
  }
  return words;
}

const std::vector<std::string> speakers{"Ann", "Bo"};

void BM_LayOut(benchmark::State& state) {
  const auto words = speech(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TranscriptText(words, speakers));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayOut)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

void BM_WordRange(benchmark::State& state) {
  const TranscriptText text(speech(static_cast<std::size_t>(state.range(0))), speakers);
  const auto length = static_cast<std::ptrdiff_t>(text.wordRanges.back().end());
  std::ptrdiff_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.wordRange({at, 40}));
    at = (at + 7919) % length;
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WordRange)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

void BM_CleanupSuggestions(benchmark::State& state) {
  const auto words = speech(static_cast<std::size_t>(state.range(0)));
  brevanto::Timeline timeline;
  timeline.segments.resize(1);
  timeline.segments[0].sourceEndMs = words.back().endMs;
  timeline.sourceDurationMs = words.back().endMs;
  for (auto _ : state) benchmark::DoNotOptimize(brevanto::cleanupSuggestions(words, timeline, "en-US"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CleanupSuggestions)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
