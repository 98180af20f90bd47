#include "app/KeyMap.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "app/OpenWindow.h"
#include "config/CommandNames.h"

namespace brevanto {

namespace {

using enum ShortcutScope;

constexpr auto kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr auto kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

const std::array kKeyMap{
    // Global: Control and Option together on every default.
    KeyBinding{ShortcutName::toggleRecording.name, global, {}, QKeyCombination(kCtrlAlt, Qt::Key_R)},
    KeyBinding{ShortcutName::togglePause.name, global, {}, QKeyCombination(kCtrlAlt, Qt::Key_P)},
    KeyBinding{ShortcutName::addMarker.name, global, {}, QKeyCombination(kCtrlAlt, Qt::Key_M)},
    KeyBinding{ShortcutName::selectArea.name, global, {}, QKeyCombination(kCtrlAlt, Qt::Key_A)},
    // The Calendar window's Command-Option-P becomes Ctrl+Alt+P, which the global
    // pause shortcut holds (the registrar grabs it before any window sees it, and
    // the recorder's help texts name it). The window keeps its letter with Shift.
    KeyBinding{"openWindow.posts", application, {}, QKeyCombination(kCtrlAlt | Qt::ShiftModifier, Qt::Key_P)},
    KeyBinding{"openWindow.library", application, {}, QKeyCombination(kCtrlShift, Qt::Key_L)},
    KeyBinding{"openProject", application, {}, QKeyCombination(Qt::ControlModifier, Qt::Key_O)},
    KeyBinding{"compressVideo", application, {}, QKeyCombination(kCtrlShift, Qt::Key_K)},
    KeyBinding{"openSettings", application, {}, QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)},
    KeyBinding{"quit", application, {}, QKeyCombination(Qt::ControlModifier, Qt::Key_Q)},
    // The recorder window's own: start or stop, and while a take runs, mark a retake
    // and pause or resume (the bar's help texts show these).
    KeyBinding{"recorder.toggleRecording", window, "recorder", QKeyCombination(kCtrlShift, Qt::Key_R)},
    KeyBinding{"recorder.addMarker", window, "recorder", QKeyCombination(kCtrlShift, Qt::Key_M)},
    KeyBinding{"recorder.togglePause", window, "recorder", QKeyCombination(kCtrlShift, Qt::Key_P)},
    // Help is F1 on Linux desktops.
    KeyBinding{"help", application, {}, QKeyCombination(Qt::Key_F1)},
    // The editor window's undo and redo, wherever its focus is; a text field being
    // edited keeps them for its own typing. Redo also answers to Ctrl+Y.
    KeyBinding{EditorCommand::undo, window, SceneID::editor, QKeyCombination(Qt::ControlModifier, Qt::Key_Z)},
    KeyBinding{EditorCommand::redo, window, SceneID::editor, QKeyCombination(kCtrlShift, Qt::Key_Z),
               QKeyCombination(Qt::ControlModifier, Qt::Key_Y)},
    // The editor's chat panel, while its focus is inside the panel: Return sends the
    // draft (in the composer) or presses a waiting card's Apply (elsewhere in the
    // panel); Shift+Return and Alt+Return add a line at the end of the draft; Escape
    // stops a running turn.
    KeyBinding{"assistant.send", window, SceneID::editor, QKeyCombination(Qt::Key_Return), {}, "assistant"},
    KeyBinding{"assistant.newLine", window, SceneID::editor, QKeyCombination(Qt::ShiftModifier, Qt::Key_Return),
               QKeyCombination(Qt::AltModifier, Qt::Key_Return), "assistant"},
    KeyBinding{"assistant.stop", window, SceneID::editor, QKeyCombination(Qt::Key_Escape), {}, "assistant"},
    // The transcript's selected words: cut them, or correct their text.
    KeyBinding{EditorCommand::cutWords, window, SceneID::editor, QKeyCombination(Qt::Key_Delete),
               QKeyCombination(Qt::Key_Backspace), "transcript"},
    KeyBinding{EditorCommand::correctWords, window, SceneID::editor, QKeyCombination(Qt::Key_Return), {}, "transcript"},
    KeyBinding{EditorCommand::exportVideo, window, SceneID::editor, QKeyCombination(Qt::ControlModifier, Qt::Key_E)},
    // The generate sheet's Voiceover page: make the voiceover (while its make button
    // is the footer's action and enabled).
    KeyBinding{"voiceover.make", window, SceneID::editor, QKeyCombination(Qt::ControlModifier, Qt::Key_Return),
               QKeyCombination(Qt::ControlModifier, Qt::Key_Enter), "voiceover"},
    // A flow's form, in the Flows window and over the editor: make it (or review its
    // licence first), and cancel the run or go back to the flows.
    KeyBinding{"flowForm.make", window, SceneID::flows, QKeyCombination(Qt::ControlModifier, Qt::Key_Return),
               QKeyCombination(Qt::ControlModifier, Qt::Key_Enter), "flowForm"},
    KeyBinding{"flowForm.exit", window, SceneID::flows, QKeyCombination(Qt::Key_Escape),
               QKeyCombination(Qt::ControlModifier, Qt::Key_Period), "flowForm"},
    // The editor's single keys. Shift on the arrows steps a second instead of a
    // frame, Alt on Delete deletes with a ripple; the handler reads those two
    // modifiers only.
    KeyBinding{EditorCommand::togglePlayback, window, SceneID::editor, QKeyCombination(Qt::Key_Space)},
    KeyBinding{EditorCommand::stepBack, window, SceneID::editor, QKeyCombination(Qt::Key_Left)},
    KeyBinding{EditorCommand::stepForward, window, SceneID::editor, QKeyCombination(Qt::Key_Right)},
    KeyBinding{EditorCommand::remove, window, SceneID::editor, QKeyCombination(Qt::Key_Delete),
               QKeyCombination(Qt::Key_Backspace)},
    // Escape outside the chat panel takes back what the feedback bar added while its
    // session is open, else it deselects.
    KeyBinding{EditorCommand::deselect, window, SceneID::editor, QKeyCombination(Qt::Key_Escape)},
    KeyBinding{EditorCommand::angle1, window, SceneID::editor, QKeyCombination(Qt::Key_1)},
    KeyBinding{EditorCommand::angle2, window, SceneID::editor, QKeyCombination(Qt::Key_2)},
    KeyBinding{EditorCommand::angle3, window, SceneID::editor, QKeyCombination(Qt::Key_3)},
    KeyBinding{EditorCommand::angle4, window, SceneID::editor, QKeyCombination(Qt::Key_4)},
    KeyBinding{EditorCommand::comment, window, SceneID::editor, QKeyCombination(Qt::Key_C)},
    KeyBinding{EditorCommand::addMarker, window, SceneID::editor, QKeyCombination(Qt::Key_M)},
    KeyBinding{EditorCommand::zoomIn, window, SceneID::editor, QKeyCombination(Qt::Key_Plus),
               QKeyCombination(Qt::Key_Equal)},
    KeyBinding{EditorCommand::zoomOut, window, SceneID::editor, QKeyCombination(Qt::Key_Minus)},
    KeyBinding{EditorCommand::zoomReset, window, SceneID::editor, QKeyCombination(Qt::Key_0)},
    KeyBinding{EditorCommand::split, window, SceneID::editor, QKeyCombination(Qt::Key_S)},
    KeyBinding{EditorCommand::addZoom, window, SceneID::editor, QKeyCombination(Qt::Key_Z)},
};

bool shareKeys(const KeyBinding& a, const KeyBinding& b) {
  for (const auto& x : a.combinations())
    for (const auto& y : b.combinations())
      if (x == y) return true;
  return false;
}

bool overlap(const KeyBinding& a, const KeyBinding& b) {
  if (a.scope != window || b.scope != window) return true;
  return a.window == b.window && a.panel == b.panel;
}

}  // namespace

