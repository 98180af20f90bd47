// app_status, look_get and look_set through the registry's dispatch, with the look
// kept in settings of the test's own: look_set merges field by field and stores
// nothing of a value that does not read.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "config/Settings.h"

namespace brevanto {
namespace {

// Points the configuration home at a folder under the test's own directory, so what look_set
// writes stays out of the settings of whoever runs the tests. The base SetUp comes first, before
// dir is used.
class AppTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
  // Asks the tool afresh each time and returns a copy, so a look taken before a change stays as it
  // was. The structured part is taken unchecked, so look_get has to give one.
  Json look() { return *call("look_get", Json::object()).structured; }
};

TEST_F(AppTools, LookSetMergesFieldByFieldAndStoresNothingThatDoesNotRead) {
  const Json first = look();
  ASSERT_TRUE(first.at("bubble").is_object()) << first.dump();
  ASSERT_TRUE(first.at("canvas").is_object());
  // Picks a size that differs from the stored one; with the same size, a look_set that did nothing
  // would pass as well.
  const std::string otherSize = first.at("bubble").at("size") == "large" ? "small" : "large";

  struct Case {
    std::string name;
    Json arguments;
    bool ok;
    std::function<void(const Json& before, const Json& after)> check;
  };
  // The cases run in order on the same settings and nothing is reset between them, so each check
  // compares with the look just before its own call, not with the first one.
  const std::vector<Case> cases{
      {"no arguments change nothing", Json::object(), true,
       [](const Json& before, const Json& after) { EXPECT_EQ(after, before); }},
      {"one field of the bubble",
       {{"bubble", {{"size", otherSize}}}},
       true,
       [&](const Json& before, const Json& after) {
         Json expected = before;
         expected["bubble"]["size"] = otherSize;
         EXPECT_EQ(after, expected);
       }},
      {"an empty bubble stores it again",
       {{"bubble", Json::object()}},
       true,
       [](const Json& before, const Json& after) { EXPECT_EQ(after, before); }},
      {"a bubble that is a string",
       {{"bubble", "large"}},
       false,
       [](const Json& before, const Json& after) { EXPECT_EQ(after, before); }},
      {"a size that names none",
       {{"bubble", {{"size", "enormous"}}}},
       false,
       [](const Json& before, const Json& after) { EXPECT_EQ(after, before); }},
      {"a good bubble with a bad canvas keeps the bubble",
       {{"bubble", {{"size", "small"}}}, {"canvas", {{"padding", "wide"}}}},
       false,
       [](const Json& before, const Json& after) {
         // The call as a whole fails, yet the bubble has already been stored: the two parts are
         // taken separately, and a bad canvas does not undo a good bubble.
         EXPECT_EQ(after.at("bubble").at("size"), "small");
         EXPECT_EQ(after.at("canvas"), before.at("canvas"));
       }},
      {"a canvas field",
       {{"canvas", {{"padding", 0.08}}}},
       true,
       [](const Json&, const Json& after) { EXPECT_EQ(after.at("canvas").at("padding"), 0.08); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json before = look();
    const ToolResult result = call("look_set", c.arguments);
    EXPECT_EQ(result.ok, c.ok) << result.text;
    c.check(before, look());
  }
}

TEST_F(AppTools, TheStatusNamesVersionPermissionsAndTheAgentAddress) {
  const ToolResult status = call("app_status", Json::object());
  // Has to stop the test on failure, as the lines below dereference the structured answer.
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_FALSE(status.structured->at("version").get<std::string>().empty());
  EXPECT_EQ(status.structured->at("permissions").at("camera"), "notDetermined");
  EXPECT_EQ(status.structured->at("storage"), Json::array());
  EXPECT_EQ(status.structured->at("agentServer"), "http://127.0.0.1:7879/mcp");
}

}  // namespace
}  // namespace brevanto
