#pragma once
// Thread: main. The tools that change the project open in an editor window, through
// that editor, each change one undo step of the window. So far: set_captions, which
// turns the edit's captions on (keeping their style, else the default style) or off.

#include <string_view>

namespace brevanto {

class AppModel;
class ToolRegistry;

inline constexpr std::string_view kSetCaptionsTool = "set_captions";

void registerEditorTools(ToolRegistry& registry, AppModel& app);

}  // namespace brevanto
