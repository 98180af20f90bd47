#pragma once
// Thread: any (it blocks while it reads and writes). A stretch of a movie copied into
// a file of its own without decoding it: the packets of its streams from the key
// picture at or before the start up to the end, their times moved to begin at
// zero, in a QuickTime container. An existing file at the destination is replaced;
// a half-written copy never stays behind.

#include <filesystem>

namespace brevanto {

// Copies [fromSeconds, toSeconds] of `source` to `destination`; only its sound when
// `audioOnly`. Throws MediaError with the reason.
void copyMediaRange(const std::filesystem::path& source, double fromSeconds, double toSeconds,
                    const std::filesystem::path& destination, bool audioOnly);

}  // namespace brevanto
