#include "editor/inspector/InspectorContent.h"

#include <algorithm>

namespace brevanto {

const char* inspectorTitle(InspectorPart part) {
  switch (part) {
    case InspectorPart::item:
      return "Item";
    case InspectorPart::drone:
      return "Drone";
    case InspectorPart::segment:
      return "Segment";
    case InspectorPart::zoom:
      return "Zoom";
    case InspectorPart::canvas:
      return "Canvas";
    case InspectorPart::camera:
      return "Camera";
    case InspectorPart::speaker:
      return "Speaker";
    case InspectorPart::captions:
      return "Captions";
    case InspectorPart::effect:
      return "Effect";
    case InspectorPart::media:
      return "Media";
    case InspectorPart::graphics:
      return "Graphics";
    case InspectorPart::cursor:
      return "Cursor";
  }
  return "";
}

bool hasCameraTrack(const std::optional<Manifest>& manifest) {
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end();
}

InspectorContent inspectorContent(const std::optional<EditDocument>& document, const std::optional<Manifest>& manifest,
                                  const std::set<std::string>& selectedItems,
                                  const std::optional<std::string>& selectedSegment,
                                  const std::optional<std::string>& selectedZoom) {
  InspectorContent content;
  if (!document) return content;
  const Timeline& timeline = document->timeline;
  using P = InspectorPart;
  if (selectedItems.size() == 1)
    if (const auto at = timeline.locateItem(*selectedItems.begin())) {
      content.item = timeline.tracks[at->track].items[at->item];
      content.parts.push_back(P::item);
      if (content.item->drone && content.item->kind == TrackItem::Kind::video) content.parts.push_back(P::drone);
    }
  // The first segment (zoom) with the selected id, if any.
  const auto find = [](const auto& list, const std::optional<std::string>& id) {
    using Entry = std::decay_t<decltype(list.front())>;
    if (!id) return std::optional<Entry>();
    const auto it = std::ranges::find_if(list, [&](const Entry& e) { return e.id == *id; });
    return it == list.end() ? std::optional<Entry>() : std::optional<Entry>(*it);
  };
  if ((content.segment = find(timeline.segments, selectedSegment))) content.parts.push_back(P::segment);
  if ((content.zoom = find(timeline.zooms, selectedZoom))) content.parts.push_back(P::zoom);
  content.parts.push_back(P::canvas);
  const bool camera = hasCameraTrack(manifest);
  if (document->bubble)
    content.cameraLook = document->bubble;
  else if (camera)
    content.cameraLook = defaultBubbleLook();
  if (content.cameraLook) content.parts.push_back(P::camera);
  if (camera) content.parts.push_back(P::speaker);
  for (P part : {P::captions, P::effect, P::media, P::graphics, P::cursor}) content.parts.push_back(part);
  return content;
}

}  // namespace brevanto
