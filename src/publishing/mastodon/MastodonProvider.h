#pragma once
// Thread: main. A Mastodon account on any server the person names: the program
// registers itself on that server for each sign-in, the person signs in in the
// browser with PKCE, and posts are a video attachment (a multipart body written to
// a private temporary file, then streamed up) and a status, scheduled on the server
// itself when it is due later.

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
  static constexpr std::int64_t kCopyBytes = 4'194'304;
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

  // The multipart body of one file and the text fields (in name order), written to
  // a new private temporary file ("upload-<UUID>"), the file copied in 4 MiB pieces.
  // Returns the boundary; `written` is the body file. On failure the body file is
  // removed and the file error passes on.
  static std::string writeMultipartBody(std::filesystem::path& written, const std::filesystem::path& file,
                                        const std::string& fileField, const std::map<std::string, std::string>& fields,
                                        const std::string& mimeType);
  // A file name as a part header may hold it: '"', CR and LF percent-encoded.
  static std::string headerSafeName(std::string_view name);

  // Where the sign-in waits; the tests shorten it.
  SignInRoute route;

 private:
  PublishingContext context_;
};

}  // namespace brevanto
