// Sentences and a take's moments by rules: both must grow linearly with the words
// (ten times the words within twelve times the time), beside a bare pass that
// copies the same words. Speech is punctuated sentences of ten words; the
// adversarial take is one unpunctuated run whose gaps widen word after word, so
// every cut of the run takes one word off its end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/analysis/Sentences.h"
#include "model/analysis/TakeMoments.h"

namespace {

using brevanto::Word;

std::vector<Word> speech(std::size_t count) {
  static const char* texts[] = {"So", "the", "Brevanto", "editor", "saves", "about", "40%", "of", "my", "time."};
  std::vector<Word> words;
  words.reserve(count);
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double gap = i % 10 == 0 ? (i % 50 == 0 ? 1500 : 400) : 60;
    words.push_back(Word{texts[i % 10], t + gap, t + gap + 240, 0.9, std::nullopt});
    t += gap + 240;
  }
  return words;
}

std::vector<Word> wideningRun(std::size_t count) {
  std::vector<Word> words;
  words.reserve(count);
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double gap = 499.0 * static_cast<double>(i) / static_cast<double>(count);
    words.push_back(Word{"word", t + gap, t + gap + 200, 0.9, std::nullopt});
    t += gap + 200;
  }
  return words;
}

void BM_CopyWords(benchmark::State& state) {
  const auto words = speech(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<Word> copy(words);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CopyWords)
    ->Arg(3000)
    ->Arg(5000)
    ->Arg(30000)
    ->Arg(50000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_SentenceRanges(benchmark::State& state) {
  const auto words = speech(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(brevanto::sentenceRanges(words, 1200, 500, 12000));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SentenceRanges)->Arg(5000)->Arg(50000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_SentenceRangesWideningGaps(benchmark::State& state) {
  const auto words = wideningRun(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(brevanto::sentenceRanges(words, 1200, 500, 12000));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SentenceRangesWideningGaps)
    ->Arg(5000)
    ->Arg(50000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_MomentsByRules(benchmark::State& state) {
  const auto words = speech(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(brevanto::TakeMoments::byRules(words));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MomentsByRules)->Arg(3000)->Arg(30000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
