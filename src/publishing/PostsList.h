#pragma once
// Thread: main. What the Posts window's list shows: the posts of one filter by day,
// and for each post its account, time, state badge and the actions its state
// allows (Approve, Retry, Cancel, Open), which go through the store and scheduler.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

#include "publishing/PostsCalendar.h"
#include "publishing/SocialPost.h"

namespace brevanto {

class AccountStore;
class PostScheduler;

namespace posts_list {

using Time = std::chrono::system_clock::time_point;

inline constexpr std::string_view kModeKey = "postsMode";

enum class Filter { upcoming, needsYou, history };
inline constexpr Filter kFilters[] = {Filter::upcoming, Filter::needsYou, Filter::history};
std::string_view label(Filter filter);  // "Coming up", "Needs you", "Posted"

enum class Tint { orange, blue, green, red, secondary };

struct Badge {
  std::string text;
  Tint tint = Tint::secondary;
  bool operator==(const Badge&) const = default;
};

struct Day {
  Time day;
  std::vector<const SocialPost*> posts;
};

bool holds(Filter filter, const SocialPost& post, Time now);
// The filter's posts by the start of their day; "Posted" latest first, the others
// earliest first.
std::vector<Day> sections(const std::vector<SocialPost>& posts, Filter filter, Time now,
                          const CalendarPlace& place = {});
// Drafts, failed and unconfirmed posts: the count on the "Needs you" switch.
int needsYouCount(const std::vector<SocialPost>& posts);
// "Needs you (2)" and the plain labels of the others.
std::string filterTitle(Filter filter, const std::vector<SocialPost>& posts);
// "Nothing needs you" or "No posts here".
std::string_view emptyTitle(Filter filter);
inline constexpr std::string_view kEmptyDescription =
    "Post from Export (Post\u2026), or ask the assistant to draft posts for a video.";

Badge badge(const SocialPost& post, Time now);
std::string timeText(const SocialPost& post, Time now, const CalendarPlace& place = {});
// The account's name, or "Removed account".
std::string accountName(const SocialPost& post, const AccountStore& accounts);

bool canApprove(const SocialPost& post);
bool canRetry(const SocialPost& post);
bool canCancel(const SocialPost& post);
// The post's link when it may be opened: http or https only, anything else none.
std::optional<QUrl> openableLink(const SocialPost& post);

void approve(PostScheduler& publisher, std::string_view id);
void retry(PostScheduler& publisher, std::string_view id);
void cancel(PostScheduler& publisher, std::string_view id);

}  // namespace posts_list
}  // namespace brevanto
