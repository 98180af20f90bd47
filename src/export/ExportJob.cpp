/*
 * Runs one export as a loop on the caller's thread: pictures arrive through a bounded queue that a
 * second thread fills, go to the writer, and after each one the sound is written to a little past
 * that picture's end. When the pictures end, the remaining sound and any closing silence follow,
 * the writer finishes, and only then does the partial file get its name. The queue's state is
 * shared under one mutex and condition variable; the sound is handled on the caller's thread
 * alone.
 */
#include "export/ExportJob.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "export/ExportError.h"
#include "export/MovieWriter.h"
#include "foundation/PartialFiles.h"
#include "model/project/OutputFile.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(2);
// The sound is written this far ahead of the pictures, so the muxer interleaves
// them closely.
constexpr std::int64_t kSoundLead = ExportJob::kSampleRate / 4;
// The last report during the render stays this far below 1, so that the final 1.0
// is a step like the others.
constexpr double kSmallestStep = 0.01;

std::string errnoText(int code) { return std::strerror(code); }

// The movie's partial file, or the exporter's sentence when the folder takes none.
PartialFile partialFileFor(const fs::path& destination) {
  try {
    return PartialFile(destination);
  } catch (const std::system_error& e) {
    throw ExportError::cannotWrite(errnoText(e.code().value()));
  }
}

