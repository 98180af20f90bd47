/*
 * Pure helpers that turn edit times, text and paths into values a timeline document can hold. Text
 * passes through one chain: decodeAt splits bytes into code points, xmlCharacters keeps those
 * xmlAllows accepts, and escaped replaces the markup characters in what remains. Segment lengths
 * divide by playedSpeed, so a zero, negative or non-finite speed never reaches the division. The
 * skipped map belongs to the caller: tallyLooks adds to it and savedSentence lists its keys.
 */
#include "export/TimelineText.h"

#include <cmath>
#include <limits>
#include <system_error>

namespace brevanto::TimelineText {

namespace fs = std::filesystem;

std::int64_t timebase(std::int64_t framesPerSecond) { return framesPerSecond < 1 ? 1 : framesPerSecond; }

std::int64_t frames(double ms, std::int64_t timebase) {
  // At a timebase of 30, 50 ms gives 0.05 × 30 = 1.5, which rounds to 2 frames.
  const double v = std::round(ms / 1000 * static_cast<double>(timebase));
  // These checks must stay ahead of the cast: converting NaN or an out-of-range double to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; anything at or beyond it (or below -2^63) has no
  // 64-bit value.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

namespace {

bool xmlAllows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the well-formed UTF-8 sequence at i and its code point; 0 when the
// bytes there are not one (a stray continuation byte, an overlong form, a cut end).
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t& out) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  std::size_t n = 0;
  // least is the smallest code point that needs n bytes. C0 80 decodes to 0, below 0x80, so it is
  // refused as overlong.
  char32_t c = 0, least = 0;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 2, then 130, then 8364, which is U+20AC.
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  if (c < least) return 0;
  out = c;
  return n;
}

}  // namespace

std::string xmlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = decodeAt(text, i, c);
    if (n == 0) {
      // Skips one byte only, so a valid character right after a broken lead byte is still found.
      ++i;
      continue;
    }
    if (xmlAllows(c)) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string escaped(std::string_view text) {
  std::string out;
  // One pass over the input means the "&" of an entity just written is not escaped again.
  for (const char c : xmlCharacters(text)) {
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
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string encodedPath(std::string_view path) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up; 0xC3 becomes "%C3".
    // "%" is not in kKept, so a "%" in a file name becomes "%25".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kKept.find(ch) != kKept.npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

double playedSpeed(const Timeline::Segment& segment) {
  return std::isfinite(segment.speed) && segment.speed > 0 ? segment.speed : 1.0;
}

double editLengthMs(const Timeline::Segment& segment) {
  const double source = segment.sourceEndMs - segment.sourceStartMs;
  // A 6,000 ms range at speed 2 lasts 3,000 ms. A NaN length also fails the comparison and counts
  // 0.
  return (source > 0 ? source : 0.0) / playedSpeed(segment);
}

void tallyLooks(const EditDocument& document, std::map<std::string, std::int64_t>& skipped) {
  if (document.captions) skipped["captions"] += 1;
  bool layouts = !document.canvas.backdrop.isNone();
  // Any one segment is enough, and the category still goes up by just 1.
  for (const auto& s : document.timeline.segments) layouts = layouts || s.layout || s.design;
  if (layouts) skipped["layouts and backgrounds"] += 1;
  if (document.grade || document.effect) skipped["colour and effects"] += 1;
}

fs::path absoluteFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::absolute(folder, ec);
  if (ec) return folder;
  out = out.lexically_normal();
  // A trailing separator would give "folder//file".
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

fs::path itemFile(const fs::path& bundleFolder, const std::string& file) {
  if (file.starts_with("/")) return fs::path(file);
  return bundleFolder / file;
}

std::string savedSentence(std::string_view fileName, const std::map<std::string, std::int64_t>& skipped) {
  std::string out = "Saved " + std::string(fileName);
  if (skipped.empty()) return out + ".";
  out += ". Not included: ";
  bool first = true;
  // Names come in the map's sorted order. The count is not looked at, so a category present with 0
  // would still be listed.
  for (const auto& [name, count] : skipped) {
    if (!first) out += ", ";
    out += name;
    first = false;
  }
  return out + ".";
}

}  // namespace brevanto::TimelineText
