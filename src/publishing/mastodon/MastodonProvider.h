#pragma once
// Thread: main. A Mastodon account on any server the person names: the program
// registers itself on that server for each sign-in, the person signs in in the
// browser with PKCE, and posts are a video attachment (a multipart form whose video
// is read from disk as it is sent) and a status, scheduled on the server itself when
// it is due later.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "publishing/Loopback.h"
#include "publishing/SocialProvider.h"

namespace brevanto {

class MastodonProvider final : public SocialProvider {
 public:
  static constexpr std::string_view kScopes = "write:statuses write:media read:accounts";
  static constexpr std::string_view kExampleServer = "mastodon.social";
  static constexpr std::string_view kWebsite = "https://brevanto.app";
  static constexpr int kMostChecks = 180;

  explicit MastodonProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::mastodon; }
  QCoro::Task<ConnectResult> connect(std::string server);
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;

  // "https://" and the server the entry names (a host, an address or a full
  // handle @name@host); none when it names none.
  static std::optional<QUrl> serverURL(std::string_view entry);
  // The scheduled time when it is more than six minutes ahead.
  std::optional<std::chrono::system_clock::time_point> scheduleDate(
      std::optional<std::chrono::system_clock::time_point> scheduledAt) const;

  // Where the sign-in waits; the tests shorten it.
  SignInRoute route;

 private:
  PublishingContext context_;
};

}  // namespace brevanto
