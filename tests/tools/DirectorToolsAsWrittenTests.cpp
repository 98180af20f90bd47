// The Director tools held to their own words: a plan left without its product is
// asked for in the planner's sentence and its shape is read trimmed, next_shot reads
// any order but "story" as shooting order, the defaults the tools take are the ones
// their schemas show, and the review card's lines for the aerials and the sound
// under them.
#include <gtest/gtest.h>

#include "DirectorToolsFixture.h"
#include "assistant/ToolParameter.h"
#include "tools/DirectorTools.h"

namespace brevanto::testing {
namespace {

using DirectorToolsAsWritten = DirectorToolsTest;

TEST_F(DirectorToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  struct Row {
    std::string tool;
    Json arguments;
    std::string sentence;
  };
  const std::string sayProduct = "Say what you're launching (the product's name).";
  const std::vector<Row> rows{
      {"plan_shoot", {{"format", "yc-launch"}}, sayProduct},
      {"plan_shoot", {{"format", "yc-launch"}, {"write", "none"}, {"city", "Oslo"}}, sayProduct},
      {"plan_shoot", {{"format", "yc-launch"}, {"product", "   "}, {"write", "none"}}, sayProduct},
      // The format is asked for first, whatever else is missing.
      {"plan_shoot", Json::object(), "Pass `format`."},
      {"plan_shoot", {{"format", "  "}}, "Pass `format`."},
      {"plan_shoot", {{"format", "  "}, {"product", "Acme"}}, "Pass `format`."},
  };
  for (const Row& row : rows) EXPECT_EQ(refusal(row.tool, row.arguments), row.sentence) << row.arguments;
  EXPECT_TRUE(model->shoots().empty());
}

TEST_F(DirectorToolsAsWritten, AnOrderOtherThanStoryIsShootingOrder) {
  answer("plan_shoot", Json{{"format", "walk-talk"}, {"product", "Acme"}, {"write", "none"}});
  const auto next = [this](const std::string& shot, const std::string& order) {
    return answer("next_shot", Json{{"shoot", "latest"}, {"shot", shot}, {"order", order}, {"prepare", false}});
  };
  // A shot that stands elsewhere in story order than in shooting order.
  const Json plan = answer("list_shoot", Json{{"shoot", "latest"}});
  std::string shot;
  for (const Json& planned : plan["shots"])
    if (planned["source"] != "graphic" && next(planned["id"], "story") != next(planned["id"], "shooting")) {
      shot = planned["id"];
      break;
    }
  ASSERT_FALSE(shot.empty());
  for (const char* order : {"Story", "stories", "as cut"})
    EXPECT_EQ(next(shot, order), next(shot, "shooting")) << order;
}

TEST_F(DirectorToolsAsWritten, AnswersAreReadAsTheToolsReadText) {
  struct Row {
    Json arguments;
    std::string key;
    Json value;
  };
  const std::vector<Row> rows{
      // A shape is read trimmed, as every text; an empty one is the format's first shape.
      {{{"aspect", " 9:16\n"}}, "aspect", "9:16"},
      {{{"aspect", ""}}, "aspect", "16:9"},
      {{{"aspect", "1:1"}}, "aspect", "1:1"},
  };
  for (const Row& row : rows) {
    Json arguments{{"format", "yc-launch"}, {"product", "Acme"}, {"write", "none"}};
    arguments.update(row.arguments);
    EXPECT_EQ(answer("plan_shoot", arguments).value(row.key, Json()), row.value) << row.arguments;
  }
}

TEST_F(DirectorToolsAsWritten, TheDefaultsTakenAreDeclared) {
  struct Row {
    std::string tool, parameter;
    Json value;
  };
  const std::vector<Row> rows{
      {"plan_shoot", "setting", "couch"}, {"plan_shoot", "devices", Json::array({"mac"})},
      {"plan_shoot", "teaser", true},     {"plan_shoot", "drone", "none"},
      {"plan_shoot", "write", "model"},   {"list_shoot", "order", "story"},
      {"call_sheet", "format", "pdf"},    {"next_shot", "order", "shooting"},
      {"suggest_locations", "limit", 3},
  };
  for (const Row& row : rows) {
    const AgentTool* tool = registry().tool(row.tool);
    ASSERT_TRUE(tool) << row.tool;
    const ToolParameter* p = tool->parameter(row.parameter);
    ASSERT_TRUE(p) << row.tool << " " << row.parameter;
    EXPECT_EQ(p->schema().value("default", Json()), row.value) << row.tool << " " << row.parameter;
  }
}

TEST_F(DirectorToolsAsWritten, DescriptionsSayWhatTheToolsDo) {
  const AgentTool* plan = registry().tool("plan_shoot");
  ASSERT_TRUE(plan);
  EXPECT_NE(plan->description.find("a Part 107 note, and assemble_shoot fills it from the person's drone clips (or "
                                   "stock). Returns the plan"),
            std::string::npos)
      << plan->description;
}

TEST(DirectorAerialCardLine, TheStepsFollowTheSourceJoinedWithCommas) {
  const struct Row {
    Json placement;
    std::string line;
  } rows[] = {
      {{{"shot", "d1"},
        {"clip", "i1"},
        {"from", "your footage: DJI_0001"},
        {"steps", {"move push-reveal (steady climb)", "slow motion 0.5\u00D7"}}},
       "Drone d1: your footage: DJI_0001; move push-reveal (steady climb), slow motion 0.5\u00D7"},
      {{{"shot", "d2"}, {"clip", "i2"}, {"from", "stock: Bay"}, {"steps", {"ramp"}}}, "Drone d2: stock: Bay; ramp"},
      {{{"shot", "d3"}, {"clip", "i3"}, {"from", "stock: Bay"}, {"steps", Json::array()}}, "Drone d3: stock: Bay; "},
      {{{"clip", "i4"}, {"from", 7}}, "Drone : ; "},
  };
  for (const Row& row : rows) EXPECT_EQ(director::aerialCardLine(row.placement), row.line) << row.placement;
}

TEST(DirectorAerialCardLine, TheSoundUnderTheAerialsIsOneLineOfItsSentences) {
  const struct Row {
    std::vector<std::string> sentences;
    std::optional<std::string> line;
  } rows[] = {
      {{"wind bed under d1", "music ducked under d2"}, "Under the aerials: wind bed under d1, music ducked under d2"},
      {{"wind bed under d1"}, "Under the aerials: wind bed under d1"},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(director::aerialSoundCardLine(row.sentences), row.line);
}

}  // namespace
}  // namespace brevanto::testing
