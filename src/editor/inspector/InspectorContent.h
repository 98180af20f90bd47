#pragma once
// Thread: any. Which sections the inspector shows for a selection and a project, in
// their fixed order, and the values the frame hands to its sections.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {

enum class InspectorSectionID {
  item,
  drone,
  segment,
  zoom,
  canvas,
  camera,
  speaker,
  captions,
  effect,
  media,
  graphics,
  cursor
};

// The header each section shows ("Canvas" ...).
const char* inspectorTitle(InspectorSectionID sectionID);

struct InspectorContent {
  std::vector<InspectorSectionID> sectionIDs;  // top to bottom
  // Every selected item that exists, in the timeline's order: one item section each.
  std::vector<TrackItem> items;
  // The item when exactly one is selected (the drone section follows only it).
  std::optional<TrackItem> item;
  std::optional<Timeline::Segment> segment;
  std::optional<Timeline::Zoom> zoom;
  // The camera look shown: the edit's, else the default one when the take has a camera.
  std::optional<BubbleLook> cameraLook;
};

// Whether the take has a camera track (no manifest: no).
bool hasCameraTrack(const std::optional<Manifest>& manifest);

// Nothing while there is no edit. The item sections come first, one for each selected
// id that exists; the drone section follows a single selected video item that
// carries drone information.
InspectorContent inspectorContent(const std::optional<EditDocument>& document, const std::optional<Manifest>& manifest,
                                  const std::set<std::string>& selectedItems,
                                  const std::optional<std::string>& selectedSegment,
                                  const std::optional<std::string>& selectedZoom);

}  // namespace brevanto
