#pragma once
// Thread: any (plain values). A video plan: the assistant's proposal for cutting one
// screen recording into a short product video, kept as "plan.json" in the project
// bundle. It holds the brief, the storyboard (a quoted hook and the beats after it,
// each keeping stretches of the recording), the length the storyboard keeps and
// where the plan stands (proposed, approved, applied).
//
// Times are seconds of the source recording. Every record reads and writes one JSON
// object whose keys are its field names; optional fields are left out when absent
// (never null) and a missing required key fails the whole record. Times, lengths and
// durations beyond a year either way are refused where they are read, so nothing
// downstream meets a value no recording could have.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
#include "model/directions/Direction.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/SegmentLayout.h"
#include "model/looks/Transition.h"

namespace brevanto {

struct Timeline;
struct Word;
struct VideoBrief;
namespace PlanCheck {
struct Result;
}
namespace PlanEdits {
struct Result;
}

// A stretch of the recording.
struct PlanRange {
  double fromSeconds = 0;
  double toSeconds = 0;
  // true: a screen-only moment in which nothing needs to be said. Absent and false
  // are different values, but both mean a spoken moment.
  std::optional<bool> silent;

  bool isSilent() const { return silent.value_or(false); }
  bool operator==(const PlanRange&) const = default;
  static PlanRange fromJson(const Json& j);
  Json toJson() const;
};

// Text or a graphic shown with the hook or a beat.
struct PlanOnScreen {
  std::string text;
  std::optional<std::string> templateName;  // key "template": a graphics template; absent for a custom graphic
  std::optional<std::map<std::string, std::string>> variables;
  std::optional<double> durationSeconds;

  bool operator==(const PlanOnScreen&) const = default;
  static PlanOnScreen fromJson(const Json& j);
  Json toJson() const;
};

// One zoom inside a beat; its centre is a fraction of the frame (0.5 when absent).
struct PlanZoom {
  double fromSeconds = 0;
  double toSeconds = 0;
  double scale = 1;
  std::optional<double> x;
  std::optional<double> y;

  bool operator==(const PlanZoom&) const = default;
  static PlanZoom fromJson(const Json& j);
  Json toJson() const;
};

struct PlanMusic {
  std::string mood;
  std::optional<int> bpm;
  std::optional<std::string> file;

  bool operator==(const PlanMusic&) const = default;
  static PlanMusic fromJson(const Json& j);
  Json toJson() const;
};

struct PlanEndCard {
  std::string title;
  std::optional<std::string> cta;
  std::optional<std::string> handle;
  std::optional<double> durationSeconds;

  bool operator==(const PlanEndCard&) const = default;
  static PlanEndCard fromJson(const Json& j);
  Json toJson() const;
};

// The opening: what is said first, quoted from the transcript, and where.
struct PlanHook {
  std::string text;
  PlanRange range;
  std::optional<PlanOnScreen> onScreen;

  bool operator==(const PlanHook&) const = default;
  static PlanHook fromJson(const Json& j);
  Json toJson() const;
};

struct PlanBeat {
  std::string purpose;            // what the beat does in the story, in words
  std::vector<PlanRange> ranges;  // the moments it keeps, in playing order
  std::optional<PlanOnScreen> onScreen;
  std::optional<PlanZoom> zoom;
  std::optional<SegmentLayout> layout;
  std::optional<Transition::Kind> transitionIn;

  bool operator==(const PlanBeat&) const = default;
  static PlanBeat fromJson(const Json& j);
  Json toJson() const;
};

struct Storyboard {
  std::string title;
  PlanHook hook;
  std::vector<PlanBeat> beats;  // after the hook, in playing order
  std::optional<PlanMusic> music;
  std::optional<PlanEndCard> endCard;
  std::optional<double> targetSeconds;  // replaces the brief's length as the target

  bool operator==(const Storyboard&) const = default;
  static Storyboard fromJson(const Json& j);
  Json toJson() const;

  // Every beat without a layout gets one from the direction's beat template: the
  // first unused slot (other than the hook's) whose role its purpose names, else the
  // slot at the beat's relative position. Beats with a layout keep it and use no slot.
  Storyboard applyingDirectionLayouts(const Direction& direction, bool vertical) const;

  // The hook's range, then every beat's ranges, beats in order.
  std::vector<PlanRange> allRanges() const;

