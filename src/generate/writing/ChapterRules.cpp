/*
 * Cuts timed words into sections, chooses the sections where chapters start, and turns numbered
 * titles into chapters. Section numbers are indexes into the same section list throughout, and
 * numbers outside it are tolerated. Chapter starts, and the last start and the end, are kept at
 * least `kChapterGapMs` apart.
 */
#include "generate/writing/ChapterRules.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "foundation/Text.h"

namespace brevanto::ChapterRules {

std::vector<Section> sections(std::span<const TranscriptSections::Word> words, double minimumMs) {
  std::vector<Section> out;
  bool open = false;
  double firstStart = 0, lastEnd = 0;
  bool lastEndsSentence = false;
  for (const auto& w : words) {
    if (open) {
      // Age runs from the section's first word to the start of this one. Past `minimumMs` a long
      // pause is enough to close; a sentence end must also wait for `kLongSectionMs`.
      const double age = w.startMs - firstStart;
      const double pause = w.startMs - lastEnd;
      const bool close = age >= minimumMs && (pause >= kSectionPauseMs || (lastEndsSentence && age >= kLongSectionMs));
      if (close) open = false;
    }
    if (!open) {
      out.push_back({w.startMs, {}});
      firstStart = w.startMs;
      open = true;
    } else {
      out.back().text += ' ';
    }
    out.back().text += w.text;
    lastEnd = w.endMs;
    lastEndsSentence = TranscriptSections::endsSentence(w.text);
  }
  // Speech may begin late, but the first section still covers the opening.
  if (!out.empty()) out.front().startMs = 0;
  return out;
}

void rankByScore(std::vector<Score>& scores) {
  // Stable, so equal scores keep their incoming order; in `pickStarts` the earlier boundary wins.
  std::ranges::stable_sort(scores, std::ranges::greater{}, &Score::second);
}

bool isClear(double startMs, std::span<const long long> starts, std::span<const Section> sections) {
  return std::ranges::none_of(starts, [&](long long s) {
    if (s < 0 || s >= static_cast<long long>(sections.size())) return false;
    return std::abs(sections[static_cast<std::size_t>(s)].startMs - startMs) < kChapterGapMs;
  });
}

std::optional<std::vector<long long>> pickStarts(std::span<const double> scores, std::span<const Section> sections,
                                                 double durationMs) {
  if (sections.size() < kFewestChapters) return std::nullopt;
  std::vector<Score> ranked;
  // Score i belongs to the boundary between sections i and i + 1, so surplus scores are ignored.
  // Non-finite scores count as 0, since NaN would break the sort's ordering.
  for (std::size_t i = 0; i < scores.size() && i + 1 < sections.size(); ++i)
    ranked.emplace_back(static_cast<long long>(i), std::isfinite(scores[i]) ? scores[i] : 0.0);
  rankByScore(ranked);
  std::vector<long long> starts{0};
  for (const auto& [boundary, score] : ranked) {
    if (starts.size() >= kMostStarts) break;
    // Weak boundaries serve only to reach `kFewestChapters`. Scores descend from here, so the loop
    // can end.
    if (starts.size() >= kFewestChapters && score < kLeastStartScore) break;
    const long long next = boundary + 1;
    const double at = sections[static_cast<std::size_t>(next)].startMs;
    if (durationMs - at >= kChapterGapMs && isClear(at, starts, sections)) starts.push_back(next);
  }
  if (starts.size() < kFewestChapters) return std::nullopt;
  std::ranges::sort(starts);
  return starts;
}

void sortBySection(std::vector<Answer>& answers) { std::ranges::stable_sort(answers, {}, &Answer::first); }

std::vector<ProjectMetadata::Chapter> chapters(std::vector<Answer> picks, std::span<const Section> sections,
                                               double durationMs) {
  sortBySection(picks);
  std::vector<ProjectMetadata::Chapter> out;
  for (auto& [section, title] : picks) {
    const std::string trimmed(trimWhitespace(title));
    if (trimmed.empty() || section < 0 || section >= static_cast<long long>(sections.size())) continue;
    // The first usable pick starts at 0 whatever its section: with picks 2 and 5, section 2's
    // title opens the video.
    if (out.empty()) {
      out.push_back({0, trimmed});
      continue;
    }
    const double start = sections[static_cast<std::size_t>(section)].startMs;
    if (start - out.back().startMs >= kChapterGapMs) out.push_back({start, trimmed});
  }
  // Dropping a short last chapter lets the one before it run to the end.
  if (!out.empty() && durationMs - out.back().startMs < kChapterGapMs) out.pop_back();
  if (out.size() < kFewestChapters) out.clear();
  return out;
}

namespace {

// How far apart two section numbers are; any two a model can answer fit.
unsigned long long distance(long long a, long long b) {
  // Unsigned subtraction avoids signed overflow and wraps to the right result: 2 and -1 give 3.
  return a >= b ? static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b)
                : static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a);
}

std::string firstWords(std::string_view text, int count) {
  std::string out;
  std::size_t at = 0;
  while (count > 0 && at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    // An empty stretch between two spaces is not counted as a word.
    if (end > at) {
      if (!out.empty()) out += ' ';
      out += text.substr(at, end - at);
      --count;
    }
    at = end + 1;
  }
  return out;
}

}  // namespace

// Each start takes the answer with its own number, else the nearest one left. A used answer is
// erased so it cannot title two chapters. With starts 0, 4, 9 and answers for 0 and 5, start 4
// takes the answer for 5, and 9 falls back to its section's first four words.
std::vector<Answer> titles(std::span<const long long> starts, std::vector<Answer> answers,
                           std::span<const Section> sections) {
  std::vector<Answer> out;
  for (const long long n : starts) {
    std::string title;
    auto exact = std::ranges::find(answers, n, &Answer::first);
    if (exact == answers.end() && !answers.empty())
      exact = std::ranges::min_element(answers, {}, [n](const Answer& a) { return distance(a.first, n); });
    if (exact != answers.end()) {
      title = std::move(exact->second);
      answers.erase(exact);
    } else if (n >= 0 && n < static_cast<long long>(sections.size())) {
      title = firstWords(sections[static_cast<std::size_t>(n)].text, 4);
    }
    // Numbered by section, not by chapter: start 4 gives "Part 5". The largest value stays as it
    // is, because adding 1 would overflow.
    if (title.empty()) title = "Part " + std::to_string(n == std::numeric_limits<long long>::max() ? n : n + 1);
    out.emplace_back(n, std::move(title));
  }
  return out;
}

}  // namespace brevanto::ChapterRules
