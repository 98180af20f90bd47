#pragma once
// Thread: any (plain functions over their arguments). The rules behind the setup
// coach: what to improve about each camera's live reading (framing, light, frame
// rate, effects) and about how well two cameras cut together, one summary
// sentence for a list of checks, and the six camera-placement recipes.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/checks/SetupAnalyzer.h"
#include "foundation/EnumTable.h"

namespace brevanto {

struct SetupRecipe {
  struct Place {
    std::string role;
    std::string device;
    double angle = 0;     // degrees from straight in front; the sign is the side
    double distance = 0;  // metres from the speaker
    std::string note;
    bool operator==(const Place&) const = default;
  };

  std::string id;
  std::string title;
  std::string summary;
  std::vector<Place> places;
  std::vector<std::string> steps;
  bool portrait = false;  // films a portrait phone
  bool desk = false;      // uses the phone's Desk View
  bool operator==(const SetupRecipe&) const = default;

  static const std::vector<SetupRecipe>& all();
  // Exact, case-sensitive id match; none when no recipe has that id.
  static std::optional<SetupRecipe> named(std::string_view id);
};

struct SetupCheck {
  enum class Level { good, tip, fix };  // declaration order is their rank

  std::string id;
  std::optional<std::string> camera;
  Level level = Level::tip;
  std::string title;
  std::string fix;
  bool operator==(const SetupCheck&) const = default;

  // A reading older than this before the evaluation is stale.
  static constexpr std::chrono::seconds kStaleAfter{3};

  // Every check for a set of readings, most serious first (stable within a level).
  static std::vector<SetupCheck> evaluate(const std::vector<CameraReading>& readings,
                                          const std::optional<SetupRecipe>& recipe,
                                          std::chrono::system_clock::time_point now);
  static std::vector<SetupCheck> evaluate(const std::vector<CameraReading>& readings,
                                          const std::optional<SetupRecipe>& recipe);
  static std::vector<SetupCheck> cameraChecks(const CameraReading& reading, const std::optional<SetupRecipe>& recipe,
                                              bool stale);
  static std::vector<SetupCheck> pairChecks(const CameraReading& a, const CameraReading& b);
  static std::string summary(const std::vector<SetupCheck>& checks);
};

template <>
struct EnumTable<SetupCheck::Level> {
  using L = SetupCheck::Level;
  static constexpr std::array<std::pair<L, std::string_view>, 3> entries{{
      {L::good, "good"},
      {L::tip, "tip"},
      {L::fix, "fix"},
  }};
};

}  // namespace brevanto