  // Checks the storyboard against the recording it cuts (PlanCheck.h): the words in
  // any order, the known graphics templates (none: templates are not checked) and
  // the recording's length in ms. Never fails; every finding is a problem text.
  PlanCheck::Result validate(const VideoBrief& brief, std::span<const Word> words,
                             const std::optional<std::set<std::string>>& templates, double durationMs) const;
  // Checks one range (PlanCheck.h) against words sorted by start; appends at most one
  // problem and returns the normalised range, or the range as given on a problem.
  static PlanRange checkRange(std::string_view label, const PlanRange& range, std::span<const Word> sortedWords,
                              double durationMs, std::vector<std::string>& problems);
};

struct VideoBrief {
  std::string goal;
  std::string audience;
  double lengthSeconds = 0;  // the target unless the storyboard sets one
  std::optional<CanvasStyle::Aspect> aspect;
  std::vector<std::string> tone;
  std::vector<std::string> mustInclude;  // may be empty
  std::optional<std::string> direction;  // absent: freestyle

  bool operator==(const VideoBrief&) const = default;
  static VideoBrief fromJson(const Json& j);
  Json toJson() const;
};

struct VideoPlan {
  enum class Status { proposed, approved, applied };

  static constexpr std::string_view fileName = "plan.json";
  // A plan is a few kilobytes; a file anywhere near this is not one and is not read.
  static constexpr std::uintmax_t largestFileBytes = 4'000'000;
  static constexpr OwnFileKind ownFile{"plan-unreadable-", largestFileBytes};

  std::string id;  // eight lower-case hexadecimal digits
  Status status = Status::proposed;
  VideoBrief brief;
  Storyboard storyboard;  // with the ranges as validation normalised them
  double keptSeconds = 0;
  // When the plan was made, in seconds since 2001-01-01 00:00:00 UTC; written as an
  // internet date-time in whole seconds ("2026-01-05T09:30:12Z").
  double created = 0;

  bool operator==(const VideoPlan&) const = default;
  static VideoPlan fromJson(const Json& j);
  Json toJson() const;

  // The file's text: pretty-printed with sorted keys, so saving the same plan twice
  // gives the same bytes. Throws EncodingError or Error (a date no file can hold).
  std::string encoded() const;
  // Parses and decodes a file's text. Throws DecodingError naming the failing key.
  static VideoPlan decode(std::string_view text);

  // Writes plan.json into the bundle folder (which must exist), replacing any
  // earlier one atomically; an earlier one that does not decode is set aside first
  // (writeOwnFile), and the sentence returned says where (empty otherwise). Throws
  // what encoding or writing throws; an earlier file stays as it was on failure.
  std::string save(const std::filesystem::path& bundleFolder) const;
  // The plan in a bundle folder. plan.json is read only as a regular file inside the
  // folder and under largestFileBytes. A missing one is no plan; one that does not
  // decode is set aside beside itself and the answer says where
  // (foundation/OwnFiles.h). Throws FileError when it is there but cannot be read.
  static OwnFile<VideoPlan> load(const std::filesystem::path& bundleFolder);

  // The edit operations that turn the timeline's cut into the storyboard's
  // (PlanEdits.h). Never fails and changes none of its inputs.
  static PlanEdits::Result buildCut(const Storyboard& storyboard, const Timeline& timeline,
                                    std::span<const Word> words);
};

template <>
struct EnumTable<VideoPlan::Status> {
  static constexpr std::array<std::pair<VideoPlan::Status, std::string_view>, 3> entries{{
      {VideoPlan::Status::proposed, "proposed"},
      {VideoPlan::Status::approved, "approved"},
      {VideoPlan::Status::applied, "applied"},
  }};
};

// How a plan names a canvas shape: "Same as recording", "16:9", "9:16", "1:1", "4:5".
std::string_view planAspectLabel(CanvasStyle::Aspect aspect);

// Seconds since 2001-01-01 00:00:00 UTC of a moment (the form of VideoPlan::created).
double planSeconds(std::chrono::system_clock::time_point moment);

// The variables handed to a graphics template for an on-screen item: the given
// variables when there are any; else, when the template's main text variable is
// named, that one variable set to the text; else none. The two are never merged.
std::map<std::string, std::string> planTemplateVariables(
    const std::string& text, const std::optional<std::map<std::string, std::string>>& variables,
    const std::optional<std::string>& key);

// The transcript's words said inside a span of seconds: those starting before
// to − 80 ms and ending after from + 80 ms, in the given order, joined by single
// spaces (empty when none).
std::string spokenText(std::span<const Word> words, double fromSeconds, double toSeconds);

}  // namespace brevanto
