// search_footage over a recording whose footage index is already stored: the
// moment found by the words on its screen, placed in the recording and in its edit,
// and the note when nothing matches.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

class FootageTools : public ToolsTest {};

TEST_F(FootageTools, MomentsComeFromTheStoredIndexWithTheirTimesInTheRecordingAndTheEdit) {
  const fs::path project = demo();
  FootageIndex index;
  index.frames = {
      {2000, "screen", {}, {"Open the dashboard"}, std::vector<std::string>{"Open the dashboard"}},
      {4000, "screen", {}, {"Dashboard settings"}, std::nullopt},
      {12340, "screen", {}, {"Pricing page"}, std::nullopt},
      {3000, "camera", {"laptop"}, {}, std::nullopt},
  };
  writeFileAtomically(project / FootageIndex::kFileName, index.toJson().dump());

  const ToolResult found = call("search_footage", {{"project", project.string()}, {"query", "dashboard"}});
  ASSERT_TRUE(found.ok) << found.text;
  const Json& answer = *found.structured;
  EXPECT_EQ(answer["searched"], 1);
  EXPECT_EQ(answer["note"], "");
  ASSERT_EQ(answer["moments"].size(), 1u) << answer.dump();
  const Json& moment = answer["moments"][0];
  EXPECT_EQ(moment["project"], project.string());
  EXPECT_EQ(moment["from_s"], 2.0);
  EXPECT_EQ(moment["to_s"], 5.0) << "a second past its last matching frame";
  EXPECT_EQ(moment["track"], "screen");
  EXPECT_EQ(moment["matched"], "Open the dashboard");
  EXPECT_EQ(moment["score"], 1.0);
  const EditDocument edit = EditDocument::load(project, Manifest::load(project));
  const auto editMs = edit.timeline.outputMs(2000);
  if (editMs)
    EXPECT_EQ(moment["edit_s"], std::round(*editMs / 100) / 10);
  else
    EXPECT_EQ(moment["cut_from_edit"], true);

  const ToolResult pricing = call("search_footage", {{"project", project.string()}, {"query", "pricing"}});
  ASSERT_TRUE(pricing.ok) << pricing.text;
  EXPECT_EQ((*pricing.structured)["moments"][0]["from_s"], 12.3);
  EXPECT_EQ((*pricing.structured)["moments"][0]["to_s"], 13.3);

  const ToolResult none = call("search_footage", {{"project", project.string()}, {"query", "giraffe"}, {"limit", 0}});
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_TRUE((*none.structured)["moments"].empty());
  EXPECT_EQ((*none.structured)["note"],
            "Nothing matched. Try a word that's on the screen, or a simpler thing the camera shows.");
}

}  // namespace
}  // namespace brevanto
