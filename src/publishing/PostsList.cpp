/*
 * Decides which filter a post belongs to, how it is grouped by day, and what badge, time and
 * actions its row gets. The answers are worked out afresh from the post's status and the `now`
 * passed in, so a list must be built again for time to move a post between filters. Approve, retry
 * and cancel are the calls that change anything, and they go through the scheduler or its store.
 */
#include "publishing/PostsList.h"

#include <algorithm>

#include "publishing/PostScheduler.h"
#include "publishing/SocialAccounts.h"

namespace brevanto::posts_list {

namespace {

using Status = SocialPost::Status;

// Strictly later: a post whose moment is exactly `now` already counts as live, as does one without
// such a moment.
bool goesLiveLater(const SocialPost& post, Time now) {
  return post.status == Status::live && post.goesLiveAt && *post.goesLiveAt > now;
}

}  // namespace

std::string_view label(Filter filter) {
  switch (filter) {
    case Filter::upcoming:
      return "Coming up";
    case Filter::needsYou:
      return "Needs you";
    case Filter::history:
      return "Posted";
  }
  return "Coming up";
}

// The filters overlap: a live post that goes public later is held by both upcoming and history
// until its moment comes.
bool holds(Filter filter, const SocialPost& post, Time now) {
  switch (filter) {
    case Filter::upcoming:
      return post.status == Status::scheduled || post.status == Status::posting || goesLiveLater(post, now);
    case Filter::needsYou:
      return post.status == Status::draft || post.status == Status::failed || post.status == Status::unconfirmed;
    case Filter::history:
      return post.status == Status::live || post.status == Status::canceled;
  }
  return false;
}

// Sorting the posts first puts them in order within their day, since the grouping appends them as
// they come. The pointers lead into `posts` and hold until that vector changes.
std::vector<Day> sections(const std::vector<SocialPost>& posts, Filter filter, Time now, const CalendarPlace& place) {
  std::vector<const SocialPost*> held;
  for (const auto& p : posts)
    if (holds(filter, p, now)) held.push_back(&p);
  const bool latestFirst = filter == Filter::history;
  std::stable_sort(held.begin(), held.end(), [&](const SocialPost* a, const SocialPost* b) {
    // Strict comparisons with a stable sort keep posts of equal time in store order, in both
    // directions.
    return latestFirst ? a->when() > b->when() : a->when() < b->when();
  });
  std::vector<Day> out;
  for (const SocialPost* p : held) {
    const Time day = posts_calendar::startOfDay(p->when(), place);
    auto found = std::find_if(out.begin(), out.end(), [&](const Day& d) { return d.day == day; });
    if (found == out.end())
      out.push_back(Day{day, {p}});
    else
      found->posts.push_back(p);
  }
  std::stable_sort(out.begin(), out.end(),
                   [&](const Day& a, const Day& b) { return latestFirst ? a.day > b.day : a.day < b.day; });
  return out;
}

// These are the statuses holds() accepts for needsYou. Change both together, or the number on the
// switch no longer matches the list.
int needsYouCount(const std::vector<SocialPost>& posts) {
  return static_cast<int>(std::count_if(posts.begin(), posts.end(), [](const SocialPost& p) {
    return p.status == Status::draft || p.status == Status::failed || p.status == Status::unconfirmed;
  }));
}

std::string filterTitle(Filter filter, const std::vector<SocialPost>& posts) {
  if (filter != Filter::needsYou) return std::string(label(filter));
  return std::string(label(filter)) + " (" + std::to_string(needsYouCount(posts)) + ")";
}

std::string_view emptyTitle(Filter filter) {
  return filter == Filter::needsYou ? "Nothing needs you" : "No posts here";
}

Badge badge(const SocialPost& post, Time now) {
  switch (post.status) {
    case Status::draft:
      return {"Waiting for approval", Tint::orange};
    case Status::scheduled:
      // A post stays scheduled here while the relay uploads it, because RelayScheduler::apply
      // changes just the cloud copy's status until there is an outcome. This test must come before
      // the general one for a cloud copy, which would hide it.
      if (post.cloud && post.cloud->status == "posting") return {"Posting from your relay\u2026", Tint::blue};
      if (post.cloud) return {"Scheduled on your relay", Tint::blue};
      return {"Scheduled", Tint::blue};
    case Status::posting:
      return {"Posting\u2026", Tint::blue};
    case Status::live:
      if (goesLiveLater(post, now))
        return {"Uploaded, scheduled on " + std::string(displayName(post.platform)), Tint::green};
      return {"Live", Tint::green};
    case Status::failed:
      return {"Didn't post", Tint::red};
    case Status::unconfirmed:
      return {"Not sure it posted", Tint::orange};
    case Status::canceled:
      return {"Canceled", Tint::secondary};
  }
  return {};
}

// Works on copies, so the stored post keeps its times.
std::string timeText(const SocialPost& post, Time now, const CalendarPlace& place) {
  if (goesLiveLater(post, now)) {
    SocialPost at = post;
    // Without `postedAt`, when() can't answer with the moment of the upload. The post is live, so
    // chipTime() doesn't turn it into "asap".
    at.postedAt.reset();
    return "goes live " + posts_calendar::chipTime(at, place);
  }
  if (!post.scheduledAt && post.status == Status::scheduled) return "as soon as possible";
  SocialPost timed = post;
  if (!timed.scheduledAt) timed.scheduledAt = timed.when();  // a time of day, never "asap" here
  return posts_calendar::chipTime(timed, place);
}

// Posts stay in the store after their account is gone, so the lookup may find nothing.
std::string accountName(const SocialPost& post, const AccountStore& accounts) {
  if (auto a = accounts.account(post.accountID)) return a->name;
  return "Removed account";
}

bool canApprove(const SocialPost& post) { return post.status == Status::draft; }
// An unconfirmed post may already be out, so a retry can publish it twice; its error text asks the
// person to check the account first.
bool canRetry(const SocialPost& post) { return post.status == Status::failed || post.status == Status::unconfirmed; }
// A post being uploaded can't be canceled from here, nor can one that is live or already canceled.
bool canCancel(const SocialPost& post) {
  return post.status == Status::draft || post.status == Status::scheduled || post.status == Status::failed ||
         post.status == Status::unconfirmed;
}

// The link can come from the relay's record, so it is checked before it is opened. A file link
// fails for want of a host, and an ftp link with a host fails on its scheme.
std::optional<QUrl> openableLink(const SocialPost& post) {
  if (!post.url) return std::nullopt;
  const QUrl url(QString::fromStdString(*post.url), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return url;
}

// The change is saved before runDue() looks for posts to run, so an approved post that is already
// due can start now. An unknown id changes nothing, but runDue() still runs.
void approve(PostScheduler& publisher, std::string_view id) {
  publisher.posts().update(id, PostScheduler::approveChange);
  publisher.runDue();
}

void retry(PostScheduler& publisher, std::string_view id) { publisher.retry(id); }

void cancel(PostScheduler& publisher, std::string_view id) { publisher.cancel(id); }

}  // namespace brevanto::posts_list