// Pictures read on their own thread, a few ahead of the encoder.
class PictureQueue {
 public:
  explicit PictureQueue(PictureSource& source) {
    thread_ = std::thread([this, &source] {
      try {
        source.read([this](SourcePicture p) {
          const std::size_t size = bytesOf(p);
          std::unique_lock lock(mutex_);
          // An empty queue takes a picture of any size, so a huge one can't block for good.
          // Unpadded 1920 x 1080 RGBA takes 8,294,400 bytes, so two fit in the 16,777,216 allowed
          // and a third waits; in 4:2:0 a picture takes 3,110,400 and the count of four is the
          // limit.
          changed_.wait(lock, [&] {
            return pictures_.empty() ||
                   (pictures_.size() < ExportJob::kPicturesAhead && bytes_ + size <= ExportJob::kPictureBytesAhead) ||
                   stop_;
          });
          // The sink has no return value to ask for a stop, so the exception unwinds read() from
          // inside its callback.
          if (stop_) throw Stopped{};
          pictures_.push_back(std::move(p));
          bytes_ += size;
          changed_.notify_all();
        });
      } catch (const Stopped&) {
      } catch (...) {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~PictureQueue() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    // stop_ is looked at only when a picture is handed over, so this can wait while the source is
    // still making one.
    thread_.join();
  }

  enum class Got { picture, none, end };
  // Waits a moment for the next picture. At the end, a reading failure is thrown.
  Got next(SourcePicture& out) {
    std::unique_lock lock(mutex_);
    // The short timeout matters for cancel(), which only sets a flag and wakes nobody: run() gets
    // none back and looks at the flag again.
    changed_.wait_for(lock, kIdleWait, [&] { return !pictures_.empty() || ended_; });
    if (!pictures_.empty()) {
      out = std::move(pictures_.front());
      pictures_.pop_front();
      bytes_ -= bytesOf(out);
      changed_.notify_all();
      return Got::picture;
    }
    if (!ended_) return Got::none;
    // Pictures read before a failure are handed out first; the error comes once the queue is
    // empty.
    if (error_) std::rethrow_exception(error_);
    return Got::end;
  }

 private:
  struct Stopped {};
  static std::size_t bytesOf(const SourcePicture& p) {
    const std::size_t rows = static_cast<std::size_t>(std::max<std::ptrdiff_t>(p.bytesPerRow, 0)) *
                             static_cast<std::size_t>(std::max(p.height, 0));
    return p.chromaU != nullptr ? rows + rows / 2 : rows;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<SourcePicture> pictures_;
  std::size_t bytes_ = 0;
  bool stop_ = false;
  bool ended_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

// The sound side of a run: buffers read one at a time, holes filled with silence in
// pieces, the limiter applied to the mixed sound and never to the silence.
struct ExportJob::Run {
  Run(ExportJob& j, MovieWriter& w) : job(j), writer(w) {}
  ExportJob& job;
  MovieWriter& writer;
  std::int64_t durationFrames = 0;
  bool done = false;
  bool exhausted = false;
  std::optional<std::pair<std::int64_t, std::vector<float>>> pending;  // start frame, samples
  std::int64_t writtenEnd = 0;
  std::vector<float> silence = std::vector<float>(2 * ExportJob::kSilencePiece, 0.0f);

  // One turn of the sound.
  void step() {
    // A turn does one thing: fetch a buffer, write a piece of silence, or write the buffer. That
    // lets run() look at cancelled_ between turns once the pictures have ended.
    if (!pending && !exhausted) {
      std::vector<float> samples;
      std::int64_t start = 0;
      if (job.sound_->next(samples, start))
        pending.emplace(start, std::move(samples));
      else
        exhausted = true;
      return;
    }
    // With no buffer left the target is the movie's end, so the same branch pads the tail. A first
    // buffer at frame 12,000 gets silence of 4,800, 4,800 and 2,400 frames before it, in three
    // turns.
    const std::int64_t target = pending ? pending->first : durationFrames;
    const std::int64_t gap = target - writtenEnd;
    if (gap > ExportJob::kLargestUnfilledGap) {
      const std::int64_t frames = std::min(gap, ExportJob::kSilencePiece);
      writer.appendAudio(silence.data(), static_cast<std::size_t>(frames));
      writtenEnd += frames;
      return;
    }
    if (pending) {
      auto& [start, samples] = *pending;
      // Sound already written is not written again: the times of a stream only rise.
      const std::int64_t overlap = std::min<std::int64_t>(writtenEnd - start, std::int64_t(samples.size() / 2));
      std::size_t from = 0;
      if (overlap > 0) {
        from = static_cast<std::size_t>(2 * overlap);
        start += overlap;
      }
      const std::size_t frames = (samples.size() - from) / 2;
      job.limit(samples.data() + from, samples.size() - from);
      writer.appendAudio(samples.data() + from, frames);
      writtenEnd = start + static_cast<std::int64_t>(frames);
      pending.reset();
      return;
    }
    done = true;  // exhausted and padded to the end
  }
};

ExportJob::ExportJob(std::unique_ptr<PictureSource> pictures, std::unique_ptr<SoundSource> sound, ExportPreset preset,
                     ExportPlan plan, ExportDestination destination, std::optional<double> gainDB)
    : pictures_(std::move(pictures)),
      sound_(std::move(sound)),
      preset_(preset),
      plan_(std::move(plan)),
      destination_(std::move(destination)) {
  // Presence counts, not the value: a gain of 0 dB still makes a limiter.
  if (gainDB) limiter_.emplace(*gainDB);
}

ExportJob::~ExportJob() = default;

void ExportJob::limit(float* samples, std::size_t count) {
  if (limiter_) limiter_->process(samples, count);
}

void ExportJob::checkDestination(const ExportDestination& destination) {
  try {
    // A held name decides by its own rule, and replaceExisting is then not looked at.
    const bool replacing =
        destination.name ? destination.name->rule() != WhenTaken::refused : destination.replaceExisting;
    OutputFile::check(destination.file, replacing);
  } catch (const OutputFileError& e) {
    throw ExportError::cannotWrite(e.reason());
  }
}

void ExportJob::finish(PartialFile& partial, const ExportDestination& destination) {
  if (destination.name)
    destination.name->fill(partial);
  else
    partial.moveTo(destination.file, destination.replaceExisting);
}

fs::path ExportJob::run(MediaTime duration, const std::function<void(double)>& progress) {
  const fs::path& destination = destination_.file;
  checkDestination(destination_);

  // Declared before the writer and so destroyed after it: the writer is gone before the partial
  // file's own cleanup runs.
  PartialFile partial = partialFileFor(destination);
  MovieWriter::Settings settings;
  settings.codec = preset_.codec();
  settings.container = preset_.container();
  settings.width = static_cast<int>(plan_.size.width);
  settings.height = static_cast<int>(plan_.size.height);
  settings.fps = plan_.fps;
  if (plan_.videoBitrate) settings.videoBitRate = static_cast<std::int64_t>(*plan_.videoBitrate);
  settings.audio = sound_ != nullptr;
  MovieWriter writer(partial.path(), settings);

  Run sound(*this, writer);
  sound.durationFrames = duration.converted(kSampleRate).value;
  sound.done = sound_ == nullptr;
  // The floor keeps the division for progress defined when the duration is zero.
  const double seconds = std::max(duration.seconds(), 0.001);
  double reported = -1;
  try {
    PictureQueue queue(*pictures_);
    SourcePicture picture;
    for (;;) {
      if (cancelled_.load()) throw ExportError::cancelled();
      const auto got = queue.next(picture);
      if (got == PictureQueue::Got::end) break;
      if (got == PictureQueue::Got::none) continue;
      if (picture.chromaU != nullptr)
        writer.appendVideo(MovieWriter::Yuv420{picture.pixels, picture.bytesPerRow, picture.chromaU, picture.chromaV,
                                               picture.chromaBytesPerRow, picture.width, picture.height},
                           picture.owner, picture.time);
      else
        writer.appendVideo(picture.pixels, picture.bytesPerRow, picture.width, picture.height, picture.time);
      const double p = std::min(picture.time.seconds() / seconds, 1.0);
      if (p - reported >= kSmallestStep && 1.0 - p >= kSmallestStep) {
        reported = p;
        if (progress) progress(p);
      }
      // Where this picture stops being shown, in sound frames. At 30 fps the picture at 1 s ends
      // at 31/30 s, frame 49,600, so the sound is written to at least frame 61,600 unless it is
      // done earlier.
      const std::int64_t shownTo = (picture.time + MediaTime{1, plan_.fps}).converted(kSampleRate).value;
      while (!sound.done && sound.writtenEnd < shownTo + kSoundLead) sound.step();
      // Lets go of the picture's pixels before waiting for the next, rather than holding them
      // through the wait.
      picture = {};
    }
    while (!sound.done) {
      if (cancelled_.load()) throw ExportError::cancelled();
      sound.step();
    }
    // The last look at the flag: a cancel() after this no longer stops the export.
    if (cancelled_.load()) throw ExportError::cancelled();
    writer.finish();
  } catch (const ExportError&) {
    // Already a full sentence with its kind; the handlers below would put a second prefix before
    // it.
    throw;
  } catch (const MediaError& e) {
    throw ExportError::cannotRead(e.what());
  } catch (const std::exception& e) {
    throw ExportError::cannotWrite(e.what());
  }
  // The place may have changed while the movie was written.
  checkDestination(destination_);
  try {
    finish(partial, destination_);
  } catch (const std::system_error& e) {
    // A file can still appear between the check above and the move, which then reports EEXIST.
    if (e.code().value() == EEXIST) throw ExportError::fileInTheWay(destination.string());
    throw ExportError::cannotWrite("finish: " + errnoText(e.code().value()));
  }
  if (progress) progress(1.0);
  return destination;
}

}  // namespace brevanto
