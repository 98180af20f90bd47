#pragma once
// Thread: any (pure: it reads no file). An edit as a CMX 3600 edit decision list:
// each kept stretch of the recording as a picture event from its video file and,
// with a microphone, a sound event from mic.mov, speed changes and reversal as
// motion effects, the markers as locator comments. Everything else of the edit is
// counted among what the list leaves out. Always non-drop-frame, starting at
// 01:00:00:00 on the record side.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/TimelineText.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto::EDL {

// The list and what it leaves out. Never fails. A segment whose speed is not a
// positive number or whose times are not finite (only a hand-edited file holds
// one) is left out of the events and counted as "unreadable segments".
TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const std::filesystem::path& bundleFolder,
                          std::string_view title);

// ms / 1000 × fps, halves away from zero.
std::int64_t frames(double ms, std::int64_t fps);
// "HH:MM:SS:FF" (hours past 99 take more digits; negative counts read as 0).
std::string timecode(std::int64_t frames, std::int64_t fps);

}  // namespace brevanto::EDL
