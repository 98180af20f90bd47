#pragma once
// Thread: main for the fetch, any for the rest. How the channel's recent uploads
// did: the uploads playlist, its latest 50 videos with their counts and lengths,
// and how much of each viewers watched; and a few plain sentences about them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"

namespace brevanto {

class AccountStore;
class Settings;
struct PublishingContext;

namespace youtube_results {

struct Video {
  std::string id;
  std::string title;
  std::chrono::system_clock::time_point publishedAt;  // the distant past when unreadable
  double seconds = 0;
  std::int64_t views = 0, likes = 0, comments = 0;
  std::optional<double> averageViewSeconds;
  std::optional<double> averageViewPercent;
  std::optional<std::string> project;  // the project published as this video, filled by the caller

  bool operator==(const Video&) const = default;
  Json toJson() const;
  // Reads what toJson wrote; a value that is not such an object, or has no id,
  // gives none. Counts are held to 0 and up, unreadable numbers left out.
  static std::optional<Video> fromJson(const Json& j);
};

// A take of the creator memory, as the digest reads it.
struct Take {
  std::string id;
  std::optional<std::string> kind;
};

// The distant past of a video whose publish time cannot be read.
std::chrono::system_clock::time_point distantPast();

// At most four requests; throws the PublishError of a failed channel, playlist or
// videos request; the analytics are left out when theirs fails.
QCoro::Task<std::vector<Video>> recentUploads(const Settings& settings, std::string accessToken,
                                              std::chrono::system_clock::time_point now);
// The connected channel's recent uploads: the first usable YouTube account of the
// store, its sign-in renewed first when it must be (the renewed one saved in the
// store before it is used). Throws PublishError: `notAvailable` when no channel is
// connected, the renewal's and the fetch's own failures otherwise.
QCoro::Task<std::vector<Video>> channelResults(AccountStore& accounts, PublishingContext context);
inline constexpr std::string_view kNoChannelSentence =
    "No YouTube channel connected: connect one in Settings \u203A Accounts or with brevanto accounts connect youtube.";

std::vector<std::string> summaryText(const std::vector<Video>& videos, const std::vector<Take>& takes);
double secondsFromDuration(std::string_view iso);
std::int64_t medianViews(const std::vector<Video>& videos);

}  // namespace youtube_results

}  // namespace brevanto
