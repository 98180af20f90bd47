#include "publishing/RelayScheduler.h"

#include <cmath>
#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Sha256.h"

namespace brevanto::RelayScheduler {

namespace {

constexpr auto kRelayLead = std::chrono::seconds(120);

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

// Milliseconds since 1970 as a moment; none for a number the clock cannot hold.
std::optional<std::chrono::system_clock::time_point> fromMilliseconds(double ms) {
  const double seconds = ms / 1000;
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

bool relaySchedules(SocialPlatform platform) {
  return platform == SocialPlatform::bluesky || platform == SocialPlatform::x || platform == SocialPlatform::instagram;
}

Route route(const SocialPost& post, bool relayOn, std::chrono::system_clock::time_point now) {
  if (post.cloud) return Route::cloud;
  if (post.platform == SocialPlatform::youtube || post.platform == SocialPlatform::mastodon ||
      post.platform == SocialPlatform::facebook)
    return Route::native;
  if (!relayOn || !relaySchedules(post.platform) || !post.scheduledAt) return Route::mac;
  return *post.scheduledAt > now + kRelayLead ? Route::cloud : Route::mac;
}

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
  const std::string sep = "\x1f";
  const std::string content = post.title + sep + post.text + sep + hashtags + sep + post.privacy.value_or("") + sep +
                              post.mediaPath + sep + time;
  return sha256Hex(sha256(content)).substr(0, 24);
}

Record Record::fromJson(const Json& j) { return decodeFields<Record>(j, kRecordFields); }
Json Record::toJson() const { return encodeFields(*this, kRecordFields); }

Applied apply(const Record& record, SocialPost& post, std::chrono::system_clock::time_point now) {
  using Status = SocialPost::Status;
  if (post.cloud) {
    post.cloud->status = record.status;
    post.cloud->stage = record.stage;
    post.cloud->attempts = record.attempts;
    post.cloud->syncedAt = now;
  }
  if (record.status == "scheduled" || record.status == "posting") {
    post.error = record.error;
    return {};
  }
  if (record.status == "live") {
    post.status = Status::live;
    post.remoteID = record.remoteID;
    post.url = record.url;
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
  post.status = Status::failed;
  post.error = record.error.value_or("Your relay couldn't post this.");
  return {true, record.reconnect.value_or(false)};
}

}  // namespace brevanto::RelayScheduler
