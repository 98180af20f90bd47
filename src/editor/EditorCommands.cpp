/*
 * Turns a key press into an edit, a playback step or a change of the window's state. handleKey is
 * the way in and catches exceptions; act tries the commands in a fixed order, and the first whose
 * key matches settles the reply, even if it cannot act. Edits go through the model together with
 * the undo stack, while selection, comment mode and magnification are set on the window state. The
 * reply tells the caller whether the key was used up or should be passed on.
 */
#include "editor/EditorCommands.h"

#include <algorithm>
#include <array>

#include <QUndoStack>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/toolstrip/ToolStripRules.h"
#include "log/Log.h"

namespace brevanto {

EditorCommands::EditorCommands(EditorModel& model, EditorWindowState& state, QUndoStack& undo, EditorKeys keys)
    : model_(model), state_(state), undo_(undo), keys_(std::move(keys)) {}

double EditorCommands::frameMs(const std::optional<Manifest>& manifest) {
  // A rate of 0 or less is treated like a missing manifest, which also avoids dividing by zero. A
  // rate of 50 gives 20 ms, the fallback about 16.7 ms.
  const double fps = manifest && manifest->framesPerSecond > 0 ? double(manifest->framesPerSecond) : 60.0;
  return 1000.0 / fps;
}

bool EditorCommands::matches(QKeyCombination pressed, std::string_view command) const {
  // Without a key map nothing matches, so each key ends up ignored.
  if (!keys_) return false;
  // The key alone decides the row: the rows read the modifiers they care for.
  return std::ranges::any_of(keys_(command), [&](const QKeySequence& sequence) {
    // Only the first combination of a sequence is looked at; the test for an empty sequence must
    // come before the index.
    return !sequence.isEmpty() && sequence[0].key() == pressed.key();
  });
}

EditorCommands::Reply EditorCommands::handleKey(QKeyCombination pressed) {
  // A key is passed on rather than let a failure out of the window's key handler.
  try {
    return act(pressed);
  } catch (const std::exception& e) {
    qCWarning(Log::editor()) << "A key failed:" << e.what();
    return Reply::ignored;
  }
}

// Since modifiers do not count in matching, two commands bound to the same key are told apart by
// order alone: the one tested earlier takes it. Keep that in mind when adding or moving a row.
EditorCommands::Reply EditorCommands::act(QKeyCombination pressed) {
  using namespace EditorCommand;
  const Qt::KeyboardModifiers modifiers = pressed.keyboardModifiers();
  const bool loaded = model_.document().has_value();
  if (matches(pressed, togglePlayback)) {
    if (!loaded) return Reply::ignored;
    model_.togglePlayback();
    return Reply::handled;
  }
  for (const bool forward : {false, true}) {
    if (!matches(pressed, forward ? stepForward : stepBack)) continue;
    if (!loaded) return Reply::ignored;
    const double step = modifiers & Qt::ShiftModifier ? 1000.0 : frameMs(model_.manifest());
    // seek keeps the time within the edit, so a 20 ms step back from 10 ms lands on 0.
    model_.seek(model_.currentTimeMs() + (forward ? step : -step));
    return Reply::handled;
  }
  // The constant needs its qualifier: inside the class plain `remove` finds the member function,
  // which is the one called here.
  if (matches(pressed, EditorCommand::remove)) return remove(modifiers & Qt::AltModifier);
  if (matches(pressed, deselect)) {
    // Escape takes back the feedback bar's session first, while one is open.
    if (takeBackFeedback && takeBackFeedback()) return Reply::handled;
    // With nothing to clear the key is passed on, so Escape can still serve something else.
    if (state_.selectedItems().empty() && !state_.selectedSegment() && !state_.selectedZoom()) return Reply::ignored;
    state_.setSelectedItems({});
    state_.setSelectedSegment(std::nullopt);
    state_.setSelectedZoom(std::nullopt);
    return Reply::handled;
  }
  constexpr std::array angles{angle1, angle2, angle3, angle4};
  // Index 0 stands for camera 1, as switchAngle counts from one.
  for (std::size_t i = 0; i < angles.size(); ++i)
    if (matches(pressed, angles[i])) return switchAngle(int(i) + 1);
  if (matches(pressed, comment)) {
    state_.setCommenting(!state_.commenting());
    return Reply::handled;
  }
  if (matches(pressed, addMarker)) {
    if (!loaded) return Reply::ignored;
    model_.apply({EditOp::AddMarker{model_.currentTimeMs(), ""}}, QStringLiteral("Add Marker"), &undo_);
    return Reply::handled;
  }
  if (matches(pressed, zoomIn)) {
    // Steps multiply and stop at the limit: 150 goes to 200, not 225.
    state_.setTimelineZoom(std::min(kMaximumZoom, state_.timelineZoom() * kZoomStep));
    return Reply::handled;
  }
  if (matches(pressed, zoomOut)) {
    // 1 is the lower limit: 1.2 divided by 1.5 would be 0.8 and becomes 1.
    state_.setTimelineZoom(std::max(1.0, state_.timelineZoom() / kZoomStep));
    return Reply::handled;
  }
  if (matches(pressed, zoomReset)) {
    state_.setTimelineZoom(1);
    return Reply::handled;
  }
  if (matches(pressed, split)) {
    if (!loaded) return Reply::ignored;
    model_.splitAtPlayhead(&undo_);
    return Reply::handled;
  }
  if (matches(pressed, addZoom)) {
    if (!loaded) return Reply::ignored;
    // When no zoom was added the model returns nothing, and the zoom selection is cleared.
    state_.setSelectedZoom(model_.addZoomAtPlayhead(&undo_));
    return Reply::handled;
  }
  return Reply::ignored;
}

// Deletes one kind of selection per press: items first, then the segment, then the zoom. `ripple`
// matters for items only. The selection is cleared after the edit, so it does not go on naming
// what was deleted.
EditorCommands::Reply EditorCommands::remove(bool ripple) {
  if (!model_.document()) return Reply::ignored;
  if (const std::set<std::string> items = state_.selectedItems(); !items.empty()) {
    const std::vector<std::string> ids(items.begin(), items.end());
    if (ripple)
      model_.apply({EditOp::RippleDelete{ids}}, QStringLiteral("Ripple Delete"), &undo_);
    else
      model_.apply({EditOp::Delete{ids}}, QStringLiteral("Delete"), &undo_);
    state_.setSelectedItems({});
    return Reply::handled;
  }
  if (const auto segment = state_.selectedSegment()) {
    model_.apply({EditOp::Delete{{*segment}}}, QStringLiteral("Delete"), &undo_);
    state_.setSelectedSegment(std::nullopt);
    return Reply::handled;
  }
  if (const auto zoom = state_.selectedZoom()) {
    model_.apply({EditOp::RemoveZoom{*zoom}}, QStringLiteral("Delete Zoom"), &undo_);
    state_.setSelectedZoom(std::nullopt);
    return Reply::handled;
  }
  return Reply::ignored;
}

EditorCommands::Reply EditorCommands::switchAngle(int number) {
  const std::vector<Manifest::CameraInfo> cameras =
      ToolStripRules::orderedCameras(model_.manifest() ? &*model_.manifest() : nullptr);
  // Tested before the cast, because a negative number would turn into a huge index.
  if (number < 1 || std::size_t(number) > cameras.size()) return Reply::ignored;
  const auto& document = model_.document();
  if (!document) return Reply::ignored;
  // Angle changes are set in source time, so the playhead's edit time is first mapped through the
  // timeline. Where no segment lies under it there is nothing to switch.
  const auto position = document->timeline.sourcePosition(model_.currentTimeMs());
  if (!position) return Reply::ignored;
  const std::string file = cameras[std::size_t(number) - 1].file;
  // An equal result commits nothing: pressing the same number twice is one step.
  Multicam multicam = document->multicam.value_or(Multicam{});
  multicam.switchAngle(position->sourceMs, file);
  // The main camera where it already shows changes nothing.
  if (document->multicam || multicam != Multicam{})
    model_.edit(QStringLiteral("Switch Angle"), &undo_, {DocumentChange::SetMulticam{std::move(multicam)}});
  // The key counts as handled even if the angle was already showing and no edit was made.
  return Reply::handled;
}

}  // namespace brevanto
