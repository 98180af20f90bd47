/*
 * Finds a tab's index by comparing stored values exactly, letter case included.
 */
#include "settings/SettingsTabs.h"

namespace brevanto {

std::optional<std::size_t> settingsTabIndex(std::string_view value) {
  for (std::size_t i = 0; i < kSettingsTabs.size(); ++i)
    if (kSettingsTabs[i].value == value) return i;
  return std::nullopt;
}

}  // namespace brevanto
