#pragma once
// Thread: any (the table is constant). The settings window's tabs in their fixed
// order: each with its label, its symbol and the value the "settingsTab" setting
// holds while it shows. Other windows open the settings at a tab by writing that
// value first.

#include <array>
#include <optional>
#include <string_view>

namespace brevanto {

struct SettingsTab {
  std::string_view label;
  std::string_view symbol;  // the design kit's symbol; empty: none fits
  std::string_view value;   // what "settingsTab" holds while the tab shows
};

inline constexpr std::string_view kSettingsTabKey = "settingsTab";
inline constexpr std::string_view kDefaultSettingsTab = "recording";

inline constexpr std::array<SettingsTab, 12> kSettingsTabs{{
    {"Recording", "record.circle", "recording"},
    {"Look", "paintpalette", "look"},
    {"Storage", "externaldrive", "storage"},
    {"AI", "sparkles", "ai"},
    {"Speech", "waveform", "speech"},
    {"Memory", "lightbulb", "memory"},
    {"Agents", "point.3.connected.trianglepath.dotted", "agents"},
    {"Accounts", "person.crop.square", "accounts"},
    {"iPhone", "iphone", "iphone"},
    {"Shortcuts", "keyboard", "shortcuts"},
    {"Permissions", "lock.fill", "permissions"},
    {"Help", "questionmark.circle", "help"},
}};

// The index of the tab a stored value names; none for a value that names no tab.
std::optional<std::size_t> settingsTabIndex(std::string_view value);

}  // namespace brevanto
