#pragma once
// Thread: any; changes() works on the calling thread (a worker: it decodes a
// recording), the rest are pure functions.
//
// Zooms on the places where a screen recording changed (a dialog opening, a panel
// filling in, a page loading), for recordings with few clicks. A frame a second is
// reduced to a 48 × 27 grid of grey values; two grids that differ in a small part
// of the screen give that part, narrowed to the salient object inside it; nearby
// changes form one zoom. Times are ms of the recording; regions and zoom centres
// are fractions of the frame, origin top left.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "model/planning/AutoZoom.h"
#include "model/timeline/Timeline.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

class SalientObjects;

namespace ChangeZoom {

using Region = ZoomTarget;

struct Change {
  double ms = 0;  // the time of the sampled frame that showed it
  Region region;  // where the screen changed
  bool operator==(const Change&) const = default;
};

inline constexpr int gridColumns = 48;
inline constexpr int gridRows = 27;
inline constexpr int gridCells = gridColumns * gridRows;
// Grey values 0...255 (whole numbers), row by row from the top-left corner.
using Grid = std::vector<double>;

// The changes seen in the first `durationMs` of a recording, in time order. A file
// that cannot be read and frames that cannot be decoded give nothing; a stop
// request ends the scan with what was found so far.
std::vector<Change> changes(const std::filesystem::path& video, double durationMs, SalientObjects& saliency,
                            std::stop_token stop = {});

// The times a scan samples: 0, 1000, 2000 ... up to the duration.
std::vector<double> sampleTimes(double durationMs);

// A frame's grid: the mean of each cell in linear light, desaturated and brought
// back to 8-bit sRGB.
Grid grid(const VideoFrame& frame);

// Where two grids differ (a cell changed by more than 18), as the bounding box of
// the changed cells; nothing unless 7 to 453 cells changed within a box of at most
// 60 % of the frame, or when a grid is not 48 × 27.
std::optional<Region> changedRegion(const Grid& before, const Grid& after);

// The region narrowed to the first salient object that overlaps it (grown by 0.03
// on every side), when what is left is wider and taller than 0.05.
Region refined(const Region& region, const std::vector<Region>& salient);

// Zooms (without ids, not following the cursor) on groups of changes, in time
// order; none over the zooms to avoid, none closer than 4 s after the start or
// 1 s after the end of the one before, none on more than 0.64 of the frame.
std::vector<Timeline::Zoom> zooms(std::vector<Change> changes, const std::vector<Timeline::Zoom>& avoiding,
                                  double durationMs);

// By time, keeping the order of changes at the same time.
void sortByTime(std::vector<Change>& changes);

}  // namespace ChangeZoom

}  // namespace brevanto
