#pragma once
// Thread: main. The entries through which the person chooses what a recording
// leaves out, each bound to its setting: the desktop icons, notification banners,
// and the cover of the icons on the person's own screen (which only counts while
// the icons are left out). Shown in the tray menu's "Hide From Recording"; the
// choice of apps to spotlight comes with the recorder's privacy menu.

#include <string_view>
#include <vector>

namespace brevanto {

class Settings;

struct PrivacyMenuItems {
  static constexpr std::string_view kIconsKey = "privacy.hideDesktopIcons";
  static constexpr std::string_view kNotificationsKey = "privacy.hideNotifications";
  static constexpr std::string_view kOnScreenKey = "privacy.hideOnScreen";
  static constexpr std::string_view kSpotlightKey = "privacy.spotlightApp";

  static constexpr std::string_view kSectionTitle = "Keep out of the recording";
  static constexpr std::string_view kIconsTitle = "Desktop Icons";
  static constexpr std::string_view kNotificationsTitle = "Notifications";
  static constexpr std::string_view kOnScreenTitle = "Also Hide Icons on My Screen";

  struct Toggle {
    std::string_view key;
    std::string_view title;
    bool on = false;
    bool enabled = true;
  };

  // Registers the four settings' defaults (false, false, false, empty).
  static void registerDefaults(Settings& settings);
  // The toggles as the settings stand now.
  static std::vector<Toggle> toggles(const Settings& settings);
  // Flips a toggle's setting; a disabled or unknown one is left as it is.
  static void flip(Settings& settings, std::string_view key);
};

}  // namespace brevanto
