/*
 * Records a screen with optional system sound and microphone into one track file each, all placed
 * on one take clock. Samples arrive from the stream on a queue per track, are turned into take
 * time (or dropped when they lie outside the take) and go to that track's writer, the pictures by
 * way of a held-frame track that a timer also fills. start() and stop() run in turn on a control
 * queue, and a loop on a further queue keeps the stream's filter in step with the exclusions.
 * Callbacks hold the source weakly, so a running stream doesn't keep it alive. Stopping goes from
 * the producers to the writers: filter loop, stream, last held picture, then each file.
 */
#include "capture/screen/ScreenCaptureSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "log/Log.h"

namespace brevanto {

namespace {

TrackWriter::Audio audioKind(RecordingPreset preset) {
  return TrackWriter::Audio{compressesAudio(preset), kCompressedAudioBitRatePerChannel};
}

// The part of a sound buffer that lies in the take, with its take time: all of it
// when its first sample does; otherwise what comes from the take's start (or a
// resume) on, when that falls inside the buffer; nothing when none of it does.
std::optional<std::pair<AudioBufferRef, TakeTime>> partInTake(const AudioBufferRef& buffer,
                                                              const RecordingClock& clock) {
  // A buffer whose first sample is in the take is passed on whole, even when a pause begins inside
  // it.
  if (const auto t = clock.sampleTime(buffer->presentationTime)) return std::pair{buffer, *t};
  const std::int64_t frames = buffer->frameCount();
  // Written as a negated comparison so that a NaN rate is refused along with zero and negative
  // ones, before the divisions by it below.
  if (frames <= 0 || !(buffer->format->sampleRate > 0)) return std::nullopt;
  const double rate = buffer->format->sampleRate;
  const HostTime first = buffer->presentationTime;
  const HostTime end = first + HostTime(static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / rate));
  const Timebase timebase = clock.timebase();
  // The moments at which recording opens: the take's start and the end of each pause. In ascending
  // order, the first one that fits keeps the most sound.
  std::vector<HostTime> openings;
  if (timebase.start) openings.push_back(*timebase.start);
  for (const auto& pause : timebase.pauses) openings.push_back(pause.upper);
  std::sort(openings.begin(), openings.end());
  for (const HostTime opening : openings) {
    // The clock has already refused the first sample, so only an opening strictly inside the
    // buffer can save a part of it.
    if (opening <= first || opening >= end) continue;
    // Rounded up, so that no sample from before the opening gets in. At 48 kHz an opening 10.01 ms
    // into the buffer is 480.48 samples in: 481 are skipped, and the part begins 10,020,833 ns
    // after the buffer's first sample.
    const auto skip = static_cast<std::int64_t>(std::ceil(static_cast<double>((opening - first).count()) * rate / 1e9));
    // The opening comes after the last sample began; later openings would skip still more, so the
    // search ends here.
    if (skip >= frames) return std::nullopt;
    const HostTime from =
        first + HostTime(static_cast<std::int64_t>(std::llround(static_cast<double>(skip) * 1e9 / rate)));
    // Rounding must not put the lookup before the opening, where the clock gives no take time.
    const auto t = timebase.sampleTime(std::max(from, opening));
    if (!t) continue;
    auto part = std::make_shared<AudioSampleBuffer>();
    part->format = buffer->format;
    // The cut is made at a whole frame, so the channels stay in step.
    const std::size_t offset = static_cast<std::size_t>(skip) * buffer->format->bytesPerFrame();
    part->data.assign(buffer->data.begin() + static_cast<std::ptrdiff_t>(offset), buffer->data.end());
    part->presentationTime = from;
    return std::pair{AudioBufferRef(std::move(part)), *t};
  }
  return std::nullopt;
}

// For stopping the stream: a failure there must neither leave the destructor, which would end the
// program, nor keep stopNow() from finishing the files.
template <class F>
void ignoringErrors(F&& wait) {
  try {
    wait();
  } catch (const std::exception&) {
  }
}

}  // namespace

