// The thumbnail tools held to their own words: a provider or a shape outside the
// listed ones reaches the handler (which takes the first provider with a key and
// passes the shape on), and a picture left out is asked for in the tool's sentence.
#include "AsWrittenTesting.h"

#include "tools/ThumbnailTools.h"

namespace brevanto {
namespace {

using ThumbnailToolsAsWritten = testing::AsWrittenTest;

TEST_F(ThumbnailToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  expectRefusals({
      {"choose_thumbnail", Json::object(), std::string(ThumbnailText::passJpgOrPng)},
  });
}

TEST_F(ThumbnailToolsAsWritten, ProvidersAndShapesOutsideTheListReachTheHandler) {
  std::vector<Json> reached;
  ASSERT_TRUE(registry().replaceRun("make_thumbnail", [&reached](Json arguments) -> QCoro::Task<ToolValue> {
    reached.push_back(arguments);
    co_return Json("ran");
  }));
  const struct {
    Json arguments;
  } rows[] = {{{{"prompt", "A desk"}, {"provider", "midjourney"}}},
              {{{"prompt", "A desk"}, {"aspect", "4:3"}}},
              {{{"prompt", "A desk"}, {"provider", "OpenAI"}, {"aspect", "16:10"}}}};
  for (const auto& row : rows) {
    const ToolResult result = call("make_thumbnail", row.arguments);
    EXPECT_TRUE(result.ok) << row.arguments << ": " << result.text;
  }
  EXPECT_EQ(reached.size(), std::size(rows));
  EXPECT_EQ(declared("make_thumbnail", "provider").schema().value("enum", Json()),
            Json::array({"openrouter", "openai", "xai", "google", "fal"}));
  EXPECT_EQ(declared("make_thumbnail", "aspect").schema().value("enum", Json()), Json::array({"16:9", "9:16", "1:1"}));
  EXPECT_EQ(declared("make_thumbnail", "aspect").schema().value("default", Json()), "16:9");
}

}  // namespace
}  // namespace brevanto
