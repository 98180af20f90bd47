/*
 * Checks a post against its platform's limits and builds the text that goes out as its body. A
 * PostRules object is one row of a fixed table copied into its fields. With it, slot answers
 * whether an account has room at a given time, and problems gathers a sentence for each check that
 * fails. Nothing is kept between calls, and the times already taken come from the caller.
 */
#include "publishing/PostRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/Text.h"

namespace brevanto {

namespace {

using Seconds = std::chrono::seconds;
constexpr Seconds kDay{86400};

struct Row {
  SocialPlatform platform;
  int postsPerDay, titleLimit;
  bool captionOnly;
  int textLimit, hashtagLimit;
  double minSeconds, maxSeconds;
  bool titleInBody, needsTitle;
};

// The values fill Row by position, so a new field has to go into each row at the same place. The
// first row reads: 10 posts a day, titles to 100 characters, text to 5000, 15 hashtags, 1 to 43200
// seconds, title needed.
constexpr Row kRows[] = {
    {SocialPlatform::youtube, 10, 100, false, 5000, 15, 1, 43200, false, true},
    {SocialPlatform::tiktok, 6, 0, true, 2200, 30, 3, 600, false, false},
    {SocialPlatform::instagram, 50, 0, true, 2200, 30, 3, 900, false, false},
    {SocialPlatform::facebook, 25, 255, false, 5000, 30, 3, 90, false, false},
    {SocialPlatform::threads, 50, 0, true, 500, 1, 1, 300, false, false},
    {SocialPlatform::linkedin, 150, 400, false, 3000, 30, 3, 1800, false, false},
    {SocialPlatform::x, 10, 0, true, 280, 5, 1, 1200, true, false},
    {SocialPlatform::bluesky, 25, 0, true, 300, 8, 1, 180, true, false},
    {SocialPlatform::mastodon, 50, 0, true, 500, 10, 1, 3600, true, false},
    {SocialPlatform::vimeo, 50, 128, false, 5000, 20, 1, 43200, false, true},
};

// The most taken times in a 24-hour window that holds `at`. `taken` is sorted.
int countAt(PostRules::Time at, const std::vector<PostRules::Time>& taken) {
  // The start counts and the end doesn't, so two posts exactly 24 hours apart never share a
  // window.
  const auto inWindow = [&](PostRules::Time start) {
    const auto first = std::lower_bound(taken.begin(), taken.end(), start);
    const auto last = std::lower_bound(taken.begin(), taken.end(), start + kDay);
    return int(last - first);
  };
  // A full window can begin before or after the asked time, so several starts are tried; moving a
  // start forward to the next taken time loses no post. With posts on Monday 20:00 and Tuesday
  // 15:00, and Tuesday 09:00 asked for, the two windows here hold one each, but the one from
  // Monday 20:00 holds both.
  int most = std::max(inWindow(at - Seconds(86399)), inWindow(at));
  for (const auto t : taken)
    if (t > at - kDay && t <= at) most = std::max(most, inWindow(t));
  return most;
}

std::string whole(double v) {
  const double r = std::round(v);  // halves away from zero
  return std::to_string(static_cast<long long>(r));
}

std::string joinedParagraphs(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += p;
  }
  return out;
}

}  // namespace

// A platform without a row keeps the header's zero limits.
PostRules::PostRules(SocialPlatform platform) {
  for (const Row& r : kRows) {
    if (r.platform != platform) continue;
    postsPerDay = r.postsPerDay;
    titleLimit = r.titleLimit;
    captionOnly = r.captionOnly;
    textLimit = r.textLimit;
    hashtagLimit = r.hashtagLimit;
    minSeconds = r.minSeconds;
    maxSeconds = r.maxSeconds;
    titleInBody = r.titleInBody;
    needsTitle = r.needsTitle;
  }
}

