/*
 * Signs in to X with OAuth and PKCE, keeps the access token fresh, and posts a video. Publishing
 * runs in a fixed order, since each step needs the one before: renew the token if it is about to
 * expire, open an upload to get a media id, append the file in numbered segments, finalize, wait
 * until X has processed the video, then create the post that names the media id. Progress runs to
 * 0.7 for the upload, to 0.9 for the processing and to 1.0 once the post is made.
 */
#include "publishing/x/XProvider.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QUrlQuery>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "platform/net/WebForm.h"
#include "publishing/PostRules.h"

namespace brevanto {

namespace {

constexpr std::string_view kSignedOut = "X signed this account out. Connect it again in Settings \u203A Accounts.";
constexpr std::string_view kDeveloperHost = "developer.x.com";

constexpr std::chrono::seconds kUsualLifetime{7200};

// Keeps a wait that X proposes between 1 and 15 seconds: 0 becomes 1, 5 stays 5 and 40 becomes 15.
// NaN would pass through std::clamp unchanged and could not be converted to milliseconds, so it
// and infinity become 3.
double clampedWait(double seconds) { return std::clamp(std::isfinite(seconds) ? seconds : 3.0, 1.0, 15.0); }

}  // namespace

std::string XProvider::redirectURI() {
  return "http://127.0.0.1:" + std::to_string(kCallbackPort) + std::string(kCallbackPath);
}

std::string XProvider::apiBase() const {
  // The version segment is added to whatever base the settings give, so a configured endpoint must
  // not contain it.
  return publishingEndpoint(context_.settings, "x.api", "https://api.x.com") + "/2";
}
std::string XProvider::webBase() const { return publishingEndpoint(context_.settings, "x.web", "https://x.com"); }
std::string XProvider::authorizeBase() const {
  return publishingEndpoint(context_.settings, "x.authorize", "https://x.com");
}

SocialRequest XProvider::request(QByteArray method, const std::string& path, const std::string& token) const {
  SocialRequest r;
  r.method = std::move(method);
  r.url = QUrl(QString::fromStdString(apiBase() + "/" + path));
  // The token endpoint is called with an empty token; those requests identify the app by the
  // client ID in their form instead.
  if (!token.empty()) r.bearer(token);
  return r;
}

QCoro::Task<ConnectResult> XProvider::connect() {
  const auto clientID =
      publishingSetting(context_.settings, publishing_settings::xClientID, publishing_settings::builtInXClientID);
  if (!clientID)
    throw PublishError::notAvailable(
        "X needs your X developer app's client ID (Settings \u203A Accounts). Create a Native App at " +
        std::string(kDeveloperHost) + " with the callback " + redirectURI() + ".");
  // The browser sees only the challenge. The verifier stays here until the code is exchanged,
  // which proves that the same program began the sign-in.
  const PKCE pkce = makePKCE();
  const SignInCode signIn =
      co_await signInWithX(context_.browser, authorizeBase(), *clientID, pkce.challenge, pkce.state, route);
  SocialRequest exchange = request("POST", "oauth2/token", "");
  exchange.form({{"grant_type", "authorization_code"},
                 {"code", signIn.code},
                 {"redirect_uri", signIn.redirectURI},
                 {"code_verifier", pkce.verifier},
                 {"client_id", *clientID}});
  const Json t = answerObject((co_await sendSocialRequest(exchange)).body);
  const auto access = textAt(t, "access_token");
  if (!access) throw PublishError::rejected("X didn't return a token.");
  SocialCredential credential;
  credential.accessToken = *access;
  credential.refreshToken = textAt(t, "refresh_token");
  credential.expiresAt = tokenExpiry(t, context_.now(), kUsualLifetime);

  SocialRequest me = request("GET", "users/me", credential.accessToken);
  me.url.setQuery("user.fields=profile_image_url");
  const Json profile = answerObject((co_await sendSocialRequest(me)).body);
  const Json* data = objectAt(profile, "data");
  const Json empty = Json::object();
  // An answer without "data" is read as an empty object, so the fallbacks below apply and the
  // handle becomes "@you" instead of the sign-in failing.
  const Json& d = data ? *data : empty;
  SocialAccount account;
  account.id = upperUUID();
  account.platform = SocialPlatform::x;
  const auto username = textAt(d, "username");
  account.handle = "@" + username.value_or("you");
  account.name = textAt(d, "name").value_or(username.value_or("you"));
  account.avatarURL = textAt(d, "profile_image_url");
  account.remoteID = textAt(d, "id");
  account.health = SocialAccount::Health::active;
  account.connectedAt = context_.now();
  account.requiresApproval = true;
  co_return ConnectResult{account, credential};
}

QCoro::Task<SocialCredential> XProvider::freshCredential(SocialCredential credential, SaveCredential save) {
  // A token with two minutes or less left counts as expired, so it doesn't run out just after this
  // check: one with 90 seconds left is renewed, one with 10 minutes left is used as it is. A token
  // without a known expiry is renewed too.
  if (credential.expiresAt && *credential.expiresAt > context_.now() + std::chrono::seconds(120)) co_return credential;
  if (!credential.refreshToken) throw PublishError::reconnect(std::string(kSignedOut));
  const auto clientID =
      publishingSetting(context_.settings, publishing_settings::xClientID, publishing_settings::builtInXClientID);
  if (!clientID) throw PublishError::reconnect(std::string(kSignedOut));
  SocialRequest renew = request("POST", "oauth2/token", "");
  renew.form({{"grant_type", "refresh_token"}, {"refresh_token", *credential.refreshToken}, {"client_id", *clientID}});
  // A drop or a server that is down leaves the sign-in as it is; only X's refusal
  // asks the person to connect again.
  const SocialAnswer answer = co_await sendSocialRequest(renew, std::nullopt, false, everyAnsweredStatus());
  if (auto failure = renewalFailure(answer, "X")) throw *failure;
  const SocialCredential renewed = renewedCredential(credential, answer, "X", context_.now(), kUsualLifetime, true);
  // The renewed credential is saved before it is used, so a failure later in the publishing
  // doesn't lose it.
  if (save) co_await save(renewed);
  co_return renewed;
}

QCoro::Task<PublishResult> XProvider::publish(SocialPost post, SocialCredential stored, SaveCredential save,
                                              ProgressCallback report) {
  Progress progress(std::move(report));
  const SocialCredential credential = co_await freshCredential(stored, save);
  const std::string& token = credential.accessToken;
  const std::filesystem::path file(post.mediaPath);
  const VideoProbe probe = probeUploadFile(file);
  // The size measured here is the one announced to X, and the segments below must add up to
  // exactly that.
  const std::int64_t total = probe.bytes;

  SocialRequest init = request("POST", "media/upload/initialize", token);
  init.json(Json{{"media_type", "video/mp4"}, {"total_bytes", total}, {"media_category", "tweet_video"}});
  const Json started = answerObject((co_await sendSocialRequest(init)).body);
  const Json* startedData = objectAt(started, "data");
  const auto mediaID = startedData ? textAt(*startedData, "id") : std::nullopt;
  if (!mediaID) throw PublishError::rejected("X didn't start the upload.");
  // The encoded id is for addresses only; the post's JSON further down takes the id as X gave it.
  const std::string media = QUrl::toPercentEncoding(QString::fromStdString(*mediaID)).toStdString();

  std::int64_t sent = 0;
  int index = 0;
  while (sent < total) {
    // The last segment is whatever remains. A file of two and a half segments goes out as indexes
    // 0, 1 and 2, with progress 0.28, 0.56 and 0.7.
    const std::int64_t length = std::min(kSegmentBytes, total - sent);
    // A file that shrank while it was sent: X would wait for bytes that never come.
    std::error_code error;
    const auto now = std::filesystem::file_size(file, error);
    // Only a file that became too short for this segment is refused; bytes added beyond the
    // announced size are not sent.
    if (error || std::int64_t(now) < sent + length)
      throw PublishError::rejected("The video file changed while it was uploaded; export it again and retry.");
    // The segment is read from disk as it is sent.
    WebForm form(QByteArray::fromStdString("Brevanto-" + upperUUID()));
    form.field("segment_index", QByteArray::number(index));
    form.file("media", file, "chunk", "application/octet-stream", sent, length);
    SocialRequest append = request("POST", "media/upload/" + media + "/append", token);
    append.multipart(form);
    co_await sendSocialRequest(append);
    sent += length;
    ++index;
    co_await progress.report(std::min(0.7 * double(sent) / double(total), 0.7));
  }

  const auto processing = [](const Json& answer) -> const Json* {
    const Json* data = objectAt(answer, "data");
    return data ? objectAt(*data, "processing_info") : nullptr;
  };
  const auto failure = [](const Json& info) {
    const Json* error = objectAt(info, "error");
    const auto message = error ? textAt(*error, "message") : std::nullopt;
    return PublishError::rejected(message ? printable(*message) : "X couldn't process the video.");
  };
  const Json finalized =
      answerObject((co_await sendSocialRequest(request("POST", "media/upload/" + media + "/finalize", token))).body);
  // No processing info, or info without a state, means there is nothing to wait for, and the post
  // follows at once.
  if (const Json* info = processing(finalized)) {
    const auto state = textAt(*info, "state");
    if (state == "failed") throw failure(*info);
    if (state && *state != "succeeded") {
      // Adds up the planned waits, not the clock, so the time the status requests take doesn't
      // count towards the limit.
      double waited = 0;
      double next = numberAt(*info, "check_after_secs").value_or(3);
      co_await context_.sleep(std::chrono::milliseconds(std::int64_t(clampedWait(next) * 1000)));
      for (;;) {
        SocialRequest status = request("GET", "media/upload", token);
        status.url.setQuery("command=STATUS&media_id=" + QString::fromStdString(media));
        const Json answer = answerObject((co_await sendSocialRequest(status)).body);
        const Json* now = processing(answer);
        // Counts the wait that has just ended, which is added to the total only after the next
        // check.
        co_await progress.report(std::min(0.7 + 0.2 * (waited + clampedWait(next)) / kLongestProcessingSeconds, 0.9));
        if (!now) break;
        waited += clampedWait(next);
        const auto s = textAt(*now, "state");
        if (!s || *s == "succeeded") break;
        if (*s == "failed") throw failure(*now);
        next = numberAt(*now, "check_after_secs").value_or(3);
        // Tested after the state, so a video that is ready at the last check is still posted.
        if (waited >= kLongestProcessingSeconds)
          throw PublishError::rejected("X is still processing the video after 10 minutes; try again later.");
        co_await context_.sleep(std::chrono::milliseconds(std::int64_t(clampedWait(next) * 1000)));
      }
    }
  }

  SocialRequest tweet = request("POST", "tweets", token);
  tweet.json(Json{{"text", composedBody(post)}, {"media", {{"media_ids", Json::array({*mediaID})}}}});
  const Json posted = answerObject((co_await sendSocialRequest(tweet, std::nullopt, true)).body);
  co_await progress.report(1.0);
  const Json* data = objectAt(posted, "data");
  PublishResult result;
  // The post has been accepted by now, so an answer without an id still counts as published, only
  // with an empty id and no address.
  result.remoteID = data ? textAt(*data, "id").value_or("") : "";
  if (!result.remoteID.empty())
    result.url =
        webBase() + "/i/web/status/" + QUrl::toPercentEncoding(QString::fromStdString(result.remoteID)).toStdString();
  co_return result;
}

}  // namespace brevanto
