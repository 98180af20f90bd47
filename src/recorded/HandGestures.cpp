#include "recorded/HandGestures.h"

#include <array>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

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

  std::size_t concurrentCalls() const override { return landmarker_->copies(); }

 private:
  std::shared_ptr<hands::HandLandmarker> landmarker_;
};

using HandsBySample = std::vector<std::vector<GestureFinder::HandJoints>>;

// The samples one after another; the next ones decode while the hands of this one
// are read, so decoding costs little beside the networks.
void readOneByOne(FramesAhead& frames, HandPoseDetector& detector, const std::atomic<bool>* cancelled,
                  HandsBySample& found) {
  while (!(cancelled && cancelled->load()))
    if (auto taken = frames.next())
      found[taken->index] = detector.hands(taken->frame);
    else
      break;
}

// The samples' hands read by `readers` threads side by side while the frames decode
// ahead of them. The readers' network passes still split their layers over OpenCV's
// pool as a lone pass does: the networks' answers depend, in their last bits, on
// how a layer is split, and the scan gives what it gave one frame at a time.
void readSideBySide(FramesAhead& frames, HandPoseDetector& detector, std::size_t readers,
                    const std::atomic<bool>* cancelled, HandsBySample& found) {
  std::mutex mutex;
  std::exception_ptr failure;
  const auto read = [&] {
    try {
      // A frame taken is read, so the frames read are always the first ones decoded.
      while (!(cancelled && cancelled->load()))
        if (auto taken = frames.next())
          found[taken->index] = detector.hands(taken->frame);
        else
          return;
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
    frames.stop();
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t r = 0; r < readers; ++r) threads.emplace_back(read);
  } catch (...) {
    frames.stop();
    for (auto& t : threads) t.join();
    throw;
  }
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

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
  const auto grab = [&](std::size_t i) -> std::optional<VideoFrame> {
    try {
      return grabber->frame(times[i] / 1000);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  HandsBySample found(times.size());
  const std::size_t readers = std::min(detector.concurrentCalls(), times.size());
  // Frames decode ahead on a thread of their own, a few beyond those being read.
  FramesAhead frames(grab, times.size(), std::max<std::size_t>(1, readers));
  if (readers > 1)
    readSideBySide(frames, detector, readers, cancelled, found);
  else
    readOneByOne(frames, detector, cancelled, found);
  for (std::size_t i = 0; i < times.size(); ++i)
    for (const auto& hand : found[i])
      if (auto s = GestureFinder::classify(hand.fingers, hand.wrist.x, hand.wrist.y, times[i])) samples.push_back(*s);
  return GestureFinder::gestures(std::move(samples), stepMs, GestureFinder::kShortestMs, GestureFinder::kGapMs);
}

}  // namespace brevanto
