#pragma once
// Thread: any (constants). The names of the commands the program's key map binds
// in the editor window, shared by the window and the key map.

#include <string_view>

namespace brevanto {

// The editor's commands as the key map names them.
namespace EditorCommand {
inline constexpr std::string_view undo = "editor.undo";
inline constexpr std::string_view redo = "editor.redo";
inline constexpr std::string_view exportVideo = "editor.export";
// The single keys of the window's key handler.
inline constexpr std::string_view togglePlayback = "editor.togglePlayback";
inline constexpr std::string_view stepBack = "editor.stepBack";
inline constexpr std::string_view stepForward = "editor.stepForward";
inline constexpr std::string_view remove = "editor.delete";
inline constexpr std::string_view deselect = "editor.deselect";
inline constexpr std::string_view angle1 = "editor.angle1";
inline constexpr std::string_view angle2 = "editor.angle2";
inline constexpr std::string_view angle3 = "editor.angle3";
inline constexpr std::string_view angle4 = "editor.angle4";
inline constexpr std::string_view comment = "editor.comment";
inline constexpr std::string_view addMarker = "editor.addMarker";
inline constexpr std::string_view zoomIn = "editor.zoomIn";
inline constexpr std::string_view zoomOut = "editor.zoomOut";
inline constexpr std::string_view zoomReset = "editor.zoomReset";
inline constexpr std::string_view split = "editor.split";
inline constexpr std::string_view addZoom = "editor.addZoom";
// The transcript's own keys, while the focus is in it.
inline constexpr std::string_view cutWords = "transcript.cut";
inline constexpr std::string_view correctWords = "transcript.correct";
}  // namespace EditorCommand

}  // namespace brevanto
