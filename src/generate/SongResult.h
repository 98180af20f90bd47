#pragma once
// What a song job was made from, kept as "song.json" in its job folder beside the
// song, so that the song's view can show its words and settings again.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "foundation/Json.h"

namespace brevanto {

using RunValues = std::map<std::string, Json>;

struct SongResult {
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
    // Writes "song.json" into `folder`, made with its parents when missing.
    void save(const std::filesystem::path& folder) const;
  };
};

}  // namespace brevanto
