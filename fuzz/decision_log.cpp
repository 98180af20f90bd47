// A project's decisions.jsonl read back, and a tool call's arguments as an agent
// may send them, summarised for the log and for the person's approval.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "RunFolder.h"
#include "assistant/AgentApprovals.h"
#include "assistant/AgentTool.h"
#include "assistant/DecisionLog.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeFileAtomically(runFolder() / "decisions.jsonl", bytes);
  for (const std::size_t limit : {1U, 50U})
    for (const auto& entry : DecisionLog::read(runFolder(), limit)) DecisionLog::line(entry);

  const Json arguments = Json::parse(bytes, nullptr, false);
  if (!arguments.is_discarded()) {
    DecisionLog::summary(arguments);
    AgentTool tool;
    tool.name = "delete_project";
    AgentApprovals::detail(tool, arguments);
    stringArgument(arguments, "project");
    intArgument(arguments, "from");
    boolArgument(arguments, "on");
    intListArgument(arguments, "skip");
  }
  return 0;
}
