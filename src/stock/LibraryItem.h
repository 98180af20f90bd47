#pragma once
// Thread: any. One item of the lumasto library as every consumer sees it (also the
// description of any media a tool resolved), and the library's settings and texts
// that the catalogue and the service client share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace brevanto {

struct LibraryItem {
  enum class Kind { music, sound, image, video };
  Kind kind = Kind::music;
  std::string id;
  std::string title;
  std::string url;  // the media file's address
  std::optional<double> durationMs;
  std::vector<std::string> tags;
  std::optional<std::string> credit;
  std::optional<std::string> licence;
  std::optional<std::string> thumbURL;

  bool operator==(const LibraryItem&) const = default;

  static std::string_view rawText(Kind kind);  // "music", "sound", "image", "video"
  static std::optional<Kind> kindNamed(std::string_view text);
  Json toJson() const;
  static LibraryItem fromJson(const Json& j);  // throws JsonError
};

namespace lumasto_text {
// A category as a title: every "-" a space, each word capitalised ("city-skyline" ->
// "City Skyline").
std::string capitalisedWords(std::string text);
}  // namespace lumasto_text

namespace lumasto_settings {
// The service's base address (text); absent or empty: kDefaultBaseURL.
inline constexpr std::string_view baseURL = "lumasto.baseURL";
inline constexpr std::string_view kDefaultBaseURL = "https://api.lumasto.com";
}  // namespace lumasto_settings

}  // namespace brevanto
