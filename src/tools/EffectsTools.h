#pragma once
// Thread: main. The effects tools the registry offers. So far: compress_video, which
// re-encodes a video at 1080p, plays everywhere and meets the loudness of video
// platforms, saving the result beside it.

#include <string_view>

namespace brevanto {

class ToolRegistry;

inline constexpr std::string_view kCompressVideoTool = "compress_video";

void registerEffectsTools(ToolRegistry& registry);

}  // namespace brevanto
