/*
 * Plays two videos as a pair that loops on the second one's end. `start` drops the old players,
 * waits for the poster frame in `run`, then creates and plays both, and `restart` rewinds them
 * each time the result ends. The generation counter ties these steps together: each carries the
 * token it began with and gives up once the counter has moved on.
 */
#include "generatewindows/remixview/LoopingPair.h"

#include "generate/inputs/FirstFrame.h"
#include "platform/async/OffMainThread.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

QCoro::Task<QImage> platformFirstFrame(fs::path file) {
  auto grabbing = [file] { return grabFirstFrame(file); };
  QCoro::Task<QImage> grabbed = offMainThread(std::move(grabbing));
  co_return co_await std::move(grabbed);
}

}  // namespace

LoopingPair::LoopingPair(LoopPlayerMaker make, FirstFrame firstFrame, QObject* parent)
    : QObject(parent), make_(std::move(make)), firstFrame_(std::move(firstFrame)) {
  if (!make_) make_ = makeMediaLoopPlayer;
  if (!firstFrame_) firstFrame_ = platformFirstFrame;
}

LoopingPair::~LoopingPair() { stop(); }

// The counter moves before the players go, so a waiting `run` or a pending seek finds its token
// outdated. `changed` is emitted only if a player existed.
void LoopingPair::stop() {
  ++generation_;
  if (before_) before_->pause();
  if (after_) after_->pause();
  const bool had = before_ || after_;
  before_.reset();
  after_.reset();
  if (had) emit changed();
}

QCoro::Task<> LoopingPair::start(fs::path before, fs::path after) {
  stop();
  // From generation 0, `stop` makes it 1 and this makes it 2, the token of the new run.
  const std::int64_t token = ++generation_;
  return run(QPointer<LoopingPair>(this), std::move(before), std::move(after), token);
}

QCoro::Task<> LoopingPair::run(QPointer<LoopingPair> self, fs::path before, fs::path after, std::int64_t token) {
  QImage poster;
  try {
    QCoro::Task<QImage> grabbing = self->firstFrame_(after);
    poster = co_await std::move(grabbing);
  } catch (const std::exception&) {
    // A failed grab only costs the poster; both videos still play.
    poster = QImage();
  }
  // Superseded while the frame was made: neither the poster nor the players change.
  if (!self || self->generation_ != token) co_return;
  self->poster_ = poster;
  self->before_ = self->make_(before, true);
  self->after_ = self->make_(after, false);
  LoopPlayer* result = self->after_.get();
  // Only the result's end restarts the pair; the reference holds its last frame.
  connect(result, &LoopPlayer::ended, self, [pair = self.data(), token] { pair->restart(token); });
  self->before_->play();
  self->after_->play();
  emit self->changed();
}

void LoopingPair::restart(std::int64_t token) {
  if (generation_ != token || !before_ || !after_) return;
  const QPointer<LoopingPair> self(this);
  // The seeks are chained so that both players are back at the start before either plays. Each
  // callback checks again, because the pair may have been stopped or deleted during a seek.
  before_->seekToStart([self, token] {
    if (!self || self->generation_ != token || !self->after_) return;
    self->after_->seekToStart([self, token] {
      if (!self || self->generation_ != token || !self->before_ || !self->after_) return;
      self->before_->play();
      self->after_->play();
    });
  });
}

}  // namespace brevanto
