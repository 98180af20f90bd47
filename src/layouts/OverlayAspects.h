#pragma once
// Thread: any (one call at a time per timeline). Measuring the pictures of overlay
// items, for Timeline::fitOverlayItems.

#include <filesystem>

#include "model/timeline/Timeline.h"

namespace brevanto {

// The displayed aspect ratio of every image and video item on the overlay tracks,
// by item id (a later item replaces an earlier one with the same id), read from the
// headers of their files in the bundle. Items whose file lies outside the bundle,
// is missing or cannot be measured have no entry, so they keep their own shape.
Timeline::AspectTable overlayAspects(const Timeline& timeline, const std::filesystem::path& bundleFolder);

}  // namespace brevanto
