#pragma once
// Thread: main. One post of a finished video on one account: what the providers
// read to publish it and what its caller records of the outcome.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "publishing/SocialAccounts.h"

namespace brevanto {

struct SocialPost {
  enum class Status { draft, scheduled, posting, live, failed, unconfirmed, canceled };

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
  std::optional<std::chrono::system_clock::time_point> scheduledAt;
  Status status = Status::draft;
  std::optional<std::string> remoteID;
  std::optional<std::string> url;
  std::optional<std::string> error;
  std::optional<double> progress;
  std::optional<std::chrono::system_clock::time_point> postedAt;
  std::optional<std::string> projectPath;
};

std::string_view rawValue(SocialPost::Status status);

}  // namespace brevanto
