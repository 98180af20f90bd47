#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

TEST_F(ToolsTest, TheLibraryNewestFirstAfterARescan) {
  const fs::path a = demo("Alpha.brevn");
  const fs::path b = demo("Beta.brevn");
  const auto at = [](int seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
  const auto summary = [](fs::path url, std::string name, Manifest::Date created, double seconds, bool camera) {
    ProjectSummary p;
    p.url = std::move(url);
    p.name = std::move(name);
    p.createdAt = created;
    p.duration = seconds;
    p.hasCamera = camera;
    return p;
  };
  host.listed = {summary(a, "Alpha", at(1'741'000'000), 6.44, true),
                 summary(b, "Beta", at(1'741'100'000), 12.35, false),
                 summary(dir / "Gone.brevn", "Gone", at(1'741'000'000), 3, false)};
  const ToolResult all = call("list_projects", Json::object());
  ASSERT_TRUE(all.ok) << all.text;
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_EQ(*all.structured,
            Json::parse(R"([
    {"name": "Beta", "path": ")" +
                        b.string() +
                        R"(", "created": "2025-03-04T14:53:20Z", "seconds": 12.4, "camera": false, "available": true},
    {"name": "Alpha", "path": ")" +
                        a.string() +
                        R"(", "created": "2025-03-03T11:06:40Z", "seconds": 6.4, "camera": true, "available": true},
    {"name": "Gone", "path": ")" +
                        (dir / "Gone.brevn").string() +
                        R"(", "created": "2025-03-03T11:06:40Z", "seconds": 3, "camera": false, "available": false}])"))
      << "equal dates keep the library's order";
  const auto names = [&](Json arguments) {
    const ToolResult listed = call("list_projects", std::move(arguments));
    std::vector<std::string> out;
    for (const auto& p : listed.structured.value_or(Json::array())) out.push_back(p.at("name"));
    return out;
  };
  EXPECT_EQ(names({{"limit", 0}}), std::vector<std::string>{});
  EXPECT_EQ(names({{"limit", 1}}), std::vector<std::string>{"Beta"});
  EXPECT_EQ(names({{"limit", "1"}}).size(), 3U) << "a text is no limit";
  EXPECT_EQ(names({{"query", " alp "}}), std::vector<std::string>{"Alpha"});
}

TEST_F(ToolsTest, EverythingAboutOneProject) {
  const fs::path project = demo();
  host.listed = {ProjectSummary::read(project, Uuid(), false)};
  const ToolResult details = call("get_project", Json::object(), ToolCallContext::agent("Claude", true));
  ASSERT_TRUE(details.ok) << details.text;
  const Json& d = *details.structured;
  EXPECT_EQ(d.size(), 17U);
  EXPECT_EQ(d.at("name"), "Demo");
  EXPECT_EQ(d.at("path"), project.string());
  EXPECT_EQ(d.at("recordedSeconds"), 6.4);
  EXPECT_EQ(d.at("editedSeconds"), 6.4);
  EXPECT_EQ(d.at("transcript"), "ready (14 words)");
  EXPECT_EQ(d.at("script"), nullptr);
  EXPECT_FALSE(d.at("openInEditor"));
  EXPECT_EQ(d.at("segments").size(), 1U);
  EXPECT_EQ(d.at("segments")[0].at("layout"), "pip");
  EXPECT_TRUE(d.at("cleanup").contains("pauses"));
  EXPECT_FALSE(d.at("cleanup").contains("earlierTakes")) << "no script";
  EXPECT_EQ(d.at("look").at("captions"), nullptr);
  EXPECT_EQ(d.at("credits"), Json::array());
  EXPECT_FALSE(fs::exists(project / "decisions.jsonl"));

  fs::remove(project / "transcript.json");
  host.statuses[project] = TranscriptionService::Status::working("Transcribing 40 %");
  EXPECT_EQ(call("get_project", Json{{"project", "demo"}}).structured->at("transcript"), "working: Transcribing 40 %");
  EXPECT_EQ(call("get_project", Json{{"project", "demo"}}).structured->at("cleanup"), Json::object());
}

}  // namespace
}  // namespace brevanto
