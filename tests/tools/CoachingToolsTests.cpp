// The delivery coaching tools on copies of the example project (fourteen words, no
// camera): the report or why there is none, a review saved from the caller's
// arguments as far as they are valid, and the library's recent reviews with their trend.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "capture/session/TakeReview.h"
#include "foundation/Files.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Drives the coaching tools through call() on demo projects that listed() also registers with the
// host, so a tool can reach them by path or through the library's list. The tests seed a project
// with a stored TakeReview, or damage one of its files, and then compare the tool's answer with
// what TakeReview::load reads back or with the raw bytes on disk. Review dates come from at(),
// which counts seconds from one fixed instant, so dates and their order are the same on every run.
TakeReview::Date at(long seconds) { return TakeReview::Date(std::chrono::seconds(1'773'450'000 + seconds)); }

class CoachingTools : public ToolsTest {
 protected:
  // Makes the demo copy and adds its summary to host.listed in call order. The name given here is
  // the one the tools put in their sentences, as in "No transcript yet for Silent".
  fs::path listed(const std::string& name) {
    const fs::path project = demo(name + ".brevn");
    ProjectSummary summary;
    summary.url = project;
    summary.name = name;
    host.listed.push_back(summary);
    return project;
  }
  static std::string bytes(const fs::path& file) { return readFile(file); }
};

TEST_F(CoachingTools, TheReportOfATakeOrWhyThereIsNone) {
  const fs::path talk = listed("Talk");
  const ToolResult report = call("delivery_report", {{"project", talk.string()}});
  ASSERT_TRUE(report.ok) << report.text;
  EXPECT_GT(report.structured->at("wordsPerMinute").get<int>(), 0);
  EXPECT_TRUE(report.structured->at("tips").is_array());
  EXPECT_FALSE(report.structured->contains("lookingAway")) << "no camera in the take";

  const fs::path silent = listed("Silent");
  // The demo copy comes with a transcript, as the report above shows; taking it away is what turns
  // this call into the refusal.
  fs::remove(silent / "transcript.json");
  const ToolResult none = call("delivery_report", {{"project", silent.string()}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "No transcript yet for Silent; try again once it's transcribed.");
}

// The cases share one project, so each save replaces the review of the case before. A field left
// over would show: the first case stores confidence 4 and the second expects none.
TEST_F(CoachingTools, ASavedReviewKeepsOnlyWhatIsValidAndItsFirstDate) {
  const struct {
    const char* name;
    Json arguments;
    // An empty optional means the loaded review must hold no value, which is how an argument of
    // the wrong type or spelling ends up: dropped, while the save still succeeds.
    std::optional<int> confidence;
    std::optional<TakeReview::TakeTwo> takeTwo;
    std::vector<std::string> feelings;
  } cases[] = {
      {"a fraction is cut to its whole number",
       {{"confidence", 4.7}, {"takeTwo", "maybe"}},
       4,
       TakeReview::TakeTwo::maybe,
       {}},
      {"a number as text is no confidence", {{"confidence", "3"}}, std::nullopt, std::nullopt, {}},
      {"the feelings as written, repeats kept",
       {{"confidence", 5}, {"feelings", {"Nervous", "Rushed", "Nervous"}}},
       5,
       std::nullopt,
       {"Nervous", "Rushed", "Nervous"}},
      {"feelings that are no list are none", {{"feelings", "Nervous"}, {"takeTwo", 1}}, std::nullopt, std::nullopt, {}},
      // The handler reads the words itself: one written otherwise is left out, not refused.
      {"a take two in capitals is none", {{"takeTwo", "Yes"}}, std::nullopt, std::nullopt, {}},
      {"a take two with spaces around it", {{"takeTwo", " maybe "}}, std::nullopt, TakeReview::TakeTwo::maybe, {}},
      {"only the feelings of the list, as written",
       {{"feelings", {"Nervous", "nervous", "Bored"}}},
       std::nullopt,
       std::nullopt,
       {"Nervous"}},
  };
  const fs::path talk = listed("Talk");
  TakeReview first;
  first.createdAt = at(0);
  first.text = "first";
  // Written directly, not through the tool, so the project already has a review dated at(0) whose
  // date the saves must carry over.
  first.write(talk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments = c.arguments;
    arguments["project"] = talk.string();
    // The padding and the line break must be gone from the stored text.
    arguments["text"] = "  I rushed the ending.\n";
    const ToolResult saved = call("save_take_review", arguments);
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, "Saved the review for Talk.");
    const auto review = TakeReview::load(talk);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->createdAt, at(0)) << "the first review's date stays";
    EXPECT_EQ(review->text, "I rushed the ending.");
    EXPECT_EQ(review->confidence, c.confidence);
    EXPECT_EQ(review->takeTwo, c.takeTwo);
    EXPECT_EQ(review->feelings, c.feelings);
    ASSERT_TRUE(review->delivery) << "the numbers measured as it was saved";
    EXPECT_GT(review->delivery->wordsPerMinute(), 0);
  }
}

TEST_F(CoachingTools, AConfidenceOutsideOneToFiveLeavesTheStoredReview) {
  const fs::path talk = listed("Talk");
  TakeReview first;
  first.createdAt = at(0);
  first.text = "kept";
  first.write(talk);
  // Raw bytes are compared, not loaded reviews, so a change that load would pass over is noticed
  // too.
  const std::string before = bytes(talk / TakeReview::kFileName);
  // The range holds after the fraction is cut as well: 0.5 would become 0 and is refused, whereas
  // 4.7 in the test above becomes 4 and is kept.
  const std::pair<Json, std::string> refusals[] = {
      {{{"confidence", 0.0}}, "confidence is 1–5."},
      {{{"confidence", 6.0}}, "confidence is 1–5."},
      {{{"confidence", -1.0}}, "confidence is 1–5."},
      {{{"confidence", 0.5}}, "confidence is 1–5."},
  };
  for (const auto& [arguments, refusal] : refusals) {
    SCOPED_TRACE(arguments.dump());
    Json given = arguments;
    given["project"] = talk.string();
    given["text"] = "new";
    const ToolResult refused = call("save_take_review", given);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, refusal);
    EXPECT_EQ(bytes(talk / TakeReview::kFileName), before);
  }
  EXPECT_FALSE(call("save_take_review", {{"project", talk.string()}}).ok) << "the text is required";
  EXPECT_EQ(bytes(talk / TakeReview::kFileName), before);
}

TEST_F(CoachingTools, AnUnreadableReviewIsStartedAfresh) {
  const fs::path talk = listed("Talk");
  // JSON that breaks off in the middle of its date: there is no earlier date to keep, and the save
  // must succeed all the same.
  writeFileAtomically(talk / TakeReview::kFileName, "{\"createdAt\": 12");
  // Two seconds of slack, so a date stored without its fraction of a second still counts as new.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
  ASSERT_TRUE(call("save_take_review", {{"project", talk.string()}, {"text", "again"}}).ok);
  const auto review = TakeReview::load(talk);
  ASSERT_TRUE(review);
  EXPECT_GE(review->createdAt, before) << "a new date";
}

TEST_F(CoachingTools, TheRecentReviewsOfTheLibraryWithTheirTrend) {
  const fs::path a = listed("A"), b = listed("B"), c = listed("C"), broken = listed("Broken");
  listed("Unreviewed");
  const auto review = [](long seconds, int confidence, int pace, int fillers) {
    TakeReview r;
    r.createdAt = at(seconds);
    r.text = "take at " + std::to_string(seconds);
    r.confidence = confidence;
    r.takeTwo = TakeReview::TakeTwo::no;
    r.feelings = {"Rushed"};
    r.delivery = TakeReview::Delivery{Json{{"wordsPerMinute", pace}, {"fillers", fillers}, {"tips", Json::array()}}};
    return r;
  };
  // The offsets give the order B (0), C (10), A (20), which differs from the library's order A, B,
  // C; the result can only be right if it is sorted by date.
  review(20, 4, 150, 2).write(a);  // listed first, reviewed last
  review(0, 2, 141, 6).write(b);
  review(10, 3, 0, 4).write(c);
  // Five projects are listed, but this one can't be read and Unreviewed has no review, so three
  // reviews come back and neither project fails the call.
  writeFileAtomically(broken / TakeReview::kFileName, "not json");

  const ToolResult all = call("list_take_reviews", Json::object());
  ASSERT_TRUE(all.ok) << all.text;
  const Json& reviews = all.structured->at("reviews");
  ASSERT_EQ(reviews.size(), 3u);
  EXPECT_EQ(reviews[0].at("project"), b.string());
  EXPECT_EQ(reviews[2].at("project"), a.string());
  EXPECT_EQ(reviews[0].at("date"), "2026-03-14T01:00:00Z");
  EXPECT_EQ(reviews[0].at("text"), "take at 0");
  EXPECT_EQ(reviews[0].at("confidence"), 2);
  EXPECT_EQ(reviews[0].at("takeTwo"), "no");
  EXPECT_EQ(reviews[0].at("feelings"), Json({"Rushed"}));
  EXPECT_EQ(reviews[0].at("delivery").at("wordsPerMinute"), 141);
  // Values run from the oldest review to the newest. C's pace of 0 is left out, so pace has two
  // figures where confidence and fillers have three.
  EXPECT_EQ(all.structured->at("trend"), "Confidence 2 → 3 → 4 · pace 141 → 150 wpm · fillers 6 → 4 → 2");

  // Numbers are cut to whole ones and raised to at least 1: 1.9, 0 and -3 all give one review. A
  // limit written as text is ignored, so "2" gives all three.
  const struct {
    Json limit;
    std::size_t count;
  } limits[] = {{2, 2}, {0, 1}, {-3, 1}, {"2", 3}, {1.9, 1}};
  for (const auto& l : limits) {
    SCOPED_TRACE(l.limit.dump());
    const ToolResult some = call("list_take_reviews", {{"limit", l.limit}});
    ASSERT_TRUE(some.ok) << some.text;
    EXPECT_EQ(some.structured->at("reviews").size(), l.count);
    EXPECT_EQ(some.structured->at("reviews").back().at("project"), a.string()) << "the newest stay";
  }
  EXPECT_FALSE(call("list_take_reviews", {{"limit", 1}}).structured->contains("trend"))
      << "one review: nothing to compare";
}

TEST_F(CoachingTools, TheReviewToolsAreTheActionsOfTakeReview) {
  const AgentTool* grouped = registry().tool("take_review");
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(grouped->title, "Take reviews");
  // The grouped tool's action picks one of the separate tools, so the names, required arguments
  // and read-only marks checked below are those of the tool that does the work.
  const AgentTool* save = registry().resolve("take_review", {{"action", "save"}});
  const AgentTool* list = registry().resolve("take_review", {{"action", "list"}});
  ASSERT_NE(save, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(save->name, "save_take_review");
  EXPECT_EQ(list->name, "list_take_reviews");
  EXPECT_FALSE(save->readOnly);
  EXPECT_TRUE(list->readOnly);
  EXPECT_EQ(save->required, (std::vector<std::string>{"project", "text"}));
  const AgentTool* report = registry().tool("delivery_report");
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->readOnly);
  EXPECT_TRUE(report->remote);
}

}  // namespace
}  // namespace brevanto
