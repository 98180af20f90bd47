/*
 * Registers one tool, whose handler checks its `file` argument and reports a refusal as a failed
 * result.
 */
#include "tools/EffectsTools.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "assistant/ToolRegistry.h"

namespace brevanto {

namespace {

QCoro::Task<ToolResult> compressVideo(const Json& arguments) {
  const auto file = arguments.find("file");
  // The order matters: the text is read only once the argument is known to exist and be a string.
  if (file == arguments.end() || !file->is_string() || file->get<std::string>().empty())
    co_return ToolResult::failure("Pass `file`.");
  const std::filesystem::path path = file->get<std::string>();
  std::error_code ec;
  // A relative path is refused without touching the disk; with `ec`, a failed lookup counts as no
  // file instead of throwing.
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec))
    co_return ToolResult::failure("No file at " + path.string() + ".");
  // Re-encoding needs the exporter's presets and loudness passes.
  co_return ToolResult::failure("This version cannot compress videos yet.");
}

}  // namespace

void registerEffectsTools(ToolRegistry& registry) { registry.add(std::string(kCompressVideoTool), compressVideo); }

}  // namespace brevanto
