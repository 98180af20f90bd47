#pragma once
// Thread: any. Each platform's limits (posts a day, title, text, hashtags, video
// length, privacy words) and the checks a post goes through before it runs: the
// daily slot with the next free time, the list of problems with one sentence each,
// and the body the platform receives.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "publishing/SocialAccounts.h"
#include "publishing/SocialPost.h"

namespace brevanto {

struct PostRules {
  int postsPerDay = 0;
  int titleLimit = 0;
  bool captionOnly = false;
  int textLimit = 0;
  int hashtagLimit = 0;
  double minSeconds = 0;
  double maxSeconds = 0;
  bool titleInBody = false;
  bool needsTitle = false;

  explicit PostRules(SocialPlatform platform);

  struct Slot {
    bool ok = true;
    int used = 0;
    int limit = 0;
    std::optional<std::chrono::system_clock::time_point> nextFree;  // when not ok
    bool operator==(const Slot&) const = default;
  };
  using Time = std::chrono::system_clock::time_point;
  Slot slot(Time at, const std::vector<Time>& taken) const;

  // The problem sentences in the order of the checks; empty when the post fits.
  // `seconds`: the video's length when known (a length that is not a number is
  // named as unreadable).
  static std::vector<std::string> problems(const SocialPost& post, std::optional<double> seconds);
};

// The values a post's privacy may take on the platform; empty: any passes.
std::vector<std::string> privacyChoices(SocialPlatform platform);

// "#a #b" from the tags as typed: "#" and spaces trimmed, empty ones left out.
std::string hashtagLine(const std::vector<std::string>& hashtags);
// The text the platform receives as the post's body.
std::string composedBody(const SocialPost& post);

}  // namespace brevanto
