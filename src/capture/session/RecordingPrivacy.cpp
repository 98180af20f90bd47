/*
 * Turns the privacy settings and the list of windows into what a capture leaves out.
 * applications() groups the windows by owner, excludedApplications() picks the groups to leave
 * out, and exclusions() turns those into window types, whole processes and single windows. The
 * settings source, the own identifier and the private windows are shared by the whole process
 * behind one mutex and copied out under it.
 */
#include "capture/session/RecordingPrivacy.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "capture/screen/OwnWindows.h"

namespace brevanto {

namespace {

using WindowType = ShareableContent::WindowType;

struct Sources {
  std::mutex mutex;
  std::function<RecordingPrivacy::Settings()> settings;
  std::string ownID = "brevanto";
  std::vector<std::uint32_t> privateWindows;
};

Sources& sources() {
  // Built on first use, so the setters work even while other statics are still being initialised.
  static Sources s;
  return s;
}

// The application a window belongs to: its identifier and its name.
std::pair<std::string, std::string> owner(const ShareableContent::Window& w, const std::string& ownID) {
  // The type is tested before the process, so a notification belongs to the notifications group
  // even when the program itself shows it.
  if (w.type == WindowType::notification)
    return {std::string(RecordingPrivacy::kNotificationsID), std::string(RecordingPrivacy::kNotificationsName)};
  if (w.type == WindowType::desktop)
    return {std::string(RecordingPrivacy::kDesktopID), std::string(RecordingPrivacy::kDesktopName)};
  if (OwnWindows::isOwn(w.applicationID, w.processID)) return {ownID, ownID};
  return {w.applicationID, w.applicationID};
}

bool contains(const std::set<std::string>& set, const std::string& id) { return set.find(id) != set.end(); }

// Spotlight mode: something was picked and at least one of the picked shows.
bool spotlightOn(const std::vector<RecordingPrivacy::Application>& apps, const std::set<std::string>& picked) {
  // False when nothing was picked or no picked application has a window in the list; the ordinary
  // hiding rules then apply.
  return std::any_of(apps.begin(), apps.end(),
                     [&](const RecordingPrivacy::Application& a) { return contains(picked, a.bundleID); });
}

}  // namespace

void RecordingPrivacy::setSettingsSource(std::function<Settings()> source) {
  std::lock_guard lock(sources().mutex);
  sources().settings = std::move(source);
}

RecordingPrivacy::Settings RecordingPrivacy::settings() {
  std::function<Settings()> source;
  {
    // Only the copy is made under the lock. The source runs after it is released, since it may
    // call back into this class and the mutex is not recursive.
    std::lock_guard lock(sources().mutex);
    source = sources().settings;
  }
  return source ? source() : Settings{};
}

void RecordingPrivacy::setOwnBundleID(std::string id) {
  std::lock_guard lock(sources().mutex);
  sources().ownID = std::move(id);
}

std::string RecordingPrivacy::ownBundleID() {
  std::lock_guard lock(sources().mutex);
  return sources().ownID;
}

void RecordingPrivacy::setPrivateWindows(std::vector<std::uint32_t> windows) {
  std::lock_guard lock(sources().mutex);
  sources().privateWindows = std::move(windows);
}

std::vector<std::uint32_t> RecordingPrivacy::privateWindows() {
  std::lock_guard lock(sources().mutex);
  return sources().privateWindows;
}

std::set<std::string> RecordingPrivacy::bundleIDs(std::string_view text) {
  std::set<std::string> ids;
  std::size_t start = 0;
  // For "a,,b" start goes 0, 2, 3, 5: the empty piece at 2 is skipped, and 5 is past the size of
  // 4, which ends the loop. Spaces are kept, so "a, b" gives "a" and " b".
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) ids.emplace(text.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

std::set<std::string> RecordingPrivacy::spotlightApps() { return bundleIDs(settings().spotlightApp); }

std::vector<RecordingPrivacy::Application> RecordingPrivacy::applications(const ShareableContent& content) {
  const std::string ownID = ownBundleID();
  std::vector<Application> apps;
  for (const auto& w : content.windows) {
    auto [id, name] = owner(w, ownID);
    auto found = std::find_if(apps.begin(), apps.end(), [&id = id](const Application& a) { return a.bundleID == id; });
    if (found == apps.end()) {
      apps.push_back(Application{std::move(id), std::move(name), {}});
      // push_back may move the elements, so the iterator is taken anew.
      found = apps.end() - 1;
    }
    found->windows.push_back(w);
  }
  return apps;
}

std::vector<RecordingPrivacy::Application> RecordingPrivacy::applications(const std::vector<Application>& apps,
                                                                          const std::set<std::string>& matching) {
  std::vector<Application> matched;
  for (const auto& app : apps)
    if (contains(matching, app.bundleID)) matched.push_back(app);
  return matched;
}

std::vector<RecordingPrivacy::Application> RecordingPrivacy::excludedApplications(const ShareableContent& content) {
  const Settings chosen = settings();
  const auto apps = applications(content);

  // Spotlight: only the picked applications, when at least one of them shows.
  const auto picked = bundleIDs(chosen.spotlightApp);
  // In the spotlight the two hide settings play no part: notifications and the desktop go like any
  // other application that was not picked.
  if (spotlightOn(apps, picked)) {
    std::vector<Application> others;
    for (const auto& app : apps)
      if (!contains(picked, app.bundleID)) others.push_back(app);
    return others;
  }

  // Outside the spotlight the program itself is left out whatever the settings say.
  std::set<std::string> left{ownBundleID()};
  if (chosen.hideNotifications) left.emplace(kNotificationsID);
  if (chosen.hideDesktopIcons) left.emplace(kDesktopID);
  return applications(apps, left);
}

CaptureTarget::Exclusions RecordingPrivacy::exclusions(const ShareableContent& content) {
  const auto excluded = excludedApplications(content);
  CaptureTarget::Exclusions out;
  std::set<std::string> excludedIDs;
  for (const auto& app : excluded) excludedIDs.insert(app.bundleID);

  // A process is left out whole only when none of its windows stays in: then its
  // new windows are left out the moment they show.
  std::set<std::int32_t> shownProcesses;
  for (const auto& w : content.windows)
    if (!contains(excludedIDs, owner(w, ownBundleID()).first) && w.processID != 0) shownProcesses.insert(w.processID);

  for (const auto& app : excluded) {
    // Notifications and the desktop go by their window type, whoever shows them.
    if (app.bundleID == kNotificationsID) {
      out.excludedTypes.push_back(WindowType::notification);
      continue;
    }
    if (app.bundleID == kDesktopID) {
      out.excludedTypes.push_back(WindowType::desktop);
      continue;
    }
    for (const auto& w : app.windows) {
      // If process 70 has an excluded window 5 and a shown window 6, only window 5 is listed,
      // because leaving out the process would take 6 with it. A process ID of 0 means unknown, so
      // such windows are listed singly too.
      const bool wholeProcess = w.processID != 0 && shownProcesses.count(w.processID) == 0;
      if (!wholeProcess) {
        out.excludedWindows.push_back(w.windowID);
      } else if (std::find(out.excludedProcesses.begin(), out.excludedProcesses.end(), w.processID) ==
                 out.excludedProcesses.end()) {
        out.excludedProcesses.push_back(w.processID);
      }
    }
  }
  // The program's own windows go from the moment they show (the heads-up display
  // may come back mid-take), whichever of its processes shows them, unless the
  // program itself is in the spotlight.
  const auto picked = spotlightApps();
  // Being picked is not enough: while none of the picked applications shows, the spotlight is off
  // and the program's windows are left out as usual.
  const bool ownPicked = contains(picked, ownBundleID()) && spotlightOn(applications(content), picked);
  out.ownWindows = !ownPicked;
  const auto self = static_cast<std::int32_t>(::getpid());
  // This process may have no window in the list yet, so the loop above can miss it. It is not
  // added when one of its windows stays in the picture.
  if (!ownPicked && shownProcesses.count(self) == 0 &&
      std::find(out.excludedProcesses.begin(), out.excludedProcesses.end(), self) == out.excludedProcesses.end())
    out.excludedProcesses.push_back(self);
  // Windows that never show in a recording, the program's own spotlight or not.
  for (const std::uint32_t id : privateWindows())
    if (std::find(out.excludedWindows.begin(), out.excludedWindows.end(), id) == out.excludedWindows.end())
      out.excludedWindows.push_back(id);
  return out;
}

}  // namespace brevanto
