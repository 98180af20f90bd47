#pragma once
// Thread: main, at start-up before any service is built (nothing else touches the
// settings then).
//
// An older installation ran sandboxed (Flatpak) and kept its settings in the
// sandbox's own config folder, which this installation does not read. The import
// copies them once into the person's settings, only the keys those do not hold yet.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/Settings.h"

namespace brevanto {

// Set once the import has run; it never runs again.
inline constexpr std::string_view kMigratedFromSandboxKey = "migratedFromSandboxContainer";
// A settings file is small; anything larger is not read.
inline constexpr std::uintmax_t kSandboxSettingsSizeLimit = 1 << 20;

// The settings file of a sandboxed installation with the given application id:
// its config folder is ~/.var/app/<id>/config.
std::filesystem::path sandboxSettingsFile(const std::filesystem::path& home, std::string_view applicationId);

// Copies each key of the old settings file that `settings` does not hold (stored,
// system-wide or registered) and logs how many it copied. A file that is missing,
// unreadable, too large or not settings copies nothing, silently. The flag is then
// set in every case but one: without an application id nothing happens, and the
// import is tried again next time. Never fails outward.
void importSandboxSettings(Settings& settings, const std::optional<std::string>& applicationId,
                           const std::filesystem::path& home);

// The same for the program: its settings, its id and the person's home folder.
void importSandboxSettings();

}  // namespace brevanto
