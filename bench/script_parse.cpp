// Parsing a 10,000-word script dense with numbers, money, times and symbols (every
// word cut into its spoken form on the way) beside md4c parsing the same Markdown
// into blocks and spans, side by side in one run. The script editor parses the
// whole text on every keystroke, so this is the typing path.
#include <benchmark/benchmark.h>

#include <md4c.h>

#include <string>

#include "model/analysis/SpokenForms.h"
#include "model/script/Script.h"

namespace {

std::string numberDenseScript(std::size_t words) {
  static const char* pieces[] = {"We",  "saved", "$1,200", "in",   "2024,", "about",  "40%",  "at",   "7:05",     "on",
                                 "the", "21st,", "with",   "16GB", "and",   "O(n^2)", "e.g.", "3.14", "**fast**", "//"};
  std::string out = "# Launch\n\n";
  std::size_t beat = 0;
  for (std::size_t i = 0; i < words; ++i) {
    if (i % 200 == 0) out += "\n## Beat " + std::to_string(++beat) + "\n\n";
    out += pieces[i % 20];
    out += i % 12 == 11 ? ".\n" : " ";
  }
  return out;
}

const std::string& script() {
  static const std::string text = numberDenseScript(10'000);
  return text;
}

void BM_ScriptParse(benchmark::State& state) {
  brevanto::SpokenForms::setSpeechLocale("en_US");
  std::size_t words = 0;
  for (auto _ : state) {
    const brevanto::Script parsed = brevanto::Script::parse(script());
    words = parsed.words.size();
    benchmark::DoNotOptimize(parsed.beats.data());
  }
  state.counters["spokenWords"] = static_cast<double>(words);
}
BENCHMARK(BM_ScriptParse)->Unit(benchmark::kMillisecond);

int ignore(MD_BLOCKTYPE, void*, void*) { return 0; }
int ignoreSpan(MD_SPANTYPE, void*, void*) { return 0; }
int countText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* total) {
  *static_cast<std::size_t*>(total) += size;
  return 0;
}

void BM_Md4cParse(benchmark::State& state) {
  MD_PARSER parser{};
  parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_TABLES;
  parser.enter_block = ignore;
  parser.leave_block = ignore;
  parser.enter_span = ignoreSpan;
  parser.leave_span = ignoreSpan;
  parser.text = countText;
  for (auto _ : state) {
    std::size_t total = 0;
    md_parse(script().data(), static_cast<MD_SIZE>(script().size()), &parser, &total);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_Md4cParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
