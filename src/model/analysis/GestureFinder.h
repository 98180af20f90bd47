#pragma once
// Thread: any. Hand gestures in a camera recording: pointing, an open palm and
// counting on two to four fingers, read from the joints of each hand found in
// frames sampled at a fixed step, and like samples joined into timed gestures.
// This holds the reading and joining; finding hands in frames is the caller's.

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brevanto {

namespace GestureFinder {

enum class Kind { point, palm, count };

// One hand in one frame. Positions are shares of the frame, origin at the top left.
struct Sample {
  double atMs = 0;  // recording time
  Kind kind = Kind::point;
  int fingers = 0;
  double x = 0, y = 0;
  bool operator==(const Sample&) const = default;
};

struct Gesture {
  Kind kind = Kind::point;
  double fromMs = 0, toMs = 0;
  int fingers = 0;
  double x = 0, y = 0;  // the mean of its samples' positions
  bool operator==(const Gesture&) const = default;
};

struct Point {
  double x = 0, y = 0;
};

// A finger's tip and its middle joint (the thumb's IP joint, the others' PIP joints).
struct Finger {
  Point tip, middle;
};

// Thumb, index, middle, ring, little.
using Fingers = std::array<Finger, 5>;

// One hand found in a frame.
struct HandJoints {
  Point wrist;
  Fingers fingers;
};

// The times to sample: each stretch (from, to) not running backwards, from `from`
// by `stepMs` up to and including `to`, in stretch order, at most maxSamples in all.
std::vector<double> sampleTimes(std::span<const std::pair<double, double>> stretches, std::size_t maxSamples,
                                double stepMs);

// Whether each finger is stretched out: its tip farther from the wrist than its middle
// joint by 8 % for the thumb, 15 % for the others.
std::array<bool, 5> extendedFingers(const Fingers& fingers, double wristX, double wristY);

// A point, an open palm held up, or a count of two to four; nothing for any other hand.
std::optional<Sample> classify(const Fingers& fingers, double wristX, double wristY, double atMs);

// Samples joined into gestures: like samples (kind and fingers) no more than 1.6 steps
// apart make one run, kept when it lasts minMs or more and starts gapMs or more after
// the last gesture kept.
std::vector<Gesture> gestures(std::vector<Sample> samples, double stepMs, double minMs, double gapMs);

// What the finder is called with: a step of 250 ms, at most 2400 samples, gestures of
// 500 ms or more, 3 s apart.
inline constexpr double kStepMs = 250;
inline constexpr std::size_t kMostSamples = 2400;
inline constexpr double kShortestMs = 500;
inline constexpr double kGapMs = 3000;

}  // namespace GestureFinder

}  // namespace brevanto
