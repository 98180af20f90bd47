/*
 * Decides whether a post goes out through its platform's own scheduling, the relay or this
 * computer, and handles the exchange with the relay. For a relay post, payload() checks the
 * platform's needs and builds the JSON, request() carries JSON to the relay and turns failures
 * into SchedulerError, and list() brings back records that apply() folds into the posts. Moments
 * travel as milliseconds since 1970. The functions keep no state between calls; a post's `cloud`
 * member is what marks it as handed over.
 */
#include "publishing/RelayScheduler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <tuple>

#include <QByteArray>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "publishing/PostRules.h"
#include "publishing/SocialRequest.h"
#include "publishing/bluesky/BlueskyProvider.h"

namespace brevanto::RelayScheduler {

namespace {

// How far ahead a post's time must be for a new hand-off to the relay. A post due sooner stays on
// this computer.
constexpr auto kRelayLead = std::chrono::seconds(120);

// One table serves both fromJson and toJson, so reading and writing can't drift apart. The strings
// are the keys in the relay's JSON: renaming one changes both directions at once, while the member
// names are free to change.
const auto kRecordFields = std::tuple{
    field("id", &Record::id),
    field("platform", &Record::platform),
    field("accountID", &Record::accountID),
    field("at", &Record::at),
    field("status", &Record::status),
    field("stage", &Record::stage),
    field("attempts", &Record::attempts),
    field("error", &Record::error),
    field("reconnect", &Record::reconnect),
    field("remoteID", &Record::remoteID),
    field("url", &Record::url),
    field("postedAt", &Record::postedAt),
    field("mediaDeleted", &Record::mediaDeleted),
};

const auto kTokensFields = std::tuple{
    field("accessToken", &Tokens::accessToken),
    field("refreshToken", &Tokens::refreshToken),
    field("expiresAt", &Tokens::expiresAt),
    field("extra", &Tokens::extra),
};
const auto kRefreshedFields = std::tuple{
    field("updatedAt", &Refreshed::updatedAt),
    field("credential", &Refreshed::credential),
};
const auto kListingFields = std::tuple{
    field("posts", &Listing::posts),
    field("credentials", &Listing::credentials),
};

// 100 × 1024 × 1024 bytes, the "100 MB" of the message in payload(). A file of exactly this size
// passes.
constexpr std::int64_t kLargestBlueskyVideo = 104'857'600;

// Milliseconds since 1970 as a moment; none for a number the clock cannot hold.
std::optional<std::chrono::system_clock::time_point> fromMilliseconds(double ms) {
  const double seconds = ms / 1000;
  // NaN and infinity are refused before the cast, which has no defined result for them.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e11) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

std::string_view rawValue(Route route) {
  switch (route) {
    case Route::native:
      return "native";
    case Route::cloud:
      return "cloud";
    case Route::mac:
      return "mac";
  }
  return "mac";
}

// A platform added here also needs a case in payload(), whose default throws for platforms it
// doesn't know.
bool relaySchedules(SocialPlatform platform) {
  return platform == SocialPlatform::bluesky || platform == SocialPlatform::x || platform == SocialPlatform::instagram;
}

// The order of the tests matters. A post that already has a cloud copy stays with the relay even
// when the relay is now off or its time is near, so this computer doesn't post it a second time.
// Native platforms come next and need neither a relay nor a time.
Route route(const SocialPost& post, bool relayOn, std::chrono::system_clock::time_point now) {
  if (post.cloud) return Route::cloud;
  if (post.platform == SocialPlatform::youtube || post.platform == SocialPlatform::mastodon ||
      post.platform == SocialPlatform::facebook)
    return Route::native;
  if (!relayOn || !relaySchedules(post.platform) || !post.scheduledAt) return Route::mac;
  // Strictly more than the lead: at 12:00:00, a post for 12:02:00 stays on this computer and one
  // for 12:02:01 goes to the relay.
  return *post.scheduledAt > now + kRelayLead ? Route::cloud : Route::mac;
}

// A fingerprint of what would be posted: the first 24 hex digits (96 bits) of a SHA-256. The video
// counts by its path, not its bytes, and the account and platform aren't part of it. A missing
// privacy value gives the same digest as an empty one. Changing the order or form of the parts
// changes the digest of every post.
std::string digest(const SocialPost& post) {
  std::string hashtags;
  for (const auto& tag : post.hashtags) {
    if (!hashtags.empty()) hashtags += ' ';
    hashtags += tag;
  }
  const std::string time =
      post.scheduledAt
          ? std::to_string(std::chrono::floor<std::chrono::seconds>(post.scheduledAt->time_since_epoch()).count())
          : std::string("now");
  // A separator keeps neighboring fields apart: without it, title "ab" with text "c" would hash
  // the same as title "a" with text "bc".
  const std::string sep = "\x1f";
  const std::string content = post.title + sep + post.text + sep + hashtags + sep + post.privacy.value_or("") + sep +
                              post.mediaPath + sep + time;
  return sha256Hex(sha256(content)).substr(0, 24);
}

Record Record::fromJson(const Json& j) { return decodeFields<Record>(j, kRecordFields); }
Json Record::toJson() const { return encodeFields(*this, kRecordFields); }

Tokens Tokens::fromJson(const Json& j) { return decodeFields<Tokens>(j, kTokensFields); }
Json Tokens::toJson() const { return encodeFields(*this, kTokensFields); }
Refreshed Refreshed::fromJson(const Json& j) { return decodeFields<Refreshed>(j, kRefreshedFields); }
Json Refreshed::toJson() const { return encodeFields(*this, kRefreshedFields); }
Listing Listing::fromJson(const Json& j) { return decodeFields<Listing>(j, kListingFields); }
Json Listing::toJson() const { return encodeFields(*this, kListingFields); }

SchedulerError SchedulerError::notSetUp() {
  return {Kind::notSetUp,
          "Set up Reach from anywhere (Settings \u203a Agents), with R2, to post while your computer sleeps."};
}
SchedulerError SchedulerError::oldRelay() {
  return {Kind::oldRelay,
          "Your relay is older than this Brevanto. Set it up again in Settings \u203a Agents to post while your "
          "computer sleeps."};
}
SchedulerError SchedulerError::started() { return {Kind::started, "Your relay has already started posting this."}; }

// Encoding keeps the id within one path segment: "a/b" becomes "posts/a%2Fb" instead of naming a
// deeper path.
std::string postPath(std::string_view id) {
  return "posts/" +
         QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(id.data(), qsizetype(id.size())))).toStdString();
}

// The arguments are taken by value because the coroutine may still need them after its caller's
// own variables are gone. Returns the body of a 2xx answer; a missing endpoint, an unsuitable
// address, a failed connection and any other status end in a SchedulerError.
QCoro::Task<QByteArray> request(std::optional<Endpoint> endpoint, std::string method, std::string path,
                                std::optional<std::string> json) {
  if (!endpoint) throw SchedulerError::notSetUp();
  const QUrl& base = endpoint->base;
  // The request carries the relay's key, so plain http is accepted just for this computer itself,
  // where the key doesn't cross a network.
  const bool loopback = base.host() == "127.0.0.1" || base.host() == "localhost" || base.host() == "::1";
  if (base.scheme() != "https" && !(base.scheme() == "http" && loopback))
    throw SchedulerError::failed("Your relay's address must start with https.");
  // The base loses its trailing slash before one is added, so a base path of "/api/" and "posts"
  // give "/api/posts" without a double slash.
  QString address = base.toString(QUrl::StripTrailingSlash) + "/" + QString::fromStdString(path);
  SocialRequest r;
  r.method = QByteArray::fromStdString(method);
  r.url = QUrl(address, QUrl::StrictMode);
  r.timeout = std::chrono::seconds(60);
  r.bearer(endpoint->key);
  if (json) {
    r.header("Content-Type", "application/json");
    r.body = QByteArray::fromStdString(*json);
  }
  SocialAnswer answer;
  try {
    // Statuses outside 2xx must come back as answers rather than exceptions, because the tests
    // below give 404 and 409 their own meaning.
    answer = co_await sendSocialRequest(std::move(r), std::nullopt, false, everyAnsweredStatus());
  } catch (const PublishError& e) {
    // The relay's own wording: the cause alone, without the platforms' advice.
    const std::string why = e.transportCause().empty() ? e.sentence() : e.transportCause();
    throw SchedulerError::failed("Couldn't reach your relay: " + printable(why));
  } catch (const std::exception& e) {
    throw SchedulerError::failed("Couldn't reach your relay: " + printable(e.what()));
  }
  if (answer.status >= 200 && answer.status < 300) co_return answer.body;
  // These two are judged by status alone, before the body is read. A 404 is taken as a relay that
  // lacks this path, and a 409 as a post it has already begun.
  if (answer.status == 404) throw SchedulerError::oldRelay();
  if (answer.status == 409) throw SchedulerError::started();
  const Json j = answerObject(answer.body);
  // The relay's own sentence is used when the body has the form {"error": {"message": "…"}};
  // otherwise the person sees the status number.
  if (const Json* error = objectAt(j, "error"))
    if (auto message = textAt(*error, "message")) throw SchedulerError::failed(printable(*message));
  throw SchedulerError::failed("The relay answered " + std::to_string(answer.status) + ".");
}

// Parsing and field decoding share one try, so broken JSON and a record of the wrong shape reach
// the caller as the same kind of error. `body` stays a local because the parser gets a view into
// its bytes.
QCoro::Task<Listing> list(std::optional<Endpoint> endpoint) {
  const QByteArray body = co_await request(std::move(endpoint), "GET", "posts");
  try {
    co_return Listing::fromJson(parseJson(std::string_view(body.constData(), std::size_t(body.size()))));
  } catch (const JsonError& e) {
    throw SchedulerError::failed("The relay's post list didn't read: " + printable(e.what()));
  }
}

// The relay's answer has no content of use here; a refusal arrives as an exception from request().
QCoro::Task<void> pushCredential(std::optional<Endpoint> endpoint, SocialCredential credential, std::string accountID,
                                 std::chrono::system_clock::time_point updatedAt,
                                 std::optional<std::string> xClientID) {
  const Json body = credentialBody(std::move(credential), accountID, updatedAt, xClientID);
  (void)co_await request(std::move(endpoint), "POST", "posts/credentials", body.dump());
}

// Times before 1970 become 0, and the rest are rounded to the nearest millisecond: 1.2346 s gives
// 1235.
std::int64_t milliseconds(std::chrono::system_clock::time_point time) {
  const double seconds = std::max(0.0, std::chrono::duration<double>(time.time_since_epoch()).count());
  return static_cast<std::int64_t>(std::llround(seconds * 1000));
}

namespace {

// `extra` comes separately because both callers may add a client ID to their own copy of the
// credential's map. A missing refresh token or expiry leaves its key out instead of writing null.
Json credentialObject(const SocialCredential& credential, const std::map<std::string, std::string>& extra) {
  Json c = {{"accessToken", credential.accessToken}, {"extra", Json(extra)}};
  if (credential.refreshToken) c["refreshToken"] = *credential.refreshToken;
  if (credential.expiresAt) c["expiresAt"] = milliseconds(*credential.expiresAt);
  return c;
}

std::string lowered(std::string text) {
  // The cast matters: tolower() is undefined for a negative char, which bytes beyond ASCII can be.
  for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

}  // namespace

// Checks what can be known before the hand-off and throws PayloadError with a sentence for the
// person, so such a post isn't sent. Each platform's case fills `body` in its own form; the
// envelope around it is the same for all.
Json payload(const SocialPost& post, const HandOffFacts& facts) {
  if (!post.scheduledAt) throw PayloadError("Only posts with a time go to the relay.");
  std::map<std::string, std::string> extra = facts.credential.extra;
  Json body;
  switch (post.platform) {
    case SocialPlatform::instagram: {
      if (!extra.contains("igID")) throw PayloadError("Connect this Instagram account again.");
      std::string caption = post.text;
      const std::string tags = hashtagLine(post.hashtags);
      // Text and hashtags are separated by a blank line. With no text the tags stand alone,
      // without leading line breaks.
      if (!tags.empty()) caption = caption.empty() ? tags : caption + "\n\n" + tags;
      body = {{"caption", caption}, {"graphVersion", facts.graphVersion}};
      break;
    }
    case SocialPlatform::x:
      if (!facts.xClientID || facts.xClientID->empty())
        throw PayloadError(
            "X needs your X app's client ID (Settings \u203a Accounts) so the relay can refresh the sign-in.");
      // This replaces a client ID the credential may already hold, while credentialBody() keeps
      // the one it finds.
      extra["clientID"] = *facts.xClientID;
      body = {{"text", composedBody(post)}};
      break;
    case SocialPlatform::bluesky: {
      // A length that is not a number is named as unreadable, as the direct upload does.
      if (!std::isfinite(facts.duration))
        throw PayloadError("Bluesky videos can be 3 minutes at most; this video's length couldn't be read.");
      // Exactly 180 seconds passes. The length is known to be finite here, which the cast to an
      // integer in the message relies on.
      if (!(facts.duration <= 180))
        throw PayloadError("Bluesky videos can be 3 minutes at most; this one is " +
                           std::to_string(static_cast<std::int64_t>(facts.duration)) + " s.");
      if (facts.bytes > kLargestBlueskyVideo) throw PayloadError("Bluesky videos can be 100 MB at most.");
      const std::string text = composedBody(post);
      // Sizes below 1 become 1, so an unread 0 × 0 video is sent as 1 × 1 rather than with a zero
      // in its ratio.
      body = {{"text", text},
              {"langs", Json::array({"en"})},
              {"aspectRatio", {{"width", std::max(1, facts.width)}, {"height", std::max(1, facts.height)}}}};
      // Facets mark links and the like by byte positions in the text, so they must be computed
      // from exactly the string sent. Editing `text` after this would shift them.
      const Json facets = BlueskyProvider::facets(text);
      if (facets.is_array() && !facets.empty()) body["facets"] = facets;
      if (auto handle = facts.credential.extra.find("handle"); handle != facts.credential.extra.end())
        body["handle"] = handle->second;
      break;
    }
    default:
      throw PayloadError("The relay doesn't post to " + std::string(displayName(post.platform)) + ".");
  }
  // Lowercased so that ".MOV" is treated like ".mov". Any other extension, or none, is declared as
  // video/mp4.
  const std::string extension = lowered(std::filesystem::path(post.mediaPath).extension().string());
  // An unknown credential time is sent as 0, the oldest moment milliseconds() can give.
  return Json{{"id", post.id},
              {"platform", std::string(rawValue(post.platform))},
              {"accountID", post.accountID},
              {"at", milliseconds(*post.scheduledAt)},
              {"media",
               {{"key", facts.mediaKey},
                {"contentType", extension == ".mov" ? "video/quicktime" : "video/mp4"},
                {"bytes", facts.bytes}}},
              {"body", body},
              {"credential", credentialObject(facts.credential, extra)},
              {"credentialUpdatedAt", facts.credentialUpdatedAt ? milliseconds(*facts.credentialUpdatedAt) : 0}};
}

// Adds the X client ID when the credential has none of its own and a non-empty one was given. The
// caller passes it for the accounts that need it, since the platform isn't checked here.
Json credentialBody(SocialCredential credential, std::string_view accountID,
                    std::chrono::system_clock::time_point updatedAt, const std::optional<std::string>& xClientID) {
  std::map<std::string, std::string> extra = credential.extra;
  if (!extra.contains("clientID") && xClientID && !xClientID->empty()) extra["clientID"] = *xClientID;
  return Json{{"accountID", std::string(accountID)},
              {"credential", credentialObject(credential, extra)},
              {"updatedAt", milliseconds(updatedAt)}};
}

// Changes the post in place and leaves saving to the caller. The first flag of the result tells
// that the relay has reached an outcome, the second that the account must be connected again. The
// cloud copy's state is brought up to date first, whatever the status.
Applied apply(const Record& record, SocialPost& post, std::chrono::system_clock::time_point now) {
  using Status = SocialPost::Status;
  if (post.cloud) {
    post.cloud->status = record.status;
    post.cloud->stage = record.stage;
    post.cloud->attempts = record.attempts;
    post.cloud->syncedAt = now;
  }
  // Still under way: the post keeps its own status. The error is overwritten even when the record
  // has none, so a message from an earlier attempt disappears once the relay stops reporting it.
  if (record.status == "scheduled" || record.status == "posting") {
    post.error = record.error;
    return {};
  }
  if (record.status == "live") {
    post.status = Status::live;
    post.remoteID = record.remoteID;
    post.url = record.url;
    // A missing or unusable posting time falls back to `now`, so a live post always gets a time.
    const auto posted = record.postedAt ? fromMilliseconds(*record.postedAt) : std::nullopt;
    post.postedAt = posted.value_or(now);
    post.error.reset();
    post.progress.reset();
    return {true, false};
  }
  if (record.status == "unconfirmed") {
    post.status = Status::unconfirmed;
    post.error = record.error.value_or("Your relay isn't sure this posted. Check the account.");
    return {true, false};
  }
  if (record.status == "canceled") {
    post.status = Status::canceled;
    return {true, false};
  }
  // Any status not handled above counts as failed, including one this program doesn't know. This
  // is the one outcome that passes on the relay's reconnect flag; a missing flag means false.
  post.status = Status::failed;
  post.error = record.error.value_or("Your relay couldn't post this.");
  return {true, record.reconnect.value_or(false)};
}

}  // namespace brevanto::RelayScheduler
