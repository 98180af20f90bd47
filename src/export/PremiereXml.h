#pragma once
// Thread: any (pure, apart from asking whether timeline items' media files exist).
// An edit as an xmeml version 4 interchange timeline: the kept stretches as clip
// items with their speed, the camera, microphone and system sound, the extra
// tracks' items and the markers, all pointing at the media files. Nothing is
// rendered.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "export/TimelineText.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto::PremiereXML {

// The whole document and what it leaves out. Never fails.
TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const std::filesystem::path& bundleFolder,
                          std::string_view title);

}  // namespace brevanto::PremiereXML
