#pragma once
// Thread: any (plain values). The script a take was read from, parsed from its
// Markdown (script.md in the project), as far as the editor holds it: the title and
// the beats; and the retakes of a take, the earlier readings of script lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/Retake.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct Script {
  // One unit of the script as the prompter shows it: a paragraph, a list item, a
  // code fence, a cue or a note.
  struct Block {
    // show: a fenced code block shown, not read; say: read aloud; type: typed on
    // screen while read (read at 0.6 of the pace); note and cue: never read.
    enum class Kind { show, say, type, note, cue };
    std::int64_t id = 0;  // running number over the whole script
    Kind kind = Kind::say;
    std::string plain;  // the text without bold markers
    // The block's words in the script's words: [wordStart, wordEnd), empty for
    // show, note and cue blocks.
    std::int64_t wordStart = 0, wordEnd = 0;
    std::int64_t wordCount() const { return wordEnd - wordStart; }
    bool operator==(const Block&) const = default;
  };

  // A section of the script, from a level-1 or level-2 heading on.
  struct Beat {
    std::int64_t id = 0;  // its index in beats
    std::string title;
    std::vector<Block> blocks;  // in text order
    bool operator==(const Beat&) const = default;
    // Reading time in seconds at `wordsPerMinute` (150 when not above 0).
    double estimatedSeconds(double wordsPerMinute) const;
    // The index of its first word; none when it has none.
    std::optional<std::int64_t> firstWordIndex() const;
  };

  // A line the person reads out: a paragraph line of the script that is no heading,
  // note ("> "), comment, code or metadata.
  struct Line {
    std::int64_t beat = 0;           // the beat it is in (0 before the first)
    std::string text;                // as written, list markers taken off
    std::vector<std::string> words;  // compared forms (normalizedWord), none empty
    bool operator==(const Line&) const = default;
  };

  static constexpr std::string_view untitled = "Untitled";

  std::string title;  // the first level-1 heading, else the file's name, else "Untitled"
  std::vector<Beat> beats;
  std::vector<Line> lines;  // in script order
  // Every spoken word of the say and type blocks in reading order, in compared form.
  std::vector<std::string> words;
  std::optional<std::filesystem::path> sourceURL;

  static constexpr double kDefaultWordsPerMinute = 150;
  double estimatedSeconds(double wordsPerMinute) const;

  bool operator==(const Script&) const = default;

  // Never fails. A level-1 heading after the title, or any level-2 heading, starts
  // a beat, unless its text names "metadata" (the metadata section is no beat).
  static Script parse(std::string_view markdown, const std::optional<std::filesystem::path>& sourceURL = std::nullopt);
};

// The retakes of a take read from the script, in the order of the take, given its
// words and the marker times set while recording (source ms, not used yet): every
// reading of a line that the line was read again after, from its first to its last
// word that follows the line. A reading begins where the words say the line's first
// three words (all of a shorter line) and follows the line on, past single stray
// words (a filler, a stumble); longer lines claim their words first, so a short
// line inside a longer one is no reading of its own.
std::vector<Retake> findRetakes(const Script& script, std::span<const Word> words, std::span<const double> markersMs);

}  // namespace brevanto
