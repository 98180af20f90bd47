#pragma once
// Thread: any. The program's fixed identifier: the subsystem of its log
// categories, the service of its keyring items and the id of a sandboxed
// (Flatpak) installation. Never read from the running process.

#include <string_view>

namespace brevanto {

inline constexpr std::string_view kApplicationId = "com.morvalen.Brevanto";

}  // namespace brevanto
