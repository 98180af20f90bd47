/*
 * Turns Markdown into a script of beats, blocks and one flat word list, and answers timing,
 * line-end and vocabulary questions from it. Script::parse cuts the text into lines and sorts them
 * by kind, while BlockMaker gathers paragraphs and tables and turns each finished piece into a
 * block. A block's text goes through markPauses, InlineMarkdown, pause inking, conversion to
 * character offsets and word cutting, in that order, because the early steps work in bytes and the
 * last in characters. Blocks refer to their words by index range and words to their block by id,
 * so both are made together. findRetakes aligns a take's words with the script's and looks for
 * jumps back.
 */
#include "model/script/Script.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <regex>

#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"
#include "model/analysis/SpeechWords.h"
#include "model/script/ScriptAlign.h"

namespace brevanto {

namespace {

// The heading's level and text, or 0 when the line is no heading ("#tag", "#" alone,
// seven or more "#").
std::pair<int, std::string_view> heading(std::string_view line) {
  // Callers pass a trimmed line. "## Intro" gives {2, "Intro"}, while "##Intro" fails because the
  // byte after the markers must be a space.
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  if (level == 0 || level > 6 || level == line.size() || line[level] != ' ') return {0, {}};
  const std::string_view text = trimHorizontalWhitespace(line.substr(level));
  if (text.empty()) return {0, {}};
  return {static_cast<int>(level), text};
}

// For every byte offset of the text, the number of characters (grapheme clusters)
// that begin before it.
std::vector<std::int64_t> characterOffsets(std::string_view utf8) {
  // One entry more than there are bytes, so that the end offset of a style that reaches the end of
  // the text can be looked up too.
  std::vector<std::int64_t> at(utf8.size() + 1, 0);
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII: a character a byte (plain text holds no CR LF).
    std::iota(at.begin(), at.end(), 0);
    return at;
  }
  // The iterator yields the byte offset where each cluster ends. Offsets inside a cluster take the
  // number after it: "é!" with a two-byte é gives 0, 1, 1, 2.
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
  icu::BreakIterator& breaks = characterBreakIterator();
  breaks.setText(text, status);
  std::int64_t count = 0;
  std::size_t previous = 0;
  for (int32_t next = breaks.next(); U_SUCCESS(status) && next != icu::BreakIterator::DONE; next = breaks.next()) {
    const auto end = std::min(static_cast<std::size_t>(next), utf8.size());
    for (std::size_t i = previous + 1; i <= end; ++i) at[i] = count + 1;
    ++count;
    previous = end;
  }
  // If ICU stops early, the remaining offsets get the last count, so the table still never
  // decreases.
  for (std::size_t i = previous + 1; i <= utf8.size(); ++i) at[i] = count;
  // The iterator is only borrowed by reference and outlives this call. Giving it an empty text
  // before the UText closes keeps it from pointing into the caller's bytes.
  breaks.setText(icu::UnicodeString());
  utext_close(text);
  return at;
}

// The text's characters (grapheme clusters), each as UTF-8.
std::vector<std::string> characterStrings(std::string_view utf8) {
  // Cuts with the same iterator as characterOffsets, so an index into this list and an offset from
  // that table mean the same character.
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
  icu::BreakIterator& breaks = characterBreakIterator();
  breaks.setText(text, status);
  std::size_t previous = 0;
  for (int32_t next = breaks.next(); U_SUCCESS(status) && next != icu::BreakIterator::DONE; next = breaks.next()) {
    const auto end = std::min(static_cast<std::size_t>(next), utf8.size());
    out.emplace_back(utf8.substr(previous, end - previous));
    previous = end;
  }
  breaks.setText(icu::UnicodeString());
  utext_close(text);
  return out;
}

// Inline Markdown of one block: **strong** and __strong__, *emphasis* and
// _emphasis_, `code`, ~~strikethrough~~, [links](target) and backslash escapes.
// Styles come out in byte offsets of the plain text.
class InlineMarkdown {
 public:
  struct Styled {
    std::string plain;
    std::vector<Script::Block::Style> styles;  // byte offsets
  };

  // One parser serves one block: the output and the record of failed searches both belong to this
  // text alone.
  static Styled parse(std::string_view text) {
    InlineMarkdown parser(text);
    parser.run(0, text.size());
    return std::move(parser.out_);
  }

 private:
  explicit InlineMarkdown(std::string_view text) : text_(text) {}

