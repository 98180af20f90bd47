#pragma once
// Thread: main for locateZoomTargets (its requests run on the caller's event loop;
// frames are grabbed on a worker); the rest are pure. Smart zoom targets: the clicks
// worth asking about, the screen frame just before each, asked of the decision
// model in batches, and only plausible answers kept, as the area of the screen the
// person worked in around each click.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>

#include "assistant/decisions/DecisionClient.h"
#include "foundation/Json.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CursorTrack.h"

namespace brevanto {

inline constexpr int kSmartZoomClicks = 30;      // the most clicks asked about in one run
inline constexpr int kSmartZoomBatch = 6;        // the most clicks one request asks about
inline constexpr int kSmartZoomInFlight = 2;     // requests that wait for their answer at once
inline constexpr double kSmartZoomLeadMs = 120;  // the frame shown this long before its click
inline constexpr int kSmartZoomLeastSide = 280;  // smaller frames are not sent
inline constexpr int kSmartZoomLargestSide = 1280;
inline constexpr int kSmartZoomJpegQuality = 75;

inline constexpr std::string_view kSmartZoomAbout =
    "Frames of a screen recording, each taken just before a mouse click. Positions are percentages from the frame's "
    "top-left corner.";
inline constexpr std::string_view kSmartZoomFailedLog = "Smart zoom request failed: %1";

// count elements of `items` at the indices int(i × size / count).
template <class T>
std::vector<T> evenlySpaced(const std::vector<T>& items, int count) {
  std::vector<T> out;
  if (count <= 0 || items.empty()) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto index =
        static_cast<std::size_t>(static_cast<long long>(i) * static_cast<long long>(items.size()) / count);
    if (index < items.size()) out.push_back(items[index]);
  }
  return out;
}

// The clicks to ask about, sorted by time: the first click of every group of the
// auto-zoom planner's grouping, spread evenly when there are more than `limit`,
// filled up with the groups' later clicks when there are fewer.
std::vector<CursorTrack::Click> pickSmartZoomClicks(std::vector<CursorTrack::Click> clicks, int limit, double width,
                                                    double height);

// Consecutive batches of at most `size` clicks (at least 1).
std::vector<std::vector<CursorTrack::Click>> smartZoomBatches(const std::vector<CursorTrack::Click>& clicks,
                                                              int size = kSmartZoomBatch);

// The question asked about one click, shown in the frame named `frame`.
std::string zoomTargetQuestion(std::string_view frame, double x, double y, double width, double height);

// Frames of the screen recording by source time in ms, each at most 1280 pixels on
// its longer side and upright; nothing when no frame can be had. Called on a worker
// thread, one call at a time.
class ZoomFrames {
 public:
  virtual ~ZoomFrames() = default;
  virtual std::optional<QImage> frame(double ms) = 0;
};

// ZoomFrames over a recording, through a FrameGrabber: the frame shown at the time,
// up to 0.1 s before it. Throws MediaError naming the file when it cannot be read.
std::unique_ptr<ZoomFrames> recordingZoomFrames(const std::filesystem::path& file);

// What one request asks: the context ("about" and each frame's image identifier),
// the box questions, the images by identifier and the click behind each question.
struct ZoomTargetBatch {
  Json context = Json::object();
  std::map<std::string, DecisionQuestion> questions;
  std::map<std::string, QByteArray> images;
  std::map<std::string, CursorTrack::Click> clicks;
};

// The batch's tables: a click whose frame cannot be had, is under 280 pixels on a
// side or cannot be written as JPEG leaves its number out. Width and height are the
// screen's, in the clicks' units.
ZoomTargetBatch grabZoomTargetBatch(const std::vector<CursorTrack::Click>& clicks, ZoomFrames& frames, double width,
                                    double height);

// The answers that pass: a box with a confidence of at least 0.5, finite, clipped
// to the frame, at least 0.005 on each side and at most 0.8 on the longer, and
// within 0.04 of its click; by click time.
ZoomTargets zoomTargetsFromAnswers(const std::map<std::string, DecisionAnswer>& answers,
                                   const std::map<std::string, CursorTrack::Click>& clicks, double width,
                                   double height);

// One request; nothing when it failed (logged).
QCoro::Task<std::optional<ZoomTargets>> locateZoomTargetBatch(DecisionClient client, ZoomTargetBatch batch,
                                                              double width, double height);

// What one run found: targets by click time (the first answer for a time wins),
// how many clicks were asked about and how many requests failed.
struct SmartZoomTally {
  ZoomTargets targets;
  int asked = 0;
  int failedRequests = 0;
};

// Asks about every batch, at most two requests at once, grabbing the next batch's
// frames (on a worker) while they run. `frames` must outlive the task.
QCoro::Task<void> locateZoomTargets(std::vector<std::vector<CursorTrack::Click>> batches,
                                    std::shared_ptr<ZoomFrames> frames, double width, double height,
                                    DecisionClient client, SmartZoomTally& tally);

}  // namespace brevanto
