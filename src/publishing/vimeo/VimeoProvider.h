#pragma once
// Thread: main. A Vimeo account connected with a personal access token the person
// pastes, and publishing a video there: the video made with the tus approach, then
// the file sent in 32 MiB chunks as tus PATCH requests, progress after each.

#include <cstdint>
#include <optional>
#include <string>

#include "publishing/SocialProvider.h"

namespace brevanto {

class VimeoProvider final : public SocialProvider {
 public:
  static constexpr std::int64_t kChunkBytes = 33'554'432;
  static constexpr std::string_view kAccept = "application/vnd.vimeo.*+json;version=3.4";
  static constexpr std::string_view kDeveloperSite = "https://developer.vimeo.com/apps";

  explicit VimeoProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::vimeo; }
  QCoro::Task<ConnectResult> connect(std::string token);
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;

  // A tus Upload-Offset header as a number: decimal digits with an optional sign;
  // none for anything else or an overflow.
  static std::optional<std::int64_t> uploadOffset(const std::optional<QByteArray>& header);

  std::string apiBase() const;

 private:
  PublishingContext context_;
};

}  // namespace brevanto
