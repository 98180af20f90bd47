/*
 * Runs the word-cutting, caption and clean-up tools against a demo project and checks both the
 * answer and the edit saved on disk. Each test gets its project from `demo()`, passes its path
 * with every call through `at`, and reads the result back with `savedEdit`. Calls within a test
 * build on one another, since each successful one changes the same saved edit. The fixture's
 * `host` supplies what lies outside the project, such as open editors and the words a person wants
 * kept.
 */
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "assistant/DecisionLog.h"
#include "model/edit/EditOp.h"
#include "model/looks/CaptionLook.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Works on its own copy of the arguments, so the tables below can be looped over and printed
// without the project path in them.
Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

TEST_F(ToolsTest, CutAndRestoreWordsByTheirIndexes) {
  const fs::path project = demo();
  // Both ends are included, so 1 to 3 takes three words. The answer gives seconds to one decimal,
  // 5.5 for a timeline of 5545 ms. Restoring 2 to 3 afterwards brings back two of the three and
  // leaves "this" cut.
  const ToolResult cut = call("cut_words", at(project, {{"from", 1}, {"to", 3}}));
  ASSERT_TRUE(cut.ok) << cut.text;
  EXPECT_EQ(*cut.structured, Json::parse(R"({"applied": 1, "skipped": [], "secondsBefore": 6.4, "secondsAfter": 5.5,
                                            "wordsCut": "this is a", "wordsRestored": ""})"));
  EXPECT_EQ(savedEdit(project).timeline.durationMs(), 5545) << "to the next word's start, not past it";
  const ToolResult back = call("restore_words", at(project, {{"from", 2}, {"to", 3}}));
  ASSERT_TRUE(back.ok) << back.text;
  EXPECT_EQ(back.structured->at("wordsRestored"), "is a");
  EXPECT_EQ(back.structured->at("wordsCut"), "");

  // The demo's transcript has 14 words: indices 0 to 13.
  const std::string outside = "from and to must be word indices with from \u2264 to.";
  const struct {
    const char* tool;
    Json arguments;
    std::string refusal;
  } refusals[] = {
      {"cut_words", {{"from", 5}, {"to", 4}}, outside},
      {"cut_words", {{"from", -1}, {"to", 2}}, outside},
      {"cut_words", {{"from", 0}, {"to", 14}}, "word 14 is past the last word (index 13)."},
      {"cut_words", {{"from", 2}, {"to", 812}}, "word 812 is past the last word (index 13)."},
      {"cut_words", {{"from", 20}, {"to", 812}}, "word 20 is past the last word (index 13)."},
      {"restore_words", {{"from", 13}, {"to", 14}}, "word 14 is past the last word (index 13)."},
      {"cut_words", {{"from", "1"}, {"to", 2}}, outside},
  };
  for (const auto& [tool, bad, refusal] : refusals) {
    SCOPED_TRACE(std::string(tool) + " " + bad.dump());
    const ToolResult refused = call(tool, at(project, bad));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, refusal);
  }
  EXPECT_EQ(call("cut_words", at(project, {{"from", 1}})).text, outside);
  // Two changes were made, the cut and the restore; the refused calls leave no line in the log.
  EXPECT_EQ(DecisionLog::read(project, 10).size(), 2U) << "one line for each change";
}

TEST_F(ToolsTest, AnOpenEditorTakesEachChangeAsOneUndoStep) {
  const fs::path project = demo();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  // Registering the editor under the project's path is what sends the tools' changes to it and its
  // undo stack. Undoing once takes back the captions alone, and the timeline still has the cut's
  // length of 5545 ms.
  host.editors[project] = &editor;
  ASSERT_TRUE(call("cut_words", at(project, {{"from", 1}, {"to", 3}}), ToolCallContext::agent("Claude", false)).ok);
  ASSERT_TRUE(call("set_captions", at(project, {{"look", "pill"}})).ok);
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Captions");
  undo.undo();
  EXPECT_EQ(undo.undoText(), "Cut Words");
  EXPECT_EQ(editor.document()->timeline.durationMs(), 5545);
}

