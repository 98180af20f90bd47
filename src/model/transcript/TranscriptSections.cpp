/*
 * Groups timed words into passages in a single pass, always filling the passage at the back of the
 * result, and ends one by its length, its latest word's text and the gap before the next word.
 */
#include "model/transcript/TranscriptSections.h"

#include <array>
#include <string_view>

#include "foundation/Text.h"

namespace brevanto::TranscriptSections {

namespace {

constexpr std::array<std::string_view, 10> kSentenceEnds{".", "?", "!", "。", "？", "！", "।", "॥", "۔", "؟"};
constexpr std::array<std::string_view, 12> kClosers{"\"", "'", ")", "]", "}", "»", "”", "’", "」", "』", "）", "›"};

bool dropSuffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

}  // namespace

bool endsSentence(std::string_view text) {
  text = trimWhitespace(text);
  // Rounds repeat until one drops nothing, because closers can be nested or spaced: "done.” )"
  // loses ")" and the space, then "”", leaving "done.".
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (auto closer : kClosers)
      if (dropSuffix(text, closer)) dropped = true;
    text = trimWhitespace(text);
  }
  for (auto mark : kSentenceEnds)
    if (text.ends_with(mark)) return true;
  return false;
}

std::vector<Passage> passages(std::span<const Word> words, double minimumMs) {
  std::vector<Passage> out;
  bool open = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!open) {
      // Counting the first passage from 0 includes any lead-in: with a minimum of 10000 and a
      // first word at 4000, it may close at 10000, not 14000.
      out.push_back({out.empty() ? 0.0 : w.startMs, {}});
      open = true;
    }
    Passage& p = out.back();
    if (!p.text.empty()) p.text += ' ';
    p.text += w.text;
    if (w.endMs - p.startMs < minimumMs) continue;
    const bool pause = i + 1 < words.size() && words[i + 1].startMs - w.endMs >= closingPauseMs;
    if (endsSentence(w.text) || pause) open = false;
  }
  return out;
}

}  // namespace brevanto::TranscriptSections
