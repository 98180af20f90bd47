#pragma once
// Thread: any (pure; the caller owns the document it changes). Where a feature
// callout goes in a tall cut so that it covers neither the speaker's face nor the
// captions below it: above the head, beside it, below it, or shrunk. The result is
// written into the callout's variables ("place", "top", "width", "scale"), which the
// callout graphic reads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "model/edit/EditDocument.h"

namespace brevanto {

class FaceDetector;

namespace CalloutFaces {
// The face under one callout, measured on the recorded camera video.
struct Measured {
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  Rect box;          // union of the widest face of each sampled frame; shares, top-left origin, unmirrored
  Point focus;       // the face centre at the callout's middle
  double width = 0;  // the camera video's size in pixels
  double height = 0;
  bool operator==(const Measured&) const = default;
};

// Samples taken over each callout, as shares of its length after its start.
inline constexpr double kSampleShares[] = {0.1, 0.3, 0.5, 0.7, 0.9};
inline constexpr int kLargestSampleSide = 640;

// The face under every feature callout of the document anchored in source time,
// measured on the camera file of the bundle, by item id; a callout without a face
// in any sample has no entry. Never fails: an unreadable movie gives none. Slow:
// call it off the main thread.
std::map<std::string, Measured> measure(const EditDocument& document, const std::filesystem::path& bundle,
                                        const std::string& cameraFile, FaceDetector& detector);
}  // namespace CalloutFaces

namespace CalloutPlacement {

inline constexpr const char* kCalloutTemplate = "feature-callout";
// From this aspect (width over height) on, callouts are left where they are.
inline constexpr double kWidestPlacedAspect = 0.95;

struct Result {
  std::string place = "above";  // "above", "below", "left" or "right"
  double top = 5;               // percent of the frame height
  double width = 82;            // percent of the frame width
  double scale = 1;
  bool operator==(const Result&) const = default;
};

// A face rectangle in output-frame shares, top-left origin.
using Face = CalloutFaces::Measured::Rect;

Result place(const std::optional<Face>& face, std::int64_t lines, std::int64_t detailLines, double aspect);
// The callout's lines (at most 3) and how many of them carry a detail ("|"); 3 and
// 3 when its "items" are not a text.
std::pair<std::int64_t, std::int64_t> lineCounts(const TrackItem& item);
// Whether the timeline shows the camera alone at that source time.
bool isFullCamera(const EditDocument& document, double atMs);
// "place", "top" (one decimal), "width" (none), "scale" (two decimals).
std::map<std::string, std::string> variables(const Result& result);
// Writes the placement of every feature callout of the document, from the faces
// measured under them by item id; aspects of kWidestPlacedAspect and wider change
// nothing.
void apply(const std::map<std::string, CalloutFaces::Measured>& measured, EditDocument& document, double aspect);

}  // namespace CalloutPlacement
}  // namespace brevanto
