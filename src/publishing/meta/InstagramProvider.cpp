/*
 * Publishes a video as an Instagram reel in two stages: a container is made, filled with the file
 * and polled until Instagram has processed it, and only then a second call makes it public. The
 * container's id links the stages, while the account id from the credential forms the path of both
 * the create and the publish call. Failures before the publish call leave just an unpublished
 * container; after it, a missing permalink is tolerated so that a reel already posted isn't
 * reported as failed.
 */
#include "publishing/meta/InstagramProvider.h"

#include <algorithm>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "publishing/PostRules.h"
#include "publishing/meta/MetaProvider.h"

namespace brevanto {

QCoro::Task<PublishResult> InstagramProvider::publish(SocialPost post, SocialCredential credential, SaveCredential,
                                                      ProgressCallback report) {
  Progress progress(std::move(report));
  const auto account = credential.extra.find("igID");
  if (account == credential.extra.end()) throw PublishError::reconnect("Connect this Instagram account again.");
  // Checked up front, so a token known to be out of date costs no upload. A credential without an
  // expiry is simply tried.
  if (credential.expiresAt && *credential.expiresAt < context_.now())
    throw PublishError::reconnect(
        "Instagram's 60-day sign-in ran out. Connect Facebook and Instagram again in Settings \u203A Accounts.");
  const std::string& token = credential.accessToken;
  const Settings& settings = context_.settings;
  const VideoProbe probe = probeUploadFile(post.mediaPath);
  const std::string igID = QUrl::toPercentEncoding(QString::fromStdString(account->second)).toStdString();

  const std::string tags = hashtagLine(post.hashtags);
  // Text and hashtags are separated by a blank line only when both exist.
  const std::string caption = post.text.empty() ? tags : tags.empty() ? post.text : post.text + "\n\n" + tags;
  // Parameters are named before each request: GCC keeps no brace-made temporaries
  // across a suspension.
  const std::map<std::string, std::string> reel{
      {"media_type", "REELS"}, {"upload_type", "resumable"}, {"caption", caption}, {"share_to_feed", "true"}};
  const Json container = co_await MetaProvider::graph(settings, igID + "/media", "POST", reel, token);
  const auto containerID = textAt(container, "id");
  if (!containerID) throw PublishError::rejected("Instagram didn't start the upload.");

  // Instagram gives the upload address under "uri"; `probe.bytes` must be the size of the same
  // file that sendSocialUpload streams below.
  const SocialRequest upload =
      MetaProvider::uploadRequest(settings, container, "uri", "ig-api-upload", *containerID, token, probe.bytes);
  co_await progress.report(0.05);
  co_await sendSocialUpload(upload, post.mediaPath);
  co_await progress.report(0.6);

  // Encoded for use in a path. The publish call takes the plain id instead, as its parameters are
  // encoded when the request is built and would otherwise be encoded twice.
  const std::string container_ = QUrl::toPercentEncoding(QString::fromStdString(*containerID)).toStdString();
  co_await context_.sleep(std::chrono::seconds(10));
  // The pauses add up to 740 seconds: 10 before the first check, 10 after each of the first five,
  // and 20 after each of the next 34. The 40th check ends the loop either way, without another
  // pause.
  for (int check = 0;; ++check) {
    const std::map<std::string, std::string> fields{{"fields", "status_code,status"}};
    const Json answer = co_await MetaProvider::graph(settings, container_, "GET", fields, token);
    const auto code = textAt(answer, "status_code");
    // An answer without "status_code" matches none of these values and counts as still processing.
    if (code == "FINISHED") break;
    if (code == "ERROR" || code == "EXPIRED")
      throw PublishError::rejected(
          "Instagram couldn't process the video: " + printable(textAt(answer, "status").value_or("error")) +
          ". Reels must be 3 s\u201315 min, MP4/MOV, H.264, up to 1920 wide.");
    // Climbs by 0.01 per check from 0.6 and stays at 0.9 from check 30 on, leaving room for the
    // publish step.
    co_await progress.report(std::min(0.6 + 0.01 * check, 0.9));
    if (check == kMostChecks - 1)
      throw PublishError::rejected("Instagram is still processing the video after about 12 minutes; try again later.");
    co_await context_.sleep(std::chrono::seconds(check < 5 ? 10 : 20));
  }

  // Sent only after FINISHED; the last argument marks it as the publishing request.
  const std::map<std::string, std::string> creation{{"creation_id", *containerID}};
  const Json published = co_await MetaProvider::graph(settings, igID + "/media_publish", "POST", creation, token, true);
  PublishResult result;
  result.remoteID = textAt(published, "id").value_or("");
  // The permalink needs the new reel's id. Without an id the lookup is skipped, and the result
  // goes back with an empty id and no url.
  if (!result.remoteID.empty()) try {
      const std::map<std::string, std::string> fields{{"fields", "permalink"}};
      const Json link = co_await MetaProvider::graph(
          settings, QUrl::toPercentEncoding(QString::fromStdString(result.remoteID)).toStdString(), "GET", fields,
          token);
      result.url = textAt(link, "permalink");
    } catch (const PublishError&) {
      // The reel is up; only its address is missing.
    }
  co_await progress.report(1.0);
  co_return result;
}

}  // namespace brevanto
