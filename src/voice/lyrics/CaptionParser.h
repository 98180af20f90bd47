#pragma once
// Thread: any. Style captions for the music model: a comma-separated list of short
// English tags. A free caption is cleaned of what the model must not see
// (negations, tempo and key, arrangement instructions, a second lead voice,
// repeats) and held to 25 tags and 400 characters; a caption is also composed
// from its parts with one merged voice phrase.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

namespace SongCaption {

// Each a comma-separated tag list, possibly empty.
struct Parts {
  std::string genre;
  std::string sound;
  std::string voice;  // the person's voice choice, or "instrumental"
  std::string tradition;
  std::string extra;
  bool operator==(const Parts&) const = default;
};

}  // namespace SongCaption

namespace CaptionParser {

std::vector<std::string> pieces(std::string_view caption);
bool isExclusion(std::string_view piece);
bool isKeyOrTempo(std::string_view piece);
bool isLeadVoice(std::string_view piece);
bool isArrangement(std::string_view piece);
bool isNoise(std::string_view piece);
std::vector<std::string> deduplicated(const std::vector<std::string>& pieces);
std::string joinCapped(const std::vector<std::string>& pieces);
// "male and female duet", "choir", "female" or "male", by the first that the text
// speaks of; nothing when it names none.
std::optional<std::string> voiceGender(std::string_view text);
// A tradition's voice phrase with the person's gender put in the place of its own.
std::string mergeVoice(std::string_view phrase, const std::optional<std::string>& gender);

std::string voiceParts(std::string_view caption);
std::string compose(const SongCaption::Parts& parts);

}  // namespace CaptionParser

}  // namespace brevanto