// The views point at string literals and stay valid for the whole run. A value outside the enum
// gives an empty text.
std::string_view captureErrorText(CaptureError error) {
  switch (error) {
    case CaptureError::alreadyRecording:
      return "A recording is already in progress.";
    case CaptureError::notPrepared:
      return "The recorder isn't ready yet.";
    case CaptureError::stopTimedOut:
      return "It didn't finish stopping in time.";
    case CaptureError::startTimedOut:
      return "It took too long to start.";
  }
  return {};
}

// The constructor is private, so std::make_shared can't be used. The source has to be owned by a
// shared_ptr because start() and stop() call shared_from_this().
std::shared_ptr<ScreenCaptureSource> ScreenCaptureSource::make(Configuration configuration,
                                                               CaptureTarget::Resolved resolved,
                                                               const std::filesystem::path& folder,
                                                               RecordingClock& clock, Environment environment) {
  return std::shared_ptr<ScreenCaptureSource>(
      new ScreenCaptureSource(std::move(configuration), std::move(resolved), folder, clock, std::move(environment)));
}

// Members are initialised in the order the class declares them, and this relies on it: rate and
// size come before the writers that use them, the queues before the writers, and the screen writer
// before the held-frame track that refers to it. A sound track that wasn't asked for has a null
// writer, which the other methods test instead of the configuration.
ScreenCaptureSource::ScreenCaptureSource(Configuration configuration, CaptureTarget::Resolved resolved,
                                         const std::filesystem::path& folder, RecordingClock& clock,
                                         Environment environment)
    : configuration_(std::move(configuration)),
      resolved_(std::move(resolved)),
      clock_(clock),
      environment_(std::move(environment)),
      framesPerSecond_(brevanto::framesPerSecond(configuration_.preset)),
      outputSize_(brevanto::outputSize(configuration_.preset, resolved_.nativePixels)),
      geometry_{resolved_.screenRect, outputSize_},
      screenWriter_(std::make_unique<TrackWriter>(
          folder / ProjectBundle::fileName(ProjectBundle::Track::screen),
          TrackWriter::Video{codec(configuration_.preset), outputSize_, framesPerSecond_,
                             screenBitRate(configuration_.preset, outputSize_), std::nullopt},
          screenQueue_)),
      systemWriter_(
          configuration_.captureSystemAudio
              ? std::make_unique<TrackWriter>(folder / ProjectBundle::fileName(ProjectBundle::Track::systemAudio),
                                              audioKind(configuration_.preset), systemQueue_)
              : nullptr),
      micWriter_(configuration_.captureMicrophone
                     ? std::make_unique<TrackWriter>(folder / ProjectBundle::fileName(ProjectBundle::Track::microphone),
                                                     audioKind(configuration_.preset), micQueue_)
                     : nullptr),
      track_(*screenWriter_, framesPerSecond_, kMostRepeats) {}

ScreenCaptureSource::~ScreenCaptureSource() {
  // A source let go without a stop leaves nothing running behind it.
  filterCancelled_ = true;
  filterQueue_.reset();
  // Null when start() never got as far as making a stream.
  if (stream_) ignoringErrors([&] { stream_->stopCapture().waitForFinished(); });
}

StreamConfiguration ScreenCaptureSource::streamConfiguration() const {
  StreamConfiguration c;
  c.width = static_cast<int>(outputSize_.width);
  c.height = static_cast<int>(outputSize_.height);
  c.framesPerSecond = framesPerSecond_;
  c.sourceRect = resolved_.sourceRect;
  c.queueDepth = 5;
  c.showsCursor = false;
  // ProRes 422 holds more colour detail than a 4:2:0 picture carries, so it is fed BGRA; the other
  // codecs get 4:2:0.
  c.pixelFormat = codec(configuration_.preset) == VideoCodec::proRes422Proxy ? StreamConfiguration::PixelFormat::bgra
                                                                             : StreamConfiguration::PixelFormat::yuv420;
  c.capturesAudio = configuration_.captureSystemAudio;
  c.excludesCurrentProcessAudio = true;
  c.sampleRate = 48'000;
  c.channelCount = 2;
  c.captureMicrophone = configuration_.captureMicrophone;
  c.microphoneID = configuration_.microphoneID;
  return c;
}

