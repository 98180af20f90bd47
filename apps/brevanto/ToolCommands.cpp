// brevanto tools [--toolsets LIST]: the tools an outside agent would list, one a
// line, name and title, only those of the toolsets named (comma-separated).
// brevanto tool NAME [JSON]: one call through the tool dispatch as the person
// ("you"), with the arguments as a JSON object; prints the tool's answer, and ends
// with status 1 when the tool refused or failed (its sentence on stderr).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "CommandLineTools.h"
#include "Commands.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::cli {

namespace {

constexpr const char* kToolsUsage = "Usage: brevanto tools [--toolsets LIST]";
constexpr const char* kToolUsage = "Usage: brevanto tool NAME [JSON]";
constexpr int kRefused = 1;

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string part(trimWhitespace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

int makeApplication(int (*body)(const std::vector<std::string>&), const std::vector<std::string>& args) {
  if (QCoreApplication::instance()) return body(args);
  static int argc = 1;
  static char name[] = "brevanto";
  static char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  return body(args);
}

int listTools(const std::vector<std::string>& args) {
  std::set<std::string, std::less<>> wanted(ToolRegistry::kToolsets.begin(), ToolRegistry::kToolsets.end());
  if (!args.empty()) {
    if (args.size() != 2 || args[0] != "--toolsets") return fail(kToolsUsage);
    wanted.clear();
    for (const auto& name : splitList(args[1])) {
      if (std::ranges::find(ToolRegistry::kToolsets, name) == ToolRegistry::kToolsets.end())
        return fail(fmt::format("There is no toolset \"{}\". The toolsets are core, edit, media, graphics, script, "
                                "publish and admin.",
                                printable(name)));
      wanted.insert(name);
    }
  }
  CommandLineToolHost host;
  const ToolRegistry registry(commandLineEnvironment(host));
  std::size_t widest = 0;
  for (const auto& tool : registry.tools())
    if (wanted.contains(tool.toolset)) widest = std::max(widest, tool.name.size());
  for (const auto& tool : registry.tools())
    if (wanted.contains(tool.toolset)) fmt::print("{:<{}}  {}\n", tool.name, widest, tool.title);
  return 0;
}

int runTool(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || args[0].empty()) return fail(kToolUsage);
  Json arguments = Json::object();
  if (args.size() == 2) {
    arguments = Json::parse(args[1], nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object()) return fail("The arguments must be one JSON object.");
  }
  // A project named by a path relative to this shell's folder: the tools take
  // folders by absolute path only, since an agent's working folder means nothing to them.
  if (auto project = arguments.find("project"); project != arguments.end() && project->is_string()) {
    const std::string given = project->get<std::string>();
    std::error_code ec;
    if (!given.empty() && !given.starts_with('/') && !given.starts_with('~') &&
        std::filesystem::is_regular_file(std::filesystem::path(given) / ProjectBundle::manifestFile, ec))
      *project = std::filesystem::absolute(given, ec).lexically_normal().string();
  }
  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  std::optional<ToolResult> result;
  QEventLoop loop;
  [](ToolRegistry& tools, std::string name, Json given, std::optional<ToolResult>& out, QEventLoop& done) -> QCoro::Task<> {
    out = co_await tools.call(std::move(name), std::move(given), ToolCallContext::person());
    done.quit();
  }(registry, args[0], std::move(arguments), result, loop);
  if (!result) loop.exec();
  if (!result->ok) {
    std::fprintf(stderr, "%s\n", terminalText(result->text).c_str());
    return kRefused;
  }
  std::printf("%s\n", terminalText(result->text).c_str());
  return 0;
}

}  // namespace

int tools(const std::vector<std::string>& args) { return makeApplication(listTools, args); }

int tool(const std::vector<std::string>& args) { return makeApplication(runTool, args); }

}  // namespace brevanto::cli
