#pragma once
// Thread: main. Instant versions of a transcribed take, as the application model
// starts them: nothing when the setting "instantVersions.auto" is stored as false
// (absent counts as on). Building the versions comes with the instant-version tools.

#include <string_view>

#include "model/project/ProjectBundle.h"

namespace brevanto {

class AppModel;

inline constexpr std::string_view kInstantVersionsAutoKey = "instantVersions.auto";

// True when the versions were asked for.
bool startInstantVersions(const ProjectBundle& take, AppModel& app);

}  // namespace brevanto
