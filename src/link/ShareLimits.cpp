/*
 * Holds the checks and conversions applied to a share: its size limit, its link, its file name and
 * its digest. They keep no state and can be called in any order. The name cleaning is the involved
 * one: it works on UTF-8 bytes in fixed steps, each relying on the one before.
 */
#include "link/ShareLimits.h"

#include <algorithm>

#include <QUrl>

#include "foundation/Sha256.h"
#include "foundation/Text.h"

namespace brevanto {

// Ids match exactly, letter case included. The view returned points at a constant and stays valid.
std::optional<std::string_view> ShareOptions::formatLabel(std::string_view id) {
  for (const auto& [known, label] : formats)
    if (known == id) return label;
  return std::nullopt;
}

std::int64_t ShareLimits::maxBytes(const SharedItem& item) {
  if (item.takeID) return maxTakeBytes;
  // A shoot counts only when it names a shot; without one the ordinary file limit holds.
  if (item.shoot && item.shoot->shot) return maxTakeBytes;
  return maxFileBytes;
}

std::string ShareLimits::limitText(std::int64_t limit) { return std::to_string(limit / (1024 * 1024)); }

bool ShareLimits::isWebAddress(const std::optional<std::string>& url) {
  if (!url) return false;
  const QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == "http" || scheme == "https";
}

namespace {

// The line-breaking characters, by their UTF-8 forms; "\r\n" counts as one.
constexpr std::array<std::string_view, 8> kBreaks{"\r\n", "\n",       "\v",           "\f",
                                                  "\r",   "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
// Horizontal white space trimmed from both ends.
constexpr std::array<std::string_view, 19> kSpaces{" ",
                                                   "\t",
                                                   "\xC2\xA0",
                                                   "\xE1\x9A\x80",
                                                   "\xE2\x80\x80",
                                                   "\xE2\x80\x81",
                                                   "\xE2\x80\x82",
                                                   "\xE2\x80\x83",
                                                   "\xE2\x80\x84",
                                                   "\xE2\x80\x85",
                                                   "\xE2\x80\x86",
                                                   "\xE2\x80\x87",
                                                   "\xE2\x80\x88",
                                                   "\xE2\x80\x89",
                                                   "\xE2\x80\x8A",
                                                   "\xE2\x80\xAF",
                                                   "\xE2\x81\x9F",
                                                   "\xE3\x80\x80",
                                                   "\xE1\xA0\x8E"};

// Gives the length in bytes of the first entry that matches, or 0. The order of the set matters:
// "\r\n" stands before "\r", so the pair is taken as one break.
std::size_t startsWithAny(std::string_view text, const auto& set) {
  for (const auto& s : set)
    if (text.starts_with(s)) return s.size();
  return 0;
}

std::size_t endsWithAny(std::string_view text, const auto& set) {
  for (const auto& s : set)
    if (text.ends_with(s)) return s.size();
  return 0;
}

}  // namespace

// Example: "in/a:b\r\nc.txt/" loses its last slash, then "in/", and becomes "a-b-c.txt".
// Backslashes do not divide a path here; they turn into "-" within the name.
std::string ShareLimits::safeFileName(std::string_view name) {
  // 1. The last part; trailing slashes do not count.
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // 2. Separators and line breaks become "-".
  std::string cleaned;
  // Goes byte by byte, yet leaves other characters whole: a multi-byte break matches only from its
  // lead byte, and the ASCII separators never occur inside a longer UTF-8 character.
  for (std::size_t i = 0; i < name.size();) {
    if (const std::size_t n = startsWithAny(name.substr(i), kBreaks)) {
      cleaned += '-';
      i += n;
    } else if (name[i] == '\\' || name[i] == ':') {
      cleaned += '-';
      ++i;
    } else {
      cleaned += name[i++];
    }
  }
  // 3. Trimmed.
  std::string_view trimmed = cleaned;
  // Each round removes one space character, which may be up to three bytes long, until none
  // matches. Line breaks at the ends are already "-" and therefore stay.
  for (std::size_t n; (n = startsWithAny(trimmed, kSpaces));) trimmed.remove_prefix(n);
  for (std::size_t n; (n = endsWithAny(trimmed, kSpaces));) trimmed.remove_suffix(n);
  // 4-5.
  if (std::ranges::all_of(trimmed, [](char c) { return c == '-' || c == '.'; })) return "document";
  // The test above also holds for an empty name, so what reaches this point has at least one
  // character other than "-" and ".".
  return std::string(firstCharacters(trimmed, 120));
}

// Returns the digest's raw 32 bytes, not hex digits. The length is passed along because the bytes
// may include zeros.
std::string ShareLimits::sha256(const std::filesystem::path& file) {
  const Sha256Digest digest = sha256OfFile(file);
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace brevanto
