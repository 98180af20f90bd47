/*
 * Converts shots, graphic cues and director details to and from JSON, turns their short codes into
 * readable labels, and supplies a few ready-made values. Each of the three types has one field
 * table that drives both directions of its conversion. A shot keeps raw codes such as "screen" or
 * "corner-card", and the label functions translate a code only when asked, so labels can change
 * without touching stored data. The ready-made cues are shared constants, while the ready-made
 * shot is built afresh for each caller.
 */
#include "model/directions/ShotSpec.h"

#include <cctype>
#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// The quoted names are the JSON keys, used for both reading and writing. Renaming one changes what
// is written and also stops documents with the old key from filling that member.
const auto kSpecFields = std::tuple{
    field("id", &ShotSpec::id),
    field("seconds", &ShotSpec::seconds),
    field("source", &ShotSpec::source),
    field("size", &ShotSpec::size),
    field("angle", &ShotSpec::angle),
    field("eyeline", &ShotSpec::eyeline),
    field("movement", &ShotSpec::movement),
    field("support", &ShotSpec::support),
    field("action", &ShotSpec::action),
    field("camera", &ShotSpec::camera),
    field("layout", &ShotSpec::layout),
    field("locationRole", &ShotSpec::locationRole),
    field("words", &ShotSpec::words),
    field("note", &ShotSpec::note),
    field("tallSize", &ShotSpec::tallSize),
    field("tallLayout", &ShotSpec::tallLayout),
    field("teaser", &ShotSpec::teaser),
    field("over", &ShotSpec::over),
    field("heightM", &ShotSpec::heightM),
    field("pace", &ShotSpec::pace),
    field("subject", &ShotSpec::subject),
    field("fps", &ShotSpec::fps),
    field("fill", &ShotSpec::fill),
};

// The key is "template", but the member is templateName because template is a reserved word in
// C++.
const auto kCueFields = std::tuple{
    field("template", &GraphicCue::templateName),
    fieldOr("region", &GraphicCue::region),
    field("atMs", &GraphicCue::atMs),
    field("durationMs", &GraphicCue::durationMs),
    fieldOr("vars", &GraphicCue::vars),
};

const auto kDirectorFields = std::tuple{
    field("tagline", &DirectorInfo::tagline),
    field("cameras", &DirectorInfo::cameras),
    field("minCameras", &DirectorInfo::minCameras),
    field("people", &DirectorInfo::people),
    field("prompter", &DirectorInfo::prompter),
    field("locations", &DirectorInfo::locations),
    field("reframe", &DirectorInfo::reframe),
    field("still", &DirectorInfo::still),
    field("teaserSeconds", &DirectorInfo::teaserSeconds),
};

// Template name and region are both strings, so swapping them compiles unnoticed. A nullopt time
// leaves that time unset, which is different from 0, and vars keeps its default.
GraphicCue cue(std::string templateName, std::string region, std::optional<double> atMs,
               std::optional<double> durationMs) {
  GraphicCue c;
  c.templateName = std::move(templateName);
  c.region = std::move(region);
  c.atMs = atMs;
  c.durationMs = durationMs;
  return c;
}

}  // namespace

std::string_view shotSizeName(ShotSize size) { return toText(size); }
// The result is optional, so callers must deal with a name that gives no size.
std::optional<ShotSize> shotSizeNamed(std::string_view name) { return fromText<ShotSize>(name); }

std::string shotSizeAbbreviation(ShotSize size) {
  std::string text(shotSizeName(size));
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative
  // values other than EOF, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string_view shotSizeLabel(ShotSize size) {
  // There is no default case, so a compiler with switch warnings on can point out a size added to
  // the enum but not given a label here.
  switch (size) {
    case ShotSize::ecu:
      return "Extreme close-up";
    case ShotSize::cu:
      return "Close-up";
    case ShotSize::mcu:
      return "Medium close-up";
    case ShotSize::ms:
      return "Medium";
    case ShotSize::mws:
      return "Medium wide";
    case ShotSize::ws:
      return "Wide";
    case ShotSize::ews:
      return "Extreme wide";
  }
  // Reached only by a value outside the listed sizes, such as one cast from a bad integer; it then
  // reads as a medium shot.
  return "Medium";
}