TEST_F(ToolsTest, LockedStretchesStayUnlessThePersonAsks) {
  const fs::path project = demo();
  EditDocument edit = savedEdit(project);
  // The lock must be saved to disk, since the tool works from the project and not from this copy.
  // The copy then serves as the expected state after the refusal.
  edit.timeline.segments[0].locked = true;
  edit.save(project);
  const ToolResult refused = call("cut_words", at(project, {{"from", 1}, {"to", 3}}), ToolCallContext::assistant());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("That would change what the person locked: ")) << refused.text;
  EXPECT_TRUE(refused.text.ends_with(". Leave it as it is, or ask them to unlock it (\U0001F512 in the inspector)."));
  EXPECT_EQ(savedEdit(project), edit);
  // The same cut goes through when the call comes from the person, with the lock still in place.
  EXPECT_TRUE(call("cut_words", at(project, {{"from", 1}, {"to", 3}}), ToolCallContext::person()).ok);
}

TEST_F(ToolsTest, SetCaptionsStylesFromTheArguments) {
  const fs::path project = demo();
  struct Step {
    Json arguments;
    std::string answer;                // or the refusal, when the call is refused
    std::optional<std::string> style;  // the stored style, as JSON
    bool refused = false;
  };
  // Each step starts from the style the one before it left, so steps can't be reordered or removed
  // on their own. Numbers out of range are pulled in: y 1.5 becomes 0.92, size 0.2 becomes 0.6 and
  // 9 words become 6. Zero words removes that field, and a size that isn't a number is ignored.
  // Naming words to emphasize turns emphasis on even beside `emphasis` false; they are stored in
  // lower case without punctuation or spaces. An empty list clears the words but leaves emphasis
  // on.
  const Step steps[] = {
      {Json{{"on", false}}, "Captions off.", std::nullopt},
      {Json::object(), "Captions on: Classic.", R"({"preset": "classic", "size": 1})"},
      {Json{{"look", "pill"}, {"y", 0.3}}, "Captions on: Spotlight.", R"({"preset": "pill", "size": 1, "y": 0.3})"},
      {Json{{"position", "bottom"}}, "Captions on: Spotlight.",
       R"({"preset": "pill", "size": 1, "position": "bottom"})"},
      // A place of no name leaves the position to the look.
      {Json{{"position", "side"}, {"y", 0.5}}, "Captions on: Spotlight.", R"({"preset": "pill", "size": 1, "y": 0.5})"},
      {Json{{"position", "bottom"}}, "Captions on: Spotlight.",
       R"({"preset": "pill", "size": 1, "position": "bottom"})"},
      {Json{{"y", 1.5}, {"size", 0.2}, {"words", 9}}, "Captions on: Spotlight.",
       R"({"preset": "pill", "size": 0.6, "position": "bottom", "y": 0.92, "words": 6})"},
      {Json{{"words", 0},
            {"size", "big"},
            {"emphasis", false},
            {"emphasize_words", Json::array({"Brevanto!", " ¡Hola "})}},
       "Captions on: Spotlight.",
       R"({"preset": "pill", "size": 0.6, "position": "bottom", "y": 0.92, "emphasis": true,
           "emphasized": ["brevanto", "hola"]})"},
      // A look by no known name is the classic one.
      {Json{{"emphasize_words", Json::array()}, {"look", "nothing-like-it"}}, "Captions on: Classic.",
       R"({"preset": "classic", "size": 0.6, "position": "bottom", "y": 0.92, "emphasis": true})"},
      {Json{{"emphasize_words", Json::array()}, {"entrance", "slide-up"}, {"look", "classic"}}, "Captions on: Classic.",
       R"({"preset": "classic", "size": 0.6, "position": "bottom", "y": 0.92, "emphasis": true,
           "entrance": "slide-up"})"},
      // An entrance of no name leaves it to the look.
      {Json{{"entrance", "sparkle"}}, "Captions on: Classic.",
       R"({"preset": "classic", "size": 0.6, "position": "bottom", "y": 0.92, "emphasis": true})"},
      {Json{{"entrance", "slide-up"}}, "Captions on: Classic.",
       R"({"preset": "classic", "size": 0.6, "position": "bottom", "y": 0.92, "emphasis": true,
           "entrance": "slide-up"})"},
      {Json{{"emphasis", 0}}, "Captions on: Classic.",
       R"({"preset": "classic", "size": 0.6, "position": "bottom", "y": 0.92, "entrance": "slide-up"})"},
      // A yes or no where a number belongs changes nothing.
      {Json{{"y", false}, {"size", true}, {"words", true}}, "Captions on: Classic.",
       R"({"preset": "classic", "size": 0.6, "position": "bottom", "y": 0.92, "entrance": "slide-up"})"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.arguments.dump());
    const ToolResult result = call("set_captions", at(project, step.arguments));
    ASSERT_EQ(result.ok, !step.refused) << result.text;
    EXPECT_EQ(result.text, step.answer);
    // The saved style is compared as JSON, so a field that should have been dropped fails the
    // check as much as a wrong value. No style in the step means that no captions may be stored at
    // all.
    const auto captions = savedEdit(project).captions;
    EXPECT_EQ(captions.has_value(), step.style.has_value());
    if (captions && step.style) {
      EXPECT_EQ(captions->toJson(), Json::parse(*step.style));
    }
  }
}

