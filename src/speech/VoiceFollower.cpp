#include "speech/VoiceFollower.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "log/Log.h"
#include "speech/Transcriber.h"
#include "voice/DictationLevel.h"

namespace brevanto {

namespace {

constexpr double kFallbackSampleRate = 16000;

std::string textOf(const RecognizedText& text) {
  std::string out;
  for (const auto& run : text.runs) {
    if (run.text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += run.text;
  }
  return out;
}

}  // namespace

struct VoiceFollower::Shared {
  std::shared_ptr<const SpeechRecognizer> recognizer;
  std::string locale;
  AudioFormat format;  // the recogniser's
  ResultHandler onResult;
  LevelHandler onLevel;
  FailureHandler onFailure;

  std::mutex mutex;  // the queue and the states below
  std::condition_variable wake;
  std::deque<std::vector<std::int16_t>> queue;
  bool finishing = false;  // no more input
  bool ended = false;      // the follower is gone: drop everything
  bool done = false;       // the worker has handed over its last result
  bool stopped = false;    // the worker has posted its last result and stopped

  std::mutex conversion;  // the converter and the format it was made for
  std::unique_ptr<AudioConverter> converter;
  std::optional<AudioFormat> convertedFrom;  // set also when no converter could be made
  std::vector<std::int16_t> converted;

  std::mutex levelLock;
  DictationLevelReadings readings;

  // Hands a call to the main thread while the follower lasts.
  void post(std::function<void()> call, const std::shared_ptr<Shared>& self) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      call();
      return;
    }
    QMetaObject::invokeMethod(
        app,
        [self, call = std::move(call)] {
          {
            const std::lock_guard lock(self->mutex);
            if (self->ended) return;
          }
          call();
        },
        Qt::QueuedConnection);
  }
};

std::size_t VoiceFollower::outputCapacity(std::size_t frames, double fromRate, double toRate) {
  if (!(fromRate > 0) || !(toRate > 0)) return 0;
  const double scaled = static_cast<double>(frames) * toRate / fromRate;
  return static_cast<std::size_t>(static_cast<std::uint32_t>(std::min(scaled, 4.0e9))) + 32;
}

std::unique_ptr<VoiceFollower> VoiceFollower::start(std::shared_ptr<const SpeechRecognizer> recognizer,
                                                    const std::string& locale,
                                                    std::vector<std::string> contextualStrings, ResultHandler onResult,
                                                    LevelHandler onLevel, FailureHandler onFailure) {
  auto shared = std::make_shared<Shared>();
  shared->recognizer = recognizer;
  shared->locale = recognizer->supportedLocale(locale).value_or("en-US");
  recognizer->ensureModelInstalled(shared->locale);
  const auto format = recognizer->bestAvailableAudioFormat(shared->locale);
  if (!format) throw Error(std::string(Transcriber::TranscriberError::noFormatSentence));
  shared->format = *format;
  shared->format.sampleType = AudioFormat::SampleType::int16;
  shared->format.channels = 1;
  shared->format.interleaved = true;
  if (!(shared->format.sampleRate > 0)) shared->format.sampleRate = kFallbackSampleRate;
  shared->onResult = std::move(onResult);
  shared->onLevel = std::move(onLevel);
  shared->onFailure = std::move(onFailure);
  // The model loads for a second or two: the worker is left to end on its own
  // rather than waited for when the follower goes.
  std::thread([shared, contextualStrings = std::move(contextualStrings)] {
    const auto deliver = [&](const std::string& text, bool isFinal) {
      if (text.empty() || !shared->onResult) return;
      shared->post([shared, text, isFinal] { shared->onResult(text, isFinal); }, shared);
    };
    try {
      auto analysis = shared->recognizer->makeAnalysis(shared->locale);
      if (!contextualStrings.empty()) {
        try {
          analysis->setContextualStrings(contextualStrings);
        } catch (const Error&) {
          // The recogniser listens without them.
        }
      }
      std::string partial;
      const auto onFinal = [&](const RecognizedText& text) {
        partial.clear();
        deliver(textOf(text), true);
      };
      for (;;) {
        std::vector<std::int16_t> chunk;
        {
          std::unique_lock lock(shared->mutex);
          shared->wake.wait(lock, [&] { return shared->ended || shared->finishing || !shared->queue.empty(); });
          if (shared->ended) break;
          if (shared->queue.empty()) {
            lock.unlock();
            // A failed finalisation ends only this follower's last results: no
            // listening failure to report, and finish() still returns.
            try {
              analysis->finishStream(onFinal);
            } catch (const std::exception& e) {
              qCInfo(Log::capture, "Voice finish failed: %s", e.what());
            }
            break;
          }
          chunk = std::move(shared->queue.front());
          shared->queue.pop_front();
        }
        analysis->appendStream(chunk, onFinal);
        if (auto now = analysis->partialText(); now && *now != partial) {
          partial = *now;
          deliver(partial, false);
        }
      }
    } catch (const std::exception& e) {
      qCInfo(Log::capture, "Voice follow stopped: %s", e.what());
      if (shared->onFailure)
        shared->post([shared, sentence = std::string(e.what())] { shared->onFailure(sentence); }, shared);
    }
    // A finish() on another thread returns now: whatever it posts to the main thread
    // comes after the last result, and it never waits for a main thread that may be
    // waiting for it (the pool it runs on, at quitting).
    {
      const std::lock_guard lock(shared->mutex);
      shared->stopped = true;
      shared->wake.notify_all();
    }
    // Posted after the last result, so finish() on the main thread returns only once
    // that was handed over.
    shared->post(
        [shared] {
          const std::lock_guard lock(shared->mutex);
          shared->done = true;
          shared->wake.notify_all();
        },
        shared);
  }).detach();
  return std::unique_ptr<VoiceFollower>(new VoiceFollower(std::move(shared)));
}

