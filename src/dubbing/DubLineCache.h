#pragma once
// Thread: any. The take cache of a project, dub/cache: each spoken take stored once
// under a key of everything that shapes its audio, so that asking again for the
// same text, voice, language, pace and variant costs nothing.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dubbing/DubScript.h"

namespace brevanto::DubLineCache {

struct Entry {
  std::string file;  // a plain name inside dub/cache
  double spokenMs = 0;
  std::vector<Word> words;

  bool operator==(const Entry&) const = default;
  static Entry fromJson(const Json& j);
  Json toJson() const;
};

// bundle/dub/cache.
std::filesystem::path folder(const std::filesystem::path& bundle);

// 32 lower-case hex digits of SHA-256 over "v1", the service, the model, the voice
// id, the language's code, the pace ("%.2f", or "-" for a model without speed),
// the text with its white space folded and, for a variant above 0, "take N",
// joined by U+001F.
std::string key(std::string_view text, const DubVoice& voice, std::string_view language, double pace, int variant);

// The entry of a key when it decodes and its audio file, a plain name, is there;
// none otherwise (never an error, nothing deleted).
std::optional<Entry> lookup(std::string_view key, const std::filesystem::path& bundle);
// The lines of a dub not spoken now whose speech the cache already holds: making
// them costs nothing.
std::set<int> cachedLineIDs(const DubScript& script, const std::filesystem::path& bundle);
// Writes the entry beside its audio, atomically. Throws FileError.
void store(std::string_view key, const Entry& entry, const std::filesystem::path& bundle);

}  // namespace brevanto::DubLineCache
