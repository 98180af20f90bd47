#pragma once
// Thread: main. One post of a finished video on one account: what the providers
// read to publish it, when it runs, what became of it and, for a post given to the
// person's relay, what the relay last said of it. Stored as one object of
// posts.json (publishing/PostStore.h).

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "publishing/SocialAccounts.h"

namespace brevanto {

class JsonWriter;

// What this machine knows of a post it handed to the relay.
struct CloudInfo {
  std::optional<std::string> mediaKey;  // the video's name in the relay's media store
  std::string mediaPath;                // the post's media path at hand-off
  std::string digest;                   // the post's content key at hand-off
  std::chrono::system_clock::time_point handedOffAt;
  std::optional<std::string> status;  // the relay's word ("scheduled" at hand-off)
  std::optional<std::string> stage;
  std::optional<std::int64_t> attempts;
  std::optional<std::chrono::system_clock::time_point> syncedAt;

  bool operator==(const CloudInfo&) const = default;

  static CloudInfo fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

struct SocialPost {
  enum class Status { draft, scheduled, posting, live, failed, unconfirmed, canceled };
  using Time = std::chrono::system_clock::time_point;

  std::string id;
  std::string accountID;
  SocialPlatform platform = SocialPlatform::youtube;
  std::string mediaPath;
  std::optional<std::string> thumbnailPath;
  std::map<std::string, std::string> captions;  // language code to subtitle file
  std::string title;
  std::string text;
  std::vector<std::string> hashtags;  // as the person typed them
  std::optional<std::string> privacy;
  std::optional<Time> scheduledAt;  // none: as soon as it is approved
  Status status = Status::draft;
  bool approved = false;
  std::optional<std::string> remoteID;
  std::optional<std::string> url;
  std::optional<Time> goesLiveAt;  // the platform makes the upload public then
  std::optional<std::string> error;
  std::optional<double> progress;  // 0…1 while it uploads
  Time createdAt;
  std::optional<Time> postedAt;
  std::string createdBy = "you";  // "you", or the assistant or agent that drafted it
  std::optional<std::string> projectPath;
  std::optional<CloudInfo> cloud;

  bool operator==(const SocialPost&) const = default;

  // A new draft with a fresh id, made now.
  static SocialPost make(std::string accountID, SocialPlatform platform, std::string mediaPath, std::string title,
                         std::string text, Time now);

  // The time it is shown, grouped and counted under: posted, else going live, else
  // scheduled, else made.
  Time when() const;

  // Throws DecodingError on a missing key, a wrong type or an unknown platform or status.
  static SocialPost fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

std::string_view rawValue(SocialPost::Status status);

template <>
struct EnumTable<SocialPost::Status> {
  using S = SocialPost::Status;
  static constexpr std::array<std::pair<S, std::string_view>, 7> entries{{{S::draft, "draft"},
                                                                          {S::scheduled, "scheduled"},
                                                                          {S::posting, "posting"},
                                                                          {S::live, "live"},
                                                                          {S::failed, "failed"},
                                                                          {S::unconfirmed, "unconfirmed"},
                                                                          {S::canceled, "canceled"}}};
};

}  // namespace brevanto
