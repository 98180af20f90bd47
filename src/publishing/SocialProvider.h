#pragma once
// Thread: main. What stands between whoever publishes a post and the platform: the
// provider of the post's platform takes the post and the account's credential,
// renews the credential when it must (handing the renewed one to `save` before it
// uses it), uploads, posts, reports progress and answers with a PublishResult or a
// PublishError.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "publishing/SocialAccounts.h"
#include "publishing/SocialPost.h"
#include "publishing/SocialRequest.h"

namespace brevanto {

class BrowserOpener;

using SaveCredential = std::function<QCoro::Task<void>(SocialCredential)>;

// Shows Meta's login dialog at the address in a window of its own and gives the
// parameters of the redirect to `redirectURI`; throws PublishError when the person
// closes the window first.
using MetaWindow = std::function<QCoro::Task<std::map<std::string, std::string>>(QUrl dialog, std::string redirectURI)>;

// What the providers reach outside themselves: the settings (client ids, the
// platforms' addresses), the browser, the clock and the waits; the keyring (the Meta
// app's secret) and the Meta sign-in window.
struct PublishingContext {
  Settings& settings;
  BrowserOpener& browser;
  Sleeper sleep = realSleeper();
  Clock now = realClock();
  SecretStore* secrets = nullptr;
  MetaWindow metaWindow = {};
};

class SocialProvider {
 public:
  virtual ~SocialProvider() = default;
  virtual SocialPlatform platform() const = 0;
  virtual QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                             ProgressCallback progress) = 0;
};

// A newly connected account on the platform: a new upper-case id, active, its posts
// waiting for approval, connected `now`; the connect fills in who it is.
SocialAccount connectedAccount(SocialPlatform platform, std::chrono::system_clock::time_point now);

// The provider of the platform; none for a platform this program cannot publish to.
std::unique_ptr<SocialProvider> providerFor(SocialPlatform platform, PublishingContext context);
// The platform's sign-in with the values the person gave ("handle" and
// "app_password" for Bluesky, "token" for Vimeo, "server" for Mastodon; X and
// YouTube open their sign-in in the browser). Meta connects through the scheduler.
QCoro::Task<ConnectResult> connectAccount(PublishingContext context, SocialPlatform platform,
                                          std::map<std::string, std::string> values);

}  // namespace brevanto
