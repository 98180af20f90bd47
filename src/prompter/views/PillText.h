#pragma once
// Thread: main (it measures with fonts). The pill's text layout: a block's spoken
// text broken into lines that fit the pill's width (words never split, a word with
// the spaces and signs after it kept together), the window of lines around the
// word cursor within its beat, the nearest on-screen cue before it, and a line's
// words styled by where the reader is. It caches nothing: every call lays out anew.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "model/script/Script.h"

namespace brevanto {

namespace PillText {

struct Run {
  std::int64_t index = 0;  // the word's index in the script's words
  std::string text;        // the word and what follows it up to the next word
  bool stressed = false;
  bool operator==(const Run&) const = default;
};

struct Line {
  std::string id;  // "<block id>-<index of its first word>"
  std::vector<Run> runs;
  bool operator==(const Line&) const = default;
};

struct Window {
  std::vector<Line> lines;  // the cursor's line first
  bool atEnd = false;       // the cursor is past the last word
  std::optional<std::string> cueText;
};

// The single-line width of a text at a font size (the medium system font unless
// a test gives its own).
using Measure = std::function<double(std::string_view text, double fontSize)>;
Measure systemMeasure();

std::vector<Line> lines(const Script::Block& block, const Script& script, double width, double fontSize,
                        const Measure& measure = systemMeasure());
Window window(const Script& script, std::int64_t cursor, int lines, double width, double fontSize,
              const Measure& measure = systemMeasure());

// One styled piece of a line.
struct StyledRun {
  std::string text;
  QColor color;
  bool bold = false;
};
std::vector<StyledRun> attributedLine(const std::vector<Run>& runs, std::int64_t cursor, bool highlight);

}  // namespace PillText

}  // namespace brevanto
