#include "publishing/SocialProvider.h"

#include "publishing/x/XProvider.h"
#include "publishing/youtube/YouTubeProvider.h"

namespace brevanto {

std::unique_ptr<SocialProvider> providerFor(SocialPlatform platform, PublishingContext context) {
  switch (platform) {
    case SocialPlatform::youtube:
      return std::make_unique<YouTubeProvider>(std::move(context));
    case SocialPlatform::x:
      return std::make_unique<XProvider>(std::move(context));
    default:
      return nullptr;
  }
}

}  // namespace brevanto
