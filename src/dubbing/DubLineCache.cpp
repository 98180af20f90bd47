/*
 * Keeps finished takes in a folder of the bundle, each described by a small JSON entry named after
 * a hash of what determines the speech. A caller derives the key from a line's text, voice,
 * language, pace and variant, then looks it up or stores an entry under it. Both check the key and
 * the entry's file name before building a path. The same inputs must always give the same key, so
 * any change to how it is joined leaves earlier entries unfound.
 */
#include "dubbing/DubLineCache.h"

#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "dubbing/DubLanguages.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"

namespace brevanto::DubLineCache {

namespace fs = std::filesystem;

namespace {

const auto kEntryFields = std::tuple{
    field("file", &Entry::file),
    field("spokenMs", &Entry::spokenMs),
    field("words", &Entry::words),
};

// A key is what this program made: hex digits only, so it never leads a path away.
bool plainKey(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The name comes from a JSON file on disk, so it must be a single path component: no separators of
// either kind, no dot names and no NUL, which would cut the path short in system calls.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Every run of Unicode white space (line breaks and the narrow no-break space of
// French punctuation included) as one space, none at the ends.
std::string foldedWhitespace(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(trimmed.data());
  const auto length = static_cast<int32_t>(trimmed.size());
  std::string out;
  bool inSpace = false;
  for (int32_t i = 0; i < length;) {
    const int32_t from = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and gives a negative c for ill-formed bytes; those are
    // copied unchanged, so differing broken texts don't fold into one.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!inSpace) out += ' ';
      inSpace = true;
      continue;
    }
    out.append(trimmed.substr(std::size_t(from), std::size_t(i - from)));
    inSpace = false;
  }
  return out;
}

}  // namespace

Entry Entry::fromJson(const Json& j) { return decodeFields<Entry>(j, kEntryFields); }
Json Entry::toJson() const { return encodeFields(*this, kEntryFields); }

fs::path folder(const fs::path& bundle) { return bundle / "dub" / DubScript::kCacheFolder; }

std::string key(std::string_view text, const DubVoice& voice, std::string_view language, double pace, int variant) {
  // A model that speaks without a speed gets "-", so changing the pace of its lines still finds
  // the same take.
  std::string pacePart = "-";
  if (!speaksWithoutSpeed(voice.model)) {
    char buffer[32];
    // Two decimals make paces such as 1.0 and 1.001 share the key part "1.00".
    std::snprintf(buffer, sizeof buffer, "%.2f", pace);
    pacePart = buffer;
  }
  const std::string code = DubLanguages::dubCode(language);
  // The separator keeps neighbouring parts apart: "ab" then "c" must not hash like "a" then "bc".
  const char sep = '\x1F';
  std::string joined = "v1";
  for (const std::string_view part :
       {std::string_view(voice.spokenBySarvam() ? "sarvam" : "elevenLabs"), std::string_view(voice.model),
        std::string_view(voice.id), std::string_view(code), std::string_view(pacePart)}) {
    joined += sep;
    joined += part;
  }
  joined += sep;
  joined += foldedWhitespace(text);
  // Variant 0 adds nothing, while variant 2 appends "take 2" and so gets an entry of its own
  // beside the first.
  if (variant > 0) {
    joined += sep;
    joined += "take " + std::to_string(variant);
  }
  // 32 hex digits, within the 64 that plainKey() accepts.
  return sha256Hex(sha256(joined)).substr(0, 32);
}

// A miss and a damaged entry look alike to the caller: any std::exception while reading gives
// none, as does an entry whose sound file is gone.
std::optional<Entry> lookup(std::string_view key, const fs::path& bundle) {
  if (!plainKey(key)) return std::nullopt;
  try {
    Entry entry = Entry::fromJson(parseJsonFile(folder(bundle) / (std::string(key) + ".json")));
    if (!plainName(entry.file)) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(folder(bundle) / entry.file, ec)) return std::nullopt;
    return entry;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Only the entry is written here. Until the file it names is in the same folder, lookup() gives
// none for this key.
void store(std::string_view key, const Entry& entry, const fs::path& bundle) {
  if (!plainKey(key) || !plainName(entry.file)) throw FileError("That isn't a take of the cache.", 0);
  writeFileAtomically(folder(bundle) / (std::string(key) + ".json"), dumpCompact(entry.toJson()));
}

std::set<int> cachedLineIDs(const DubScript& script, const fs::path& bundle) {
  std::set<int> ids;
  for (const auto& l : script.lines)
    if (l.translation && !l.hasCurrentTake() &&
        lookup(key(*l.translation, script.voice, script.targetLanguage, l.pace, l.variant), bundle))
      ids.insert(l.id);
  return ids;
}

}  // namespace brevanto::DubLineCache
