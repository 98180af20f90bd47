/*
 * Checks the posting rules of the platforms: how many posts fit in a day, how a post's body is put
 * together and which sentences describe a post that breaks a rule. The slot tests pass in the
 * times of existing posts and compare the answer for a requested time, including the next free
 * one. The problem tests run a table of posts through one check and compare the whole list of
 * sentences, so an extra sentence fails as much as a missing one.
 */
#include "publishing/PostRules.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Time = PostRules::Time;

const Time kMorning = std::chrono::system_clock::from_time_t(1'767'254'400);  // 2026-01-01 08:00 UTC

TEST(PostRulesSlots, DailySlotsAndTheNextFreeTime) {
  const PostRules x(SocialPlatform::x);
  EXPECT_EQ(x.slot(kMorning, {}), (PostRules::Slot{true, 0, 10, std::nullopt}));

  std::vector<Time> day;
  for (int h = 0; h < 10; ++h) day.push_back(kMorning + std::chrono::hours(h));  // 08:00 … 17:00
  const auto full = x.slot(kMorning + 12h, day);                                 // 20:00
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.used, 10);
  // At 20:00 the ten posts from 08:00 to 17:00 lie within the last day. The first of them is
  // exactly 24 h old at 08:00 tomorrow and stops counting, which leaves nine.
  EXPECT_EQ(full.nextFree, kMorning + 24h) << "08:00 tomorrow";

  // Nine posts at the requested time leave one place, so the tenth decides: it is left out at
  // 86400 s before and counted at 86399 s.
  std::vector<Time> nine(9, kMorning);
  nine.push_back(kMorning - 86400s);
  EXPECT_TRUE(x.slot(kMorning, nine).ok) << "a post exactly a day before does not count";
  nine.back() = kMorning - 86399s;
  EXPECT_FALSE(x.slot(kMorning, nine).ok) << "one a second later does";

  // The window reaches forward as well: a post at 08:00 would be the eleventh within a day of the
  // ten from 08:01 to 08:10.
  std::vector<Time> ahead;
  for (int m = 1; m <= 10; ++m) ahead.push_back(kMorning + std::chrono::minutes(m));
  EXPECT_FALSE(x.slot(kMorning, ahead).ok) << "a full day of posts just after the time blocks it";

  // Every later candidate still full: a day after the requested time.
  const PostRules youtube(SocialPlatform::youtube);
  // Ten posts stand at 0, 24 and 48 h. The ones at 48 h are exactly a day old at 72 h, so that is
  // the first free time.
  std::vector<Time> packed;
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 10; ++i) packed.push_back(kMorning + std::chrono::hours(24 * d));
  const auto blocked = youtube.slot(kMorning, packed);
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.nextFree, kMorning + 72h);
}

TEST(PostRulesBodies, HashtagsAndComposedBodies) {
  // Tags are trimmed, get a # if they lack one, and are dropped when nothing else remains.
  EXPECT_EQ(hashtagLine({"#launch", " demo ", "#", ""}), "#launch #demo");
  SocialPost post;
  post.title = "Title";
  post.text = "Text";
  post.platform = SocialPlatform::bluesky;
  // Bluesky has no separate title here, so it leads the text after a blank line; for Instagram the
  // title is left out.
  EXPECT_EQ(composedBody(post), "Title\n\nText");
  post.platform = SocialPlatform::instagram;
  EXPECT_EQ(composedBody(post), "Text");
  post.hashtags = {"go"};
  EXPECT_EQ(composedBody(post), "Text\n\n#go");
}

TEST(PostRulesProblems, OneSentencePerCheck) {
  struct Case {
    const char* name;
    SocialPlatform platform;
    std::string title, text;
    std::vector<std::string> tags;
    std::optional<std::string> privacy;
    // Cases without a length expect no sentence about it.
    std::optional<double> seconds;
    std::vector<std::string> problems;
  };
  const std::string longTitle(101, 'a');
  // Both strings have 279 letters. The emoji brings one to exactly 280 characters, though it takes
  // four bytes in UTF-8. The other fits alone, but the title "T" and a blank line make it 1 + 2 +
  // 279 = 282.
  std::string withEmoji(279, 'a'), overLimit(279, 'a');
  withEmoji += "\U0001F600";
  const Case cases[] = {
      {"fits", SocialPlatform::youtube, "Hi", "", {}, "unlisted", 60, {}},
      {"long title",
       SocialPlatform::youtube,
       longTitle,
       "",
       {},
       {},
       60,
       {"YouTube titles can be 100 characters at most."}},
      {"blank title", SocialPlatform::youtube, "   ", "", {}, {}, {}, {"YouTube needs a title."}},
      {"emoji count once", SocialPlatform::x, "", withEmoji, {}, {}, {}, {}},
      {"x body with title",
       SocialPlatform::x,
       "T",
       overLimit,
       {},
       {},
       {},
       {"X posts can be 280 characters at most, hashtags included."}},
      {"threads tags", SocialPlatform::threads, "", "", {"a", "b"}, {}, {}, {"Threads allows 1 hashtags at most."}},
      {"short tiktok",
       SocialPlatform::tiktok,
       "",
       "",
       {},
       {},
       2.5,
       {"TikTok videos must be 3\u2013600 s long; this one is 3 s."}},
      {"unreadable length",
       SocialPlatform::bluesky,
       "",
       "",
       {},
       {},
       std::nan(""),
       {"Bluesky videos must be 1\u2013180 s long; this video's length couldn't be read."}},
      {"infinite length",
       SocialPlatform::bluesky,
       "",
       "",
       {},
       {},
       HUGE_VAL,
       {"Bluesky videos must be 1\u2013180 s long; this video's length couldn't be read."}},
      {"privacy word", SocialPlatform::youtube, "T", "", {}, "friends", {}, {"Choose who can see this YouTube post."}},
      {"privacy free", SocialPlatform::x, "", "", {}, "friends", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocialPost post;
    post.platform = c.platform;
    post.title = c.title;
    post.text = c.text;
    post.hashtags = c.tags;
    post.privacy = c.privacy;
    EXPECT_EQ(PostRules::problems(post, c.seconds), c.problems);
  }
}

}  // namespace
}  // namespace brevanto
