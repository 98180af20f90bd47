#pragma once
// What the assistant's tests share: tools and families of their own, a registry made
// from them, and a call run to its end on the event loop.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QTest>

#include "assistant/ToolRegistry.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

// A tool that answers {"tool": its name} and counts its runs.
inline AgentTool fakeTool(const std::string& name, int* runs = nullptr) {
  AgentTool tool;
  tool.name = name;
  tool.title = "Title of " + name;
  tool.description = "Does " + name + ".";
  tool.remote = true;
  tool.run = [name, runs](Json) -> QCoro::Task<ToolValue> {
    if (runs) ++*runs;
    co_return Json{{"tool", name}};
  };
  return tool;
}

// Families by builder name, each the fake tools of those names.
inline ToolRegistry::Families fakeFamilies(const std::map<std::string, std::vector<std::string>>& names) {
  ToolRegistry::Families families;
  for (const auto& [builder, tools] : names)
    families[builder] = [tools](ToolRegistry&) {
      std::vector<AgentTool> out;
      for (const auto& name : tools) out.push_back(fakeTool(name));
      return out;
    };
  return families;
}

// From now on the person allows every call that waits for them, as the panel would
// once they click Allow; the cards are kept in `cards` when given.
inline QMetaObject::Connection allowEveryCard(ToolRegistry& registry,
                                              std::vector<AgentApprovals::Request>* cards = nullptr) {
  AgentApprovals* approvals = &registry.approvals();
  return QObject::connect(approvals, &AgentApprovals::queueChanged, approvals, [approvals, cards] {
    for (const auto& request : approvals->queue()) {
      if (cards) cards->push_back(request);
      // Answered from the event loop: the request is still being asked now.
      QMetaObject::invokeMethod(
          approvals, [approvals, id = request.id] { approvals->answer(id, true); }, Qt::QueuedConnection);
    }
  });
}

// Starts one call; its result lands in `out` when it ends.
inline QCoro::Task<> startCall(ToolRegistry& registry, std::string name, Json arguments, ToolCallContext context,
                               std::optional<ToolResult>& out) {
  out = co_await registry.call(std::move(name), std::move(arguments), std::move(context));
}

// Runs one call and waits for its result (generously: a call may wait on the loop).
inline ToolResult callTool(ToolRegistry& registry, std::string name, Json arguments, ToolCallContext context) {
  std::optional<ToolResult> out;
  startCall(registry, std::move(name), std::move(arguments), std::move(context), out);
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 30000));
  return out.value_or(ToolResult::failure("no result"));
}

}  // namespace brevanto::testing
