// Correcting a transcript with the person's vocabulary runs after every
// transcription: 10,000 recognised words against 3,000 heard forms (1,000 terms,
// phrases of one to three words), beside the keys of the same words alone, which
// every correction has to compute first. The ratio of the two is the cost of the
// matching itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "memory/CreatorMemory.h"

namespace {

using brevanto::CreatorMemory;
using brevanto::Word;

CreatorMemory vocabulary(std::size_t terms) {
  CreatorMemory memory;
  for (std::size_t i = 0; i < terms; ++i) {
    const std::string n = std::to_string(i);
    memory.vocabulary.push_back(
        CreatorMemory::Term{"Term" + n, {"heard" + n, "sore " + n, "brave on " + n}, static_cast<int>(i % 7)});
  }
  return memory;
}

// Speech in which one word in fifty is a heard form of one of the terms.
std::vector<Word> transcript(std::size_t count, std::size_t terms) {
  static const char* texts[] = {"So", "the", "editor", "saves", "about", "40%", "of", "my", "time,", "really."};
  std::vector<Word> words;
  words.reserve(count);
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = i % 50 == 0 ? "Heard" + std::to_string(i % terms) + "," : texts[i % 10];
    words.push_back(Word{text, t, t + 240, 0.9, std::nullopt});
    t += 300;
  }
  return words;
}

constexpr std::size_t kTerms = 1000;

void BM_WordKeys(benchmark::State& state) {
  const auto words = transcript(static_cast<std::size_t>(state.range(0)), kTerms);
  for (auto _ : state)
    for (const auto& w : words) benchmark::DoNotOptimize(CreatorMemory::termKey(w.text));
}
BENCHMARK(BM_WordKeys)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ApplyVocabulary(benchmark::State& state) {
  const CreatorMemory memory = vocabulary(kTerms);
  const auto words = transcript(static_cast<std::size_t>(state.range(0)), kTerms);
  for (auto _ : state) benchmark::DoNotOptimize(memory.applyVocabulary(words));
}
BENCHMARK(BM_ApplyVocabulary)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