  // The closing delimiter for an opening one at `from`: not preceded by a space,
  // and the span between not empty.
  std::size_t closing(std::string_view delimiter, std::size_t from, std::size_t end) {
    // The search limit is part of the key, because a closer missing inside a nested span may still
    // exist in the wider text.
    const auto key = std::pair(std::string(delimiter), end);
    if (const auto known = missing_.find(key); known != missing_.end() && from >= known->second)
      return std::string_view::npos;
    // Starting one byte past `from` keeps the span from being empty and makes the look back at
    // text_[i - 1] valid. A backslash skips the byte after it, so an escaped delimiter cannot
    // close.
    for (std::size_t i = from + 1; i + delimiter.size() <= end; ++i) {
      if (text_[i] == '\\') {
        ++i;
        continue;
      }
      if (text_[i] != delimiter[0]) continue;
      std::size_t run = 0;
      while (i + run < end && text_[i + run] == delimiter[0]) ++run;
      // A single delimiter closes only at a single one ("*a **b** c*").
      if (delimiter.size() == 1 && run != 1) {
        // Moves to the last byte of the run, and the loop's own step then leaves it. Otherwise the
        // second star of "**" would be taken for a single one.
        i += run - 1;
        continue;
      }
      if (text_.substr(i, delimiter.size()) == delimiter && text_[i - 1] != ' ' && text_[i - 1] != '\t') return i;
    }
    noteMissing(key, from);
    return std::string_view::npos;
  }

  // `needle` in [from, to); a search that found nothing is not made again from
  // further on, which keeps many unmatched markers from costing the square of
  // the text's length.
  std::size_t find(std::string_view needle, std::size_t from, std::size_t to) {
    // The "=" keeps these keys apart from those of closing(), whose rules for a match are stricter
    // and whose misses say nothing about a plain search.
    const auto key = std::pair("=" + std::string(needle), to);
    if (const auto known = missing_.find(key); known != missing_.end() && from >= known->second)
      return std::string_view::npos;
    const std::size_t at = text_.substr(0, to).find(needle, from);
    if (at == std::string_view::npos) noteMissing(key, from);
    return at;
  }

  // Keeps the earliest start that failed, since a miss from there covers every later start with
  // the same limit.
  void noteMissing(const std::pair<std::string, std::size_t>& key, std::size_t from) {
    auto [it, added] = missing_.emplace(key, from);
    if (!added) it->second = std::min(it->second, from);
  }

  // Where a style starting at `start` goes in the styles, kept in text order.
  std::vector<Script::Block::Style>::iterator placeFor(std::int64_t start) {
    // Lower bound puts a new style before one with an equal start, and styled() uses the result as
    // the first style that lies inside its own span.
    return std::ranges::lower_bound(out_.styles, start, std::less<>{}, &Script::Block::Style::start);
  }

  // Writes the span through run() first, so its inner styles are already listed, then fits the
  // outer style around them. For "**a *b* c**" the plain text is "a b c" with emphasis at [2, 3).
  // The outer strong [0, 5) becomes the pieces [0, 2) and [3, 5), and the inner one turns strong
  // as well.
  void styled(std::size_t from, std::size_t to, Script::Block::Style style) {
    const std::size_t start = out_.plain.size();
    run(from, to);
    if (out_.plain.size() == start) return;
    style.start = static_cast<std::int64_t>(start);
    style.end = static_cast<std::int64_t>(out_.plain.size());
    // Inner styles come first; keep the list in text order.
    auto it = placeFor(style.start);
    // Split the outer style around inner ones so that styles never overlap.
    std::vector<Script::Block::Style> pieces;
    std::int64_t at = style.start;
    // Everything from `it` on was added by the run() call above, so it lies inside the outer span.
    // Code is not passed on, because only run() makes code styles and it does so without coming
    // through here.
    for (auto inner = it; inner != out_.styles.end(); ++inner) {
      if (inner->start > at) {
        Script::Block::Style piece = style;
        piece.start = at;
        piece.end = inner->start;
        pieces.push_back(piece);
      }
      inner->strong = inner->strong || style.strong;
      inner->emphasis = inner->emphasis || style.emphasis;
      inner->strikethrough = inner->strikethrough || style.strikethrough;
      // An inner link keeps its own target; only unlinked inner styles take the outer one.
      if (inner->link.empty()) inner->link = style.link;
      at = inner->end;
    }
    if (at < style.end) {
      Script::Block::Style piece = style;
      piece.start = at;
      pieces.push_back(piece);
    }
    // Inserted only after the loop, since inserting into the vector would invalidate the iterators
    // it walks with.
    for (const auto& piece : pieces) {
      out_.styles.insert(placeFor(piece.start), piece);
    }
  }

  // A backslash escapes only these characters. Before any other it stays in the text, so "C:\dir"
  // keeps its backslash.
  static bool isPunctuation(char c) {
    return std::string_view("\\`*_{}[]()#+-.!~<>|\"'").find(c) != std::string_view::npos;
  }

