/*
 * Plays a composition by computing its time from a clock and showing the newest frame due at that
 * time. Seeks, new items and rate changes go through restart(), which asks the pipeline for a new
 * generation, or carryOn(), which keeps the one being drawn. Playing then begins with a preroll,
 * in which the time stands still until present() finds a picture and sound ready, or has waited
 * long enough, and starts the clock. From there the presenter timer polls present() until the end,
 * where playback pauses.
 */
#include "player/Player.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

#include "player/SoundOutput.h"

namespace brevanto {

namespace {

// Frames are looked for this often while playing.
constexpr int kPresentMs = 4;

}  // namespace

Player::Player(QObject* parent) : Player(Environment{}, parent) {}

Player::Player(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      steady_(environment_.time ? environment_.time : std::make_shared<SteadyTimeSource>()) {
  if (environment_.time) environment_.sound = false;
  presenter_.setTimerType(Qt::PreciseTimer);
  presenter_.setInterval(kPresentMs);
  connect(&presenter_, &QTimer::timeout, this, &Player::present);
  ticker_.setTimerType(Qt::PreciseTimer);
  ticker_.setInterval(kTickMs);
  connect(&ticker_, &QTimer::timeout, this, [this] { emit timeTick(currentTimeMs()); });
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &Player::releaseSound);
}

Player::~Player() {
  presenter_.stop();
  ticker_.stop();
  // Joins the worker, so that its ready callback no longer runs when the rest of the player goes.
  pipeline_.reset();
  sound_.reset();
}

void Player::setItem(std::shared_ptr<const BuiltComposition> item) {
  pipeline_.reset();
  sound_.reset();
  item_ = std::move(item);
  grid_ = item_ ? PlaybackGrid(*item_) : PlaybackGrid{};
  // Without this, restart(0) would take the old item's frame 0 for the new one and draw nothing.
  // The old picture itself stays in frame_ until a new one comes.
  frameIndex_.reset();
  drawing_.reset();
  soundFailed_ = false;
  if (item_) {
    // The callback runs on the pipeline's worker; the queued call moves it to the player's thread.
    pipeline_ = std::make_unique<FramePipeline>(item_, frameSize(), environment_.decoding, [this] {
      QMetaObject::invokeMethod(this, &Player::present, Qt::QueuedConnection);
    });
    if (environment_.sound) {
      sound_ = std::make_unique<SoundOutput>(item_, steady_);
      // The picture goes on without it.
      connect(sound_.get(), &SoundOutput::failed, this, [this] { soundFailed_ = true; });
    }
  }
  restart(0);
}

void Player::setRate(double rate) {
  // NaN, infinite and negative rates pause; 10 becomes 4.
  rate = std::isfinite(rate) && rate > 0 ? std::min(rate, kFastestRate) : 0;
  if (rate == rate_) return;
  // Read before rate_ changes, since the running clock multiplies by it.
  const double now = currentTimeMs();
  const std::int64_t index = grid_.indexAt(now);
  // The frame of this moment, when it was drawn ahead.
  if (pipeline_ && onward_ && rate_ > 0) {
    const auto frames = pipeline_->take(index);
    if (!frames.empty() && frames.back().index == index) show(frames.back());
  }
  rate_ = rate;
  // Pausing on that frame, or playing on from it, keeps what was drawn ahead: the
  // decoder goes on where it was instead of seeking back.
  if (pipeline_ && onward_ && frameIndex_ == index)
    carryOn(now);
  else
    restart(now);
  emit rateChanged(rate_);
  if (rate_ == 0) emit timeTick(positionMs_);
}

void Player::seek(double ms) { restart(std::isfinite(ms) ? ms : 0); }

double Player::currentTimeMs() const { return std::clamp(clockMs(), 0.0, std::max(0.0, grid_.durationMs())); }

double Player::clockMs() const {
  if (!running_) return positionMs_;
  // With an anchor of 2000 ms, 500 ms later at rate 2 the time is 3000 ms.
  return anchorMs_ + (steady_->nowMs() - anchorWallMs_) * rate_;
}

std::optional<double> Player::soundHeardMs() const {
  if (!running_ || !sound_) return std::nullopt;
  return sound_->heardMs();
}

void Player::releaseSound() {
  if (sound_) sound_->release();
}

void Player::restart(double fromMs) {
  const double position = std::clamp(fromMs, 0.0, std::max(0.0, grid_.durationMs()));
  // Paused, a frame asked for while it is being drawn (a new item is moved to the
  // playhead as it comes) is waited for, not drawn a second time.
  if (pipeline_ && rate_ <= 0 && drawing_ == grid_.indexAt(position) && !pipeline_->failure()) {
    // The time still moves within the frame: at 1/30 s, 40 ms and 60 ms both show frame 1.
    positionMs_ = position;
    return;
  }
  drawing_.reset();
  ++generation_;
  positionMs_ = position;
  running_ = prerolling_ = onward_ = false;
  if (sound_) sound_->stop();
  if (!pipeline_ || rate_ <= 0) {
    presenter_.stop();
    ticker_.stop();
    if (!pipeline_) return;
    // Paused: the exact frame, unless it is the one on screen.
    const std::int64_t index = grid_.indexAt(positionMs_);
    if (frameIndex_ == index) {
      // Nothing needs drawing, but the new generation must still reach the pipeline, or frames
      // asked for earlier could arrive.
      pipeline_->hold(generation_);
    } else {
      pipeline_->start(generation_, index, false);
      drawing_ = index;
    }
    return;
  }
  // The frame on screen is the first one: drawing goes on from the next.
  const std::int64_t index = grid_.indexAt(positionMs_);
  const bool onScreen = frameIndex_ == index;
  pipeline_->start(generation_, onScreen ? std::min(index + 1, grid_.count() - 1) : index, true);
  onward_ = true;
  startPlaying(onScreen);
}

// The pipeline is left alone: its generation and queue stay, and onward_ stays true, so a later
// setRate() can carry on again. While paused the worker fills the queue and then waits.
void Player::carryOn(double fromMs) {
  positionMs_ = fromMs;
  running_ = prerolling_ = false;
  if (sound_) sound_->stop();
  if (rate_ <= 0) {
    presenter_.stop();
    ticker_.stop();
    return;
  }
  startPlaying(true);
}

void Player::startPlaying(bool onScreen) {
  firstOnScreen_ = onScreen;
  if (sound_ && sound_->hasSound() && !soundFailed_) sound_->prepare(positionMs_, rate_);
  prerolling_ = true;
  prerollStartMs_ = steady_->nowMs();
  // Drops are counted from the frame on screen; without one, the first frame shown has nothing to
  // be compared with.
  playedFrom_ = onScreen ? frameIndex_ : std::nullopt;
  presenter_.start();
  ticker_.start();
}

void Player::startClock() {
  prerolling_ = false;
  running_ = true;
  anchorMs_ = positionMs_;
  anchorWallMs_ = steady_->nowMs();
  // The sound gets the same pair of anchors as the picture. If it cannot start, it is left out
  // until the next item.
  if (sound_ && sound_->hasSound() && !soundFailed_) soundFailed_ = !sound_->start(anchorMs_, anchorWallMs_);
}

void Player::present() {
  // A call queued by the worker can arrive after its pipeline is gone.
  if (!pipeline_) return;
  if (rate_ <= 0) {
    // Frames drawn ahead wait for playing to go on.
    const auto frames = pipeline_->take(grid_.indexAt(positionMs_));
    if (!frames.empty()) show(frames.back());
    return;
  }
  if (prerolling_) {
    const bool pictures = firstOnScreen_ || pipeline_->hasFrame() || pipeline_->failure();
    const bool sound =
        !sound_ || !sound_->hasSound() || soundFailed_ || sound_->bufferedMs() >= SoundOutput::kPrerollMs;
    // Past the longest wait the clock starts anyway, so slow decoding or a slow sound cannot hold
    // playback back.
    if (!(pictures && sound) && steady_->nowMs() - prerollStartMs_ < kLongestPrerollMs) return;
    startClock();
  }
  double t = clockMs();
  const bool ended = t >= grid_.durationMs();
  if (ended) t = grid_.durationMs();
  const std::int64_t index = grid_.indexAt(t);
  // Told before take(), which wakes the worker: its next chunk can then already jump to this
  // frame.
  pipeline_->clockAt(index);
  const auto frames = pipeline_->take(index);
  // When several frames are due, only the newest is shown; show() counts the others as dropped.
  if (!frames.empty()) show(frames.back());
  if (ended) stopAtEnd();
}

void Player::show(const FramePipeline::Frame& frame) {
  if (running_) {
    // After frame 10, showing frame 13 adds 2, for frames 11 and 12.
    if (playedFrom_ && frame.index > *playedFrom_ + 1) statistics_.dropped += frame.index - *playedFrom_ - 1;
    playedFrom_ = frame.index;
    ++statistics_.shown;
  }
  frameIndex_ = frame.index;
  if (drawing_ == frame.index) drawing_.reset();
  // A frame without a picture still moves the index on, while the last good picture stays.
  if (frame.picture) frame_ = frame.picture;
  emit frameChanged();
}

void Player::stopAtEnd() {
  // Set first, so that restart() takes its paused path and asks for the last frame if it is not on
  // screen yet.
  rate_ = 0;
  restart(grid_.durationMs());
  emit rateChanged(rate_);
  emit timeTick(positionMs_);
}

void Player::setFrameSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Remembered for later items too. While playing, the pipeline takes the size up with its next
  // chunk, without a restart.
  requestedSize_ = RenderContext{width, height};
  if (!pipeline_) return;
  pipeline_->setSize(*requestedSize_);
  if (rate_ <= 0) {
    frameIndex_.reset();  // drawn again at the new size
    // Otherwise restart() would go on waiting for the frame already asked for at the old size.
    drawing_.reset();
    restart(positionMs_);
  }
}

RenderContext Player::frameSize() const {
  if (requestedSize_) return *requestedSize_;
  if (!item_) return {kPreviewWidth, kPreviewHeight};
  const double w = item_->videoComposition.renderSize.width, h = item_->videoComposition.renderSize.height;
  if (!(w > 0 && h > 0)) return {kPreviewWidth, kPreviewHeight};
  // Shrinks but does not enlarge, then rounds each side to an even number of at least 2: 1920 x
  // 1080 becomes 1280 x 720, and 1080 x 1920 becomes 406 x 720, from 405.
  const double scale = std::min({1.0, kPreviewWidth / w, kPreviewHeight / h});
  auto even = [](double side) { return std::max(2, static_cast<int>(std::lround(side / 2)) * 2); };
  return {even(w * scale), even(h * scale)};
}

std::optional<std::string> Player::failure() const { return pipeline_ ? pipeline_->failure() : std::nullopt; }

}  // namespace brevanto
