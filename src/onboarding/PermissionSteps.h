#pragma once
// Thread: any (plain values and pure functions). The permission steps of the
// first run: which steps a profile needs, and what each step shows for each state
// of its permission.

#include <string_view>
#include <vector>

#include "capture/devices/Permissions.h"
#include "design/ButtonStyle.h"
#include "memory/CreatorProfile.h"

namespace brevanto::PermissionSteps {

// Screen, camera and microphone in that order; no camera for a screen-only profile.
std::vector<PermissionKind> steps(const CreatorProfile& profile);

// What a step's buttons do.
enum class Action { allow, notNow, proceed, openSettings, reopen };

struct Button {
  std::string_view text;
  BVButtonStyle::Kind kind;
  bool isDefault;  // answers Return
  Action action;
};

// What stands above a step's texts.
enum class Illustration { mascot, badge, liveCamera, liveMeter };

struct Content {
  Illustration illustration;
  std::string_view symbol;  // the badge's symbol
  std::string_view title;
  std::string_view text;
  std::vector<Button> buttons;  // left to right
};

Content content(PermissionKind kind, PermissionState state);

// The badge's symbol for a step.
std::string_view badgeSymbol(PermissionKind kind);

// The meter's bars: taller towards the middle, each its share of `level` but never
// below a floor, so silence still shows the row.
inline constexpr int kMeterBars = 24;
inline constexpr double kLowestBar = 0.08;
double barScale(int index, int barCount, double level);

// "Step 2 of 3": how the progress dots read aloud.
std::string stepLabel(int current, int count);

// What the in-app help on a permission says, for the page behind "Open System
// Settings": how this computer grants it.
struct Help {
  std::string_view title;
  std::string_view text;
};
Help help(PermissionKind kind);
// The permission a help address names (PermissionsModel::settingsURL); screen when
// it names none.
PermissionKind helpKind(std::string_view url);

}  // namespace brevanto::PermissionSteps
