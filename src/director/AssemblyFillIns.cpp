/*
 * Turns manifests and the JSON text of tool answers into plain values for the assembly. The JSON
 * readers take text through parsed(), which makes a parse failure an empty optional, and check the
 * type of a field before reading it, so a malformed answer yields an empty result instead of an
 * exception. Recordings are compared in the form standardized() gives, while results keep the
 * spelling they came with. The functions share no state and need no order of calls.
 */
#include "director/AssemblyFillIns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "foundation/Text.h"

namespace fs = std::filesystem;

namespace brevanto::ShootAssembly {
namespace {

// Works on the text of the path: symbolic links are not followed. Trailing slashes go after
// normalising, which keeps them, so "/takes/a/../b/" and "/takes/b" compare equal; a lone "/"
// stays.
std::string standardized(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  std::string out = absolute.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::optional<Json> parsed(std::string_view text) {
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Both at least four characters long (not bytes: "café" is four) and alike in
// their first four.
bool sameStart(const std::string& a, const std::string& b) {
  return characterCount(a) >= 4 && characterCount(b) >= 4 && firstCharacters(a, 4) == firstCharacters(b, 4);
}

}  // namespace

TakeMedia takeMedia(std::string project, const Manifest& manifest, const std::optional<std::string>& camera,
                    std::vector<Word> words) {
  const auto has = [&](ProjectBundle::Track track) {
    return std::ranges::find(manifest.tracks, track) != manifest.tracks.end();
  };
  TakeMedia media;
  media.project = std::move(project);
  const double durationMs = manifest.duration * 1000;
  // Tested after the multiplication, so a product that overflows also becomes 0, as do NaN and
  // negative durations.
  media.durationMs = std::isfinite(durationMs) && durationMs > 0 ? durationMs : 0;
  media.hasScreen = has(ProjectBundle::Track::screen);
  media.hasMicrophone = has(ProjectBundle::Track::microphone);
  if (media.hasMicrophone) media.words = std::move(words);
  if (has(ProjectBundle::Track::camera))
    media.cameraFile = std::string(ProjectBundle::fileName(ProjectBundle::Track::camera));
  // Runs after the default file name is set, because a listed camera replaces it. The first entry
  // with the id wins, and if none matches the default stands.
  if (camera && manifest.cameras)
    for (const Manifest::CameraInfo& info : *manifest.cameras)
      if (info.deviceID == *camera) {
        media.cameraFile = info.file;
        const double offset = info.startOffset.value_or(0) * 1000;
        media.cameraOffsetMs = std::isfinite(offset) ? offset : 0;
        break;
      }
  return media;
}

std::set<std::string> standardizedPaths(const std::set<std::string>& paths) {
  std::set<std::string> out;
  for (const std::string& path : paths) out.insert(standardized(path));
  return out;
}

std::vector<FootageCandidate> footageCandidates(std::string_view storyBoardAnswer, const Gap& gap,
                                                const std::set<std::string>& avoiding) {
  const std::optional<Json> answer = parsed(storyBoardAnswer);
  if (!answer || !answer->is_object()) return {};
  const auto beats = answer->find("beats");
  if (beats == answer->end() || !beats->is_array() || beats->empty() || !beats->front().is_object()) return {};
  const Json& beat = beats->front();
  const auto candidates = beat.find("candidates");
  if (candidates == beat.end() || !candidates->is_array()) return {};
  // A list with anything but objects in it is not the board's answer.
  if (!std::ranges::all_of(*candidates, [](const Json& c) { return c.is_object(); })) return {};
  // Both sides of the comparison are standardized here, so callers may pass the avoided paths in
  // any spelling.
  const std::set<std::string> avoided = standardizedPaths(avoiding);
  std::vector<FootageCandidate> out;
  for (const Json& candidate : *candidates) {
    const auto project = candidate.find("project");
    const auto from = candidate.find("from_s");
    const auto to = candidate.find("to_s");
    if (project == candidate.end() || !project->is_string()) continue;
    if (avoided.contains(standardized(project->get<std::string>()))) continue;
    if (from == candidate.end() || !from->is_number() || to == candidate.end() || !to->is_number()) continue;
    const double fromS = from->get<double>();
    const double toS = to->get<double>();
    // A reversed range gives a negative length and is dropped here too; a length of exactly one
    // second passes.
    if (!std::isfinite(fromS) || !std::isfinite(toS) || !(toS - fromS >= kShortestFootageS)) continue;
    const auto track = candidate.find("track");
    const bool camera = track != candidate.end() && track->is_string() && track->get<std::string>() == "camera";
    // The gap is in milliseconds, the candidate in seconds: 4 to 12 s for a 3000 ms gap gives 4 to
    // 7 s, while 4 to 6 s stays whole and covers only part of the gap.
    out.push_back({project->get<std::string>(), camera ? "camera" : "screen", fromS,
                   std::min(fromS + gap.durationMs / 1000, toS)});
  }
  return out;
}

std::string ownFootageLine(const FootageCandidate& placed) {
  char span[96];
  std::snprintf(span, sizeof span, "%.1f\u2013%.1f s", placed.fromS, placed.toS);
  // The slash has to go first, since the stem of a path ending in "/" is empty.
  std::string folder = placed.recording;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "your footage: " + fs::path(folder).stem().string() + " " + span;
}

std::vector<std::string> stockSearchTerms(std::string_view query) {
  std::vector<std::string> out;
  if (!query.empty()) out.emplace_back(query);
  for (std::string& word : words(query))
    if (!word.empty()) out.push_back(std::move(word));
  return out;
}

bool clipMatches(const Json& hit, const std::vector<std::string>& gapWords) {
  if (!hit.is_object()) return false;
  std::string text;
  if (const auto title = hit.find("title"); title != hit.end() && title->is_string()) text = title->get<std::string>();
  // Tags count only as a list of texts.
  if (const auto tags = hit.find("tags");
      tags != hit.end() && tags->is_array() && std::ranges::all_of(*tags, [](const Json& t) { return t.is_string(); }))
    for (const Json& tag : *tags) text += " " + tag.get<std::string>();
  // Opens up hyphenated tags, so that "coffee-shop" can match on "shop" alone. The gap's words are
  // compared as given.
  std::ranges::replace(text, '-', ' ');
  // One matching pair is enough: "cooking" fits "cooked" through "cook", but "car" does not fit
  // "cars", having only three characters.
  for (const std::string& clipWord : words(text))
    for (const std::string& gapWord : gapWords)
      if (clipWord == gapWord || sameStart(clipWord, gapWord)) return true;
  return false;
}

std::string stockLine(const Json& hit) {
  const auto title = hit.find("title");
  if (title != hit.end() && title->is_string()) return "stock: " + title->get<std::string>();
  const auto id = hit.find("id");
  return "stock: " + (id != hit.end() && id->is_string() ? id->get<std::string>() : std::string());
}

// An empty list is a valid answer and gives an empty vector; nullopt means the text was no list of
// objects.
std::optional<std::vector<Json>> jsonObjectList(std::string_view text) {
  const std::optional<Json> list = parsed(text);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<Json> out;
  for (const Json& entry : *list) {
    if (!entry.is_object()) return std::nullopt;
    out.push_back(entry);
  }
  return out;
}

}  // namespace brevanto::ShootAssembly