QFuture<void> ScreenCaptureSource::start() {
  auto self = shared_from_this();
  return control_.run([self] {
    // The flag is never cleared, so a source starts once: a second call fails even when the first
    // one did.
    if (self->started_.exchange(true)) throw CaptureFailure(CaptureError::alreadyRecording);
    // The source owns the stream and the stream owns these callbacks; a strong pointer in them
    // would be a cycle that keeps both alive.
    std::weak_ptr<ScreenCaptureSource> weak = self;
    auto stream = std::shared_ptr<ScreenStream>(self->environment_.makeStream(
        self->resolved_.filter, self->streamConfiguration(), [weak](const std::string& reason) {
          qCCritical(Log::capture, "Screen capture stopped: %s", reason.c_str());
          if (auto source = weak.lock(); source && source->onStop) source->onStop(reason);
        }));
    // Outputs are added before capture starts, so the first samples already have somewhere to go.
    stream->addScreenOutput(self->screenQueue_, [weak](const ScreenSample& sample) {
      if (auto source = weak.lock()) source->handleScreenSample(sample);
    });
    using Type = ScreenStream::OutputType;
    if (self->systemWriter_)
      stream->addAudioOutput(Type::audio, self->systemQueue_, [weak](const AudioBufferRef& buffer) {
        if (auto source = weak.lock()) source->handleAudioSample(buffer, Type::audio);
      });
    if (self->micWriter_)
      stream->addAudioOutput(Type::microphone, self->micQueue_, [weak](const AudioBufferRef& buffer) {
        if (auto source = weak.lock()) source->handleAudioSample(buffer, Type::microphone);
      });
    // Kept before capture starts, so that stop() can still stop a stream whose start failed.
    self->stream_ = stream;
    stream->startCapture().waitForFinished();  // its error goes to the caller
    // The fill state belongs to the screen queue, so the timer is set up there. After a failed
    // start neither the timer nor the filter loop is reached.
    self->screenQueue_.async([weak] {
      if (auto source = weak.lock()) source->startFillTimer();
    });
    self->startFilterUpdates();
  });
}

