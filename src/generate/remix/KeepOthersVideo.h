#pragma once
// Thread: any (one run works alone on the caller's thread, reading the reference on
// threads of its own meanwhile). The keep-others video pass: reads the swapped video
// and the reference as filmed side by side, lines them up in time, finds the people
// in both on a coarse grid, follows the swapped person and pastes everyone else's
// filmed pixels, softened and colour-matched, over the generated frames into a new
// video with the swapped video's timing and sound.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "generate/RemixStatuses.h"
#include "generate/remix/KeepOthersMath.h"
#include "generate/remix/KeepOthersTracker.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto::KeepOthersVideo {

using Report = KeepOthersReport;
// The people of a frame as masks on a grid of the given width and height.
using PersonMasks =
    std::function<std::vector<KeepOthersMath::Mask>(const KeepOthersMath::Frame&, std::int64_t, std::int64_t)>;
using Progress = std::function<void(double)>;

// The people of a frame found by the segmenter on a copy at most 640 pixels a side,
// each sampled once per grid cell; none without a segmenter.
PersonMasks personMasks(std::shared_ptr<DnnPersonSegmenter> segmenter);

// The most people seen in one frame of the video, looked at every half second from 0
// up to 0.05 s before `limitSeconds`; it stops at the first frame with two or more. A person is a mask
// of at least 8 cells on a 64 × 64 grid. Throws MediaError, FramePassCancelled.
int peopleCount(const std::filesystem::path& video, double limitSeconds, const PersonMasks& masks,
                const std::atomic<bool>* cancelled = nullptr);

// Swapped videos come from the pod: pictures wider or taller than this are refused.
inline constexpr int kLargestSwappedSide = 8192;

// Pixel points as shares of the frame, ((x + 0.5) ÷ width, (y + 0.5) ÷ height);
// none for a size that is not above 0 and for points that are not finite.
std::vector<KeepOthersMath::Point> normalizedPoints(const std::vector<KeepOthersMath::Point>& pixels, double width,
                                                    double height);

KeepOthersTracker::Candidate candidate(const KeepOthersMath::Mask& mask, const KeepOthersMath::Frame& source,
                                       const KeepOthersMath::Frame& swapped);

struct Others {
  std::vector<std::pair<KeepOthersMath::Mask, double>> others;
  KeepOthersMath::Mask person;
};
// The people to keep in one frame (weight 1 to paste, 0 to leave) and the swapped
// person's mask, each grown by what the swapped frame shows of them.
Others others(const std::vector<KeepOthersMath::Mask>& source, const std::vector<KeepOthersMath::Mask>& swapped,
              std::size_t swappedIndex, const KeepOthersMath::Tuning& tuning);
std::vector<std::uint8_t> frameFlags(const std::vector<KeepOthersTracker::Assignment>& assignments,
                                     const KeepOthersMath::Tuning& tuning,
                                     const std::vector<std::vector<KeepOthersMath::Mask>>& sourceMasks,
                                     const std::vector<std::vector<KeepOthersMath::Mask>>& swappedMasks);

// What one pass measured of its phases, for the benchmark.
struct Phases {
  double scanSeconds = 0, analysisSeconds = 0, decisionSeconds = 0, writingSeconds = 0, soundSeconds = 0;
};

// The pass. Writes `destination` (through a hidden file beside it, replacing it only
// when whole) and returns the report. Throws VideoFileError (a turned or oversized
// swapped video, no pictures), MediaError, FramePassCancelled, or Error for a
// destination that is one of the inputs.
Report render(const std::filesystem::path& swapped, const std::filesystem::path& source,
              const std::vector<KeepOthersMath::Point>& points, const KeepOthersMath::Tuning& tuning,
              const PersonMasks& masks, const Progress& progress, const std::filesystem::path& destination,
              const std::atomic<bool>* cancelled = nullptr, Phases* phases = nullptr);

}  // namespace brevanto::KeepOthersVideo
