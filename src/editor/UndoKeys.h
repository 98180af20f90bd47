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

#include "config/CommandNames.h"

class QUndoStack;
class QWidget;

namespace brevanto {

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
