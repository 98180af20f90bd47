/*
 * Derives the inspector's sections and their values from the edit, the manifest and the selection
 * alone, without keeping state between calls. The order of the push_back calls is the order of the
 * list, so a new section must be added at its place. InspectorView::refresh calls this on each
 * pass and hides whatever is not listed.
 */
#include "editor/inspector/InspectorContent.h"

#include <algorithm>

namespace brevanto {

const char* inspectorTitle(InspectorSectionID sectionID) {
  switch (sectionID) {
    case InspectorSectionID::item:
      return "Item";
    case InspectorSectionID::drone:
      return "Drone";
    case InspectorSectionID::segment:
      return "Segment";
    case InspectorSectionID::zoom:
      return "Zoom";
    case InspectorSectionID::canvas:
      return "Canvas";
    case InspectorSectionID::camera:
      return "Camera";
    case InspectorSectionID::speaker:
      return "Speaker";
    case InspectorSectionID::captions:
      return "Captions";
    case InspectorSectionID::effect:
      return "Effect";
    case InspectorSectionID::media:
      return "Media";
    case InspectorSectionID::graphics:
      return "Graphics";
    case InspectorSectionID::cursor:
      return "Cursor";
  }
  return "";
}

// Comparing with end() is safe on an empty track list, and the manifest is tested first so that it
// is never dereferenced when absent.
bool hasCameraTrack(const std::optional<Manifest>& manifest) {
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end();
}

InspectorContent inspectorContent(const std::optional<EditDocument>& document, const std::optional<Manifest>& manifest,
                                  const std::set<std::string>& selectedItems,
                                  const std::optional<std::string>& selectedSegment,
                                  const std::optional<std::string>& selectedZoom) {
  InspectorContent content;
  // Without an edit the list stays empty, canvas included, which makes the view hide all its
  // sections.
  if (!document) return content;
  const Timeline& timeline = document->timeline;
  using P = InspectorSectionID;
  if (selectedItems.size() == 1)
    if (const auto at = timeline.locateItem(*selectedItems.begin())) {
      content.item = timeline.tracks[at->track].items[at->item];
      content.sectionIDs.push_back(P::item);
      // Drone information alone is not enough: an item of another kind that carries it gets no
      // drone section.
      if (content.item->drone && content.item->kind == TrackItem::Kind::video) content.sectionIDs.push_back(P::drone);
    }
  // The first segment (zoom) with the selected id, if any.
  const auto find = [](const auto& list, const std::optional<std::string>& id) {
    using Entry = std::decay_t<decltype(list.front())>;
    // The result types are spelled out because every return of a lambda must deduce the same type.
    // The entry is copied, so the content does not point into the timeline.
    if (!id) return std::optional<Entry>();
    const auto it = std::ranges::find_if(list, [&](const Entry& e) { return e.id == *id; });
    return it == list.end() ? std::optional<Entry>() : std::optional<Entry>(*it);
  };
  // Assigns and tests in one step: an id that is no longer in the timeline leaves the value empty
  // and its section out.
  if ((content.segment = find(timeline.segments, selectedSegment))) content.sectionIDs.push_back(P::segment);
  if ((content.zoom = find(timeline.zooms, selectedZoom))) content.sectionIDs.push_back(P::zoom);
  content.sectionIDs.push_back(P::canvas);
  const bool camera = hasCameraTrack(manifest);
  // The edit's own look wins even without a camera track. So a bubble with no track lists Camera
  // but not Speaker, a track with no bubble lists both with the default look, and neither lists
  // neither.
  if (document->bubble)
    content.cameraLook = document->bubble;
  else if (camera)
    content.cameraLook = defaultBubbleLook();
  if (content.cameraLook) content.sectionIDs.push_back(P::camera);
  if (camera) content.sectionIDs.push_back(P::speaker);
  for (P sectionID : {P::captions, P::effect, P::media, P::graphics, P::cursor})
    content.sectionIDs.push_back(sectionID);
  return content;
}

}  // namespace brevanto
