#include "generate/SongResult.h"

#include <cmath>

#include "foundation/Files.h"

namespace brevanto {

namespace {

std::string text(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found != values.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
}

long long whole(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  if (found == values.end() || !found->second.is_number()) return 0;
  const double n = found->second.get<double>();
  // Truncated; a number no whole number holds counts as none.
  if (!std::isfinite(n) || std::fabs(n) >= 9.0e18) return 0;
  return static_cast<long long>(std::trunc(n));
}

std::optional<std::string> unlessEmpty(std::string s) { return s.empty() ? std::nullopt : std::optional(std::move(s)); }

}  // namespace

SongResult::Made SongResult::Made::fromValues(const RunValues& values) {
  Made m;
  m.style = text(values, "style");
  m.voice = text(values, "voice");
  m.language = text(values, "language");
  m.tags = text(values, "tags");
  m.key = text(values, "key");
  m.lyrics = m.voice == "Instrumental" ? std::string() : text(values, "lyrics");
  m.bpm = whole(values, "bpm");
  m.seconds = whole(values, "seconds");
  m.title = unlessEmpty(text(values, "song_title"));
  m.caption = unlessEmpty(text(values, "caption"));
  return m;
}

Json SongResult::Made::toJson() const {
  Json j = {{"lyrics", lyrics}, {"style", style}, {"voice", voice}, {"language", language},
            {"tags", tags},     {"bpm", bpm},     {"key", key},     {"seconds", seconds}};
  if (title) j["title"] = *title;
  if (caption) j["caption"] = *caption;
  return j;
}

void SongResult::Made::save(const std::filesystem::path& folder) const {
  std::filesystem::create_directories(folder);
  writeFileAtomically(folder / "song.json", toJson().dump(2));
}

}  // namespace brevanto
