#pragma once
// Thread: any (pure functions of values; logo resolution asks the file system
// whether a picture is there). The plan of a filmed shoot's first cut: every shot
// laid end to end on one new timeline, a stretch of its chosen take trimmed to where
// its lines are spoken or an empty stage stretch, the graphic of each beat timed
// over its pieces, the shots that still need footage, the notes for the person and
// the aerial slots. Beside it the operations the assembly tools use around a plan:
// finding a shot's lines in a take, a shot's layout, the timeline of a plan and the
// teaser's stretches.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "director/Shoot.h"
#include "model/timeline/DroneMove.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto::ShootAssembly {

// What the plan needs of one shot's chosen take, read from its project bundle.
struct TakeMedia {
  std::string project{};
  double durationMs{0};
  std::vector<Word> words{};
  bool hasScreen{false};
  bool hasMicrophone{false};
  std::optional<std::string> cameraFile{};  // inside the bundle; none without a camera
  double cameraOffsetMs{0};                 // where the camera file's time zero lies in the take
  bool operator==(const TakeMedia&) const = default;
};

// A stretch of a take, in the take's own time.
struct TakeSource {
  std::string project{};
  std::optional<std::string> cameraFile{};
  bool screen{false};  // the take has a screen track and the shot is a screen shot
  bool microphone{false};
  double cameraOffsetMs{0};
  double fromMs{0};
  double toMs{0};
  bool operator==(const TakeSource&) const = default;
};
// No take material: the join fills it with its filler picture and silence.
struct StageSource {
  bool operator==(const StageSource&) const = default;
};
using Source = std::variant<TakeSource, StageSource>;

// Times below are on the joined timeline, in milliseconds.
struct Piece {
  std::string shotID{};
  std::int64_t beat{0};  // a shot without a beat counts as beat 0
  Source source{StageSource{}};
  double startMs{0};
  double durationMs{0};
  std::string layout{};  // a built-in layout design id or a classic layout
  bool operator==(const Piece&) const = default;
  bool isStage() const { return std::holds_alternative<StageSource>(source); }
};

struct Graphic {
  std::int64_t beat{0};
  std::string templateName{};
  std::string region{};
  double startMs{0};
  double durationMs{0};                       // at least 1000
  std::map<std::string, std::string> vars{};  // "logo" and "backedLogos" as image file names
  std::vector<std::string> images{};          // the paths those names stand for, as written
  bool operator==(const Graphic&) const = default;
};

// A shot that needs footage and has none.
struct Gap {
  std::string shotID{};
  std::string title{};
  ShotSource source{};
  double startMs{0};
  double durationMs{0};
  std::string query{};       // a short footage search query
  bool missingLines{false};  // the shot has lines and a word budget: a voice is missing too
  bool operator==(const Gap&) const = default;
};

struct DroneSlot {
  std::string shotID{};
  std::int64_t beat{0};
  double startMs{0};
  double durationMs{0};  // clipped to the end of the cut
  DroneMove move{DroneMove::still};
  bool over{false};  // plays over the following pieces instead of taking time of its own
  std::optional<std::string> take{};
  std::string fill{"own"};
  bool operator==(const DroneSlot&) const = default;
};

// Pieces in shot order and contiguous from 0; gaps and slots in shot order; graphics
// in beat order.
struct Plan {
  std::vector<Piece> pieces{};
  std::vector<Graphic> graphics{};
  std::vector<Gap> gaps{};
  std::vector<std::string> notes{};
  std::vector<DroneSlot> drone{};
  bool operator==(const Plan&) const = default;
};

inline constexpr double kShortestShotMs = 500;
inline constexpr double kShortestTakePieceMs = 200;
inline constexpr double kLeadInMs = 150;
inline constexpr double kTailMs = 300;
inline constexpr double kShortestGraphicMs = 1000;
inline constexpr double kShortestDroneSlotMs = 500;
// The largest logo picture a graphic takes.
inline constexpr std::uintmax_t kLargestLogoBytes = 32ull * 1024 * 1024;
inline constexpr const char* kSilentGraphicNote =
    ": the voice-over over the graphic wasn't recorded; the graphic plays silent.";

// The words left out of a footage query.
const std::set<std::string, std::less<>>& stopWords();
// The graphic templates under which the cut hides its captions.
const std::set<std::string, std::less<>>& noCaptionTemplates();

// The plan of the cut: `media` has an entry for every shot with a chosen take;
// `tall` when the shoot's aspect is "9:16".
Plan plan(const Shoot& shoot, const std::map<std::string, TakeMedia>& media, bool tall);
// The end of the last piece; 0 for none.
double totalMs(const std::vector<Piece>& pieces);
// The comparable words of a text: bracketed and parenthesised directions left out,
// lower-cased, split at anything but letters, digits and the plain apostrophe,
// which is then dropped ("Don't [smiles] stop (beat) now": dont, stop, now).
std::vector<std::string> words(std::string_view text);
// Where a shot's lines are spoken in a take, in the take's own time: the latest
// attempt at them, with a lead-in and a tail, kept inside the take.
std::pair<double, double> span(std::string_view lines, const std::vector<Word>& words, double durationMs);
// A short footage search query for a shot that has no take.
std::string query(const ShootShot& shot);
// The graphic of a beat timed over its pieces; none without a cue or pieces.
std::optional<Graphic> graphic(std::int64_t beat, const Shoot& shoot, const std::vector<Piece>& pieces);
// The image file name a logo value stands for, unique against `taken` (which it
// joins, lower-cased), with the value appended to `images`; none when the value is
// not "~" or an absolute path to a regular picture file within kLargestLogoBytes.
std::optional<std::string> resolveLogo(std::string_view value, std::set<std::string>& taken,
                                       std::vector<std::string>& images);
// The layout name of a shot's take piece.
std::string layout(const ShootShot& shot, bool tall);
// Sets the segment's design (a built-in id) or classic layout ("camera" for any
// other name).
void applyLayout(std::string_view name, Timeline::Segment& segment);
// The timeline of a plan over the joined recording, with captions hidden under the
// graphics that carry their own words.
Timeline timeline(const std::vector<Piece>& pieces, const std::vector<Graphic>& graphics);
// The teaser's stretches on the joined timeline for (shot id, seconds) entries.
std::vector<std::pair<double, double>> teaserSpans(const std::vector<Piece>& pieces,
                                                   const std::vector<std::pair<std::string, double>>& cut);

}  // namespace brevanto::ShootAssembly
