#pragma once
// Thread: main. The entries through which the person chooses what a recording
// leaves out, each bound to its setting: the desktop icons, notification banners,
// and the cover of the icons on the person's own screen (which only counts while
// the icons are left out), and the spotlight: the apps that alone are recorded.
// Shown in the tray menu's "Hide From Recording" and the recorder's privacy menu.
// Everything lives in the settings, so a change in one shows at once in the other.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/session/RecordingPrivacy.h"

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
  static constexpr std::string_view kSpotlightTitle = "Spotlight";
  static constexpr std::string_view kOnlyShowTitle = "Only Show These Apps";
  static constexpr std::string_view kNonePickedText = "None picked: every app is recorded";
  static constexpr std::string_view kOnlyTheseText = "Only these are recorded";
  static constexpr std::string_view kShowEveryAppTitle = "Show Every App";
  // The summary's words.
  static constexpr std::string_view kEverythingBut = "everything but ";
  static constexpr std::string_view kThePickedApps = "the picked apps";
  static constexpr std::string_view kDesktopIconsWords = "desktop icons";
  static constexpr std::string_view kNotificationsWords = "notifications";
  static constexpr std::string_view kNothing = "nothing";
  // Said after the phrase when notifications are to be left out but this desktop
  // can't tell them apart: the setting is not promised.
  static constexpr std::string_view kNotificationsStayText = " (notifications can't be told apart on this desktop)";

  // An app that can be picked for the spotlight.
  struct OfferedApp {
    std::string bundleID;
    std::string name;
    bool operator==(const OfferedApp&) const = default;
  };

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

  // The apps that show ordinary windows now, this program and windows without a
  // class left out, sorted by name (case and locale aware; equal names keep their
  // order). None when the display can't be reached.
  static std::vector<OfferedApp> runningApps();
  static std::vector<OfferedApp> offeredApps(const ShareableContent& content);
  // Whether an app is in the spotlight setting.
  static bool isPicked(const Settings& settings, std::string_view bundleID);
  // Puts an app into the spotlight or takes it out; the setting holds the picked
  // identifiers in ascending order, joined by commas.
  static void togglePicked(Settings& settings, std::string_view bundleID);
  // Puts exactly these apps into the spotlight; none records every app.
  static void setPicked(Settings& settings, const std::set<std::string>& bundleIDs);
  static void showEveryApp(Settings& settings);
  // One phrase for what recordings hide now ("desktop icons and notifications").
  static std::string summary(const Settings& settings);
  static std::string summary(const RecordingPrivacy::Settings& settings, const std::vector<OfferedApp>& running,
                             bool tellsNotifications = true);

  // The four settings as the recordings read them.
  static RecordingPrivacy::Settings recordingSettings(const Settings& settings);
  // Recordings follow these settings from now on (`settings` outlives them), and
  // leave out this program's windows under its own identifier.
  static void applyToRecordings(const Settings& settings);
};

}  // namespace brevanto
