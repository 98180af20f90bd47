// Picking a KLIPY result for an automatic reaction: the title and size filter, the
// caption words, and the pick against the stand-in, phrase by phrase, that never
// downloads what the filter or the caller's used ids turn away.
#include <gtest/gtest.h>

#include "stock/KlipyPick.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Klipy::Item;
using Klipy::Product;
using testing::VoiceAnswer;
using testing::VoiceStandIn;

// The default size passes the filter, so a row that gives only a title tests the title alone. The
// id and the other fields are placeholders.
Item titled(std::string title, std::int64_t w = 480, std::int64_t h = 270) {
  return Item{"1", "s", std::move(title), Product::gifs, "", w, h, std::nullopt};
}

// Two capitalised words inside a longer title read as a person's name, as in "so happy for you
// Jane Doe". They pass at the very start, and so does a title with every word capitalised.
TEST(KlipyFilter, TitlesAndSizes) {
  // An empty title fails but a blank one passes, and characters outside ASCII are refused, the
  // curly apostrophe included. A possessive fails when a word follows it. Both sides must be at
  // least 200: 200 x 199 fails and 200 x 200 passes.
  const std::pair<Item, bool> cases[] = {
      {titled(""), false},
      {titled(" "), true},
      {titled("caf\u00e9 wow"), false},
      {titled("don\u2019t"), false},
      {titled("facepalm \U0001F926"), false},
      {titled("the cat's face"), false},
      {titled("the cats' face"), false},
      {titled("Mind blown cat's"), true},
      {titled("PIKACHU shocked"), false},
      {titled("spider-man swing"), false},
      {titled("spider man swing"), true},
      {titled("homer2 doh"), false},
      {titled("so happy for you Jane Doe"), false},
      {titled("Jane Doe so happy for you"), true},
      {titled("happy Dance Party"), true},  // four words, two capitals
      {titled("a Big Win for us"), false},
      {titled("Big Win for the team"), true},
      {titled("Every Word Is Capitalised Here Now"), true},
      {titled("wow", 200, 199), false},
      {titled("wow", 200, 200), true},
      {titled("wow", 0, 300), false},
  };
  for (const auto& [item, passes] : cases) EXPECT_EQ(Klipy::passesFilter(item), passes) << item.title;
}

TEST(KlipyFilter, CaptionWords) {
  EXPECT_EQ(Klipy::wordSet("I'm DEAD, 2x a"), (std::set<std::string>{"dead"}));
  const std::vector<std::string> queries{"mind blown", "head explode"};
  struct Case {
    std::vector<std::string> caption;
    bool unrelated;
  };
  // A caption is unrelated only if it has usable words and none of them occurs in any phrase. "my
  // HEAD hurts" shares "head" with the second phrase, whatever its case.
  const Case cases[] = {
      {{}, false},
      {{"ok"}, false},             // no word of three letters: no caption
      {{"SALE today"}, true},      // words none of the phrases holds
      {{"my HEAD hurts"}, false},  // shares a word with an earlier phrase
  };
  for (const auto& c : cases)
    EXPECT_EQ(Klipy::unrelatedCaption(c.caption, queries), c.unrelated) << (c.caption.empty() ? "" : c.caption[0]);
}

// Builds a search answer in the nesting the client reads, with each file's address under the given
// base, so that searches and downloads can go to different servers.
std::string page(const std::string& base, const std::vector<std::pair<std::string, std::string>>& items) {
  Json list = Json::array();
  for (const auto& [id, title] : items)
    list.push_back(
        {{"id", id},
         {"slug", "s-" + id},
         {"title", title},
         {"file", {{"md", {{"mp4", {{"url", base + "/files/" + id + ".mp4"}, {"width", 480}, {"height", 270}}}}}}}});
  return Json{{"data", {{"data", list}}}}.dump();
}

TEST(KlipyPick, FirstScreenedResultPhraseByPhrase) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  const std::string base = standIn.baseURL();
  // The GIFs' files come over https, as KLIPY's do.
  testing::ServiceStandIn files;
  const std::string secure = files.address();
  // Any phrase other than "first" gets the page with "d" alone, so reaching "d" proves that the
  // pick moved on to the second phrase.
  standIn.answer("gifs/search", [secure](const testing::VoiceRequest& r) {
    if (r.path.find("q=first") != std::string::npos)
      return VoiceAnswer{200, "application/json",
                         page(secure, {{"a", "so happy for Jane Doe"}, {"b", "wow"}, {"c", "face"}})};
    return VoiceAnswer{200, "application/json", page(secure, {{"d", "second wow"}})};
  });
  testing::TlsAnswer mp4;
  mp4.headers = {{"Content-Type", "video/mp4"}};
  mp4.body = "mp4";
  files.answer("/files/", mp4);
  testing::ScratchFolder scratch;
  std::optional<std::string> key = "k";
  Klipy::Client::Environment e;
  // Captures the key by reference, so resetting the variable later takes the key away from this
  // same client.
  e.key = [&key] { return key; };
  e.baseURL = [base] { return base + "/api/v1/"; };
  e.cacheFolder = scratch.path();
  Klipy::Client client(e);
  std::vector<std::string> looked;
  Klipy::FrameChecks checks;
  // Notes each file it is shown, in order, and turns down only "c". The path is taken by value, so
  // the coroutine owns its copy.
  checks.showsRealPerson = [&looked](std::filesystem::path file) -> QCoro::Task<bool> {
    looked.push_back(file.filename().string());
    co_return file.filename() == "gifs-c.mp4";
  };
  const auto pick = [&](std::set<std::string> used) {
    return std::get<0>(testing::runTask(Klipy::firstMatch(client, {"first", "second"}, Product::gifs, used, checks)));
  };
  // "a" reads as a name; "b" is used already; "c" shows a real person.
  const auto match = pick({"b"});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->item.id, "d");
  EXPECT_EQ(match->query, "second");
  // The checks saw only "c" and "d", in phrase order; "a" and "b" were dropped before they had a
  // file to look at.
  EXPECT_EQ(looked, (std::vector<std::string>{"gifs-c.mp4", "gifs-d.mp4"}));
  EXPECT_TRUE(files.requestsTo("/files/a.mp4").empty()) << "the filter runs before any download";
  EXPECT_TRUE(files.requestsTo("/files/b.mp4").empty()) << "nor is a used one fetched";
  // With no used ids "b" is the first to pass, so the first phrase is enough. It also shows that
  // the used set of the earlier call is not remembered.
  EXPECT_EQ(pick({})->item.id, "b");

  key.reset();
  // Counted after the picks above, so any further search would show as a difference.
  const std::size_t before = standIn.requests().size();
  EXPECT_FALSE(pick({}));
  EXPECT_EQ(standIn.requests().size(), before) << "without a key nothing is asked";
}

}  // namespace
}  // namespace brevanto
