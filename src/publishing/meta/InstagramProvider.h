#pragma once
// Thread: main. An Instagram professional account's reels: a media container with
// a resumable upload, the whole file streamed to Meta's upload endpoint, the wait
// while Instagram processes it (about 12 minutes at most), the publish and the
// reel's permalink. Always at once: a post for later runs when it is due.

#include "publishing/SocialProvider.h"

namespace brevanto {

class InstagramProvider final : public SocialProvider {
 public:
  static constexpr int kMostChecks = 40;

  explicit InstagramProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::instagram; }
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;

 private:
  PublishingContext context_;
};

}  // namespace brevanto
