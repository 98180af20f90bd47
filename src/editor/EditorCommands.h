#pragma once
// Thread: main. The editor window's single-key commands: playing, stepping the
// playhead, deleting what is selected, clearing the selection, camera angles,
// comment mode, markers, the timeline's magnification, splitting and zooms at the
// playhead. Keys are matched by the key map's combinations; only Shift (on the
// arrows) and Alt (on Delete) change what a key does, other modifiers are
// disregarded. A key that cannot act is answered as ignored, so that it is passed
// on; nothing here throws.

#include <functional>
#include <optional>

#include <QKeyCombination>

#include "editor/UndoKeys.h"
#include "model/project/Manifest.h"

class QUndoStack;

namespace brevanto {

class EditorModel;
class EditorWindowState;

class EditorCommands {
 public:
  enum class Reply { handled, ignored };

  EditorCommands(EditorModel& model, EditorWindowState& state, QUndoStack& undo, EditorKeys keys);

  Reply handleKey(QKeyCombination pressed);
  // Cuts to camera `number` (1-based, main cameras first) at the playhead; ignored
  // when there is no such camera, no edit or no segment under the playhead.
  Reply switchAngle(int number);

  // One frame of the project in ms (60 frames a second without a manifest).
  static double frameMs(const std::optional<Manifest>& manifest);

  // Takes back the feedback bar's session; false when none is open.
  std::function<bool()> takeBackFeedback;

  static constexpr double kZoomStep = 1.5;
  static constexpr double kMaximumZoom = 200;

 private:
  Reply act(QKeyCombination pressed);
  bool matches(QKeyCombination pressed, std::string_view command) const;
  Reply remove(bool ripple);

  EditorModel& model_;
  EditorWindowState& state_;
  QUndoStack& undo_;
  EditorKeys keys_;
};

}  // namespace brevanto
