#pragma once
// Thread: any (plain values). The choices of the next script on the start screen
// (the brief): a direction or none, a length, a shape, the person's brand, whether
// they are on camera, a storytelling format or none and whether archive footage may
// be used; with the length's wording and the brief as instructions for the model.

#include <optional>
#include <string>
#include <vector>

#include "model/directions/Direction.h"
#include "model/directions/ScriptFormat.h"

namespace brevanto {

// The target length: 30 s, 60 s, 2 min or any other number of seconds.
struct HomeLength {
  enum class Kind { seconds30, seconds60, minutes2, custom };
  Kind kind = Kind::seconds60;
  double customSeconds = 0;  // only for custom

  static HomeLength custom(double seconds) { return {Kind::custom, seconds}; }
  // The first of the choices of exactly that length, else a custom length.
  static HomeLength ofSeconds(double seconds);
  double seconds() const;
  // 30 s, 60 s, 2 min, 5 min, 10 min, 30 min, 1 h.
  static const std::vector<HomeLength>& choices();
  // The chip's and menu's text: "30 s", "60 s", "2 min", else durationText.
  std::string text() const;
  // Seconds in words, to the nearest second: "45 s", "1 min 30 s", "1 h 1 min".
  static std::string durationText(double seconds);

  bool operator==(const HomeLength& other) const {
    return kind == other.kind && (kind != Kind::custom || customSeconds == other.customSeconds);
  }
};

struct HomeBrief {
  static constexpr std::string_view kArchiveOff = "Archive footage: off. Don't add `[note: archive: …]` lines.";
  static constexpr std::string_view kLongRecording =
      "This is a long recording: write an outline (sections with 3–6 talking points and a rough time each, still as "
      "`##` beats) rather than a word-for-word script.";

  std::optional<Direction> direction;
  HomeLength length;
  std::string aspect = "16:9";
  std::optional<std::string> brandName;
  bool cameraOn = false;
  std::optional<ScriptFormat> format;
  bool archive = false;

  bool operator==(const HomeBrief&) const = default;

  // The direction picked: its length (a choice when it is one) and its first shape.
  void choose(const Direction& picked);
  // Words that fit the length at the direction's pace (150 a minute without one).
  std::int64_t spokenWords() const;
  // Whether archive shots are planned: switched on, or the Found footage format.
  bool archiveOn() const { return archive || (format && format->id == "archive"); }
  std::string promptText() const;
};

}  // namespace brevanto
