#pragma once
// Thread: any; each meter or limiter is a plain value owned by one task at a time.
// Integrated loudness by ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms,
// absolute and relative gates) with the sample peak, and the limiter that holds a
// made-up gain under a fixed ceiling. Both take interleaved 32-bit float samples
// at 48 kHz; the filters are the fixed 48 kHz set.

#include <cstddef>
#include <optional>
#include <vector>

namespace brevanto {

class LoudnessMeter {
 public:
  static constexpr int kSampleRate = 48'000;
  static constexpr int kSubBlockFrames = 4'800;  // 100 ms

  explicit LoudnessMeter(int channels = 2);

  // Feeds whole frames of interleaved samples; trailing floats that do not make a
  // whole frame are dropped, not kept for the next call. A sample that is not a
  // finite number counts as silence.
  void add(const float* samples, std::size_t count);

  // The integrated loudness in LUFS; none with fewer than four finished sub-blocks
  // or when every block falls below a gate.
  std::optional<double> integratedLUFS() const;

  // The largest magnitude of any input sample so far, before filtering.
  double peak() const { return peak_; }
  int channels() const { return channels_; }
  std::size_t subBlockCount() const { return subBlocks_.size(); }

 private:
  // One second-order section in transposed direct form II.
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double operator()(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };

  int channels_;
  std::vector<Biquad> shelf_;
  std::vector<Biquad> highPass_;
  std::vector<std::vector<double>> subBlocks_;  // mean squares per channel of each 100 ms
  std::vector<double> running_;                 // sums of squares of the unfinished sub-block
  int count_ = 0;                               // frames in the unfinished sub-block
  double peak_ = 0;
};

class LoudnessLimiter {
 public:
  static constexpr double kCeiling = 0.7943282347242815;             // -2 dBFS
  static constexpr double kRelease = 0.0002603827611897813;          // 80 ms at 48 kHz, per frame
  static constexpr double kLowestGainDB = -20, kHighestGainDB = 30;  // what callers clamp gains to

  explicit LoudnessLimiter(double gainDB, int channels = 2);

  // Applies the gain and holds every sample within the ceiling, in place: instant
  // attack, exponential release. The envelope carries over between calls, so one
  // limiter must see a stream's buffers in order.
  void process(float* samples, std::size_t count);

  double gain() const { return gain_; }
  double envelope() const { return envelope_; }

 private:
  double gain_;
  double ceiling_ = kCeiling;
  float ceilingSample_ = 0;  // the largest float within the ceiling
  int channels_;
  double envelope_ = 1;
  double release_ = kRelease;
};

}  // namespace brevanto
