#pragma once
// The Director's tools on a Shoots folder of the test's own: the model over it, with
// the language model a test hands in (none unless it does), and the answers and
// refusals of tools called as the person.

#include <filesystem>
#include <memory>
#include <string>

#include "ToolsFixture.h"
#include "director/DirectorModel.h"

namespace brevanto::testing {

class DirectorToolsTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    folder = dir / "support" / "Brevanto" / "Shoots";
    model = std::make_unique<DirectorModel>(folder, modelSettings());
    host.shootPlans = model.get();
  }
  // What shoot planning asks for a language model; nothing by default.
  virtual ShootWriter::ClientSettingsFor modelSettings() {
    return [](const auto&) { return std::nullopt; };
  }

  Json answer(const std::string& tool, Json arguments) {
    const ToolResult result = call(tool, std::move(arguments), ToolCallContext::person());
    EXPECT_TRUE(result.ok) << tool << ": " << result.text;
    return result.structured.value_or(Json());
  }
  std::string refusal(const std::string& tool, Json arguments) {
    const ToolResult result = call(tool, std::move(arguments), ToolCallContext::person());
    EXPECT_FALSE(result.ok) << tool;
    return result.text;
  }

  std::filesystem::path folder;
  std::unique_ptr<DirectorModel> model;
};

}  // namespace brevanto::testing
