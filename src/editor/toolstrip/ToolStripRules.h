#pragma once
// Thread: any (plain values). What the edit tool strip decides from the open edit:
// which segment its edits act on, where a transition goes, the operations its
// buttons apply and the texts it shows. The strip's widgets and model only ask.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/edit/EditOp.h"
#include "model/project/Manifest.h"

namespace brevanto::ToolStripRules {

// A transition put in from the strip lasts this long (edit ms).
inline constexpr double kTransitionMs = 500;

// The segment the strip's edits act on: the selected id when there is one (even one
// no segment carries any more), else the segment under the playhead; before the
// start the first, past the end the last. None without an edit or segments.
std::optional<std::string> targetSegmentID(const EditDocument* document, const std::optional<std::string>& selected,
                                           double currentTimeMs);
// The segment carrying the target id, or none.
const Timeline::Segment* targetSegment(const EditDocument* document, const std::optional<std::string>& selected,
                                       double currentTimeMs);

// The segment a transition goes into (never the first): a selected segment after
// the first, else the cut nearest the playhead, the earlier one on a tie. None with
// fewer than two segments.
std::optional<std::size_t> transitionTargetIndex(const EditDocument* document,
                                                 const std::optional<std::string>& selected, double currentTimeMs);
std::optional<Transition::Kind> currentTransition(const EditDocument* document,
                                                  const std::optional<std::string>& selected, double currentTimeMs);

// The operations of the strip's edits; empty when there is nothing to change.
// A kind puts in a transition of kTransitionMs; none clears the segment's own.
std::vector<EditOp> transitionOps(const EditDocument* document, const std::optional<std::string>& selected,
                                  double currentTimeMs, std::optional<Transition::Kind> kind);
// The kind into every segment after the first, in timeline order.
std::vector<EditOp> transitionToAllOps(const EditDocument* document, Transition::Kind kind);
std::vector<EditOp> deleteOps(const EditDocument* document, const std::optional<std::string>& selected,
                              double currentTimeMs);

// The value the captions button sends as "on": true unless the edit shows captions.
bool captionsWanted(const EditDocument* document);
bool captionsOn(const EditDocument* document);

// Whether the take recorded a camera (the layout and look menus need one).
bool hasCameraTrack(const Manifest* manifest);
// The manifest's cameras, main camera first, otherwise in manifest order.
std::vector<Manifest::CameraInfo> orderedCameras(const Manifest* manifest);
// The camera file shown at the playhead: "camera.mov" when no position is found.
std::string currentCamera(const EditDocument* document, double currentTimeMs);
// The Angle entry is shown from two cameras on.
bool showsAngles(const Manifest* manifest);
// "Showing <camera at the playhead>. Keys 1–<n> switch cameras from the playhead."
// "Showing Face. Keys 1–2 switch cameras from the playhead.", naming the keys of
// the first and the last camera a key reaches; the first sentence alone without keys.
std::string angleHelp(const EditDocument* document, const Manifest* manifest, double currentTimeMs,
                      const std::string& firstKey, const std::string& lastKey);
// The window command of the last camera a number key switches to: one key for
// each of the first four cameras.
std::string lastAngleCommand(const Manifest* manifest);

// "<elapsed> / <length>", both in tenths of a second; the length is 0 without an edit.
std::string clockText(const EditDocument* document, double currentTimeMs);

}  // namespace brevanto::ToolStripRules