  // One pass from left to right, re-entered through styled() for nested spans. Each branch must
  // move `i` forward, and a marker that finds no partner is written out as ordinary text.
  void run(std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
      const char c = text_[i];
      if (c == '\\' && i + 1 < to && isPunctuation(text_[i + 1])) {
        out_.plain += text_[i + 1];
        i += 2;
        continue;
      }
      if (c == '`') {
        std::size_t ticks = 0;
        while (i + ticks < to && text_[i + ticks] == '`') ++ticks;
        const std::string fence(ticks, '`');
        const std::size_t end = find(fence, i + ticks, to);
        if (end != std::string_view::npos && end > i + ticks) {
          Script::Block::Style style;
          style.code = true;
          const std::size_t start = out_.plain.size();
          // Copied straight from the source, so escapes and markers inside code stay as written.
          out_.plain += text_.substr(i + ticks, end - i - ticks);
          style.start = static_cast<std::int64_t>(start);
          style.end = static_cast<std::int64_t>(out_.plain.size());
          out_.styles.insert(placeFor(style.start), style);
          i = end + ticks;
          continue;
        }
        // Without a closer the whole run of ticks is written at once, so its remaining ticks are
        // not tried as shorter fences.
        out_.plain += fence;
        i += ticks;
        continue;
      }
      if (c == '[') {
        const std::size_t close = find("](", i + 1, to);
        const std::size_t paren = close == std::string_view::npos ? close : find(")", close + 2, to);
        // A label holding another "[" is refused: in "[a [b](c)" the first bracket becomes plain
        // text and the scan then finds the link on "b".
        if (close != std::string_view::npos && paren != std::string_view::npos && close > i + 1 &&
            text_.substr(i + 1, close - i - 1).find('[') == std::string_view::npos) {
          Script::Block::Style style;
          style.link = std::string(trimHorizontalWhitespace(text_.substr(close + 2, paren - close - 2)));
          styled(i + 1, close, style);
          i = paren + 1;
          continue;
        }
      }
      if (c == '*' || c == '_' || c == '~') {
        std::size_t count = 0;
        while (i + count < to && text_[i + count] == c) ++count;
        // A run followed by a space or by the end of the span cannot open a style, so "2 * 3"
        // keeps its star.
        const bool opens = i + count < to && text_[i + count] != ' ' && text_[i + count] != '\t';
        // An underscore inside a word is no emphasis (snake_case).
        const bool inWord = c == '_' && i > 0 && std::isalnum(static_cast<unsigned char>(text_[i - 1]));
        if (opens && !inWord) {
          // The double marker is tried first, otherwise "**a**" would be tested as emphasis. A
          // tilde counts only when doubled.
          for (const std::size_t width : {std::size_t{2}, std::size_t{1}}) {
            if (count < width || (c == '~' && width != 2)) continue;
            const std::string delimiter(width, c);
            const std::size_t end = closing(delimiter, i + width, to);
            if (end == std::string_view::npos || end == i + width) continue;
            Script::Block::Style style;
            if (c == '~')
              style.strikethrough = true;
            else if (width == 2)
              style.strong = true;
            else
              style.emphasis = true;
            styled(i + width, end, style);
            i = end + width;
            // Leaves the width loop and also skips the literal output below; `continue` here would
            // merely try the next width.
            goto next;
          }
        }
        out_.plain += text_.substr(i, count);
        i += count;
        continue;
      }
      out_.plain += c;
      ++i;
    next:;
    }
  }

  std::string_view text_;
  Styled out_;
  // The first place from which a delimiter or text, up to an end, is known to be missing.
  std::map<std::pair<std::string, std::size_t>, std::size_t> missing_;
};

// A trimmed line's list item text: "- ", "* " and "+ " give a bullet and the rest;
// a numbered item ("12. twelfth") is kept whole. None for any other line.
std::optional<std::string> listItem(std::string_view line) {
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ')
    return "\u2022 " + std::string(line.substr(2));
  const std::size_t dot = line.find('.');
  // The first dot must follow at least one character and be followed by a space, so "3.5 metres"
  // is no list item. The loop below then insists on digits before it.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= line.size() || line[dot + 1] != ' ') return std::nullopt;
  for (const char c : line.substr(0, dot))
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(line);
}

// Pause marks in the source text of a read block: "//" (not after ":" or "/", not
// before a third "/"), optionally with a length ("//2s", "//1.5 s"), and "..." with
// a length ("...500ms", "...2s"), each becoming the pause mark. The lengths come
// back in order, 0 for "//" without one.
std::string markPauses(std::string_view text, std::vector<double>& lengths) {
  // A cheap test that spares text without either marker the regular expression.
  if (text.find("//") == std::string_view::npos && text.find("...") == std::string_view::npos) return std::string(text);
  static const std::regex pause(R"((^|[^:/])//(?!/)(?:(\d+(?:\.\d+)?) ?s\b)?|\.\.\.(\d+(?:\.\d+)?)(ms|s)\b)");
  std::string out;
  const std::string source(text);
  auto last = source.cbegin();
  for (std::sregex_iterator it(source.begin(), source.end(), pause), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    if (m[3].matched) {
      const double number = std::stod(m[3].str());
      lengths.push_back(m[4].str() == "ms" ? number / 1000 : number);
    } else {
      out += m[1].str();
      lengths.push_back(m[2].matched ? std::stod(m[2].str()) : 0);
    }
    // One mark per pushed length, in the same order. addWords pairs them again by counting marks.
    out += Script::Block::pauseMark;
    last = m[0].second;
  }
  out.append(last, source.cend());
  return out;
}