// The table is needed for labels that capitalising can't produce, such as "broll" to "B-roll" and
// "generate" to "Generated". A source not listed still gets a label from its own text.
std::string shotSourceLabel(std::string_view source) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"camera", "Camera"}, {"screen", "Screen"},      {"graphic", "Graphic"},
      {"broll", "B-roll"},  {"generate", "Generated"}, {"drone", "Drone"},
  };
  for (const auto& [raw, label] : kLabels)
    if (raw == source) return std::string(label);
  return capitalizedWords(source);
}

// One table covers angles, eyelines, movements and camera letters, so a code must mean the same
// thing in all of them. Matching is case-sensitive: "A" is the main camera, but "a" falls through
// to the general rule.
std::string shotCodeLabel(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"eye", "Eye level"},
      {"slightly-low", "Slightly low"},
      {"ots", "Over the shoulder"},
      {"pov", "Point of view"},
      {"lens", "To lens"},
      {"off-left", "Off lens, left"},
      {"off-right", "Off lens, right"},
      {"walk-lead", "Walk, camera leads"},
      {"walk-follow", "Walk, camera follows"},
      {"walk-side", "Walk, tracking"},
      {"selfie-walk", "Selfie walk"},
      {"A", "A \u00B7 main camera"},
      {"B", "B \u00B7 second angle"},
      {"W", "W \u00B7 walking camera"},
      {"S", "S \u00B7 screen"},
      {"G", "G \u00B7 graphic"},
      {"D", "D \u00B7 drone"},
  };
  for (const auto& [raw, label] : kLabels)
    if (raw == code) return std::string(label);
  // Unlisted codes are spelled out from their own text: "high-angle" becomes "high angle" before
  // the words are capitalised.
  std::string spaced(code);
  for (char& c : spaced)
    if (c == '-') c = ' ';
  std::string out = capitalizedWords(spaced);
  // Capitalising leaves the abbreviation as "Ots", so it is put back in capitals: "Ots Left"
  // becomes "OTS Left". The search is case-sensitive, so "Shots" is untouched. The replacement has
  // the same length, so moving on by 3 lands just past it.
  for (std::size_t at = out.find("Ots"); at != std::string::npos; at = out.find("Ots", at + 3))
    out.replace(at, 3, "OTS");
  return out;
}

ShotSpec ShotSpec::fromJson(const Json& j) { return decodeFields<ShotSpec>(j, kSpecFields); }
Json ShotSpec::toJson() const { return encodeFields(*this, kSpecFields); }

// Members not set here keep the defaults of ShotSpec. The length and word count belong together:
// 36 words in 15 seconds is 2.4 words a second, so change both to keep that pace.
ShotSpec ShotSpec::cornerCardDemo(std::string id, std::string note) {
  ShotSpec s;
  s.id = std::move(id);
  s.seconds = 15;
  s.source = "screen";
  s.camera = "S";
  s.layout = "corner-card";
  s.locationRole = "desk";
  s.words = 36;
  s.note = std::move(note);
  s.tallLayout = "card";
  return s;
}

GraphicCue GraphicCue::fromJson(const Json& j) { return decodeFields<GraphicCue>(j, kCueFields); }
Json GraphicCue::toJson() const { return encodeFields(*this, kCueFields); }

// Made once and handed out by const reference, like the three cues below; copy it before adding
// vars or moving it. It starts at 400 ms and runs 4100 ms, so it ends at 4500 ms.
const GraphicCue& GraphicCue::backedLockup() {
  static const GraphicCue c = cue("backed-lockup", "bottom-third", 400, 4100);
  return c;
}
const GraphicCue& GraphicCue::featureCallout() {
  // Only the start is fixed; the duration stays unset, so code reading this cue must not assume a
  // value.
  static const GraphicCue c = cue("feature-callout", "top-right", 600, std::nullopt);
  return c;
}
const GraphicCue& GraphicCue::problemFrame() {
  // Both times are unset, so check each optional before reading it.
  static const GraphicCue c = cue("problem-frame", "full", std::nullopt, std::nullopt);
  return c;
}
const GraphicCue& GraphicCue::lowerThird() {
  // Starts at 800 ms and lasts 4000 ms, ending at 4800 ms.
  static const GraphicCue c = cue("lower-third", "bottom-third", 800, 4000);
  return c;
}

DirectorInfo DirectorInfo::fromJson(const Json& j) { return decodeFields<DirectorInfo>(j, kDirectorFields); }
Json DirectorInfo::toJson() const { return encodeFields(*this, kDirectorFields); }

}  // namespace brevanto
