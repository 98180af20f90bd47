#pragma once
// Thread: main. A Facebook Page's reels: the three-phase reel upload (start, the
// whole file streamed to Meta's upload endpoint, finish with the reel's text and
// state), a Facebook-side publish time for posts due within its window, and a look
// at the video's processing status.

#include <chrono>
#include <optional>

#include "publishing/SocialProvider.h"

namespace brevanto {

class FacebookProvider final : public SocialProvider {
 public:
  static constexpr std::chrono::seconds kLeastLead{660};
  static constexpr std::chrono::seconds kMostLead{2'505'600};  // 29 days
  static constexpr int kMostChecks = 30;

  explicit FacebookProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::facebook; }
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;
  // The time when it lies more than 11 minutes and less than 29 days ahead.
  std::optional<std::chrono::system_clock::time_point> scheduleDate(std::chrono::system_clock::time_point at) const;

 private:
  PublishingContext context_;
};

}  // namespace brevanto
