/*
 * Builds the set of functions through which the post scheduler reaches the rest of the program;
 * nothing is published or uploaded here. Settings are read anew at each call, so changes take
 * effect without rebuilding. `settings`, `secrets` and `wake` are captured by reference or pointer
 * and must outlive the result.
 */
#include "app/PostScheduling.h"

#include <memory>

#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "capture/TakeInProgress.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "platform/wake/SystemWake.h"
#include "publishing/Loopback.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialProvider.h"
#include "publishing/meta/MetaProvider.h"

namespace brevanto {

PostScheduler::Environment programPostScheduling(Settings& settings, SecretStore& secrets,
                                                 std::function<std::chrono::system_clock::time_point()> clock,
                                                 SystemWake& wake) {
  // Shared with the provider function, which keeps it alive: the publishing context is handed only
  // a reference to it.
  auto browser = std::make_shared<DesktopBrowserOpener>();
  PostScheduler::Environment publishing;
  publishing.now = std::move(clock);
  publishing.takeInProgress = [] { return takeInProgress(); };
  publishing.provider = [&settings, &secrets, browser](SocialPlatform platform) {
    return providerFor(platform, PublishingContext{settings, *browser, realSleeper(), realClock(), &secrets});
  };
  // One instance serves the endpoint, upload and removal functions and lives as long as any of
  // them does.
  auto media = std::make_shared<RelayMedia>(settings, secrets);
  publishing.relay = [media]() -> std::optional<RelayScheduler::Endpoint> {
    auto endpoint = media->endpoint();
    if (!endpoint) return std::nullopt;
    return RelayScheduler::Endpoint{endpoint->base, endpoint->key};
  };
  publishing.relayOn = [&settings] {
    // Both settings must be on, and an unset one counts as off.
    return settings.boolean(PostScheduler::kCloudSchedulerKey, false) &&
           settings.boolean(RelayClient::kMediaKey, false);
  };
  publishing.uploadMedia = [media](std::filesystem::path file, std::string type) {
    return media->upload(std::move(file), std::move(type));
  };
  publishing.removeMedia = [media](std::string key) { return media->remove(std::move(key)); };
  publishing.xClientID = [&settings] {
    return publishingSetting(settings, publishing_settings::xClientID, publishing_settings::builtInXClientID);
  };
  publishing.graphVersion = [&settings] { return MetaProvider::graphVersion(settings); };
  publishing.onWake = [wake = &wake](QObject* context, std::function<void()> woke) {
    // The connection is tied to `context`, so it ends when that object is destroyed and `woke`
    // isn't called afterwards.
    QObject::connect(wake, &SystemWake::woke, context, std::move(woke));
  };
  return publishing;
}

}  // namespace brevanto
