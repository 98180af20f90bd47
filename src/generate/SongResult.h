#pragma once
// What a song job was made from, kept as "song.json" in its job folder beside the
// song, so that the song's view can show its words and settings again.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "foundation/OwnFiles.h"

namespace brevanto {

using RunValues = std::map<std::string, Json>;

struct SongResult {
  struct Take {
    std::string label;  // "A" to "D"
    std::filesystem::path url;
    double seconds = 0;
    std::optional<int> dictionScore;
    bool operator==(const Take&) const = default;
    static Take fromJson(const Json& j);
    Json toJson() const;
  };

  struct Made {
    std::string lyrics;
    std::string style;
    std::string voice;
    std::string language;
    std::string tags;
    long long bpm = 0;
    std::string key;
    long long seconds = 0;
    std::optional<std::string> title;
    std::optional<std::string> caption;
    bool operator==(const Made&) const = default;

    // From a run's resolved values; an absent or mistyped key leaves its field
    // empty (or 0). No words for an instrumental.
    static Made fromValues(const RunValues& values);
    Json toJson() const;
    // song.json's form: every key but "title" and "caption" required, with its type.
    static Made fromJson(const Json& j);
    // A song.json that does not read is kept as this + Unix seconds + ".json".
    static constexpr OwnFileKind ownFile{"song-unreadable-", 4 * 1024 * 1024};
    // Writes "song.json" into `folder` (compact, replaced whole), made with its
    // parents when missing, an earlier one that does not decode set aside first
    // (writeOwnFile); throws what the folder or the write throws.
    void save(const std::filesystem::path& folder) const;
    // The folder's song.json; absent when missing. One not of that form is set aside
    // and the answer says where (foundation/OwnFiles.h); throws FileError when it is
    // there but cannot be read.
    static OwnFile<Made> read(const std::filesystem::path& folder);
  };

  std::string jobID;
  std::optional<Made> made;
  std::vector<Take> takes;
  bool operator==(const SongResult&) const = default;
  static SongResult fromJson(const Json& j);
  Json toJson() const;
  // The result as generate_status reports it: "job", "takes" (each its "take", "path",
  // "seconds" to a tenth and "dictionScore" when scored) and what it was made from.
  Json statusDictionary() const;

  // The locale a take is transcribed in, by the song language's display name
  // (exactly as song.json has it); nothing for a language without one.
  static std::optional<std::string> speechLocale(std::string_view language);
  // Scored takes first, best first, the rest after in their order; cut to `keep`
  // takes, but only when some take has a score (else the list stays whole).
  static std::vector<Take> rank(std::vector<Take> takes, std::size_t keep);
};

}  // namespace brevanto
