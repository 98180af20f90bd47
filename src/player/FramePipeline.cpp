/*
 * Draws a composition's frames on a worker thread into a queue of at most kQueued pictures,
 * numbered by a grid that counts in whole fractions of a second. The player's calls change job_
 * under the mutex; the worker copies it, reads a chunk with the lock released, and queues each
 * frame before calling ready_. Taking frames makes room and lets a waiting worker go on. A changed
 * generation cancels work: the worker compares it before queueing a frame and again after each
 * chunk.
 */
#include "player/FramePipeline.h"

#include <algorithm>

namespace brevanto {

namespace {

// Thrown out of the reader's sink when a newer generation started: the reader
// finishes the frames it began and returns.
struct Superseded {};

// Built-in division cuts towards zero, so an inexact quotient with mixed signs is one too high: -7
// / 2 gives -3 and becomes -4. The 128 bits leave room for a time value multiplied by a timescale.
std::int64_t floorDiv(__int128 num, __int128 den) {
  const __int128 q = num / den;
  return static_cast<std::int64_t>((num % den != 0 && ((num < 0) != (den < 0))) ? q - 1 : q);
}

}  // namespace

PlaybackGrid::PlaybackGrid(const BuiltComposition& built)
    : frameDuration(built.videoComposition.frameDuration), duration(built.instruction()->timeRange().duration) {}

std::int64_t PlaybackGrid::count() const {
  if (!(duration > MediaTime::zero()) || frameDuration.value <= 0) return 0;
  const __int128 num = static_cast<__int128>(duration.value) * frameDuration.timescale;
  const __int128 den = static_cast<__int128>(duration.timescale) * frameDuration.value;
  // Rounds up, because a frame that starts before the end counts even when it is cut short: at
  // 1/30 s, 100 ms gives 3 frames and 101 ms gives 4.
  return floorDiv(num + den - 1, den);
}

std::int64_t PlaybackGrid::indexAt(double ms) const {
  const std::int64_t n = count();
  if (n == 0) return 0;
  const MediaTime t = MediaTime::fromMs(std::max(0.0, ms));
  const std::int64_t index = floorDiv(static_cast<__int128>(t.value) * frameDuration.timescale,
                                      static_cast<__int128>(t.timescale) * frameDuration.value);
  // A time at or past the end would name a frame that does not exist; it gets the last one.
  return std::clamp<std::int64_t>(index, 0, n - 1);
}

MediaTime PlaybackGrid::timeOf(std::int64_t index) const {
  return MediaTime{index * frameDuration.value, frameDuration.timescale};
}

FramePipeline::FramePipeline(std::shared_ptr<const BuiltComposition> item, RenderContext size,
                             VideoDecoder::Options decoding, std::function<void()> ready)
    : item_(std::move(item)), grid_(*item_), decoding_(decoding), ready_(std::move(ready)), size_(size) {
  // Started last, when the members run() uses are set. The grid has already read *item_, so the
  // item must not be null.
  worker_ = std::thread([this] { run(); });
}

FramePipeline::~FramePipeline() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void FramePipeline::start(std::uint64_t generation, std::int64_t index, bool onward) {
  {
    std::lock_guard lock(mutex_);
    job_ = Job{generation, std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(0, grid_.count() - 1)), onward,
               grid_.count() > 0};
    queue_.clear();
    // A clock left from before a seek back would drag the new job forward: with 300 still here, a
    // start at 10 would jump to 300.
    clock_ = -1;
  }
  wake_.notify_all();
}

void FramePipeline::hold(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    job_.generation = generation;
    job_.active = false;
    queue_.clear();
  }
  // This also wakes a worker waiting on a full queue, which then gives up its chunk.
  wake_.notify_all();
}

void FramePipeline::clockAt(std::int64_t index) {
  std::lock_guard lock(mutex_);
  clock_ = index;
}

void FramePipeline::setSize(RenderContext size) {
  std::lock_guard lock(mutex_);
  size_ = size;
  sizeChanged_ = true;
}

std::vector<FramePipeline::Frame> FramePipeline::take(std::int64_t upTo) {
  std::vector<Frame> out;
  {
    std::lock_guard lock(mutex_);
    while (!queue_.empty() && queue_.front().index <= upTo) {
      if (queue_.front().generation == job_.generation) out.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
  }
  wake_.notify_all();
  return out;
}

bool FramePipeline::hasFrame() const {
  std::lock_guard lock(mutex_);
  return std::any_of(queue_.begin(), queue_.end(), [&](const Frame& f) { return f.generation == job_.generation; });
}

std::optional<std::string> FramePipeline::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void FramePipeline::run() {
  std::unique_ptr<CompositionReader> reader;
  std::size_t kept = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || job_.active; });
    if (quit_) break;
    Job job = job_;
    // Drawing that fell behind the clock goes on from the clock's own frame: a
    // clock that stands still (waiting for sound, or held by a test) still gets
    // the frame it shows.
    if (job.onward && clock_ > job.next + 1) job.next = std::min(clock_, grid_.count() - 1);
    const std::int64_t count = job.onward ? std::min(kChunk, grid_.count() - job.next) : 1;
    if (count <= 0) {
      job_.active = false;
      continue;
    }
    const bool resize = sizeChanged_;
    const RenderContext size = size_;
    // Cleared before the lock is released, so that a size set while this chunk is drawn is seen in
    // the next round.
    sizeChanged_ = false;
    lock.unlock();

    std::vector<MediaTime> times;
    for (std::int64_t i = 0; i < count; ++i) times.push_back(grid_.timeOf(job.next + i));
    bool finished = false;
    std::optional<std::string> failed;
    try {
      if (!reader) {
        CompositionReader::Options options;
        options.size = size;
        options.decoding = decoding_;
        // The preview is drawn smaller than the recording: the screen is decoded at
        // the size it shows there, not at its stored size first.
        options.screenAtShownSize = true;
        reader = std::make_unique<CompositionReader>(*item_, options);
      } else if (resize) {
        reader->setSize(size);
      }
      // Paused, single frames keep what they decoded on the way for steps back;
      // playing lets it go.
      if (const std::size_t keep = job.onward ? 0 : kKeptBehind; keep != kept) {
        reader->keepFramesBehind(keep);
        kept = keep;
      }
      reader->read(times, [&](std::size_t i, const RenderResult& result) {
        {
          std::unique_lock sinkLock(mutex_);
          // A chunk is longer than the queue, so the worker can stop here mid-chunk until take()
          // makes room, a new generation starts or the pipeline closes.
          wake_.wait(sinkLock, [&] { return quit_ || job_.generation != job.generation || queue_.size() < kQueued; });
          if (quit_ || job_.generation != job.generation) throw Superseded{};
          queue_.push_back(Frame{job.generation, job.next + static_cast<std::int64_t>(i), result.frame});
        }
        // Called after the sink's lock is gone: a callback that came straight back into take()
        // would otherwise deadlock.
        ready_();
      });
      finished = true;
    } catch (const Superseded&) {
    } catch (const Error& e) {
      failed = e.what();
    }
    lock.lock();
    // The job was replaced meanwhile: neither this chunk's progress nor its failure may touch the
    // new one.
    if (job_.generation != job.generation) continue;
    if (failed) {
      failure_ = failed;
      job_.active = false;
      lock.unlock();
      ready_();
      lock.lock();
    } else if (finished) {
      // Counted from the local copy, which may have jumped ahead to the clock.
      job_.next = job.next + count;
      if (!job.onward || job_.next >= grid_.count()) job_.active = false;
    }
  }
  lock.unlock();
  reader.reset();
}

}  // namespace brevanto
