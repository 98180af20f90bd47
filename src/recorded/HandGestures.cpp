#include "recorded/HandGestures.h"

#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr int kLargestSide = 640;
constexpr double kToleranceSeconds = 1.0 / 30;

}  // namespace

std::unique_ptr<HandPoseDetector> standardHandPoseDetector() { return nullptr; }

std::vector<GestureFinder::Gesture> findGestures(const std::filesystem::path& camera,
                                                 std::span<const std::pair<double, double>> stretches,
                                                 std::size_t maxSamples, double stepMs, HandPoseDetector& detector,
                                                 const std::atomic<bool>* cancelled) {
  std::vector<GestureFinder::Sample> samples;
  std::unique_ptr<FrameGrabber> grabber;
  try {
    grabber = std::make_unique<FrameGrabber>(camera, FrameGrabber::Options{kToleranceSeconds, kLargestSide});
  } catch (const std::exception&) {
    return {};
  }
  for (const double atMs : GestureFinder::sampleTimes(stretches, maxSamples, stepMs)) {
    if (cancelled && cancelled->load()) break;
    std::optional<VideoFrame> frame;
    try {
      frame = grabber->frame(atMs / 1000);
    } catch (const std::exception&) {
      continue;
    }
    if (!frame) continue;
    for (const auto& hand : detector.hands(*frame))
      if (auto s = GestureFinder::classify(hand.fingers, hand.wrist.x, hand.wrist.y, atMs)) samples.push_back(*s);
  }
  return GestureFinder::gestures(std::move(samples), stepMs, GestureFinder::kShortestMs, GestureFinder::kGapMs);
}

}  // namespace brevanto
