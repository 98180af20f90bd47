// The story board tools held to their own words: picks left out are asked for in the
// tool's sentence, and the candidates per beat are declared as the handler holds them.
#include "AsWrittenTesting.h"

#include "tools/StoryBoardTools.h"

namespace brevanto {
namespace {

using StoryBoardToolsAsWritten = testing::AsWrittenTest;

TEST_F(StoryBoardToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  expectRefusals({
      {"story_assemble", Json::object(), std::string(StoryBoardText::passPicks)},
      {"story_assemble", {{"picks", {{"project", "x"}}}}, std::string(StoryBoardText::passPicks)},
  });
}

TEST_F(StoryBoardToolsAsWritten, CandidatesPerBeatAreDeclaredAsHeld) {
  const Json schema = declared("story_board", "per_beat").schema();
  EXPECT_EQ(schema.value("default", Json()), 6);
  EXPECT_EQ(schema.value("minimum", Json()), 1);
  EXPECT_EQ(schema.value("maximum", Json()), 12);
}

}  // namespace
}  // namespace brevanto
