/*
 * Connects a Bluesky account, keeps its session usable and publishes one video post through it.
 * The connect call signs in at the entry server and puts into the credential's extra map what
 * later calls need: the account's id, its own server, the sign-in details and the handle.
 * Publishing first goes through freshSession, which may renew and save that credential, then
 * checks the video, uploads it to a separate video service, polls until that service hands back a
 * blob, and finally creates the post record around the blob. That last request alone makes
 * anything visible, so a failure before it leaves nothing posted.
 */
#include "publishing/bluesky/BlueskyProvider.h"

#include <cmath>
#include <memory>

#include <unicode/regex.h>

#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "publishing/PostRules.h"

namespace brevanto {

namespace {

constexpr std::string_view kSignedOut =
    "Bluesky signed this account out. Connect it again in Settings \u203A Accounts.";
constexpr std::string_view kNeedsConnecting = "This Bluesky account needs connecting again.";

// A missing key reads as empty text, which addressFrom then refuses like any other unusable
// address.
std::string extraAt(const SocialCredential& c, const std::string& key) {
  const auto it = c.extra.find(key);
  return it == c.extra.end() ? std::string() : it->second;
}

// An absolute address from stored or received text; none when it does not read as one.
std::optional<QUrl> addressFrom(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  return url;
}

std::string withoutTrailingSlash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

// The entry server: createSession signs in here, and it stands in where sign-in or renewal finds
// no usable address for the account's own server.
std::string BlueskyProvider::defaultServer() const {
  return publishingEndpoint(context_.settings, "bluesky.entry", "https://bsky.social");
}
std::string BlueskyProvider::videoService() const {
  return publishingEndpoint(context_.settings, "bluesky.video", "https://video.bsky.app");
}
std::string BlueskyProvider::profileBase() const {
  return publishingEndpoint(context_.settings, "bluesky.web", "https://bsky.app") + "/profile/";
}

// Builds a request without sending it. Without a bearer it carries no token, which is what the
// sign-in needs, since no session exists yet.
SocialRequest BlueskyProvider::xrpc(const std::string& base, const std::string& path, QByteArray method,
                                    const std::optional<std::string>& bearer,
                                    const std::vector<std::pair<std::string, std::string>>& query) const {
  SocialRequest r;
  r.method = std::move(method);
  r.url = QUrl(QString::fromStdString(withoutTrailingSlash(base) + "/" + path));
  if (!query.empty()) r.url.setQuery(percentEncodedQuery(query), QUrl::StrictMode);
  if (bearer) r.bearer(*bearer);
  return r;
}

// "@ann.example" becomes "ann.example". The sign-in takes the handle without its "@", and connect
// puts one back for display.
std::string BlueskyProvider::cleanedHandle(std::string_view typed) {
  std::string out(trimHorizontalWhitespace(typed));
  std::erase(out, '@');
  return out;
}

// Finds the account's own server in the identity document that comes with a sign-in answer. None
// means the caller must use the entry server.
std::optional<QUrl> BlueskyProvider::pdsURL(const Json& answer) {
  const Json* doc = objectAt(answer, "didDoc");
  if (!doc) return std::nullopt;
  const auto services = doc->find("service");
  if (services == doc->end() || !services->is_array()) return std::nullopt;
  for (const Json& service : *services) {
    const auto id = textAt(service, "id");
    if (!id) continue;
    // Compared by its ending, so both "#atproto_pds" and a full id in front of the same fragment
    // match. The first match decides: when its endpoint is missing or refused, later entries are
    // not tried.
    if (!id->ends_with("atproto_pds")) continue;
    const auto endpoint = textAt(service, "serviceEndpoint");
    if (!endpoint) return std::nullopt;
    auto url = addressFrom(*endpoint);
    // The document comes from the network: the session's tokens go to it only over
    // https (or to this computer); otherwise the entry server stands in.
    if (!url || !tokenMayGoTo(*url)) return std::nullopt;
    return url;
  }
  return std::nullopt;
}

// Signs in with handle and app password at the entry server. While connecting, a refusal or a
// failed request becomes a `reconnect` that explains app passwords; while renewing, an outage
// stays `rejected`, so that a passing fault does not make the person connect again.
QCoro::Task<Json> BlueskyProvider::createSession(std::string identifier, std::string password, bool renewing) {
  SocialRequest r = xrpc(defaultServer(), "xrpc/com.atproto.server.createSession", "POST", std::nullopt);
  r.json(Json{{"identifier", identifier}, {"password", password}});
  const auto refused = [](const std::string& why) {
    return PublishError::reconnect("Bluesky didn't accept that handle and app password (" + why +
                                   "). Use an app password from Bluesky's Settings \u203A Privacy and security \u203A "
                                   "App passwords.");
  };
  SocialAnswer answer;
  try {
    // Accepting every status from 300 to 599 brings a refusal back as an answer, to be worded
    // below with the platform's own text. The catch is left with requests that got no such answer.
    answer = co_await sendSocialRequest(r, std::nullopt, false, everyAnsweredStatus());
  } catch (const PublishError& e) {
    // A renewal on a network that is down leaves the account as it is.
    if (renewing || (e.kind() != PublishError::Kind::rejected && e.kind() != PublishError::Kind::reconnect)) throw;
    throw refused(e.sentence());
  }
  if (answer.status < 300) co_return answerObject(answer.body);
  const std::string message = responseMessage(answer.body).value_or(reasonPhrase(answer.status));
  // A server that is down, 408 or 429 during a renewal: try again later, the sign-in stands.
  if (renewing && (answer.status >= 500 || answer.status == 408 || answer.status == 429))
    throw PublishError::rejected(message);
  throw refused(answer.status == 401 ? "Sign in again: " + message : message);
}

QCoro::Task<ConnectResult> BlueskyProvider::connect(std::string typedHandle, std::string appPassword) {
  const std::string cleaned = cleanedHandle(typedHandle);
  const Json answer = co_await createSession(cleaned, appPassword);
  const std::string did = textAt(answer, "did").value_or("");
  // Later calls go to the account's own server. The address is kept fully encoded because
  // freshSession and publish read it back with strict parsing.
  const std::string pds = [&] {
    if (auto url = pdsURL(answer)) return url->toString(QUrl::FullyEncoded).toStdString();
    return defaultServer();
  }();
  const std::string handle = textAt(answer, "handle").value_or(cleaned);
  const auto access = textAt(answer, "accessJwt");

  SocialAccount account = connectedAccount(SocialPlatform::bluesky, context_.now());
  account.handle = "@" + handle;
  account.name = handle;
  account.remoteID = did;
  try {
    // Named first: GCC keeps no brace-made temporaries across a suspension.
    const SocialRequest profileRequest = xrpc(pds, "xrpc/app.bsky.actor.getProfile", "GET", access, {{"actor", did}});
    const Json profile = answerObject((co_await sendSocialRequest(profileRequest)).body);
    if (auto name = textAt(profile, "displayName"); name && !name->empty()) account.name = *name;
    account.avatarURL = textAt(profile, "avatar");
  } catch (const PublishError&) {
    // The profile only names the account; the handle stands in.
  }

  SocialCredential credential;
  credential.accessToken = access.value_or("");
  credential.refreshToken = textAt(answer, "refreshJwt");
  // The expiry is counted from the local clock, not read from the answer; freshSession relies on
  // it to decide when to renew.
  credential.expiresAt = context_.now() + kSessionLifetime;
  // publish needs "did" and "pds", and freshSession signs in again with "identifier" and
  // "appPassword" when the refresh token no longer works. "handle" only shapes the link to a post.
  credential.extra["did"] = did;
  credential.extra["pds"] = pds;
  credential.extra["identifier"] = cleaned;
  credential.extra["appPassword"] = appPassword;
  credential.extra["handle"] = handle;
  co_return ConnectResult{account, credential};
}

// Tries the cheapest way first: the session as it is, then the refresh token, then a full sign-in
// with the stored app password. The caller must go on with the returned credential, since the one
// passed in may hold replaced tokens.
QCoro::Task<SocialCredential> BlueskyProvider::freshSession(SocialCredential credential, SaveCredential save) {
  const auto now = context_.now();
  // The two-minute margin keeps a session from running out between this check and its first use:
  // one with 90 s left is renewed, one with 121 s is kept. A credential without an expiry is
  // renewed each time.
  if (credential.expiresAt && *credential.expiresAt > now + std::chrono::seconds(120)) co_return credential;
  // The stored address is checked again before the refresh token is sent to it; an unusable one
  // gives way to the entry server.
  const auto stored = addressFrom(extraAt(credential, "pds"));
  const std::string base =
      stored && tokenMayGoTo(*stored) ? stored->toString(QUrl::FullyEncoded).toStdString() : defaultServer();
  if (credential.refreshToken) {
    std::optional<Json> renewed;
    try {
      // The refresh token is the bearer here, not the access token.
      renewed = answerObject((co_await sendSocialRequest(xrpc(base, "xrpc/com.atproto.server.refreshSession", "POST",
                                                              *credential.refreshToken)))
                                 .body);
    } catch (const PublishError&) {
      // A refused or failed renewal falls back to a new sign-in below.
    }
    if (renewed)
      if (auto access = textAt(*renewed, "accessJwt")) {
        SocialCredential next = credential;
        next.accessToken = *access;
        // An answer without a new refresh token leaves the old one in place.
        if (auto refresh = textAt(*renewed, "refreshJwt")) next.refreshToken = std::move(refresh);
        next.expiresAt = context_.now() + kSessionLifetime;
        // Saved before it is returned, so the new tokens are kept even if the publishing that
        // follows fails.
        if (save) co_await save(next);
        co_return next;
      }
  }
  if (!credential.extra.contains("identifier") || !credential.extra.contains("appPassword"))
    throw PublishError::reconnect(std::string(kSignedOut));
  const Json answer =
      co_await createSession(credential.extra.at("identifier"), credential.extra.at("appPassword"), true);
  // Only the tokens and the expiry are replaced; the copy keeps the extra map, with the stored
  // server address, as it was.
  SocialCredential next = credential;
  next.accessToken = textAt(answer, "accessJwt").value_or("");
  next.refreshToken = textAt(answer, "refreshJwt");
  next.expiresAt = context_.now() + kSessionLifetime;
  if (save) co_await save(next);
  co_return next;
}

// Marks hashtags and links so that they become clickable. The ranges are UTF-8 byte offsets with
// the end excluded, so the text must be the very one posted. In "é #go" the tag starts at UTF-16
// unit 2 but at byte 3, as "é" takes two bytes, and its range is 3 to 6.
Json BlueskyProvider::facets(const std::string& text) {
  Json out = Json::array();
  const icu::UnicodeString unicode = toUnicode(text);
  // UTF-16 offsets of the matcher to UTF-8 bytes of the text.
  const auto bytesBefore = [&](int32_t units) -> std::int64_t {
    return std::int64_t(toUtf8(unicode.tempSubString(0, units)).size());
  };
  static const char16_t* const kPatterns[] = {u"(?<![\\w/])#([\\p{L}\\p{N}_]+)", u"https?://[^\\s]+[^\\s.,!?)\\]]"};
  for (int which = 0; which < 2; ++which) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(
        new icu::RegexMatcher(icu::UnicodeString(kPatterns[which]), unicode, 0, status));
    if (U_FAILURE(status)) continue;
    while (matcher->find(status) && U_SUCCESS(status)) {
      const int32_t start = matcher->start(status);
      const int32_t end = matcher->end(status);
      // An error ends the search for this pattern only; the facets found so far stay.
      if (U_FAILURE(status) || end <= start) break;
      const std::string matched = toUtf8(unicode.tempSubString(start, end - start));
      const std::int64_t byteStart = bytesBefore(start);
      Json facet{{"index", {{"byteStart", byteStart}, {"byteEnd", byteStart + std::int64_t(matched.size())}}}};
      // The tag's value drops the "#", while the byte range above still covers it.
      if (which == 0)
        facet["features"] = Json::array({{{"$type", "app.bsky.richtext.facet#tag"}, {"tag", matched.substr(1)}}});
      else
        facet["features"] = Json::array({{{"$type", "app.bsky.richtext.facet#link"}, {"uri", matched}}});
      out.push_back(std::move(facet));
    }
  }
  return out;
}

QCoro::Task<PublishResult> BlueskyProvider::publish(SocialPost post, SocialCredential stored, SaveCredential save,
                                                    ProgressCallback report) {
  Progress progress(std::move(report));
  const SocialCredential credential = co_await freshSession(stored, save);
  // This iterator, like the token reference below, points into the credential, which therefore has
  // to stay unchanged until the coroutine ends.
  const auto did = credential.extra.find("did");
  const auto pds = addressFrom(extraAt(credential, "pds"));
  if (did == credential.extra.end() || !pds) throw PublishError::reconnect(std::string(kNeedsConnecting));
  const std::string pdsBase = pds->toString(QUrl::FullyEncoded).toStdString();
  const std::string& token = credential.accessToken;

  const VideoProbe probe = probeUploadFile(post.mediaPath);
  // Length is checked before anything is uploaded. NaN and infinity are caught first, as they
  // could not be printed as seconds in the next message.
  if (!std::isfinite(probe.duration))
    throw PublishError::rejected("Bluesky videos can be 3 minutes at most; this video's length couldn't be read.");
  if (!(probe.duration <= kLongestSeconds))
    throw PublishError::rejected("Bluesky videos can be 3 minutes at most; this one is " +
                                 std::to_string(std::int64_t(probe.duration)) + " s.");

  QString audienceHost = pds->host(QUrl::FullyEncoded);
  if (audienceHost.isEmpty()) audienceHost = QUrl(QString::fromStdString(defaultServer())).host(QUrl::FullyEncoded);
  // The token is asked to hold for 1800 s from now, the same half hour the upload below is
  // allowed.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(context_.now().time_since_epoch()).count();
  const SocialRequest authRequest = xrpc(pdsBase, "xrpc/com.atproto.server.getServiceAuth", "GET", token,
                                         {{"aud", "did:web:" + audienceHost.toStdString()},
                                          {"lxm", "com.atproto.repo.uploadBlob"},
                                          {"exp", std::to_string(seconds + 1800)}});
  const Json auth = answerObject((co_await sendSocialRequest(authRequest)).body);
  const auto serviceToken = textAt(auth, "token");
  if (!serviceToken) throw PublishError::rejected("Bluesky didn't allow the video upload.");
  co_await progress.report(0.05);

  // Streamed from the file: a video is never held in memory whole.
  SocialRequest upload = xrpc(videoService(), "xrpc/app.bsky.video.uploadVideo", "POST", *serviceToken,
                              {{"did", did->second}, {"name", "brevanto-" + post.id.substr(0, 8) + ".mp4"}});
  upload.header("Content-Type", "video/mp4");
  upload.timeout = std::chrono::seconds(1800);
  // 409 is taken as an answer, not a failure: the service already has this video, and its body is
  // searched for a job id just like that of a new upload.
  const std::set<int> alreadyThere{409};
  const SocialAnswer uploaded = co_await sendSocialUpload(upload, post.mediaPath, alreadyThere);
  const Json job = answerObject(uploaded.body);
  // The job id may stand at the top of the answer or inside "jobStatus"; both places are tried
  // before giving up.
  std::optional<std::string> jobID = textAt(job, "jobId");
  if (!jobID)
    if (const Json* status = objectAt(job, "jobStatus")) jobID = textAt(*status, "jobId");
  if (!jobID)
    throw PublishError::rejected(
        responseMessage(uploaded.body).value_or("Bluesky's video service didn't start processing the video."));
  co_await progress.report(0.5);

  Json blob;
  // Asks until a blob arrives, the job fails or kMostPolls answers have brought neither. A status
  // request that fails ends the publishing too.
  for (int n = 0;; ++n) {
    const SocialRequest statusRequest =
        xrpc(videoService(), "xrpc/app.bsky.video.getJobStatus", "GET", token, {{"jobId", *jobID}});
    const Json answer = answerObject((co_await sendSocialRequest(statusRequest)).body);
    const Json* found = objectAt(answer, "jobStatus");
    // An answer without a job status becomes an empty object and so counts as "not ready yet".
    const Json status = found ? *found : Json::object();
    // Looked at before the state: a blob is all the post needs, so its presence ends the wait
    // whatever state is reported.
    if (const Json* b = objectAt(status, "blob")) {
      blob = *b;
      break;
    }
    if (textAt(status, "state") == "JOB_STATE_FAILED") {
      const std::string reason = textAt(status, "error").value_or(textAt(status, "message").value_or("unknown reason"));
      throw PublishError::rejected("Bluesky couldn't process the video: " + printable(reason) + ".");
    }
    // Processing fills the stretch from 0.5 to 0.9: a reported 50 gives 0.5 + 0.4 * 50 / 100 =
    // 0.7.
    if (auto p = numberAt(status, "progress")) co_await progress.report(0.5 + 0.4 * *p / 100);
    // One second between the first ten questions, two after that, so short jobs finish quickly and
    // long ones are asked about less often.
    co_await context_.sleep(std::chrono::milliseconds(n < 10 ? 1000 : 2000));
    if (n + 1 == kMostPolls)
      throw PublishError::rejected("Bluesky took too long to process the video. Nothing was posted; try again.");
  }

  // Well-formed UTF-8, so that the facets' byte offsets are those of the text sent.
  const std::string text = toUtf8(toUnicode(composedBody(post)));
  // The blob goes into the record just as the video service gave it. The aspect ratio is kept at 1
  // or more on both sides, since the probe reports 0 for a file without a picture.
  Json record{{"$type", "app.bsky.feed.post"},
              {"text", text},
              {"createdAt", isoDateTime(context_.now())},
              {"embed",
               {{"$type", "app.bsky.embed.video"},
                {"video", blob},
                {"aspectRatio", {{"width", std::max(probe.width, 1)}, {"height", std::max(probe.height, 1)}}}}},
              {"langs", Json::array({"en"})}};
  if (Json f = facets(text); !f.empty()) record["facets"] = std::move(f);
  SocialRequest create = xrpc(pdsBase, "xrpc/com.atproto.repo.createRecord", "POST", token);
  create.json(Json{{"repo", did->second}, {"collection", "app.bsky.feed.post"}, {"record", record}});
  // Sent as a publish: after a dropped connection or a server error the post may exist, so the
  // failure is `unconfirmed` and the person is told to check before trying again.
  const Json created = answerObject((co_await sendSocialRequest(create, std::nullopt, true)).body);
  const auto uri = textAt(created, "uri");
  // The request was accepted, so a missing uri can't be reported as nothing posted.
  if (!uri) throw PublishError::unconfirmed("Bluesky didn't confirm the post. Check the account.");
  co_await progress.report(1.0);

  std::string key;
  for (const auto& piece : QString::fromStdString(*uri).split('/', Qt::SkipEmptyParts)) key = piece.toStdString();
  const auto handle = credential.extra.find("handle");
  // The link works with either name, so the account's id serves when no handle was stored.
  const std::string who = handle != credential.extra.end() ? handle->second : did->second;
  PublishResult result;
  result.remoteID = *uri;
  // The colon is exempt from encoding so that an id such as "did:plc:abc" stays as it is in the
  // link.
  result.url = profileBase() + QUrl::toPercentEncoding(QString::fromStdString(who), ":").toStdString() + "/post/" +
               QUrl::toPercentEncoding(QString::fromStdString(key)).toStdString();
  co_return result;
}

}  // namespace brevanto
