#pragma once
// Thread: main for every call (the sink pulls on the main thread); the sound is
// mixed ahead on a feeder thread of its own into a ring buffer. Plays a built
// composition's sound on the default output (QAudioSink, 48 kHz float stereo) at a
// rate, its pitch kept, and tells how much of it has been heard: the player's clock
// while it plays.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>

#include "compositor/CompositionPlan.h"

class QAudioSink;

namespace brevanto {

class SoundOutput : public QObject {
  Q_OBJECT
 public:
  static constexpr double kRingMs = 400;    // mixed ahead of the sink at most
  static constexpr double kPrerollMs = 100;  // mixed before the sink starts

  explicit SoundOutput(std::shared_ptr<const BuiltComposition> item, QObject* parent = nullptr);
  ~SoundOutput() override;

  // Whether the composition has any sound to play.
  bool hasSound() const { return hasSound_; }

  // Stops playing and mixes from `fromMs` of the edit on, at `rate`.
  void prepare(double fromMs, double rate);
  // How much is mixed and waiting, in ms of output.
  double bufferedMs() const;
  // Starts playing what is mixed on the default output; false when there is no
  // output or it cannot be opened (then nothing plays).
  bool start();
  void stop();
  bool isPlaying() const;
  // Edit time heard since start: output played so far, times the rate.
  double playedMs() const;

 signals:
  // The output stopped by itself while playing (a device gone, a server lost).
  void failed();

 private:
  class Ring;
  class Device;
  void feed();

  std::shared_ptr<const BuiltComposition> item_;
  bool hasSound_ = false;
  std::unique_ptr<Ring> ring_;
  std::unique_ptr<Device> device_;
  QPointer<QAudioSink> sink_;
  bool stopping_ = false;
  double rate_ = 1;

  // The feeder's job, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;
  std::int64_t position_ = 0;  // composition frame (48 kHz) to mix from
  double feedRate_ = 1;
  bool active_ = false;
  bool quit_ = false;
  std::thread feeder_;

  // Smoothing of the played position between the sink's reads.
  mutable std::int64_t lastPlayed_ = -1;
  mutable double lastChangeMs_ = 0;
};

}  // namespace brevanto
