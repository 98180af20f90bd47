#pragma once
// Thread: main; its pictures and sound are made on threads of their own. The
// editor's preview player: it plays one built composition (its item) at a rate,
// seeks to the exact frame, and shows frames by one clock: the steady clock (or a
// clock the caller gives, in tests), which never waits for pictures or sound.
// Frames drawn too late are dropped; the sound on the default output follows the
// clock, skipping what came too late. While playing it tells the time every 1/30 s;
// at the end of the item it pauses. Every seek starts a new generation of frames,
// so that frames asked for earlier are never shown after a later seek's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "compositor/CompositionReader.h"
#include "player/FramePipeline.h"
#include "player/TimeSource.h"

namespace brevanto {

class SoundOutput;

class Player : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 1000 / 30;  // the time is told this often while playing
  static constexpr double kFastestRate = 4;
  // Frames are drawn at most this large unless the view asks otherwise.
  static constexpr int kPreviewWidth = 1280, kPreviewHeight = 720;

  // Playing waits at most this long for its first frame and some sound.
  static constexpr double kLongestPrerollMs = 100;

  struct Environment {
    // The clock; null for the steady clock. A clock given here also keeps the
    // sound off, so that a test alone moves the time.
    std::shared_ptr<TimeSource> time;
    bool sound = true;  // play the sound on the default output when there is one
    VideoDecoder::Options decoding = CompositionReader::defaultDecoding();
  };

  // How playback went: frames shown, and frames of the time line that were due but
  // never shown (late, or skipped to catch up).
  struct Statistics {
    long shown = 0;
    long dropped = 0;
  };

  explicit Player(QObject* parent = nullptr);
  explicit Player(Environment environment, QObject* parent = nullptr);
  ~Player() override;

  // ---- the item ----------------------------------------------------------------------

  // Replaces the item (null: none). The new item starts at its beginning; the rate
  // stays, so a playing player plays on. The threads of the old item are stopped first.
  void setItem(std::shared_ptr<const BuiltComposition> item);
  const std::shared_ptr<const BuiltComposition>& item() const { return item_; }
  double durationMs() const { return grid_.durationMs(); }
  const PlaybackGrid& grid() const { return grid_; }

  // ---- playing -----------------------------------------------------------------------

  void play() { setRate(1); }
  void pause() { setRate(0); }
  // 0 pauses; above 0 plays at that speed (at most kFastestRate), the pitch kept.
  void setRate(double rate);
  double rate() const { return rate_; }
  // Moves to an edit time (held to the item) and shows the frame that starts at or
  // before it, exactly.
  void seek(double ms);
  // The time of the item now.
  double currentTimeMs() const;

  // ---- pictures ----------------------------------------------------------------------

  // The size frames are drawn at from now on (the view's pixels); by default the
  // item's size fitted into kPreviewWidth x kPreviewHeight.
  void setFrameSize(int width, int height);
  // The frame on screen (null before the first), and its number.
  std::shared_ptr<const ComposedFrame> frame() const { return frame_; }
  std::optional<std::int64_t> frameIndex() const { return frameIndex_; }

  Statistics statistics() const { return statistics_; }
  void resetStatistics() { statistics_ = {}; }
  // The edit time of the sound heard now, while the item's sound reaches the output
  // in step with the clock.
  std::optional<double> soundHeardMs() const;
  // Stops the sound and closes the output (a new one opens when playing starts
  // again). Done when the application is about to quit, before windows go: the
  // output's teardown runs an event loop of its own.
  void releaseSound();
  // Why frames stopped coming: a source of the item that could not be read.
  std::optional<std::string> failure() const;

 signals:
  void rateChanged(double rate);
  // The time, every kTickMs while playing and once when playing stops.
  void timeTick(double ms);
  void frameChanged();

 private:
  void present();
  void show(const FramePipeline::Frame& frame);
  // A new generation of frames from a time.
  void restart(double fromMs);
  // Pauses or plays on from a time whose frame is on screen, keeping the frames
  // drawn ahead.
  void carryOn(double fromMs);
  void startPlaying(bool onScreen);
  void startClock();
  double clockMs() const;
  void stopAtEnd();
  RenderContext frameSize() const;

  Environment environment_;
  std::shared_ptr<TimeSource> steady_;
  std::shared_ptr<const BuiltComposition> item_;
  PlaybackGrid grid_;
  std::unique_ptr<FramePipeline> pipeline_;
  std::unique_ptr<SoundOutput> sound_;
  std::uint64_t generation_ = 0;
  double rate_ = 0;
  double positionMs_ = 0;  // the time while the clock does not run
  // The running clock: edit time anchorMs_ at time source's anchorWallMs_.
  bool running_ = false;
  bool prerolling_ = false;
  bool firstOnScreen_ = false;  // playing started on the frame on screen
  bool onward_ = false;         // the frames being drawn go on from the frame on screen
  double prerollStartMs_ = 0;
  double anchorMs_ = 0;
  double anchorWallMs_ = 0;
  bool soundFailed_ = false;
  std::optional<RenderContext> requestedSize_;
  std::shared_ptr<const ComposedFrame> frame_;
  std::optional<std::int64_t> frameIndex_;
  std::optional<std::int64_t> drawing_;     // paused: the frame asked of the pipeline, not yet on screen
  std::optional<std::int64_t> playedFrom_;  // the last frame shown since playing started
  Statistics statistics_;
  QTimer presenter_;
  QTimer ticker_;
};

}  // namespace brevanto
