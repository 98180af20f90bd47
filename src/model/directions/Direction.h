#pragma once
// Thread: any (plain values; the built-in tables are made once, safely, on first
// use). A direction: a named recipe for one kind of video (what it promises, its
// pace, a template of beats with word budgets, its cutting, captions, music,
// transitions, zooms and ending, the platforms it suits, what to ask first and what
// to check after). Fourteen are built in, five more are the Director's shoot
// formats, and the person's own, taught from videos they like, are kept in
// directions.json (model/directions/CustomDirections.h). No windows here, so that
// the plan records below the start screen can use it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"
#include "model/directions/ShotSpec.h"
#include "model/looks/SegmentLayout.h"

namespace brevanto {

struct Direction {
  struct BeatSlot {
    std::string role;  // "hook", "problem", …; compared as written
    std::int64_t maxWords = 0;
    std::vector<std::string> cueTypes;  // "camera", "screen", "graphic", "broll", "code"
    std::optional<std::string> camera;  // "none", "bubble", "split", "full"
    std::optional<double> seconds;
    std::vector<ShotSpec> shots;
    std::optional<GraphicCue> graphic;

    // From the camera text, compared exactly: "none" screen, "bubble" pip, "split"
    // stack when the frame is vertical and split otherwise, "full" camera; any other
    // text, or none, gives no layout.
    std::optional<SegmentLayout> layout(bool vertical) const;
    // "hook" and "cta" keep their budgets when a direction is fitted to a length.
    bool isFixed() const { return role == "hook" || role == "cta"; }

    bool operator==(const BeatSlot&) const = default;
    static BeatSlot fromJson(const Json& j);  // "role" and "maxWords" required
    Json toJson() const;
  };

  struct Music {
    std::string mood = "light";
    std::vector<std::int64_t> bpmRange{90, 110};
    bool duck = true;
    bool operator==(const Music&) const = default;
    static Music fromJson(const Json& j);  // every key required
    Json toJson() const;
  };

  struct Zoom {
    std::string mode = "click";  // "script", "click" or "cursor"
    std::int64_t leadMs = 300;
    std::int64_t tailMs = 600;
    bool operator==(const Zoom&) const = default;
    static Zoom fromJson(const Json& j);  // every key required
    Json toJson() const;
  };

  // The lengths and paces a stored direction may carry; others are refused where
  // they are read.
  static constexpr double kLongestSeconds = 86'400;
  static constexpr std::int64_t kFastestWpm = 1000;

  std::string id;
  std::string title;
  std::string promise;
  std::string preview = "freestyle";
  double defaultDurationS = 60;  // more than 0, at most a day
  std::vector<std::string> aspect{"16:9"};
  std::int64_t wpm = 150;  // 1 to 1000
  std::vector<BeatSlot> beatTemplate;
  std::string scenePacing = "a cut every 4–6 s";
  double cutDensity = 12;
  std::string captionStyle = "clean, 2 lines, bottom";
  Music music;
  std::string transitions = "straight cuts";
  Zoom zoom;
  std::optional<std::string> palette;
  std::optional<std::string> graphicsKit;
  std::string ctaStyle = "one clear action";
  std::vector<std::string> platformTargets;
  std::vector<std::string> intakeQuestions;
  std::vector<std::string> reviewChecklist;
  std::optional<DirectorInfo> director;  // a shoot format's filming data

  bool operator==(const Direction&) const = default;
  // "id", "title" and "beatTemplate" required; every other key has its default.
  // Throws DecodingError for a wrong type or a length or pace out of range.
  static Direction fromJson(const Json& j);
  Json toJson() const;

  // The fourteen built-in directions, "product-launch" first, "freestyle" last;
  // "feature-tour" and "founder-story" carry their Director shots.
  static const std::vector<Direction>& presets();
  // The Director's five own shoot formats: "yc-launch", "walk-talk",
  // "couch-interview", "problem-solution", "testimonial".
  static const std::vector<Direction>& directorFormats();
  // The built-in direction of that id (exact), else the Director format; none.
  static std::optional<Direction> find(std::string_view id);

  // A shoot format: it has filming data and some beat lists shots.
  bool isDirectorFormat() const;
  struct PlannedShot {
    std::size_t beat = 0;  // the beat's place in the template
    BeatSlot slot;         // the beat, fitted to the length
    ShotSpec shot;
  };
  // Every shot of the beats fitted to `seconds` (the default length when none), in
  // story order.
  std::vector<PlannedShot> plannedShots(std::optional<double> seconds = std::nullopt) const;
  struct TeaserShot {
    std::string id;
    double seconds = 0;
    bool operator==(const TeaserShot&) const = default;
  };
  // The teaser cut: the shots marked for it, stretched or squeezed to `seconds`
  // (the format's teaser length, else 15 s) around a closing graphic of at most
  // 3 s. A length shorter than that end card leaves the others at 0 s.
  std::vector<TeaserShot> teaserCut(std::optional<double> seconds = std::nullopt) const;

  // The beat template fitted to `seconds`: the hook and cta keep their budgets, the
  // other beats share what is left at the direction's pace (never under a quarter
  // of their own budgets, never under 4 words); fixed beat lengths and their shots
  // are scaled too when every beat has one.
  std::vector<BeatSlot> scaledBeats(double seconds) const;
  // The direction as instructions for the language model, for `seconds` (its own
  // default length when none).
  std::string promptText(std::optional<double> seconds = std::nullopt) const;
};

}  // namespace brevanto
