#pragma once
// Thread: main. An X account: OAuth 2.0 with PKCE as a public client (the person's
// own X app, with the fixed loopback callback), the profile, renewal of the access
// token, and posting a video with the chunked media upload (4 MiB segments), the
// wait while X processes it, and the post itself.

#include <chrono>
#include <string>

#include "publishing/Loopback.h"
#include "publishing/SocialProvider.h"

namespace brevanto {

class XProvider final : public SocialProvider {
 public:
  static constexpr int kCallbackPort = 7881;
  static constexpr std::string_view kCallbackPath = "/x/callback";
  static constexpr std::int64_t kSegmentBytes = 4'194'304;
  static constexpr double kLongestProcessingSeconds = 600;

  explicit XProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::x; }
  QCoro::Task<ConnectResult> connect();
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;
  QCoro::Task<SocialCredential> freshCredential(SocialCredential credential, SaveCredential save);

  // "http://127.0.0.1:7881/x/callback", to be registered in the person's X app.
  static std::string redirectURI();
  std::string apiBase() const;  // the X API with "/2"
  std::string webBase() const;
  std::string authorizeBase() const;

  SignInRoute route{kCallbackPort, std::string(kCallbackPath)};

 private:
  SocialRequest request(QByteArray method, const std::string& path, const std::string& token) const;
  PublishingContext context_;
};

}  // namespace brevanto
