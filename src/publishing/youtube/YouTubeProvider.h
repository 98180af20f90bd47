#pragma once
// Thread: main. A YouTube channel: Google sign-in in the browser with PKCE, the
// channel it belongs to, renewal of its access token, and publishing a video with
// the resumable upload (8 MiB pieces), a YouTube-side publish time for posts due
// later, a custom thumbnail and caption tracks.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "publishing/Loopback.h"
#include "publishing/SocialProvider.h"

namespace brevanto {

class YouTubeProvider final : public SocialProvider {
 public:
  static constexpr std::int64_t kPieceBytes = 8'388'608;
  static constexpr std::chrono::seconds kLeastLead{120};
  static constexpr double kLongestShortSeconds = 180;
  static constexpr std::int64_t kLargestThumbnail = 2'000'000;
  static constexpr std::int64_t kLargestSubtitles = 10'000'000;

  explicit YouTubeProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::youtube; }
  QCoro::Task<ConnectResult> connect();
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;

  // A credential good for two more minutes at least, renewed (and handed to `save`,
  // awaited) when it is not.
  QCoro::Task<SocialCredential> freshCredential(SocialCredential credential, SaveCredential save);
  // The scheduled time when it is more than two minutes ahead.
  std::optional<std::chrono::system_clock::time_point> publishAt(
      std::optional<std::chrono::system_clock::time_point> scheduledAt) const;

  // The addresses, from the settings or the real hosts.
  std::string tokenEndpoint() const;
  std::string apiBase() const;
  std::string uploadBase() const;
  std::string analyticsBase() const;
  std::string webBase() const;
  std::string authorizeBase() const;

  // Where the sign-in waits; the tests shorten it.
  SignInRoute route;

 private:
  QCoro::Task<SocialAnswer> upload(const std::filesystem::path& file, std::int64_t size, const QUrl& location,
                                   const std::string& token, Progress& progress);
  void withClientSecret(std::map<std::string, std::string>& form) const;
  PublishingContext context_;
};

}  // namespace brevanto
