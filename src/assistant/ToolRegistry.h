#pragma once
// Thread: main. The assistant's tools by name, and the one dispatcher every caller
// goes through: the in-app assistant, the program's own commands and outside
// agents. A call never throws: a failure comes back as a result that is not ok.
//
// Tool families register their tools here; the checks for remote callers, work
// while a take records, approvals and spending come with the assistant core.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "foundation/StoredJson.h"

namespace brevanto {

class AppModel;

struct ToolResult {
  bool ok = false;
  std::string text;                      // one sentence for the person or the agent
  std::optional<StoredJson> structured;  // a file-making tool: {"file": path, ...}

  static ToolResult success(std::string text, std::optional<StoredJson> structured = std::nullopt);
  static ToolResult failure(std::string text);
};

class ToolRegistry {
 public:
  // The caller the program's own menu commands and the in-app assistant call as.
  static constexpr std::string_view kAssistantCaller = "assistant";

  using Handler = std::function<QCoro::Task<ToolResult>(const Json& arguments)>;

  explicit ToolRegistry(AppModel& app);

  void add(std::string name, Handler handler);
  bool contains(std::string_view name) const;

  // Runs the tool with its arguments (a JSON object). `remote`: the call came from
  // outside this computer; `caller` names who asks.
  QCoro::Task<ToolResult> call(std::string name, Json arguments, bool remote, std::string caller);

 private:
  std::map<std::string, Handler, std::less<>> tools_;
};

}  // namespace brevanto