void ScreenCaptureSource::startFillTimer() {
  if (fillRunning_) return;
  fillRunning_ = true;
  // Whole nanoseconds: 16,666,666 at 60 fps.
  const HostTime interval(1'000'000'000 / framesPerSecond_);
  repeatOn(screenQueue_, interval, [weak = weak_from_this(), interval] {
    auto source = weak.lock();
    if (!source || !source->fillRunning_) return false;
    // At 60 fps this asks for the time about 33 ms ago. Before the take and in a pause the clock
    // gives no time, and nothing is filled.
    if (const auto t = source->clock_.sampleTime(source->clock_.now() - kFillDelayFrames * interval))
      source->holdLastFrame(*t);
    return true;
  });
}

// This and handleScreenSample() use the held-frame track without a lock, so both must run on the
// screen queue.
void ScreenCaptureSource::holdLastFrame(TakeTime through) { track_.fill(through); }

void ScreenCaptureSource::handleScreenSample(const ScreenSample& sample) {
  // Only a complete picture counts: idle, blank, suspended, started and stopped
  // samples carry nothing to record.
  if (sample.status != ScreenSample::Status::complete || !sample.picture) return;
  // Before the take or in a pause it only becomes the held picture.
  track_.frame(sample.picture, clock_.sampleTime(sample.presentationTime));
}

void ScreenCaptureSource::handleAudioSample(const AudioBufferRef& buffer, ScreenStream::OutputType type) {
  TrackWriter* writer = type == ScreenStream::OutputType::audio        ? systemWriter_.get()
                        : type == ScreenStream::OutputType::microphone ? micWriter_.get()
                                                                       : nullptr;
  // Sound for a track that wasn't asked for, or of another type, ends here.
  if (writer == nullptr || !buffer) return;
  const bool mic = writer == micWriter_.get();
  SoundStart& start = mic ? micStart_ : systemStart_;
  // A buffer that began before the take's start keeps the samples after it: the
  // first words are recorded.
  const auto part = partInTake(buffer, clock_);
  if (!part) {
    // Only matters until the track has taken its first buffer; buffers dropped in a later pause
    // leave no mark.
    if (!start.began) start.heardBefore = true;
    return;
  }
  const auto& [sound, t] = *part;
  const auto append = [&](const AudioBufferRef& b, TakeTime at) {
    // The tap hears just what the microphone's writer accepted, so it matches the file, leading
    // silence included.
    if (writer->appendAudio(b, at) && mic && microphoneTap) microphoneTap(b, at);
  };
  // The exchange comes first, so the first kept buffer marks the track as begun whatever the other
  // conditions say. A source not heard before the take gets no silence: its track starts at its
  // first sample.
  if (!std::exchange(start.began, true) && start.heardBefore && t > TakeTime::zero() && sound->format) {
    // The source ran before the take began, so its track begins with the take: a
    // jump of the stamps across the start is silence, as a gap anywhere in a track.
    auto silence = std::make_shared<AudioSampleBuffer>();
    silence->format = sound->format;
    // A first buffer at 15 ms and 48 kHz is preceded by 720 frames of zeros, placed at take time
    // zero.
    const auto frames = std::llround(static_cast<double>(t.count()) * sound->format->sampleRate / 1e9);
    silence->data.assign(static_cast<std::size_t>(frames) * sound->format->bytesPerFrame(), 0);
    append(std::move(silence), TakeTime::zero());
  }
  append(sound, t);
}

// Sorting makes the result independent of the order in which exclusions are listed, so comparing
// two signatures shows real changes only. The letters keep equal numbers apart: process 12 is
// "a12", window 12 is "w12". Without an exclusions function it is empty too.
std::vector<std::string> ScreenCaptureSource::exclusionSignature(const std::optional<ShareableContent>& content,
                                                                 const ExclusionsFor& exclusions) {
  if (!content || !exclusions) return {};
  const auto found = exclusions(*content);
  std::vector<std::string> apps, windows;
  for (const auto pid : found.excludedProcesses) apps.push_back("a" + std::to_string(pid));
  for (const auto id : found.keptWindows) windows.push_back("w" + std::to_string(id));
  for (const auto id : found.excludedWindows) windows.push_back("x" + std::to_string(id));
  for (const auto type : found.excludedTypes) windows.push_back("t" + std::to_string(static_cast<int>(type)));
  if (found.ownWindows) windows.push_back("o");
  // As text, not as numbers: "a100" before "a99".
  std::sort(apps.begin(), apps.end());
  std::sort(windows.begin(), windows.end());
  apps.insert(apps.end(), windows.begin(), windows.end());
  return apps;
}

void ScreenCaptureSource::startFilterUpdates() {
  // A window is followed alone; no exclusions apply to it.
  if (std::holds_alternative<CaptureTarget::Window>(configuration_.target.value)) return;
  filterQueue_ = std::make_unique<SerialQueue>("Brevanto.screen-filter");
  // The signature last applied, handed from pass to pass; only tasks on the filter queue touch it,
  // so it needs no lock.
  auto last = std::make_shared<std::vector<std::string>>();
  filterQueue_->async([weak = weak_from_this(), last] {
    auto source = weak.lock();
    if (!source || source->filterCancelled_) return;
    // A first look that fails counts as no exclusions: the first that succeeds applies them.
    *last = exclusionSignature(source->fetchContent(), source->environment_.exclusions);
    source->filterPass(last);
  });
}

// Turns a failed read into no content, so that an exception can't end the loop.
std::optional<ShareableContent> ScreenCaptureSource::fetchContent() const {
  try {
    return environment_.fetchContent();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Schedules the next look; each runs on the filter queue and holds the source only
// while it runs, so a source let go without a stop can still go.
void ScreenCaptureSource::filterPass(std::shared_ptr<std::vector<std::string>> last) {
  if (filterCancelled_ || !filterQueue_) return;
  // Each pass schedules the next one when it is done, so passes never overlap and a slow one just
  // delays its successor.
  filterQueue_->asyncAfter(environment_.filterInterval, [weak = weak_from_this(), last] {
    auto source = weak.lock();
    if (!source || source->filterCancelled_) return;
    const auto content = source->fetchContent();
    // Unreadable content says nothing about the exclusions, so the current filter and signature
    // stay.
    if (!content) {
      source->filterPass(last);
      return;
    }
    const auto signature = exclusionSignature(content, source->environment_.exclusions);
    if (signature != *last && source->stream_) {
      try {
        // Resolved afresh against the new content, but only the filter is used: the output size
        // was fixed when the writers were made.
        const auto resolved =
            source->configuration_.target.resolve(*content, source->environment_.exclusions(*content));
        try {
          source->stream_->updateContentFilter(resolved.filter).waitForFinished();
          // Reached only when the update succeeded. After a failure the old signature stays, so
          // the next pass sees the difference again.
          ++source->filterUpdates_;
          *last = signature;
        } catch (const std::exception& e) {
          // Tried again on the next pass that still sees the change.
          qCCritical(Log::capture, "Capture filter update failed: %s", e.what());
        }
      } catch (const CaptureTargetError&) {
        // The display has gone: the next pass tries again, silently.
      }
    }
    source->filterPass(last);
  });
}

// Shares the control queue with start(), so a stop asked for during a start waits for that start
// to end. The task holds the source until it is done.
QFuture<ScreenCaptureSource::Stopped> ScreenCaptureSource::stop(TakeTime endingAt) {
  auto self = shared_from_this();
  return control_.run([self, endingAt] { return self->stopNow(endingAt); });
}

// The order matters: with the filter loop and the stream stopped first, the last picture can be
// held up to the end before the writers close their files.
ScreenCaptureSource::Stopped ScreenCaptureSource::stopNow(TakeTime endingAt) {
  filterCancelled_ = true;
  filterQueue_.reset();
  if (stream_) ignoringErrors([&] { stream_->stopCapture().waitForFinished(); });
  screenQueue_
      .run([this, endingAt] {
        fillRunning_ = false;
        // Just short of the end, so that no slot opening exactly there is asked for: a 10 s take
        // at 60 fps is filled through 9.999 s, which lies in slot 599, while slot 600 would begin
        // at 10 s.
        holdLastFrame(endingAt - std::chrono::milliseconds(1));
        track_.drop();
      })
      .waitForFinished();

  Stopped stopped;
  // Errors are caught for each track, so one that fails doesn't cost the others their files.
  const auto finish = [&](TrackWriter* writer, SerialQueue& queue, ProjectBundle::Track track) {
    if (writer == nullptr) return;
    try {
      // finish() is called on the track's own queue, behind samples already waiting there. The
      // first result() yields the writer's future; its outcome is awaited below on the control
      // queue, leaving the track's queue free meanwhile. Either wait rethrows an error into the
      // catch.
      auto done = queue.run([writer, endingAt] { return writer->finish(endingAt); }).result();
      if (done.result()) stopped.written.push_back(track);  // false: never written, so in neither list
    } catch (const std::exception& e) {
      stopped.failed.emplace_back(track, e.what());
    }
  };
  finish(screenWriter_.get(), screenQueue_, ProjectBundle::Track::screen);
  finish(systemWriter_.get(), systemQueue_, ProjectBundle::Track::systemAudio);
  finish(micWriter_.get(), micQueue_, ProjectBundle::Track::microphone);
  return stopped;
}

}  // namespace brevanto
