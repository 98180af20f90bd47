#include "app/Dictation.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QPointer>

#include "capture/TakeInProgress.h"
#include "capture/devices/AudioSystem.h"
#include "log/Log.h"
#include "platform/speech/SpeechRecognizer.h"

namespace brevanto {

namespace {

constexpr int kDictationRate = 16'000;  // the recogniser's own rate: no resampling of ours

class LiveDictation : public Dictation::Listening {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<std::int16_t>> chunks;
    std::atomic<bool> ended = false;
  };

  LiveDictation(AudioSystem& audio, std::shared_ptr<const SpeechRecognizer> recognizer, std::string microphone,
                std::string locale, std::function<void(const std::string&)> heard,
                std::function<void(const std::string&)> failed, std::function<void(float)> level)
      : shared_(std::make_shared<Shared>()) {
    auto shared = shared_;
    // Handlers run on the main thread, and only while the run lasts.
    const auto post = [shared](std::function<void()> call) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [shared, call = std::move(call)] {
            if (!shared->ended) call();
          },
          Qt::QueuedConnection);
    };
    // The model loads for a second or two: the thread is left to end on its own
    // rather than held up for.
    std::thread([shared, recognizer, locale, heard, failed, post] {
      try {
        auto analysis = recognizer->makeAnalysis(locale);
        std::string words;
        const auto onResult = [&](const RecognizedText& text) {
          const std::size_t before = words.size();
          for (const auto& run : text.runs) {
            if (run.text.empty()) continue;
            if (!words.empty()) words += ' ';
            words += run.text;
          }
          if (words.size() != before) post([heard, words] { heard(words); });
        };
        for (;;) {
          std::vector<std::int16_t> chunk;
          {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->ended || !shared->chunks.empty(); });
            if (shared->ended) return;
            chunk = std::move(shared->chunks.front());
            shared->chunks.pop_front();
          }
          analysis->appendStream(chunk, onResult);
        }
      } catch (const std::exception& e) {
        post([failed, sentence = std::string(e.what())] { failed(sentence); });
      }
    }).detach();

    TakeAudioInput input;
    input.id = std::move(microphone);
    input.sampleRate = kDictationRate;
    input.channels = 1;
    try {
      auto readings = std::make_shared<DictationLevelReadings>();
      capture_ = audio.captureForTake(
          input, [shared, readings, level, post](std::span<const std::byte> bytes, int channels, HostTime) {
            const std::size_t frames = bytes.size() / sizeof(float) / static_cast<std::size_t>(std::max(channels, 1));
            const auto* samples = reinterpret_cast<const float*>(bytes.data());
            if (level) {
              const std::span<const float> sound(samples, bytes.size() / sizeof(float));
              if (const auto reading = readings->add(sound, channels, DictationLevelReadings::Clock::now()))
                post([level, value = *reading] { level(value); });
            }
            std::vector<std::int16_t> chunk(frames);
            for (std::size_t i = 0; i < frames; ++i) {
              const float v = std::clamp(samples[i * static_cast<std::size_t>(std::max(channels, 1))], -1.0f, 1.0f);
              chunk[i] = static_cast<std::int16_t>(v * 32767.0f);
            }
            {
              const std::lock_guard lock(shared->mutex);
              shared->chunks.push_back(std::move(chunk));
            }
            shared->wake.notify_one();
          });
    } catch (const std::exception& e) {
      post([failed, sentence = std::string(e.what())] { failed(sentence); });
    }
  }

  ~LiveDictation() override {
    capture_.reset();  // no sound arrives after this
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->ended = true;
      shared_->chunks.clear();
    }
    shared_->wake.notify_all();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<AudioCapture> capture_;
};

}  // namespace

Dictation::Engine liveDictationEngine(AudioSystem& audio, std::shared_ptr<const SpeechRecognizer> recognizer,
                                      std::function<std::string()> microphone, std::string locale) {
  AudioSystem* system = &audio;
  return [system, recognizer, microphone, locale](std::function<void(const std::string&)> heard,
                                                  std::function<void(const std::string&)> failed,
                                                  std::function<void(float)> level) {
    return std::make_unique<LiveDictation>(*system, recognizer, microphone ? microphone() : std::string(), locale,
                                           std::move(heard), std::move(failed), std::move(level));
  };
}

Dictation::Engine& Dictation::engine() {
  static Engine installed;
  return installed;
}

Dictation::Dictation(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

Dictation::~Dictation() = default;

void Dictation::start(std::string from, bool microphoneGranted, TextHandler text, ProblemHandler problem) {
  if (isListening()) return;
  if (takeInProgress()) return problem(std::string(kWhileRecording));
  if (!microphoneGranted) return problem(std::string(kNoPermission));
  if (!engine()) return problem(std::string(kNoRecogniser));
  if (!from.empty() && from.back() != ' ') from += ' ';
  problem(std::nullopt);
  meter_.reset();
  results_ = 0;
  problem_ = problem;
  QPointer<Dictation> self(this);
  listening_ = engine()(
      [self, from, text](const std::string& words) {
        if (!self || !self->isListening()) return;
        ++self->results_;
        text(from + words);
      },
      [self, problem](const std::string& sentence) {
        if (self) problem(sentence);
      },
      [self](float reading) {
        if (self && self->isListening() && self->meter_.read(reading)) emit self->levelChanged(self->meter_.level());
      });
  if (listening_) emit listeningChanged(true);
}

void Dictation::stop() {
  if (!listening_) return;
  listening_.reset();
  const float peak = meter_.peak();
  const bool moving = meter_.level() != 0.0f;
  meter_.reset();
  if (moving) emit levelChanged(0.0f);
  emit listeningChanged(false);
  qCInfo(Log::capture, "%s dictation: %d results, mic peak %.3f", name_.c_str(), results_, double(peak));
  const ProblemHandler problem = std::exchange(problem_, nullptr);
  if (results_ == 0 && problem) problem(std::string(peak < 0.01f ? kOnlySilence : kNoWords));
}

}  // namespace brevanto
