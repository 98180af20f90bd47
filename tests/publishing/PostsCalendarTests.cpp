/*
 * Checks the month calendar of posts: the grid of days, the grouping of posts by day, the time a
 * dragged post gets, and the model that joins these to the scheduler. The first three tests call
 * free functions with fixed times, so they need no files or accounts. The last one builds the real
 * stores in a scratch folder and follows a drop from the model through the scheduler into the post
 * store. Times are written in UTC while days are judged in the zone of a CalendarPlace, so
 * expected values shift by an hour with daylight saving.
 */
#include <ctime>

#include <QSettings>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostsCalendar.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace cal = posts_calendar;
using Time = std::chrono::system_clock::time_point;
using Status = SocialPost::Status;

// New York is five hours behind UTC in winter and four in summer. In 2026 the clocks go forward on
// 8 March and back on 1 November, so midnight there is 05:00 UTC before the first date and 04:00
// after it.
const CalendarPlace kNewYork{"en_US", "America/New_York"};
const CalendarPlace kBerlin{"de_DE", "Europe/Berlin"};

// timegm reads the fields as UTC whatever the zone of the machine, where mktime would use the
// local one. A tm counts years from 1900 and months from zero, hence the two subtractions.
Time utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// The id, status and time are set over what make gives, so a post can start in a state it would
// normally reach only by being published. `created` matters for a post without a time, which the
// calendar places by when it was made.
SocialPost post(std::string id, Status status, std::optional<Time> at, Time created = utc(2026, 1, 1)) {
  SocialPost p = SocialPost::make("A", SocialPlatform::bluesky, "/v.mp4", "", "Hi", created);
  p.id = std::move(id);
  p.status = status;
  p.scheduledAt = at;
  return p;
}

TEST(PostsCalendarTest, TheGridHoldsWholeWeeksFromTheFirstWeekdayAndEveryDayOnce) {
  struct Case {
    const char* name;
    Time month;
    CalendarPlace place;
    std::size_t count;
    Time first;
  };
  // March 2026 starts on a Sunday, so 31 days fill five rows in New York. From Monday the same
  // month needs six days of February first: 6 + 31 = 37 cells, rounded up to 42. Midnight on 23
  // February in Berlin is 23:00 UTC the day before.
  const Case cases[] = {
      // 1 February 2026 is a Sunday, the first weekday in the United States: four rows.
      {"february on its first weekday", utc(2026, 2, 14, 12), kNewYork, 28, utc(2026, 2, 1, 5)},
      {"march with the clocks going forward", utc(2026, 3, 10, 12), kNewYork, 35, utc(2026, 3, 1, 5)},
      {"november with the clocks going back", utc(2026, 11, 10, 12), kNewYork, 35, utc(2026, 11, 1, 4)},
      // From Monday in Germany: 23 February 2026 starts the grid of March.
      {"march from monday", utc(2026, 3, 10, 12), kBerlin, 42, utc(2026, 2, 22, 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto days = cal::days(c.month, c.place);
    ASSERT_EQ(days.size(), c.count);
    EXPECT_EQ(days.front(), c.first);
    // Adding 24 hours per cell would fail here: 1 November has 25 hours, so the next cell would be
    // 23:00 on the same day and show the number 1 twice.
    for (std::size_t i = 1; i < days.size(); ++i) {
      EXPECT_LT(days[i - 1], days[i]);
      EXPECT_NE(cal::dayOfMonth(days[i - 1], c.place), cal::dayOfMonth(days[i], c.place));
    }
  }
  EXPECT_EQ(cal::weekdayNames(kBerlin).front(), "Mo.");
  EXPECT_EQ(cal::weekdayNames(kNewYork).front(), "Sun");
  EXPECT_EQ(cal::monthTitle(utc(2026, 3, 10, 12), kNewYork), "March 2026");
}

TEST(PostsCalendarTest, PostsGroupByTheirDayEarliestFirstWithoutCanceledOnes) {
  SocialPost live = post("LIVE", Status::live, utc(2026, 3, 4, 23));
  live.postedAt = utc(2026, 3, 4, 14);  // its posting time, not its schedule
  // In UTC hours the expected order is LIVE at 14 by its posting time, EARLY at 15, ASAP at 16 by
  // its creation, then LATE at 20. The input is in another order, so the sorting is tested too.
  const std::vector<SocialPost> posts = {post("LATE", Status::scheduled, utc(2026, 3, 4, 20)), live,
                                         post("CANCELED", Status::canceled, utc(2026, 3, 4, 15)),
                                         post("ASAP", Status::draft, std::nullopt, utc(2026, 3, 4, 16)),
                                         post("EARLY", Status::failed, utc(2026, 3, 4, 15))};
  const auto byDay = cal::postsByDay(posts, kNewYork);
  ASSERT_EQ(byDay.size(), 1u);
  std::vector<std::string> ids;
  for (const auto* p : byDay.begin()->second) ids.push_back(p->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"LIVE", "EARLY", "ASAP", "LATE"}));
  // The key of a group is the start of the day in New York, 05:00 UTC in winter, not the time of
  // its first post.
  EXPECT_EQ(byDay.begin()->first, utc(2026, 3, 4, 5));
  EXPECT_EQ(cal::chipTime(posts[3], kNewYork), "asap");
  // 20:00 UTC is 3 PM in New York. The space before PM is U+202F, the narrow no-break space, so a
  // plain space here would not match.
  EXPECT_EQ(cal::chipTime(posts[0], kNewYork), "3:00\u202fPM");
  EXPECT_FALSE(cal::canMove(posts[4]));
}

