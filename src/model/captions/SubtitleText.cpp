// SubRip and WebVTT text of caption pages.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"
#include "model/captions/CaptionPage.h"

namespace brevanto {

namespace {

constexpr std::string_view kWebVTTHeader = "WEBVTT\n\n";
constexpr std::string_view kArrow = " --> ";
// Invisible, and keeps a player from reading what follows as markup.
constexpr std::string_view kWordJoiner = "\u2060";
// Past this a millisecond count no longer fits the arithmetic below.
constexpr double kLatestMs = 9.0e18;

// A page's text as cue text: every control character and line or paragraph
// separator becomes a space (a line break would end the cue early), ill-formed UTF-8
// the replacement character, and runs of spaces one space, none at either end.
std::string cueText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t at = 0;
  auto space = [&] {
    if (!out.empty() && out.back() != ' ') out += ' ';
  };
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0) {
      out += "\uFFFD";
    } else if (c == ' ' || u_iscntrl(c) || c == 0x2028 || c == 0x2029) {
      space();
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// SubRip has no escapes, but players read <tags>, {\override} blocks and \N, and
// a text line holding "-->" as the timing of a new cue: a word joiner after the
// opening character (before the ">" of an arrow) leaves the text as it looks.
std::string srtEscaped(std::string_view lines) {
  std::string out;
  out.reserve(lines.size());
  for (char c : lines) {
    if (c == '>' && out.ends_with("--")) out += kWordJoiner;
    out += c;
    if (c == '<' || c == '{' || c == '\\') out += kWordJoiner;
  }
  return out;
}

std::string vttEscaped(std::string_view lines) {
  std::string out;
  out.reserve(lines.size());
  for (char c : lines) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += pieces[i];
  }
  return out;
}

// The cues of the pages: timing and escaped lines, pages without text left out.
template <class Escape>
std::vector<std::string> cues(std::span<const CaptionPage> pages, char separator, Escape escape) {
  std::vector<std::string> out;
  out.reserve(pages.size());
  for (const auto& page : pages) {
    const std::string text = cueText(page.text());
    if (text.empty()) continue;
    // A cue never ends before it starts, whatever times a transcript held.
    out.push_back(subtitleTimestamp(page.startMs, separator) + std::string(kArrow) +
                  subtitleTimestamp(std::max(page.startMs, page.endMs), separator) + "\n" +
                  escape(subtitleLines(text)) + "\n");
  }
  return out;
}

}  // namespace

std::string subtitleLines(std::string_view text) {
  if (characterCount(text) <= CaptionPage::longestSubtitleLine) return std::string(text);
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (pieces.size() < 2) return std::string(text);

  std::size_t bestSplit = 1;
  std::size_t bestLonger = SIZE_MAX;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const std::size_t longer =
        std::max(characterCount(joined(pieces, 0, k)), characterCount(joined(pieces, k, pieces.size())));
    if (longer < bestLonger) {
      bestLonger = longer;
      bestSplit = k;
    }
  }
  return joined(pieces, 0, bestSplit) + "\n" + joined(pieces, bestSplit, pieces.size());
}

std::string subtitleTimestamp(double ms, char separator) {
  double rounded = std::round(ms);
  if (!(rounded > 0)) rounded = 0;  // negative, or not a number
  rounded = std::min(rounded, kLatestMs);
  const auto total = static_cast<std::int64_t>(rounded);
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", total / 3600000, (total / 60000) % 60, (total / 1000) % 60, separator,
                     total % 1000);
}

std::string CaptionPage::srtText(std::span<const CaptionPage> pages) {
  const auto blocks = cues(pages, ',', srtEscaped);
  std::string out;
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    if (n > 0) out += '\n';
    out += fmt::format("{}\n", n + 1);
    out += blocks[n];
  }
  return out;
}

std::string CaptionPage::vttText(std::span<const CaptionPage> pages) {
  std::string out(kWebVTTHeader);
  const auto blocks = cues(pages, '.', vttEscaped);
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    if (n > 0) out += '\n';
    out += blocks[n];
  }
  return out;
}

}  // namespace brevanto
