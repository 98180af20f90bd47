#pragma once
// Thread: main. The app's side of the person's relay, which publishes scheduled
// posts while this machine sleeps: which posts go to it, the content key by which
// an edit after hand-off is noticed, and how the relay's record of a post is merged
// back into the post.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace brevanto::RelayScheduler