// The blocks of the script as the prompter shows them, made while the lines are
// read: paragraphs are joined, fences, cues, notes, tables and list items are
// blocks of their own.
class BlockMaker {
 public:
  explicit BlockMaker(Script& script) : script_(script) {}

  bool hasTitledBeat() const {
    // Text ahead of the first titled beat is introduction: paragraphs and unquoted list items
    // there become notes and add no words.
    return std::ranges::any_of(script_.beats, [](const Script::Beat& beat) { return !beat.title.empty(); });
  }

  void addToParagraph(std::string_view text, std::int64_t line) {
    if (paragraph_.empty())
      firstLine_ = line;
    else
      paragraph_ += ' ';
    paragraph_ += text;
    endLine_ = line + 1;
  }
  // Has to run before another block is made or a beat is added; otherwise the paragraph would land
  // after the newer block or in the wrong beat, and its kind would be chosen by the wrong heading.
  void flushParagraph() {
    if (paragraph_.empty()) return;
    make(hasTitledBeat() ? Script::Block::Kind::say : Script::Block::Kind::note, paragraph_, true, firstLine_,
         endLine_);
    paragraph_.clear();
  }

  void addTableRow(std::string_view row) { table_.emplace_back(row); }
  void flushTable() {
    if (table_.empty()) return;
    std::string text;
    bool first = true;
    for (const std::string& row : table_) {
      // Drops the separator row under a table head, such as "|---|:-:|", along with rows whose
      // cells are all blank.
      if (std::ranges::all_of(row, [](char c) { return c == '|' || c == '-' || c == ':' || c == ' '; })) continue;
      std::string_view rest = row;
      while (!rest.empty() && (rest.front() == '|' || rest.front() == ' ')) rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == '|' || rest.back() == ' ')) rest.remove_suffix(1);
      if (!first) text += '\n';
      first = false;
      bool firstCell = true;
      // The last cell ends at the row's end, which moves `start` past it and stops the loop. "| a
      // | b |" gives "a" and "b" with a spaced middle dot between them.
      for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t bar = std::min(rest.find('|', start), rest.size());
        if (!firstCell) text += "   \u00B7   ";
        firstCell = false;
        text += trimHorizontalWhitespace(rest.substr(start, bar - start));
        start = bar + 1;
      }
    }
    make(Script::Block::Kind::note, text, false);
    table_.clear();
  }

  // A block in the last beat (an untitled first beat when there is none yet);
  // nothing in the metadata section.
  void make(Script::Block::Kind kind, std::string_view text, bool markdown, std::int64_t firstLine = 0,
            std::int64_t endLine = 0, std::string language = {}) {
    // Returns before an id is taken, so ids have no gaps. Pending paragraphs and tables are still
    // cleared by their flush calls and do not leak into the next section.
    if (skipping) return;
    if (script_.beats.empty()) script_.beats.push_back(Script::Beat{0, {}, {}});
    using Kind = Script::Block::Kind;
    const bool spoken = kind == Kind::say || kind == Kind::type;
    Script::Block block;
    block.id = nextId_++;
    block.kind = kind;
    block.language = std::move(language);
    block.markdown = std::string(text);
    block.firstLine = firstLine;
    block.endLine = endLine;
    std::vector<double> pauses;
    // The pause marks go into a copy that is then parsed, while block.markdown keeps the source as
    // written.
    const std::string marked = kind == Kind::say ? markPauses(text, pauses) : std::string(text);
    InlineMarkdown::Styled styled = markdown ? InlineMarkdown::parse(marked) : InlineMarkdown::Styled{marked, {}};
    if (spoken)
      for (auto& style : styled.styles)
        if (style.strong) style.ink = Script::Block::Ink::stress;
    // Must come before the conversion below, as it finds marks by byte offset. addWords in turn
    // needs the converted styles, because it compares them with word positions in characters.
    addPauseInk(styled);
    // Offsets to characters.
    const std::vector<std::int64_t> characters = characterOffsets(styled.plain);
    for (auto& style : styled.styles) {
      style.start = characters[static_cast<std::size_t>(style.start)];
      style.end = characters[static_cast<std::size_t>(style.end)];
    }
    block.plain = std::move(styled.plain);
    block.styles = std::move(styled.styles);
    // Set for every kind, so a block that is not spoken gets an empty range at the current end of
    // the words.
    block.wordStart = block.wordEnd = static_cast<std::int64_t>(script_.words.size());
    if (spoken) addWords(block, characters, pauses);
    script_.beats.back().blocks.push_back(std::move(block));
  }

  bool skipping = false;

 private:
  // Pause marks get the pause ink, splitting the styles they fall in.
  static void addPauseInk(InlineMarkdown::Styled& styled) {
    using Style = Script::Block::Style;
    const std::string_view mark = Script::Block::pauseMark;
    std::vector<std::int64_t> marks;
    for (std::size_t at = styled.plain.find(mark); at != std::string::npos;
         at = styled.plain.find(mark, at + mark.size()))
      marks.push_back(static_cast<std::int64_t>(at));
    if (marks.empty()) return;
    const auto length = static_cast<std::int64_t>(mark.size());
    // A mark inside a style keeps its flags and link and changes only the ink; outside any style
    // it starts from a plain one.
    const auto inked = [&](std::int64_t at, const Style* around) {
      Style ink = around ? *around : Style{};
      ink.start = at;
      ink.end = at + length;
      ink.ink = Script::Block::Ink::pauseMark;
      return ink;
    };
    // Merges marks and styles in one pass, which relies on both being in order and on styles not
    // overlapping. The mark is 3 bytes long, so a style [0, 9) with a mark at 3 comes out as [0,
    // 3), the inked [3, 6) and [6, 9).
    std::vector<Style> out;
    std::size_t m = 0;
    for (const Style& style : styled.styles) {
      while (m < marks.size() && marks[m] < style.start) out.push_back(inked(marks[m++], nullptr));
      std::int64_t at = style.start;
      for (; m < marks.size() && marks[m] < style.end; ++m) {
        // No piece is made when the mark stands right at the current position, so no empty style
        // results.
        if (marks[m] > at) {
          Style piece = style;
          piece.start = at;
          piece.end = marks[m];
          out.push_back(piece);
        }
        out.push_back(inked(marks[m], &style));
        at = marks[m] + length;
      }
      if (at < style.end) {
        Style piece = style;
        piece.start = at;
        out.push_back(piece);
      }
    }
    while (m < marks.size()) out.push_back(inked(marks[m++], nullptr));
    styled.styles = std::move(out);
  }

  void addWords(Script::Block& block, const std::vector<std::int64_t>& characters, const std::vector<double>& pauses) {
    const std::string& plain = block.plain;
    const std::string_view mark = Script::Block::pauseMark;
    // Moves forward only. The inner scan uses its own index, because one word can touch several
    // styles and the next word may still need the same ones.
    std::size_t style = 0;
    for (SpeechToken& token : speechTokens(plain)) {
      ScriptWord word{std::move(token.word), block.id, token.start, token.end, false, std::nullopt};
      // Words and styles both come in text order.
      while (style < block.styles.size() && block.styles[style].end <= word.start) ++style;
      // Any overlap with a strong style is enough, so a word that is bold only in part counts as
      // stressed.
      for (std::size_t k = style; k < block.styles.size() && block.styles[k].start < word.end; ++k)
        if (block.styles[k].strong) word.stressed = true;
      script_.words.push_back(std::move(word));
    }
    block.wordEnd = static_cast<std::int64_t>(script_.words.size());
    // Each mark's pause goes to the last word of the block that ends at or before it.
    std::size_t next = 0;
    auto word = block.wordStart;
    for (std::size_t at = plain.find(mark); at != std::string::npos; at = plain.find(mark, at + mark.size())) {
      // Text of a type block does not pass through markPauses, so a mark it happens to hold has no
      // length and counts as 0.
      const double length = next < pauses.size() ? pauses[next] : 0;
      ++next;
      const std::int64_t offset = characters[at];
      while (word < block.wordEnd && script_.words[static_cast<std::size_t>(word)].end <= offset) ++word;
      if (word > block.wordStart) script_.words[static_cast<std::size_t>(word - 1)].pauseAfter = length;
    }
  }

  Script& script_;
  std::string paragraph_;
  std::int64_t firstLine_ = 0, endLine_ = 0;
  std::vector<std::string> table_;
  std::int64_t nextId_ = 0;
};

