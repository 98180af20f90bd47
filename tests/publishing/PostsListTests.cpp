/*
 * Checks the list view of posts: the badge, time text and buttons each state gives, which links
 * may be opened, how the filters split posts into days, and what the buttons do. The first three
 * tests hand posts and a fixed noon to free functions, so nothing depends on the real clock. The
 * last one sends approve, cancel and retry through a real scheduler and reads the outcome back
 * from the post store.
 */
#include <ctime>

#include <QSettings>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostsList.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace list = posts_list;
using Time = std::chrono::system_clock::time_point;
using Status = SocialPost::Status;
using list::Filter;
using list::Tint;
using std::chrono::hours;

const CalendarPlace kNewYork{"en_US", "America/New_York"};
// Offsets in the tests count from this noon: five hours back or three ahead stay on 4 March, while
// 24 hours ahead or 30 back fall on another day.
const Time kNow = std::chrono::system_clock::from_time_t(1'772'643'600);  // 2026-03-04 17:00 UTC, noon in New York

// Made 30 hours before kNow, at 6:00 in the morning of 3 March in New York. That is the time and
// the day a post shows when it has none of its own.
SocialPost post(std::string id, Status status, std::optional<Time> at, SocialPlatform platform = SocialPlatform::x) {
  SocialPost p = SocialPost::make("A", platform, "/v.mp4", "", "Hi", kNow - hours(30));
  p.id = std::move(id);
  p.status = status;
  p.scheduledAt = at;
  return p;
}

TEST(PostsListTest, BadgesTimesAndActionsFollowTheState) {
  SocialPost later = post("LATER", Status::live, kNow - hours(1), SocialPlatform::youtube);
  // Already live by its status, but the platform holds it back for two more hours.
  later.goesLiveAt = kNow + hours(2);
  SocialPost onRelay = post("RELAY", Status::scheduled, kNow + hours(3));
  onRelay.cloud = CloudInfo{};
  // Copied after `cloud` was filled: the next line writes through the optional, which must hold a
  // value by then.
  SocialPost relayPosting = onRelay;
  relayPosting.cloud->status = "posting";
  // Canceled yet with an address, to show that opening a link depends on the address and not on
  // the status.
  SocialPost link = post("LINK", Status::canceled, kNow);
  link.url = "https://x.com/sam/status/1";
  struct Case {
    const char* name;
    SocialPost post;
    list::Badge badge;
    std::string time;
    bool approve, retry, cancel, open;
  };
  // The four flags at the end of each row are approve, retry, cancel and open. Without a time, a
  // draft shows when it was made, while a scheduled post says it goes out as soon as possible. A
  // post being sent from this computer can't be canceled, but one the relay is posting still can.
  const Case cases[] = {
      {"draft",
       post("D", Status::draft, std::nullopt),
       {"Waiting for approval", Tint::orange},
       "6:00\u202fAM",
       true,
       false,
       true,
       false},
      {"scheduled asap",
       post("S", Status::scheduled, std::nullopt),
       {"Scheduled", Tint::blue},
       "as soon as possible",
       false,
       false,
       true,
       false},
      {"on the relay", onRelay, {"Scheduled on your relay", Tint::blue}, "3:00\u202fPM", false, false, true, false},
      {"posting from the relay",
       relayPosting,
       {"Posting from your relay\u2026", Tint::blue},
       "3:00\u202fPM",
       false,
       false,
       true,
       false},
      {"posting",
       post("P", Status::posting, kNow),
       {"Posting\u2026", Tint::blue},
       "12:00\u202fPM",
       false,
       false,
       false,
       false},
      {"held by youtube",
       later,
       {"Uploaded, scheduled on YouTube", Tint::green},
       "goes live 2:00\u202fPM",
       false,
       false,
       false,
       false},
      {"failed",
       post("F", Status::failed, kNow),
       {"Didn't post", Tint::red},
       "12:00\u202fPM",
       false,
       true,
       true,
       false},
      {"unsure",
       post("U", Status::unconfirmed, kNow),
       {"Not sure it posted", Tint::orange},
       "12:00\u202fPM",
       false,
       true,
       true,
       false},
      {"canceled with a link", link, {"Canceled", Tint::secondary}, "12:00\u202fPM", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list::badge(c.post, kNow), c.badge);
    EXPECT_EQ(list::timeText(c.post, kNow, kNewYork), c.time);
    EXPECT_EQ(list::canApprove(c.post), c.approve);
    EXPECT_EQ(list::canRetry(c.post), c.retry);
    EXPECT_EQ(list::canCancel(c.post), c.cancel);
    EXPECT_EQ(list::openableLink(c.post).has_value(), c.open);
  }
  // The same post an hour past its release: the badge follows the time handed in, with no change
  // to the post itself.
  EXPECT_EQ(list::badge(later, kNow + hours(3)), (list::Badge{"Live", Tint::green}));
}

TEST(PostsListTest, OnlyWebLinksOpen) {
  for (const char* url :
       {"file:///etc/passwd", "smb://host/share", "javascript:alert(1)", "brevanto://x", "not a url", "https://"}) {
    SCOPED_TRACE(url);
    SocialPost p = post("P", Status::live, kNow);
    p.url = url;
    EXPECT_FALSE(list::openableLink(p));
  }
  SocialPost p = post("P", Status::live, kNow);
  // Schemes are compared without regard to case.
  p.url = "HTTP://example.com/a";
  EXPECT_TRUE(list::openableLink(p));
}

TEST(PostsListTest, FiltersGroupByDayInTheirOrder) {
  SocialPost held = post("HELD", Status::live, kNow - hours(1), SocialPlatform::youtube);
  held.goesLiveAt = kNow + hours(2);
  SocialPost oldLive = post("OLD", Status::live, kNow - hours(48));
  oldLive.postedAt = kNow - hours(48);
  SocialPost newLive = post("NEW", Status::live, kNow - hours(2));
  newLive.postedAt = kNow - hours(2);
  SocialPost newer = post("NEWER", Status::live, kNow - hours(1));
  newer.postedAt = kNow - hours(1);
  // Deliberately out of order, so the order of days and posts below can come only from the
  // sections.
  const std::vector<SocialPost> posts = {oldLive,
                                         post("TOMORROW", Status::draft, kNow + hours(24)),
                                         newLive,
                                         held,
                                         newer,
                                         post("SOON", Status::scheduled, kNow + hours(1)),
                                         post("ASAP", Status::scheduled, std::nullopt),
                                         post("GONE", Status::canceled, kNow - hours(5))};
  // One inner list per day, so a post put under the wrong day fails as surely as one in the wrong
  // place.
  auto ids = [&](Filter f) {
    std::vector<std::vector<std::string>> out;
    for (const auto& day : list::sections(posts, f, kNow, kNewYork)) {
      out.emplace_back();
      for (const auto* p : day.posts) out.back().push_back(p->id);
    }
    return out;
  };
  using Days = std::vector<std::vector<std::string>>;
  // Upcoming runs from the earliest on: SOON at 1 PM comes before HELD, which counts by its
  // release at 2 PM and not by its schedule, an hour ago. The draft is missing here, as it waits
  // for approval under needsYou.
  EXPECT_EQ(ids(Filter::upcoming), (Days{{"ASAP"}, {"SOON", "HELD"}}));  // ASAP on the day it was made
  EXPECT_EQ(ids(Filter::needsYou), (Days{{"TOMORROW"}}));
  // History runs the other way, latest day and latest post first, and takes in canceled posts.
  // HELD is in both lists: it is uploaded already but not yet visible.
  EXPECT_EQ(ids(Filter::history), (Days{{"HELD", "NEWER", "NEW", "GONE"}, {"OLD"}}));
  EXPECT_EQ(list::filterTitle(Filter::needsYou, posts), "Needs you (1)");
  EXPECT_EQ(list::filterTitle(Filter::needsYou, {}), "Needs you (0)");
  EXPECT_EQ(list::emptyTitle(Filter::needsYou), "Nothing needs you");
  EXPECT_EQ(list::emptyTitle(Filter::history), "No posts here");
}

TEST(PostsListTest, ActionsGoThroughTheStoreAndScheduler) {
  testing::ScratchFolder scratch;
  testing::Keyring keyring;
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((scratch / "s.conf").string()), QSettings::IniFormat));
  SecretStore secrets(std::make_unique<testing::FakeKeyring>(keyring), settings);
  AccountStore accounts(scratch / "Brevanto", settings, secrets);
  PostStore posts(scratch / "Brevanto");
  PostScheduler::Environment env;
  env.now = [] { return kNow; };
  PostScheduler scheduler(posts, accounts, env);
  // The draft and the failed post are due five hours after the fixed clock, so neither time has
  // come while the test runs.
  posts.setPosts({post("D", Status::draft, kNow + hours(5)), post("L", Status::live, kNow),
                  post("F", Status::failed, kNow + hours(5))});
  list::approve(scheduler, "D");
  EXPECT_EQ(posts.post("D")->status, Status::scheduled);
  // Approval is kept in a flag of its own beside the status, and both must change.
  EXPECT_TRUE(posts.post("D")->approved);
  // Canceling a live post is ignored without an error, so the call needs no check before it.
  list::cancel(scheduler, "L");
  EXPECT_EQ(posts.post("L")->status, Status::live);
  list::retry(scheduler, "F");
  EXPECT_EQ(posts.post("F")->status, Status::scheduled);
  // Builds on the approval above: D is scheduled by now, so this cancels a scheduled post and not
  // a draft.
  list::cancel(scheduler, "D");
  EXPECT_EQ(posts.post("D")->status, Status::canceled);
  // Account A was never added to this store, so the name falls back to a fixed text.
  EXPECT_EQ(list::accountName(*posts.post("D"), accounts), "Removed account");
}

}  // namespace
}  // namespace brevanto