TEST(PostsCalendarTest, ADropKeepsTheTimeOfDayOnTheNewDay) {
  const Time now = utc(2026, 3, 4, 17);  // 12:00 in New York
  struct Case {
    const char* name;
    SocialPost post;
    Time day;
    // Empty when the post must not be moved at all.
    std::optional<Time> at;
  };
  // The time of day is kept as New York shows it: 19:30 UTC on 5 March is 14:30, which on 20 March
  // is 18:30 UTC. On 8 March 2:30 doesn't exist, and the drop lands on 3:00, the first moment
  // after the gap, not on 3:30. On 1 November 1:30 comes at 05:30 and again at 06:30 UTC, and the
  // earlier one is taken.
  const Case cases[] = {
      {"seconds dropped", post("P", Status::scheduled, utc(2026, 3, 5, 19, 30, 45)), utc(2026, 3, 20, 4),
       utc(2026, 3, 20, 18, 30)},
      {"a draft without a time at nine", post("P", Status::draft, std::nullopt), utc(2026, 3, 20, 4),
       utc(2026, 3, 20, 13)},
      {"a past day gives ten minutes from now", post("P", Status::scheduled, utc(2026, 3, 5, 19)), utc(2026, 3, 1, 5),
       now + std::chrono::minutes(10)},
      {"today at a time gone", post("P", Status::scheduled, utc(2026, 3, 5, 14)), utc(2026, 3, 4, 5),
       now + std::chrono::minutes(10)},
      {"a time the day skips moves on", post("P", Status::scheduled, utc(2026, 3, 6, 7, 30)), utc(2026, 3, 8, 5),
       utc(2026, 3, 8, 7)},
      {"a time the day repeats is taken first", post("P", Status::scheduled, utc(2026, 11, 2, 6, 30)),
       utc(2026, 11, 1, 4), utc(2026, 11, 1, 5, 30)},
      {"live stays", post("P", Status::live, utc(2026, 3, 5, 19)), utc(2026, 3, 20, 4), std::nullopt},
      {"posting stays", post("P", Status::posting, utc(2026, 3, 5, 19)), utc(2026, 3, 20, 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cal::dropTime(c.post, c.day, now, kNewYork), c.at);
  }
  // February has no 31st, so the day is cut to the 28th, while noon stays noon: 16:00 UTC in
  // summer time, 17:00 in winter time.
  EXPECT_EQ(cal::shiftMonth(utc(2026, 3, 31, 16), -1, kNewYork), utc(2026, 2, 28, 17));
}

TEST(PostsCalendarTest, TheModelMovesDroppedPostsThroughTheScheduler) {
  // The order of these declarations matters: the stores and the scheduler are built on the objects
  // above them and are destroyed before them.
  testing::ScratchFolder scratch;
  testing::Keyring keyring;
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((scratch / "s.conf").string()), QSettings::IniFormat));
  SecretStore secrets(std::make_unique<testing::FakeKeyring>(keyring), settings);
  AccountStore accounts(scratch / "Brevanto", settings, secrets);
  SocialAccount a;
  a.id = "A";
  a.platform = SocialPlatform::bluesky;
  a.name = "Sam";
  accounts.upsert(a, SocialCredential{"t", std::nullopt, std::nullopt, {}});
  PostStore posts(scratch / "Brevanto");
  const Time now = utc(2026, 3, 4, 17);
  PostScheduler::Environment env;
  env.now = [now] { return now; };
  // A fixed answer, since the /v.mp4 these posts name is never created.
  env.probe = [](const std::filesystem::path&) { return VideoProbe{20, 1080, 1920, 1000}; };
  PostScheduler scheduler(posts, accounts, env);
  posts.setPosts({post("DRAFT", Status::draft, std::nullopt), post("LIVE", Status::live, utc(2026, 3, 1, 12))});

  PostsCalendarModel model(scheduler, now, kNewYork);
  EXPECT_EQ(model.selected(), utc(2026, 3, 4, 5));
  // Only an empty drop is turned down. An unknown or live post is accepted as a drop but changes
  // neither the store nor the selected day.
  EXPECT_FALSE(model.drop({}, utc(2026, 3, 20, 4), now));
  EXPECT_TRUE(model.drop({"NO SUCH POST"}, utc(2026, 3, 20, 4), now));
  EXPECT_TRUE(model.drop({"LIVE"}, utc(2026, 3, 20, 4), now));
  EXPECT_EQ(posts.post("LIVE")->scheduledAt, utc(2026, 3, 1, 12));
  EXPECT_EQ(model.selected(), utc(2026, 3, 4, 5));
  // The first id alone counts. The draft had no time, so it gets nine in the morning, 13:00 UTC,
  // and its day becomes the selected one; moving it does not approve it.
  EXPECT_TRUE(model.drop({"DRAFT", "ignored"}, utc(2026, 3, 20, 4), now));
  EXPECT_EQ(posts.post("DRAFT")->scheduledAt, utc(2026, 3, 20, 13));
  EXPECT_EQ(posts.post("DRAFT")->status, Status::draft);
  EXPECT_EQ(model.selected(), utc(2026, 3, 20, 4));

  model.dragEntered(utc(2026, 3, 20, 4));
  model.dragEntered(utc(2026, 3, 21, 4));
  model.dragLeft(utc(2026, 3, 20, 4));  // the day entered keeps its highlight
  EXPECT_EQ(model.dropTarget(), utc(2026, 3, 21, 4));
  model.select(utc(2026, 4, 2, 12));  // a day of the next month: the month stays
  EXPECT_TRUE(cal::sameMonth(model.month(), now, kNewYork));
  model.shiftMonth(1);
  // The day was selected at 12:00 UTC but reads back as its start in New York, 04:00 UTC.
  EXPECT_EQ(model.selected(), utc(2026, 4, 2, 4));
  model.goToToday(now);
  EXPECT_EQ(model.month(), utc(2026, 3, 4, 5));
  EXPECT_EQ(model.selected(), utc(2026, 3, 4, 5));
}

}  // namespace
}  // namespace brevanto