// A fence's info text that reads as text typed on screen.
bool typedFence(std::string_view info) {
  // The whole info text is compared, in any case. An empty one counts as typed, while "cpp" makes
  // a block that is only shown.
  const std::string lower = lowercased(info);
  for (const char* name : {"", "text", "txt", "plain", "say", "md", "markdown"})
    if (lower == name) return true;
  return false;
}

// Only the opening is matched without regard to case, so `start` must be given in lower case. The
// length test keeps the two parts from overlapping, so the callers' substr lengths cannot go below
// zero.
bool endsWithCase(std::string_view text, std::string_view start, std::string_view end) {
  return text.size() >= start.size() + end.size() && lowercased(text.substr(0, start.size())) == start &&
         text.ends_with(end);
}

// The next line break at or after `from` and its length in bytes: LF, VT, FF, CR
// (so CR LF is two breaks), NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR. The
// text's end, of length 0, when there is none.
std::pair<std::size_t, std::size_t> lineBreak(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) return {i, 1};
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return {i, 2};
    // The bytes compare as unsigned, so only the two separators E2 80 A8 and E2 80 A9 fall in the
    // range. A cut-off sequence at the end of the text sorts before both and is no break.
    if (c == 0xE2 && text.substr(i, 3) >= "\u2028" && text.substr(i, 3) <= "\u2029") return {i, 3};
  }
  return {text.size(), 0};
}

