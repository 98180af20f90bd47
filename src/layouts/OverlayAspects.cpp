/*
 * Walks the timeline's overlay tracks and passes each picture or video through path resolution and
 * then measurement, dropping it at the first step that yields nothing.
 */
#include "layouts/OverlayAspects.h"

#include "model/edit/EditDocument.h"
#include "platform/media/MediaHeaders.h"

namespace brevanto {

Timeline::AspectTable overlayAspects(const Timeline& timeline, const std::filesystem::path& bundleFolder) {
  Timeline::AspectTable table;
  for (const auto& track : timeline.tracks) {
    if (track.kind != Track::Kind::overlay) continue;
    for (const auto& item : track.items) {
      if (item.kind != TrackItem::Kind::image && item.kind != TrackItem::Kind::video) continue;
      const auto file = EditDocument::resolveMediaPath(item.file, bundleFolder);
      if (!file) continue;
      const auto aspect = item.kind == TrackItem::Kind::image ? imageAspect(*file) : videoAspect(*file);
      // When two items share an id, a later one that could not be measured leaves the earlier
      // ratio standing.
      if (aspect) table.insert_or_assign(item.id, *aspect);
    }
  }
  return table;
}

}  // namespace brevanto
