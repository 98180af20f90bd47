/*
 * Turns the privacy settings into menu entries, a summary phrase and the values recordings use. It
 * keeps no state: every function reads the settings it is given and changes go straight back into
 * them. The picked apps are stored as one joined text, which RecordingPrivacy::bundleIDs splits
 * into a set and setPicked joins again.
 */
#include "app/PrivacyMenuItems.h"

#include <algorithm>
#include <set>

#include <QCollator>
#include <QString>

#include "config/Settings.h"
#include "log/ApplicationId.h"

namespace brevanto {

// These defaults agree with the fallbacks passed wherever the settings are read below; change both
// together.
void PrivacyMenuItems::registerDefaults(Settings& settings) {
  settings.registerDefault(kIconsKey, false);
  settings.registerDefault(kNotificationsKey, false);
  settings.registerDefault(kOnScreenKey, false);
  settings.registerDefault(kSpotlightKey, QString());
}

std::vector<PrivacyMenuItems::Toggle> PrivacyMenuItems::toggles(const Settings& settings) {
  const bool icons = settings.boolean(kIconsKey, false);
  return {
      {kIconsKey, kIconsTitle, icons, true},
      {kNotificationsKey, kNotificationsTitle, settings.boolean(kNotificationsKey, false), true},
      // Without the icons left out there is nothing to cover; the stored value stays.
      {kOnScreenKey, kOnScreenTitle, settings.boolean(kOnScreenKey, false), icons},
  };
}

void PrivacyMenuItems::flip(Settings& settings, std::string_view key) {
  // Goes through toggles so that its enabled rule holds here too: while the icons are not left
  // out, flipping kOnScreenKey does nothing. The spotlight key isn't among the toggles and is
  // ignored.
  for (const auto& toggle : toggles(settings))
    if (toggle.key == key && toggle.enabled) settings.set(key, !toggle.on);
}

std::vector<PrivacyMenuItems::OfferedApp> PrivacyMenuItems::offeredApps(const ShareableContent& content) {
  std::vector<OfferedApp> offered;
  // The identifier applyToRecordings sets, so that this program doesn't offer itself.
  const std::string own = RecordingPrivacy::ownBundleID();
  for (const auto& app : RecordingPrivacy::applications(content)) {
    if (app.bundleID.empty() || app.bundleID == own) continue;
    // Ordinary windows only: docks, notifications and the desktop aren't apps one picks.
    const bool regular = std::any_of(app.windows.begin(), app.windows.end(), [](const ShareableContent::Window& w) {
      return w.type == ShareableContent::WindowType::normal;
    });
    // An app without a name is shown, and sorted, by its identifier.
    if (regular) offered.push_back({app.bundleID, app.name.empty() ? app.bundleID : app.name});
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(offered.begin(), offered.end(), [&](const OfferedApp& a, const OfferedApp& b) {
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
  return offered;
}

std::vector<PrivacyMenuItems::OfferedApp> PrivacyMenuItems::runningApps() {
  try {
    // Fetching throws when the display can't be reached; the menu then simply has no apps to
    // offer.
    return offeredApps(ShareableContent::fetch());
  } catch (const std::exception&) {
    return {};
  }
}

bool PrivacyMenuItems::isPicked(const Settings& settings, std::string_view bundleID) {
  const auto picked = RecordingPrivacy::bundleIDs(settings.text(kSpotlightKey, {}));
  return picked.count(std::string(bundleID)) > 0;
}

void PrivacyMenuItems::togglePicked(Settings& settings, std::string_view bundleID) {
  auto picked = RecordingPrivacy::bundleIDs(settings.text(kSpotlightKey, {}));
  const std::string id(bundleID);
  // erase returns how many entries it removed, so 0 means the app wasn't picked and is added
  // instead.
  if (!picked.erase(id)) picked.insert(id);
  setPicked(settings, picked);
}

void PrivacyMenuItems::setPicked(Settings& settings, const std::set<std::string>& bundleIDs) {
  // The set's order is the ascending character order.
  std::string joined;
  // The comma goes only between entries: picking "b" and then "a" stores "a,b". An empty set
  // stores an empty text, which stands for every app being recorded.
  for (const auto& p : bundleIDs) joined += (joined.empty() ? "" : ",") + p;
  settings.set(kSpotlightKey, QString::fromStdString(joined));
}

void PrivacyMenuItems::showEveryApp(Settings& settings) { settings.set(kSpotlightKey, QString()); }

std::string PrivacyMenuItems::summary(const Settings& settings) {
  const auto chosen = recordingSettings(settings);
  // The running apps are fetched only when their names are needed, and the desktop is asked about
  // notifications only when they are to be left out. Otherwise true is passed, which adds no
  // caveat.
  const bool spotlight = !RecordingPrivacy::bundleIDs(chosen.spotlightApp).empty();
  const bool asksNotificationsOut = spotlight || chosen.hideNotifications;
  return summary(chosen, spotlight ? runningApps() : std::vector<OfferedApp>{},
                 !asksNotificationsOut || ShareableContent::tellsNotifications());
}

std::string PrivacyMenuItems::summary(const RecordingPrivacy::Settings& settings,
                                      const std::vector<OfferedApp>& running, bool tellsNotifications) {
  const auto picked = RecordingPrivacy::bundleIDs(settings.spotlightApp);
  // Notifications go in the spotlight too, unless they were picked, which can't be.
  const bool notificationsOut = settings.hideNotifications || !picked.empty();
  const std::string caveat = notificationsOut && !tellsNotifications ? std::string(kNotificationsStayText) : "";
  if (!picked.empty()) {
    std::string names;
    // Only running apps have a name to show. With two apps picked and just one running, named
    // Editor, the phrase is "everything but Editor"; with neither running it falls back to "the
    // picked apps".
    for (const auto& app : running)
      if (picked.count(app.bundleID) > 0) names += (names.empty() ? "" : ", ") + app.name;
    return std::string(kEverythingBut) + (names.empty() ? std::string(kThePickedApps) : names) + caveat;
  }
  // Reached only without a spotlight. Both settings on give "desktop icons and notifications";
  // with the icons alone the caveat is empty, as no notifications are to be left out.
  std::vector<std::string_view> hidden;
  if (settings.hideDesktopIcons) hidden.push_back(kDesktopIconsWords);
  if (settings.hideNotifications) hidden.push_back(kNotificationsWords);
  if (hidden.empty()) return std::string(kNothing);
  std::string phrase;
  for (const auto words : hidden) phrase += (phrase.empty() ? "" : " and ") + std::string(words);
  return phrase + caveat;
}

RecordingPrivacy::Settings PrivacyMenuItems::recordingSettings(const Settings& settings) {
  // Filled by position, and the first three are all booleans, so a swapped order would compile and
  // hide the wrong things.
  return {settings.boolean(kIconsKey, false), settings.boolean(kNotificationsKey, false),
          settings.boolean(kOnScreenKey, false), settings.text(kSpotlightKey, {})};
}

void PrivacyMenuItems::applyToRecordings(const Settings& settings) {
  RecordingPrivacy::setOwnBundleID(std::string(kApplicationId));
  // The function keeps a reference and reads the settings whenever it is called, so later changes
  // apply without calling this again.
  RecordingPrivacy::setSettingsSource([&settings] { return recordingSettings(settings); });
}

}  // namespace brevanto