// Also accepts spaced rules such as "- - -". parse() asks this before it looks for list items, or
// that line would become a bullet.
bool isRule(std::string_view line) {
  return line.size() >= 3 &&
         std::ranges::all_of(line, [](char c) { return c == '-' || c == '*' || c == '_' || c == ' '; });
}

}  // namespace

// Each line goes to the first branch that fits, so the order of the tests is part of the grammar.
// Open fences and comments come first, which keeps their content from being read as headings or
// tables. Between lines the state is the open fence, the comment flag, and whatever paragraph or
// table the maker still holds.
Script Script::parse(std::string_view markdown, const std::optional<std::filesystem::path>& sourceURL) {
  using Kind = Block::Kind;
  Script script;
  script.sourceURL = sourceURL;
  std::optional<std::string> title;
  bool inMetadata = false, inComment = false;
  std::optional<std::string> fence;  // the open fence's info text
  std::string fenced;
  BlockMaker blocks(script);
  std::size_t start = 0;
  // `<=` gives even an empty text one empty line.
  for (std::int64_t number = 0; start <= markdown.size(); ++number) {
    const auto [end, breakLength] = lineBreak(markdown, start);
    const std::string_view raw = markdown.substr(start, end - start);
    const std::string_view line = trimHorizontalWhitespace(raw);
    const auto [level, text] = heading(line);
    // At the end of the text the break has length 0; stepping by at least 1 moves `start` past the
    // size and ends the loop.
    start = end + std::max<std::size_t>(breakLength, 1);
    if (fence) {
      if (line.starts_with("```") || line.starts_with("~~~")) {
        if (typedFence(*fence))
          blocks.make(Kind::type, fenced, false);
        else
          blocks.make(Kind::show, fenced, false, 0, 0, *fence);
        fence.reset();
        fenced.clear();
      } else {
        // Empty lines at the top of a fence leave no trace, because the newline is added only once
        // there is text. The raw line is used so that indentation survives.
        if (!fenced.empty()) fenced += '\n';
        fenced += raw;
      }
      continue;
    }
    if (inComment) {
      inComment = line.find("-->") == std::string_view::npos;
      continue;
    }
    if (line.starts_with("<!--")) {
      // A comment does not flush the paragraph, so text before and after it is still joined.
      // Anything after "-->" on the closing line is dropped with it.
      inComment = line.find("-->") == std::string_view::npos;
      continue;
    }
    if (line.starts_with("```") || line.starts_with("~~~")) {
      blocks.flushParagraph();
      blocks.flushTable();
      fence = std::string(trimHorizontalWhitespace(line.substr(3)));
      continue;
    }
    if (line.starts_with("|")) {
      blocks.flushParagraph();
      blocks.addTableRow(line);
      continue;
    }
    // Reached only by a line that is not a table row, which ends the table before that line can
    // make a block or a beat.
    blocks.flushTable();
    if (line.empty() || line == ">") {
      blocks.flushParagraph();
      continue;
    }
    // Done before the beat is added below, so the text above a heading stays in the beat it was
    // written in.
    if (level > 0) blocks.flushParagraph();
    // The title makes no beat: "# Talk", "## Intro", "# Part two" give the title and the beats
    // "Intro" and "Part two".
    if (level == 1 && !title) {
      title = std::string(text);
    } else if (level == 1 || level == 2) {
      // Skipping lasts until the next level-1 or level-2 heading that starts a beat. Deeper
      // headings do not end it, and their cues are dropped in make().
      inMetadata = lowercased(text).find("metadata") != std::string::npos;
      blocks.skipping = inMetadata;
      if (!inMetadata)
        script.beats.push_back(Beat{static_cast<std::int64_t>(script.beats.size()), std::string(text), {}});
    } else if (level > 2) {
      blocks.make(Kind::cue, text, true);
    } else if (isRule(line)) {
      blocks.flushParagraph();
    } else if (line.starts_with("[[") && line.ends_with("]]") && line.size() >= 4) {
      blocks.flushParagraph();
      blocks.make(Kind::cue, line.substr(2, line.size() - 4), true);
    } else if (endsWithCase(line, "[cue:", "]")) {
      blocks.flushParagraph();
      // 6 is the five bytes of "[cue:" plus the closing bracket: "[CUE: wave]" has 11 bytes, so 5
      // are taken from offset 5 and trimmed to "wave".
      blocks.make(Kind::cue, trimHorizontalWhitespace(line.substr(5, line.size() - 6)), true);
    } else if (endsWithCase(line, "[note:", "]")) {
      blocks.flushParagraph();
      blocks.make(Kind::note, trimHorizontalWhitespace(line.substr(6, line.size() - 7)), true);
    } else if (line.starts_with(">")) {
      const std::string_view rest = trimHorizontalWhitespace(line.substr(1));
      if (const auto item = listItem(rest)) {
        blocks.flushParagraph();
        blocks.make(Kind::say, *item, true, number, number + 1);
      } else {
        // Quoted and plain lines share one paragraph buffer, so neighbouring ones join into a
        // single block.
        blocks.addToParagraph(rest, number);
      }
    } else if (const auto item = listItem(line)) {
      blocks.flushParagraph();
      // Each item is a complete block; a plain line after it starts a new paragraph and does not
      // continue the item.
      blocks.make(blocks.hasTitledBeat() ? Kind::say : Kind::note, *item, true, number, number + 1);
    } else {
      blocks.addToParagraph(line, number);
    }
  }
  // At most one of the two holds anything here, since a table row flushes the paragraph and any
  // line added to a paragraph has flushed the table.
  blocks.flushParagraph();
  blocks.flushTable();
  // A fence still open at the end of the text keeps its content this way instead of losing it.
  if (fence) blocks.make(Kind::type, fenced, false);
  if (title)
    script.title = *title;
  else if (sourceURL && !sourceURL->stem().empty())
    script.title = sourceURL->stem().string();
  else
    script.title = std::string(untitled);
  return script;
}

