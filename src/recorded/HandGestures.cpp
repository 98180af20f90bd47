#include "recorded/HandGestures.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/hands/HandLandmarker.h"
#include "platform/segmentation/OpenCVThreads.h"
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

using Grab = std::function<std::optional<VideoFrame>(double)>;
using HandsBySample = std::vector<std::vector<GestureFinder::HandJoints>>;

// The samples one after another; the next one decodes while the hands of this one
// are read, so decoding costs little beside the networks.
void readOneByOne(const std::vector<double>& times, const Grab& grab, HandPoseDetector& detector,
                  const std::atomic<bool>* cancelled, HandsBySample& found) {
  std::future<std::optional<VideoFrame>> next;
  if (!times.empty()) next = std::async(std::launch::async, grab, times.front());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (cancelled && cancelled->load()) break;
    const std::optional<VideoFrame> frame = next.get();
    if (i + 1 < times.size()) next = std::async(std::launch::async, grab, times[i + 1]);
    if (frame) found[i] = detector.hands(*frame);
  }
  if (next.valid()) next.wait();
}

// The samples' hands read by `readers` threads side by side while one thread decodes
// ahead of them, never more than `readers` frames beyond those being read, so memory
// does not grow with the recording. Each reader's OpenCV work stays on its own thread:
// the readers already keep the cores busy, and splitting one small network's layers
// over the shared pool as well would only add waiting.
void readSideBySide(const std::vector<double>& times, const Grab& grab, HandPoseDetector& detector, std::size_t readers,
                    const std::atomic<bool>* cancelled, HandsBySample& found) {
  std::mutex mutex;
  std::condition_variable decodedOne, tookOne;
  std::deque<std::pair<std::size_t, VideoFrame>> waiting;
  bool decodingDone = false, stopping = false;
  std::exception_ptr failure;
  const auto stop = [&](std::exception_ptr why) {
    std::lock_guard lock(mutex);
    if (why && !failure) failure = why;
    stopping = true;
    decodedOne.notify_all();
    tookOne.notify_all();
  };
  const auto decode = [&] {
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (cancelled && cancelled->load()) break;
      std::optional<VideoFrame> frame = grab(times[i]);
      if (!frame) continue;
      std::unique_lock lock(mutex);
      tookOne.wait(lock, [&] { return waiting.size() < readers || stopping; });
      if (stopping) return;
      waiting.emplace_back(i, std::move(*frame));
      decodedOne.notify_one();
    }
    std::lock_guard lock(mutex);
    decodingDone = true;
    decodedOne.notify_all();
  };
  const auto read = [&] {
    const OpenCVOnThisThread alone;
    for (;;) {
      // A frame taken is read, so the frames read are always the first ones decoded.
      if (cancelled && cancelled->load()) return stop(nullptr);
      std::unique_lock lock(mutex);
      decodedOne.wait(lock, [&] { return !waiting.empty() || decodingDone || stopping; });
      if (stopping || waiting.empty()) return;
      auto [i, frame] = std::move(waiting.front());
      waiting.pop_front();
      tookOne.notify_one();
      lock.unlock();
      try {
        found[i] = detector.hands(frame);
      } catch (...) {
        return stop(std::current_exception());
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.emplace_back(decode);
    for (std::size_t r = 0; r < readers; ++r) threads.emplace_back(read);
  } catch (...) {
    stop(std::current_exception());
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
  // The grabber is used by one thread at a time.
  const Grab grab = [&grabber](double atMs) -> std::optional<VideoFrame> {
    try {
      return grabber->frame(atMs / 1000);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  HandsBySample found(times.size());
  const std::size_t readers = std::min(detector.concurrentCalls(), times.size());
  if (readers > 1)
    readSideBySide(times, grab, detector, readers, cancelled, found);
  else
    readOneByOne(times, grab, detector, cancelled, found);
  for (std::size_t i = 0; i < times.size(); ++i)
    for (const auto& hand : found[i])
      if (auto s = GestureFinder::classify(hand.fingers, hand.wrist.x, hand.wrist.y, times[i])) samples.push_back(*s);
  return GestureFinder::gestures(std::move(samples), stepMs, GestureFinder::kShortestMs, GestureFinder::kGapMs);
}

}  // namespace brevanto
