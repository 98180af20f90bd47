#pragma once
// Thread: any (plain values). A script: the Markdown text a person reads on the
// prompter and a take stores as its script.md, parsed into beats of blocks with
// every spoken word (cut by speechTokens); and the retakes of a take found against
// its script.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/Retake.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// One spoken word of a script.
struct ScriptWord {
  std::string token;         // its spoken form (speechTokens)
  std::int64_t blockId = 0;  // the block that holds it
  // Where its written form stands in that block's plain text: [start, end) in
  // characters (grapheme clusters).
  std::int64_t start = 0, end = 0;
  bool stressed = false;  // written in bold
  // Set when a pause mark follows it: seconds, 0 for a pause of no stated length.
  std::optional<double> pauseAfter;
  bool operator==(const ScriptWord&) const = default;
};

struct Script {
  // One unit of the script as the prompter shows it: a paragraph, a list item, a
  // code fence, a table, a cue or a note.
  struct Block {
    // show: a fenced code block shown, not read; say: read aloud; type: typed on
    // screen while read (read at 0.6 of the pace); note and cue: never read.
    enum class Kind { show, say, type, note, cue };
    // How the prompter inks a run: stressed words and pause marks have colours of
    // their own.
    enum class Ink { text, stress, pauseMark };
    // A styled stretch of plain, [start, end) in characters.
    struct Style {
      std::int64_t start = 0, end = 0;
      bool strong = false, emphasis = false, code = false, strikethrough = false;
      std::string link;  // the target of a link, empty when none
      Ink ink = Ink::text;
      bool operator==(const Style&) const = default;
    };
    // The pause mark that stands in plain where the script has "//" or "...2s".
    static constexpr std::string_view pauseMark = "\u2016";

    std::int64_t id = 0;  // running number over the whole script
    Kind kind = Kind::say;
    std::string language;       // a shown fence's info text, as written
    std::string plain;          // the text as shown, without inline markup
    std::vector<Style> styles;  // in order, not overlapping
    std::string markdown;       // the source text the block was made from
    // The block's words in the script's words: [wordStart, wordEnd), empty for
    // show, note and cue blocks.
    std::int64_t wordStart = 0, wordEnd = 0;
    // The source lines of a paragraph or list item, [first, end) from 0; 0, 0 for
    // every other block.
    std::int64_t firstLine = 0, endLine = 0;
    std::int64_t wordCount() const { return wordEnd - wordStart; }
    bool operator==(const Block&) const = default;
  };

  // A section of the script, from a level-1 or level-2 heading on; what comes
  // before the first heading is a first beat without a title.
  struct Beat {
    std::int64_t id = 0;        // its index in beats
    std::string title;          // empty for the untitled first beat
    std::vector<Block> blocks;  // in text order
    bool operator==(const Beat&) const = default;
    // Reading time in seconds at `wordsPerMinute` (150 when not above 0).
    double estimatedSeconds(double wordsPerMinute) const;
    // The index of its first word; none when it has none.
    std::optional<std::int64_t> firstWordIndex() const;
  };

  static constexpr std::string_view untitled = "Untitled";

  std::string title;  // the first level-1 heading, else the file's name, else "Untitled"
  std::vector<Beat> beats;
  // Every spoken word of the say and type blocks in reading order.
  std::vector<ScriptWord> words;
  std::optional<std::filesystem::path> sourceURL;

  static constexpr double kDefaultWordsPerMinute = 150;
  double estimatedSeconds(double wordsPerMinute) const;
  // The beat that holds the word: the last beat with words whose first word is at
  // or before it; none before every beat's first word.
  std::optional<std::int64_t> beatIndex(std::int64_t word) const;
  // The words after which a spoken line ends: the last word of each block, and
  // every word followed (before the next word) by ".", "!", "?", ":" or ";".
  std::set<std::int64_t> lineEnds() const;
  // At most 100 unusual words of the say blocks for speech recognition: pieces of
  // more than 2 characters with an upper-case letter after the first or a number,
  // trimmed of punctuation, first form seen of each, in order.
  std::vector<std::string> contextualStrings() const;

  bool operator==(const Script&) const = default;

  // Never fails. A level-1 heading after the title, or any level-2 heading, starts
  // a beat, unless its text names "metadata" (the metadata section is no beat).
  static Script parse(std::string_view markdown, const std::optional<std::filesystem::path>& sourceURL = std::nullopt);
};

// The retakes of a take read from the script, in the order of the take: each
// abandoned attempt before the speaker jumped back at least two script words and
// read on, from its first word's start to the restart word's start, given the
// take's words and the marker times set while recording (source ms): a marker from
// the attempt's start to 1.5 s after the restart marks it.
std::vector<Retake> findRetakes(const Script& script, std::span<const Word> words, std::span<const double> markersMs);

}  // namespace brevanto
