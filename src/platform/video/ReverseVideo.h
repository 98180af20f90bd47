#pragma once
// Thread: any (one call works alone). A stretch of a recording's pictures written
// backwards into a movie of its own: HEVC in QuickTime ("hvc1"), the source's
// size and display matrix, BT.709, the latest picture of the stretch at time 0 and
// each earlier one as much later as it was earlier. The stretch is read in
// quarter-second chunks from its end, each decoded from the keyframe before it; one
// thread reads while another encodes, and the two together never hold more decoded
// pictures than one chunk has, however long the stretch.

#include <atomic>
#include <filesystem>

namespace brevanto {

// How much of the source a reversing pass reads at once, in seconds.
inline constexpr double kReverseChunkSeconds = 0.25;

inline constexpr const char* kReverseNoVideo = "The recording has no video to reverse.";
inline constexpr const char* kReverseCannotRead = "Couldn't read the recording to reverse it.";
inline constexpr const char* kReverseCannotWrite = "Couldn't write the reversed copy.";
inline constexpr const char* kReverseEmptyRange =
    "There is nothing to reverse: the stretch must end after it starts, within the recording.";

struct ReverseOptions {
  // The source must lie inside this folder when it is given.
  std::filesystem::path within;
  // x265's speed preset.
  const char* preset = "fast";
  // Set from elsewhere to stop the pass between pictures (MediaError "Cancelled.").
  const std::atomic<bool>* cancelled = nullptr;
};

// What a pass did: the pictures it wrote, and the most decoded pictures it held at
// one time (for the memory bound).
struct ReverseReport {
  long pictures = 0;
  long mostHeld = 0;
  long perChunk = 0;  // the pictures one chunk holds at the source's rate
};

// Writes [fromMs, toMs) of the source's first video track, backwards, to `out`
// (replaced when it exists). Throws MediaError: kReverseEmptyRange when toMs is
// not after fromMs, or the stretch lies past the recording's end; kReverseNoVideo
// when it has no video; kReverseCannotRead when it cannot be decoded;
// kReverseCannotWrite when the movie cannot be written; the file at `out` is then
// incomplete.
ReverseReport writeReversedVideo(const std::filesystem::path& source, const std::filesystem::path& out, double fromMs,
                                 double toMs, const ReverseOptions& options = {});

}  // namespace brevanto