PostRules::Slot PostRules::slot(Time at, const std::vector<Time>& takenTimes) const {
  std::vector<Time> taken = takenTimes;
  std::sort(taken.begin(), taken.end());
  Slot answer;
  answer.limit = postsPerDay;
  answer.used = countAt(at, taken);
  if (answer.used < postsPerDay) return answer;
  answer.ok = false;
  // Room appears when a taken time drops out of the window, so the moments 24 hours after each are
  // tried, earliest first. With a limit of 6 and posts hourly from 10:00 to 15:00, a request for
  // 16:00 gets 10:00 the next day.
  for (const auto t : taken) {
    const Time candidate = t + kDay;
    if (candidate <= at) continue;
    if (countAt(candidate, taken) < postsPerDay) {
      answer.nextFree = candidate;
      return answer;
    }
  }
  // Reached with a limit of zero; otherwise the moment a day after the last taken time has room.
  answer.nextFree = at + kDay;
  return answer;
}

std::vector<std::string> PostRules::problems(const SocialPost& post, std::optional<double> seconds) {
  const PostRules rules(post.platform);
  const std::string name(displayName(post.platform));
  std::vector<std::string> out;
  if (!rules.captionOnly && characterCount(post.title) > std::size_t(rules.titleLimit))
    out.push_back(name + " titles can be " + std::to_string(rules.titleLimit) + " characters at most.");
  if (rules.needsTitle) {
    const auto first = post.title.find_first_not_of(" \t");
    if (first == std::string::npos) out.push_back(name + " needs a title.");
  }
  // The title counts towards the text limit where it is sent in the body, and so do the blank
  // lines between the parts.
  const std::string body =
      rules.titleInBody ? composedBody(post) : joinedParagraphs({post.text, hashtagLine(post.hashtags)});
  if (characterCount(body) > std::size_t(rules.textLimit)) {
    out.push_back(rules.titleInBody
                      ? name + " posts can be " + std::to_string(rules.textLimit) +
                            " characters at most, hashtags included."
                      : name + " text and hashtags can be " + std::to_string(rules.textLimit) + " characters at most.");
  }
  if (post.hashtags.size() > std::size_t(rules.hashtagLimit))
    out.push_back(name + " allows " + std::to_string(rules.hashtagLimit) + " hashtags at most.");
  if (seconds) {
    const double s = *seconds;
    const std::string range =
        name + " videos must be " + whole(rules.minSeconds) + "\u2013" + whole(rules.maxSeconds) + " s long; ";
    // Written so that a length that is not a number fails the check too.
    if (!std::isfinite(s))
      out.push_back(range + "this video's length couldn't be read.");
    else if (!(s >= rules.minSeconds && s <= rules.maxSeconds))
      out.push_back(range + "this one is " + whole(s) + " s.");
  }
  // A post with no privacy set passes. A set value has to match a choice exactly, capitals
  // included.
  const auto choices = privacyChoices(post.platform);
  if (!choices.empty() && post.privacy && std::find(choices.begin(), choices.end(), *post.privacy) == choices.end())
    out.push_back("Choose who can see this " + name + " post.");
  return out;
}

std::vector<std::string> privacyChoices(SocialPlatform platform) {
  switch (platform) {
    case SocialPlatform::youtube:
    case SocialPlatform::mastodon:
      return {"public", "unlisted", "private"};
    case SocialPlatform::tiktok:
      return {"PUBLIC_TO_EVERYONE", "MUTUAL_FOLLOW_FRIENDS", "FOLLOWER_OF_CREATOR", "SELF_ONLY"};
    case SocialPlatform::vimeo:
      return {"anybody", "unlisted", "nobody"};
    default:
      return {};
  }
}

std::string hashtagLine(const std::vector<std::string>& hashtags) {
  std::string out;
  for (const auto& tag : hashtags) {
    // Trims the ends and leaves inner spaces alone: "# #news " becomes "#news", and a tag of
    // nothing but "#" and spaces is dropped.
    const auto first = tag.find_first_not_of("# ");
    if (first == std::string::npos) continue;
    const auto last = tag.find_last_not_of("# ");
    if (!out.empty()) out += ' ';
    out += '#' + tag.substr(first, last - first + 1);
  }
  return out;
}

std::string composedBody(const SocialPost& post) {
  const PostRules rules(post.platform);
  return joinedParagraphs({rules.titleInBody ? post.title : std::string(), post.text, hashtagLine(post.hashtags)});
}

}  // namespace brevanto
