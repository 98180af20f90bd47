#pragma once
// Thread: any. Where a player's time comes from: the steady clock of the machine,
// or a clock a test moves by hand.

#include <atomic>

namespace brevanto {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Milliseconds that only go forward; only differences count.
  virtual double nowMs() const = 0;
};

class SteadyTimeSource final : public TimeSource {
 public:
  double nowMs() const override;
};

// Stands still until moved.
class ManualTimeSource final : public TimeSource {
 public:
  double nowMs() const override { return now_.load(); }
  void advance(double ms) { now_.store(now_.load() + ms); }

 private:
  std::atomic<double> now_{0};
};

}  // namespace brevanto