// A take whose words hold fillers, a stutter and a long pause:
// "So um we we ship, uh, today. ... Brevanto ships."
fs::path writeFillerTake(const fs::path& project) {
  // Replaces the demo's transcript. The two "we" are 50 ms apart and make the stutter; between
  // "today." at 2300 and "Brevanto" at 4500 lies a pause of 2200 ms.
  Transcript t;
  t.locale = "en-US";
  t.words = {
      testing::word("So", 0, 300),         testing::word("um", 400, 700),         testing::word("we", 800, 1000),
      testing::word("we", 1050, 1250),     testing::word("ship,", 1300, 1500),    testing::word("uh,", 1600, 1800),
      testing::word("today.", 1900, 2300), testing::word("Brevanto", 4500, 5000), testing::word("ships.", 5500, 6000)};
  t.save(project);
  return project;
}

TEST_F(ToolsTest, CleanUpCutsWhatItReviewsAndLeavesOutWhatIsKept) {
  const fs::path project = writeFillerTake(demo());
  const ToolResult review = call("review_cleanup", at(project, Json::object()));
  ASSERT_TRUE(review.ok) << review.text;
  const Json& cuts = review.structured->at("cuts");
  ASSERT_GE(cuts.size(), 3U) << review.text;
  // The first sentence is the take's hook: its repeated "we" is kept, the hesitations go.
  for (const auto& cut : cuts) {
    EXPECT_TRUE(cut.at("fromMs").is_number_integer());
    // `protectedBy` is present just on cuts that will be left out, so its absence on the others
    // matters as much as its text here.
    if (cut.at("reason") == "stutter")
      EXPECT_EQ(cut.value("protectedBy", ""), "in the hook");
    else
      EXPECT_FALSE(cut.contains("protectedBy")) << cut.dump();
  }
  EXPECT_EQ(review.structured->at("protected"), 1);
  EXPECT_EQ(savedEdit(project).timeline.segments.size(), 1U) << "a review changes nothing";

  // Every cut skipped: nothing applied, every cut left out.
  Json skip = Json::array();
  // The ids from the review are what `clean_up` takes to skip a cut, so both calls must give the
  // same cut the same id.
  for (const auto& cut : cuts) skip.push_back(cut.at("id"));
  const ToolResult none = call("clean_up", at(project, {{"skip", skip}}));
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(none.structured->at("applied"), 0);
  EXPECT_EQ(none.structured->at("note"), "Every cut was left out.");
  EXPECT_EQ(none.structured->at("leftOut").size(), cuts.size());
  EXPECT_EQ(savedEdit(project).timeline.segments.size(), 1U);

  // A word the person keeps protects the cut around it.
  host.words = {"we"};
  const ToolResult kept = call("review_cleanup", at(project, {{"pauses", false}}));
  ASSERT_TRUE(kept.ok);
  const auto protectedCount = kept.structured->at("protected").get<int>();
  EXPECT_GT(protectedCount, 0) << kept.text;
  const ToolResult cleaned = call("clean_up", at(project, {{"pauses", false}}));
  ASSERT_TRUE(cleaned.ok) << cleaned.text;
  // Both hesitations go and neither "we" does. What the review counted as protected must match
  // what the clean-up reports as left out.
  EXPECT_EQ(cleaned.structured->at("wordsCut"), "um uh,") << cleaned.text;
  ASSERT_TRUE(cleaned.structured->contains("leftOut"));
  EXPECT_EQ(cleaned.structured->at("leftOut").size(), static_cast<std::size_t>(protectedCount));
  // Runs on the take already cleaned. The repeated "we" is still in it, yet the answer is that
  // nothing is left.
  const ToolResult again = call("clean_up", at(project, {{"pauses", false}, {"fillers", false}}));
  EXPECT_EQ(again.structured->at("note"), "Nothing left to clean up.");
}

}  // namespace
}  // namespace brevanto
