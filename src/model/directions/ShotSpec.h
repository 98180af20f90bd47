#pragma once
// Thread: any (plain values; the shared cues are made once, safely, on first use).
// The words a directed shoot describes its shots in: how big the person is in the
// frame, the angle, where they look, how the camera moves and what holds it, which
// camera films it, where, and with how many words; a graphic placed in a beat; and
// what a shoot format needs beyond its beats (cameras, people, prompter, places).
// Stored in shoot plans and in the formats, with their field names as JSON keys.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Direction;

// Framing sizes, from extreme close-up to extreme wide; stored by these names.
enum class ShotSize { ecu, cu, mcu, ms, mws, ws, ews };

template <>
struct EnumTable<ShotSize> {
  using K = ShotSize;
  static constexpr std::array<std::pair<K, std::string_view>, 7> entries{{
      {K::ecu, "ecu"},
      {K::cu, "cu"},
      {K::mcu, "mcu"},
      {K::ms, "ms"},
      {K::mws, "mws"},
      {K::ws, "ws"},
      {K::ews, "ews"},
  }};
};

// The size's stored name ("mcu").
std::string_view shotSizeName(ShotSize size);
// The size named exactly so; none for any other text.
std::optional<ShotSize> shotSizeNamed(std::string_view name);
// The size's abbreviation on a slate ("MCU").
std::string shotSizeAbbreviation(ShotSize size);
// "Medium close-up".
std::string_view shotSizeLabel(ShotSize size);

// What records a shot: "camera", "screen", "graphic", "broll", "generate", "drone",
// or any other word, kept as it is.
using ShotSource = std::string;
// "B-roll" for "broll", "Generated" for "generate"; an unknown word capitalised.
std::string shotSourceLabel(std::string_view source);

// The label of an angle, eyeline, movement, support or camera letter ("To lens",
// "A · main camera"); any other code with "-" made a space, capitalised word by
// word, and "Ots" written "OTS".
std::string shotCodeLabel(std::string_view code);

struct ShotSpec {
  // The values the planner, the shot editor and the shot tools offer.
  static constexpr std::array<std::string_view, 8> kAngles{"eye",           "slightly-low", "high", "profile",
                                                           "three-quarter", "ots",          "pov",  "top-down"};
  static constexpr std::array<std::string_view, 3> kEyelines{"lens", "off-left", "off-right"};
  static constexpr std::array<std::string_view, 16> kMovements{
      "static", "handheld", "walk-lead",   "walk-follow", "walk-side",   "push-in", "pull-out", "pan",
      "tilt",   "orbit",    "selfie-walk", "rise-reveal", "push-reveal", "dronie",  "top-down", "tracking"};
  static constexpr std::array<std::string_view, 7> kSupports{"tripod", "gimbal", "handheld", "selfie-stick",
                                                             "desk",   "mount",  "drone"};
  static constexpr std::array<std::string_view, 6> kCameraLetters{"A", "B", "W", "S", "G", "D"};

  std::string id{};
  double seconds = 0;
  ShotSource source = "camera";
  std::optional<ShotSize> size{};
  std::optional<std::string> angle{};
  std::optional<std::string> eyeline{};  // "lens": the person looks into the lens
  std::optional<std::string> movement{};
  std::optional<std::string> support{};
  std::optional<std::string> action{};  // what the person does ("seated-couch")
  std::optional<std::string> camera{};  // the camera letter
  std::optional<std::string> layout{};
  std::optional<std::string> locationRole{};
  std::optional<std::int64_t> words{};  // the word budget of its lines
  std::optional<std::string> note{};
  std::optional<ShotSize> tallSize{};  // size and layout in a vertical plan, where they differ
  std::optional<std::string> tallLayout{};
  std::optional<bool> teaser{};  // part of the teaser cut
  std::optional<bool> over{};    // laid over the start of its beat: adds no length
  std::optional<std::vector<double>> heightM{};
  std::optional<std::string> pace{};
  std::optional<std::string> subject{};
  std::optional<std::int64_t> fps{};
  std::optional<std::string> fill{};

  bool operator==(const ShotSpec&) const = default;
  // "id", "seconds" and "source" required; a size that is none of the seven fails.
  static ShotSpec fromJson(const Json& j);
  Json toJson() const;

  // One screen shot of a feature tour's demo: 15 s at the desk, the person in a
  // corner card (a card above the screen when vertical), 36 words.
  static ShotSpec cornerCardDemo(std::string id, std::string note);
};

// A graphic template placed in a beat or a shot, with its words.
struct GraphicCue {
  std::string templateName{};    // stored as "template"
  std::string region = "full";   // absent on reading: "full"
  std::optional<double> atMs{};  // from the start of its beat
  std::optional<double> durationMs{};
  std::map<std::string, std::string> vars{};

  bool operator==(const GraphicCue&) const = default;
  static GraphicCue fromJson(const Json& j);  // "template" required
  Json toJson() const;

  // The cues several formats share, each with no words yet.
  static const GraphicCue& backedLockup();
  static const GraphicCue& featureCallout();
  static const GraphicCue& problemFrame();
  static const GraphicCue& lowerThird();
};

// What filming a shoot format needs beyond its beats.
struct DirectorInfo {
  std::string tagline;
  std::map<std::string, std::string> cameras;  // camera letter to what that camera does
  std::int64_t minCameras = 1;
  std::int64_t people = 1;
  std::string prompter = "lines";      // "lines", or "questions" for an interview
  std::vector<std::string> locations;  // location roles, in order of first use
  std::string reframe;
  std::string still;  // the picture on the format's card
  double teaserSeconds = 15;

  bool operator==(const DirectorInfo&) const = default;
  static DirectorInfo fromJson(const Json& j);  // all nine keys required
  Json toJson() const;

  // The seven shoot formats in the order the shelf shows them: "yc-launch",
  // "walk-talk", "couch-interview", "feature-tour", "problem-solution",
  // "testimonial", "founder-story" (the two start-screen presets among them).
  static std::vector<Direction> catalog();
  // The start screen's presets with "feature-tour" and "founder-story" made shoot
  // formats (their filming data, and their beats' lengths, shots and graphics).
  static std::vector<Direction> addDirectorData(std::vector<Direction> presets);
  static Direction featureTour(Direction preset);
  static Direction founderStory(Direction preset);
};

}  // namespace brevanto