// At 150 words a minute, 30 words take 12 s in a say block and 20 s in a type block, whose pace is
// 90. Pause lengths are not added.
double Script::Beat::estimatedSeconds(double wordsPerMinute) const {
  const double pace = wordsPerMinute > 0 ? wordsPerMinute : kDefaultWordsPerMinute;
  double seconds = 0;
  for (const Block& block : blocks)
    seconds += static_cast<double>(block.wordCount()) / (block.kind == Block::Kind::type ? pace * 0.6 : pace) * 60;
  return seconds;
}

// Word ranges grow in block order, so the first block with words has the lowest index. Empty
// blocks are passed over because their wordStart belongs to a word made later, if any.
std::optional<std::int64_t> Script::Beat::firstWordIndex() const {
  for (const Block& block : blocks)
    if (block.wordCount() > 0) return block.wordStart;
  return std::nullopt;
}

// Searching from the back skips beats without words. With first words at 0, none and 40, word 39
// gives beat 0 and word 40 gives beat 2; an index past the last word gives the last beat with
// words.
std::optional<std::int64_t> Script::beatIndex(std::int64_t word) const {
  for (auto b = beats.size(); b-- > 0;)
    if (const auto first = beats[b].firstWordIndex(); first && *first <= word) return static_cast<std::int64_t>(b);
  return std::nullopt;
}

double Script::estimatedSeconds(double wordsPerMinute) const {
  double seconds = 0;
  for (const Beat& beat : beats) seconds += beat.estimatedSeconds(wordsPerMinute);
  return seconds;
}

std::set<std::int64_t> Script::lineEnds() const {
  std::set<std::int64_t> ends;
  std::map<std::int64_t, const Block*> blocks;
  for (const Beat& beat : beats)
    for (const Block& block : beat.blocks) blocks[block.id] = &block;
  std::vector<std::string> characters;
  std::optional<std::int64_t> cutBlock;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const ScriptWord& word = words[w];
    // The test for the last word comes first, so words[w + 1] exists in everything below.
    if (w + 1 == words.size() || words[w + 1].blockId != word.blockId) {
      ends.insert(static_cast<std::int64_t>(w));
      continue;
    }
    const auto block = blocks.find(word.blockId);
    if (block == blocks.end()) continue;
    // Each block's characters once, for all of its words.
    if (cutBlock != word.blockId) {
      characters = characterStrings(block->second->plain);
      cutBlock = word.blockId;
    }
    const auto count = static_cast<std::int64_t>(characters.size());
    // The clamps keep the scan inside the text even if a word's offsets do not fit its block. In
    // "Go. Now" it reads characters 2 and 3, finds the full stop and marks "Go".
    const std::int64_t from = std::clamp<std::int64_t>(word.end, 0, count);
    const std::int64_t to = std::clamp<std::int64_t>(words[w + 1].start, from, count);
    for (std::int64_t k = from; k < to; ++k)
      if (const std::string& c = characters[static_cast<std::size_t>(k)];
          c == "." || c == "!" || c == "?" || c == ":" || c == ";") {
        ends.insert(static_cast<std::int64_t>(w));
        break;
      }
  }
  return ends;
}

