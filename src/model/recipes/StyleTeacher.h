#pragma once
// Thread: any; pure functions and plain records. Taught edit styles: the numbers
// measured on an example video, the style they make (its words and its edit
// settings), the skill text an agent reads, the tool steps that apply it, and its
// revision from the person's ratings by fixed phrase lists. Nothing here touches
// the disk; the style tools store a style as style.json beside its SKILL.md.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

namespace ReferenceAnalyzer {

// What one example video does, as measured.
struct Stats {
  std::string name;
  double seconds = 0;
  double width = 0;
  double height = 0;
  std::vector<double> cuts;  // seconds, ascending
  double faceShare = 0;
  double faceHeight = 0;
  double faceCenterY = 0;
  double captionShare = 0;
  double captionWords = 0;
  double captionCenterY = 0;
  std::int64_t words = 0;
  double speechSeconds = 0;
  std::int64_t hookWords = 0;
  std::optional<double> analyzedSeconds;  // 600 when only the first 600 s were sampled
  bool operator==(const Stats&) const = default;
  static Stats fromJson(const Json& j);  // every key but analyzedSeconds required
  Json toJson() const;
};

// The value at position floor(n / 2) of the sorted values; 0 for none.
double upperMedian(std::vector<double> values);

}  // namespace ReferenceAnalyzer

namespace StyleTeacher {

struct Settings {
  double minPauseMs = 600;
  double punchInsPerMinute = 0;
  bool captions = true;
  std::string captionLook = "classic";
  std::int64_t captionWords = 3;
  std::string captionPosition = "bottom";
  double captionSize = 1.0;
  double audioLeadMs = 300;
  bool operator==(const Settings&) const = default;
  static Settings fromJson(const Json& j);  // every key required
  Json toJson() const;
};

struct Feedback {
  std::string project;  // empty when the rated project was not found
  std::int64_t rating = 3;
  std::string comment;
  std::chrono::system_clock::time_point date{};
  std::optional<std::int64_t> revision;  // absent while it waits for a revision
  bool operator==(const Feedback&) const = default;
  static Feedback fromJson(const Json& j);
  Json toJson() const;
};

struct Profile {
  std::string name;
  std::vector<std::string> examples;
  std::vector<std::string> measured;
  std::optional<std::string> notes;
  Settings settings;
  std::vector<Feedback> feedback;
  std::int64_t revision = 0;
  std::vector<std::string> changes;
  bool operator==(const Profile&) const = default;
  // Throws DecodingError naming the failing key.
  static Profile fromJson(const Json& j);
  Json toJson() const;
};

inline constexpr std::string_view versionPrefix = "Style \u00b7 ";

// Mean of the two middle values for an even count; 0 for none.
double median(std::vector<double> values);

// A new style from the measured examples, in order.
Profile describe(const std::string& name, const std::vector<ReferenceAnalyzer::Stats>& examples,
                 const std::optional<std::string>& notes);

// "style-" and the name's letters a to z and digits 0 to 9 in lower case (anything
// else separates words), words joined by "-", at most 40 characters after the prefix.
std::string profileID(std::string_view name);
std::string skillDescription(const Profile& profile);
// The SKILL.md body: Markdown ending in a line break.
std::string skillText(const Profile& profile);

using Step = std::pair<std::string, Json>;  // tool name, arguments
std::vector<Step> steps(const Settings& settings);
std::string stepLine(const Step& step);

// Revises the style from its pending ratings: the change lines and the comments no
// phrase list understood. Nothing changes when no rating is pending.
std::pair<std::vector<std::string>, std::vector<std::string>> revise(Profile& profile);
std::vector<std::string> settingChanges(const Settings& before, const Settings& after);
bool mentionsAny(const std::vector<std::string_view>& phrases, std::string_view text);
std::vector<std::size_t> pendingFeedback(const Profile& profile);

}  // namespace StyleTeacher

}  // namespace brevanto
