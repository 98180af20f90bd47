#pragma once
// Thread: any (pure functions of values). What the assembly needs around its tool
// calls when it loads a picked take and fills a shot that has no take: the take's
// media from its manifest, the story board's candidates that may cover a gap, the
// stock searches for a gap and whether a stock clip fits it, and the lines that
// say what filled it.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "director/ShootAssembly.h"
#include "foundation/Json.h"
#include "model/project/Manifest.h"

namespace brevanto::ShootAssembly {

// A picked take's media from its manifest: the camera whose device id is the
// take's `camera` when the manifest lists one (its file, its start offset), else
// "camera.mov" at offset 0 when the take has a camera track, else no camera file.
TakeMedia takeMedia(std::string project, const Manifest& manifest, const std::optional<std::string>& camera,
                    std::vector<Word> words);

// Absolute paths with their "." and ".." components resolved.
std::set<std::string> standardizedPaths(const std::set<std::string>& paths);

// A stretch of another recording that may cover a gap, in that recording's seconds.
struct FootageCandidate {
  std::string recording{};  // as the story board wrote it
  std::string track{};      // "camera" or "screen"
  double fromS{0};
  double toS{0};  // at most the gap's length after fromS
  bool operator==(const FootageCandidate&) const = default;
};
inline constexpr double kShortestFootageS = 1.0;
// The story board's candidates for the gap's one beat, in its order, leaving out
// those from the avoided recordings (compared in standard form), without a text
// project or numeric times, or shorter than a second. An answer that is not JSON
// of that shape gives none.
std::vector<FootageCandidate> footageCandidates(std::string_view storyBoardAnswer, const Gap& gap,
                                                const std::set<std::string>& avoiding);
// "your footage: Kitchen walkthrough 4.0–7.0 s".
std::string ownFootageLine(const FootageCandidate& placed);

// What the stock library is searched for, in order: the whole query, then each
// of its words; empty ones left out, repeats kept.
std::vector<std::string> stockSearchTerms(std::string_view query);
// Whether a stock hit's title and tags share a word with the gap's words, or the
// first four letters of a word of at least four letters.
bool clipMatches(const Json& hit, const std::vector<std::string>& words);
// "stock: " and the hit's title, else its id.
std::string stockLine(const Json& hit);

// The JSON objects of a tool's answer when it is a list of objects only.
std::optional<std::vector<Json>> jsonObjectList(std::string_view text);

}  // namespace brevanto::ShootAssembly
