#pragma once
// Thread: any (pure, apart from asking whether timeline items' media files exist).
// An edit as an FCPXML 1.10 timeline: the kept stretches as clips of the primary
// storyline pointing at the recording's own files, the camera, microphone and
// system sound and the extra tracks' items as connected clips on lanes, and the
// markers. Nothing is rendered.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/TimelineText.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto::FCPXML {

// The whole document and what it leaves out. Never fails.
TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const std::filesystem::path& bundleFolder,
                          std::string_view title);

// A time as frames over the timebase ("45/30s"), or "0s" for no frames.
std::string time(double ms, std::int64_t timebase);

}  // namespace brevanto::FCPXML
