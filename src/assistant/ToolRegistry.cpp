#include "assistant/ToolRegistry.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace brevanto {

ToolResult ToolResult::success(std::string text, std::optional<StoredJson> structured) {
  return {true, std::move(text), std::move(structured)};
}

ToolResult ToolResult::failure(std::string text) { return {false, std::move(text), std::nullopt}; }

ToolRegistry::ToolRegistry(AppModel&) {}

void ToolRegistry::add(std::string name, Handler handler) { tools_.insert_or_assign(std::move(name), std::move(handler)); }

bool ToolRegistry::contains(std::string_view name) const { return tools_.find(name) != tools_.end(); }

QCoro::Task<ToolResult> ToolRegistry::call(std::string name, Json arguments, bool, std::string) {
  const auto it = tools_.find(name);
  if (it == tools_.end()) co_return ToolResult::failure("There is no tool named " + name + ".");
  if (!arguments.is_object()) co_return ToolResult::failure("The arguments must be an object.");
  const Handler handler = it->second;  // a copy: the table may change while the tool runs
  std::string error;
  try {
    co_return co_await handler(arguments);
  } catch (const std::exception& e) {
    error = e.what();
  }
  co_return ToolResult::failure(error.empty() ? "The tool failed." : error);
}

}  // namespace brevanto
