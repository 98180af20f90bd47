#include "recorded/HandGestures.h"

#include <array>
#include <future>
#include <optional>

#include "platform/hands/HandLandmarker.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr int kLargestSide = 640;
constexpr double kToleranceSeconds = 1.0 / 30;

// The landmark network's joints of each finger: tip, then the middle joint (the
// thumb's IP joint, the others' PIP joints).
constexpr std::array<std::pair<int, int>, 5> kFingerJoints{{{4, 3}, {8, 6}, {12, 10}, {16, 14}, {20, 18}}};

class NetworkHandPoseDetector : public HandPoseDetector {
 public:
  explicit NetworkHandPoseDetector(std::shared_ptr<hands::HandLandmarker> landmarker)
      : landmarker_(std::move(landmarker)) {}

  std::vector<GestureFinder::HandJoints> hands(const VideoFrame& frame) override {
    std::vector<GestureFinder::HandJoints> out;
    if (frame.width <= 0 || frame.height <= 0) return out;
    const auto share = [&](hands::Point p) { return GestureFinder::Point{p.x / frame.width, p.y / frame.height}; };
    for (const auto& hand : landmarker_->hands(frame.width, frame.height, frame.bytesPerRow, frame.pixels, 2)) {
      std::array<GestureFinder::Point, hands::kJointCount> shares;
      for (std::size_t j = 0; j < shares.size(); ++j) shares[j] = share(hand.joints[j]);
      out.push_back(handJointsOf(shares));
    }
    return out;
  }

 private:
  std::shared_ptr<hands::HandLandmarker> landmarker_;
};

}  // namespace

GestureFinder::HandJoints handJointsOf(std::span<const GestureFinder::Point, 21> joints) {
  GestureFinder::HandJoints out;
  out.wrist = joints[0];
  for (std::size_t f = 0; f < kFingerJoints.size(); ++f)
    out.fingers[f] = {joints[static_cast<std::size_t>(kFingerJoints[f].first)],
                      joints[static_cast<std::size_t>(kFingerJoints[f].second)]};
  return out;
}

std::unique_ptr<HandPoseDetector> standardHandPoseDetector() {
  auto landmarker = hands::HandLandmarker::shared();
  if (!landmarker) return nullptr;
  return std::make_unique<NetworkHandPoseDetector>(std::move(landmarker));
}

std::vector<GestureFinder::Gesture> findGestures(const std::filesystem::path& camera,
                                                 std::span<const std::pair<double, double>> stretches,
                                                 std::size_t maxSamples, double stepMs, HandPoseDetector& detector,
                                                 const std::atomic<bool>* cancelled) {
  std::vector<GestureFinder::Sample> samples;
  // A camera file that cannot be opened at all is the caller's to report.
  const auto grabber = std::make_unique<FrameGrabber>(camera, FrameGrabber::Options{kToleranceSeconds, kLargestSide});
  const auto times = GestureFinder::sampleTimes(stretches, maxSamples, stepMs);
  const auto grab = [&grabber](double atMs) -> std::optional<VideoFrame> {
    try {
      return grabber->frame(atMs / 1000);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // The next sample decodes while the hands of this one are read, so decoding costs
  // little beside the networks; the grabber is still used by one thread at a time.
  std::future<std::optional<VideoFrame>> next;
  if (!times.empty()) next = std::async(std::launch::async, grab, times.front());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (cancelled && cancelled->load()) break;
    const std::optional<VideoFrame> frame = next.get();
    if (i + 1 < times.size()) next = std::async(std::launch::async, grab, times[i + 1]);
    if (!frame) continue;
    for (const auto& hand : detector.hands(*frame))
      if (auto s = GestureFinder::classify(hand.fingers, hand.wrist.x, hand.wrist.y, times[i])) samples.push_back(*s);
  }
  if (next.valid()) next.wait();
  return GestureFinder::gestures(std::move(samples), stepMs, GestureFinder::kShortestMs, GestureFinder::kGapMs);
}

}  // namespace brevanto
