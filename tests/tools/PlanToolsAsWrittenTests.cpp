// The plan tools held to their own words: a brief or candidates left out are asked
// for in plan_video's sentences, and the descriptions name the tool and the answer
// field the agent works with.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using PlanToolsAsWritten = testing::AsWrittenTest;

TEST_F(PlanToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  const Json brief{{"goal", "Show the export"},
                   {"audience", "editors"},
                   {"lengthSeconds", 8},
                   {"tone", Json::array()},
                   {"mustInclude", Json::array()}};
  expectRefusals({
      // Read as an empty brief: its first key is the one missing.
      {"plan_video", Json::object(),
       "Couldn't read the brief or candidates: missing `goal` at . See plan_video's description for the shape."},
      {"plan_video",
       {{"candidates", Json::array()}},
       "Couldn't read the brief or candidates: missing `goal` at . See plan_video's description for the shape."},
      {"plan_video", {{"brief", brief}}, "Pass 1–3 candidate storyboards (2–3 to compare)."},
  });
}

TEST_F(PlanToolsAsWritten, DescriptionsNameWhatTheAgentWorksWith) {
  struct Row {
    std::string tool, phrase;
  };
  const std::vector<Row> rows{
      {"plan_video", "template? (list_composition_templates id), variables?"},
      {"apply_plan", "music are listed in `todo` for you to add with add_composition"},
  };
  for (const Row& row : rows)
    EXPECT_NE(listed(row.tool).description.find(row.phrase), std::string::npos)
        << row.tool << ": " << listed(row.tool).description;
}

}  // namespace
}  // namespace brevanto
