#pragma once
// Thread: main for every call. Plays a built composition's sound on the default
// output (QAudioSink, 48 kHz float stereo) at a rate, its pitch kept, in step with
// the player's clock. The sound is mixed ahead on a feeder thread into a ring; the
// sink lives on an output thread of its own, so that neither the sound server's
// round trips (opening a stream waits for the server) nor the sink's destructor
// (which runs an event loop) ever run on the main thread. The clock never waits for
// the sound: sound that falls behind it is skipped, sound ahead of it waits.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QObject>

#include "compositor/CompositionPlan.h"
#include "player/TimeSource.h"

class QThread;

namespace brevanto {

class SoundOutput : public QObject {
  Q_OBJECT
 public:
  static constexpr double kRingMs = 400;    // mixed ahead of the sink at most
  static constexpr double kPrerollMs = 40;  // mixed before playing starts, when it comes in time
  static constexpr double kSinkMs = 100;    // held by the sink and the sound server
  // Heard further than this from the clock, the sound is put back in step.
  static constexpr double kSlackMs = 50;

  // `clock` is the time source of the player's clock.
  SoundOutput(std::shared_ptr<const BuiltComposition> item, std::shared_ptr<const TimeSource> clock,
              QObject* parent = nullptr);
  // Releases the sink on its own thread and waits for it.
  ~SoundOutput() override;

  // Whether the composition has any sound to play.
  bool hasSound() const { return hasSound_; }

  // Stops playing and mixes from `fromMs` of the edit on, at `rate`.
  void prepare(double fromMs, double rate);
  // How much is mixed and waiting, in ms of output.
  double bufferedMs() const;
  // Plays what is mixed on the default output, in step with a clock that reads
  // edit time `editMs` at time `atMs` of the time source and runs at the rate.
  // The output opens on its own thread; false when there is no output or it cannot
  // take the format (then nothing plays).
  bool start(double editMs, double atMs);
  // Silence at once; the sink stops on its thread a little later (soon played
  // again, it goes on without waiting for the sound server).
  void stop();
  // Stops and closes the sink and waits for it; the next start opens a new one.
  void release();
  // The edit time heard now, while the edit's sound reaches the output in step
  // with the clock.
  std::optional<double> heardMs() const;

 signals:
  // The output stopped by itself while playing (a device gone, a server lost).
  void failed();

 private:
  class Ring;
  class Device;
  class Output;
  void feed();
  std::size_t pull(float* out, std::size_t frames, std::int64_t queuedFrames);

  std::shared_ptr<const BuiltComposition> item_;
  std::shared_ptr<const TimeSource> clock_;
  bool hasSound_ = false;
  std::unique_ptr<Ring> ring_;
  QThread* thread_ = nullptr;  // the output's, made at the first start
  Output* output_ = nullptr;

  // Shared by the main thread, the feeder and the output, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;
  std::int64_t position_ = 0;   // composition frame (48 kHz) the feeder mixes from
  double ringFromMs_ = 0;       // edit time of the ring's first frame of this generation
  std::int64_t ringTaken_ = 0;  // frames of this generation taken from the ring (heard or skipped)
  double rate_ = 1;
  bool active_ = false;
  bool quit_ = false;
  bool playing_ = false;  // the clock runs: hand out sound in step with it
  double anchorEditMs_ = 0, anchorAtMs_ = 0;
  // The last hand-out of the edit's sound: edit time heard at time `heardAtMs_`.
  std::optional<double> heardEditMs_;
  double heardAtMs_ = 0;
  std::thread feeder_;
};

}  // namespace brevanto
