/*
 * Turns raw lyric text into numbered sung lines tied to the sections whose tags stand above them.
 * Parsing first reduces every kind of newline to a line feed, then takes one text line at a time
 * and sorts it into tag or sung line. Lines and sections point at each other by index, so a copied
 * sheet stays consistent, while inserting or removing entries would break the links. Later lookups
 * match sections by kind, which lets "Verse 2" find "Verse 1".
 */
#include "voice/lyrics/LyricSheet.h"

#include <cstddef>

#include "foundation/Text.h"

namespace brevanto {

namespace {

// The length of the newline other than a line feed that starts at `i`, 0 if none:
// VT, FF and CR are one byte, U+0085 two and U+2028 or U+2029 three.
std::size_t otherNewlineAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0x0B && c <= 0x0D) return 1;
  // The size test comes first, so a sequence cut off at the end of the text counts as ordinary
  // bytes.
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

// "Verse 2 - rap" gives "Verse 2" and "rap"; a hyphen without spaces, as in "Pre-Chorus", does not
// split. At least one part comes back, which parse relies on when it takes the front one.
std::vector<std::string> splitModifiers(std::string_view tag) {
  std::vector<std::string> parts;
  constexpr std::string_view separator = " - ";
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = tag.find(separator, start);
    const std::string_view part = tag.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    parts.emplace_back(trimHorizontalWhitespace(part));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return parts;
}

}  // namespace

std::string LyricSheet::normalizeNewlines(std::string_view text) {
  bool any = false;
  for (std::size_t i = 0; i < text.size() && !any; ++i) any = otherNewlineAt(text, i) > 0;
  if (!any) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool afterCarriageReturn = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      // The carriage return of a CR LF pair has already written the line feed, so this one is
      // dropped; "\r\r\n" therefore gives two.
      if (!afterCarriageReturn) out.push_back('\n');
      afterCarriageReturn = false;
      ++i;
    } else if (const std::size_t n = otherNewlineAt(text, i); n > 0) {
      out.push_back('\n');
      // Must read the byte before the index moves on.
      afterCarriageReturn = text[i] == '\r';
      i += n;
    } else {
      out.push_back(text[i]);
      afterCarriageReturn = false;
      ++i;
    }
  }
  return out;
}

std::optional<std::string> LyricSheet::sectionTag(std::string_view line) {
  if (line.size() <= 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  const std::string_view inner = line.substr(1, line.size() - 2);
  // Keeps "[Verse] [Chorus]" from passing as one tag, since its first and last characters are
  // brackets too.
  if (inner.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return std::string(trimHorizontalWhitespace(inner));
}

std::string LyricSheet::sectionKind(std::string_view name) {
  std::string lower = lowercased(name);
  const auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (lower.starts_with("verse")) return "verse";
  // "Final Chorus" becomes "chorus", but "Pre-Chorus" stays "pre-chorus" and so never pairs with a
  // chorus.
  if (has("chorus") && !has("pre") && !has("post")) return "chorus";
  if (lower == "hook") return "chorus";
  return lower;
}

std::string LyricSheet::Section::kind() const { return sectionKind(name); }

LyricSheet LyricSheet::parse(std::string_view text) {
  LyricSheet sheet;
  const std::string normalized = normalizeNewlines(text);
  const std::string_view all = normalized;
  std::size_t start = 0;
  int number = 0;
  for (;;) {
    const std::size_t end = all.find('\n', start);
    const std::string_view raw =
        all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++number;
    const std::string_view trimmed = trimHorizontalWhitespace(raw);
    if (!trimmed.empty()) {
      if (auto tag = sectionTag(trimmed)) {
        // Split before the tag is moved into raw below; the parts are copies, so the move leaves
        // them intact.
        auto parts = splitModifiers(*tag);
        Section section;
        section.raw = std::move(*tag);
        section.name = std::move(parts.front());
        section.modifiers.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
        section.number = number;
        sheet.sections.push_back(std::move(section));
      } else {
        Line line;
        line.id = static_cast<int>(sheet.lines.size());
        line.number = number;
        line.text = std::string(trimmed);
        // Before any tag the count is 0, which gives the -1 that marks a line without a section.
        line.section = static_cast<int>(sheet.sections.size()) - 1;
        if (sheet.sections.empty()) {
          line.position = line.id;
        } else {
          auto& ids = sheet.sections.back().lineIDs;
          // Read before the id is added, so the first line of a section gets 0.
          line.position = static_cast<int>(ids.size());
          ids.push_back(line.id);
        }
        sheet.lines.push_back(std::move(line));
      }
    }
    // Tested after the piece is handled, so a last line without a newline is still parsed.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return sheet;
}

std::vector<LyricSheet::Section> LyricSheet::choruses() const {
  std::vector<Section> out;
  for (const auto& s : sections)
    if (s.kind() == "chorus") out.push_back(s);
  return out;
}

std::optional<LyricSheet::Line> LyricSheet::partnerLine(int section, int position) const {
  if (section < 0 || section >= static_cast<int>(sections.size())) return std::nullopt;
  const std::string kind = sections[static_cast<std::size_t>(section)].kind();
  for (int k = section - 1; k >= 0; --k) {
    const auto& earlier = sections[static_cast<std::size_t>(k)];
    if (earlier.kind() != kind) continue;
    // The search ends at the nearest section of the kind even when it is too short: a fifth line
    // finds no partner in a four-line verse, whatever earlier verses hold.
    if (position < 0 || position >= static_cast<int>(earlier.lineIDs.size())) return std::nullopt;
    return lines[static_cast<std::size_t>(earlier.lineIDs[static_cast<std::size_t>(position)])];
  }
  return std::nullopt;
}

}  // namespace brevanto
