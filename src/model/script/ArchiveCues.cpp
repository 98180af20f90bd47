/*
 * Pairs each archive note in a script with a spoken line of the same beat, then times that line by
 * aligning the transcript with the script. `find` works in two passes: it first collects the notes
 * with their lines, and then a single alignment of the whole take serves to time all the cues.
 */
#include "model/script/ArchiveCues.h"

#include <algorithm>
#include <cctype>

#include "foundation/Text.h"
#include "model/analysis/SpeechWords.h"
#include "model/script/ScriptAlign.h"

namespace brevanto::ArchiveCues {

namespace {

constexpr std::string_view kPrefix = "archive:";

// The word range is half-open into `script.words`, so an empty one leaves nothing to align.
bool spoken(const Script::Block& block) {
  return block.kind == Script::Block::Kind::say && block.wordEnd > block.wordStart;
}

struct Note {
  std::string what;
  const Script::Block* line = nullptr;
};

}  // namespace

std::vector<Cue> find(const Script& script, std::span<const Word> words) {
  std::vector<Note> notes;
  for (const Script::Beat& beat : script.beats) {
    const auto& blocks = beat.blocks;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].kind != Script::Block::Kind::note) continue;
      const std::string text(trimWhitespace(blocks[i].plain));
      // Just the compared prefix is lowered: "Archive: Old Harbour" matches and `what` keeps its
      // capitals.
      std::string lowered = text.substr(0, kPrefix.size());
      std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (lowered != kPrefix) continue;
      std::string what(trimWhitespace(std::string_view(text).substr(kPrefix.size())));
      if (what.empty()) continue;
      const Script::Block* line = nullptr;
      for (std::size_t back = i; back-- > 0 && !line;)
        if (spoken(blocks[back])) line = &blocks[back];
      for (std::size_t ahead = i + 1; ahead < blocks.size() && !line; ++ahead)
        if (spoken(blocks[ahead])) line = &blocks[ahead];
      if (line) notes.push_back({std::move(what), line});
    }
  }
  if (notes.empty()) return {};

  // The transcript's spoken tokens, each with the word it came from, aligned once
  // with the script's words.
  std::vector<std::string> heard;
  // A transcript word can give several tokens or none, so this maps a token's index back to the
  // word that holds the times.
  std::vector<std::size_t> wordOf;
  for (std::size_t w = 0; w < words.size(); ++w) {
    for (auto& token : speechTokens(words[w].text)) {
      heard.push_back(std::move(token.word));
      wordOf.push_back(w);
    }
  }
  std::vector<std::string> written;
  written.reserve(script.words.size());
  for (const ScriptWord& word : script.words) written.push_back(word.token);
  const auto pairs = alignWords(heard, written);

  std::vector<Cue> cues;
  for (const Note& note : notes) {
    const auto a = std::size_t(note.line->wordStart), b = std::size_t(note.line->wordEnd);
    std::optional<double> start, end;
    // The start may come from the next matched word after the line when none of its own were heard.
    const auto first = std::ranges::find_if(pairs, [a](const auto& p) { return p.second >= a; });
    if (first != pairs.end()) start = words[wordOf[first->first]].startMs;
    // With none of the line's words heard, this lands before the line. For script words 10 to 13
    // and matches only at 8 and 15, the start comes from 15 and the end from 8, so no duration is
    // given.
    const auto last = std::find_if(pairs.rbegin(), pairs.rend(), [b](const auto& p) { return p.second < b; });
    if (last != pairs.rend()) end = words[wordOf[last->first]].endMs;
    std::optional<double> duration;
    if (start && end && *end > *start) duration = *end - *start;
    cues.push_back({note.what, note.line->plain, start, duration});
  }
  return cues;
}

}  // namespace brevanto::ArchiveCues
