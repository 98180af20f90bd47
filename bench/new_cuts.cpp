// New cuts of a long take: condensing a 3-hour talk (30,000 words in 3,000
// sentences) and finding its shorts, each beside decoding its transcript.json with
// the JSON library (the target: no slower); punch-ins and span application on
// edits of 500 and 5,000 segments, which should grow linearly with the segments.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/planning/Condense.h"
#include "model/planning/InstantVersions.h"
#include "model/planning/PunchIns.h"
#include "model/planning/ShortMaker.h"
#include "model/transcript/Transcript.h"

namespace {

using namespace brevanto;

constexpr int kWords = 30000;

// Ten-word sentences, 320 ms a word; every fifth sentence ends on a pause of 1.6 s,
// the others on 0.8 s; a vocabulary that changes every 300 sentences.
std::vector<Word> talk() {
  static const char* joiners[] = {"the", "and", "with", "for", "then"};
  std::vector<Word> words;
  words.reserve(kWords);
  double t = 0;
  for (int i = 0; i < kWords; ++i) {
    const int sentence = i / 10;
    std::string text =
        i % 2 == 0 ? joiners[i % 5] : "topic" + std::to_string(sentence / 300) + "term" + std::to_string(i % 37);
    if (i % 10 == 9) text += i % 70 == 69 ? "!" : ".";
    words.push_back(Word{text, t, t + 260, 0.9, std::nullopt});
    t += 320;
    if (i % 10 == 9) t += sentence % 5 == 4 ? 1600 : 800;
  }
  return words;
}

EditDocument editOf(const std::vector<Word>& words, int segments) {
  EditDocument d;
  const double end = words.back().endMs + 1000;
  d.timeline.sourceDurationMs = end;
  const double step = end / segments;
  for (int i = 0; i < segments; ++i) {
    Timeline::Segment s;
    s.id = "s" + std::to_string(i + 1);
    s.sourceStartMs = i * step;
    s.sourceEndMs = (i + 1) * step - (i + 1 < segments ? 40 : 0);
    d.timeline.segments.push_back(std::move(s));
  }
  return d;
}

void BM_DecodeTranscript(benchmark::State& state) {
  Transcript t;
  t.words = talk();
  const std::string text = t.toJson().dump();
  for (auto _ : state) benchmark::DoNotOptimize(Transcript::fromJson(parseJson(text)));
}
BENCHMARK(BM_DecodeTranscript)->Unit(benchmark::kMillisecond);

void BM_Condense(benchmark::State& state) {
  const auto words = talk();
  const auto edit = editOf(words, 1);
  for (auto _ : state) benchmark::DoNotOptimize(Condense::condense(edit.timeline, words, "en", 3600000));
}
BENCHMARK(BM_Condense)->Unit(benchmark::kMillisecond);

void BM_Shorts(benchmark::State& state) {
  const auto words = talk();
  const auto edit = editOf(words, 1);
  for (auto _ : state) benchmark::DoNotOptimize(ShortMaker::plan(edit, words, {}, 5, false));
}
BENCHMARK(BM_Shorts)->Unit(benchmark::kMillisecond);

void BM_PunchIns(benchmark::State& state) {
  const auto words = talk();
  const auto edit = editOf(words, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(PunchIns::make(edit, words, 4));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PunchIns)->Arg(500)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_ApplySpans(benchmark::State& state) {
  const auto words = talk();
  const auto edit = editOf(words, static_cast<int>(state.range(0)));
  TakeMoments moments;
  for (int i = 1; i < 100; ++i) moments.sectionStarts.push_back(i * 300);
  const auto spans = InstantVersions::sectionSpans(moments, words, true, false);
  for (auto _ : state) benchmark::DoNotOptimize(InstantVersions::apply(spans, edit.timeline));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ApplySpans)->Arg(500)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
