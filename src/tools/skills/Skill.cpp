/*
 * Reads a skill's instruction text. Parsing normalises the text, finds the two fence lines, hands
 * the lines between them to the field reader and keeps what follows as the body. The field reader
 * gathers one value at a time in a pending record, which is closed when the next key or the end
 * arrives. Body summaries and UTF-8 checking stand apart from that path.
 */
#include "tools/skills/Skill.h"

#include <cstdint>

#include "foundation/Text.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

namespace {

constexpr std::size_t kSummaryCharacters = 300;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

// Continues after each match, so inserted text is never searched again. `from` must not be empty,
// or the loop would stay in place.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(from, at)) != std::string::npos; at = next + from.size()) {
    out.append(text, at, next - at);
    out += to;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// The pieces are views into `text`, which must outlive them unchanged. There is always at least
// one piece, and a trailing separator yields an empty last one.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(separator, at)) != std::string_view::npos; at = next + separator.size())
    pieces.push_back(text.substr(at, next - at));
  pieces.push_back(text.substr(at));
  return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

struct Pending {
  std::string key;
  bool literal = false;
  std::vector<std::string> lines;
};

// Closes the pending field, if any. Literal values keep their line breaks; others drop blank lines
// and join with spaces, so "Use for", "", "charts" becomes "Use for charts". Trimming comes before
// unquoting so that the quotes sit at the ends. A repeated key replaces the earlier value.
void finish(std::optional<Pending>& pending, std::map<std::string, std::string>& fields) {
  if (!pending) return;
  std::string value;
  if (pending->literal) {
    value = join(pending->lines, "\n");
  } else {
    std::vector<std::string> kept;
    for (auto& line : pending->lines)
      if (!line.empty()) kept.push_back(line);
    value = join(kept, " ");
  }
  fields[pending->key] = SkillFrontMatter::unquote(trimWhitespace(value));
  pending.reset();
}

}  // namespace

std::filesystem::path Skill::fileURL() const {
  if (builtIn) return folder / (name + std::string(SkillLibrary::kBuiltInSuffix));
  return folder / SkillLibrary::kInstructionFile;
}

std::map<std::string, std::string> SkillFrontMatter::parseFields(const std::vector<std::string_view>& lines) {
  std::map<std::string, std::string> fields;
  std::optional<Pending> pending;
  for (const std::string_view line : lines) {
    const std::string_view text = trimWhitespace(line);
    if (text.starts_with('#')) continue;
    // An indented or blank line continues the open field, so a colon inside an indented line
    // doesn't start a new key.
    if (pending && (line.empty() || line.front() == ' ' || line.front() == '\t' || text.empty())) {
      pending->lines.emplace_back(text);
      continue;
    }
    // Splits at the first colon only: "description: Use when: asked" keeps "Use when: asked" as
    // its value.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    finish(pending, fields);
    Pending next;
    next.key = lowercased(trimWhitespace(text.substr(0, colon)));
    const std::string value = trimmed(text.substr(colon + 1));
    // A bare block marker, alone or with one more character as in ">-", is not stored as text; the
    // value comes from the lines below. Anything longer that starts with ">" or "|" is an ordinary
    // value.
    if (!value.empty() && (value.front() == '>' || value.front() == '|') && characterCount(value) <= 2) {
      next.literal = value.front() == '|';
    } else {
      next.lines.push_back(value);
    }
    pending = std::move(next);
  }
  // No further key follows the last field, so it has to be closed here.
  finish(pending, fields);
  return fields;
}

std::string SkillFrontMatter::unquote(std::string_view value) {
  // The length test keeps a lone quote character from counting as both ends of a pair.
  if (value.size() < 2 || value.front() != value.back() || (value.front() != '"' && value.front() != '\''))
    return std::string(value);
  std::string inner(value.substr(1, value.size() - 2));
  if (value.front() == '\'') return replaceAll(std::move(inner), "''", "'");
  return replaceAll(replaceAll(std::move(inner), "\\\"", "\""), "\\\\", "\\");
}

// Expects "\n" line ends, since paragraphs are split at "\n\n". Blocks opening with a heading or
// code fence are passed over: "# Title\n\nDraws\ncharts." gives "Draws charts.". Returns an empty
// string when no paragraph qualifies.
std::string SkillFrontMatter::summary(std::string_view body) {
  for (const std::string_view piece : split(body, "\n\n")) {
    const std::string_view paragraph = trimWhitespace(piece);
    if (paragraph.empty() || paragraph.starts_with('#') || paragraph.starts_with("```")) continue;
    std::vector<std::string> lines;
    for (const std::string_view line : split(paragraph, "\n"))
      if (!line.empty()) lines.emplace_back(line);
    return std::string(firstCharacters(join(lines, " "), kSummaryCharacters));
  }
  return {};
}

SkillFrontMatter SkillFrontMatter::parse(std::string_view input) {
  std::string text = replaceAll(std::string(input), "\r\n", "\n");
  if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  // These views point into `text`, so it must not be modified from here on; the line-end and byte
  // order mark edits come first for that reason.
  const std::vector<std::string_view> lines = split(text, "\n");

  // The answer for each early return below: no fields, and the whole text as body.
  SkillFrontMatter none;
  none.body = trimmed(text);
  std::size_t open = 0;
  while (open < lines.size() && trimWhitespace(lines[open]).empty()) ++open;
  if (open == lines.size() || trimWhitespace(lines[open]) != "---" || open + 1 == lines.size()) return none;
  std::size_t close = open + 1;
  // The first closing line ends the search, so later "---" lines stay in the body. If none is
  // found, the opening line counts as ordinary text.
  while (close < lines.size() && trimWhitespace(lines[close]) != "---" && trimWhitespace(lines[close]) != "...")
    ++close;
  if (close == lines.size()) return none;

  const auto fields = parseFields(
      {lines.begin() + static_cast<std::ptrdiff_t>(open) + 1, lines.begin() + static_cast<std::ptrdiff_t>(close)});
  SkillFrontMatter read;
  const auto field = [&](const char* key) -> std::optional<std::string> {
    const auto found = fields.find(key);
    // A key with an empty value reads the same as a missing key.
    if (found == fields.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  read.name = field("name");
  read.description = field("description");
  std::string body;
  for (std::size_t i = close + 1; i < lines.size(); ++i) {
    if (i > close + 1) body += '\n';
    body += lines[i];
  }
  read.body = trimmed(body);
  return read;
}

bool isWellFormedUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t scalar;
    // C0 and C1 are excluded because they could only begin overlong forms, and bytes above F4
    // would exceed U+10FFFF. A stray continuation byte falls through to the refusal.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      scalar = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      scalar = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      scalar = b & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the input, before its bytes are read.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      scalar = (scalar << 6) | (c & 0x3F);
    }
    // Lead bytes alone can't rule out overlong forms or surrogates: E0 80 AF decodes to 0x2F,
    // below 0x800, and ED A0 80 to 0xD800. Both are refused.
    if ((length == 3 && scalar < 0x800) || (length == 4 && (scalar < 0x10000 || scalar > 0x10FFFF)) ||
        (scalar >= 0xD800 && scalar <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace brevanto
