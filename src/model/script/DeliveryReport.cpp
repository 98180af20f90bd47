/*
 * Turns a take's timed words into pace, filler counts and tips, and converts the result to and
 * from JSON. `make` drives it: filler hits become a set of word indices, the words outside that
 * set give the overall pace, and the same set lets `partsOf` split pace and fillers by script
 * beat. The tips come last because they are worded from the figures already in the report.
 */
#include "model/script/DeliveryReport.h"
#include "foundation/Json.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "model/analysis/Cleanup.h"
#include "model/script/ScriptAlign.h"

namespace brevanto {

namespace {

// A silence of this length or more counts as a break rather than speaking time.
constexpr double kLongestCountedGapMs = 1500;
constexpr int kFewestPacedWords = 4;
// Both pace limits are inclusive, so 110 to 170 words a minute brings no pace tip.
constexpr int kFastPace = 171;
constexpr int kSlowPace = 109;
constexpr int kFewestFillersForTip = 3;
constexpr double kLookingAwayForTip = 0.25;
constexpr std::size_t kMostFillerWords = 3;
constexpr std::size_t kMostTips = 3;

// A hit's words normalised one by one: a phrase keeps the spaces between them.
std::string normalisedHit(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // After the last space `find` returns npos; the min turns it into the end of the text, so the
    // last word is still taken.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (std::string word = Cleanup::normalise(text.substr(start, end - start)); !word.empty())
      out += (out.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out;
}

}  // namespace

DeliveryReport::Part DeliveryReport::Part::fromJson(const Json& j) {
  requireObject(j);
  Part part;
  part.title = readRequired<std::string>(j, "title");
  if (auto wpm = readOptional<std::int64_t>(j, "wordsPerMinute")) part.wordsPerMinute = static_cast<int>(*wpm);
  part.fillers = static_cast<int>(readRequired<std::int64_t>(j, "fillers"));
  return part;
}

Json DeliveryReport::Part::toJson() const {
  Json j = Json::object();
  put(j, "title", title);
  // An unmeasured pace is left out rather than written as 0, so that it reads back as none.
  if (wordsPerMinute) put(j, "wordsPerMinute", static_cast<std::int64_t>(*wordsPerMinute));
  put(j, "fillers", static_cast<std::int64_t>(fillers));
  return j;
}

DeliveryReport DeliveryReport::fromJson(const Json& j) {
  requireObject(j);
  DeliveryReport report;
  report.wordsPerMinute = static_cast<int>(readRequired<std::int64_t>(j, "wordsPerMinute"));
  report.parts = readRequired<std::vector<Part>>(j, "parts");
  report.fillers = static_cast<int>(readRequired<std::int64_t>(j, "fillers"));
  report.fillerWords = readRequired<std::vector<std::string>>(j, "fillerWords");
  report.lookingAway = readOptional<double>(j, "lookingAway");
  report.tips = readRequired<std::vector<std::string>>(j, "tips");
  return report;
}

// The keys must stay in step with `fromJson`, which fails on a missing required one.
Json DeliveryReport::toJson() const {
  Json j = Json::object();
  put(j, "wordsPerMinute", static_cast<std::int64_t>(wordsPerMinute));
  put(j, "parts", parts);
  put(j, "fillers", static_cast<std::int64_t>(fillers));
  put(j, "fillerWords", fillerWords);
  putOptional(j, "lookingAway", lookingAway);
  put(j, "tips", tips);
  return j;
}

std::optional<int> DeliveryReport::paceOf(std::span<const Word> words) {
  if (words.size() < kFewestPacedWords) return std::nullopt;
  double speakingMs = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Four words of 300 ms with three gaps of 200 ms make 1800 ms, or 0.03 minutes, which gives
    // 133 words a minute.
    speakingMs += words[i].endMs - words[i].startMs;
    if (i + 1 < words.size()) {
      const double gap = words[i + 1].startMs - words[i].endMs;
      // Overlapping words give a negative gap, which is ignored rather than subtracted.
      if (gap >= 0 && gap < kLongestCountedGapMs) speakingMs += gap;
    }
  }
  // Written as a negation so that NaN is turned away along with zero and negative times.
  if (!(speakingMs > 0) || !std::isfinite(speakingMs)) return std::nullopt;
  const double pace = static_cast<double>(words.size()) / (speakingMs / 60000.0);
  // The upper bound keeps the rounded value within the range of int.
  if (!std::isfinite(pace) || pace > 1e9) return std::nullopt;
  return static_cast<int>(std::lround(pace));
}

std::vector<DeliveryReport::Part> DeliveryReport::partsOf(std::span<const Word> words,
                                                          const std::set<int>& fillerIndices, const Script& script) {
  const ScriptWords scriptWords = ScriptWords::of(script);
  std::vector<std::string> takeTokens;
  // Alignment works on tokens, while times and filler indices belong to words; this leads from one
  // to the other.
  std::vector<std::size_t> tokenWord;
  for (std::size_t w = 0; w < words.size(); ++w)
    for (std::string& token : speechWords(words[w].text)) {
      takeTokens.push_back(std::move(token));
      tokenWord.push_back(w);
    }
  const auto pairs = commonWords(takeTokens, scriptWords.tokens);

  // Each word takes the beat of the nearest aligned script word at or before it.
  std::vector<std::optional<std::size_t>> wordBeat(words.size());
  std::vector<bool> assigned(words.size(), false);
  // Stays empty until the first aligned token, so words said before it belong to no beat.
  std::optional<std::size_t> current;
  std::size_t next = 0;
  for (std::size_t t = 0; t < takeTokens.size(); ++t) {
    while (next < pairs.size() && pairs[next].first <= t) current = scriptWords.beatOf(pairs[next++].second);
    const std::size_t w = tokenWord[t];
    // A word split into several tokens keeps the first beat found for it, so it is counted in one
    // part at most.
    if (!wordBeat[w]) wordBeat[w] = current;
  }

  std::vector<Part> out;
  for (std::size_t b = 0; b < script.beats.size(); ++b) {
    if (script.beats[b].title.empty()) continue;
    std::vector<Word> spoken;
    int fillers = 0;
    bool any = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
      // A word without a beat compares unequal to every index and is skipped here.
      if (wordBeat[w] != b) continue;
      any = true;
      if (fillerIndices.contains(static_cast<int>(w)))
        ++fillers;
      else
        spoken.push_back(words[w]);
    }
    // A beat with only fillers still gets a part, with a filler count but no pace.
    if (!any) continue;
    out.push_back(Part{script.beats[b].title, paceOf(spoken), fillers});
  }
  return out;
}

