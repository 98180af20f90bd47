// Suggestion cards from the creator brain: recent unposted takes, long takes and
// shorts that do better, the most frequent topic.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "home/HomeSuggestions.h"
#include "model/project/Manifest.h"

namespace brevanto {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;
using HomeSuggestions::Suggestion;

// Ages are counted from this fixed noon, which is handed to the code under test, so results don't
// depend on the day the tests run.
const Clock::time_point kNow = *decodeInternetDate("2026-03-10T12:00:00Z");

// Cuts month and day out of the date text: 2026-03-10T12:00:00Z gives 03-10. Passing it in keeps
// the machine's locale out of the titles.
std::string fixedDay(Clock::time_point when) { return encodeInternetDate(when).substr(5, 5); }

// The id is the bundle's path and is what the posted set is matched against. It is built before
// name is moved from. A negative ago gives a date after kNow.
CreatorBrain::Take take(std::string name, Clock::duration ago, double seconds, std::vector<std::string> topics = {}) {
  CreatorBrain::Take t;
  t.id = "/videos/" + name + ".brevn";
  t.name = std::move(name);
  t.recordedAt = encodeInternetDate(kNow - ago);
  t.seconds = seconds;
  t.topics = std::move(topics);
  return t;
}

std::vector<std::string> titles(const std::vector<Suggestion>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.title);
  return out;
}

std::vector<Suggestion> cards(const CreatorBrain& brain, std::set<std::string> posted = {}) {
  return HomeSuggestions::make(brain, posted, kNow, &fixedDay);
}

TEST(HomeSuggestions, TheFinishCard) {
  CreatorBrain brain;
  EXPECT_TRUE(cards(brain).empty());
  // Recent was made on 3 March at 13:00, one hour inside the seven days, while Old sits exactly on
  // the limit and is out. Its 90 seconds are 1.5 minutes, rounded up to 2.
  brain.takes = {take("Old", 7 * 24h, 29), take("Recent", 6 * 24h + 23h, 90, {"editing"})};
  const auto made = cards(brain);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made[0],
            (Suggestion{"Finish your 03-03 take", "2 min about editing, not posted yet",
                        "Open my take from 03-03 (Recent), clean it up, add captions and get it ready to post.",
                        "wand.and.stars"}));
  // A posted take is skipped for the next newest recent one; 29 s counts a minute.
  brain.takes.push_back(take("Newest", 1h, 29));
  // Newest is last in the list, so it is chosen by date and not by position; once posted, it gives
  // way to Recent.
  EXPECT_EQ(cards(brain, {"/videos/Newest.brevn"})[0].title, "Finish your 03-03 take");
  EXPECT_EQ(cards(brain)[0].detail, "1 min, not posted yet");
  brain.takes = {take("Later", -5h, 150)};
  EXPECT_EQ(cards(brain)[0].detail, "3 min, not posted yet") << "a date after now passes";
  brain.takes = {take("Week", 7 * 24h, 150)};
  EXPECT_TRUE(cards(brain).empty() || cards(brain)[0].title.starts_with("A follow-up")) << "exactly 7 days is too old";
}

TEST(HomeSuggestions, TheShortsCardAndWhetherShortsWin) {
  CreatorBrain brain;
  // Both are too old for a finish card. Talk's 239 seconds show as 3 minutes, so this card drops
  // the remainder where the finish card rounds. Edge, at 179.9 seconds, falls just short of the
  // three minutes that count as long.
  brain.takes = {take("Talk", 30 * 24h, 239), take("Edge", 40 * 24h, 179.9)};
  auto made = cards(brain);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0],
            (Suggestion{"Make shorts from \u201cTalk\u201d", "3 min take, 02-08",
                        "Make 3 shorts from my take from 02-08 (Talk).", "rectangle.portrait.on.rectangle.portrait"}));

  // Exactly 180 seconds is long enough. The shorts card names the take's topic when there is one
  // and the take's name otherwise, as with Talk above.
  brain.takes = {take("Fresh", 1h, 180, {"lighting"})};
  EXPECT_EQ(titles(cards(brain)),
            (std::vector<std::string>{"Finish your 03-10 take", "Make shorts from \u201clighting\u201d",
                                      "A follow-up on lighting"}))
      << "one take may give all three";

  // Replaces the uploads on the same brain and keeps Fresh as its take, so the card order and text
  // change through the uploads alone.
  const auto withUploads = [&](Json videos) {
    brain.youtube = StoredJson(std::move(videos));
    return cards(brain);
  };
  // The 60-second upload has to count as a short, or there would be too few to compare. Shorts at
  // 800 and 900 views beat long videos at 100 and 200, and the entry of zero seconds doesn't alter
  // that.
  const Json wins = Json::array({{{"seconds", 30}, {"views", 900}},
                                 {{"seconds", 60}, {"views", 800}},
                                 {{"seconds", 300}, {"views", 100}},
                                 {{"seconds", 600}, {"views", 200}},
                                 {{"seconds", 0}, {"views", 1}}});
  made = withUploads(wins);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].detail, "Your shorts get more views than long videos") << "shorts first when they win";
  EXPECT_EQ(made[1].title, "Finish your 03-10 take");
  // For an even count the upper of the two middle values is used: 200 for 100 and 200, and 200
  // again for 50 and 200. Averaging would give 150 against 125, and the shorts would win.
  const Json even = Json::array({{{"seconds", 30}, {"views", 100}},
                                 {{"seconds", 40}, {"views", 200}},
                                 {{"seconds", 300}, {"views", 50}},
                                 {{"seconds", 600}, {"views", 200}}});
  EXPECT_EQ(withUploads(even)[0].title, "Finish your 03-10 take") << "equal middle values are no win";
  EXPECT_EQ(withUploads(Json::array({{{"seconds", 30}, {"views", 900}}, {{"seconds", 300}, {"views", 1}}}))[0].title,
            "Finish your 03-10 take")
      << "one of each is too few";
}

TEST(HomeSuggestions, TheFollowUpCard) {
  CreatorBrain brain;
  // Thirty days and 60 seconds rule out the other two cards. With a single take one mention is
  // enough, and editing comes before lighting by alphabet although it is listed second.
  brain.takes = {take("One", 30 * 24h, 60, {"lighting", "editing"})};
  EXPECT_EQ(titles(cards(brain)), (std::vector<std::string>{"A follow-up on editing"}))
      << "ties go to the first in order";
  // Two takes now exist, and a topic must appear in two of them. Editing and editing are counted
  // apart, so no topic gets there.
  brain.takes.push_back(take("Two", 31 * 24h, 60, {"Editing"}));
  EXPECT_TRUE(cards(brain).empty()) << "no topic in two takes; letter case counts";
  // Lighting is now in One and Three, which makes two mentions and brings the card back.
  brain.takes.push_back(take("Three", 32 * 24h, 60, {"lighting"}));
  EXPECT_EQ(titles(cards(brain)), (std::vector<std::string>{"A follow-up on lighting"}));
}

}  // namespace
}  // namespace brevanto
