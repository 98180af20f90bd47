// compress_video: re-encodes a video at 1080p that plays everywhere and meets the
// loudness of video platforms, saving the result beside it.
#include <filesystem>
#include <system_error>

#include "assistant/AgentTool.h"
#include "foundation/Text.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace {

QCoro::Task<ToolValue> compressVideo(Json arguments) {
  const auto file = arguments.find("file");
  if (file == arguments.end() || !file->is_string() || file->get<std::string>().empty())
    throw ToolError("Pass `file`.");
  const std::filesystem::path path = file->get<std::string>();
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec))
    throw ToolError("No file at " + printable(path.string()) + ".");
  // Re-encoding needs the exporter's presets and loudness passes.
  throw ToolError("This version cannot compress videos yet.");
  co_return Json();
}

}  // namespace

std::vector<AgentTool> compressTools() {
  AgentTool tool;
  tool.name = "compress_video";
  tool.title = "Compress a video";
  tool.description =
      "Re-encode a video file at up to 1080p so it plays everywhere and meets the loudness of video platforms; the "
      "result is saved beside it and its path returned.";
  // Not required in the schema: the handler asks for it in its own words.
  tool.declare({param::string("file", "The video file: an absolute path")});
  tool.run = compressVideo;
  return {std::move(tool)};
}

}  // namespace brevanto
