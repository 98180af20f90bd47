/*
 * Turns the loosely typed values of a song run into a fixed record, keeps that record as JSON in
 * the job folder and reports the finished takes. Made::fromValues is forgiving and fills gaps with
 * empty values, while the fromJson methods insist on their required keys, so toJson has to go on
 * writing those keys. save and read share one decoder for song.json. rank and speechLocale work on
 * their arguments alone.
 */
#include "generate/SongResult.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// A missing key and a value of another type both give an empty string, so a number under "style"
// is dropped rather than converted.
std::string text(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found != values.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
}

// Takes whole and real JSON numbers alike by going through double: 120.9 gives 120 and -3.7 gives
// -3. A number written as a string, such as "120", gives 0.
long long whole(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  if (found == values.end() || !found->second.is_number()) return 0;
  const double n = found->second.get<double>();
  // Truncated; a number no whole number holds counts as none.
  if (!std::isfinite(n) || std::fabs(n) >= 9.0e18) return 0;
  // Casting a double outside the long long range, which ends near 9.22e18, is undefined, so the
  // tests above must come first.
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
  // This reads m.voice, so the voice has to be filled in before it. The match is exact:
  // "instrumental" in lower case would keep its lyrics.
  m.lyrics = m.voice == "Instrumental" ? std::string() : text(values, "lyrics");
  m.bpm = whole(values, "bpm");
  m.seconds = whole(values, "seconds");
  // The run's key is "song_title", while song.json has "title". An empty value becomes nothing, so
  // toJson leaves the key out.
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

SongResult::Made SongResult::Made::fromJson(const Json& j) {
  requireObject(j);
  Made m;
  m.lyrics = readRequired<std::string>(j, "lyrics");
  m.style = readRequired<std::string>(j, "style");
  m.voice = readRequired<std::string>(j, "voice");
  m.language = readRequired<std::string>(j, "language");
  m.tags = readRequired<std::string>(j, "tags");
  m.bpm = readRequired<std::int64_t>(j, "bpm");
  m.key = readRequired<std::string>(j, "key");
  m.seconds = readRequired<std::int64_t>(j, "seconds");
  m.title = readOptional<std::string>(j, "title");
  m.caption = readOptional<std::string>(j, "caption");
  return m;
}

namespace {

// Both save and read pass this decoder on, so a file already there is judged by the same rule in
// both.
SongResult::Made decodeMade(const std::string& bytes) { return decodeJson<SongResult::Made>(parseJson(bytes)); }

}  // namespace

void SongResult::Made::save(const std::filesystem::path& folder) const {
  std::filesystem::create_directories(folder);
  OwnFileReading how;
  how.within = folder;
  (void)writeOwnFile(folder / "song.json", ownFile, decodeMade, toJson().dump(), how);
}

OwnFile<SongResult::Made> SongResult::Made::read(const std::filesystem::path& folder) {
  OwnFileReading how;
  how.within = folder;
  return readOwnFile<Made>(folder / "song.json", ownFile, decodeMade, how);
}

SongResult::Take SongResult::Take::fromJson(const Json& j) {
  requireObject(j);
  Take t;
  t.label = readRequired<std::string>(j, "label");
  t.url = readRequired<std::string>(j, "url");
  t.seconds = readRequired<double>(j, "seconds");
  t.dictionScore = readOptional<int>(j, "dictionScore");
  return t;
}

Json SongResult::Take::toJson() const {
  // JSON has no form for NaN or infinity, and fromJson requires a number here, so such a length is
  // stored as 0.
  Json j = {{"label", label}, {"url", url.string()}, {"seconds", encodeReal(std::isfinite(seconds) ? seconds : 0)}};
  if (dictionScore) j["dictionScore"] = *dictionScore;
  return j;
}

SongResult SongResult::fromJson(const Json& j) {
  requireObject(j);
  SongResult r;
  r.jobID = readRequired<std::string>(j, "jobID");
  r.made = readOptional<Made>(j, "made");
  r.takes = readRequired<std::vector<Take>>(j, "takes");
  return r;
}

Json SongResult::toJson() const {
  Json takeList = Json::array();
  for (const Take& t : takes) takeList.push_back(t.toJson());
  Json j = {{"jobID", jobID}, {"takes", std::move(takeList)}};
  if (made) j["made"] = made->toJson();
  return j;
}

Json SongResult::statusDictionary() const {
  Json list = Json::array();
  for (const Take& t : takes) {
    // Rounds by way of tenths: 183.46 becomes 1834.6, then 1835, then 183.5.
    const double tenths = std::isfinite(t.seconds) ? std::round(t.seconds * 10) / 10 : 0.0;
    Json entry = {{"take", t.label}, {"path", t.url.string()}, {"seconds", tenths}};
    if (t.dictionScore) entry["dictionScore"] = *t.dictionScore;
    list.push_back(std::move(entry));
  }
  Json j = {{"job", jobID}, {"takes", std::move(list)}};
  if (made) {
    j["lyrics"] = made->lyrics;
    j["style"] = made->style;
    j["voice"] = made->voice;
    j["bpm"] = made->bpm;
    j["key"] = made->key;
    j["language"] = made->language;
    // Empty tags are left out of the report, whereas Made::toJson writes them even when empty
    // because fromJson requires the key.
    if (!made->tags.empty()) j["tags"] = made->tags;
    if (made->title) j["title"] = *made->title;
    if (made->caption && !made->caption->empty()) j["caption"] = *made->caption;
  }
  return j;
}

std::optional<std::string> SongResult::speechLocale(std::string_view language) {
  // Keep the 18 in step with the rows. Too large a count would add blank entries, and an empty
  // language would then match one and return an empty locale.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kLocales{{
      {"English", "en-US"},
      {"Spanish", "es-ES"},
      {"Portuguese", "pt-BR"},
      {"Italian", "it-IT"},
      {"French", "fr-FR"},
      {"Russian", "ru-RU"},
      {"Arabic", "ar-SA"},
      {"Chinese (Mandarin)", "zh-CN"},
      {"Cantonese", "yue-CN"},
      {"Hindi", "hi-IN"},
      {"Urdu", "ur-PK"},
      {"Tamil", "ta-IN"},
      {"Telugu", "te-IN"},
      {"Punjabi", "pa-IN"},
      {"Bengali", "bn-IN"},
      {"German", "de-DE"},
      {"Japanese", "ja-JP"},
      {"Korean", "ko-KR"},
  }};
  for (const auto& [name, locale] : kLocales)
    if (name == language) return std::string(locale);
  return std::nullopt;
}

std::vector<SongResult::Take> SongResult::rank(std::vector<Take> takes, std::size_t keep) {
  if (std::ranges::none_of(takes, [](const Take& t) { return t.dictionScore.has_value(); })) return takes;
  // A scored take goes before an unscored one; two scored takes compare by score, and two unscored
  // ones count as equal. The stable sort keeps ties in their given order: with A unscored, B 70, C
  // 90 and D 70 the order is C, B, D, A, and a keep of 2 leaves C and B.
  std::ranges::stable_sort(takes, [](const Take& a, const Take& b) {
    if (a.dictionScore.has_value() != b.dictionScore.has_value()) return a.dictionScore.has_value();
    return a.dictionScore && *a.dictionScore > *b.dictionScore;
  });
  if (keep < takes.size()) takes.resize(keep);
  return takes;
}

}  // namespace brevanto