VoiceFollower::~VoiceFollower() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
    shared_->queue.clear();
  }
  shared_->wake.notify_all();
}

void VoiceFollower::feed(const AudioBuffer& buffer) {
  Shared& s = *shared_;
  if (!(buffer.format.sampleRate > 0) || buffer.frames == 0 || buffer.format.channels < 1) return;
  {
    const std::lock_guard lock(s.mutex);
    if (s.finishing || s.ended) return;
  }
  std::vector<std::int16_t> chunk;
  {
    const std::lock_guard lock(s.conversion);
    if (!s.convertedFrom || !(*s.convertedFrom == buffer.format)) {
      s.convertedFrom = buffer.format;
      try {
        s.converter = std::make_unique<AudioConverter>(buffer.format, s.format);
      } catch (const std::exception&) {
        s.converter.reset();  // later buffers of this format are dropped without a new try
      }
    }
    if (!s.converter) return;
    const std::size_t capacity = std::max(outputCapacity(buffer.frames, buffer.format.sampleRate, s.format.sampleRate),
                                          s.converter->capacityFor(buffer.frames));
    s.converted.resize(capacity);
    std::size_t frames = 0;
    try {
      frames = s.converter->convert(buffer, s.converted.data(), capacity);
    } catch (const std::exception&) {
      return;
    }
    if (frames == 0) return;
    chunk.assign(s.converted.begin(), s.converted.begin() + static_cast<std::ptrdiff_t>(frames));
  }
  {
    const std::lock_guard lock(s.mutex);
    if (s.finishing || s.ended) return;
    s.queue.push_back(std::move(chunk));
    while (s.queue.size() > kKeptBuffers) s.queue.pop_front();
  }
  s.wake.notify_one();
  if (!s.onLevel) return;
  std::optional<float> reading;
  if (buffer.format.sampleType == AudioFormat::SampleType::float32 && buffer.planes[0]) {
    const std::size_t samples =
        buffer.frames * (buffer.format.interleaved ? static_cast<std::size_t>(buffer.format.channels) : 1);
    const std::span<const float> sound(static_cast<const float*>(buffer.planes[0]), samples);
    const std::lock_guard lock(s.levelLock);
    reading = s.readings.add(sound, buffer.format.interleaved ? buffer.format.channels : 1,
                             DictationLevelReadings::Clock::now());
  }
  if (reading) s.post([shared = shared_, value = *reading] { shared->onLevel(value); }, shared_);
}

std::size_t VoiceFollower::queued() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->queue.size();
}

void VoiceFollower::finish() {
  std::unique_lock lock(shared_->mutex);
  shared_->finishing = true;
  shared_->wake.notify_all();
  QCoreApplication* app = QCoreApplication::instance();
  const bool onMain = app && QThread::currentThread() == app->thread();
  while (!shared_->done) {
    if (onMain) {
      // The worker's last result comes through the main thread's events.
      lock.unlock();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      lock.lock();
    } else {
      shared_->wake.wait(lock, [&] { return shared_->stopped || shared_->ended; });
      return;
    }
  }
}

}  // namespace brevanto
