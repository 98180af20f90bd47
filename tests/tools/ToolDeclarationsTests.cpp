// Every tool the application registers, walked parameter by parameter: each is
// declared with a name, its required ones among them, its default one it admits, and
// a value outside its range or its words is refused by the dispatch, naming the
// parameter, before the handler runs.
#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace brevanto::testing {
namespace {

class ToolDeclarationsTest : public ToolsTest {
 protected:
  // Every tool callable by its own name: the listed ones but grouped tools, whose
  // members are among the unlisted.
  std::vector<const AgentTool*> everyTool() {
    std::vector<const AgentTool*> out;
    for (const auto& tool : registry().tools())
      if (tool.actions.empty()) out.push_back(&tool);
    for (const auto& [name, tool] : registry().unlisted()) out.push_back(&tool);
    return out;
  }
};

TEST_F(ToolDeclarationsTest, EveryParameterIsDeclaredAndItsDefaultLiesInsideWhatItAdmits) {
  ASSERT_GT(everyTool().size(), 100u);
  for (const AgentTool* tool : everyTool()) {
    for (const auto& name : tool->required) EXPECT_TRUE(tool->parameter(name)) << tool->name << " requires " << name;
    EXPECT_EQ(tool->inputSchema().at("properties").size(), tool->parameters.size()) << tool->name;
    for (const auto& p : tool->parameters) {
      EXPECT_FALSE(p.name.empty()) << tool->name;
      if (p.minimum && p.maximum) {
        EXPECT_LE(*p.minimum, *p.maximum) << tool->name << " " << p.name;
      }
      if (p.byDefault.is_null()) continue;
      Json value = p.byDefault;
      EXPECT_EQ(p.admit(value, tool->name), std::nullopt) << tool->name << " " << p.name;
      EXPECT_EQ(value, p.byDefault) << tool->name << " " << p.name << ": its default is brought inside";
    }
  }
}

TEST_F(ToolDeclarationsTest, TheDispatchRefusesEveryValueAParameterDoesNotAdmitBeforeTheHandlerRuns) {
  std::vector<std::string> names;
  for (const AgentTool* tool : everyTool()) names.push_back(tool->name);
  int runs = 0;
  for (const auto& name : names)
    registry().replaceRun(name, [&runs](Json) -> QCoro::Task<ToolValue> {
      ++runs;
      co_return Json("ran");
    });

  int refusals = 0;
  const auto refused = [&](const std::string& tool, const ToolParameter& p, const Json& value) {
    const auto result = call(tool, Json{{p.name, value}});
    EXPECT_FALSE(result.ok) << tool << " " << p.name << " " << value;
    EXPECT_NE(result.text.find("`" + p.name + "`"), std::string::npos) << tool << ": " << result.text;
    ++refusals;
  };
  for (const auto& name : names) {
    const AgentTool* tool = registry().tool(name);
    for (const auto& p : tool->parameters) {
      if (!p.values.empty() && p.type == ToolParameter::Type::String) refused(name, p, "no such word");
      if (p.clamp) continue;
      if (p.maximum) refused(name, p, *p.maximum + 1 + std::abs(*p.maximum));
      if (p.minimum) refused(name, p, *p.minimum - 1 - std::abs(*p.minimum));
    }
  }
  EXPECT_GT(refusals, 30);
  EXPECT_EQ(runs, 0) << "a handler ran with a value its declaration refuses";
}

}  // namespace
}  // namespace brevanto::testing
