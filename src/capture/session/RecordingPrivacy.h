#pragma once
// Thread: any. What a recording of a display or an area leaves out, from the
// person's privacy settings, read anew at every filter build or refresh: the
// desktop icons, notifications, or every application but the ones picked (the
// spotlight). The program's own windows are always left out outside the
// spotlight.
//
// On X11 an application is the set of top-level windows of one WM_CLASS (the
// program's own: its windows in any of its processes, OwnWindows.h). Notifications are the windows of
// type notification, whoever shows them; the desktop icons are the desktop's own
// window (type desktop). Windows that say neither their type nor their class can't
// be told apart: they count as an application with the empty identifier.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/screen/CaptureTarget.h"
#include "capture/screen/ShareableContent.h"

namespace brevanto {

struct RecordingPrivacy {
  // The person's choices, as the application's settings hold them.
  struct Settings {
    bool hideDesktopIcons = false;
    bool hideNotifications = false;
    bool hideOnScreen = false;
    std::string spotlightApp = {};  // identifiers joined by ","
    bool operator==(const Settings&) const = default;
  };

  // Identifiers with a fixed role.
  static constexpr std::string_view kNotificationsID = "notifications";
  static constexpr std::string_view kDesktopID = "desktop";
  static constexpr std::string_view kNotificationsName = "Notifications";
  static constexpr std::string_view kDesktopName = "Desktop";

  struct Application {
    std::string bundleID;
    std::string name;
    std::vector<ShareableContent::Window> windows;  // front to back
    bool operator==(const Application&) const = default;
  };

  // Where the settings come from (the application installs its reader once at
  // start; without one every setting reads as its default).
  static void setSettingsSource(std::function<Settings()> source);
  static Settings settings();
  // The identifier of this program's own windows.
  static void setOwnBundleID(std::string id);
  static std::string ownBundleID();
  // Windows of this program that recordings always leave out (the prompter's: X11
  // can't hide a window from other programs, so only our own recordings skip it).
  static void setPrivateWindows(std::vector<std::uint32_t> windows);
  static std::vector<std::uint32_t> privateWindows();

  // The pieces of `text` between commas, empty ones dropped, nothing trimmed.
  static std::set<std::string> bundleIDs(std::string_view text);
  // bundleIDs of the spotlight setting.
  static std::set<std::string> spotlightApps();
  // The applications showing windows in the content, in the order of their
  // frontmost window.
  static std::vector<Application> applications(const ShareableContent& content);
  // Those of `apps` whose identifier is in `matching`, in order.
  static std::vector<Application> applications(const std::vector<Application>& apps,
                                               const std::set<std::string>& matching);
  // The applications to leave out, in content order. (The desktop's icons live in
  // a window of their own here, so no window of a left-out application is kept.)
  static std::vector<Application> excludedApplications(const ShareableContent& content);
  // The same, as the screen capture's filter takes it.
  static CaptureTarget::Exclusions exclusions(const ShareableContent& content);
};

}  // namespace brevanto