std::vector<std::string> Script::contextualStrings() const {
  constexpr std::size_t kMost = 100;
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Beat& beat : beats)
    for (const Block& block : beat.blocks) {
      if (block.kind != Block::Kind::say) continue;
      const std::string& plain = block.plain;
      for (std::size_t start = 0; start < plain.size();) {
        // Pieces end at any white space, a no-break or thin space too.
        std::size_t end = start, next = start;
        while (end < plain.size()) {
          auto at = static_cast<std::int32_t>(end);
          UChar32 c = 0;
          // Moves `at` past one code point and gives a negative value for malformed bytes, which
          // are kept as part of the piece.
          U8_NEXT(plain.data(), at, static_cast<std::int32_t>(plain.size()), c);
          next = static_cast<std::size_t>(at);
          if (c >= 0 && u_isUWhiteSpace(c)) break;
          end = next;
        }
        const std::string_view piece = trimPunctuation(std::string_view(plain).substr(start, end - start));
        // Steps over the white space that ended the piece, so the loop advances even when the
        // piece is empty.
        start = end < plain.size() ? next : end;
        if (characterCount(piece) <= 2) continue;
        const std::vector<std::string> characters = characterStrings(piece);
        bool unusual = false;
        for (std::size_t k = 0; k < characters.size() && !unusual; ++k) {
          const UChar32 c = toUnicode(characters[k]).char32At(0);
          // A capital at the start is ordinary, so "Hello" is left out, while "eBook" passes for
          // its inner capital and "2nd" for its digit.
          unusual = (k > 0 && u_isUUppercase(c)) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        }
        // Only unusual forms reach the set, so an earlier "ebook" does not keep a later "eBook"
        // out.
        if (!unusual || !seen.insert(lowercased(piece)).second) continue;
        out.emplace_back(piece);
        if (out.size() == kMost) return out;
      }
    }
  return out;
}

// Walks the matched pairs of spoken and script words in spoken order and looks for places where
// the script position falls back. If script words 0 to 5 are read and then 3 onwards, the pair for
// the second 3 is the restart, and the abandoned attempt is the spoken words matched to 3, 4 and
// 5.
std::vector<Retake> findRetakes(const Script& script, std::span<const Word> words, std::span<const double> markersMs) {
  constexpr std::int64_t kMarkedAfterMs = 1500;
  if (script.words.empty() || words.empty()) return {};
  std::vector<std::string> scriptTokens;
  scriptTokens.reserve(script.words.size());
  for (const ScriptWord& word : script.words) scriptTokens.push_back(word.token);
  std::vector<std::string> spoken;
  std::vector<std::size_t> wordOf;
  // A take word can give several tokens or none, so wordOf leads from a token back to the word
  // that holds its times.
  for (std::size_t w = 0; w < words.size(); ++w)
    for (SpeechToken& token : speechTokens(words[w].text)) {
      spoken.push_back(std::move(token.word));
      wordOf.push_back(w);
    }
  const auto pairs = alignWords(spoken, scriptTokens);
  std::vector<Retake> out;
  std::int64_t furthest = -1;
  std::size_t floor = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [t, s] = pairs[k];
    const auto position = static_cast<std::int64_t>(s);
    // Standing still or falling back by one script word still counts as reading on.
    if (position >= furthest - 1) {
      furthest = std::max(furthest, position);
      continue;
    }
    if (k + 1 < pairs.size()) {
      const std::size_t g = pairs[k + 1].second;
      // A jump back must be confirmed by the next match landing 1 to 4 script words further on.
      // Otherwise it is taken for a chance match and `furthest` stays as it was. The last pair has
      // no successor and needs no confirmation.
      if (!(s < g && g <= s + 4)) continue;
    }
    // Lowered to the restart, so the second reading counts as progress and is not reported word by
    // word.
    furthest = position;
    if (k == 0 || pairs[k - 1].first < floor || pairs[k - 1].second < s) continue;
    // Goes back over the matches at or beyond the restart position, which is the stretch about to
    // be read again. Matches before `floor` belong to an earlier attempt.
    std::size_t first = k - 1;
    while (first > 0 && pairs[first - 1].first >= floor && pairs[first - 1].second >= s) --first;
    const std::size_t start = pairs[first].first;
    // An attempt of fewer than two spoken tokens is not reported.
    if (t - start < 2) continue;
    const std::size_t from = wordOf[start], restart = wordOf[t];
    Retake retake;
    retake.sourceFromMs = words[from].startMs;
    retake.sourceToMs = words[restart].startMs;
    retake.beat = script.beatIndex(position);
    // Takes every word of the take in between, including those that matched nothing in the script.
    for (std::size_t w = from; w < restart; ++w) retake.text += (w > from ? " " : "") + words[w].text;
    // For an attempt from 4000 to 6000 ms, a marker at 7400 counts and one at 7600 does not.
    retake.marked = std::ranges::any_of(
        markersMs, [&](double m) { return retake.sourceFromMs <= m && m <= retake.sourceToMs + kMarkedAfterMs; });
    out.push_back(std::move(retake));
    // The next attempt can begin no earlier than this restart, so reported attempts do not share
    // spoken tokens.
    floor = t;
  }
  return out;
}

}  // namespace brevanto
