#pragma once
// What the dub sheet's tests hand the sheet: the dub tools it calls, each a
// stand-in that runs what the test gives it, and the sheet's surroundings over a
// map of settings and a set of saved keys.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QVariant>

#include "assistant/ToolRegistry.h"
#include "editor/dubsheet/DubSheetModel.h"

namespace brevanto::testing {

// One call of a dub tool: its name, its arguments and who called it.
using DubToolCall = std::function<QCoro::Task<ToolValue>(std::string name, Json arguments, ToolCallContext call)>;

// A registry whose dub tools each answer through `run`.
inline std::unique_ptr<ToolRegistry> dubToolStandIns(DubToolCall run) {
  ToolRegistry::Environment e;
  e.families = {{"dubTools", [run](ToolRegistry&) {
                   std::vector<AgentTool> made;
                   for (const char* name : {"dub_plan", "dub_translate", "dub_generate", "export_dub",
                                            "dub_update_line", "dub_regenerate_line", "clone_my_voice"}) {
                     AgentTool tool;
                     tool.name = name;
                     tool.title = name;
                     tool.description = name;
                     tool.properties = {{"project", {{"type", "string"}}}};
                     tool.run = [run, name = std::string(name)](Json arguments, ToolCallContext call) {
                       return run(name, std::move(arguments), std::move(call));
                     };
                     made.push_back(tool);
                   }
                   return made;
                 }}};
  return std::make_unique<ToolRegistry>(std::move(e));
}

// The sheet's surroundings: the settings it reads and writes in `settings`, a key
// saved when its name is among `keys`, no language model; the credit and the voices
// are the test's to give.
inline DubSheetModel::Environment dubSheetEnvironment(const std::filesystem::path& bundle, ToolRegistry* tools,
                                                      std::map<std::string, QVariant>& settings,
                                                      const std::set<std::string>& keys) {
  DubSheetModel::Environment e;
  e.bundle = bundle;
  e.transcriptLocale = "en-US";
  e.tools = tools;
  e.readSetting = [&settings](std::string_view key) -> QVariant {
    const auto it = settings.find(std::string(key));
    return it == settings.end() ? QVariant() : it->second;
  };
  e.writeSetting = [&settings](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; };
  e.hasKey = [&keys](std::string_view key) { return keys.contains(std::string(key)); };
  e.hasLanguageModel = [] { return false; };
  return e;
}

}  // namespace brevanto::testing
