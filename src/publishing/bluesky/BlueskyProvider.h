#pragma once
// Thread: main. A Bluesky account: the session made with the person's handle and an
// app password (no browser sign-in), kept fresh by renewal or a new sign-in, and
// posting a video: a service token from the person's data server (PDS), the upload
// to the video service streamed from the file, the wait while it is processed, and
// the post record with its links and hashtags as rich-text facets.

#include <chrono>
#include <optional>
#include <string>

#include "publishing/SocialProvider.h"

namespace brevanto {

class BlueskyProvider final : public SocialProvider {
 public:
  static constexpr std::chrono::seconds kSessionLifetime{5400};
  static constexpr double kLongestSeconds = 180;
  static constexpr int kMostPolls = 180;

  explicit BlueskyProvider(PublishingContext context) : context_(std::move(context)) {}

  SocialPlatform platform() const override { return SocialPlatform::bluesky; }
  QCoro::Task<ConnectResult> connect(std::string handle, std::string appPassword);
  QCoro::Task<PublishResult> publish(SocialPost post, SocialCredential credential, SaveCredential save,
                                     ProgressCallback progress) override;

  // The sign-in answer. A refusal asks for the handle and app password again; while
  // `renewing`, a drop, a server error, 408 or 429 stays `rejected` instead, so that
  // an account is not marked for connecting again while the network is down.
  QCoro::Task<Json> createSession(std::string identifier, std::string password, bool renewing = false);
  // The credential to use now: as stored while more than two minutes remain, else
  // renewed on its PDS, else signed in anew with the stored handle and app password
  // (each renewal handed to `save`, awaited, before it is returned).
  QCoro::Task<SocialCredential> freshSession(SocialCredential credential, SaveCredential save);
  // The PDS the sign-in answer's DID document names, when it is one a token may go
  // to (https, or http on this computer).
  static std::optional<QUrl> pdsURL(const Json& answer);
  // The rich-text facets of a post's text: hashtags first, then links, each with
  // its UTF-8 byte range.
  static Json facets(const std::string& text);
  // The handle as typed: spaces and tabs trimmed, every "@" removed.
  static std::string cleanedHandle(std::string_view typed);

  std::string defaultServer() const;
  std::string videoService() const;
  std::string profileBase() const;  // the web app's address ending in "/profile/"

 private:
  SocialRequest xrpc(const std::string& base, const std::string& path, QByteArray method,
                     const std::optional<std::string>& bearer,
                     const std::vector<std::pair<std::string, std::string>>& query = {}) const;
  PublishingContext context_;
};

}  // namespace brevanto
