#pragma once
// Thread: any. Emoji pops: the words of a take that call for a small emoji popping
// onto the screen ("money", "fast", "idea"), chosen from a fixed keyword table.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace EmojiPops {

struct Pop {
  std::string name;  // emoji name; the picture is "emoji-" + name + ".png"
  double atMs = 0;   // source time of the word's start
  std::string word;  // lower-cased, punctuation and symbols trimmed
  bool operator==(const Pop&) const = default;
};

struct Entry {
  std::string_view name;
  std::vector<std::string_view> keywords;
};

// The keyword table, searched in order.
const std::vector<Entry>& table();
// The emoji of a question when no keyword matches.
inline constexpr std::string_view kQuestionEmoji = "thinking_face";

// Every emoji name the pops can use, the question's last.
std::vector<std::string_view> names();

// The pops of the words in word order, at most `max`, no two closer than minGapMs
// (measured from one pop taken to the next), none before minStartMs, none on a word
// whose middle the edit cut, and never the same emoji twice in a row.
std::vector<Pop> pick(std::span<const Word> words, int max, const Timeline& timeline, double minGapMs,
                      double minStartMs);

}  // namespace EmojiPops

}  // namespace brevanto
