#pragma once
// Thread: main. Windows are opened only by their fixed scene ids; the per-project
// ("editor") and per-script ("script") windows also by the file they show. Views are
// handed an OpenWindow action and never make windows of their own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace brevanto {

namespace SceneID {
inline constexpr std::string_view main = "main";
inline constexpr std::string_view coach = "coach";
inline constexpr std::string_view posts = "posts";
inline constexpr std::string_view flows = "flows";
inline constexpr std::string_view data = "data";
inline constexpr std::string_view comfyui = "comfyui";
inline constexpr std::string_view library = "library";
inline constexpr std::string_view editor = "editor";
inline constexpr std::string_view prompter = "prompter";
inline constexpr std::string_view script = "script";
// The settings window, which the desktop's conventions open from the File menu.
inline constexpr std::string_view settings = "settings";
}  // namespace SceneID

// Opens the scene's window, or brings it forward when it is open; for "editor" and
// "script" one window per file.
using OpenWindow = std::function<void(std::string_view scene, const std::optional<std::filesystem::path>& file)>;

}  // namespace brevanto
