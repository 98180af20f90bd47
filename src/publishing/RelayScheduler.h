#pragma once
// Thread: main. The app's side of the person's relay, which publishes scheduled
// posts while this machine sleeps: which posts go to it, the content key by which
// an edit after hand-off is noticed, and how the relay's record of a post is merged
// back into the post.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"
#include "publishing/SocialPost.h"

namespace brevanto::RelayScheduler {

// Where a post is published from: the platform holds the upload until its time
// (native), the relay posts it (cloud), or this machine posts it when due (mac).
enum class Route { native, cloud, mac };
std::string_view rawValue(Route route);

// The platforms the relay publishes for.
bool relaySchedules(SocialPlatform platform);

// A post that already went to the relay stays there; YouTube, Mastodon and Facebook
// schedule on their own; with the relay on, a Bluesky, X or Instagram post due more
// than two minutes from now goes to the relay; everything else runs here.
Route route(const SocialPost& post, bool relayOn, std::chrono::system_clock::time_point now);

// The post's content key: 24 lower-case hex digits of the SHA-256 of its title,
// text, hashtags, privacy, media path and time.
std::string digest(const SocialPost& post);

// One post as the relay lists it.
struct Record {
  std::string id;
  std::string platform;
  std::string accountID;
  double at = 0;       // milliseconds since 1970
  std::string status;  // scheduled, posting, live, unconfirmed, canceled, or a failure's word
  std::optional<std::string> stage;
  std::optional<std::int64_t> attempts;
  std::optional<std::string> error;
  std::optional<bool> reconnect;
  std::optional<std::string> remoteID;
  std::optional<std::string> url;
  std::optional<double> postedAt;  // milliseconds since 1970
  std::optional<bool> mediaDeleted;

  // Throws DecodingError on a missing required key or a wrong type.
  static Record fromJson(const Json& j);
  Json toJson() const;
};

// What merging a record found: the post reached a final state (done), and the
// account must be connected again (reconnect).
struct Applied {
  bool done = false;
  bool reconnect = false;
  bool operator==(const Applied&) const = default;
};

// Copies the relay's record onto the post at `now`.
Applied apply(const Record& record, SocialPost& post, std::chrono::system_clock::time_point now);

// A credential as the relay holds it; times in milliseconds since 1970.
struct Tokens {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<double> expiresAt;
  std::optional<std::map<std::string, std::string>> extra;
  static Tokens fromJson(const Json& j);
  Json toJson() const;
};

// A credential the relay renewed, and when.
struct Refreshed {
  double updatedAt = 0;  // milliseconds since 1970
  Tokens credential;
  static Refreshed fromJson(const Json& j);
  Json toJson() const;
};

// The relay's answer to a listing: its posts and the credentials it renewed.
struct Listing {
  std::vector<Record> posts;
  std::map<std::string, Refreshed> credentials;  // by account id
  static Listing fromJson(const Json& j);
  Json toJson() const;
};

// The relay's failures, each with its sentence.
class SchedulerError : public std::runtime_error {
 public:
  enum class Kind { failed, notSetUp, oldRelay, started };
  static SchedulerError failed(std::string message) { return {Kind::failed, std::move(message)}; }
  static SchedulerError notSetUp();
  static SchedulerError oldRelay();
  static SchedulerError started();
  Kind kind() const { return kind_; }

 private:
  SchedulerError(Kind kind, std::string message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

// The person's relay: its address (https, or http on this computer) and key.
struct Endpoint {
  QUrl base;
  std::string key;
};

// Sends the method to the path below the relay's address with the relay key, and a
// JSON body (its text) when given; the body of a 2xx answer. 404 is `oldRelay` (a relay that
// doesn't know the route), 409 `started`, anything else `failed` with the relay's
// own message when it gives one.
QCoro::Task<QByteArray> request(std::optional<Endpoint> endpoint, std::string method, std::string path,
                                std::optional<std::string> json = std::nullopt);
// GET "posts".
QCoro::Task<Listing> list(std::optional<Endpoint> endpoint);
// POST "posts/credentials": the account's sign-in as renewed here, for the posts
// the relay holds of it.
QCoro::Task<void> pushCredential(std::optional<Endpoint> endpoint, SocialCredential credential, std::string accountID,
                                 std::chrono::system_clock::time_point updatedAt, std::optional<std::string> xClientID);
// "posts/" and the post id as one path segment.
std::string postPath(std::string_view id);

// Milliseconds since 1970 as the relay takes them: before 1970 is 0.
std::int64_t milliseconds(std::chrono::system_clock::time_point time);

// What the hand-off body needs beside the post.
struct HandOffFacts {
  SocialCredential credential;
  std::optional<std::chrono::system_clock::time_point> credentialUpdatedAt;
  std::string mediaKey;
  int width = 0, height = 0;
  double duration = 0;
  std::int64_t bytes = 0;
  std::optional<std::string> xClientID;
  std::string graphVersion;
};

// A post the relay can't publish, with the sentence that says why.
class PayloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body of POST "posts"; throws PayloadError for a post the relay can't take.
Json payload(const SocialPost& post, const HandOffFacts& facts);
// The body of POST "posts/credentials".
Json credentialBody(SocialCredential credential, std::string_view accountID,
                    std::chrono::system_clock::time_point updatedAt, const std::optional<std::string>& xClientID);

}  // namespace brevanto::RelayScheduler
