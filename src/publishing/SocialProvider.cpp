/*
 * Maps a platform to the code that signs in to it and the code that publishes on it.
 * connectAccount builds a provider for the length of one sign-in, while providerFor hands the
 * caller one to keep and publish with. The two switches cover different platforms: Facebook and
 * Instagram have a provider here but no sign-in through connectAccount.
 */
#include "publishing/SocialProvider.h"

#include "publishing/bluesky/BlueskyProvider.h"
#include "publishing/mastodon/MastodonProvider.h"
#include "publishing/meta/FacebookProvider.h"
#include "publishing/meta/InstagramProvider.h"
#include "publishing/vimeo/VimeoProvider.h"
#include "publishing/x/XProvider.h"
#include "publishing/youtube/YouTubeProvider.h"

namespace brevanto {

SocialAccount connectedAccount(SocialPlatform platform, std::chrono::system_clock::time_point now) {
  SocialAccount account;
  // This id is provisional for a reconnected account: AccountStore::upsert replaces it with the id
  // already stored for the same platform and remote id.
  account.id = upperUUID();
  account.platform = platform;
  account.health = SocialAccount::Health::active;
  account.connectedAt = now;
  account.requiresApproval = true;
  return account;
}

// The sign-in of the platforms that connect one account at a time.
QCoro::Task<ConnectResult> connectAccount(PublishingContext context, SocialPlatform platform,
                                          std::map<std::string, std::string> values) {
  switch (platform) {
    case SocialPlatform::bluesky: {
      // The provider lives in this coroutine's frame, so the connect has to be awaited here;
      // returning its task unawaited would destroy the provider while the sign-in still runs. A
      // value missing from the map is passed on as empty text.
      BlueskyProvider provider(context);
      co_return co_await provider.connect(values["handle"], values["app_password"]);
    }
    case SocialPlatform::vimeo: {
      VimeoProvider provider(context);
      co_return co_await provider.connect(values["token"]);
    }
    case SocialPlatform::mastodon: {
      MastodonProvider provider(context);
      co_return co_await provider.connect(values["server"]);
    }
    case SocialPlatform::x: {
      XProvider provider(context);
      co_return co_await provider.connect();
    }
    case SocialPlatform::youtube: {
      YouTubeProvider provider(context);
      co_return co_await provider.connect();
    }
    default:
      // Thrown inside a coroutine, so the caller meets it on awaiting the task.
      throw PublishError(PublishError::Kind::notAvailable, "That platform can't be connected yet.");
  }
}

std::unique_ptr<SocialProvider> providerFor(SocialPlatform platform, PublishingContext context) {
  switch (platform) {
    case SocialPlatform::youtube:
      return std::make_unique<YouTubeProvider>(std::move(context));
    case SocialPlatform::x:
      return std::make_unique<XProvider>(std::move(context));
    case SocialPlatform::bluesky:
      return std::make_unique<BlueskyProvider>(std::move(context));
    case SocialPlatform::mastodon:
      return std::make_unique<MastodonProvider>(std::move(context));
    case SocialPlatform::facebook:
      return std::make_unique<FacebookProvider>(std::move(context));
    case SocialPlatform::instagram:
      return std::make_unique<InstagramProvider>(std::move(context));
    case SocialPlatform::vimeo:
      return std::make_unique<VimeoProvider>(std::move(context));
    // Listed by name and without a default, so a compiler that checks switches can point out a
    // platform added later. Callers must test for null.
    case SocialPlatform::tiktok:
    case SocialPlatform::threads:
    case SocialPlatform::linkedin:
      return nullptr;
  }
  return nullptr;
}

}  // namespace brevanto
