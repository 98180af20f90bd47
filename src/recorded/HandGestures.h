#pragma once
// Thread: any but the main one (it decodes frames and reads their hands, on threads
// of its own where the detector allows).
// Hand gestures in a camera recording: frames sampled over stretches of recording
// time, the hands in each read by a hand-pose detector, joined into gestures.

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/analysis/GestureFinder.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

class HandPoseDetector {
 public:
  virtual ~HandPoseDetector() = default;
  // The sure hands of one frame, at most two; a hand missing any joint is left out.
  virtual std::vector<GestureFinder::HandJoints> hands(const VideoFrame& frame) = 0;
  // How many calls of hands() may run at once on different threads; 1: one at a time.
  virtual std::size_t concurrentCalls() const { return 1; }
};

inline constexpr std::string_view kNoHandModel =
    "Brevanto can't find hand gestures on this computer: it has no hand-pose model.";

// A hand of the landmark network (21 joints: wrist; thumb CMC, MCP, IP, tip; the
// other fingers' MCP, PIP, DIP, tip) as the finder reads it.
GestureFinder::HandJoints handJointsOf(std::span<const GestureFinder::Point, 21> joints);

// This computer's detector, on the hand networks; nothing when they are missing.
std::unique_ptr<HandPoseDetector> standardHandPoseDetector();

// The gestures in the camera file over the stretches (recording ms), sampled every
// stepMs, at most maxSamples frames of at most 640 pixels a side. A cancel stops the
// sampling and gives the gestures of the frames read so far. A camera file that
// cannot be opened throws MediaError; an unreadable frame or hand gives fewer
// samples, never a failure.
std::vector<GestureFinder::Gesture> findGestures(const std::filesystem::path& camera,
                                                 std::span<const std::pair<double, double>> stretches,
                                                 std::size_t maxSamples, double stepMs, HandPoseDetector& detector,
                                                 const std::atomic<bool>* cancelled = nullptr);

}  // namespace brevanto
