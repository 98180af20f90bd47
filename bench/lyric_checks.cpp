// The lyric checks: the first load of the two pronunciation tables beside finding the
// line ends of their carried text, look-ups in them, and a whole check of a 60-line
// song per language family beside parsing the same sheet alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "voice/lyrics/LyricChecks.h"
#include "voice/lyrics/LyricSheet.h"
#include "voice/lyrics/PronunciationData.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;

// The macro has to be a string literal, because the suffix is joined to it at compile time.
const fs::path kSamples = BV_FIXTURES_DIR "/lyrics";

// A name that isn't found gives an empty view instead of an error, so the line count and the byte
// rate built on it come out as 0.
std::string_view carried(std::string_view name) { return PronunciationData::resource(name).value_or(""); }

// Hops from one newline to the next with memchr. For "a\nb\n" it hits index 1, goes on from 2,
// hits 3 and finds nothing in the 0 bytes left, so it returns 2. Text after the last newline isn't
// counted.
std::size_t lineEnds(std::string_view text) {
  std::size_t count = 0;
  // The remaining length is worked out again from the current position, so the search stays inside
  // the view, which need not end in a zero byte.
  for (const char* at = text.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', text.size() - std::size_t(at - text.data())))); ++at)
    ++count;
  return count;
}

// Calls the parser on the carried text directly, so each iteration builds a table instead of
// reusing the one behind cmu().
void CmuTableLoad(benchmark::State& state) {
  const auto text = carried("cmudict-stress");
  for (auto _ : state) benchmark::DoNotOptimize(PronunciationData::parseCmu(text).size());
  // Parses once more outside the timed loop, just for the count.
  state.counters["entries"] = double(PronunciationData::parseCmu(text).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(CmuTableLoad)->Unit(benchmark::kMillisecond);

// Reads the same text as CmuTableLoad and sets the same byte rate, so the two throughputs can be
// compared directly.
void CmuLineEnds(benchmark::State& state) {
  const auto text = carried("cmudict-stress");
  for (auto _ : state) benchmark::DoNotOptimize(lineEnds(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(CmuLineEnds)->Unit(benchmark::kMillisecond);

void CantoneseTableLoad(benchmark::State& state) {
  const auto text = carried("cantonese-tones");
  for (auto _ : state) benchmark::DoNotOptimize(PronunciationData::parseCantoneseTones(text).size());
  state.counters["entries"] = double(PronunciationData::parseCantoneseTones(text).size());
}
BENCHMARK(CantoneseTableLoad)->Unit(benchmark::kMillisecond);

void CantoneseLineEnds(benchmark::State& state) {
  const auto text = carried("cantonese-tones");
  for (auto _ : state) benchmark::DoNotOptimize(lineEnds(text));
}
BENCHMARK(CantoneseLineEnds)->Unit(benchmark::kMillisecond);

// A thousand English words, every one in the table, looked up each iteration.
void CmuLookups(benchmark::State& state) {
  const auto& table = PronunciationData::cmu();
  std::vector<std::string> words;
  for (const auto& [word, entry] : table) {
    // Stops at a thousand words in the table's own order. A smaller table gives fewer, which is
    // why the item count uses words.size().
    if (words.size() == 1000) break;
    words.push_back(word);
  }
  for (auto _ : state)
    for (const auto& word : words) benchmark::DoNotOptimize(table.find(word));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(CmuLookups);

// Drops blank lines and lines starting with '[', since sixtyLines writes its own headings and
// spacing.
std::vector<std::string> sungLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() != '[') lines.push_back(line);
  return lines;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fifteen sections of four lines, the sample's lines in turn.
std::string sixtyLines(const std::vector<std::string>& lines) {
  std::string song;
  for (int section = 0; section < 15; ++section) {
    // Sections 2, 5, 8, 11 and 14 become choruses. Verses keep their section's number, so they run
    // 1, 2, 4, 5, 7 and so on.
    song += section % 3 == 2 ? "[Chorus]\n" : "[Verse " + std::to_string(section + 1) + "]\n";
    for (int i = 0; i < 4; ++i) song += lines[std::size_t(section * 4 + i) % lines.size()] + "\n";
    song += "\n";
  }
  return song;
}

struct Family {
  const char* language;
  std::string lines;  // a sample file's name, or the lines themselves
};

// A benchmark's argument is an index into this table. Change the array size along with the
// entries: a slot left unfilled would have a null language.
const std::array<Family, 9> kFamilies{{
    {"en", "english.txt"},
    {"es", "spanish.txt"},
    {"fr", "french.txt"},
    {"hi", "hindi.txt"},
    {"zh", "mandarin.txt"},
    {"yue",
     "\u6211\u54cb\u4e00\u9f4a\u884c\u904e\u5462\u689d\u8857\n\u98a8\u5439\u843d\u8449\u6eff\u5929\u98db\n"
     "\u4f60\u8a71\u904e\u6703\u6c38\u9060\u8a18\u5f97\n\u4eca\u665a\u6708\u5149\u7167\u4f4f\u4f60\n"},
    {"ja", "japanese.txt"},
    {"ru", "russian.txt"},
    {"ar",
     "\u064a\u0627 \u0644\u064a\u0644 \u0637\u0627\u0644 \u0627\u0644\u0633\u0647\u0631\n"
     "\u0648\u0623\u0646\u0627 \u0623\u0646\u062a\u0638\u0631 \u0627\u0644\u0642\u0645\u0631\n"
     "\u0642\u0644\u0628\u064a \u064a\u0646\u0627\u062f\u064a\u0643 \u0641\u064a \u0643\u0644 "
     "\u0644\u064a\u0644\u0629\n"
     "\u0648\u0627\u0644\u0634\u0648\u0642 \u064a\u0643\u0628\u0631 \u0641\u064a \u0627\u0644\u0635\u062f\u0631\n"},
}};

LyricChecks::Input inputFor(const Family& family) {
  // The ending alone tells a file name from lyrics written in place.
  const bool file = family.lines.ends_with(".txt");
  LyricChecks::Input input;
  input.lyrics = sixtyLines(sungLines(file ? fileText(kSamples / family.lines) : family.lines));
  input.language = SongLanguage::find(family.language);
  input.caption = "pop, warm, female vocals, piano, bright mix";
  input.bpm = 96;
  input.seconds = 180;
  return input;
}

void Run(benchmark::State& state) {
  const auto input = inputFor(kFamilies[std::size_t(state.range(0))]);
  state.SetLabel(std::string(kFamilies[std::size_t(state.range(0))].language) + ", " +
                 std::to_string(input.lyrics.size()) + " bytes");
  (void)LyricChecks::run(input);  // the tables load before timing
  for (auto _ : state) benchmark::DoNotOptimize(LyricChecks::run(input).fit);
}
// DenseRange includes its upper end, hence the minus one: nine families give 0 to 8.
BENCHMARK(Run)->DenseRange(0, int(kFamilies.size()) - 1)->Unit(benchmark::kMicrosecond);

// Builds its input from the same index as Run, so rows with equal arguments parse the same lyrics.
void SheetAlone(benchmark::State& state) {
  const auto input = inputFor(kFamilies[std::size_t(state.range(0))]);
  state.SetLabel(kFamilies[std::size_t(state.range(0))].language);
  for (auto _ : state) benchmark::DoNotOptimize(LyricSheet::parse(input.lyrics).lines.size());
}
BENCHMARK(SheetAlone)->DenseRange(0, int(kFamilies.size()) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
