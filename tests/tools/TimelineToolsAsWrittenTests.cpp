// The layout, design and J/L-cut tools held to their own words: a stage is judged
// only where a design is applied and in the tool's sentence, a design's stage that
// does not read is named by the design's reading, and a lead or tail longer than a
// cut can take is the applier's to name in the summary.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using TimelineToolsAsWritten = testing::AsWrittenTest;

TEST_F(TimelineToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  const Json tall{{"camera", {{"x", 0.1}, {"y", 0.5}, {"w", 0.8}, {"h", 0.4}}}};
  expectRefusals({
      {"set_layout",
       {{"segment", "s1"}, {"design", "card"}, {"stage", "neon"}},
       "`stage` is dark, light, backdrop or blur."},
      {"set_layout",
       {{"segment", "s1"}, {"design", "card"}, {"stage", "Dark"}},
       "`stage` is dark, light, backdrop or blur."},
  });
  // The design's reading names the stage that does not read.
  const ToolResult neon = call("design_layout", {{"name", "Neon card"}, {"stage", "neon"}, {"tall", tall}});
  EXPECT_FALSE(neon.ok);
  EXPECT_TRUE(neon.text.starts_with("That design doesn't read: ")) << neon.text;
  EXPECT_TRUE(neon.text.ends_with(". Slots are {x, y, w, h, radius?, fit?, square?}.")) << neon.text;
}

TEST_F(TimelineToolsAsWritten, WhatTheHandlerReadsGoesThrough) {
  const std::string tooLong = "Keep it within 1500 ms.";
  expectAnswers({
      // A classic layout reads no stage.
      {"set_layout", {{"segment", "s2"}, {"layout", "split"}, {"stage", "neon"}}, "applied", 1},
      // Longer than a cut takes: skipped with the applier's sentence, not refused.
      {"set_audio_lead", {{"segment", "s2"}, {"lead_ms", 2000}}, "/skipped/0/reason", tooLong},
      {"set_audio_lead", {{"segment", "s2"}, {"tail_ms", 2000}}, "/skipped/0/reason", tooLong},
      {"set_audio_lead", {{"all", true}, {"lead_ms", 2000}}, "changed", 0},
  });
}

TEST_F(TimelineToolsAsWritten, DescriptionsNameTheToolThatGivesTheIds) {
  // As listed, with the tool's name as agents see it.
  const std::string named =
      ToolRegistry::rewriteToolNames("`segment` is the segment after the cut (timeline_get), or ");
  EXPECT_NE(listed("set_audio_lead").description.find(named), std::string::npos)
      << listed("set_audio_lead").description;
  EXPECT_EQ(declared("set_layout", "stage").schema().value("enum", Json()),
            Json::array({"dark", "light", "backdrop", "blur"}));
  EXPECT_EQ(declared("design_layout", "stage").schema().value("enum", Json()),
            Json::array({"dark", "light", "backdrop", "blur"}));
}

}  // namespace
}  // namespace brevanto
