/*
 * Runs a named tool in the person's call context, answering a null registry with a failed result
 * instead of dereferencing it.
 */
#include "editor/SpeechServices.h"

#include "assistant/ToolRegistry.h"

namespace brevanto {

QCoro::Task<ToolResult> callSpeechTool(ToolRegistry* tools, std::string name, Json arguments) {
  if (!tools) co_return ToolResult::failure("The " + name + " tool isn't available here.");
  co_return co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
}

}  // namespace brevanto
