#pragma once
// Thread: main. The editor window's undo and redo keys: wherever the focus is in
// the window (the transcript, the timeline, the player) they undo and redo the
// window's steps; in a text field being edited the field's own undo and redo act
// instead. The combinations come from the program's key map.

#include <functional>
#include <string_view>

#include <QKeySequence>
#include <QList>
#include <QString>

class QUndoStack;
class QWidget;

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

// The combinations of an editor command, the one help texts name first; empty
// when the command has no keys.
using EditorKeys = std::function<QList<QKeySequence>(std::string_view command)>;

// The combination help texts name for a command ("Ctrl+Z", "S"), as the desktop
// writes it; empty when the command has no keys.
QString keyText(const EditorKeys& keys, std::string_view command);
// "text (key)", or the text alone when the command has no keys.
QString withKey(const QString& text, const EditorKeys& keys, std::string_view command);

// Binds undo and redo on `window` (window shortcuts) to `stack`.
void bindUndoKeys(QWidget& window, QUndoStack& stack, const EditorKeys& keys);

// The focused text field's own undo or redo when a text field is being edited;
// whether there was one.
bool undoInTextField(bool redo);

}  // namespace brevanto
