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
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include "app/RehearsalMic.h"
#include "capture/TakeInProgress.h"
#include "capture/devices/AudioSystem.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/PrompterModel.h"
#include "speech/VoiceFollower.h"

namespace brevanto {

namespace {

// One run: the rehearsal microphone's sound goes to a voice follower, whose partial
// and final results go out as they come.
class LiveDictation : public Dictation::Listening {
 public:
  LiveDictation(std::shared_ptr<RehearsalMic> mic, std::shared_ptr<const SpeechRecognizer> recognizer,
                std::string locale, std::function<void(const std::string&, bool)> result,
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
      follower_ = VoiceFollower::start(
          std::move(recognizer), locale, {},
          [alive, result, partials](const std::string& text, bool isFinal) {
            if (!*alive || (!isFinal && !partials)) return;
            result(text, isFinal);
          },
          [alive, level](float reading) {
            if (*alive && level) level(reading);
          },
          [alive, failed](const std::string& sentence) {
            if (*alive) failed(sentence);
          });
      started_ = true;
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
    if (finishing_) finishing_->cancel();
  }

  bool started() const override { return started_; }

  void finish(std::function<void()> done) override {
    if (follower_ && mic_->feeds(*follower_)) mic_->stop();
    if (!follower_) return done();
    // The follower finishes on a worker, its last results coming through the main
    // thread's events before `done`, which is posted after them.
    std::shared_ptr<VoiceFollower> follower(std::move(follower_));
    auto alive = alive_;
    finishing_ = std::make_shared<QFutureWatcher<void>>();
    QObject::connect(finishing_.get(), &QFutureWatcher<void>::finished, QCoreApplication::instance(),
                     [alive, done, follower] {
                       if (*alive) done();
                     });
    finishing_->setFuture(QtConcurrent::run([follower] {
      follower->finish();
      // The follower is let go on the main thread, where it was made.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [follower] {}, Qt::QueuedConnection);
    }));
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<RehearsalMic> mic_;
  std::unique_ptr<VoiceFollower> follower_;
  std::shared_ptr<QFutureWatcher<void>> finishing_;
  bool started_ = false;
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
    // The prompter follows every word so far: the final results, then the partial one.
    auto said = std::make_shared<std::string>();
    rehearsal->run = following(
        [said, heard](const std::string& text, bool isFinal) {
          const std::string words = said->empty() ? text : *said + " " + text;
          if (isFinal) *said = words;
          heard(words);
        },
        std::move(failed), std::move(level));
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
  return [mic, recognizer, locale, partials](std::function<void(const std::string&, bool)> result,
                                             std::function<void(const std::string&)> failed,
                                             std::function<void(float)> level) {
    return std::make_unique<LiveDictation>(mic, recognizer, locale, std::move(result), std::move(failed),
                                           std::move(level), partials);
  };
}

Dictation::Engine& Dictation::engine() {
  static Engine installed;
  return installed;
}

Dictation::Dictation(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

Dictation::~Dictation() {
  // A finishing run reports to nobody once its field is gone.
  if (run_) run_->listening.reset();
}

void Dictation::start(std::string from, bool microphoneGranted, TextHandler text, ProblemHandler problem) {
  if (listening_) return;
  if (takeInProgress()) return problem(std::string(kWhileRecording));
  if (!microphoneGranted) return problem(std::string(kNoPermission));
  if (!engine()) return problem(std::string(kNoRecogniser));
  auto run = std::make_shared<Run>();
  run->generation = ++generation_;
  run->onText = std::move(text);
  run->onProblem = std::move(problem);
  run->onProblem(std::nullopt);
  if (!from.empty() && from.back() != ' ') from += ' ';
  run->spokenBase = std::move(from);
  // A previous run still finishing is left to finish on its own; nothing of it reaches the field.
  run_ = run;
  listening_ = true;
  meter_.reset();
  emit listeningChanged(true);
  const QPointer<Dictation> self(this);
  const std::uint64_t generation = run->generation;
  const std::weak_ptr<Run> weak = run;
  run->listening = engine()(
      [self, weak](const std::string& words, bool isFinal) {
        const auto current = weak.lock();
        if (self && current && self->run_ == current) self->handleResult(words, isFinal);
      },
      [self, generation](const std::string& sentence) {
        if (self) self->failed(generation, sentence);
      },
      [self, weak](float reading) {
        const auto current = weak.lock();
        if (!self || !current || self->run_ != current || !self->listening_) return;
        current->peakLevel = std::max(current->peakLevel, reading);
        if (self->meter_.read(reading)) emit self->levelChanged(self->meter_.level());
      });
  if (!run->listening && run_ == run) {
    qCInfo(Log::capture, "%s dictation failed: %s", name_.c_str(), kNoRecogniser);
    run->onProblem(std::string(kNoRecogniser));
    stop();
  }
}

void Dictation::handleResult(const std::string& text, bool isFinal) {
  if (!run_ || !run_->dictating) return;
  Run& run = *run_;
  ++run.resultCount;
  const std::string said(trimHorizontalWhitespace(text));
  if (isFinal) {
    if (!said.empty()) run.spokenDone += said + " ";
    if (run.onText) run.onText(run.spokenBase + run.spokenDone);
  } else if (run.onText) {
    run.onText(run.spokenBase + run.spokenDone + said);
  }
}

void Dictation::failed(std::uint64_t generation, const std::string& sentence) {
  if (!run_ || run_->generation != generation || !listening_) return;  // an older dictation's
  qCInfo(Log::capture, "%s dictation failed: %s", name_.c_str(), printable(sentence).c_str());
  if (run_->onProblem) run_->onProblem(sentence);
  stop();
}

void Dictation::stop() {
  if (!listening_) return;
  listening_ = false;
  const bool moving = meter_.level() != 0.0f;
  meter_.reset();
  if (moving) emit levelChanged(0.0f);
  emit listeningChanged(false);
  const std::shared_ptr<Run> run = run_;
  if (!run) return;
  if (!run->listening || !run->listening->started()) {
    run->dictating = false;  // the recogniser never started: its failure was told, no report
    return;
  }
  const QPointer<Dictation> self(this);
  run->listening->finish([self, run] {
    if (self) self->report(run);
  });
}

void Dictation::report(const std::shared_ptr<Run>& run) {
  run->dictating = false;
  // The run goes once the call that reported its end has returned.
  std::shared_ptr<Listening> ended(std::move(run->listening));
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [ended] {}, Qt::QueuedConnection);
  qCInfo(Log::capture, "%s dictation: %d results, mic peak %.3f", name_.c_str(), run->resultCount,
         double(run->peakLevel));
  // A newer dictation owns the field now; this one's report would only confuse it.
  if (run_ != run) return;
  if (run->resultCount == 0 && run->onProblem)
    run->onProblem(std::string(run->peakLevel < 0.01f ? kOnlySilence : kNoWords));
}

}  // namespace brevanto
