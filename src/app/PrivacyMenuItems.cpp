#include "app/PrivacyMenuItems.h"

#include <QString>

#include "app/Settings.h"

namespace brevanto {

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
  for (const auto& toggle : toggles(settings))
    if (toggle.key == key && toggle.enabled) settings.set(key, !toggle.on);
}

}  // namespace brevanto
