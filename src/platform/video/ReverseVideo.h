#pragma once
// Thread: any (one call works alone). A stretch of a recording's pictures written
// backwards into a movie of its own: HEVC in QuickTime ("hvc1"), the source's
// size and display matrix, the latest picture of the stretch at time 0 and each
// earlier one as much later as it was earlier. The stretch is read in quarter-second
// chunks from its end, the next read while one is encoded; a read takes up to four
// chunks at once where the keyframes lie far apart, so at most eight chunks (two
// seconds) of pictures are held at once, however long the stretch. A stretch of two
// seconds or more is written as two halves at once, each so read and encoded, the
// second's packets held (up to 64 MiB) until the first's are written.

#include <atomic>
#include <filesystem>

namespace brevanto {

// How much of the source a reversing pass holds at once, in seconds.
inline constexpr double kReverseChunkSeconds = 0.25;

struct ReverseOptions {
  // The source must lie inside this folder when it is given.
  std::filesystem::path within;
  // x265's speed preset.
  const char* preset = "fast";
  // Set from elsewhere to stop the pass between pictures (MediaError "Cancelled.").
  const std::atomic<bool>* cancelled = nullptr;
};

// Writes [fromMs, toMs) of the source's first video track, backwards, to `out`
// (replaced when it exists). Throws MediaError: "The recording has no video to
// reverse." when it has none, "Couldn't read the recording to reverse it." when
// it cannot be decoded, "Couldn't write the reversed copy." when the movie cannot
// be written; the file at `out` is then incomplete.
void writeReversedVideo(const std::filesystem::path& source, const std::filesystem::path& out, double fromMs,
                        double toMs, const ReverseOptions& options = {});

}  // namespace brevanto
