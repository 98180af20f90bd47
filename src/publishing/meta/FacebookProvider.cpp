/*
 * Publishes a video as a reel on a Facebook Page with the Page token that signing in stored. The
 * start call yields a video id that ties the later steps together: the upload, the finish call
 * that sets text and state, and the status checks. Until the finish call succeeds a failure simply
 * ends the publish. After it the reel may exist, so an unreadable status is tolerated and a
 * reported failure becomes "unconfirmed" instead of "rejected".
 */
#include "publishing/meta/FacebookProvider.h"

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "publishing/PostRules.h"
#include "publishing/meta/MetaProvider.h"

namespace brevanto {

namespace {

// Puts a blank line between text and hashtags only when both are there, so the caption never
// starts or ends with a stray gap; with neither it is empty.
std::string captionOf(const SocialPost& post) {
  const std::string tags = hashtagLine(post.hashtags);
  if (post.text.empty()) return tags;
  if (tags.empty()) return post.text;
  return post.text + "\n\n" + tags;
}

}  // namespace

// Both ends are exclusive: at 12:00:00 a time of 12:11:00 gives none, 12:11:01 is kept. For
// publish, none means the reel is finished as PUBLISHED.
std::optional<std::chrono::system_clock::time_point> FacebookProvider::scheduleDate(
    std::chrono::system_clock::time_point at) const {
  const auto now = context_.now();
  if (at > now + kLeastLead && at < now + kMostLead) return at;
  return std::nullopt;
}

QCoro::Task<PublishResult> FacebookProvider::publish(SocialPost post, SocialCredential credential, SaveCredential,
                                                     ProgressCallback report) {
  Progress progress(std::move(report));
  // The Page id is part of the path of the start and finish calls, so a credential without it
  // can't be used and the account has to be connected again.
  const auto page = credential.extra.find("pageID");
  if (page == credential.extra.end()) throw PublishError::reconnect("Connect this Facebook Page again.");
  const std::string& pageID = page->second;
  const std::string& token = credential.accessToken;
  const Settings& settings = context_.settings;
  // Done before the start call, so that a file that can't be probed leaves no upload open at
  // Facebook; the size is needed again for the upload's headers.
  const VideoProbe probe = probeUploadFile(post.mediaPath);
  const std::string reels = QUrl::toPercentEncoding(QString::fromStdString(pageID)).toStdString() + "/video_reels";

  // Parameters are named before each request: GCC keeps no brace-made temporaries
  // across a suspension.
  const std::map<std::string, std::string> startPhase{{"upload_phase", "start"}};
  const Json started = co_await MetaProvider::graph(settings, reels, "POST", startPhase, token);
  const auto videoID = textAt(started, "video_id");
  if (!videoID) throw PublishError::rejected("Facebook didn't start the upload.");
  co_await progress.report(0.05);

  const SocialRequest upload =
      MetaProvider::uploadRequest(settings, started, "upload_url", "video-upload", *videoID, token, probe.bytes);
  co_await sendSocialUpload(upload, post.mediaPath);
  co_await progress.report(0.7);

  // Decided after the upload, so the time the upload took counts against the 11 minutes.
  const auto scheduled = post.scheduledAt ? scheduleDate(*post.scheduledAt) : std::nullopt;
  // The state and "scheduled_publish_time" below must agree, so both follow from `scheduled`. The
  // time goes out as whole Unix seconds.
  std::map<std::string, std::string> finish{{"video_id", *videoID},
                                            {"upload_phase", "finish"},
                                            {"video_state", scheduled ? "SCHEDULED" : "PUBLISHED"},
                                            {"description", captionOf(post)}};
  if (!post.title.empty()) finish["title"] = post.title;
  if (scheduled)
    finish["scheduled_publish_time"] =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(scheduled->time_since_epoch()).count());
  // The last argument marks this as the publishing request. From here on the reel may exist.
  co_await MetaProvider::graph(settings, reels, "POST", finish, token, true);
  co_await progress.report(0.85);

  const std::string video = QUrl::toPercentEncoding(QString::fromStdString(*videoID)).toStdString();
  // At most 30 checks, 4 seconds apart, so about two minutes. Running out of checks is no error:
  // the reel is finished and the result is returned as usual.
  for (int check = 0; check < kMostChecks; ++check) {
    try {
      co_await context_.sleep(std::chrono::seconds(4));
    } catch (...) {
      // A wait that fails only hurries the next check.
    }
    Json answer;
    try {
      const std::map<std::string, std::string> fields{{"fields", "status"}};
      answer = co_await MetaProvider::graph(settings, video, "GET", fields, token);
    } catch (const PublishError&) {
      // A status that can't be read says nothing against the finished reel, so the checks stop and
      // the publish still succeeds.
      break;
    }
    const Json* status = objectAt(answer, "status");
    const auto value = status ? textAt(*status, "video_status") : std::nullopt;
    if (!value) break;
    // Tested before the scheduled case below, so a scheduled reel that failed is reported too.
    if (*value == "error" || *value == "upload_failed" || *value == "expired")
      // The reel was finished, so it may be on the Page in some state; never live.
      throw PublishError::unconfirmed("Facebook reported the video as " + printable(*value, 40) + "; check the Page.");
    // A scheduled reel needs just one answer without a failure; waiting on would not make it live
    // sooner.
    if (scheduled || *value == "ready" || *value == "upload_complete") break;
  }
  co_await progress.report(1.0);
  PublishResult result;
  result.remoteID = *videoID;
  result.url = MetaProvider::webHost(settings) + "/reel/" + video;
  result.goesLiveAt = scheduled;
  co_return result;
}

}  // namespace brevanto
