// brevanto companion status | on | off | forget DEVICE: the iPhone link as it is
// kept. on and off write "companionEnabled", which the application and brevanto serve
// follow, running or starting (they then listen for phones); status lists the paired phones
// from the keyring; forget removes one, so that it must pair again.
#include <cstdio>

#include "CommandLineTools.h"
#include "Commands.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "link/CompanionService.h"
#include "link/LinkStore.h"
#include "link/ReplayGuard.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto companion status | on | off | forget DEVICE";
constexpr std::string_view kTrustedAccount = "trustedDevices";

int companionCommand(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  const std::string& word = args[0];
  const bool forgetting = word == "forget";
  if (forgetting ? args.size() != 2 : args.size() != 1) return fail(kUsage);
  CommandLineToolHost host;
  Settings& settings = host.settings();
  if (word == "on" || word == "off") {
    settings.set(CompanionService::kEnabledKey, word == "on");
    settings.sync();
    std::printf(word == "on" ? "The iPhone link is on: the application and brevanto serve listen for phones.\n"
                             : "The iPhone link is off.\n");
    return 0;
  }
  if (word != "status" && !forgetting) return fail(kUsage);
  const auto secrets = SecretStore::open(std::string(LinkStore::kService), settings);
  LinkStore store(*secrets, settings);
  std::vector<TrustedDevice> devices;
  try {
    devices = store.trustedDevices(std::string(kTrustedAccount));
  } catch (const LinkStore::Locked& e) {
    return fail(e.what());
  }
  if (word == "status") {
    std::printf("iPhone link: %s\n", settings.boolean(CompanionService::kEnabledKey, false) ? "on" : "off");
    if (devices.empty()) std::printf("No paired phones.\n");
    for (const auto& device : devices)
      std::printf("%s  %s  paired %s\n", device.id.text().c_str(), printable(device.name).c_str(),
                  Canonical::dateString(device.pairedAt).c_str());
    if (const auto& notice = secrets->notice()) std::printf("%s\n", notice->c_str());
    return 0;
  }
  // By its id or its name, exactly.
  const std::string& wanted = args[1];
  const auto id = Uuid::parse(wanted);
  const auto it =
      std::ranges::find_if(devices, [&](const TrustedDevice& d) { return (id && d.id == *id) || d.name == wanted; });
  if (it == devices.end())
    return fail("No paired phone is called \"" + printable(wanted) + "\": brevanto companion status lists them.");
  const TrustedDevice gone = *it;
  devices.erase(it);
  if (!store.saveTrustedDevices(std::string(kTrustedAccount), devices))
    return fail(std::string(LinkStore::kKeyringLocked));
  ReplayGuard(&settings, "remote.host.replayMarks").forget(gone.id);
  settings.sync();
  std::printf("Forgot %s; it pairs again with a new code. A running Brevanto forgets it when the link restarts.\n",
              printable(gone.name).c_str());
  return 0;
}

}  // namespace

int companion(const std::vector<std::string>& args) { return makeApplication(companionCommand, args); }

}  // namespace brevanto::cli
