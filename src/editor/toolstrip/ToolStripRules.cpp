/*
 * Answers questions about the open edit from three inputs, the document, the selected id and the
 * playhead, and builds edit operations without applying them. Work on one segment starts from
 * targetSegmentID and work on transitions from transitionTargetIndex, so a button's state and its
 * operation agree on the segment. Operations name segments by id, not by index. Nothing is kept
 * between calls, and a null document or manifest is an accepted input.
 */
#include "editor/toolstrip/ToolStripRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/Formatting.h"
#include "model/project/Multicam.h"

namespace brevanto::ToolStripRules {

namespace {

// Null stands for "no edit", so one check of the result covers the document too.
const Timeline* timelineOf(const EditDocument* document) { return document ? &document->timeline : nullptr; }

// Gives the first match, or nothing when the id is gone, as it can be when a selection outlives
// its segment.
std::optional<std::size_t> indexOf(const Timeline& timeline, const std::string& id) {
  for (std::size_t i = 0; i < timeline.segments.size(); ++i)
    if (timeline.segments[i].id == id) return i;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> targetSegmentID(const EditDocument* document, const std::optional<std::string>& selected,
                                           double currentTimeMs) {
  const Timeline* timeline = timelineOf(document);
  if (!timeline || timeline->segments.empty()) return std::nullopt;
  // Passed on without a lookup, so the id may match no segment. A caller that needs the segment
  // itself goes through targetSegment.
  if (selected) return selected;
  if (const auto position = timeline->sourcePosition(currentTimeMs))
    return timeline->segments[position->segmentIndex].id;
  // Reached when the playhead has no source position. front() and back() rely on the empty
  // timeline having been turned away above.
  return currentTimeMs <= 0 ? timeline->segments.front().id : timeline->segments.back().id;
}

const Timeline::Segment* targetSegment(const EditDocument* document, const std::optional<std::string>& selected,
                                       double currentTimeMs) {
  const auto id = targetSegmentID(document, selected, currentTimeMs);
  if (!id) return nullptr;
  const auto index = indexOf(document->timeline, *id);
  // Points into the document's own segment list, so it must not be kept across a change to that
  // list.
  return index ? &document->timeline.segments[*index] : nullptr;
}

std::optional<std::size_t> transitionTargetIndex(const EditDocument* document,
                                                 const std::optional<std::string>& selected, double currentTimeMs) {
  const Timeline* timeline = timelineOf(document);
  if (!timeline || timeline->segments.size() < 2) return std::nullopt;
  // A selected first segment has no cut before it, so it falls through to the search by playhead,
  // as does an id no segment carries.
  if (selected)
    if (const auto index = indexOf(*timeline, *selected); index && *index >= 1) return index;
  // starts[i] is the cut into segment i, so the search begins at 1. With starts 0, 4000 and 10000,
  // a playhead at 7000 is 3000 from both cuts and the strict comparison keeps 1; at 7001 it picks
  // 2.
  const std::vector<double> starts = timeline->segmentStartsMs();
  std::size_t best = 1;
  for (std::size_t i = 2; i < starts.size(); ++i)
    if (std::abs(starts[i] - currentTimeMs) < std::abs(starts[best] - currentTimeMs)) best = i;
  return best;
}

std::optional<Transition::Kind> currentTransition(const EditDocument* document,
                                                  const std::optional<std::string>& selected, double currentTimeMs) {
  const auto index = transitionTargetIndex(document, selected, currentTimeMs);
  if (!index) return std::nullopt;
  const auto& in = document->timeline.segments[*index].transitionIn;
  // No cut to act on and a cut without a transition give the same empty answer.
  if (!in) return std::nullopt;
  return in->kind;
}

std::vector<EditOp> transitionOps(const EditDocument* document, const std::optional<std::string>& selected,
                                  double currentTimeMs, std::optional<Transition::Kind> kind) {
  const auto index = transitionTargetIndex(document, selected, currentTimeMs);
  if (!index) return {};
  // Starts as the clearing operation; a kind then fills in the transition.
  EditOp::Transition op{document->timeline.segments[*index].id, std::nullopt};
  if (kind) op.transition = Transition{*kind, kTransitionMs};
  return {op};
}

std::vector<EditOp> transitionToAllOps(const EditDocument* document, Transition::Kind kind) {
  const Timeline* timeline = timelineOf(document);
  if (!timeline || timeline->segments.size() < 2) return {};
  std::vector<EditOp> ops;
  for (std::size_t i = 1; i < timeline->segments.size(); ++i)
    ops.emplace_back(EditOp::Transition{timeline->segments[i].id, Transition{kind, kTransitionMs}});
  return ops;
}

std::vector<EditOp> deleteOps(const EditDocument* document, const std::optional<std::string>& selected,
                              double currentTimeMs) {
  const auto id = targetSegmentID(document, selected, currentTimeMs);
  if (!id) return {};
  return {EditOp::Delete{{*id}}};
}

bool captionsOn(const EditDocument* document) { return document && document->captions.has_value(); }
bool captionsWanted(const EditDocument* document) { return !captionsOn(document); }

bool hasCameraTrack(const Manifest* manifest) {
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end();
}

std::vector<Manifest::CameraInfo> orderedCameras(const Manifest* manifest) {
  if (!manifest || !manifest->cameras) return {};
  // A copy, so the manifest keeps its own order.
  std::vector<Manifest::CameraInfo> cameras = *manifest->cameras;
  // The iterator form: clang 14 cannot check the ranges form's constraints here.
  std::stable_partition(cameras.begin(), cameras.end(), [](const Manifest::CameraInfo& c) { return c.isMain; });
  return cameras;
}

bool showsAngles(const Manifest* manifest) { return manifest && manifest->cameras && manifest->cameras->size() >= 2; }

std::string lastAngleCommand(const Manifest* manifest) {
  const std::size_t count = manifest && manifest->cameras ? manifest->cameras->size() : 0;
  // No cameras still gives "editor.angle1", and six give "editor.angle4".
  return "editor.angle" + std::to_string(std::clamp<std::size_t>(count, 1, 4));
}

// The playhead is in edit time but cameras are looked up by source time, hence the conversion
// first. An edit without multicam data is answered by a default Multicam.
std::string currentCamera(const EditDocument* document, double currentTimeMs) {
  if (document)
    if (const auto position = document->timeline.sourcePosition(currentTimeMs))
      return document->multicam ? document->multicam->camera(position->sourceMs)
                                : Multicam{}.camera(position->sourceMs);
  return std::string(Multicam::mainFile);
}

std::string angleHelp(const EditDocument* document, const Manifest* manifest, double currentTimeMs,
                      const std::string& firstKey, const std::string& lastKey) {
  const std::string file = currentCamera(document, currentTimeMs);
  // Stays when no manifest camera has the file.
  std::string name = "Camera";
  for (const auto& camera : orderedCameras(manifest))
    if (camera.file == file) {
      name = camera.name;
      break;
    }
  const std::string showing = "Showing " + name + ".";
  if (firstKey.empty() || lastKey.empty()) return showing;
  return showing + " Keys " + firstKey + "\u2013" + lastKey + " switch cameras from the playhead.";
}

std::string clockText(const EditDocument* document, double currentTimeMs) {
  // The length to the nearest tenth, as the tools give it (26.96 s is 27.0 s in
  // both); the playhead in whole tenths, as every time on the timeline reads.
  const double lengthMs = document ? document->timeline.durationMs() : 0;
  // 26940 ms becomes 269.4, rounds to 269 and is shown from 26900.
  return formatTenths(currentTimeMs) + " / " + formatTenths(std::round(lengthMs / 100) * 100);
}

}  // namespace brevanto::ToolStripRules