std::vector<QKeyCombination> KeyBinding::combinations() const {
  std::vector<QKeyCombination> out{keys};
  if (alternate != QKeyCombination()) out.push_back(alternate);
  return out;
}

std::span<const KeyBinding> keyMap() { return kKeyMap; }

std::optional<QKeyCombination> keysFor(std::string_view action) {
  const auto it = std::ranges::find(kKeyMap, action, &KeyBinding::action);
  if (it == kKeyMap.end()) return std::nullopt;
  return it->keys;
}

std::vector<QKeyCombination> allKeysFor(std::string_view action) {
  const auto it = std::ranges::find(kKeyMap, action, &KeyBinding::action);
  if (it == kKeyMap.end()) return {};
  return it->combinations();
}

QKeyCombination defaultKeys(ShortcutName name) {
  const auto keys = keysFor(name.name);
  assert(keys && "every shortcut name has a default");
  return *keys;
}

std::vector<KeyConflict> keyConflicts(std::span<const KeyBinding> bindings) {
  std::vector<KeyConflict> out;
  for (std::size_t i = 0; i < bindings.size(); ++i)
    for (std::size_t j = i + 1; j < bindings.size(); ++j)
      if (shareKeys(bindings[i], bindings[j]) && overlap(bindings[i], bindings[j]))
        out.push_back({&bindings[i], &bindings[j]});
  return out;
}

}  // namespace brevanto
