// Time maps: a look-up runs for every frame the renderer draws and must be a binary
// search that allocates nothing; building a map from a word match carries a draft
// onto a new take and must stay well under a second for 10,000 words.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "model/timeline/Timemap.h"
#include "model/transcript/Transcript.h"

namespace {

using brevanto::Timemap;
using brevanto::Word;

Timemap makeMap(int points) {
  Timemap m;
  double from = 0, to = 0;
  for (int k = 0; k < points; ++k) {
    m.points.push_back({from, to});
    from += 250 + (k % 13) * 20;
    to += 200 + (k % 7) * 45;
  }
  return m;
}

void MapLookup(benchmark::State& state) {
  const Timemap m = makeMap(static_cast<int>(state.range(0)));
  const double span = m.points.back().from + 1000;
  std::size_t i = 0;
  long before = brevanto::bench::allocationCount();
  for (auto _ : state) {
    // Times spread over the map and a little past both ends.
    double t = static_cast<double>((i++ * 7919) % 10007) / 10007.0 * span - 500;
    benchmark::DoNotOptimize(m.map(t));
  }
  state.counters["allocs/lookup"] = benchmark::Counter(
      static_cast<double>(brevanto::bench::allocationCount() - before) / static_cast<double>(state.iterations()));
}

// Speech-like text: a few very common words, a long tail of rarer ones, some
// punctuation on the words.
std::vector<std::string> vocabulary() {
  std::vector<std::string> words = {"the", "a",  "and",  "to", "of", "so",  "we",   "it",  "is",   "that",
                                    "you", "in", "this", "i",  "on", "for", "with", "now", "just", "here"};
  for (int k = 0; k < 3000; ++k) words.push_back("word" + std::to_string(k));
  return words;
}

std::string pick(std::mt19937& rng, const std::vector<std::string>& words) {
  // Roughly Zipf: cubing a uniform number favours the front of the list.
  double u = std::uniform_real_distribution<double>(0, 1)(rng);
  return words[static_cast<std::size_t>(u * u * u * static_cast<double>(words.size() - 1))];
}

struct Takes {
  std::vector<Word> draft, take;
};

// A draft and a take of the same script, about 90 % alike: of every hundred draft
// words, about four are said differently, three left out, and three extra words
// (fillers or repeats) come in.
Takes makeTakes(std::size_t words) {
  std::mt19937 rng(20240611);
  const auto vocab = vocabulary();
  const char* punctuation[] = {"", "", "", "", ",", ".", "?"};
  Takes t;
  double draftAt = 0, takeAt = 0;
  auto push = [](std::vector<Word>& list, std::string text, double& at) {
    Word w;
    w.text = std::move(text);
    w.startMs = at;
    w.endMs = at + 280;
    at += 360;
    list.push_back(std::move(w));
  };
  std::uniform_int_distribution<int> percent(0, 99);
  while (t.draft.size() < words) {
    std::string word = pick(rng, vocab) + punctuation[rng() % 7];
    push(t.draft, word, draftAt);
    int roll = percent(rng);
    if (roll < 4) {
      push(t.take, pick(rng, vocab), takeAt);
    } else if (roll < 7) {
      takeAt += 500;  // left out
    } else if (roll < 10) {
      push(t.take, word, takeAt);
      push(t.take, rng() % 2 ? "um" : word, takeAt);
    } else {
      push(t.take, word, takeAt);
    }
  }
  return t;
}

void FromWordMatch(benchmark::State& state) {
  const Takes takes = makeTakes(static_cast<std::size_t>(state.range(0)));
  double fraction = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = brevanto::bench::bytesInUse();
    brevanto::bench::resetPeak();
    auto match = Timemap::fromWordMatch(takes.draft, takes.take, 2);
    peak = std::max(peak, brevanto::bench::peakBytes() - before);
    fraction = match.matchedFraction;
    benchmark::DoNotOptimize(match);
  }
  state.counters["matched"] = fraction;
  state.counters["peakKiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["takeWords"] = static_cast<double>(takes.take.size());
}

}  // namespace

BENCHMARK(MapLookup)->Arg(2)->Arg(1000)->Arg(100000);
BENCHMARK(FromWordMatch)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
