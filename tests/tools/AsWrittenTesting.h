#pragma once
// Tables of calls held to what the tools say of themselves: each row a call through
// the registry's dispatch on a small take in the library, and the sentence or the
// answer it gives.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto::testing {

class AsWrittenTest : public ToolsTest {
 protected:
  // A ten-second take in the library with a screen, a camera and a microphone, cut
  // into three segments s1 to s3, with a short sentence a second.
  std::filesystem::path take() {
    const auto folder = dir / "Videos" / "Brevanto" / "Take.brevn";
    using T = ProjectBundle::Track;
    const Manifest m = takeManifest(1280, 720, {T::screen, T::camera, T::microphone}, 10);
    writeProject(folder, m, plainEdit(m, {seg("s1", 0, 3000), seg("s2", 3000, 6000), seg("s3", 6000, 10000)}));
    Transcript t;
    t.locale = "en-US";
    const char* said[] = {"we", "saved", "forty", "hours."};
    for (int i = 0; i < 36; ++i) t.words.push_back(word(said[i % 4], 300 + i * 270.0, 300 + i * 270.0 + 200));
    t.save(folder);
    return folder;
  }

  struct Refusal {
    std::string tool;
    Json arguments;
    std::string sentence;
  };
  // Each call is refused with its sentence and leaves the take's edit as it was; the
  // take is named as the project unless the call names one.
  void expectRefusals(const std::vector<Refusal>& rows) {
    const auto project = take();
    for (const auto& row : rows) {
      Json arguments = row.arguments;
      if (!arguments.contains("project")) arguments["project"] = project.string();
      const EditDocument before = savedEdit(project);
      const ToolResult result = call(row.tool, arguments);
      EXPECT_FALSE(result.ok) << row.tool << " " << row.arguments;
      EXPECT_EQ(result.text, row.sentence) << row.tool << " " << row.arguments;
      EXPECT_EQ(savedEdit(project), before) << row.tool << " " << row.arguments;
    }
  }

  struct Answer {
    std::string tool;
    Json arguments;
    std::string key;  // a key of the answer object, or a JSON pointer into it; empty: the answer is this sentence
    Json value;
  };
  // Each call goes through on a fresh take and answers the value under its key.
  void expectAnswers(const std::vector<Answer>& rows) {
    for (const auto& row : rows) {
      std::filesystem::remove_all(dir / "Videos" / "Brevanto" / "Take.brevn");
      const auto project = take();
      Json arguments = row.arguments;
      arguments["project"] = project.string();
      const ToolResult result = call(row.tool, arguments);
      EXPECT_TRUE(result.ok) << row.tool << " " << row.arguments << ": " << result.text;
      if (row.key.empty()) {
        EXPECT_EQ(Json(result.text), row.value) << row.tool << " " << row.arguments;
      } else {
        ASSERT_TRUE(result.structured) << row.tool << " " << result.text;
        const Json::json_pointer at(row.key.starts_with('/') ? row.key : "/" + row.key);
        EXPECT_EQ(result.structured->value(at, Json()), row.value) << row.tool << " " << result.text;
      }
    }
  }

  // The declared parameter of a tool, as the listing and the dispatch read it.
  const ToolParameter& declared(const std::string& tool, const std::string& parameter) {
    const AgentTool* found = registry().tool(tool);
    EXPECT_TRUE(found) << tool;
    const ToolParameter* p = found ? found->parameter(parameter) : nullptr;
    EXPECT_TRUE(p) << tool << " " << parameter;
    static const ToolParameter none;
    return p ? *p : none;
  }
  const AgentTool& listed(const std::string& tool) {
    const AgentTool* found = registry().tool(tool);
    EXPECT_TRUE(found) << tool;
    static const AgentTool none;
    return found ? *found : none;
  }
};

}  // namespace brevanto::testing
