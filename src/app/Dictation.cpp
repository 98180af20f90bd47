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

#include "app/RehearsalMic.h"
#include "capture/TakeInProgress.h"
#include "capture/devices/AudioSystem.h"
#include "log/Log.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/PrompterModel.h"
#include "speech/VoiceFollower.h"

namespace brevanto {

namespace {

// One run: the rehearsal microphone's sound goes to a voice follower, whose final
// results add to the words heard and whose partial one is shown after them.
class LiveDictation : public Dictation::Listening {
 public:
  LiveDictation(std::shared_ptr<RehearsalMic> mic, std::shared_ptr<const SpeechRecognizer> recognizer,
                std::string locale, std::function<void(const std::string&)> heard,
                std::function<void(const std::string&)> failed, std::function<void(float)> level, bool partials)
      : mic_(std::move(mic)) {
    auto alive = alive_;
    // Handlers run on the main thread, and only while the run lasts.
    const auto post = [alive](std::function<void()> call) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [alive, call = std::move(call)] {
            if (*alive) call();
          },
          Qt::QueuedConnection);
    };
    try {
      auto said = std::make_shared<std::string>();
      follower_ = VoiceFollower::start(
          std::move(recognizer), locale, {},
          [alive, said, heard, partials](const std::string& text, bool isFinal) {
            if (!*alive || (!isFinal && !partials)) return;
            const std::string words = said->empty() ? text : *said + " " + text;
            if (isFinal) *said = words;
            heard(words);
          },
          [alive, level](float reading) {
            if (*alive && level) level(reading);
          },
          [alive, failed](const std::string& sentence) {
            if (*alive) failed(sentence);
          });
      mic_->start(*follower_);
    } catch (const std::exception& e) {
      follower_.reset();  // a follower with no input is stopped at once
      post([failed, sentence = std::string(e.what())] { failed(sentence); });
    }
  }

  ~LiveDictation() override {
    // The microphone stops first, so no sound arrives after this; a run that came
    // after this one keeps its own.
    if (follower_ && mic_->feeds(*follower_)) mic_->stop();
    *alive_ = false;
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<RehearsalMic> mic_;
  std::unique_ptr<VoiceFollower> follower_;
};

// A take's microphone, as the recorder hands it over, to a voice follower.
class TakeListening : public PrompterListener {
 public:
  explicit TakeListening(std::unique_ptr<VoiceFollower> follower) : follower_(std::move(follower)) {}
  ~TakeListening() override { *alive_ = false; }
  void feed(std::span<const float> interleaved, int channels, double sampleRate) override {
    if (channels < 1) return;
    AudioBuffer buffer;
    buffer.format = AudioFormat{sampleRate, channels, AudioFormat::SampleType::float32, true};
    buffer.frames = interleaved.size() / static_cast<std::size_t>(channels);
    buffer.planes[0] = interleaved.data();
    follower_->feed(buffer);
  }
  std::shared_ptr<bool> alive() const { return alive_; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<VoiceFollower> follower_;
};

}  // namespace

VoiceEngine rehearsalVoiceEngine(Dictation::Engine following) {
  struct Rehearsal : VoiceListening {
    std::unique_ptr<Dictation::Listening> run;
  };
  return [following = std::move(following)](std::vector<std::string>, std::function<void(const std::string&)> heard,
                                            std::function<void(const std::string&)> failed,
                                            std::function<void(float)> level) -> std::unique_ptr<VoiceListening> {
    auto rehearsal = std::make_unique<Rehearsal>();
    rehearsal->run = following(std::move(heard), std::move(failed), std::move(level));
    return rehearsal;
  };
}

TakeVoiceEngine takeVoiceEngine(std::shared_ptr<const SpeechRecognizer> recognizer, std::string locale) {
  return [recognizer, locale](std::vector<std::string> contextual,
                              std::function<void(const std::string&)> heard) -> std::shared_ptr<PrompterListener> {
    auto alive = std::make_shared<std::shared_ptr<bool>>();
    try {
      auto follower = VoiceFollower::start(recognizer, locale, std::move(contextual),
                                           [alive, heard](const std::string& text, bool) {
                                             if (*alive && **alive) heard(text);
                                           });
      auto listening = std::make_shared<TakeListening>(std::move(follower));
      *alive = listening->alive();
      return listening;
    } catch (const std::exception& e) {
      qCWarning(Log::app).noquote() << "Voice follow couldn't start:" << e.what();
      return nullptr;
    }
  };
}

Dictation::Engine liveDictationEngine(AudioSystem& audio, std::shared_ptr<const SpeechRecognizer> recognizer,
                                      std::function<std::string()> microphone, std::string locale, bool partials) {
  // One microphone for the engine's owner, kept as long as the engine is.
  auto mic = std::make_shared<RehearsalMic>(audio, std::move(microphone));
  return [mic, recognizer, locale, partials](std::function<void(const std::string&)> heard,
                                             std::function<void(const std::string&)> failed,
                                             std::function<void(float)> level) {
    return std::make_unique<LiveDictation>(mic, recognizer, locale, std::move(heard), std::move(failed),
                                           std::move(level), partials);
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