std::vector<std::string> DeliveryReport::tipsFor(int wordsPerMinute, std::span<const Part> parts, int fillers,
                                                 std::span<const std::string> fillerWords,
                                                 std::optional<double> lookingAway) {
  std::vector<std::string> tips;
  // The comparison is strict, so of two equally fast parts the earlier one is named.
  const Part* fastest = nullptr;
  for (const Part& part : parts)
    if (part.wordsPerMinute && *part.wordsPerMinute >= kFastPace &&
        (!fastest || *part.wordsPerMinute > *fastest->wordsPerMinute))
      fastest = &part;
  // A fast part takes precedence over the pace of the whole take, so at most one pace tip is
  // given. A pace of 0 means unmeasured and must not be called slow, hence the lower bound of 1
  // below.
  if (fastest) {
    tips.push_back("\"" + fastest->title + "\" ran at " + std::to_string(*fastest->wordsPerMinute) +
                   " words a minute: slow down and pause after each point (aim for about 150).");
  } else if (wordsPerMinute >= kFastPace) {
    tips.push_back("You spoke at " + std::to_string(wordsPerMinute) +
                   " words a minute: slow down a little and let the key lines land (aim for about 150).");
  } else if (wordsPerMinute >= 1 && wordsPerMinute <= kSlowPace) {
    tips.push_back("You spoke at " + std::to_string(wordsPerMinute) +
                   " words a minute: pick up the pace a little and lift your energy (aim for about 140).");
  }
  if (fillers >= kFewestFillersForTip) {
    std::string tip = std::to_string(fillers) + " filler words";
    if (!fillerWords.empty()) {
      tip += " (";
      for (std::size_t i = 0; i < fillerWords.size(); ++i) tip += (i ? ", " : "") + fillerWords[i];
      tip += ")";
    }
    tips.push_back(tip + ": when you lose the line, pause silently instead. Remove fillers can cut these.");
  }
  // The share is a fraction, shown as a rounded percentage: 0.304 becomes 30 %.
  if (lookingAway && std::isfinite(*lookingAway) && *lookingAway >= kLookingAwayForTip)
    tips.push_back("You looked away from the lens about " + std::to_string(std::lround(*lookingAway * 100)) +
                   " % of the time: keep the pill just under the camera and glance back up at the end of each line.");
  // An unmeasured pace earns no praise, so the list can stay empty.
  if (tips.empty() && wordsPerMinute > 0)
    tips.push_back("Good take: an easy pace (" + std::to_string(wordsPerMinute) + " words a minute) and few fillers.");
  // The cut drops tips from the end, which makes the order of the checks above their priority.
  if (tips.size() > kMostTips) tips.resize(kMostTips);
  return tips;
}

DeliveryReport DeliveryReport::make(std::span<const Word> words, const Script* script,
                                    std::optional<std::string_view> language, std::optional<double> lookingAway) {
  // Hits of other kinds are dropped, so they affect neither the counts nor the pace.
  std::vector<CleanupHit> kept;
  for (CleanupHit& hit : Cleanup::fillers(words, language, Cleanup::editorPauseMs))
    if (hit.kind == CleanupHit::Kind::filler || hit.kind == CleanupHit::Kind::phrase) kept.push_back(std::move(hit));

  DeliveryReport report;
  report.fillers = static_cast<int>(kept.size());
  std::set<int> fillerIndices;
  std::map<std::string, int> counts;
  for (const CleanupHit& hit : kept) {
    // `hit.to` is exclusive, and the range is clamped to the words. The set holds a word once even
    // if hits overlap. A two-word phrase adds two indices here but one to `report.fillers`.
    for (int i = std::max(0, hit.from); i < hit.to && i < static_cast<int>(words.size()); ++i) fillerIndices.insert(i);
    ++counts[normalisedHit(hit.text)];
  }
  std::vector<std::pair<std::string, int>> ranked(counts.begin(), counts.end());  // already by text
  // The stable sort keeps ties in text order: like 2, so 1, um 2 becomes like, um, so.
  std::ranges::stable_sort(ranked, std::greater<>{}, &std::pair<std::string, int>::second);
  for (std::size_t i = 0; i < ranked.size() && i < kMostFillerWords; ++i)
    report.fillerWords.push_back(ranked[i].first + " \u00D7" + std::to_string(ranked[i].second));

  std::vector<Word> spoken;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!fillerIndices.contains(static_cast<int>(i))) spoken.push_back(words[i]);
  report.wordsPerMinute = paceOf(spoken).value_or(0);
  // Takes all the words, not `spoken`, because the filler indices refer to positions in the full
  // list.
  if (script) report.parts = partsOf(words, fillerIndices, *script);
  report.lookingAway = lookingAway;
  report.tips = tipsFor(report.wordsPerMinute, report.parts, report.fillers, report.fillerWords, lookingAway);
  return report;
}

}  // namespace brevanto
