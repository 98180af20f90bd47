/*
 * Turns a script and a word cursor into the few lines the pill shows. window() finds the block
 * that holds the cursor, has lines() break it and the later blocks of the same beat, and drops the
 * lines the reader has passed; attributedLine() then colours one line's words for painting. Words
 * carry character positions while the text is UTF-8 bytes, so lines() maps one to the other before
 * it cuts. Widths come only from the given measure, so equal inputs give equal lines as long as
 * the measure does.
 */
#include "prompter/views/PillText.h"

#include <algorithm>

#include <unicode/utext.h>
#include <QFont>
#include <QFontMetricsF>

#include "foundation/Text.h"
#include "prompter/views/PrompterPalette.h"

namespace brevanto {

namespace PillText {

namespace {

// Where each character (grapheme cluster) of the text begins, as byte offsets, and
// the text's size last.
std::vector<std::size_t> characterOffsets(std::string_view utf8) {
  std::vector<std::size_t> offsets{0};
  // In plain ASCII each byte is one character, so no break iterator is needed. A carriage return
  // is excluded because CR LF counts as one character of two bytes. Empty text gives just {0},
  // which is no characters.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; })) {
    for (std::size_t i = 1; i <= utf8.size(); ++i) offsets.push_back(i);
    return offsets;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_SUCCESS(status)) {
    icu::BreakIterator& breaks = characterBreakIterator();
    breaks.setText(text, status);
    if (U_SUCCESS(status)) {
      breaks.first();
      for (int32_t at = breaks.next(); at != icu::BreakIterator::DONE; at = breaks.next())
        offsets.push_back(static_cast<std::size_t>(at));
    }
    // The iterator comes by reference and outlives this call, so it is given an empty text before
    // the caller's bytes go away.
    breaks.setText(icu::UnicodeString());
  }
  if (text) utext_close(text);
  // If ICU fails at the start, only 0 is in the list and the whole text then counts as one
  // character; the last offset is the text's size either way.
  if (offsets.back() != utf8.size()) offsets.push_back(utf8.size());
  return offsets;
}

}  // namespace

Measure systemMeasure() {
  return [](std::string_view text, double fontSize) {
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    font.setWeight(QFont::Medium);
    return QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
}

std::vector<Line> lines(const Script::Block& block, const Script& script, double width, double fontSize,
                        const Measure& measure) {
  std::vector<Line> out;
  if (block.wordEnd <= block.wordStart) return out;
  const auto offsets = characterOffsets(block.plain);
  const auto characters = static_cast<std::int64_t>(offsets.size()) - 1;
  const auto words = static_cast<std::int64_t>(script.words.size());
  Line current;
  double currentWidth = 0;
  // Names the line after its first run and starts a new one; it reads runs.front(), so callers
  // make sure the line has a run.
  const auto close = [&] {
    current.id = std::to_string(block.id) + "-" + std::to_string(current.runs.front().index);
    out.push_back(std::move(current));
    current = {};
    currentWidth = 0;
  };
  for (std::int64_t i = block.wordStart; i < block.wordEnd && i < words; ++i) {
    const ScriptWord& word = script.words[static_cast<std::size_t>(i)];
    // The first word also takes whatever stands before it in the block, such as an opening quote,
    // and the last word takes everything up to the block's end.
    const std::int64_t start = i == block.wordStart ? 0 : word.start;
    const std::int64_t end =
        i + 1 < block.wordEnd && i + 1 < words ? script.words[static_cast<std::size_t>(i + 1)].start : characters;
    if (start < 0 || start > end || end > characters) continue;  // out of order: no run
    std::string segment =
        block.plain.substr(offsets[static_cast<std::size_t>(start)],
                           offsets[static_cast<std::size_t>(end)] - offsets[static_cast<std::size_t>(start)]);
    std::replace(segment.begin(), segment.end(), '\n', ' ');
    const double w = measure(segment, fontSize);
    // With a width of 100 and words measuring 40, 50 and 30, the first two share a line (90) and
    // the third would make 120, so it starts the next. A word wider than the limit still gets a
    // line, alone.
    if (!current.runs.empty() && currentWidth + w > width) close();
    current.runs.push_back({i, std::move(segment), word.stressed});
    currentWidth += w;
  }
  if (!current.runs.empty()) close();
  return out;
}

Window window(const Script& script, std::int64_t cursor, int count, double width, double fontSize,
              const Measure& measure) {
  Window result;
  const auto words = static_cast<std::int64_t>(script.words.size());
  if (words == 0) return result;
  if (cursor >= words) {
    result.atEnd = true;
    return result;
  }
  const Script::Beat* beat = nullptr;
  std::size_t j = 0;
  for (const auto& b : script.beats) {
    for (std::size_t k = 0; k < b.blocks.size(); ++k)
      if (cursor >= b.blocks[k].wordStart && cursor < b.blocks[k].wordEnd) {
        beat = &b;
        j = k;
        break;
      }
    if (beat) break;
  }
  if (!beat) return result;
  // Lines are taken from the cursor's beat only, so fewer than `count` come back near its end.
  for (std::size_t k = j; k < beat->blocks.size() && static_cast<int>(result.lines.size()) < count; ++k) {
    const auto& block = beat->blocks[k];
    if (block.wordEnd <= block.wordStart) continue;
    auto blockLines = lines(block, script, width, fontSize, measure);
    // In the cursor's own block the lines before the cursor are skipped; later blocks start at
    // their first line.
    std::size_t first = 0;
    if (k == j) {
      const auto it = std::find_if(blockLines.begin(), blockLines.end(), [&](const Line& line) {
        return std::any_of(line.runs.begin(), line.runs.end(), [&](const Run& r) { return r.index >= cursor; });
      });
      first = it == blockLines.end() ? 0 : static_cast<std::size_t>(it - blockLines.begin());
    }
    for (std::size_t l = first; l < blockLines.size() && static_cast<int>(result.lines.size()) < count; ++l)
      result.lines.push_back(std::move(blockLines[l]));
  }
  // Searches back from the cursor's block, that block included, to the beat's start, so a cue of
  // an earlier beat does not carry over.
  for (std::size_t k = j + 1; k-- > 0;)
    if (beat->blocks[k].kind == Script::Block::Kind::cue) {
      result.cueText = std::string(trimHorizontalWhitespace(beat->blocks[k].plain));
      break;
    }
  return result;
}

std::vector<StyledRun> attributedLine(const std::vector<Run>& runs, std::int64_t cursor, bool highlight) {
  std::vector<StyledRun> out;
  const QColor ink = PrompterPalette::ink();
  for (const Run& run : runs) {
    QColor color = ink;
    if (highlight) {
      if (run.index < cursor)
        color = PrompterPalette::withOpacity(ink, 0.38);
      else if (run.index == cursor)
        color = Qt::white;
      else
        color = PrompterPalette::withOpacity(ink, 0.85);
    }
    out.push_back({run.text, color, run.stressed});
  }
  return out;
}

}  // namespace PillText

}  // namespace brevanto
