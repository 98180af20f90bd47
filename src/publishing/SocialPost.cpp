/*
 * Turns posts and their relay records into JSON and back, makes new drafts and answers which time
 * a post counts under. Two field lists pair each JSON key with a member and, where needed, a
 * codec; fromJson, toJson and writeJson of a type share its list, so reading and writing can't
 * drift apart. The codecs guard the edges: platforms go by raw value and progress stays within 0
 * and 1.
 */
#include "publishing/SocialPost.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/JsonWriter.h"
#include "foundation/Uuid.h"

namespace brevanto {

namespace {

// A platform by its raw value; any other text fails naming it.
struct PlatformCodec {
  static SocialPlatform decode(const Json& j) {
    if (!j.is_string()) throw DecodingError::typeMismatch("a string");
    const auto& raw = j.get_ref<const std::string&>();
    // The match is exact, letter case included, so "YouTube" is refused where "youtube" is read.
    // The error carries the text that was found.
    if (auto p = socialPlatform(raw)) return *p;
    throw DecodingError::unknownValue(raw);
  }
  static Json encode(SocialPlatform p) { return Json(std::string(rawValue(p))); }
};

// Upload progress: a fraction, so a stored number outside 0…1 is brought inside.
struct FractionCodec {
  // A stored 1.2 is read as 1.0 and -0.1 as 0.0, so a progress out of range doesn't make the whole
  // post unreadable. Encoding applies the same limits.
  static double decode(const Json& j) { return std::clamp(decodeJson<double>(j), 0.0, 1.0); }
  static Json encode(double v) { return encodeReal(std::clamp(v, 0.0, 1.0)); }
};

const auto kCloudFields = std::tuple{
    field("attempts", &CloudInfo::attempts),
    field("digest", &CloudInfo::digest),
    field("handedOffAt", &CloudInfo::handedOffAt, InternetDateCodec{}),
    field("mediaKey", &CloudInfo::mediaKey),
    field("mediaPath", &CloudInfo::mediaPath),
    field("stage", &CloudInfo::stage),
    field("status", &CloudInfo::status),
    field("syncedAt", &CloudInfo::syncedAt, InternetDateCodec{}),
};

// The key strings are the stored format: renaming a member is free, but renaming a key changes
// what existing posts are read by. A new member is neither saved nor loaded until it has an entry
// here.
const auto kPostFields = std::tuple{
    field("accountID", &SocialPost::accountID),
    field("approved", &SocialPost::approved),
    field("captions", &SocialPost::captions),
    field("cloud", &SocialPost::cloud),
    field("createdAt", &SocialPost::createdAt, InternetDateCodec{}),
    field("createdBy", &SocialPost::createdBy),
    field("error", &SocialPost::error),
    field("goesLiveAt", &SocialPost::goesLiveAt, InternetDateCodec{}),
    field("hashtags", &SocialPost::hashtags),
    field("id", &SocialPost::id),
    field("mediaPath", &SocialPost::mediaPath),
    field("platform", &SocialPost::platform, PlatformCodec{}),
    field("postedAt", &SocialPost::postedAt, InternetDateCodec{}),
    field("privacy", &SocialPost::privacy),
    field("progress", &SocialPost::progress, FractionCodec{}),
    field("projectPath", &SocialPost::projectPath),
    field("remoteID", &SocialPost::remoteID),
    field("scheduledAt", &SocialPost::scheduledAt, InternetDateCodec{}),
    field("status", &SocialPost::status),
    field("text", &SocialPost::text),
    field("thumbnailPath", &SocialPost::thumbnailPath),
    field("title", &SocialPost::title),
    field("url", &SocialPost::url),
};

}  // namespace

CloudInfo CloudInfo::fromJson(const Json& j) { return decodeFields<CloudInfo>(j, kCloudFields); }
Json CloudInfo::toJson() const { return encodeFields(*this, kCloudFields); }
void CloudInfo::writeJson(JsonWriter& out) const { writeFields(out, *this, kCloudFields); }

SocialPost SocialPost::fromJson(const Json& j) { return decodeFields<SocialPost>(j, kPostFields); }
Json SocialPost::toJson() const { return encodeFields(*this, kPostFields); }
void SocialPost::writeJson(JsonWriter& out) const { writeFields(out, *this, kPostFields); }

SocialPost SocialPost::make(std::string accountID, SocialPlatform platform, std::string mediaPath, std::string title,
                            std::string text, Time now) {
  // What isn't set below keeps the header's defaults: status draft, not approved, no scheduled
  // time, createdBy "you".
  SocialPost post;
  // Post ids are UUIDs in upper case.
  post.id = randomUUID();
  // The parameter is unsigned char because std::toupper is undefined for negative values other
  // than EOF.
  std::ranges::transform(post.id, post.id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  post.accountID = std::move(accountID);
  post.platform = platform;
  post.mediaPath = std::move(mediaPath);
  post.title = std::move(title);
  post.text = std::move(text);
  post.createdAt = now;
  return post;
}

SocialPost::Time SocialPost::when() const {
  // The order matters, as several of these times can be set at once: a post scheduled for Monday
  // but posted on Tuesday counts under Tuesday. createdAt has no optional, so there is always an
  // answer.
  if (postedAt) return *postedAt;
  if (goesLiveAt) return *goesLiveAt;
  if (scheduledAt) return *scheduledAt;
  return createdAt;
}

std::string_view rawValue(SocialPost::Status status) { return toText(status); }

}  // namespace brevanto
