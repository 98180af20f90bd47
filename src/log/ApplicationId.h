#pragma once
// Thread: any. The program's fixed identifier: the subsystem of its log
// categories, the service of its keyring items and the id of a sandboxed
// (Flatpak) installation. Never read from the running process.

#include <string_view>

namespace brevanto {

inline constexpr std::string_view kApplicationId = "com.morvalen.Brevanto";
// The program's name as the desktop shows it: the application's name, and so on X11
// the class (WM_CLASS) of every window it opens.
inline constexpr std::string_view kApplicationName = "Brevanto";

}  // namespace brevanto
